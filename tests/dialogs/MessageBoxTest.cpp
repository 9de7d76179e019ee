// The skinned message box: buttons, texts, results and icon by type, the
// close button, the caption, sizing to the text (against reviewed reference
// pictures), failure without the skin window, and the program's message box
// seam.
#include <filesystem>
#include <optional>

#include "../uiengine/ProductSkinWindow.h"
#include "PopupFixture.h"
#include "app/MessageBox.h"
#include "dialogs/CMessageBox.h"
#include "platform/widgets/Dialogs.h"
#include "tests/support/Serve.h"
#include "tests/support/Windows.h"

using namespace popup_test;

namespace {

// The program's box (OpenMessageBox), the loop served until it is answered.
int AskProgramBox(HWND owner, const char16_t* text, unsigned type) {
  std::optional<int> button;
  auto box = OpenMessageBox(text, type, owner, nullptr, [&](int pressed) { button = pressed; });
  test_support::ServeUntil([&] { return button.has_value(); });
  return *button;
}

const std::string kReferences = std::string(LUMORA_SOURCE_DIR) + "/tests/dialogs/golden/";
const std::string kRenders = std::string(LUMORA_BINARY_DIR) + "/golden-dialogs/";

struct BoxCase {
  unsigned type;
  std::vector<std::u16string> texts;  // visible buttons, left to right
  std::vector<int> results;
  int closeResult;
  int icon;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << "type 0x" << std::hex << c.type; }

class MessageBoxTypes : public PopupTest, public ::testing::WithParamInterface<BoxCase> {};

std::u16string Text(duPlugin* p) { return p && p->text() ? std::u16string(p->text()) : std::u16string(); }

// Checks what the box shows, then clicks `button` (0 for the close button).
void Inspect(const BoxCase& c, int button, RECT* windowRect) {
  HWND box = CMessageBox::Current();
  ASSERT_TRUE(box);
  GetWindowRect(box, windowRect);
  const int n = static_cast<int>(c.texts.size());
  std::vector<int> lefts;
  for (int i = 1; i <= 4; ++i) {
    duPlugin* b = Control(box, (u"button_" + platform::utf8_to_utf16(std::to_string(i))).c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->visible() != 0, i <= n) << "button_" << i;
    if (i > n) continue;
    EXPECT_EQ(Text(b), c.texts[static_cast<size_t>(i - 1)]) << "button_" << i;
    RECT r{};
    b->GetRect(&r);
    lefts.push_back(r.left);
    // right-aligned, 15 pixels apart and from the right edge
    EXPECT_EQ(r.left, (windowRect->right - windowRect->left) - (n - (i - 1)) * (80 + 15)) << "button_" << i;
  }
  for (int i = 1; i <= 4; ++i) {
    duPlugin* icon = Control(box, (u"message_icon_" + platform::utf8_to_utf16(std::to_string(i))).c_str());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->visible() != 0, i == c.icon) << "message_icon_" << i;
  }
  const POINT at = ControlCentre(
      box, button == 0 ? u"button_close" : (u"button_" + platform::utf8_to_utf16(std::to_string(button))).c_str());
  Click(at.x, at.y);
}

