#pragma once
// The library is built with hidden symbols; only what carries PICPORT_API is
// visible to programs that link against it.
#if defined(PICPORT_BUILDING)
#define PICPORT_API __attribute__((visibility("default")))
#else
#define PICPORT_API
#endif
