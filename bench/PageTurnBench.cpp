// Turning the whiteboard to a very large page (a 16000 x 16000 pt poster
// from a PDF, through the PDF converter as the teacher's program makes it)
// against turning it to an A4 page: the time from the page image on disk to
// the board painted, and the memory the shown page holds and needs at its
// peak. Both pages are turned to alternately in the same process on the
// headless screen; the ratios are the large page's over the A4 page's. The
// poster's page has 33 times the pixels of the A4 page and 11 times those of
// the A4 page's board (which is never smaller than 1440 x 1024): the goals
// are at most 64 for the time (twice the pixels decoded) and at most 16 for
// the memory. The memory the process keeps once the large page is left for
// the A4 page again is reported too (goal: at most 8 MB).
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "module/DocumentManager/CFilePDF.h"
#include "module/DocumentManager/PageBoardView.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/Windows.h"

namespace {

// A one-page PDF of `w` x `h` points: text, a chart and a frame spread over
// the page, as a poster or a handout has them.
void MakePdf(const std::string& path, double w, double h) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), w, h);
  cairo_t* cr = cairo_create(pdf);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const double unit = w / 612;  // an A4-like layout, scaled to the page
  cairo_set_source_rgb(cr, 0.1, 0.2, 0.6);
  cairo_set_line_width(cr, 4 * unit);
  cairo_rectangle(cr, 20 * unit, 20 * unit, w - 40 * unit, h - 40 * unit);
  cairo_stroke(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11 * unit);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int line = 0; line < 30; ++line) {
    cairo_move_to(cr, 50 * unit, (100 + line * 15) * unit);
    cairo_show_text(cr, "The quick brown fox jumps over the lazy dog, then studies geometry.");
  }
  for (int bar = 0; bar < 6; ++bar) {
    cairo_set_source_rgb(cr, 0.2 + bar * 0.1, 0.5, 0.9 - bar * 0.1);
    cairo_rectangle(cr, (60 + bar * 40) * unit, (h / unit - 80 - bar * 20) * unit, 30 * unit, (20 + bar * 20) * unit);
    cairo_fill(cr);
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

// The page image the teacher's converter makes of the PDF's one page.
std::string PageImage(const std::string& pdf) {
  Document2Image::CFilePDF converter;
  int pages = 0;
  std::u16string image;
  if (!converter.Open(platform::utf8_to_utf16(pdf), pages) || pages != 1 || !converter.ToImage(1, image)) return {};
  return platform::utf16_to_utf8(image);
}

// A field of /proc/self/status in kB.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Memory counts from what the process holds now: the allocator's free
// memory is handed back first, so that a page's memory shows as it is taken.
void Settle() { ::malloc_trim(0); }

// The peak is counted afresh from now (the kernel's high-water mark reset).
void ResetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

struct Setup {
  TempDir dir{"lumora-pageturn"};
  std::string folder = dir.str() + "/";
  std::string a4, large;
  HWND host = nullptr;
  PageBoardView::CDocumentPageBoardView view;
  Setup() {
    MakePdf(folder + "a4.pdf", 595, 842);
    MakePdf(folder + "poster.pdf", 16000, 16000);
    a4 = PageImage(folder + "a4.pdf");
    large = PageImage(folder + "poster.pdf");
    if (!test_support::StartHeadlessWindows(1280, 800)) std::abort();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"BenchHost";
    RegisterClassExW(&wc);
    host = CreateWindowExW(0, u"BenchHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr, nullptr,
                           nullptr);
    view.Create(host, RECT{0, 0, 1000, 700}, 0);
  }
};

// Seconds from the turn to the board painted.
double Turn(Setup& s, const std::string& page) {
  const auto t0 = std::chrono::steady_clock::now();
  s.view.LoadPageImage(platform::utf8_to_utf16(page));
  UpdateWindow(s.view.Window());
  Pump();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PageTurn(benchmark::State& state) {
  static Setup s;
  if (s.a4.empty() || s.large.empty()) {
    state.SkipWithError("the pages could not be made (pdftoppm)");
    return;
  }
  double a4Time = 0, largeTime = 0;
  double a4Held = 0, largeHeld = 0, a4Peak = 0, largePeak = 0, kept = 0;
  for (auto _ : state) {
    // Memory from an empty board, every freed byte handed back first.
    s.view.LoadPageImage(u"");
    Pump();
    Settle();
    const long blank = StatusKb("VmRSS");
    ResetPeak();
    Turn(s, s.a4);
    a4Held += StatusKb("VmRSS") - blank;
    a4Peak += StatusKb("VmHWM") - blank;
    const long onA4 = StatusKb("VmRSS");
    ResetPeak();
    const double t = Turn(s, s.large);
    largeTime += t;
    largeHeld += StatusKb("VmRSS") - blank;
    largePeak += StatusKb("VmHWM") - blank;
    // Times are taken as a class turns pages: the A4 page after the poster.
    a4Time += Turn(s, s.a4);
    Settle();
    kept += StatusKb("VmRSS") - onA4;
    state.SetIterationTime(t);
  }
  const double n = double(state.iterations());
  state.counters["a4_turn_ms"] = a4Time * 1000 / n;
  state.counters["large_turn_ms"] = largeTime * 1000 / n;
  state.counters["page_turn_large_vs_a4"] = largeTime / a4Time;
  state.counters["a4_page_mb"] = a4Held / 1024 / n;
  state.counters["large_page_mb"] = largeHeld / 1024 / n;
  state.counters["large_page_peak_mb"] = largePeak / 1024 / n;
  state.counters["page_memory_large_vs_a4"] = largeHeld / std::max(a4Held, 1.0);
  state.counters["page_peak_large_vs_a4"] = largePeak / std::max(a4Peak, 1.0);
  state.counters["kept_after_large_mb"] = kept / 1024 / n;
}
BENCHMARK(BM_PageTurn)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
