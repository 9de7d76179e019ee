#pragma once
// The listctrl library's logger (platform/log/ModuleLog.h).
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(ListLog, "list")
