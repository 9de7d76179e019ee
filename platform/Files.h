#pragma once
// Files and paths. Paths on disk are UTF-8. Paths built by the program with
// backslashes (the layout of its folders was written that way) are accepted:
// both '\' and '/' separate folders.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The running program's file, from /proc/self/exe; empty when unknown.
std::string program_path();
// The folder of the program with a trailing '/'; empty when unknown.
std::string program_dir();

// `path` with every '\' turned into '/'.
std::string native_path(std::string_view path);

// Creates `path` and any missing parents. 0 when the folder exists afterwards
// (also when it existed before), -1 with errno otherwise.
int make_directories(std::string_view path);

// Size of a file in bytes, or -1 with errno.
int64_t file_size(std::string_view path);

// The whole content of a regular file, read at once. False (with errno) when
// it is no regular file or cannot be read.
bool read_file_bytes(std::string_view path, std::vector<std::uint8_t>& bytes);

bool is_directory(std::string_view path);

}  // namespace platform
