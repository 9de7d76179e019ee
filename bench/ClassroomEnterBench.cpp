// Entering a classroom of 100 participants, two ways.
//
// From the click, as a user waits for it (BM_EnterFromTheClick): the real
// program on a private Xvfb against the local service, whose classroom 501
// lists 99 students already there; the program starts with the classroom's
// link, its login is typed, and the clock starts when the Return key that
// logs in goes to the X server. It stops at the first look at the pixels the
// classroom window then keeps (read back whole from the X server whenever it
// reports damage to the window, and every 100 ms besides, until they stay
// for 300 ms; a change of a few hundred pixels counts as none), once its
// first page has arrived. Against one full repaint of
// that same window as the screen gets it: the window given its size back by
// an X client after being made a row shorter, laid out and painted whole,
// until its pixels settle the same way (goal: at most 5x; what entering
// costs beyond drawing the window once).
//
// From the server's hello (BM_EnterClassroomOf100Headless): the program's
// path in this process on the headless display, from the room server's
// hello to the classroom window shown and painted with its participant list
// filled, against a bare client doing the same exchange with the network
// library and the protocol records alone (printed without a goal: the bare
// client decodes the records, the program also builds and paints the
// window, so the ratio shows how the two change, not a bound).
//
// Both face the same stand-in room server in this process: on each
// connection it sends the hello, waits for the enter request and answers with
// the bytes a room server sends a newcomer (the enter answer, the classroom,
// the 100 participants, the documents, the special lists, the lesson
// information), encoded once beforehand, so the figure is the clients' own
// work. The clock starts when the hello is written.
//
// Ours, headless, is the program's path on the headless display: the main window's
// entry (its wait dialog, the network manager's threads, the room events),
// then the classroom window made, shown at 1280 x 800 and painted. The pause
// the entry makes before it connects lies before the hello and is not
// timed. The bare client gets the same frames through the network library's
// runner and send threads, decodes each record, keeps the participants and
// is done with the special lists, where ours ends its wait.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BlockingSocket.h"
#include "PrivateXvfb.h"
#include "app/CIspManage.h"
#include "app/CSoftConfig.h"
#include "app/StartParam.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CWndUserList.h"
#include "listctrl/ListImpl.h"
#include "module/SocketLayerNetWork/CheckCode.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"
#include "program/CMainDlg.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/SL_Rpc_Message.h"
#include "protocol/common_records.h"
#include "protocol/room_server_records.h"
#include "socketlayer/SL_ObjectPool_SimpleEx.h"
#include "socketlayer/SL_Socket_Select_Runner.h"
#include "socketlayer/SL_Socket_SendControl_Handler.h"
#include "socketlayer/SL_Socket_SendControl_HandlerManager.h"
#include "socketlayer/SL_Socket_TcpClient.h"
#include "socketlayer/SL_Sync_SpinMutex.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindowManager.h"
#include "protocol/message_catalogue.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"
// last: the X headers define names the program's headers use
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace lum::room_server;

constexpr int32_t kClassroom = 501;
constexpr int32_t kTeacher = 1001;
constexpr int32_t kSelf = 2050;  // a student among the hundred
constexpr int kParticipants = 100;
constexpr int64_t kServerRandom = 0x1234567;

template <class M>
std::string Frame(const typename M::body_type& body) {
  M m;
  m.body = body;
  SL_ByteBuffer b;
  if (!m.serialize(b)) std::abort();
  return std::string(b.data(), static_cast<size_t>(b.data_size()));
}

