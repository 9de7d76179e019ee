/*
 * Keeps one running instance per user and passes each later start's argument to it. The first
 * start takes an exclusive flock on a file in a private runtime folder, binds a Unix socket beside
 * it and serves connections on a listener thread. A later start fails the lock and sends its
 * record over the socket instead. A record counts as handed over only after a three-step exchange:
 * the record is sent, one answer byte comes back, and one confirm byte is returned. Confirmed
 * records are queued under a mutex, and the SetTarget callback runs on the listener thread so the
 * interface thread can drain them with TakeRecords.
 */
#include "app/SingleInstance.h"

#include "platform/Text.h"
#include "platform/Thread.h"
#include "app/Logging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
// How long the instance gives one connection to deliver its record.
constexpr int kRecordReadMs = 1000;
// How long the instance waits for a later start to confirm its record after
// answering it: the start confirms as soon as it reads the answer, so only a
// start starved of the processor takes longer.
constexpr int kConfirmMs = 5000;
// The one-byte replies of the exchange: the instance sends kAnswer after reading a whole record,
// and the start returns kConfirm on reading it.
constexpr char kAnswer = '\1';
constexpr char kConfirm = '\2';

// Writes little-endian, lowest byte first; getU32 reads the same order and needs four bytes at
// `at`.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getU32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return v;
}

int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool socketAddress(const std::string& dir, sockaddr_un& addr, std::string& why) {
  std::string path = dir + kSocketName;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    why = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits for `events` on `fd` until `deadline` (monotonic ms). 1 ready, 0 time
// out, -1 error.
int waitFd(int fd, short events, int64_t deadline) {
  for (;;) {
    // The time left is recomputed after each EINTR, so the whole wait stays within `deadline`.
    int64_t left = deadline - nowMs();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

bool writeAll(int fd, const std::string& bytes, int64_t deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket is non-blocking: a full buffer waits for room until `deadline`, while a return of
    // 0 or any other error fails.
    if (n < 0 && errno == EAGAIN && waitFd(fd, POLLOUT, deadline) == 1) continue;
    return false;
  }
  return true;
}

}  // namespace

// Layout: a u32 body size, then a body of 4 magic bytes, 1 version byte, u32 text size, text, u32
// id size and id. Text "ab" with no id gives a 15-byte body and 19 bytes in all.
std::string EncodeHandOverRecord(const HandOverRecord& record) {
  std::string body(kHandOverMagic, 4);
  body.push_back(static_cast<char>(kHandOverVersion));
  putU32(body, static_cast<uint32_t>(record.text.size()));
  body += record.text;
  putU32(body, static_cast<uint32_t>(record.startupId.size()));
  body += record.startupId;
  std::string out;
  putU32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// Returns 0 while more bytes are needed, -1 with `why` set for a record to drop, and otherwise the
// number of bytes used; `record` is changed only on success.
long DecodeHandOverRecord(std::string_view bytes, HandOverRecord& record, std::string* why) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return -1L;
  };
  if (bytes.size() < 4) return 0;
  uint32_t bodySize = getU32(bytes, 0);
  if (bodySize > kMaxHandOverRecord) return fail("record too long");
  // 13 is the body with empty text and id: 4 + 1 + 4 + 4.
  if (bodySize < 13) return fail("record too short");
  // Magic and version are checked as soon as they arrive, so a stranger
  // speaking another protocol is dropped without waiting for its length.
  std::string_view magic = bytes.substr(4, std::min<size_t>(4, bytes.size() - 4));
  if (std::string_view(kHandOverMagic, magic.size()) != magic) return fail("wrong magic");
  if (bytes.size() > 8 && static_cast<uint8_t>(bytes[8]) != kHandOverVersion) return fail("unknown version");
  if (bytes.size() < 4 + size_t(bodySize)) return 0;
  std::string_view body = bytes.substr(4, bodySize);
  size_t at = 5;
  uint32_t textSize = getU32(body, at);
  at += 4;
  // Arranged so no sum can overflow: the text must fit in what is left, with four bytes still left
  // for the id size.
  if (textSize > body.size() - at || body.size() - at - textSize < 4) return fail("text length does not fit");
  std::string text(body.substr(at, textSize));
  at += textSize;
  uint32_t idSize = getU32(body, at);
  at += 4;
  // The id must end the body exactly, with no bytes after it.
  if (idSize != body.size() - at) return fail("startup id length does not fit");
  if (idSize > kMaxStartupId) return fail("startup id too long");
  std::string id(body.substr(at, idSize));
  for (unsigned char c : id)
    if (c < 0x21 || c > 0x7E) return fail("startup id is not printable");
  record.text = std::move(text);
  record.startupId = std::move(id);
  return static_cast<long>(4 + bodySize);
}

