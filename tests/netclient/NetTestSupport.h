#pragma once
// What the client tests share: the login/room development server started on
// loopback for the process, the network manager started once on a manual
// clock, a recording window that stands for both the login and the main
// window, and a raw second participant that speaks the protocol itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>

#include "module/SocketLayerNetWork/CheckCode.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/ChatFont.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/ManualClock.h"
#include "platform/Text.h"
#include "platform/msg/WindowMessage.h"
#include "protocol/message_catalogue.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"
#include "socketlayer/SL_Crypto_Hex.h"
#include "socketlayer/SL_Crypto_MD5.h"
#include "tests/support/Loopback.h"

extern char** environ;

namespace nettest {

// The hello random of every connection: high word 1, low word 0x80000000, so
// the login hashes all 64 bits and the enter request its low word widened
// with the sign, both checked by the server's own encoder.
inline constexpr int64_t kServerRandom = 0x0000000180000000LL;
inline constexpr uint32_t kKeepAliveMs = 1000;  // on the manual clock

class ServerProcess {
 public:
  ServerProcess() {
    std::vector<std::string> args = {
        "/usr/bin/python3", std::string(LUMORA_SOURCE_DIR) + "/tools/devserver/login_room_server.py",
        "--max-seconds",    "600",
        "--server-random",  std::to_string(kServerRandom)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (pid_ > 0) ReadPorts(out[0]);
    close(out[0]);
  }
  ~ServerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool Ok() const { return login_ != 0 && room_ != 0; }
  uint16_t LoginPort() const { return login_; }
  uint16_t RoomPort() const { return room_; }
  uint16_t ControlPort() const { return control_; }

 private:
  void ReadPorts(int fd) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    unsigned l = 0, r = 0, c = 0;
    if (std::sscanf(line.c_str(), "login_room login=%u room=%u control=%u", &l, &r, &c) >= 2) {
      login_ = static_cast<uint16_t>(l);
      room_ = static_cast<uint16_t>(r);
      control_ = static_cast<uint16_t>(c);
    }
  }
  pid_t pid_ = -1;
  uint16_t login_ = 0;
  uint16_t room_ = 0;
  uint16_t control_ = 0;
};

struct Posted {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Every window message of the test thread's recording windows, in order.
inline std::vector<Posted>& Record() {
  static std::vector<Posted> record;
  return record;
}

inline LRESULT RecordProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if ((m >= WM_ROOM_EVENT_BASE && m <= WM_ROOM_END_CLASS_RES) || m == WM_ROOM_KEEPALIVE_MISSED) {
    Record().push_back({hwnd, m, w, l});
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

inline HWND MakeWindow(const char16_t* name) {
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = RecordProc;
    wc.lpszClassName = u"NetTestWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, u"NetTestWindow", name, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Made before main, so it outlives the manager (a function-local static)
// whose stage thread reads it until the manager is destroyed at exit.
inline platform::ManualClock g_clock(1000);
inline platform::ManualClock& Clock() { return g_clock; }

inline HWND g_loginWindow = nullptr;

// The process's server and manager, made on first use by the test thread.
struct Process {
  ServerProcess server;
  HWND main = nullptr;
  HWND login = nullptr;
  Process() {
    CNetworkManager* m = CNetworkManager::GetInstance();
    m->SetClock(&Clock());
    m->SetKeepAliveInterval(kKeepAliveMs);
    m->SetLoopTimings(1, 1);  // so a thousand connections do not wait out the idle times
    m->Init();
    main = MakeWindow(u"main");
    login = MakeWindow(u"login");
    g_loginWindow = login;
    m->SetMainWindow(main);
    m->SetLoginWindow(login);
  }
};

inline Process& Proc() {
  static Process p;
  return p;
}

// Pumps the test thread's queue for up to `ms` real milliseconds.
inline void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

// Pumps until `window` has received `message` after the first `from` records;
// the index of that record, or -1 after 20 s.
inline int WaitFor(HWND window, UINT message, size_t from = 0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    for (size_t i = from; i < Record().size(); ++i)
      if (Record()[i].hwnd == window && Record()[i].message == message) return static_cast<int>(i);
    if (std::chrono::steady_clock::now() > end) return -1;
    MSG m;
    bool any = false;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&m);
      any = true;
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Frees every message object recorded so far (the windows own them) and
// forgets the records.
inline void FreeRecords() {
  for (const auto& p : Record()) {
    const bool carries = p.wParam != 0 && p.message != WM_NET_RESULT && p.message != WM_ROOM_DISCONNECTED &&
                         p.message != WM_ROOM_KEEPALIVE_MISSED &&
                         !(p.hwnd == g_loginWindow && (p.message == WM_LOGIN_FAILED || p.message == WM_LOGIN_LOST));
    if (carries) delete reinterpret_cast<SL_Rpc_MessageBase*>(p.wParam);
  }
  Record().clear();
}

// Ends a test without leaving objects behind: with the windows unset nothing
// more is posted (the network side frees what still arrives), what is queued
// is dispatched and freed, then the windows are set again.
inline void Settle() {
  CNetworkManager* m = CNetworkManager::GetInstance();
  m->SetMainWindow(nullptr);
  m->SetLoginWindow(nullptr);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  FreeRecords();
  m->SetMainWindow(Proc().main);
  m->SetLoginWindow(Proc().login);
}

// At the end of the process: the network side stops (what it still holds is
// freed there), and what was posted but not yet dispatched is freed here.
class NetEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    CNetworkManager::GetInstance()->Shutdown();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    FreeRecords();
  }
};
inline ::testing::Environment* const g_netEnvironment = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

template <class M>
M* ObjectAt(int index) {
  return static_cast<M*>(reinterpret_cast<SL_Rpc_MessageBase*>(Record()[static_cast<size_t>(index)].wParam));
}

inline std::string Md5Hex(const std::string& s) {
  unsigned char d[16];
  SL_Crypto_MD5 md5;
  md5.digest(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()), d);
  unsigned char text[33] = {};
  int len = 32;
  SL_Crypto_Hex hex;
  hex.set_upper_case(false);
  hex.encode(d, 16, text, &len);
  return std::string(reinterpret_cast<char*>(text), 32);
}

// The user record of a login answer, deciphered as the login dialog does.
inline lum::login_server::ClientLoginResUserInfo DecodeUserInfo(const std::string& sealed, const std::string& key) {
  lum::login_server::ClientLoginResUserInfo info;
  std::vector<unsigned char> raw(sealed.size() + 4);
  int raw_len = static_cast<int>(raw.size());
  SL_Crypto_Base64 b64;
  if (b64.decode(reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(sealed.size()), raw.data(),
                 &raw_len) < 0)
    return info;
  unsigned char k[32] = {};
  std::memcpy(k, key.data(), std::min<size_t>(key.size(), 32));
  SL_Crypto_AES aes;
  aes.set_key(k, nullptr, 0, 16, 16);
  std::vector<unsigned char> plain(raw.size());
  const int n = aes.decrypt(raw.data(), raw_len, plain.data(), static_cast<int>(plain.size()));
  if (n < 0) return info;
  thrift_deserialize(info, reinterpret_cast<const char*>(plain.data()), n);
  return info;
}

// A blocking socket to the server that speaks the protocol with the client's
// records and check codes: the second participant of a classroom.
class RawParticipant {
 public:
  explicit RawParticipant(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawParticipant() {
    if (fd_ >= 0) close(fd_);
  }
  RawParticipant(const RawParticipant&) = delete;
  RawParticipant& operator=(const RawParticipant&) = delete;

  template <class M>
  bool Write(M& m) {
    SL_ByteBuffer b(1024);
    if (!m.serialize(b)) return false;
    return send(fd_, b.data(), static_cast<size_t>(b.data_size()), MSG_NOSIGNAL) == b.data_size();
  }
  // The next message of `id` (others skipped), decoded; false after 20 s or at the end.
  template <class M>
  bool ReadUntil(M& m) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      std::string frame;
      if (!ReadFrame(frame, end)) return false;
      SL_Rpc_MessageHead head;
      if (!SL_Rpc_MessageHead::from_frame(frame.data(), static_cast<int>(frame.size()), &head)) return false;
      if (head.msg_id != M::kMsgId) continue;
      return m.parse(frame.data(), static_cast<int>(frame.size()));
    }
    return false;
  }
  bool ReadFrame(std::string& frame, std::chrono::steady_clock::time_point end) {
    frame.clear();
    size_t want = 4;
    while (frame.size() < want) {
      pollfd p{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > end) return false;
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const size_t room = std::min(sizeof buf, want - frame.size());
      const ssize_t n = recv(fd_, buf, room, 0);
      if (n <= 0) return false;
      frame.append(buf, static_cast<size_t>(n));
      if (frame.size() == 4) want = ntohl(*reinterpret_cast<const uint32_t*>(frame.data()));
      if (want < 16 || want > (1u << 20)) return false;
    }
    return true;
  }

