/*
 * Turns a fatal signal or an uncaught C++ exception into a text report, a reporter launch and a
 * crash-notice launch, then lets the process die of the original signal. InstallCrashHandlers does
 * all string, path, time-zone, load-address and build-id work ahead of time into g_prep, because
 * onCrash may use only fixed buffers and raw system calls. onTerminate only records the exception
 * type and a pending code, then aborts, and the SIGABRT handler picks both up. SetCrashShareLink
 * publishes a link through two buffers and an index. The notice side (ParseCrashNoticeArgs,
 * RestartAfterCrash) runs in the fresh process started by the crash.
 */
#include "app/CrashHandler.h"

#include "app/CCrashReportParam.h"
#include "app/ProgramInfo.h"
#include "platform/Files.h"
#include "platform/Spawn.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/appdata.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <exception>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

extern char** environ;

namespace {

// The signals both installed and re-checked by ReassertCrashHandlers.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPath = 1024;

// Everything the handler reads, prepared before any crash.
struct Prepared {
  char reportDir[kPath];
  char programPath[kPath];
  char programName[256];
  char reporterPath[kPath];
  char version[64];
  char buildId[96];
  // Applied to the crash time as a fixed shift, so the report name uses the local time of the
  // offset captured at installation.
  long utcOffset;  // seconds east of UTC at installation
  uintptr_t exeBase;
  uintptr_t exeLow, exeHigh;  // executable segments of the program
  // Two buffers so that the handler reads the one shareLive names while SetCrashShareLink fills
  // the other.
  char shareLink[2][4096];
  std::atomic<int> shareLive;
  char exceptionType[256];
};
Prepared g_prep{};
std::atomic<bool> g_installed{false};
// Set by the first thread to enter onCrash; any later entry, from another thread or a fault inside
// the handler, takes the waiting path.
std::atomic<bool> g_inCrash{false};
std::atomic<long> g_crashTid{0};
// Non-zero only after onTerminate; read by onCrash for SIGABRT alone.
std::atomic<int32_t> g_pendingCode{0};
std::terminate_handler g_previousTerminate = nullptr;

// ---- async-signal-safe formatting ----

// Text made in the handler without allocation, in a fixed buffer kept
// terminated: with a descriptor the buffer goes out whenever it fills, so
// text of any length passes; without one (a name for a later call), text
// past the end is dropped.
template <size_t N>
struct SafeText {
  char buf[N] = {};
  size_t len = 0;
  int fd = -1;
  void flush() {
    size_t done = 0;
    while (done < len) {
      // Loops over short writes and retries EINTR; any other error drops the rest of the buffer,
      // so a failing disk truncates the report instead of stalling the handler.
      ssize_t n = write(fd, buf + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    len = 0;
    buf[0] = 0;
  }
  void put(const char* s, size_t n) {
    while (n > 0) {
      // The last byte is reserved for the terminator, so "full" is N - 1 characters.
      if (len == N - 1) {
        // With no descriptor (a Line), the excess is dropped rather than written anywhere.
        if (fd < 0) break;
        flush();
      }
      size_t k = N - 1 - len < n ? N - 1 - len : n;
      std::memcpy(buf + len, s, k);
      len += k;
      s += k;
      n -= k;
    }
    buf[len] = 0;
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void dec(long long v) {
    char t[24];
    int i = 0;
    // Negating in unsigned arithmetic keeps the most negative long long representable, where plain
    // negation would overflow.
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits come out least significant first and are emitted in reverse below, e.g. 305 is stored
    // as "503" and put as "305".
    do t[i++] = char('0' + u % 10);
    while ((u /= 10) != 0);
    if (v < 0) t[i++] = '-';
    while (i > 0) put(&t[--i], 1);
  }
  void dec2(int v) {
    // Always exactly two digits: 7 becomes "07" and 123 becomes "23", which suits months, days,
    // hours, minutes and seconds.
    char t[2] = {char('0' + v / 10 % 10), char('0' + v % 10)};
    put(t, 2);
  }
  void hex(uintptr_t v) {
    char t[2 + 16];
    int i = 0;
    // The do-while emits one digit for zero, giving "0x0"; no leading zeros are padded.
    do t[i++] = "0123456789abcdef"[v & 15];
    while ((v >>= 4) != 0);
    put("0x");
    while (i > 0) put(&t[--i], 1);
  }
};
// The report, written as it is made.
using Out = SafeText<8192>;
// A name or an argument built for a later call.
using Line = SafeText<kPath * 2>;

// Civil date of a day count since 1970-01-01 (Howard Hinnant's algorithm).
void civil(long days, int& y, int& m, int& d) {
  // Worked example: days 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month
  // 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;
  long era = (days >= 0 ? days : days - 146096) / 146097;
  long doe = days - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

struct Frames {
  uintptr_t pc[64];
  int count = 0;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* ctx, void* arg) {
  auto* frames = static_cast<Frames*>(arg);
  // Stops the unwind after 64 frames, so deep recursion such as a stack overflow still ends with a
  // bounded list.
  if (frames->count >= 64) return _URC_END_OF_STACK;
  frames->pc[frames->count++] = _Unwind_GetIP(ctx);
  return _URC_NO_REASON;
}

struct ChildStart {
  const char* path;
  char* const* argv;
};

int childMain(void* arg) {
  auto* start = static_cast<ChildStart*>(arg);
  execve(start->path, start->argv, environ);
  _exit(127);
}

// Shares our memory until the new program runs (no copy, no allocation) and
// runs on a stack of its own, so nothing of the crashed thread's frames is
// touched by the child.
pid_t startProgram(const char* path, char* const argv[]) {
  // Static because the child needs a stack that outlives this call; with CLONE_VFORK the caller is
  // suspended until the child execs or exits, so successive calls never run on it together.
  alignas(16) static char childStack[64 * 1024];
  ChildStart start{path, argv};
  return clone(childMain, childStack + sizeof childStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
}

void writeRegisters(Out& out, const ucontext_t* uc) {
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int reg;
  } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP},   {"rax", REG_RAX}, {"rbx", REG_RBX},
              {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},   {"rdi", REG_RDI}, {"r8", REG_R8},
              {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},   {"r12", REG_R12}, {"r13", REG_R13},
              {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  for (const auto& r : regs) {
    out.put(r.name);
    out.put(" ");
    out.hex(static_cast<uintptr_t>(uc->uc_mcontext.gregs[r.reg]));
    out.put("\n");
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    out.put("x");
    out.dec(i);
    out.put(" ");
    out.hex(uc->uc_mcontext.regs[i]);
    out.put("\n");
  }
  out.put("sp ");
  out.hex(uc->uc_mcontext.sp);
  out.put("\npc ");
  out.hex(uc->uc_mcontext.pc);
  out.put("\n");
#else
  (void)uc;
  out.put("(registers not recorded on this processor)\n");
#endif
}

uintptr_t stackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.sp;
#else
  (void)uc;
  return 0;
#endif
}

// Die of the same signal: a fault repeats when the handler returns, a raised
// signal is delivered again once the handler has ended.
void dieOf(int sig, const siginfo_t* info) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // si_code <= 0 marks a signal sent by kill, raise or tgkill rather than by the faulting
  // instruction, so returning would not repeat it; it is re-sent to this thread and arrives once
  // the handler returns, since the handler's own signal is blocked meanwhile.
  if (info->si_code <= 0 || sig == SIGABRT) syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
}

void onCrash(int sig, siginfo_t* info, void* context) {
  long tid = syscall(SYS_gettid);
  if (g_inCrash.exchange(true)) {
    // Another thread writing the report ends the process; give it time.
    // A fault inside the handler itself (or a writer that never ends)
    // must not leave the process hanging: die of this signal instead.
    if (g_crashTid.load() != tid) {
      // 300 sleeps of 100 ms give the first writer up to 30 seconds before this thread dies of its
      // own signal.
      for (int i = 0; i < 300; ++i) {
        timespec tick{0, 100 * 1000 * 1000};
        nanosleep(&tick, nullptr);
      }
    }
    dieOf(sig, info);
    return;
  }
  g_crashTid.store(tid);
  int savedErrno = errno;
  auto* uc = static_cast<ucontext_t*>(context);
  uintptr_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
  uintptr_t sp = stackPointer(uc);
  // A SIGSEGV address within 256 KiB of the stack pointer, on either side, is treated as a stack
  // overflow and gets its own code.
  bool overflow = sig == SIGSEGV && sp != 0 && (fault > sp ? fault - sp : sp - fault) < 256 * 1024;
  int32_t code = g_pendingCode.load();
  // A pending exception code survives only into SIGABRT; if another signal arrives after
  // onTerminate stored it, the code comes from that signal instead.
  if (code == 0 || sig != SIGABRT) code = CrashCodeFor(sig, info->si_code, overflow);

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long local = static_cast<long>(now.tv_sec) + g_prep.utcOffset;
  // Floor division for negative counts: local = -1 gives days = -1 and secs = 86399, i.e. 23:59:59
  // of the previous day.
  long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  long secs = local - days * 86400;
  int year, month, day;
  civil(days, year, month, day);

  Line name;
  name.put(g_prep.programName);
  name.put("-");
  name.dec(year);
  name.put("-");
  name.dec2(month);
  name.put("-");
  name.dec2(day);
  name.put("-");
  name.dec2(int(secs / 3600));
  name.put("-");
  name.dec2(int(secs / 60 % 60));
  name.put("-");
  name.dec2(int(secs % 60));
  // The version follows the seconds with no separator, giving names like
  // prog-YYYY-MM-DD-HH-MM-SS<version>.crash.
  name.put(g_prep.version);
  name.put(".crash");
  Line path;
  path.put(g_prep.reportDir);
  path.put(name.buf, name.len);

  Line codeText;
  codeText.dec(code);

  // The reporter's line: the prepared fields, with the code, the program
  // name and the report's name put in by the crash itself.
  CCrashReportParam& param = CCrashReportParam::GetInstance();
  // Static, so the joined fields stay valid for the reporter child, which shares this memory until
  // it execs.
  static char joined[CCrashReportParam::kTexts * (CCrashReportParam::kFieldBytes + 1) + 8];
  size_t jl = 0;
  for (int n = 0; n < CCrashReportParam::kTexts; ++n) {
    size_t flen = 0;
    const char* field = param.Field(n, flen);
    // Field 4 is replaced by the computed crash code and field 8 by the report name; all other
    // fields come as prepared in CCrashReportParam.
    if (n == 4) {
      field = codeText.buf;
      flen = codeText.len;
    } else if (n == 8) {
      field = name.buf;
      flen = name.len;
    }
    for (size_t i = 0; i < flen; ++i) {
      // The report's name holds no ";" but is escaped like any field.
      if (field[i] == ';' && n == 8) {
        std::memcpy(joined + jl, "%3B", 3);
        jl += 3;
      } else {
        joined[jl++] = field[i];
      }
    }
    joined[jl++] = ';';
  }
  // Copies four bytes, so the terminator makes joined usable as an argv string, while jl counts
  // only the three visible characters.
  std::memcpy(joined + jl, "end", 4);
  jl += 3;

  // Static, so the 8 KiB buffer does not take room on the alternate signal stack.
  static Out out;
  // O_NOFOLLOW refuses a symbolic link planted at the report's path, and 0600 keeps the report
  // readable by the user alone.
  out.fd = open(path.buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out.fd >= 0) {
    out.put("Lumora crash report\nsignal: ");
    out.dec(sig);
    out.put(" ");
    out.put(signalName(sig));
    out.put("\nsignal code: ");
    out.dec(info->si_code);
    out.put("\nexception code: ");
    out.dec(code);
    if (overflow) out.put("\nstack overflow: yes");
    out.put("\nfault address: ");
    out.hex(fault);
    out.put("\nprocess: ");
    out.dec(getpid());
    out.put("\nthread: ");
    out.dec(static_cast<long long>(syscall(SYS_gettid)));
    out.put("\nprogram: ");
    out.put(g_prep.programPath);
    out.put("\nbuild id: ");
    out.put(g_prep.buildId);
    out.put("\nload address: ");
    out.hex(g_prep.exeBase);
    if (code == kUncaughtExceptionCode && g_prep.exceptionType[0]) {
      out.put("\nexception type: ");
      out.put(g_prep.exceptionType);
    }
    out.put("\n\nregisters:\n");
    writeRegisters(out, uc);
    out.put("\nbacktrace (program offsets for addr2line -e <program>):\n");
    static Frames frames;
    frames.count = 0;
    _Unwind_Backtrace(collectFrame, &frames);
    for (int i = 0; i < frames.count; ++i) {
      out.put("#");
      out.dec(i);
      out.put(" ");
      out.hex(frames.pc[i]);
      // Only frames inside the program's executable segments get an offset from the load address,
      // which is what addr2line expects for a position-independent program; frames in libraries
      // keep only the raw address.
      if (frames.pc[i] >= g_prep.exeLow && frames.pc[i] < g_prep.exeHigh) {
        out.put(" ");
        out.put(g_prep.programName);
        out.put("+");
        out.hex(frames.pc[i] - g_prep.exeBase);
      }
      out.put("\n");
    }
    out.put("\nfields:\n");
    out.put(joined, jl);
    out.put("\n\nmemory map:\n");
    // Flushed before the memory map so the header is on disk even if reading the map fails.
    out.flush();
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
      char chunk[4096];
      ssize_t n;
      while ((n = read(maps, chunk, sizeof chunk)) > 0) out.put(chunk, size_t(n));
      close(maps);
    }
    out.flush();
    close(out.fd);
  }

  // The reporter is skipped when no path was configured or the file is not executable, so a
  // missing reporter costs nothing.
  if (g_prep.reporterPath[0] && access(g_prep.reporterPath, X_OK) == 0) {
    char* argv[] = {g_prep.reporterPath, joined, nullptr};
    startProgram(g_prep.reporterPath, argv);
  }
  if (g_prep.programPath[0]) {
    static char pidArg[48];
    Line pidLine;
    pidLine.put("--crashed-pid=");
    pidLine.dec(getpid());
    // Copies the terminator too (len + 1); the Line is at most 14 + 10 characters, well inside 48
    // bytes.
    std::memcpy(pidArg, pidLine.buf, pidLine.len + 1);
    char* link = g_prep.shareLink[g_prep.shareLive.load()];
    // An empty link ends argv early, giving the two-argument form that ParseCrashNoticeArgs
    // accepts alongside the three-argument one.
    char* argv[] = {g_prep.programPath, const_cast<char*>(kCrashNoticeSwitch), pidArg, link[0] ? link : nullptr,
                    nullptr};
    startProgram(g_prep.programPath, argv);
  }

  // errno is restored last, so code interrupted by a re-sent signal that does not kill the process
  // sees errno as it was.
  dieOf(sig, info);
  errno = savedErrno;
}

[[noreturn]] void onTerminate() {
  const char* typeName = "unknown";
  // name() gives the implementation's type name string as it stands; no demangling is done here.
  if (std::type_info* t = abi::__cxa_current_exception_type()) typeName = t->name();
  size_t n = std::strlen(typeName);
  // Names longer than 255 bytes are cut to fit the fixed buffer, leaving room for the terminator.
  if (n >= sizeof g_prep.exceptionType) n = sizeof g_prep.exceptionType - 1;
  std::memcpy(g_prep.exceptionType, typeName, n);
  g_prep.exceptionType[n] = 0;
  g_pendingCode.store(kUncaughtExceptionCode);
  // abort raises SIGABRT, whose handler finds g_pendingCode set and writes the exception type into
  // the report.
  std::abort();
}

int findProgram(dl_phdr_info* info, size_t, void*) {
  // The first object is the program itself.
  g_prep.exeBase = info->dlpi_addr;
  g_prep.exeLow = UINTPTR_MAX;
  g_prep.exeHigh = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // The executable range spans from the lowest to the highest executable PT_LOAD segment,
    // including any gap between them.
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
      uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
      if (lo < g_prep.exeLow) g_prep.exeLow = lo;
      if (lo + ph.p_memsz > g_prep.exeHigh) g_prep.exeHigh = lo + ph.p_memsz;
    }
    if (ph.p_type == PT_NOTE) {
      const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
      const char* end = p + ph.p_memsz;
      while (p + sizeof(ElfW(Nhdr)) <= end) {
        auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
        const char* noteName = p + sizeof(ElfW(Nhdr));
        // Note names and descriptors are padded to 4 bytes: a namesz of 4 ("GNU" plus NUL) places
        // the descriptor right after the name.
        const auto* desc = reinterpret_cast<const unsigned char*>(noteName + ((note->n_namesz + 3) & ~3u));
        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(noteName, "GNU", 4) == 0) {
          size_t k = 0;
          // Two hex characters per byte and k + 2 < 96 cap the id at 47 bytes (94 characters) plus
          // a terminator.
          for (unsigned i2 = 0; i2 < note->n_descsz && k + 2 < sizeof g_prep.buildId; ++i2) {
            g_prep.buildId[k++] = "0123456789abcdef"[desc[i2] >> 4];
            g_prep.buildId[k++] = "0123456789abcdef"[desc[i2] & 15];
          }
          g_prep.buildId[k] = 0;
        }
        p = reinterpret_cast<const char*>(desc) + ((note->n_descsz + 3) & ~3u);
      }
    }
  }
  // Non-zero stops dl_iterate_phdr after the first object, so only the program's own segments are
  // recorded.
  return 1;
}

