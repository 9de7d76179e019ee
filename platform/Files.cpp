/*
 * Files and paths on Linux. native_path decides whether backslashes are separators by asking lstat
 * whether the path exists as written. The stat-based helpers and make_directories convert through
 * it. open_regular opens a path through native_path, checks with fstat that it is a regular file,
 * and is shared by read_file_bytes and MappedFile.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Text.h"

namespace platform {

std::string program_path() {
  std::string buf(256, '\0');
  for (;;) {
    // readlink neither terminates nor reports truncation. A result equal to the buffer size may be
    // cut, so the buffer doubles (256, 512, …) and the call repeats.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string program_dir() {
  std::string path = program_path();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

std::string native_path(std::string_view path) {
  std::string out(path);
  if (out.find('\\') == std::string::npos) return out;
  struct stat st {};
  // lstat, not stat, so a symbolic link whose name holds a backslash counts as existing even when
  // its target does not.
  if (::lstat(out.c_str(), &st) == 0) return out;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string native_path(std::u16string_view path) { return native_path(utf16_to_path(path)); }

bool is_directory(std::string_view path) {
  struct stat st {};
  return ::stat(native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int make_directories(std::string_view path) {
  const std::string p = native_path(path);
  if (p.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (::mkdir(p.c_str(), 0777) == 0) return 0;
  // Something other than a folder holds the name. errno is set again because is_directory may have
  // changed it.
  if (errno == EEXIST) {
    if (is_directory(p)) return 0;
    errno = EEXIST;
    return -1;
  }
  // Starting at 1 skips the root of an absolute path. For "a/b/c" this makes "a" and "a/b" before
  // the last mkdir.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0777);  // parents that exist fail harmlessly
  }
  // is_directory also accepts a folder another process created meanwhile.
  if (::mkdir(p.c_str(), 0777) == 0 || is_directory(p)) return 0;
  return -1;
}

namespace {

// A regular file opened for reading, with its status; -1 (with errno, EISDIR
// for anything but a regular file) otherwise.
int open_regular(std::string_view path, struct stat& st) {
  // The type check uses fstat on the same descriptor, so it checks the file that is then read or
  // mapped.
  const int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // Any non-regular file (folder, pipe, device) reports EISDIR.
    const int error = stated ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

bool read_file_bytes(std::string_view path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  struct stat st {};
  const int fd = open_regular(path, st);
  if (fd < 0) return false;
  // Reading stops at the size stat gave, so bytes a file gains meanwhile are not read.
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A file that shrank while it was read gives what it held.
  bytes.resize(got);
  return true;
}

int64_t file_size(std::string_view path) {
  struct stat st {};
  if (::stat(native_path(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

MappedFile::~MappedFile() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

bool MappedFile::Open(std::string_view path) {
  // Reopening releases the earlier mapping first, so a failed Open leaves the object empty.
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  struct stat st {};
  const int fd = open_regular(path, st);
  if (fd < 0) return false;
  if (st.st_size == 0) {
    ::close(fd);
    // A static byte keeps Data() non-null for an empty file, with Size() 0.
    static const std::uint8_t kNothing = 0;
    data_ = &kNothing;
    return true;
  }
  void* mapped = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is kept before close, which may change it.
  const int error = errno;
  ::close(fd);
  if (mapped == MAP_FAILED) {
    errno = error;
    return false;
  }
  mapping_ = mapped;
  size_ = static_cast<size_t>(st.st_size);
  data_ = static_cast<const std::uint8_t*>(mapped);
  return true;
}

}  // namespace platform
