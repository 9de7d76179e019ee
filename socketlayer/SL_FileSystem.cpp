/*
 * Maps the path helpers onto POSIX and C library calls. Each path, whether UTF-8 or UTF-16, is
 * turned into one native UTF-8 string by platform::native_path; UTF-16 is converted to UTF-8
 * first. The call's result and errno pass straight back to the caller. The program's path and
 * folder come from the platform layer and are copied into caller buffers with a terminator,
 * converted to UTF-16 for the wide overloads.
 */
#include "socketlayer/SL_FileSystem.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// A null path is passed on as an empty string rather than being dereferenced, so the system call
// decides the error.
std::string native(const char* path) { return platform::native_path(path == nullptr ? "" : path); }

std::string native(const char16_t* path) {
  return platform::native_path(platform::utf16_to_utf8(path == nullptr ? u"" : path));
}

template <typename Unit>
int copy_out(const std::basic_string<Unit>& text, Unit* buf, int size) {
  if (buf == nullptr || size <= 0) return -1;
  // There must be room for the text plus its terminator: 10 units of text need a size of at least
  // 11, and a size of 10 empties buf and returns -1. Empty text counts as a failure too.
  if (text.empty() || text.size() >= static_cast<size_t>(size)) {
    buf[0] = 0;
    return -1;
  }
  // The byte count scales by the unit size, so UTF-16 text copies 2 bytes per unit.
  std::memcpy(buf, text.data(), text.size() * sizeof(Unit));
  buf[text.size()] = 0;
  return static_cast<int>(text.size());
}

template <typename Unit>
int dir_out(const std::basic_string<Unit>& dir, Unit* buf, int size) {
  // The result is the index of dir's last unit, which is its trailing separator: a 5-unit folder
  // such as "/app/" gives 4.
  return copy_out(dir, buf, size) < 0 ? -1 : static_cast<int>(dir.size()) - 1;
}

}  // namespace

int sl_module_path(char* buf, int size) { return copy_out(platform::program_path(), buf, size); }
int sl_module_path(char16_t* buf, int size) {
  return copy_out(platform::utf8_to_utf16(platform::program_path()), buf, size);
}
int sl_module_dir(char* buf, int size) { return dir_out(platform::program_dir(), buf, size); }
int sl_module_dir(char16_t* buf, int size) {
  return dir_out(platform::utf8_to_utf16(platform::program_dir()), buf, size);
}

// Each function body is written once and expanded for both path types, so the narrow and wide
// overloads cannot drift apart; only the native() overload differs. mkdir's 0777 is still reduced
// by the process umask, and sl_file_size writes *size only when stat succeeds.
#define SL_PATH_FUNCTIONS(PathType)                                                                          \
  int sl_stat(PathType path, struct stat* st) { return ::stat(native(path).c_str(), st); }                   \
  int sl_access(PathType path, int mode) { return ::access(native(path).c_str(), mode); }                    \
  int sl_chmod(PathType path, int mode) { return ::chmod(native(path).c_str(), static_cast<mode_t>(mode)); } \
  int sl_rename(PathType old_path, PathType new_path) {                                                      \
    return std::rename(native(old_path).c_str(), native(new_path).c_str());                                  \
  }                                                                                                          \
  int sl_remove(PathType path) { return std::remove(native(path).c_str()); }                                 \
  int sl_unlink(PathType path) { return ::unlink(native(path).c_str()); }                                    \
  int sl_chdir(PathType path) { return ::chdir(native(path).c_str()); }                                      \
  int sl_mkdir(PathType path) { return ::mkdir(native(path).c_str(), 0777); }                                \
  int sl_rmdir(PathType path) { return ::rmdir(native(path).c_str()); }                                      \
  bool sl_file_exists(PathType path) { return ::access(native(path).c_str(), F_OK) == 0; }                   \
  int sl_file_size(PathType path, int64_t* size) {                                                           \
    struct stat st {};                                                                                       \
    const int r = ::stat(native(path).c_str(), &st);                                                         \
    if (r == 0 && size != nullptr) *size = static_cast<int64_t>(st.st_size);                                 \
    return r;                                                                                                \
  }                                                                                                          \
  int sl_mkdir_recursive(PathType path) { return platform::make_directories(native(path)); }

// One expansion per path type declared in the header.
SL_PATH_FUNCTIONS(const char*)
SL_PATH_FUNCTIONS(const char16_t*)

#undef SL_PATH_FUNCTIONS