// What the room server sends a newcomer after a good enter request.
std::string Answers() {
  CommonErrorRes ok;
  ok.error_code = 200;
  ClassRoomInfo info;
  info.classroom_id = kClassroom;
  info.classroom_name = "高一（3）班 数学";
  info.teacher_id = kTeacher;
  info.teacher_name = "王老师";
  info.max_user_count = 200;
  info.online_user_count = kParticipants;
  info.white_board_ower_id = kTeacher;
  info.white_board_optype = 3;
  info.view_type = 20;
  info.plan_start_time = 2000000000;  // far ahead: no class-time notice
  info.plan_end_time = 2000003600;
  GetClassroomInfoNotify room;
  room.classroom_info = info;
  GetUserListNotify users;
  for (int i = 0; i < kParticipants; ++i) {
    UserInfo u;
    u.user_id = i == 0 ? kTeacher : 2000 + i;
    u.user_name = i == 0 ? "王老师" : "学生" + std::to_string(i);
    u.role_type = i == 0 ? 2 : 1;
    u.media_status = static_cast<int8_t>(i % 7 == 0 ? 2 : 1);
    u.handup_flag = i % 13 == 0;
    users.user_list.push_back(u);
  }
  GetSpecialListNotify special;
  special.classroom_id = kClassroom;
  special.from_user_id = kSelf;
  UserLessonInfoNotity lesson;
  lesson.classroom_id = kClassroom;
  lesson.from_user_id = kSelf;
  return Frame<lum::MsgEnterRoomRes>(ok) + Frame<lum::MsgGetRoomInfoNotify>(room) +
         Frame<lum::MsgGetUserListNotify>(users) + Frame<lum::MsgGetDocumentListNotify>(GetDocumentListNotiy{}) +
         Frame<lum::MsgGetSpecialListNotify>(special) + Frame<lum::MsgUserLessonInfoNotify>(lesson);
}

// One frame off a blocking socket: its id and its whole bytes; false at the
// end of the stream or on a length no room message has.
bool ReadFrame(int fd, uint16_t* id, std::string* frame) {
  char head[SL_Rpc_MessageHead::kSize];
  if (!ReadAll(fd, head, sizeof head)) return false;
  uint32_t total;
  std::memcpy(&total, head, 4);
  total = ntohl(total);
  if (total < sizeof head || total > (1u << 20)) return false;
  uint16_t wire_id;
  std::memcpy(&wire_id, head + 6, 2);
  *id = ntohs(wire_id);
  frame->assign(head, sizeof head);
  frame->resize(total);
  return ReadAll(fd, frame->data() + sizeof head, total - sizeof head);
}

// The stand-in room server: connections one after another, each served
// until the client closes it.
class StandIn {
 public:
  StandIn() : answers_(Answers()) {
    if (!ListenOnLoopback(4, &listener_, &port_)) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~StandIn() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return port_; }
  // When the hello of the latest connection was written.
  Clock::time_point HelloTime() const { return Clock::time_point(Clock::duration(hello_.load())); }
  // When the enter request of the latest connection came in.
  Clock::time_point EnterTime() const { return Clock::time_point(Clock::duration(enter_.load())); }

 private:
  void Serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      lum::common::HelloNotify hello;
      hello.error_code = 200;
      hello.server_random = kServerRandom;
      hello.server_time = 1900000000;
      const std::string bytes = Frame<lum::MsgHelloNotify>(hello);
      hello_.store(Clock::now().time_since_epoch().count());
      WriteAll(fd, bytes.data(), bytes.size());
      uint16_t id;
      std::string frame;
      while (ReadFrame(fd, &id, &frame)) {
        if (id != 200) continue;  // keep-alives, the leave request
        enter_.store(Clock::now().time_since_epoch().count());
        WriteAll(fd, answers_.data(), answers_.size());
      }
      ::close(fd);
    }
  }

  const std::string answers_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<Clock::rep> hello_{0};
  std::atomic<Clock::rep> enter_{0};
};

// The bare client's participant, as the classroom keeps one.
struct Participant {
  int32_t id;
  std::u16string name;
  int16_t role;
};

