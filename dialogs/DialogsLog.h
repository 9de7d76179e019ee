#pragma once
// The logger of the dialogs the classroom and the shell open.
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(DialogsLog, "dialogs")