bool copyTo(char* dst, size_t size, const std::string& src) {
  // Needs room for the terminator: a 1024-character source fails for a 1024-byte destination.
  if (src.size() >= size) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

void installSignal(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = onCrash;
  // SA_ONSTACK runs the handler on the alternate stack from ensure_signal_stack, so a stack
  // overflow still has a stack to report from.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Ends the walk at once; the call only makes the unwinder initialise itself.
int warmFrame(_Unwind_Context*, void*) { return _URC_END_OF_STACK; }

}  // namespace

int32_t CrashCodeFor(int signal, int siCode, bool stackOverflow) {
  switch (signal) {
    case SIGSEGV:
      return static_cast<int32_t>(stackOverflow ? 0xC00000FDu : 0xC0000005u);
    case SIGBUS:
      // SIGBUS reports the same code as an ordinary SIGSEGV.
      return static_cast<int32_t>(0xC0000005u);
    case SIGILL:
      return static_cast<int32_t>(0xC000001Du);
    case SIGFPE:
      switch (siCode) {
        case FPE_INTDIV:
          return static_cast<int32_t>(0xC0000094u);
        case FPE_INTOVF:
          return static_cast<int32_t>(0xC0000095u);
        case FPE_FLTDIV:
          return static_cast<int32_t>(0xC000008Eu);
        case FPE_FLTOVF:
          return static_cast<int32_t>(0xC0000091u);
        case FPE_FLTUND:
          return static_cast<int32_t>(0xC0000093u);
        case FPE_FLTRES:
          return static_cast<int32_t>(0xC000008Fu);
        default:
          return static_cast<int32_t>(0xC0000090u);
      }
    case SIGABRT:
      return static_cast<int32_t>(0x40000015u);
    default:
      // Any signal outside the installed set maps to -100.
      return -100;
  }
}

CrashHandlerOptions DefaultCrashHandlerOptions() {
  CrashHandlerOptions o;
  o.reportDir = platform::data_dir() + "crash/";
  o.programPath = platform::program_path();
  // An empty reporter path when the program folder is unknown makes the handler skip the reporter.
  o.reporterPath = platform::program_dir().empty() ? std::string() : platform::program_dir() + "dmprpt";
  o.version = platform::utf16_to_utf8(GetProductVersion());
  return o;
}

bool InstallCrashHandlers(const CrashHandlerOptions& options, std::string& why) {
  // The report is the crash's only record. A kernel core would hold the web
  // ticket, the login ticket and the password digest the login sends, enough
  // to log in as the user, wherever the desktop keeps cores (the working
  // folder, a crash collector): there is none, whatever the user's limit
  // was, and a collector that ignores the limit is refused by the flag.
  // First, so that no failure below leaves cores on.
  const struct rlimit noCore { 0, 0 };
  if (setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    why = std::string("cannot turn off kernel cores: ") + std::strerror(errno);
    return false;
  }
  std::string dir = options.reportDir;
  // The handler joins reportDir and name with no separator, so a trailing '/' is required.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (platform::make_directories(dir) != 0) {
    why = "cannot create the crash folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  // Also narrows a folder that already existed with wider permissions.
  chmod(dir.c_str(), 0700);
  // With no '/' in the path, rfind returns npos and npos + 1 wraps to 0, so the whole path is used
  // as the name.
  std::string programName = options.programPath.substr(options.programPath.rfind('/') + 1);
  if (!copyTo(g_prep.reportDir, sizeof g_prep.reportDir, dir) ||
      !copyTo(g_prep.programPath, sizeof g_prep.programPath, options.programPath) ||
      !copyTo(g_prep.programName, sizeof g_prep.programName, programName) ||
      !copyTo(g_prep.reporterPath, sizeof g_prep.reporterPath, options.reporterPath) ||
      !copyTo(g_prep.version, sizeof g_prep.version, options.version)) {
    why = "a crash path is too long";
    return false;
  }
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  g_prep.utcOffset = local.tm_gmtoff;
  // Stays "unknown" when the program carries no GNU build-id note.
  std::strcpy(g_prep.buildId, "unknown");
  dl_iterate_phdr(findProgram, nullptr);
  // The unwinder loads what it needs on its first use: not in a crash.
  _Unwind_Backtrace(reinterpret_cast<_Unwind_Trace_Fn>(warmFrame), nullptr);
  CCrashReportParam& param = CCrashReportParam::GetInstance();
  param.SetAppName(u"Lumora");
  platform::ensure_signal_stack();
  for (int sig : kSignals) installSignal(sig);
  g_previousTerminate = std::set_terminate(onTerminate);
  // Set last, so ReassertCrashHandlers does nothing unless every step above succeeded.
  g_installed = true;
  return true;
}

int ReassertCrashHandlers() {
  if (!g_installed) return 0;
  int putBack = 0;
  for (int sig : kSignals) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    // A handler counts as replaced unless it is ours, takes siginfo and runs on the alternate
    // stack; any of those missing reinstalls it.
    if (!(now.sa_flags & SA_SIGINFO) || now.sa_sigaction != onCrash || !(now.sa_flags & SA_ONSTACK)) {
      installSignal(sig);
      ++putBack;
    }
  }
  if (std::get_terminate() != onTerminate) {
    std::set_terminate(onTerminate);
    ++putBack;
  }
  return putBack;
}

