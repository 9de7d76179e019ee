#pragma once
// The uiengine library's logger (platform/log/ModuleLog.h).
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(UiEngineLog, "uiengine")
