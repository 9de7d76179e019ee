#pragma once
// The library's own reasons for refusing input, written to standard error:
// it has no logger of the program's to write to.
void picport_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
