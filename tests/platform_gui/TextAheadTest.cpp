// The text context made ahead: the thread that asked for it measures its
// text exactly as a thread that made its own, and a window's first message
// and text on a new thread never wait for a library another thread loads.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/Gdi.h"
#include "platform/gfx/TextAhead.h"
#include "platform/gui/Window.h"
#include "tests/support/LoaderLock.h"

namespace {

LOGFONTW Font(const char16_t* face, int height, int weight) {
  LOGFONTW f;
  f.lfHeight = height;
  f.lfWeight = weight;
  for (int i = 0; face[i] && i < 31; ++i) f.lfFaceName[i] = face[i];
  return f;
}

// Every figure the layer gives of these texts in these fonts.
std::vector<long> Measures(const std::vector<LOGFONTW>& fonts) {
  std::vector<long> out;
  HDC dc = CreateCompatibleDC(nullptr);
  for (const LOGFONTW& f : fonts) {
    HFONT font = CreateFontIndirectW(&f);
    const HGDIOBJ before = SelectObject(dc, font);
    TEXTMETRICW m;
    GetTextMetricsW(dc, &m);
    out.insert(out.end(), {m.tmAscent, m.tmDescent, m.tmAveCharWidth});
    for (const char16_t* text : {u"登录", u"记住密码 Remember", u"0123456789", u"W"}) {
      SIZE size{};
      GetTextExtentPoint32W(dc, text, static_cast<int>(std::u16string(text).size()), &size);
      out.insert(out.end(), {size.cx, size.cy});
    }
    SelectObject(dc, before);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return out;
}

// One test: a process makes one context ahead.
TEST(TextAhead, TheThreadThatAskedMeasuresAsOneThatMadeItsOwn) {
  const std::vector<LOGFONTW> fonts = {Font(u"微软雅黑", 12, 400), Font(u"微软雅黑", 14, 700), Font(u"Arial", -13, 400),
                                       Font(u"Tahoma", 20, 700)};
  std::vector<long> own, ahead;
  std::thread([&] { own = Measures(fonts); }).join();
  std::thread([&] {
    platform::PrepareTextAhead();
    // some fonts handed over, as the skin names them, with the characters
    // of its first window, from another thread
    std::thread([&] { platform::PrepareFontsAhead({fonts[0], fonts[1]}, u"登录帐号 Lumora"); }).join();
    ahead = Measures(fonts);
    // handed over once the context is taken: nothing to do, nothing waits
    platform::PrepareFontsAhead({fonts[2]});
    platform::PrepareTextAhead();
    EXPECT_EQ(Measures(fonts), ahead);
  }).join();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(ahead, own);
}

LRESULT Answer(HWND w, UINT m, WPARAM wp, LPARAM lp) { return m == WM_USER ? 42 : DefWindowProcW(w, m, wp, lp); }

// A window made, sent a message and drawn on, with text, on a thread that
// begins while another thread holds the dynamic loader's lock.
TEST(TextAhead, AWindowsFirstMessageAndTextDoNotWaitForALibraryLoad) {
  ASSERT_TRUE(platform::InitWindowSystem(platform::DisplayKind::Headless));
  WNDCLASSEXW wc;
  wc.lpfnWndProc = Answer;
  wc.lpszClassName = u"AheadTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HeldLoaderLock loading(LOADER_LOCK_HOLDER);
  ASSERT_TRUE(loading.Held());
  auto drawn = std::async(std::launch::async, [] {
    HWND w = CreateWindowExW(0, u"AheadTest", u"w", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr, nullptr, nullptr);
    const LRESULT answer = SendMessageW(w, WM_USER, 0, 0);
    HDC dc = GetDC(w);
    RECT r{0, 0, 100, 40};
    DrawTextW(dc, u"登录 Lumora", -1, &r, DT_SINGLELINE);
    ReleaseDC(w, dc);
    DestroyWindow(w);
    return answer;
  });
  const bool inTime = drawn.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  loading.Release();
  EXPECT_TRUE(inTime) << "the thread's first window or text waited for the library being loaded";
  EXPECT_EQ(drawn.get(), 42);
}

}  // namespace
