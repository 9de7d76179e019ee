#pragma once
// The classroom window's and its panels' logger.
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(ClassroomLog, "classroom")
