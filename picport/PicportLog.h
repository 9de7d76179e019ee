#pragma once
// The library's reasons for refusing input or giving up, and the steps it
// takes on its own. A shared library has no business with the program's
// logger, so the host hands it a hook (CIMImageTransferInterface::
// set_log_hook) that writes a line there with its level; until it does,
// the warnings go to standard error and the rest nowhere.
#include "picport/CIMImageTransferInterface.h"

using PicportLogHook = void (*)(int level, const char* line);

void picport_set_log_hook(PicportLogHook hook);
// level: IMAGE_LOG_WARNING or IMAGE_LOG_INFO
void picport_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