// The bare client: the network library's connection (its runner thread reads,
// its send thread writes) with a handler that decodes each answer on the
// runner thread, sends the enter request on the hello and keeps the
// participants. What the program adds on top (the stage thread, the window
// messages, the room events and the windows) is what the figure measures.
namespace bare {

struct Entry {
  std::mutex lock;
  std::condition_variable done;
  int state = 0;  // 0 running, 1 entered, -1 failed
  Clock::time_point at;
  std::vector<Participant> participants;
};

std::atomic<SL_Socket_SendControl_HandlerManager*> g_sender{nullptr};
std::atomic<Entry*> g_entry{nullptr};

class Handler : public SL_Socket_SendControl_Handler<> {
 public:
  int on_open() override {
    clear_send_queues();
    SL_Socket_SendControl_HandlerManager* m = g_sender.load();
    return m != nullptr && m->add_handler(this, this) >= 0 ? 0 : -1;
  }
  int on_message(const char* msg, int len) override {
    Entry* entry = g_entry.load();
    SL_Rpc_MessageHead head;
    if (entry == nullptr || !SL_Rpc_MessageHead::from_frame(msg, len, &head)) return 0;
    bool ok = true, last = false;
    if (head.msg_id == lum::MsgHelloNotify::kMsgId) {
      lum::MsgHelloNotify hello;
      ok = hello.parse(msg, len);
      lum::MsgEnterRoomReq enter;
      enter.body.classroom_id = kClassroom;
      enter.body.from_user_id = kSelf;
      enter.body.client_random = SocketLayerNetWork::DrawClientRandom();
      enter.body.check_code = SocketLayerNetWork::EnterClassroomCheckCode(
          kSelf, "k", enter.body.client_random, static_cast<int32_t>(hello.body.server_random));
      enter.body.media_state = 1;
      SL_ByteBuffer b;
      ok = ok && enter.serialize(b) && send(b, 2) == 0;
    } else if (head.msg_id == lum::MsgEnterRoomRes::kMsgId) {
      lum::MsgEnterRoomRes m;
      ok = m.parse(msg, len) && m.body.error_code == 200;
    } else if (head.msg_id == lum::MsgGetRoomInfoNotify::kMsgId) {
      lum::MsgGetRoomInfoNotify m;
      ok = m.parse(msg, len);
      entry->participants.reserve(static_cast<size_t>(std::max(0, m.body.classroom_info.online_user_count)));
    } else if (head.msg_id == lum::MsgGetUserListNotify::kMsgId) {
      lum::MsgGetUserListNotify m;
      ok = m.parse(msg, len);
      for (const auto& u : m.body.user_list)
        entry->participants.push_back({u.user_id, platform::utf8_to_utf16(u.user_name), u.role_type});
    } else if (head.msg_id == lum::MsgGetDocumentListNotify::kMsgId) {
      lum::MsgGetDocumentListNotify m;
      ok = m.parse(msg, len);
    } else if (head.msg_id == lum::MsgGetSpecialListNotify::kMsgId) {
      lum::MsgGetSpecialListNotify m;
      ok = m.parse(msg, len);
      last = true;
    }
    if (!ok || last) {
      const auto at = Clock::now();
      std::lock_guard<std::mutex> g(entry->lock);
      entry->at = at;
      entry->state = ok ? 1 : -1;
      entry->done.notify_all();
    }
    return 0;
  }
};

using Pool = SL_ObjectPool_SimpleEx<Handler, SL_Sync_SpinMutex>;
using Client = SL_Socket_TcpClient<Handler, Pool>;

// The library's threads with the program's settings, for all entries of a
// run; stopped before the process ends its libraries (a thread that hashed a
// check code leaves per-thread state to them).
struct Library {
  SL_Socket_SendControl_HandlerManager sender;
  SL_Socket_Select_Runner<SL_Sync_SpinMutex> runner;
  Pool pool;
  Client client;
  Library() {
    sender.open(1, 0x4000, 8, 0, 100, 50, 200);
    g_sender = &sender;
    runner.open(15, 1000, 100, 4);
    runner.thread_run(100);
    pool.init(4, 4, 2);
    client.set_pool(&pool);
    client.set_config(0, 0, 1, 0x4000, CNetworkManager::kRoomMessageLimit, 4, 1);
    client.set_runner(&runner);
  }
  ~Library() {
    runner.close();
    sender.close();
    client.set_runner(nullptr);
    client.set_close_flush_ms(0);
    client.close();
    g_sender = nullptr;
  }
};

}  // namespace bare

