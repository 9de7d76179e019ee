// A talk view holding 5,000 lines gets one more formatted line with a
// picture and is repainted; the peer is Pango laying out that single line
// alone. The ratio shows the view does not lay out the whole document again.
// A long paragraph selected whole is repainted; the peer is Pango drawing
// that paragraph's layout once. The ratio shows the selection is drawn line
// by line, not the paragraph again for every line.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/widgets/RichDocument.h"
#include "platform/widgets/RichEdit.h"
#include "tests/support/Windows.h"

namespace {

constexpr char16_t kLine[] = u"12:00:00  老师 对 所有人说：今天我们讲第三章 x 的内容\r\n";

CHARFORMATW Blue() {
  CHARFORMATW f;
  f.dwMask = platform::rich::kFullMask;
  f.yHeight = 200;
  f.crTextColor = RGB(0, 0, 255);
  std::memcpy(f.szFaceName, u"宋体", 3 * sizeof(char16_t));
  return f;
}

void Append(HWND view, HBITMAP picture) {
  CHARRANGE end{1 << 30, 1 << 30};
  SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
  CHARRANGE start{};
  SendMessageW(view, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&start));
  SendMessageW(view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(kLine));
  CHARRANGE body{start.cpMin, -1};
  SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&body));
  const CHARFORMATW f = Blue();
  SendMessageW(view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  const LONG x = start.cpMin + static_cast<LONG>(std::u16string_view(kLine).find(u'x'));
  CHARRANGE one{x, x + 1};
  SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
  platform::RichObjects* objects = nullptr;
  SendMessageW(view, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects));
  objects->InsertObject(picture, 5);
}

// What the message loop does next: the view's own settle message, then the
// paint.
void Settle(HWND host) {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  UpdateWindow(host);
}

// The same line laid out by Pango alone, with its font, colour and picture.
void LayOutAlone(PangoContext* context, const std::string& utf8, int pictureByte) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout, 380 * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  PangoAttrList* list = pango_attr_list_new();
  PangoFontDescription* d = pango_font_description_from_string("WenQuanYi Zen Hei");
  pango_font_description_set_absolute_size(d, 200.0 * PANGO_SCALE / 15);
  pango_attr_list_insert(list, pango_attr_font_desc_new(d));
  pango_font_description_free(d);
  pango_attr_list_insert(list, pango_attr_foreground_new(0, 0, 65535));
  PangoRectangle r{0, -20 * PANGO_SCALE, 20 * PANGO_SCALE, 20 * PANGO_SCALE};
  PangoAttribute* shape = pango_attr_shape_new(&r, &r);
  shape->start_index = static_cast<guint>(pictureByte);
  shape->end_index = static_cast<guint>(pictureByte + 3);
  pango_attr_list_insert(list, shape);
  pango_layout_set_attributes(layout, list);
  pango_attr_list_unref(list);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  benchmark::DoNotOptimize(w + h);
  g_object_unref(layout);
}

// A shown top-level window of the given size for a view, on a headless
// window system started once; null (and the benchmark skipped) without one.
HWND Host(benchmark::State& state, int width, int height) {
  static bool ready = [] {
    if (!test_support::StartHeadlessWindows()) return false;
    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"RichBenchHost";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!ready) {
    state.SkipWithError("no window system");
    return nullptr;
  }
  return CreateWindowExW(0, u"RichBenchHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// Runs `ours` and then `peer` once per iteration, timing each; the ratio of
// their total times.
template <class Ours, class Peer>
double TimeAgainst(benchmark::State& state, Ours ours, Peer peer) {
  using Clock = std::chrono::steady_clock;
  double oursTime = 0, peerTime = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    peer();
    auto t2 = Clock::now();
    oursTime += std::chrono::duration<double>(t1 - t0).count();
    peerTime += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  return peerTime > 0 ? oursTime / peerTime : 0;
}

void BM_TalkViewAppend(benchmark::State& state) {
  HWND host = Host(state, 420, 320);
  if (!host) return;
  HWND view =
      CreateWindowExW(0, platform::kRichEditClassName, u"",
                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_READONLY,
                      0, 0, 400, 300, host, nullptr, nullptr, nullptr);
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection32(20, 20, &bits);
  std::memset(bits, 0xFF, 20 * 20 * 4);
  std::u16string many;
  for (int i = 0; i < 5000; ++i) many += kLine;
  SendMessageW(view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(many.c_str()));
  Settle(host);

  std::u16string line(kLine);
  line.resize(line.size() - 2);
  const std::size_t x = line.find(u'x');
  line[x] = 0xFFFC;
  const std::string utf8 = platform::utf16_to_utf8(line);
  const int pictureByte = static_cast<int>(platform::utf16_to_utf8(line.substr(0, x)).size());
  PangoContext* context = platform::rich::RichPangoContext();

  // One untimed round each: the first line in a new font size loads that
  // font, a cost paid once per run and not by each append.
  Append(view, picture);
  Settle(host);
  LayOutAlone(context, utf8, pictureByte);

  state.counters["rich_append_vs_pango_line"] = TimeAgainst(
      state,
      [&] {
        Append(view, picture);
        Settle(host);
      },
      [&] { LayOutAlone(context, utf8, pictureByte); });
  DeleteObject(picture);
  DestroyWindow(host);
}
BENCHMARK(BM_TalkViewAppend)->UseManualTime()->Iterations(300);

void BM_LongParagraphSelected(benchmark::State& state) {
  // Some forty wrapped lines, all in view.
  HWND host = Host(state, 420, 820);
  if (!host) return;
  HWND view = CreateWindowExW(0, platform::kRichEditClassName, u"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_READONLY, 0, 0,
                              400, 800, host, nullptr, nullptr, nullptr);
  std::u16string text;
  for (int i = 0; i < 40; ++i) text += u"the quick brown fox jumps over the lazy dog 今天我们讲第三章 ";
  SendMessageW(view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
  CHARRANGE all{0, -1};
  SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  SetFocus(view);
  Settle(host);

  // The same paragraph laid out by Pango, drawn into a surface of the view's size.
  PangoLayout* layout = pango_layout_new(platform::rich::RichPangoContext());
  const std::string utf8 = platform::utf16_to_utf8(text);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout, 380 * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 800);
  auto drawAlone = [&] {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_destroy(cr);
  };
  drawAlone();

  state.counters["rich_selected_paint_vs_pango_paint"] = TimeAgainst(
      state,
      [&] {
        InvalidateRect(view, nullptr, FALSE);
        UpdateWindow(view);
      },
      drawAlone);
  cairo_surface_destroy(surface);
  g_object_unref(layout);
  DestroyWindow(host);
}
BENCHMARK(BM_LongParagraphSelected)->UseManualTime()->Iterations(100);

}  // namespace
