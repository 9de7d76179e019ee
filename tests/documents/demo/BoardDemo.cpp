/*
 * Builds a demo whiteboard: a popup window hosting a page board view that loads a generated grid
 * image and reports every board action to a RecordingSender. Create registers the window class on
 * first use, builds the window, view and page, and stores them in g_demo, which MainProc and Get
 * read and Destroy frees. Each Send call becomes an Action, optionally echoed to stdout, and Count
 * tallies actions by kind.
 */
#include "tests/documents/demo/BoardDemo.h"

#include <cstdio>

#include "platform/Text.h"
#include "platform/gfx/Image.h"
#include "platform/gui/ScrollBar.h"

namespace board_demo {

namespace {

// What the board posts to its host when the colour picker hands it back.
constexpr UINT kToolsRefresh = WM_APP + 62;
// Set by Create and cleared by Destroy; MainProc checks it before use, but Get does not, so Get
// needs a prior Create.
Demo* g_demo = nullptr;

LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Keys for a look by hand: 0-7 pick the tool, s saves, p prints.
  if (m == WM_CHAR && g_demo && g_demo->view) {
    if (w >= '0' && w <= '7') g_demo->view->SetTool(static_cast<int>(w - '0'));
    if (w == 's') g_demo->view->SavePageImage();
    if (w == 'p') g_demo->view->PrintPage();
    // Every WM_CHAR is consumed here, including keys that match no command, so none reach
    // DefWindowProcW.
    return 0;
  }
  // Quits the message loop only when the demo's main window is destroyed.
  if (m == WM_DESTROY && g_demo && g_demo->main == h) PostQuitMessage(0);
  return DefWindowProcW(h, m, w, l);
}
}  // namespace

void RecordingSender::Add(Action a) {
  if (echo) {
    std::printf("%s", a.what.c_str());
    for (long v : a.values) std::printf(" %ld", v);
    if (!a.text.empty()) std::printf(" \"%s\"", platform::utf16_to_utf8(a.text).c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  actions.push_back(std::move(a));
}
void RecordingSender::SendLine(uint8_t t, int16_t w, uint32_t c, int x1, int y1, int x2, int y2) {
  // Tool, width and colour come first, so values holds seven numbers: t w c x1 y1 x2 y2.
  Add({"line", {t, w, static_cast<long>(c), x1, y1, x2, y2}, {}});
}
void RecordingSender::SendMark(int x, int y) { Add({"mark", {x, y}, {}}); }
// The face name is dropped; only the text and the six numbers are recorded.
void RecordingSender::SendText(std::u16string text, std::u16string, int16_t h, uint32_t c, int l, int t, int r, int b) {
  Add({"text", {h, static_cast<long>(c), l, t, r, b}, text});
}
void RecordingSender::SendErase(int x, int y, int x2, int y2) { Add({"erase", {x, y, x2, y2}, {}}); }
void RecordingSender::SendScrollPos(int x, int y) { Add({"scroll", {x, y}, {}}); }
void RecordingSender::SendCursorPos(int x, int y) { Add({"pointer", {x, y}, {}}); }
size_t RecordingSender::Count(const std::string& what) const {
  size_t n = 0;
  for (auto& a : actions) n += a.what == what;
  return n;
}

std::string MakePageImage(const std::string& path) {
  platform::Image img;
  const int w = 1600, h = 1200;
  img.Create(w, h);
  // Top 80 rows form the title band; below it, every pixel whose x or y is a multiple of 100 is
  // grid, e.g. (300, 150) but not (301, 150).
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0xFFFFFFFF;
      if (y < 80)
        c = 0xFF2F6FC8;  // title band
      else if (x % 100 == 0 || y % 100 == 0)
        c = 0xFFC8DCF0;  // grid
      img.Row(y)[x] = c;
    }
  img.Save(path);
  return path;
}

Demo& Create(int x, int y, const std::string& workDir) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = u"BoardDemoMain";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Stays false if registration fails, so the next Create tries again.
    registered = RegisterClassExW(&wc) != 0;
  }
  g_demo = new Demo;
  Demo& d = *g_demo;
  // The window is made one scrollbar width larger in each direction, leaving room for the view's
  // two scrollbars.
  const int sb = GetSystemMetrics(SM_CXVSCROLL);
  d.main = CreateWindowExW(0, u"BoardDemoMain", u"Whiteboard", WS_POPUP | WS_VISIBLE, x, y, kViewWidth + sb,
                           kViewHeight + sb, nullptr, nullptr, nullptr, nullptr);
  d.view = std::make_unique<PageBoardView::CDocumentPageBoardView>();
  d.view->Create(d.main, RECT{0, 0, kViewWidth + sb, kViewHeight + sb}, WS_HSCROLL | WS_VSCROLL);
  d.pagePath = MakePageImage(workDir + "/demo-page.jpg");
  d.view->LoadPageImage(platform::utf8_to_utf16(d.pagePath));
  d.view->SetTool(PageBoardView::BOARD_TOOL_PEN);
  d.view->SetBoardSender(&d.sender);
  d.view->SetPenWidth(3);
  d.view->SetTextFontHeight(20);
  d.view->SetNotify(d.main, kToolsRefresh);
  return d;
}

Demo& Get() { return *g_demo; }

void Destroy() {
  if (!g_demo) return;
  // The view goes first, while its parent window still exists.
  g_demo->view.reset();
  if (IsWindow(g_demo->main)) DestroyWindow(g_demo->main);
  delete g_demo;
  g_demo = nullptr;
}

}  // namespace board_demo
