#pragma once
// Why the media channel refused input or gave up, one line at a time, to the
// hook the program sets (its logger); until it does, to standard error.
using MediaLogHook = void (*)(const char* line);

void media_set_log_hook(MediaLogHook hook);
void media_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