void SetCrashShareLink(std::string_view utf8Link) {
  // Writes the buffer the handler is not reading, then switches the index, so a crash during the
  // update still sees a complete link.
  int spare = 1 - g_prep.shareLive.load();
  // Links longer than 4095 bytes are truncated.
  size_t n = std::min(utf8Link.size(), sizeof g_prep.shareLink[0] - 1);
  if (n > 0) std::memcpy(g_prep.shareLink[spare], utf8Link.data(), n);
  g_prep.shareLink[spare][n] = 0;
  g_prep.shareLive.store(spare);
}

bool ParseCrashNoticeArgs(const std::vector<std::string>& args, CrashNoticeArgs& out) {
  if (args.size() < 2 || args.size() > 3 || args[0] != kCrashNoticeSwitch) return false;
  constexpr std::string_view pidPrefix = "--crashed-pid=";
  if (args[1].rfind(pidPrefix, 0) != 0) return false;
  std::string digits = args[1].substr(pidPrefix.size());
  // At most nine digits, so stoi cannot overflow an int; leading zeros are accepted ("0042" gives
  // 42).
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  out.crashedPid = std::stoi(digits);
  // Rejects 0 and 1, which never name an ordinary crashed process.
  if (out.crashedPid <= 1) return false;
  out.link = args.size() == 3 ? args[2] : std::string();
  return true;
}

int RestartAfterCrash(const CrashNoticeArgs& args, const std::string& programPath, int waitMs, std::string& why) {
  // A pidfd becomes readable when the process exits, so poll waits for the exit itself rather than
  // guessing from the time.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, args.crashedPid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, waitMs);
    while (r < 0 && errno == EINTR);
    close(pidfd);
    // Zero from poll is a timeout: the old process still runs, so no restart is attempted.
    if (r == 0) {
      why = "the crashed process " + std::to_string(args.crashedPid) + " is still there";
      return -1;
    }
  } else if (errno != ESRCH) {
    why = std::string("cannot watch the crashed process: ") + std::strerror(errno);
    return -1;
  }
  std::vector<std::string> argv{programPath};
  if (!args.link.empty()) argv.push_back(args.link);
  int execErrno = 0;
  int r = platform::spawn_detached(argv, false, &execErrno);
  if (r != 0) {
    why = "cannot start " + programPath + " again (" + std::to_string(r) + ", " + std::strerror(execErrno) + ")";
    return -1;
  }
  return 0;
}
