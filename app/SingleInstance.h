#pragma once
// One program per user. The first start takes "instance.lock" (an flock held
// for the life of the process) in a private runtime folder and listens on
// "instance.sock" beside it. A later start (the desktop opening a "mirel://"
// link) connects, sends one hand-over record, and once the instance has
// answered confirms it and ends. The instance takes a record only once it is
// confirmed: a later start that gave up waiting for the answer (and runs on
// its own) leaves no link behind for the instance to act on as well. The
// instance queues records until its main window exists and then wakes the
// window, whose thread handles each link in arrival order.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What a later start hands over: its argument (UTF-8) and the launcher's
// startup id, if it had one.
struct HandOverRecord {
  std::string text;
  std::string startupId;
  bool operator==(const HandOverRecord&) const = default;
};

// A record on the wire, after its 4-byte little-endian length: the magic
// "LMHO", version 1, then the text and the startup id, each as a 4-byte
// little-endian length and its bytes.
inline constexpr char kHandOverMagic[4] = {'L', 'M', 'H', 'O'};
// Version 2 is confirmed by the later start; a start of version 1 took no
// part in that, and the two do not take each other's records.
inline constexpr uint8_t kHandOverVersion = 2;
// Largest record body accepted; a real start parameter is a few hundred bytes.
inline constexpr size_t kMaxHandOverRecord = 64 * 1024;
// Largest startup id accepted (they are short printable texts).
inline constexpr size_t kMaxStartupId = 512;

// The bytes of one record, length prefix included.
std::string EncodeHandOverRecord(const HandOverRecord& record);
// Decodes one whole record (length prefix included) from `bytes`. Returns the
// bytes it used, 0 when more bytes are needed, -1 (and why) when the bytes
// can never make a record: oversize, wrong magic or version, lengths that do
// not add up, a startup id that is not printable text.
long DecodeHandOverRecord(std::string_view bytes, HandOverRecord& record, std::string* why = nullptr);

// The private folder of the lock and the socket: $XDG_RUNTIME_DIR/lumora/
// when the variable is set, otherwise /tmp/lumora-<uid>/. Created 0700 when
// missing; refused (false and why) unless it is a real folder (not a link),
// owned by us and closed to everyone else.
bool InstanceRuntimeDir(const char* xdgRuntimeDir, std::string& dir, std::string& why);

// The hand-over channel of the running instance. Owner: the user-interface
// thread; the listener thread only fills the queue (under `mutex_`).
class CSharedMemory {
 public:
  enum Role { kInstance = 1, kHandedOver = 0, kFailed = -1 };

  explicit CSharedMemory(std::string runtimeDir);
  ~CSharedMemory();
  CSharedMemory(const CSharedMemory&) = delete;
  CSharedMemory& operator=(const CSharedMemory&) = delete;

  // Becomes the instance (lock taken, socket listening, listener running),
  // or hands `record` to the running one. A lock held by a process that does
  // not answer is retried until `giveUpMs` has passed; then kFailed and why.
  Role AcquireOrHandOver(const HandOverRecord& record, int giveUpMs, std::string& why);

  // From now on `wake` is called (on the listener thread, or here for what
  // is already queued) whenever records wait to be taken.
  void SetTarget(std::function<void()> wake);
  // The queued records, oldest first; the queue is left empty.
  std::vector<HandOverRecord> TakeRecords();
  // Stops and joins the listener; the lock stays until the process ends.
  void Stop();

  const std::string& runtimeDir() const { return dir_; }

 private:
  bool tryBecomeInstance(std::string& why);
  void listen();
  void serve(int fd);

  std::string dir_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int stopFd_ = -1;  // eventfd that ends the listener's poll
  std::thread listener_;
  std::mutex mutex_;
  std::deque<HandOverRecord> queue_;
  std::function<void()> wake_;
};

// A later start's side alone: sends `record` to the instance listening in
// `dir` and waits up to `answerMs` for its one-byte answer. 0 when the
// instance confirmed, -1 (and why) otherwise.
int SendHandOverRecord(const std::string& dir, const HandOverRecord& record, int answerMs, std::string& why);

// The program's first step, before its wait dialog: with the runtime folder
// of this user, becomes the instance (the channel is kept in `channel`) or
// hands `argument` and the launcher's startup id (DESKTOP_STARTUP_ID) to the
// running one. kFailed has been logged with its reason; nothing is locked
// then, so the caller may show a message.
CSharedMemory::Role StartSingleInstance(std::unique_ptr<CSharedMemory>& channel, std::u16string_view argument);
