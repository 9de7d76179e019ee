#pragma once
// Why the media channel refused input or gave up: one line at WARN level to
// the program's logger ("logger"), like the rest of this library.
void media_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
