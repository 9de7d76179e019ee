#pragma once
// The logger of document transfer and conversion.
#include "platform/log/ModuleLog.h"

LUMORA_MODULE_LOG(DocsLog, "docs")
