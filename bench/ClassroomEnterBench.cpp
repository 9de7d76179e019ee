// Entering a classroom of 100 participants: from the server's hello to the
// classroom window shown and painted with its participant list filled,
// against a bare client doing the same exchange with the network library and
// the protocol records alone (goal: at most 2x), and against one full
// repaint of the same window at the same size once it is open (goal: at
// most 5x; what entering costs beyond drawing the window once).
//
// Both face the same stand-in room server in this process: on each
// connection it sends the hello, waits for the enter request and answers with
// the bytes a room server sends a newcomer (the enter answer, the classroom,
// the 100 participants, the documents, the special lists, the lesson
// information), encoded once beforehand, so the figure is the clients' own
// work. The clock starts when the hello is written.
//
// Ours is the program's path on the headless display: the main window's
// entry (its wait dialog, the network manager's threads, the room events),
// then the classroom window made, shown at 1280 x 800 and painted. The pause
// the entry makes before it connects lies before the hello and is not
// timed. The bare client gets the same frames through the network library's
// runner and send threads, decodes each record, keeps the participants and
// is done with the special lists, where ours ends its wait.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BlockingSocket.h"
#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CWndUserList.h"
#include "listctrl/ListImpl.h"
#include "module/SocketLayerNetWork/CheckCode.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"
#include "program/CMainDlg.h"
#include "program/Program.h"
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
#include "tests/support/ProgramSkin.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lum::room_server;

constexpr int32_t kClassroom = 501;
constexpr int32_t kTeacher = 1001;
constexpr int32_t kSelf = 2050;  // a student among the hundred
constexpr int kParticipants = 100;
constexpr int64_t kServerRandom = 0x1234567;

template <class Body, int Id>
std::string Frame(const Body& body) {
  SL_Rpc_Message<Body, Id> m;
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
  return Frame<CommonErrorRes, 201>(ok) + Frame<GetClassroomInfoNotify, 208>(room) +
         Frame<GetUserListNotify, 211>(users) + Frame<GetDocumentListNotiy, 241>(GetDocumentListNotiy{}) +
         Frame<GetSpecialListNotify, 311>(special) + Frame<UserLessonInfoNotity, 340>(lesson);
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
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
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
      const std::string bytes = Frame<lum::common::HelloNotify, 10>(hello);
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
    if (head.msg_id == 10) {
      SL_Rpc_Message<lum::common::HelloNotify, 10> hello;
      ok = hello.parse(msg, len);
      SL_Rpc_Message<EnterClassroomReq, 200> enter;
      enter.body.classroom_id = kClassroom;
      enter.body.from_user_id = kSelf;
      enter.body.client_random = SocketLayerNetWork::DrawClientRandom();
      enter.body.check_code = SocketLayerNetWork::EnterClassroomCheckCode(
          kSelf, "k", enter.body.client_random, static_cast<int32_t>(hello.body.server_random));
      enter.body.media_state = 1;
      SL_ByteBuffer b;
      ok = ok && enter.serialize(b) && send(b, 2) == 0;
    } else if (head.msg_id == 201) {
      SL_Rpc_Message<CommonErrorRes, 201> m;
      ok = m.parse(msg, len) && m.body.error_code == 200;
    } else if (head.msg_id == 208) {
      SL_Rpc_Message<GetClassroomInfoNotify, 208> m;
      ok = m.parse(msg, len);
      entry->participants.reserve(static_cast<size_t>(std::max(0, m.body.classroom_info.online_user_count)));
    } else if (head.msg_id == 211) {
      SL_Rpc_Message<GetUserListNotify, 211> m;
      ok = m.parse(msg, len);
      for (const auto& u : m.body.user_list)
        entry->participants.push_back({u.user_id, platform::utf8_to_utf16(u.user_name), u.role_type});
    } else if (head.msg_id == 241) {
      SL_Rpc_Message<GetDocumentListNotiy, 241> m;
      ok = m.parse(msg, len);
    } else if (head.msg_id == 311) {
      SL_Rpc_Message<GetSpecialListNotify, 311> m;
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
  std::string folder;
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
    char dir[] = "/tmp/lumora-bench-enter-XXXXXX";
    if (!mkdtemp(dir)) return;
    folder = dir;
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
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }

  // Seconds from the hello to the classroom window painted with its list
  // filled; negative on failure.
  double Enter(StandIn& server) {
    g_UserInfo = CUserInfo();
    g_UserInfo.user_id = kSelf;
    g_UserInfo.session_key.assign(1, 'k');  // logged in: no login window
    g_UserInfo.room_to_enter = kClassroom;
    g_UserInfo.room_servers = {RoomServerAddress{"127.0.0.1", server.Port()}};
    if (!main.OpenClassroom() || !main.Classroom().Exists()) return -1;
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
    CWndUserList* list = room.UserList(1);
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

void BM_EnterClassroomOf100(benchmark::State& state) {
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
  state.counters["full_repaint_ms"] = 1000 * Median(repaint);
  state.counters["enter_vs_full_repaint"] = Median(ours) / Median(repaint);
}
// Each entry pauses a second before it connects (not timed).
BENCHMARK(BM_EnterClassroomOf100)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
