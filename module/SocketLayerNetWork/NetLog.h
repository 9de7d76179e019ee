#pragma once
// The login and classroom connections' logger: every request sent and
// message received logs through it.
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(NetLog, "net")
