// 1,000 participants arriving one by one in a shown classroom window: each
// join notice posted to the main window as the network side posts it (a
// burst, as a class of hundreds arrives), and the message loop run until all
// are handled and the window painted; then the same 1,000 leaving one by one
// in a scattered order. Each against the same 1,000 rows put into the empty
// participant list at once and painted (goal: at most 3x each, i.e. the cost
// grows with the class, not with its square). On a private Xvfb: the X
// requests and the uploads of the paints are in every figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CRoomSession.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CWndUserList.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "PrivateXvfb.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"
#include "program/CMainDlg.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/message_catalogue.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lum::room_server;

constexpr int kArrivals = 1000;
constexpr int32_t kTeacher = 1001;

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

WPARAM LeaveNotice(int i) {
  auto* m = new lum::MsgLeaveRoomNotify;
  m->body.from_user_id = 3000 + i;
  return reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m));
}

WPARAM JoinNotice(int i) {
  auto* m = new lum::MsgEnterRoomNotify;
  UserInfo& u = m->body.user_info;
  u.user_id = 3000 + i;
  u.user_name = "学生" + std::to_string(i);
  u.role_type = 1;
  u.media_status = static_cast<int8_t>(i % 7 == 0 ? 2 : 1);
  u.handup_flag = i % 13 == 0;
  return reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m));
}

void OnlyTheTeacher(CClassroomState& s) {
  s.participants.clear();
  s.participants.push_back(std::make_unique<CUserListItem>(kTeacher, u"王老师", kRoleTeacher, kMediaCamera, false));
}

int NoBoxes(const void*, const std::u16string&, const std::u16string&, unsigned) { return 1; }

void BM_ThousandArrivalsOneByOne(benchmark::State& state) {
  static PrivateXvfb xvfb;
  if (!xvfb.Ok() || !test_support::StartWindows(platform::DisplayKind::X11)) {
    state.SkipWithError("no private Xvfb");
    return;
  }
  const TempDir folder("lumora-bench-joins");
  CIspManage::GetInstance()->SetFilePath(folder.str() + "/UserConfig.xml");
  CIspManage::GetInstance()->SetCurIsp(1);
  SetMessageBoxHandler(NoBoxes);
  test_support::LoadProgramSkin();
  if (!g_pSkinManager) {
    state.SkipWithError("the skin did not load");
    return;
  }
  CUserInfo teacher;
  teacher.user_id = kTeacher;
  auto main = std::make_unique<CMainDlg>();
  CRoomSession& visit =
      main->BindVisit(std::make_shared<CRoomSession>(RoomEntry{501, {}}, teacher, NetworkRoomRequests()));
  visit.SetRole(kRoleTeacher);
  auto& s = visit.Room();
  s.classroom_id = 501;
  s.teacher_id = kTeacher;
  s.white_board_ower_id = kTeacher;
  s.white_board_optype = kBoardFullControl;
  s.view_type = 20;
  s.plan_start_time = 2000000000;
  OnlyTheTeacher(s);
  if (!main->Create(nullptr) || !main->Classroom().Create(nullptr)) {
    state.SkipWithError("the classroom window was not made");
    return;
  }
  CDlgClassRoom& room = main->Classroom();
  MoveWindow(room.m_hWnd, 0, 0, 1280, 800, TRUE);
  ShowWindow(room.m_hWnd, SW_SHOW);
  UpdateWindow(room.m_hWnd);
  Pump();
  CWndUserList* panel = room.Users().UserList(kUserListParticipants);

  double ours = 0, leaving = 0, peer = 0;
  for (auto _ : state) {
    OnlyTheTeacher(s);
    room.Users().RefreshUserLists();
    UpdateWindow(room.m_hWnd);
    Pump();

    const auto t0 = Clock::now();
    // Posted one notice at a time as the network side posts them, as a burst
    // arrives; the loop handles each and paints when it has caught up.
    for (int i = 0; i < kArrivals; ++i) PostMessageW(main->m_hWnd, WM_ROOM_ENTER_NOTIFY, JoinNotice(i), 0);
    Pump();
    UpdateWindow(room.m_hWnd);
    const auto t1 = Clock::now();
    if (panel->List()->Model().RowCount() != kArrivals + 1) {
      state.SkipWithError("the arrivals did not all get a row");
      break;
    }

    // The same rows at once into the empty list, from the same classroom
    // state.
    panel->List()->RemoveAllRows();
    UpdateWindow(room.m_hWnd);
    Pump();
    const auto t2 = Clock::now();
    panel->Refresh();
    UpdateWindow(room.m_hWnd);
    Pump();
    const auto t3 = Clock::now();

    // The class leaves again, one by one, in a scattered order.
    const auto t4 = Clock::now();
    for (int i = 0; i < kArrivals; ++i)
      PostMessageW(main->m_hWnd, WM_ROOM_LEAVE_NOTIFY, LeaveNotice((i * 7) % kArrivals), 0);
    Pump();
    UpdateWindow(room.m_hWnd);
    const auto t5 = Clock::now();
    if (panel->List()->Model().RowCount() != 1) {
      state.SkipWithError("the leaves did not all lose their rows");
      break;
    }
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t3 - t2).count();
    leaving += std::chrono::duration<double>(t5 - t4).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["arrivals_ms"] = ours * 1000 / n;
  state.counters["departures_ms"] = leaving * 1000 / n;
  state.counters["rows_at_once_ms"] = peer * 1000 / n;
  state.counters["arrivals_vs_rows_at_once"] = peer > 0 ? ours / peer : 0;
  state.counters["departures_vs_rows_at_once"] = peer > 0 ? leaving / peer : 0;

  DestroyWindow(room.m_hWnd);
  DestroyWindow(main->m_hWnd);
  Pump();
  main.reset();
  SetMessageBoxHandler(nullptr);
  test_support::UnloadProgramSkin();
  platform::ShutdownWindowSystem();  // before the private X server goes
}
BENCHMARK(BM_ThousandArrivalsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