// Seconds from the hello to the special lists decoded; negative on failure.
double BareEntry(StandIn& server, bare::Library& library) {
  bare::Entry entry;
  bare::g_entry = &entry;
  double seconds = -1;
  if (library.client.open("127.0.0.1", server.Port()) == 0) {
    std::unique_lock<std::mutex> g(entry.lock);
    entry.done.wait_for(g, std::chrono::seconds(10), [&] { return entry.state != 0; });
    if (entry.state == 1 && entry.participants.size() == kParticipants)
      seconds = std::chrono::duration<double>(entry.at - server.HelloTime()).count();
  }
  library.client.close();
  bare::g_entry = nullptr;
  return seconds;
}

int NoBoxes(const void*, const std::u16string&, const std::u16string&, unsigned) { return 1; }

struct Program {
  TempDir folderMade{"lumora-bench-enter"};
  const std::string folder = folderMade.str();
  CMainDlg main;
  bool ok = false;
  // The parts of the latest entry: hello to enter request, to the end of
  // the wait, to the window painted.
  double request = 0, wait = 0, window = 0;
  // One full repaint of the window just entered, at the same size.
  double repaint = 0;

  Program() {
    if (!test_support::StartHeadlessWindows(1280, 800)) return;
    test_support::LoadProgramSkin();
    if (!g_pSkinManager) return;
    CIspManage::GetInstance()->SetFilePath(folder + "/UserConfig.xml");
    CIspManage::GetInstance()->SetCurIsp(1);
    SetMessageBoxHandler(NoBoxes);
    CNetworkManager* network = CNetworkManager::GetInstance();
    network->SetLeavePause(0);
    if (network->Init() != 0 || !main.Create(nullptr)) return;
    std::lock_guard<platform::CriticalSection> g(network->MainWindowLock());
    network->SetMainWindow(main.m_hWnd);
    ok = true;
  }
  ~Program() {
    if (main.Classroom().Exists()) DestroyWindow(main.Classroom().m_hWnd);
    if (main.m_hWnd) DestroyWindow(main.m_hWnd);
    CNetworkManager::GetInstance()->Shutdown();
    SetMessageBoxHandler(nullptr);
    test_support::UnloadProgramSkin();
  }

