#pragma once
// Files and paths. Paths on disk are UTF-8 (and, where a name is in another
// encoding, its own bytes: see path_to_utf16). Paths built by the program
// with backslashes (the layout of its folders was written that way) are
// accepted: both '\' and '/' separate folders, except in a path that names
// an existing file as it is written, which is taken so: a name that holds a
// backslash ("作业\答案.txt", unpacked from an archive made on Windows).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The running program's file, from /proc/self/exe; empty when unknown.
std::string program_path();
// The folder of the program with a trailing '/'; empty when unknown.
std::string program_dir();

// `path` with every '\' turned into '/', unless `path` itself exists.
std::string native_path(std::string_view path);
// The bytes on disk of a path held as UTF-16 (utf16_to_path), as above.
std::string native_path(std::u16string_view path);

// Creates `path` and any missing parents. 0 when the folder exists afterwards
// (also when it existed before), -1 with errno otherwise.
int make_directories(std::string_view path);

// Size of a file in bytes, or -1 with errno.
int64_t file_size(std::string_view path);

// The whole content of a regular file, read at once. False (with errno) when
// it is no regular file or cannot be read.
bool read_file_bytes(std::string_view path, std::vector<std::uint8_t>& bytes);

bool is_directory(std::string_view path);

// A regular file's bytes mapped read-only: a large file costs its pages only
// while they are read, and nothing is copied.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // False (with errno) when it is no regular file or cannot be mapped; an
  // empty file opens with no bytes.
  bool Open(std::string_view path);
  const std::uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;
};

}  // namespace platform
