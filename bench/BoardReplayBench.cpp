// Replaying 1,000 drawings of a page onto the whiteboard and repainting it at
// 1440 x 1024, against drawing the same 1,000 lines with cairo straight onto
// an image surface. Both run alternately in the same process on the
// headless screen; the ratio is ours over cairo's (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "module/DocumentManager/PageBoardView.h"
#include "tests/support/Windows.h"

namespace {

struct Stroke {
  int x1, y1, x2, y2, width;
  COLORREF colour;
};

std::vector<Stroke> Strokes() {
  std::vector<Stroke> s;
  unsigned seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  // Pen strokes: short segments that follow each other, as a hand draws.
  int x = 700, y = 500;
  for (int i = 0; i < 1000; ++i) {
    const int nx = std::abs(x + next(61) - 30) % 1440, ny = std::abs(y + next(61) - 30) % 1024;
    s.push_back({x, y, nx, ny, 3, RGB(132, 0, next(200))});
    x = nx, y = ny;
  }
  return s;
}

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

struct Board {
  HWND host = nullptr;
  PageBoardView::CDocumentPageBoardView view;
  Board() {
    if (!test_support::StartHeadlessWindows(1600, 1200)) std::abort();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"BenchHost";
    RegisterClassExW(&wc);
    host = CreateWindowExW(0, u"BenchHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1440, 1024, nullptr, nullptr, nullptr,
                           nullptr);
    view.Create(host, RECT{0, 0, 1440, 1024}, 0);
    view.LoadPageImage(u"");
    // A blank page makes its pictures at its first drawing; the peer's
    // surface is made and painted white off the clock, so ours is too (the
    // replay starts from Redraw, which clears this dot).
    view.DrawLine(0, RGB(0, 0, 0), 1, 0, 0, 0, 0, 1, 0);
  }
};

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

double Ours(Board& b, const std::vector<Stroke>& strokes) {
  // The page is shown clean before the timing starts, as the store does
  // before its replay.
  b.view.Redraw();
  Pump();
  const auto t0 = std::chrono::steady_clock::now();
  for (const Stroke& s : strokes)
    b.view.DrawLine(0, s.colour, static_cast<int16_t>(s.width), s.x1, s.y1, s.x2, s.y2, 1, 0);
  InvalidateRect(b.view.Window(), nullptr, FALSE);
  UpdateWindow(b.view.Window());
  Pump();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Cairo(const std::vector<Stroke>& strokes) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1440, 1024);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const auto t0 = std::chrono::steady_clock::now();
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const Stroke& s : strokes) {
    cairo_set_source_rgb(cr, GetRValue(s.colour) / 255.0, GetGValue(s.colour) / 255.0, GetBValue(s.colour) / 255.0);
    cairo_set_line_width(cr, s.width);
    cairo_move_to(cr, s.x1, s.y1);
    cairo_line_to(cr, s.x2, s.y2);
    cairo_stroke(cr);
  }
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return seconds;
}

void BM_BoardReplay(benchmark::State& state) {
  static Board board;
  const std::vector<Stroke> strokes = Strokes();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    peer += Cairo(strokes);
    const double o = Ours(board, strokes);
    ours += o;
    state.SetIterationTime(o);
  }
  state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
  state.counters["cairo_ms"] = peer * 1000 / double(state.iterations());
  state.counters["board_vs_cairo"] = ours / peer;
}
BENCHMARK(BM_BoardReplay)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
