/*
 * Opens addresses, files and folders through xdg-open, and writes or removes the XDG autostart
 * entry. Each opener checks its input first and returns a shell-style code. A file URL is decoded
 * only to check that its file exists; xdg-open still gets the address as given. OpenUrlPrivately
 * writes a redirect page into the private runtime folder of the single-instance code and opens
 * that page's file URL instead of the address.
 */
#include "app/ShellHelpers.h"

#include "app/MessageBox.h"
#include "app/SingleInstance.h"
#include "platform/Spawn.h"
#include "platform/Text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a "file://" URL ("file:///p" or "file://localhost/p"),
// percent escapes decoded; empty when it names another host or is malformed.
std::string LocalPathOfFileUrl(std::string_view url) {
  std::string_view rest = url.substr(7);
  if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
  if (rest.empty() || rest.front() != '/') return {};
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both hex digits must follow the '%'; a truncated escape, such as a trailing "%4", refuses
    // the whole URL.
    if (i + 2 >= rest.size() || HexValue(rest[i + 1]) < 0 || HexValue(rest[i + 2]) < 0) return {};
    char decoded = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
    // An escaped NUL is refused because the decoded path goes to a filesystem call as a C string.
    if (decoded == '\0') return {};
    path += decoded;
    i += 2;
  }
  return path;
}

}  // namespace

int OpenUrl(std::u16string_view address, int /*showCommand*/, bool /*newWindow*/) {
  if (address.empty()) return kOpenUrlEmpty;
  std::string url = platform::utf16_to_utf8(address);
  if (url.find('\0') != std::string::npos) return kOpenUrlRefused;
  bool web = StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
  if (!web) {
    if (!StartsWithNoCase(url, "file://")) return kOpenUrlRefused;
    std::string path = LocalPathOfFileUrl(url);
    if (path.empty()) return kOpenUrlRefused;
    std::error_code ec;
    // Only the existence check uses the decoded path; xdg-open is given the URL itself.
    if (!fs::is_regular_file(path, ec)) return kOpenUrlFileNotFound;
  }
  return platform::spawn_detached({"xdg-open", url}, true) == 0 ? kOpenUrlStarted : kOpenUrlNoHandler;
}

std::string AutoStartEntryPath(std::u16string_view valueName) {
  std::string name = platform::utf16_to_utf8(valueName);
  // Rejects anything that is not one plain file name: empty, "." or "..", a slash, or an embedded
  // NUL. The two-byte string puts NUL into the searched set.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
    return {};
  std::string base;
  // Only absolute bases are used: with XDG_CONFIG_HOME unset and HOME=/home/u, "app" gives
  // /home/u/.config/autostart/app.desktop.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  return base + "/autostart/" + name + ".desktop";
}

namespace {

// The escapes of a desktop-entry string value.
std::string EscapeDesktopValue(std::string_view text) {
  std::string value;
  for (char c : text) {
    // Each byte is handled once, so a backslash added here is never escaped again.
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\t')
      value += "\\t";
    else if (c == '\r')
      value += "\\r";
    else
      value += c;
  }
  return value;
}

}  // namespace

std::string DesktopExecLine(std::string_view program) {
  // first the quoting of an Exec argument, then the field-code escape of
  // "%", then the escapes every string value gets
  std::string quoted = "\"";
  for (char c : program) {
    // Example: /p/$x becomes "/p/\$x" here, then "/p/\\$x" after the value escapes; 50% becomes
    // 50%%.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return EscapeDesktopValue(quoted);
}

bool SetAutoStart(bool enable, std::u16string_view valueName) {
  std::string entry = AutoStartEntryPath(valueName);
  if (entry.empty()) return false;
  std::error_code ec;
  if (!enable) {
    fs::remove(entry, ec);
    return true;
  }
  // The running executable's own path, so the entry starts the binary that is running now.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  fs::create_directories(fs::path(entry).parent_path(), ec);
  if (ec) return false;
  // The value name stays the file's name (the entry found again to turn it
  // off); the desktop's list of start-up programs shows the program's name.
  const std::string shown = platform::utf16_to_utf8(LoadResString(kIdsProductTitle));
  std::ofstream out(entry, std::ios::binary | std::ios::trunc);
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << EscapeDesktopValue(shown) << "\n"
      << "Icon=lumora\n"
      << "Exec=" << DesktopExecLine(exe.string()) << "\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  out.close();
  // Checked after close, so a failed open, write or flush each report false.
  return static_cast<bool>(out);
}

std::string FileUrlOfPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

int OpenFolder(std::u16string_view folder, std::function<void(int status)> failed) {
  if (folder.empty()) return kOpenUrlEmpty;
  std::string path = platform::utf16_to_utf8(folder);
  // front() is reached only for a non-empty path; a relative path is refused.
  if (path.find('\0') != std::string::npos || path.front() != '/') return kOpenUrlRefused;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return kOpenUrlFileNotFound;
  // Only a non-zero exit reaches `failed`; a successful open stays silent.
  auto exited = [failed = std::move(failed)](int status) {
    if (status != 0 && failed) failed(status);
  };
  return platform::spawn_watched({"xdg-open", FileUrlOfPath(path)}, true, std::move(exited)) == 0 ? kOpenUrlStarted
                                                                                                  : kOpenUrlNoHandler;
}

int OpenUrlPrivately(std::u16string_view address) {
  const std::string url = platform::utf16_to_utf8(address);
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return OpenUrl(address);
  std::string dir, why;
  if (!InstanceRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), dir, why)) return kOpenUrlRefused;
  static std::atomic<unsigned> serial{0};
  // The process id together with a per-process counter keeps names apart across calls and across
  // instances.
  const std::string path = dir + "page-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".html";
  std::string escaped;
  // The URL goes inside two double-quoted attributes, so these four characters are entity-escaped.
  for (char c : url) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  const std::string page =
      "<!doctype html><meta charset=utf-8><meta http-equiv=\"refresh\" content=\"0;url=" + escaped +
      "\"><title>Lumora</title><a href=\"" + escaped + "\">Lumora</a>\n";
  // O_EXCL and O_NOFOLLOW refuse a file or link already standing at the name; mode 0600 keeps the
  // page, which carries the address, readable by the user alone.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kOpenUrlRefused;
  // A short write counts as failure, so the page is opened only when it was written whole.
  const bool written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
  close(fd);
  if (!written) return kOpenUrlRefused;
  return OpenUrl(platform::utf8_to_utf16(FileUrlOfPath(path)));
}
