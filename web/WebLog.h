#pragma once
// The logger of the embedded web views.
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(WebLog, "web")
