#pragma once
// The library's spin lock: one word, held only for a few list or pointer
// operations (send queues, the runner's change maps, pools, event rings).
// Use with std::lock_guard<SL_Sync_SpinMutex>.
#include "platform/SpinLock.h"

class SL_Sync_SpinMutex : public platform::SpinLock {};
