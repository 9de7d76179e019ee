// Full repaint of the classroom window at 1280 x 800 with a page on the
// whiteboard, 40 participants and 200 chat lines, against filling and
// blitting the same area with the drawing layer alone (goal: at most 4x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/CUserInfo.h"
#include "classroom/CRoomSession.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "classroom/CChatPanel.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/CDlgClassRoom.h"
#include "module/DocumentManager/PageBoardView.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/SysMetrics.h"
#include "platform/gui/Window.h"
#include "app/skin/SkinGlobals.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/ProgramSkin.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a teacher-owned room with a full-control whiteboard and 40 participants before the window
// is made, so the first paint already has rows. Row 0 is the teacher, id 1001; the rest are
// students 2001 to 2039. The last flag is true where i % 7 == 0, so six rows (i = 0, 7, ..., 35).
void FillClassroom(CClassroomState& s) {
  s.classroom_id = 501;
  s.teacher_id = 1001;
  s.teacher_name = "王老师";
  s.white_board_ower_id = 1001;
  s.white_board_optype = kBoardFullControl;
  s.view_type = 20;
  s.plan_start_time = 2000000000;
  for (int i = 0; i < 40; ++i)
    s.participants.push_back(std::make_unique<CUserListItem>(
        i == 0 ? 1001 : 2000 + i, i == 0 ? u"王老师" : u"学生" + platform::utf8_to_utf16(std::to_string(i)),
        i == 0 ? kRoleTeacher : kRoleStudent, 2, i % 7 == 0));
}

double RepaintSeconds(HWND hwnd, int n) {
  const auto t0 = Clock::now();
  // RDW_UPDATENOW makes each round paint the window and all its children before returning, so the
  // time covers the whole paint rather than just the invalidation.
  for (int i = 0; i < n; ++i) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// In each round it takes a DC, fills an off-screen bitmap the size of the client area and blits it
// out, then frees the objects in reverse order. Both sides therefore pay for a full-area transfer.
double FillBlitSeconds(HWND hwnd, int n) {
  RECT r;
  GetClientRect(hwnd, &r);
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    // The client rectangle starts at 0,0, so right and bottom are its width and height.
    HBITMAP bmp = CreateCompatibleBitmap(dc, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    FillRect(mem, &r, GetSysColorBrush(COLOR_WINDOW));
    BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ClassroomFullRepaint(benchmark::State& state) {
  test_support::StartHeadlessWindows(1280, 800);
  test_support::LoadProgramSkin();
  if (!g_pSkinManager) {
    state.SkipWithError("the skin did not load");
    return;
  }
  CUserInfo teacher;
  teacher.user_id = 1001;
  auto visit = std::make_shared<CRoomSession>(RoomEntry{501, {}}, teacher, NetworkRoomRequests());
  visit->SetRole(kRoleTeacher);
  FillClassroom(visit->Room());
  auto room = std::make_unique<CDlgClassRoom>();
  room->Bind(visit);
  // Board() is checked here because LoadPageImage below is called through it.
  if (!room->Create(nullptr) || !room->Documents().Board()) {
    state.SkipWithError("the classroom window was not made");
    return;
  }
  MoveWindow(room->m_hWnd, 0, 0, 1280, 800, TRUE);
  ShowWindow(room->m_hWnd, SW_SHOW);
  room->Documents().Board()->LoadPageImage(
      platform::utf8_to_utf16(std::string(LUMORA_SOURCE_DIR) + "/tools/devserver/pages/page1.png"));
  for (int i = 0; i < 200; ++i)
    room->Chat().AddChatMessage(2000 + i % 40, 0, "第 " + std::to_string(i) + " 行：这一步我听懂了，谢谢老师。", 5, 10,
                                "宋体", false, false, false, 0);
  double ours = 0, peer = 0;
  // Each iteration runs five repaints and then five fill-blits back to back, so slow drift over
  // the run affects both figures.
  for (auto _ : state) {
    ours += RepaintSeconds(room->m_hWnd, 5);
    peer += FillBlitSeconds(room->m_hWnd, 5);
  }
  // Dividing by 5 and by the iteration count gives milliseconds per paint. For example, 1.5 s over
  // 10 iterations is 1.5 * 1000 / 5 / 10 = 30 ms.
  state.counters["classroom_paint_ms"] = ours * 1000 / 5 / double(state.iterations());
  state.counters["fill_blit_ms"] = peer * 1000 / 5 / double(state.iterations());
  // Both totals share the same divisor, so this ratio of sums equals the ratio of the per-paint
  // means.
  state.counters["classroom_paint_vs_fill_blit"] = ours / peer;
  DestroyWindow(room->m_hWnd);
  room.reset();
  test_support::UnloadProgramSkin();
}
BENCHMARK(BM_ClassroomFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
