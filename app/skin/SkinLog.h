#pragma once
// The logger of the skinned windows' shared base.
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(SkinLog, "skin")
