#pragma once
// A desktop's secret store of our own: a private session bus (dbus-daemon
// without service activation, so nothing else starts on it) with a real
// GNOME Keyring on it, its login keyring created and unlocked as a desktop
// login does. The keyring can be stopped and started again on the same bus
// to stand for a desktop where no secret service runs. Items are read and
// written with secret-tool, the desktop's own client.
//
// In-process users call UseInThisProcess() before anything in the process
// talks to the session bus (GLib keeps its first connection); child
// processes get Env().
//
// A keyring that never answers (kNeverAnswers) stands for one that waits at
// its unlock prompt, or hangs: the Secret Service's name is started on
// demand by the bus, and what is started never takes it, so every call waits
// until the caller gives up (the bus's own wait for it is an hour).
//
// A keyring whose prompt never ends (kPromptNeverEnds) stands for a GNOME
// Keyring whose daemon died at its unlock prompt: the stand-in service of
// tests/support/StuckKeyring.cpp answers look-ups (finding nothing), and
// keeping a password raises a prompt that never completes, not even when the
// caller dismisses it, so libsecret's call ignores its cancel and never
// returns. A test using it names the stand-in's program as
// LUMORA_STUCK_KEYRING (lumora_path_definitions).
//
// A keyring locked with a password kept in it (kLockedRefuses,
// kLockedUnlocks; the same stand-in) keeps `secret` for `account`, its
// collection locked: asked to unlock, its prompt is dismissed (the item
// stays locked), or the user unlocks it there (the secret is then given).
// A real GNOME Keyring is locked with Lock(); no prompt can be shown on the
// private bus, so asked to unlock it stays locked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

class PrivateKeyring {
 public:
  // The schema the program files its remembered passwords under.
  static constexpr const char* kSchema = "org.lumora.RememberedPassword";

  enum Kind { kGnomeKeyring, kNeverAnswers, kPromptNeverEnds, kLockedRefuses, kLockedUnlocks };

  explicit PrivateKeyring(Kind kind = kGnomeKeyring, [[maybe_unused]] const std::string& account = "",
                          [[maybe_unused]] const std::string& secret = "") {
    char pattern[] = "/tmp/lumora-keyring-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "run");
    chmod((dir_ / "run").c_str(), 0700);
    std::filesystem::create_directories(dir_ / "data");
    address_ = "unix:path=" + (dir_ / "bus").string();
    std::string activation;
    if (kind == kNeverAnswers) {
      // started on demand, it waits for the bus to go and never owns the name
      std::filesystem::create_directories(dir_ / "services");
      std::ofstream(dir_ / "never-answers.sh")
          << "while [ -S '" << (dir_ / "bus").string() << "' ]; do sleep 1; done\n";
      std::ofstream(dir_ / "services" / "org.freedesktop.secrets.service")
          << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh " << (dir_ / "never-answers.sh").string()
          << "\n";
      activation = "<servicedir>" + (dir_ / "services").string() +
                   "</servicedir><limit name=\"service_start_timeout\">3600000</limit>";
    }
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << address_ << "</listen>" << activation
        << "<auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
           "</policy></busconfig>\n";
    bus_ =
        Spawn({"/usr/bin/dbus-daemon", "--nofork", "--nosyslog", "--config-file=" + (dir_ / "bus.conf").string()}, -1);
    if (!WaitUntil([&] { return std::filesystem::exists(dir_ / "bus"); })) return;
    if (kind == kPromptNeverEnds || kind == kLockedRefuses || kind == kLockedUnlocks) {
#ifdef LUMORA_STUCK_KEYRING
      std::vector<std::string> argv{LUMORA_STUCK_KEYRING};
      if (kind != kPromptNeverEnds)
        argv.insert(argv.end(), {kind == kLockedRefuses ? "--refuses" : "--unlocks", account, secret});
      keyring_ = Spawn(argv, -1);
      ready_ = keyring_ > 0 && WaitUntil([&] { return Owned(); });
#endif
      return;
    }
    ready_ = kind == kNeverAnswers || StartKeyring();
  }
  ~PrivateKeyring() {
    StopKeyring();
    Reap(bus_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // The bus and the keyring on it answer.
  bool Ready() const { return ready_; }
  const std::string& Address() const { return address_; }
  std::vector<std::string> Env() const { return {"DBUS_SESSION_BUS_ADDRESS=" + address_}; }
  void UseInThisProcess() const { setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }

  // The keyring daemon, its login keyring unlocked with a password given on
  // its standard input; true once it owns the Secret Service's name.
  bool StartKeyring() {
    if (keyring_ > 0) return true;
    // (close-on-exec: a write end left in the child would keep it waiting
    // for the end of the password)
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    keyring_ = Spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock",
                      "--control-directory=" + (dir_ / "run" / "keyring").string()},
                     in[0]);
    close(in[0]);
    const char password[] = "lumora-test-login";
    const ssize_t written = write(in[1], password, sizeof password - 1);
    close(in[1]);
    if (keyring_ <= 0 || written <= 0) return false;
    return WaitUntil([&] { return Owned(); });
  }
  void StopKeyring() {
    Reap(keyring_);
    keyring_ = -1;
    WaitUntil([&] { return !Owned(); });
  }

  // The secret kept for `account` under the program's schema ("" when none).
  std::string Lookup(const std::string& account) const {
    std::string out = Run("secret-tool lookup xdg:schema " + std::string(kSchema) + " account '" + account + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Locks the login keyring, as a desktop's automatic login leaves it.
  bool Lock() const {
    return Run("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
               "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login")
               .find("method return") != std::string::npos;
  }
  // Forgets what is kept for `account`.
  void Clear(const std::string& account) const {
    Run("secret-tool clear xdg:schema " + std::string(kSchema) + " account '" + account + "'");
  }
  // Files `secret` for `account` as the program does.
  bool Store(const std::string& account, const std::string& secret) const {
    return std::system(("printf %s '" + secret + "' | " + Prefix() + "secret-tool store --label=test xdg:schema " +
                        kSchema + " account '" + account + "' 2>/dev/null")
                           .c_str()) == 0;
  }

 private:
  std::string Prefix() const { return "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' "; }
  std::string Run(const std::string& command) const {
    std::string out;
    if (FILE* p = popen((Prefix() + command + " 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  }
  bool Owned() const {
    return Run("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets")
               .find("boolean true") != std::string::npos;
  }
  template <class F>
  static bool WaitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      poll(nullptr, 0, 20);
    }
    return true;
  }
  // A child with the private bus, home and XDG folders, output discarded.
  pid_t Spawn(const std::vector<std::string>& argv, int stdinFd) const {
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "HOME=" + dir_.string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "DBUS_SESSION_BUS_ADDRESS=" + address_};
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdinFd >= 0)
      posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
    else
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  static void Reap(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 250 && waitpid(pid, &status, WNOHANG) == 0; ++i) poll(nullptr, 0, 20);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }

  std::filesystem::path dir_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  bool ready_ = false;
};
