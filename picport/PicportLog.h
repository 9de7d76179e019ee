#pragma once
// The library's reasons for refusing input or giving up. A shared library
// has no business with the program's logger, so the host hands it a hook
// (CIMImageTransferInterface::set_log_hook) that writes a line there; until
// it does, the lines go to standard error.
using PicportLogHook = void (*)(const char* line);

void picport_set_log_hook(PicportLogHook hook);
void picport_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