bool InstanceRuntimeDir(const char* xdgRuntimeDir, std::string& dir, std::string& why) {
  // XDG_RUNTIME_DIR is used only when absolute; otherwise a per-user folder under /tmp, named by
  // the effective uid, is used.
  if (xdgRuntimeDir && *xdgRuntimeDir == '/') {
    dir = std::string(xdgRuntimeDir);
    if (dir.back() != '/') dir += '/';
    dir += "lumora/";
  } else {
    dir = "/tmp/lumora-" + std::to_string(geteuid()) + "/";
  }
  std::string path = dir.substr(0, dir.size() - 1);
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    why = errnoText(("cannot create " + path).c_str());
    return false;
  }
  struct stat st {};
  // lstat rather than stat, so a symbolic link at the path fails the folder test instead of being
  // followed.
  if (lstat(path.c_str(), &st) != 0) {
    why = errnoText(("cannot inspect " + path).c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = path + " is not a folder (a link or a file stands there)";
    return false;
  }
  if (st.st_uid != geteuid()) {
    why = path + " belongs to user " + std::to_string(st.st_uid);
    return false;
  }
  // Any group or other permission bit refuses the folder, so one made earlier with wider rights is
  // not used.
  if ((st.st_mode & 077) != 0) {
    why = path + " is open to other users";
    return false;
  }
  return true;
}

CSharedMemory::CSharedMemory(std::string runtimeDir) : dir_(std::move(runtimeDir)) {
  if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
}

CSharedMemory::~CSharedMemory() {
  // Stop must come first because the listener thread polls listenFd_ and has to end before it is
  // closed; closing lockFd_ then drops the lock.
  Stop();
  if (listenFd_ >= 0) close(listenFd_);
  if (lockFd_ >= 0) close(lockFd_);
}

bool CSharedMemory::tryBecomeInstance(std::string& why) {
  // The lock file stays open across retries, so each retry only repeats the flock.
  if (lockFd_ < 0) {
    lockFd_ = open((dir_ + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
      why = errnoText("cannot open the instance lock");
      return false;
    }
  }
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    // AcquireOrHandOver matches this exact text to tell a held lock from a real failure, so the
    // two must change together.
    why = errno == EWOULDBLOCK ? "another instance holds the lock" : errnoText("cannot lock");
    return false;
  }
  sockaddr_un addr{};
  if (!socketAddress(dir_, addr, why)) {
    flock(lockFd_, LOCK_UN);
    return false;
  }
  // Whatever socket is left there belongs to an instance that has ended: we
  // hold the lock now.
  unlink(addr.sun_path);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // chmod follows bind because bind creates the socket file; mode 0600 limits who may connect.
  // Each failure below releases the lock so a later start can take over.
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(addr.sun_path, 0600) != 0 || ::listen(listenFd_, 16) != 0) {
    why = errnoText("cannot listen for later starts");
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    flock(lockFd_, LOCK_UN);
    return false;
  }
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) {
    why = errnoText("eventfd");
    close(listenFd_);
    listenFd_ = -1;
    flock(lockFd_, LOCK_UN);
    return false;
  }
  listener_ = std::thread([this] { listen(); });
  return true;
}

CSharedMemory::Role CSharedMemory::AcquireOrHandOver(const HandOverRecord& record, int giveUpMs, std::string& why) {
  int64_t deadline = nowMs() + giveUpMs;
  std::string lastWhy;
  for (;;) {
    std::string lockWhy;
    if (tryBecomeInstance(lockWhy)) return kInstance;
    // Only a lock held by another instance is worth a hand-over; any other failure ends the
    // attempt at once.
    if (lockWhy != "another instance holds the lock") {
      why = lockWhy;
      return kFailed;
    }
    std::string sendWhy;
    int64_t left = deadline - nowMs();
    // Each try waits for an answer for the time left, held between 100 and 2000 ms: 5000 ms left
    // gives 2000, and 30 ms left gives 100, so the last try may run slightly past the deadline.
    if (SendHandOverRecord(dir_, record, static_cast<int>(std::max<int64_t>(100, std::min<int64_t>(left, 2000))),
                           sendWhy) == 0)
      return kHandedOver;
    lastWhy = sendWhy;
    if (nowMs() >= deadline) {
      why = "an instance holds the lock but does not take the link (" + lastWhy + ")";
      return kFailed;
    }
    // The instance may be between its lock and its listen, or ending.
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

void CSharedMemory::SetTarget(std::function<void()> wake) {
  bool pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
    // Records that arrived before a target was set are announced at once.
    pending = !queue_.empty();
  }
  if (pending && wake_) wake_();
}

std::vector<HandOverRecord> CSharedMemory::TakeRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HandOverRecord> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

void CSharedMemory::Stop() {
  if (listener_.joinable()) {
    uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) < 0) LOG4CPLUS_WARN(AppLog(), "instance listener: cannot signal its end");
    listener_.join();
  }
  if (stopFd_ >= 0) {
    close(stopFd_);
    stopFd_ = -1;
  }
}

void CSharedMemory::listen() {
  platform::set_current_thread_name("lumora-handover");
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The stop signal is checked before the listening socket, so Stop wins over waiting
    // connections; a poll error also ends the thread.
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    // Connections are served one at a time on this thread. Each may take up to kRecordReadMs twice
    // plus kConfirmMs before the next one is accepted.
    serve(fd);
    close(fd);
  }
}

