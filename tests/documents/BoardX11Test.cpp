// The demo whiteboard on a real X server, drawn on with xdotool as a user
// would: one drag per tool gives the expected reports and pixels, the text
// box takes typed text, the wheel scrolls, and the saved JPEG matches a
// screenshot of the window. Screenshots land beside the binary (board-*.png).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "tests/support/Windows.h"
#include "tests/documents/demo/BoardDemo.h"

namespace {

constexpr int kX = 100, kY = 100;  // where the demo window sits on the screen

std::string At(int x, int y) { return std::to_string(kX + x) + " " + std::to_string(kY + y); }
// Each case has its own folder: the cases run in parallel, and one writing
// the demo page while another loads it gave a half-written picture.
std::string OutDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir =
      std::string(LUMORA_BINARY_DIR) + "/tests/documents/board-x11/" + (info ? info->name() : "any");
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs a command in a helper thread so the window loop keeps running while
// xdotool talks to the server.
class User {
 public:
  void Run(const std::string& command) {
    Join();
    done_ = false;
    thread_ = std::thread([this, command] {
      if (std::system(command.c_str()) != 0) failed_ = true;
      done_ = true;
      PostMessageW(board_demo::Get().main, WM_NULL, 0, 0);
    });
  }
  bool Done() const { return done_; }
  bool Failed() const { return failed_; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  ~User() { Join(); }

 private:
  std::thread thread_;
  std::atomic<bool> done_{true};
  std::atomic<bool> failed_{false};
};

// Pumps until the condition holds; false after 15 s.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  SetTimer(board_demo::Get().main, 99, 50, nullptr);
  MSG m;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(board_demo::Get().main, 99);
  return true;
}

class BoardX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
    board_demo::Demo& d = board_demo::Create(kX, kY, OutDir());
    ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(d.main); }));
    SetActiveWindow(nullptr);
    SetActiveWindow(d.main);
    SetFocus(d.main);
  }
  void TearDown() override {
    user_.Join();
    board_demo::Destroy();
  }
  // Runs the xdotool steps and waits until they are done and `n` new actions arrived.
  void Act(const std::string& steps, size_t n) {
    auto& d = board_demo::Get();
    const size_t before = d.sender.actions.size();
    user_.Run("xdotool " + steps);
    // The release must have arrived too, or it would land on the next tool.
    ASSERT_TRUE(PumpUntil([&] {
      return user_.Done() && d.sender.actions.size() >= before + n && (GetKeyState(VK_LBUTTON) & 0x8000) == 0 &&
             GetCapture() == nullptr;
    })) << steps
        << ": " << d.sender.actions.size() - before << " actions";
    ASSERT_FALSE(user_.Failed());
  }
  COLORREF Board(int x, int y) { return GetPixel(board_demo::Get().view->BoardDC(), x, y); }
  User user_;
};

std::string Drag(std::initializer_list<std::pair<int, int>> path) {
  auto it = path.begin();
  std::string s = "mousemove " + At(it->first, it->second) + " mousedown 1";
  for (++it; it != path.end(); ++it) s += " mousemove " + At(it->first, it->second);
  return s + " mouseup 1";
}

