// Full repaint of a 200-row, 6-column list at 400 x 600 against filling and
// blitting the same area with the drawing layer alone (goal: at most 5x).
// The list draws with the skin's check and sort pictures, as the installed
// program does; without them it would time the glyphs it draws in code when
// the pictures are missing, which no user sees. Both sides are timed in this
// thread's CPU time: all their work is done on it, and on a busy machine a
// wall clock mostly measures when the scheduler let the longer side run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>

#include "listctrl/ListImpl.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/SysMetrics.h"
#include "tests/support/Windows.h"

namespace {

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

HWND MakeList(HWND* parent) {
  listctrl::CListImpl::SetPictureFolder(test_support::ProductSkinFile("ListCtrl/"));
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"BenchParent";
  RegisterClassExW(&wc);
  *parent = CreateWindowExW(0, u"BenchParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 600, nullptr, nullptr, nullptr,
                            nullptr);
  HWND hwnd = listctrl::CListImpl::Create(*parent, RECT{0, 0, 400, 600}, 1);
  auto* list = listctrl::CListImpl::FromWindow(hwnd);
  const char16_t* titles[] = {u"Name", u"Role", u"Class", u"Joined", u"Upload", u"Hand"};
  for (int c = 0; c < 6; ++c)
    list->AddColumn(titles[c], 70, -1, false,
                    c == 4   ? listctrl::ITEM_FORMAT_PROGRESS
                    : c == 5 ? listctrl::ITEM_FORMAT_CHECKBOX
                             : 0,
                    0);
  for (int r = 0; r < 200; ++r) {
    const int row = list->InsertItem(u"Student " + std::u16string(1, static_cast<char16_t>(u'A' + r % 26)));
    list->Model().SetCellText(row, 1, r == 0 ? u"Teacher" : u"Student");
    list->Model().SetCellText(row, 2, u"Grade 3");
    list->Model().SetCellText(row, 3, u"09:30");
    list->Model().SetCellText(row, 4, u"40");
    list->Model().SetCellText(row, 5, r % 2 ? u"1" : u"0");
  }
  list->SelectItem(3, 0, 0);
  return hwnd;
}

double RepaintSeconds(HWND hwnd, int n) {
  const double t0 = ThreadSeconds();
  for (int i = 0; i < n; ++i) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
  return ThreadSeconds() - t0;
}

double FillBlitSeconds(HWND hwnd, int n) {
  RECT r;
  GetClientRect(hwnd, &r);
  const double t0 = ThreadSeconds();
  for (int i = 0; i < n; ++i) {
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    FillRect(mem, &r, GetSysColorBrush(COLOR_WINDOW));
    BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
  }
  return ThreadSeconds() - t0;
}

void BM_ListFullRepaint(benchmark::State& state) {
  test_support::StartHeadlessWindows(800, 800);
  HWND parent = nullptr;
  HWND hwnd = MakeList(&parent);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += RepaintSeconds(hwnd, 5);
    peer += FillBlitSeconds(hwnd, 5);
  }
  state.counters["list_paint_ms"] = ours * 1000 / 5 / double(state.iterations());
  state.counters["fill_blit_ms"] = peer * 1000 / 5 / double(state.iterations());
  state.counters["list_paint_vs_fill_blit"] = ours / peer;
  DestroyWindow(parent);
}
BENCHMARK(BM_ListFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