  // Seconds from the hello to the classroom window painted with its list
  // filled; negative on failure.
  double Enter(StandIn& server) {
    CUserInfo me;
    me.user_id = kSelf;
    me.session_key.assign(1, 'k');  // logged in: no login window
    CLoggedInUser::LogIn(me);
    StartParamFields link;
    link.classroomId = kClassroom;
    link.addresses = {RoomServerAddress{"127.0.0.1", server.Port()}};
    main.OfferEntry(link);
    if (!main.OpenClassroom()) return -1;
    // the entry's steps end by what the loop hands them
    MSG step;
    while (main.EntryBusy()) {
      if (!PeekMessageW(&step, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        continue;
      }
      TranslateMessage(&step);
      DispatchMessageW(&step);
    }
    if (!main.Classroom().Exists()) return -1;
    const auto opened = Clock::now();
    CDlgClassRoom& room = main.Classroom();
    UpdateWindow(room.m_hWnd);
    const auto done = Clock::now();
    using Seconds = std::chrono::duration<double>;
    double seconds = Seconds(done - server.HelloTime()).count();
    request = Seconds(server.EnterTime() - server.HelloTime()).count();
    wait = Seconds(opened - server.EnterTime()).count();
    window = Seconds(done - opened).count();
    const auto before = Clock::now();
    RedrawWindow(room.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    repaint = Seconds(Clock::now() - before).count();
    CWndUserList* list = room.Users().UserList(1);
    if (!IsWindowVisible(room.m_hWnd) || !list || !list->List() || list->List()->Model().RowCount() != kParticipants)
      seconds = -1;
    DestroyWindow(room.m_hWnd);
    CNetworkManager::GetInstance()->GetRoomClient()->close_connection();
    // what the window posted on its way out
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    return seconds;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_EnterClassroomOf100Headless(benchmark::State& state) {
  static Program program;
  if (!program.ok) {
    state.SkipWithError("the program's windows were not made");
    return;
  }
  StandIn server;
  bare::Library library;
  std::vector<double> ours, plain, request, wait, window, repaint;
  for (auto _ : state) {
    const double b = BareEntry(server, library);
    const double o = program.Enter(server);
    if (o < 0 || b < 0) {
      state.SkipWithError(o < 0 ? "the classroom window did not show its 100 participants"
                                : "the bare client did not get through the entry");
      return;
    }
    plain.push_back(b);
    ours.push_back(o);
    request.push_back(program.request);
    wait.push_back(program.wait);
    window.push_back(program.window);
    repaint.push_back(program.repaint);
    state.SetIterationTime(o);
  }
  state.counters["ours_ms"] = 1000 * Median(ours);
  state.counters["bare_ms"] = 1000 * Median(plain);
  state.counters["hello_to_request_ms"] = 1000 * Median(request);
  state.counters["request_to_shown_ms"] = 1000 * Median(wait);
  state.counters["paint_ms"] = 1000 * Median(window);
  state.counters["enter_vs_bare"] = Median(ours) / Median(plain);
  state.counters["headless_repaint_ms"] = 1000 * Median(repaint);
}
// Each entry pauses a second before it connects (not timed).
BENCHMARK(BM_EnterClassroomOf100Headless)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- from the click, on a private Xvfb ------------------------------------

namespace fs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out,
            const std::vector<std::string>& env = {}) {
  std::vector<char*> a;
  for (const auto& v : argv) a.push_back(const_cast<char*>(v.c_str()));
  a.push_back(nullptr);
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  for (const auto& v : env) vars.push_back(v);
  std::vector<char*> en;
  for (auto& v : vars) en.push_back(v.data());
  en.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0], &fa, nullptr, a.data(), en.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st;
  waitpid(pid, &st, 0);
}

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WaitFile(const fs::path& p, const std::string& text, int ms) {
  for (int i = 0; i < ms / 20; ++i) {
    if (Read(p).find(text) != std::string::npos) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

// The X test extension's key press, looked up at run time (xdotool brings
// the library; no headers of it are needed for one call).
using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
FakeKey FakeKeyEvent() {
  static FakeKey f = [] {
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    return lib ? reinterpret_cast<FakeKey>(dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
  }();
  return f;
}

struct Desk {
  std::unique_ptr<PrivateXvfb> xvfb;
  TempDir dirMade{"lumora-bench-enter"};
  const fs::path dir = dirMade.path();
  pid_t service = -1;
  Display* display = nullptr;
  int roomPort = 0;
  bool ok = false;

  Desk() {
    xvfb = std::make_unique<PrivateXvfb>();
    if (!xvfb->Ok()) return;
    fs::create_directory(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    display = XOpenDisplay(nullptr);
    if (!display) return;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    fs::copy_file(LUMORA_PROGRAM, dir / "lumora");
    fs::copy_file(LUMORA_PICPORT, dir / fs::path(LUMORA_PICPORT).filename());
    fs::create_directory_symlink(fs::path(LUMORA_SOURCE_DIR) / "skin", dir / "skin");
    // classroom 501 with 99 students in it already, and the student who enters
    std::string accounts = Read(fs::path(LUMORA_SOURCE_DIR) / "tools/devserver/accounts.json");
    const std::string room = "{\"classroom_id\": 501,";
    const size_t at = accounts.find(room);
    if (at == std::string::npos) return;
    accounts.insert(at + room.size(), " \"present_students\": 99,");
    std::ofstream(dir / "accounts.json") << accounts;
    service =
        Spawn({"/usr/bin/python3", std::string(LUMORA_SOURCE_DIR) + "/tools/devserver/devserver.py", "--max-seconds",
               "900", "--softconfig", (dir / "SoftConfig.xml").string(), "--data", (dir / "accounts.json").string()},
              dir, dir / "service.log");
    if (!WaitFile(dir / "service.log", "web http=", 60000)) return;
    std::smatch m;
    const std::string log = Read(dir / "service.log");
    if (!std::regex_search(log, m, std::regex("room=(\\d+)"))) return;
    roomPort = std::stoi(m[1]);
    ok = FakeKeyEvent() != nullptr;
  }
  ~Desk() {
    Stop(service);
    if (display) XCloseDisplay(display);
  }
};

// A window's pixels, read whole; empty when it is not mapped.
std::vector<uint32_t> Look(Display* d, Window w, int* width = nullptr) {
  std::vector<uint32_t> out;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable) return out;
  XImage* img =
      XGetImage(d, w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
  if (!img) return out;
  out.reserve(static_cast<size_t>(wa.width) * static_cast<size_t>(wa.height));
  const auto* row = reinterpret_cast<const unsigned char*>(img->data);
  for (int y = 0; y < wa.height; ++y, row += img->bytes_per_line) {
    const auto* px = reinterpret_cast<const uint32_t*>(row);
    for (int x = 0; x < wa.width; ++x) out.push_back(px[x] & 0xffffff);
  }
  XDestroyImage(img);
  if (width) *width = wa.width;
  return out;
}

bool Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return true;
  size_t differ = 0;
  for (size_t i = 0; i < a.size() && differ <= 400; ++i) differ += a[i] != b[i];
  return differ > 400;
}

// The time of the first look at the pixels `w` then keeps for 300 ms, once
// `ready` holds; a time point of zero when that does not come in `seconds`.
// The pixels are read again when the X server reports damage to the window,
// and every 100 ms besides: reading the whole window every 2 ms took a core
// of the X server and one of ours from the program being timed, stretching
// what it measured.
Clock::time_point Settled(Display* d, Window w, const std::function<bool()>& ready, double seconds) {
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(d, &damageEvent, &damageError)) return {};
  const Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
  std::vector<uint32_t> last;
  Clock::time_point since{}, looked{};
  bool damaged = true;  // what was drawn before the damage was made is looked at too
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  Clock::time_point result{};
  while (Clock::now() < end) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damageEvent + XDamageNotify) damaged = true;
    }
    const auto now = Clock::now();
    if (damaged || now - looked >= std::chrono::milliseconds(100)) {
      // emptied before the look: what is drawn during it is reported again
      if (damaged) XDamageSubtract(d, damage, None, None);
      damaged = false;
      looked = now;
      std::vector<uint32_t> look = Look(d, w);
      if (!look.empty() && Changed(look, last)) {
        last = std::move(look);
        since = now;
      }
    }
    if (!last.empty() && now - since >= std::chrono::milliseconds(300) && ready()) {
      result = since;
      break;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 10);
  }
  XDamageDestroy(d, damage);
  XSync(d, False);
  return result;
}

// The top-level windows mapped now, with their widths.
std::vector<std::pair<Window, int>> TopLevels(Display* d) {
  std::vector<std::pair<Window, int>> out;
  Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable) out.emplace_back(kids[i], wa.width);
  }
  if (kids) XFree(kids);
  return out;
}