TEST_P(MessageBoxTypes, ShowsTheButtonsAndIconAndReturnsEachResult) {
  const BoxCase c = GetParam();
  const int n = static_cast<int>(c.texts.size());
  for (int button = 0; button <= n; ++button) {
    RECT wr{};
    Steps({[&] { Inspect(c, button, &wr); }});
    const int result = ShowBox(owner_, u"短消息", u"标题", c.type);
    EXPECT_EQ(result, button == 0 ? c.closeResult : c.results[static_cast<size_t>(button - 1)]) << "button " << button;
    EXPECT_EQ(CMessageBox::Current(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MessageBoxTypes,
                         ::testing::Values(BoxCase{0x00, {u"确定"}, {1}, 1, 1},
                                           BoxCase{0x01 | 0x30, {u"确定", u"取消"}, {1, 2}, 2, 4},
                                           BoxCase{0x02 | 0x10, {u"终止", u"重试", u"忽略"}, {3, 4, 5}, 5, 3},
                                           BoxCase{0x03 | 0x40, {u"是", u"否", u"取消"}, {6, 7, 2}, 2, 1},
                                           BoxCase{0x04 | 0x20, {u"是", u"否"}, {6, 7}, 7, 2},
                                           BoxCase{0x05 | 0x50 | 0x100, {u"重试", u"取消"}, {4, 2}, 2, 1},
                                           // another type shows only button_1 with the skin's own text
                                           BoxCase{0x06, {u"确定"}, {0}, 0, 1}, BoxCase{0x0F, {u"确定"}, {0}, 0, 1}));

class MessageBoxLayout : public PopupTest {
 protected:
  // Opens the box with `text`, keeps its rectangle, its text control's
  // rectangle and a picture, then closes it.
  void Open(const std::u16string& text, const char16_t* caption, RECT* window, RECT* textRect, std::u16string* title,
            const std::string& picture = "") {
    Steps({[&] {
      HWND box = CMessageBox::Current();
      ASSERT_TRUE(box);
      GetWindowRect(box, window);
      Control(box, u"message_text")->GetRect(textRect);
      *title = Text(duWindowManager::Instance()->duGetWindow(box));
      UpdateWindow(box);
      if (!picture.empty()) ComparePicture(box, picture);
      const POINT at = ControlCentre(box, u"button_close");
      Click(at.x, at.y);
    }});
    EXPECT_EQ(ShowBox(owner_, text.c_str(), caption, MB_OK | MB_ICONINFORMATION), 1);
  }
  static void ComparePicture(HWND box, const std::string& file) {
    platform::Image shot;
    ASSERT_TRUE(platform::SnapshotWindow(box, &shot));
    std::filesystem::create_directories(kRenders);
    auto pixel = [&](int x, int y) {
      const uint32_t p = shot.Frame(0).Row(y)[x];
      return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    const std::string render = kRenders + file;
    ASSERT_TRUE(WritePng(shot.Width(), shot.Height(), pixel, render));
    duPicture expected;
    ASSERT_TRUE(ReadPng(kReferences + file, &expected)) << "no reference; review " << render;
    const int differing = CountDiffering(expected, shot.Width(), shot.Height(), pixel);
    EXPECT_GE(differing, 0) << file << ": size changed; review " << render;
    EXPECT_LE(differing, 40) << file << ": differs from the reference; review " << render;
  }
};

TEST_F(MessageBoxLayout, AShortTextSitsInTheMiddleAndTheWindowKeepsItsSize) {
  RECT w{}, t{};
  std::u16string title;
  Open(u"文件已保存。", nullptr, &w, &t, &title, "msgbox_short.png");
  EXPECT_EQ(w.right - w.left, 340);
  EXPECT_EQ(w.bottom - w.top, 150);
  EXPECT_EQ(title, u"提示");  // no caption
  // the skin gives the text 54 pixels from y 46; one line moves down by half the spare room
  EXPECT_GT(t.top, 46 + 10);
  EXPECT_LT(t.bottom - t.top, 30);
}

TEST_F(MessageBoxLayout, ALongLineWidensTheWindowAndManyLinesMakeItTaller) {
  RECT w{}, t{};
  std::u16string title;
  Open(
      u"您当前已经在教室中，进入新教室需要先退出当前所在的教室，您确定现在就要退出当前教室吗？请在退出之前保存好您的笔"
      u"记和课件，以免丢失。",
      u"", &w, &t, &title, "msgbox_long.png");
  EXPECT_EQ(title, u"提示");  // an empty caption too
  EXPECT_GT(w.right - w.left, 340);
  const int wideWidth = w.right - w.left;
  // the text control grew with the window, 20 pixels from its right edge
  EXPECT_EQ(t.right, wideWidth - 20);

  std::u16string lines;
  for (int i = 0; i < 12; ++i) lines += u"第" + platform::utf8_to_utf16(std::to_string(i + 1)) + u"行\r\n";
  Open(lines, u"标题", &w, &t, &title);
  EXPECT_EQ(title, u"标题");
  EXPECT_EQ(w.right - w.left, 340);
  EXPECT_GT(w.bottom - w.top, 150 + 100);
  EXPECT_EQ(t.bottom, (w.bottom - w.top) - 54);
}

TEST_F(MessageBoxLayout, TheProgramsMessageBoxIsTheSkinnedOne) {
  RegisterSkinMessageBox();
  Steps({[&] {
    HWND box = CMessageBox::Current();
    ASSERT_TRUE(box);
    EXPECT_EQ(Text(Control(box, u"message_text")), u"您确定要退出吗?");
    const POINT at = ControlCentre(box, u"button_2");
    Click(at.x, at.y);
  }});
  EXPECT_EQ(AskProgramBox(owner_, u"您确定要退出吗?", 1), kIdCancel);
  SetMessageBoxHandler(nullptr);
}

// Without the skin window the box cannot be made: -1, nothing shown.
TEST(MessageBoxWithoutSkin, GivesMinusOne) {
  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::Automatic));
  if (duWindowManager* m = duWindowManager::Instance()) m->Destroy();
  platform::SetDialogHook([](HWND) {});
  EXPECT_EQ(ShowBox(nullptr, u"x", nullptr, 0), -1);
  platform::SetDialogHook(nullptr);
}

// On the headless display with nobody to answer, the box answers with its
// first button at once (a program run headless never hangs on a message);
// a test's hook is handed the box once it is up.
TEST(MessageBoxHeadless, AnswersTheFirstButtonUnlessATestDrivesIt) {
  ASSERT_TRUE(test_support::StartHeadlessWindows());
  ASSERT_NE(duLoadStyleW(popup_test::SkinFolder().c_str(), 1), nullptr);
  RegisterSkinMessageBox();
  EXPECT_EQ(AskProgramBox(nullptr, u"x", MB_YESNO), kMbIdYes);
  EXPECT_EQ(AskProgramBox(nullptr, u"x", 0x05), kMbIdRetry);
  HWND hooked = nullptr;
  platform::SetDialogHook([&](HWND box) {
    hooked = box;
    EXPECT_EQ(box, CMessageBox::Current());
    PostMessageW(box, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(AskProgramBox(nullptr, u"x", MB_YESNO), kMbIdNo);
  EXPECT_NE(hooked, nullptr);
  platform::SetDialogHook(nullptr);
  SetMessageBoxHandler(nullptr);
  duWindowManager::Instance()->Destroy();
}

}  // namespace

namespace {

// Closing the box from the window manager or with Escape answers as its close
// button does; Enter as its first button.
class MessageBoxKeys : public popup_test::PopupTest {};

TEST_F(MessageBoxKeys, CloseAndEscapeGiveTheCloseResultAndEnterTheFirstButton) {
  struct Way {
    std::function<void(HWND)> act;
    int expected;
  };
  const Way ways[] = {
      {[](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); }, 7},
      {[](HWND) {
         platform::InjectKey(VK_ESCAPE, true);
         platform::InjectKey(VK_ESCAPE, false);
       },
       7},
      {[](HWND) {
         platform::InjectKey(VK_RETURN, true);
         platform::InjectKey(VK_RETURN, false);
       },
       6},
  };
  for (const Way& way : ways) {
    Steps({[&] {
      HWND box = CMessageBox::Current();
      ASSERT_TRUE(box);
      SetActiveWindow(box);
      SetFocus(box);
      way.act(box);
    }});
    EXPECT_EQ(ShowBox(owner_, u"继续吗?", nullptr, MB_YESNO | 0x20), way.expected);
  }
}

}  // namespace