void CSharedMemory::serve(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // Only a peer running as the same effective user may hand over a record.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    LOG4CPLUS_WARN(AppLog(), "hand-over refused: the peer is user " + std::to_string(cred.uid));
    return;
  }
  int64_t deadline = nowMs() + kRecordReadMs;
  std::string bytes;
  HandOverRecord record;
  for (;;) {
    std::string why;
    // The first pass decodes an empty buffer and gets 0, so the loop always starts by waiting for
    // data.
    long used = DecodeHandOverRecord(bytes, record, &why);
    if (used < 0) {
      LOG4CPLUS_WARN(AppLog(), "hand-over record dropped: " + why);
      return;
    }
    if (used > 0) break;
    if (waitFd(fd, POLLIN, deadline) != 1) {
      LOG4CPLUS_WARN(AppLog(), "hand-over record dropped: it did not arrive in time");
      return;
    }
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      LOG4CPLUS_WARN(AppLog(), "hand-over record dropped: truncated");
      return;
    }
    bytes.append(buf, size_t(n));
  }
  // Taken only once confirmed: a start whose wait for this answer ran out
  // closes without confirming, retries or runs on its own with its link.
  if (!writeAll(fd, std::string(1, kAnswer), nowMs() + kRecordReadMs)) {
    LOG4CPLUS_WARN(AppLog(), "hand-over record dropped: the later start did not take the answer");
    return;
  }
  const int64_t confirmBy = nowMs() + kConfirmMs;
  char confirm = 0;
  for (;;) {
    if (waitFd(fd, POLLIN, confirmBy) != 1) {
      LOG4CPLUS_WARN(AppLog(), "hand-over record dropped: the later start did not confirm it in time");
      return;
    }
    ssize_t n = recv(fd, &confirm, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n == 1 && confirm == kConfirm) break;
    LOG4CPLUS_WARN(AppLog(), "hand-over record dropped: the later start gave up on it");
    return;
  }
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(record));
    // The callback is copied under the mutex and run after the mutex is released, on this listener
    // thread.
    wake = wake_;
  }
  if (wake) wake();
}

// Returns 0 only when the instance answered and the confirm byte was sent; otherwise returns -1
// with `why` set.
int SendHandOverRecord(const std::string& dir, const HandOverRecord& record, int answerMs, std::string& why) {
  std::string folder = dir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  sockaddr_un addr{};
  if (!socketAddress(folder, addr, why)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    why = errnoText("socket");
    return -1;
  }
  // One deadline covers both sending the record and waiting for the answer; the confirm byte gets
  // its own kRecordReadMs.
  int64_t deadline = nowMs() + answerMs;
  int result = -1;
  // Any connect failure counts as not reaching the instance; AcquireOrHandOver retries while time
  // is left.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    why = errnoText("cannot reach the instance");
  } else if (!writeAll(fd, EncodeHandOverRecord(record), deadline)) {
    why = errnoText("cannot send the link");
  } else {
    char answer = 0;
    for (;;) {
      if (waitFd(fd, POLLIN, deadline) != 1) {
        why = "the instance did not answer in time";
        break;
      }
      ssize_t n = recv(fd, &answer, 1, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n != 1 || answer != kAnswer)
        why = "the instance refused the link";
      else if (!writeAll(fd, std::string(1, kConfirm), nowMs() + kRecordReadMs))
        why = errnoText("cannot confirm the link");
      else
        result = 0;
      break;
    }
  }
  close(fd);
  return result;
}

// Builds the record from `argument` and DESKTOP_STARTUP_ID and allows the hand-over up to 5000 ms;
// `channel` is kept only when this process becomes the instance.
CSharedMemory::Role StartSingleInstance(std::unique_ptr<CSharedMemory>& channel, std::u16string_view argument) {
  std::string dir, why;
  if (!InstanceRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), dir, why)) {
    LOG4CPLUS_ERROR(AppLog(), "single instance: " + why);
    return CSharedMemory::kFailed;
  }
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  HandOverRecord record{platform::utf16_to_utf8(argument), id ? id : ""};
  // A startup id the instance would refuse must not cost the link.
  bool printable = record.startupId.size() <= kMaxStartupId;
  // Uses the same bounds as DecodeHandOverRecord: at most kMaxStartupId bytes, each from 0x21 to
  // 0x7E. Otherwise the id is dropped and the text is still sent.
  for (unsigned char c : record.startupId) printable = printable && c > 0x20 && c < 0x7F;
  if (!printable) record.startupId.clear();
  channel = std::make_unique<CSharedMemory>(dir);
  CSharedMemory::Role role = channel->AcquireOrHandOver(record, 5000, why);
  if (role != CSharedMemory::kInstance) channel.reset();
  if (role == CSharedMemory::kFailed) LOG4CPLUS_ERROR(AppLog(), "single instance: " + why);
  return role;
}
