/*
 * Chooses two folders from the program's own folder. Written files go to the program folder when
 * it is writable and outside the system folders, otherwise to "lumora/" under an absolute
 * XDG_DATA_HOME or HOME's ".local/share/", which is created. Installed data is read from the
 * program folder when it holds "skin", else from "<prefix>/share/lumora/" beside a "bin" folder.
 */
#include "platform/appdata.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/Files.h"

namespace platform {

namespace {

// Folders of the system: even a process that may write there (root) must not
// scatter user files into them.
bool IsSystemFolder(std::string_view dir) {
  // Plain prefix matches on a folder that ends in '/', so "/usr/bin/" counts as a system folder
  // and "/usrx/" does not.
  for (std::string_view prefix : {"/usr/", "/opt/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
    if (dir.substr(0, prefix.size()) == prefix) return true;
  return false;
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string choose_data_dir(const std::string& programDir, const char* xdgDataHome, const char* home) {
  std::string program = WithSlash(programDir);
  if (!program.empty() && !IsSystemFolder(program) && access(program.c_str(), W_OK) == 0) return program;
  std::string base;
  // Only an absolute XDG_DATA_HOME counts; a relative one is ignored.
  if (xdgDataHome && xdgDataHome[0] == '/')
    base = WithSlash(xdgDataHome);
  else if (home && home[0] == '/')
    base = WithSlash(home) + ".local/share/";
  // With neither variable absolute, the program folder comes back even when it is not writable.
  if (base.empty()) return program;
  std::string dir = base + "lumora/";
  if (make_directories(dir) != 0) return program;
  return dir;
}

std::string data_dir() { return choose_data_dir(program_dir(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

std::string choose_resource_dir(const std::string& programDir) {
  std::string program = WithSlash(programDir);
  if (program.empty() || is_directory(program + "skin")) return program;
  std::string_view trimmed(program);
  // Drops the trailing slash so that a "/bin" ending can be matched; program is non-empty here.
  trimmed.remove_suffix(1);
  if (trimmed.size() >= 4 && trimmed.substr(trimmed.size() - 4) == "/bin") {
    // "/usr/local/bin/" is trimmed to "/usr/local/bin", cut back to "/usr/local/", and becomes
    // "/usr/local/share/lumora/".
    std::string shared = std::string(trimmed.substr(0, trimmed.size() - 3)) + "share/lumora/";
    if (is_directory(shared)) return shared;
  }
  return program;
}

std::string resource_dir() { return choose_resource_dir(program_dir()); }

}  // namespace platform
