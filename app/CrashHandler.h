#pragma once
// What the program does when it crashes: a text report in the crash folder,
// the crash reporter started with the report's fields, the crash notice
// started as a process of its own (it offers the restart), and then the
// process dies of the signal that killed it. Inside the crashed process only
// async-signal-safe calls run: no window, no lock, no allocation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CrashHandlerOptions {
  std::string reportDir;     // where reports go (created 0700), ends in '/'
  std::string programPath;   // our own program: the report's name and the notice
  std::string reporterPath;  // the crash reporter, started when it is there
  std::string version;       // the product version, in the report's name
};

// data_dir()/crash/, /proc/self/exe, "dmprpt" in the program folder, and the
// product version.
CrashHandlerOptions DefaultCrashHandlerOptions();

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack, and the handler of uncaught C++ exceptions. Prepares
// everything the handler needs. Turns kernel cores off for good (a core
// limit of 0 and the process not dumpable): a core would hold the user's
// tickets; the report holds none. False and why when the crash folder cannot
// be made or cores cannot be turned off.
bool InstallCrashHandlers(const CrashHandlerOptions& options, std::string& why);
// Puts our handlers back where a library has replaced them (call after
// libraries have initialised). Returns how many had to be put back.
int ReassertCrashHandlers();
// The classroom's share link, for the notice's restart (empty: none).
void SetCrashShareLink(std::string_view utf8Link);

// The code a caller of the reporter expects for a signal: access violation
// -1073741819 (SIGSEGV, SIGBUS), stack overflow 0xC00000FD, integer divide by
// zero 0xC0000094, illegal instruction 0xC000001D, abort 0x40000015, and
// 0xE06D7363 for an uncaught C++ exception.
int32_t CrashCodeFor(int signal, int siCode, bool stackOverflow);
inline constexpr int32_t kUncaughtExceptionCode = static_cast<int32_t>(0xE06D7363u);

// The argument that starts the program as the crash notice.
inline constexpr char kCrashNoticeSwitch[] = "--crash-notice";
// The notice's arguments: the crashed process and the link to restart with.
struct CrashNoticeArgs {
  int crashedPid = 0;
  std::string link;
};
// Reads "--crash-notice --crashed-pid=N [link]"; false when they are not that.
bool ParseCrashNoticeArgs(const std::vector<std::string>& args, CrashNoticeArgs& out);
// Waits (up to `waitMs`) for the crashed process to be gone, so the restart
// becomes the instance instead of handing its link to the dying one, then
// starts `programPath` with the link (or no argument). 0 once it runs, -1
// (and why) when the old process does not go away or the start fails.
int RestartAfterCrash(const CrashNoticeArgs& args, const std::string& programPath, int waitMs, std::string& why);