TEST_F(BoardX11Test, EveryToolDrawsByMouseAndReportsIt) {
  auto& d = board_demo::Get();
  auto& view = *d.view;
  auto& acts = d.sender.actions;
  const long red = RGB(132, 0, 0);
  using V = std::vector<long>;

  view.SetTool(PageBoardView::BOARD_TOOL_PEN);
  Act(Drag({{50, 150}, {80, 160}, {120, 190}}), 2);
  EXPECT_EQ(acts.back().what, "line");
  EXPECT_EQ(acts.back().values, (V{0, 3, red, 80, 160, 120, 190}));
  EXPECT_EQ(Board(80, 160), static_cast<COLORREF>(red));

  view.SetTool(PageBoardView::BOARD_TOOL_LINE);
  const size_t linesBefore = d.sender.Count("line");
  Act(Drag({{50, 250}, {150, 300}, {200, 320}}), 1);
  EXPECT_EQ(d.sender.Count("line"), linesBefore + 1) << "one report for the whole drag";
  EXPECT_EQ(acts.back().values, (V{0, 3, red, 50, 250, 200, 320}));

  view.SetTool(PageBoardView::BOARD_TOOL_AXIS_LINE);
  Act(Drag({{250, 150}, {400, 170}}), 1);
  EXPECT_EQ(acts.back().values, (V{0, 3, red, 250, 150, 400, 150}));
  EXPECT_EQ(Board(310, 150), static_cast<COLORREF>(red));

  view.SetTool(PageBoardView::BOARD_TOOL_ERASER);
  Act(Drag({{300, 140}, {310, 140}}), 2);
  EXPECT_EQ(acts.back().what, "erase");
  EXPECT_EQ(Board(310, 150), RGB(255, 255, 255)) << "the page shows again";

  view.SetTool(PageBoardView::BOARD_TOOL_MARK);
  Act("mousemove " + At(500, 200) + " click 1", 1);
  EXPECT_EQ(acts.back().what, "mark");
  EXPECT_EQ(acts.back().values, (V{500, 200}));

  view.SetTool(PageBoardView::BOARD_TOOL_POINTER);
  Act("mousemove " + At(600, 300) + " click 1", 1);
  EXPECT_EQ(acts.back().what, "pointer");
  EXPECT_EQ(acts.back().values, (V{600, 300}));

  // The picker takes the title band's blue into the pen and hands back.
  view.SetTool(PageBoardView::BOARD_TOOL_PEN);
  view.SetTool(PageBoardView::BOARD_TOOL_PICKER);
  const size_t before = acts.size();
  user_.Run("xdotool mousemove " + At(20, 30) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return user_.Done() && view.Tool() == PageBoardView::BOARD_TOOL_PEN; }));
  EXPECT_EQ(acts.size(), before);
  EXPECT_GT(GetBValue(view.PenColour()), 150);
  EXPECT_LT(GetRValue(view.PenColour()), 100);

  // Text: a click opens the box, typing fills it, a click outside commits.
  view.SetTool(PageBoardView::BOARD_TOOL_TEXT);
  user_.Run("xdotool mousemove " + At(100, 400) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return user_.Done() && IsWindowVisible(view.TextBox().Window()); }));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == view.TextBox().Window(); }));
  user_.Run("xdotool type --delay 20 'Hi & bye'");
  ASSERT_TRUE(PumpUntil([&] { return user_.Done() && view.TextBox().Text() == u"Hi & bye"; }))
      << platform::utf16_to_utf8(view.TextBox().Text());
  UpdateWindow(d.main);
  std::system(("xwd -root -silent | convert xwd:- " + OutDir() + "/board-text-box.png").c_str());
  Act("mousemove " + At(700, 500) + " click 1", 1);
  EXPECT_EQ(acts.back().what, "text");
  EXPECT_EQ(acts.back().text, u"Hi & bye");
  EXPECT_EQ(acts.back().values, (V{20, RGB(120, 0, 0), 100, 400, 400, 460}));
  EXPECT_FALSE(IsWindowVisible(view.TextBox().Window()));
}

TEST_F(BoardX11Test, WheelScrollsAndIsReported) {
  auto& d = board_demo::Get();
  // The wheel goes to the window with the keyboard focus.
  SetFocus(d.view->Window());
  Act("mousemove " + At(300, 300) + " click 5", 1);
  EXPECT_EQ(d.sender.actions.back().what, "scroll");
  EXPECT_EQ(d.sender.actions.back().values[0], 0);
  EXPECT_GT(d.sender.actions.back().values[1], 0);
  EXPECT_EQ(d.view->ScrollPos().y, d.sender.actions.back().values[1]);
}

TEST_F(BoardX11Test, SavedJpegMatchesTheScreen) {
  if (std::system("command -v compare >/dev/null && command -v xwd >/dev/null") != 0)
    GTEST_SKIP() << "xwd or ImageMagick missing";
  auto& d = board_demo::Get();
  d.view->SetTool(PageBoardView::BOARD_TOOL_PEN);
  Act(Drag({{100, 150}, {300, 250}, {500, 160}}), 2);
  d.view->SetTool(PageBoardView::BOARD_TOOL_MARK);
  Act("mousemove " + At(400, 400) + " click 1", 1);
  d.view->DrawText(RGB(0, 0, 160), u"System", 28, 60, 300, 700, 360, u"Saved & shown", 0);
  const std::string jpg = OutDir() + "/board-saved.jpg";
  std::filesystem::remove(jpg);
  d.view->chooseSavePath = [&] { return platform::utf8_to_utf16(jpg); };
  d.view->SavePageImage();
  ASSERT_TRUE(std::filesystem::exists(jpg));
  UpdateWindow(d.main);
  PumpUntil([] { return true; });
  const std::string shot = OutDir() + "/board-screen.png";
  ASSERT_EQ(std::system(("xwd -root -silent | convert xwd:- " + shot).c_str()), 0);
  const std::string crop = std::to_string(board_demo::kViewWidth) + "x" + std::to_string(board_demo::kViewHeight);
  const std::string cmd = "compare -metric PSNR \\( " + jpg + " -crop " + crop + "+0+0 +repage \\) \\( " + shot +
                          " -crop " + crop + "+" + std::to_string(kX) + "+" + std::to_string(kY) +
                          " +repage \\) null: 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  EXPECT_GT(std::atof(out.c_str()), 30.0) << out;
}

}  // namespace