Window WaitTopLevel(Display* d, const std::function<bool(int)>& width, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    for (auto [w, wide] : TopLevels(d))
      if (width(wide)) return w;
    poll(nullptr, 0, 5);
  }
  return 0;
}

void Xdotool(const std::string& args) {
  const std::string command = "xdotool " + args + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xdotool %s failed\n", args.c_str());
}

struct Entry {
  double seconds = -1;  // click to the classroom settled with its page
  double repaint = -1;  // unmap and map to settled again
  std::string failure;
};

Entry EnterOnce(Desk& desk) {
  Entry entry;
  Display* d = desk.display;
  std::error_code ec;
  fs::remove(desk.dir / "log.log", ec);
  fs::remove(desk.dir / "UserConfig.xml", ec);  // no account remembered from the round before
  const std::string link = platform::utf16_to_utf8(
      BuildShareUrl(kClassroom, {{"127.0.0.1", desk.roomPort, 1}}, CSoftConfig::kDefaultStartParamKey));
  const pid_t pid = Spawn({(desk.dir / "lumora").string(), link}, desk.dir, desk.dir / "program.log",
                          {"XDG_RUNTIME_DIR=" + (desk.dir / "run").string()});
  struct Stopped {
    pid_t pid;
    ~Stopped() { Stop(pid); }
  } stopped{pid};
  const Window login = WaitTopLevel(
      d, [](int w) { return w == 380; }, 60);
  if (!login) {
    entry.failure = "no login window: " + Read(desk.dir / "program.log.err");
    return entry;
  }
  if (Settled(
          d, login, [] { return true; }, 30) == Clock::time_point{}) {
    entry.failure = "the login window never settled";
    return entry;
  }
  // the account and the password, typed; then the timed Return
  Xdotool("windowfocus --sync " + std::to_string(login));
  Xdotool("mousemove --window " + std::to_string(login) + " 180 174 click 1");
  Xdotool("type --delay 15 student1");
  Xdotool("key Tab");
  Xdotool("type --delay 15 pass2001");
  Settled(
      d, login, [] { return true; }, 10);
  const unsigned int returnKey = XKeysymToKeycode(d, XK_Return);
  const auto clicked = Clock::now();
  FakeKeyEvent()(d, returnKey, True, 0);
  FakeKeyEvent()(d, returnKey, False, 0);
  XFlush(d);
  const Window room = WaitTopLevel(
      d, [](int w) { return w >= 1000; }, 30);
  if (!room) {
    entry.failure = "no classroom window: " + Read(desk.dir / "program.log.err");
    return entry;
  }
  auto pageThere = [&] { return Read(desk.dir / "log.log").find("download ok file:") != std::string::npos; };
  const auto painted = Settled(d, room, pageThere, 60);
  if (painted == Clock::time_point{}) {
    entry.failure = "the classroom never settled with its page: " + Read(desk.dir / "log.log");
    return entry;
  }
  entry.seconds = std::chrono::duration<double>(painted - clicked).count();
  // The same window painted whole once more: made a row shorter, then
  // given its size back, from outside; each size is laid out and painted
  // anew. The second is timed, to the first look at the pixels it keeps.
  XWindowAttributes wa{};
  XGetWindowAttributes(d, room, &wa);
  XResizeWindow(d, room, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height - 1));
  XFlush(d);
  if (Settled(
          d, room, [] { return true; }, 30) == Clock::time_point{})
    return entry;
  const auto resized = Clock::now();
  XResizeWindow(d, room, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height));
  XFlush(d);
  const auto again = Settled(
      d, room, [] { return true; }, 30);
  if (again != Clock::time_point{}) entry.repaint = std::chrono::duration<double>(again - resized).count();
  return entry;
}

void BM_EnterFromTheClick(benchmark::State& state) {
  static Desk desk;
  if (!desk.ok) {
    state.SkipWithError("no private Xvfb, local service or X test extension");
    return;
  }
  std::vector<double> ours, repaint;
  for (auto _ : state) {
    // typing into a window just mapped can go astray on a loaded machine:
    // a round whose login was refused is started again
    Entry e = EnterOnce(desk);
    for (int again = 0; again < 3 && e.seconds < 0 && e.failure.rfind("no classroom window", 0) == 0; ++again)
      e = EnterOnce(desk);
    if (e.seconds < 0 || e.repaint < 0) {
      std::fprintf(stderr, "%s\n", e.failure.c_str());
      state.SkipWithError(e.failure.empty() ? "the window never settled again" : "an entry failed");
      return;
    }
    ours.push_back(e.seconds);
    repaint.push_back(e.repaint);
    state.SetIterationTime(e.seconds);
  }
  state.counters["click_to_painted_ms"] = 1000 * Median(ours);
  state.counters["full_repaint_ms"] = 1000 * Median(repaint);
  state.counters["enter_vs_full_repaint"] = Median(ours) / Median(repaint);
}
BENCHMARK(BM_EnterFromTheClick)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
