#pragma once
// The logger of the program's shell: start, login, main window.
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(ProgramLog, "program")