  // Logs in by password on a login connection and enters `classroom` here.
  static std::unique_ptr<RawParticipant> Enter(const std::string& logname, const std::string& password,
                                               int32_t classroom) {
    RawParticipant login(Proc().server.LoginPort());
    lum::MsgHelloNotify hello;
    if (!login.ReadUntil(hello)) return nullptr;
    const std::string digest = Md5Hex(password);
    lum::MsgClientLoginReq req;
    req.body.logname = logname;
    req.body.logname_type = 2;
    req.body.client_random = 5;
    req.body.check_code = SocketLayerNetWork::PasswordLoginCheckCode(logname, digest, 5, hello.body.server_random);
    login.Write(req);
    lum::MsgClientLoginRes res;
    if (!login.ReadUntil(res) || res.body.error_code != 200) return nullptr;
    const auto info = DecodeUserInfo(res.body.user_info, digest);

    auto room = std::make_unique<RawParticipant>(Proc().server.RoomPort());
    lum::MsgHelloNotify room_hello;
    if (!room->ReadUntil(room_hello)) return nullptr;
    lum::MsgEnterRoomReq enter;
    enter.body.classroom_id = classroom;
    enter.body.from_user_id = info.user_id;
    enter.body.client_random = 9;
    enter.body.check_code = SocketLayerNetWork::EnterClassroomCheckCode(
        info.user_id, info.session_key, 9, static_cast<int32_t>(room_hello.body.server_random));
    room->Write(enter);
    lum::MsgEnterRoomRes entered;
    if (!room->ReadUntil(entered) || entered.body.error_code != 200) return nullptr;
    room->user_id = info.user_id;
    return room;
  }

