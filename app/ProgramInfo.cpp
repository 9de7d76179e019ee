#include "app/ProgramInfo.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kCommLength = 15;  // the kernel keeps this much of a process name

std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The names a process may be known by: its executable's file name, the first
// word of its command line (they differ when it was started through a link)
// and the kernel's name for it (a script's own file name; at most 15 bytes).
std::vector<std::string> ProcessNames(const fs::path& procEntry) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::path exe = fs::read_symlink(procEntry / "exe", ec);
  if (!ec) {
    std::string target = exe.string();
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
      target.resize(target.size() - deleted.size());
    names.push_back(BaseName(target));
  }
  std::ifstream cmdline(procEntry / "cmdline", std::ios::binary);
  std::string argv0;
  if (cmdline && std::getline(cmdline, argv0, '\0') && !argv0.empty()) names.push_back(BaseName(argv0));
  names.push_back(ReadFirstLine(procEntry / "comm"));
  return names;
}

// A process that has ended and waits to be reaped runs no more.
bool IsZombie(const fs::path& procEntry) {
  std::string stat = ReadFirstLine(procEntry / "stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// "52:54:00:12:34:56" to its six bytes; false for any other form.
bool ParseHardwareAddress(const std::string& text, unsigned char (&bytes)[6]) {
  unsigned v[6];
  char tail;
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(v[i]);
  return true;
}

}  // namespace

std::u16string GetModuleDir() {
  std::string dir = platform::program_dir();
  return dir.empty() ? u"/tmp/" : platform::utf8_to_utf16(dir);
}

std::u16string GetResourceModuleDir() { return platform::utf8_to_utf16(platform::program_dir()); }

std::u16string GetProductVersion() {
  // written like a version resource ("1, 0, 0, 0"); callers want "1.0.0.0"
  std::u16string version;
  for (char c : std::string_view(LUMORA_PRODUCT_VERSION)) {
    if (c == ' ') continue;
    version += c == ',' ? u'.' : static_cast<char16_t>(c);
  }
  return version;
}

std::u16string GetMachineIdFrom(const std::string& netClassDir) {
  std::error_code ec;
  std::vector<fs::path> adapters;
  for (fs::directory_iterator it(netClassDir, ec), end; !ec && it != end; it.increment(ec))
    adapters.push_back(it->path());
  std::sort(adapters.begin(), adapters.end());
  // adapters backed by a device come before virtual ones (bridges, tunnels)
  std::stable_partition(adapters.begin(), adapters.end(), [](const fs::path& p) {
    std::error_code e;
    return fs::exists(p / "device", e);
  });
  for (const fs::path& adapter : adapters) {
    if (adapter.filename() == "lo") continue;
    unsigned char mac[6];
    if (!ParseHardwareAddress(ReadFirstLine(adapter / "address"), mac)) continue;
    if (std::all_of(std::begin(mac), std::end(mac), [](unsigned char b) { return b == 0; })) continue;
    char text[13];
    for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%x%x", mac[i] >> 4, mac[i] & 0xF);
    return platform::utf8_to_utf16(text);
  }
  return {};
}

std::u16string GetMachineId() { return GetMachineIdFrom("/sys/class/net"); }

bool IsProcessRunningIn(const std::string& procDir, std::u16string_view exeName) {
  std::string wanted = LowerAscii(platform::utf16_to_utf8(exeName));
  if (wanted.empty()) return false;
  std::error_code ec;
  // processes come and go while we walk: a vanished entry just reads empty
  for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (IsZombie(it->path())) continue;
    std::vector<std::string> names = ProcessNames(it->path());
    for (size_t i = 0; i < names.size(); ++i) {
      std::string name = LowerAscii(names[i]);
      bool isComm = i + 1 == names.size();
      if (name == wanted || (isComm && wanted.size() > kCommLength && name == wanted.substr(0, kCommLength)))
        return true;
    }
  }
  return false;
}

bool IsProcessRunning(std::u16string_view exeName) { return IsProcessRunningIn("/proc", exeName); }