  int32_t user_id = 0;

 private:
  int fd_ = -1;
};

// A plain loopback listener: the peer of a connection that must see the
// client's bytes exactly.
class RawListener {
 public:
  RawListener() {
    int port = 0;
    fd_ = test_support::ListenOnLoopback(&port);
    port_ = static_cast<uint16_t>(port);
  }
  ~RawListener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  uint16_t Port() const { return port_; }
  bool Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    peer_ = accept(fd_, nullptr, nullptr);
    return peer_ >= 0;
  }
  bool Write(const std::string& bytes) {
    return send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void ClosePeer() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }
  // Exactly `n` bytes, or what arrived within 20 s.
  std::string Read(size_t n) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t k = recv(peer_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (k <= 0) break;
      out.append(buf, static_cast<size_t>(k));
    }
    return out;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

// Collects what the network side writes to the program's logger.
class CaptureAppender : public log4cplus::Appender {
 public:
  ~CaptureAppender() override { destructorImpl(); }
  void close() override {}
  // Lines of `level` so far that contain `text`.
  int Count(log4cplus::LogLevel level, const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (const auto& [l, line] : lines_) n += l == level && line.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.second);
    return out;
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.emplace_back(event.getLogLevel(), event.getMessage());
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<log4cplus::LogLevel, std::string>> lines_;
};

// Attaches a fresh capture to the logger at TRACE level for one test.
inline CaptureAppender* CaptureLog() {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* capture = new CaptureAppender;
  logger.addAppender(log4cplus::SharedAppenderPtr(capture));
  return capture;
}

// One frame: the head in network order and `body` behind it.
inline std::string Frame(uint16_t id, const std::string& body) {
  char head[16];
  SL_Rpc_MessageHead h{};
  h.length = static_cast<int32_t>(16 + body.size());
  h.msg_id = id;
  h.to_network(head);
  return std::string(head, 16) + body;
}

}  // namespace nettest

// A room request's record sent by `user` in `classroom`, for the network's
// requests (which send the ids the record holds).
template <class Record>
Record From(int32_t classroom, int32_t user) {
  Record record;
  record.classroom_id = classroom;
  record.from_user_id = user;
  return record;
}

// A chat line of `user` to everybody, in `format` when one is given.
inline lum::room_server::ChatReq ChatLine(int32_t classroom, int32_t user, std::string text,
                                          const CHARFORMATW* format = nullptr, int16_t type = 0) {
  auto chat = From<lum::room_server::ChatReq>(classroom, user);
  chat.chat_text = std::move(text);
  chat.chat_type = type;
  if (format != nullptr) FontInfoFromCharFormat(chat.font_info, chat.color_value, *format);
  return chat;
}

// The enter request as the room events make it on the hello.
inline lum::room_server::EnterClassroomReq Entering(int32_t classroom, int32_t serverRandom, int32_t user,
                                                    const std::string& sessionKey, int8_t mediaState = 0,
                                                    const std::string& password = {}) {
  auto enter = EnterClassroomRecord(serverRandom, user, sessionKey);
  enter.classroom_id = classroom;
  enter.media_state = mediaState;
  enter.password = password;
  return enter;
}
