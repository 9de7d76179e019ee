// The common dialogs on the headless display, answered by injected input
// from the dialog hook, and the file dialogs through a stand-in for zenity.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/PlainDialog.h"
#include "platform/gui/Window.h"
#include "tests/support/Serve.h"
#include "tests/support/TempDir.h"
#include "tests/support/Windows.h"

namespace platform {
const std::array<COLORREF, 48>& ColorDialogBasicColors();
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Keys(const std::vector<UINT>& keys) {
  for (UINT k : keys) {
    platform::InjectKey(k, true);
    platform::InjectKey(k, false);
  }
}

void Type(const std::string& text) {
  for (char16_t c : platform::utf8_to_utf16(text)) platform::InjectChar(c);
}

// Each dialog shows without a loop of its own, as the program opens it, and
// the loop is served until it has answered.

// The plain box: the button it was answered with, or the one it answers
// with when no display can show it.
int AskPlainBox(const std::u16string& text, const std::u16string& caption, UINT type) {
  std::optional<int> button;
  auto box = platform::OpenFallbackMessageBox(nullptr, text, caption, type, [&](int pressed) { button = pressed; });
  if (!box) return platform::FallbackDefaultButton(type);
  test_support::ServeUntil([&] { return button.has_value(); });
  return *button;
}

// The file chooser (or the typed-path box alone): what it answered.
platform::FileDialogAnswer Choose(const platform::FileDialogRequest& r, bool pathBox = false) {
  std::optional<platform::FileDialogAnswer> answer;
  auto answered = [&](platform::FileDialogAnswer a) { answer = std::move(a); };
  auto run = pathBox ? platform::OpenPathBoxRun(r, answered) : platform::OpenFileDialog(r, answered);
  test_support::ServeUntil([&] { return answer.has_value(); });
  return *answer;
}

// The colour dialog: whether a colour was chosen and which; nothing when no
// display can show it.
struct ColourChoice {
  bool chosen = false;
  COLORREF colour = 0;
};
std::optional<ColourChoice> ChooseColour(COLORREF initial, COLORREF* custom) {
  std::optional<ColourChoice> choice;
  auto run = platform::OpenColorDialog(nullptr, initial, custom, [&](bool chosen, COLORREF colour) {
    choice = ColourChoice{chosen, colour};
  });
  if (!run) return std::nullopt;
  test_support::ServeUntil([&] { return choice.has_value(); });
  return choice;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test_support::StartHeadlessWindows(1024, 768)); }
  void TearDown() override {
    platform::SetDialogHook(nullptr);
    platform::SetFileDialogProgram("");
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    platform::ShutdownWindowSystem();
  }
};

TEST_F(Dialogs, PlainMessageBoxAnswersByItsTypeAndAlwaysWritesStderr) {
  struct Case {
    UINT type;
    UINT key;
    int result;
  } cases[] = {
      {MB_OK, VK_RETURN, IDOK},
      {MB_OK, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, VK_RETURN, IDOK},
      {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_YESNO, VK_RETURN, IDYES},
      {MB_YESNO, VK_ESCAPE, IDNO},
      {MB_YESNOCANCEL | MB_ICONERROR, VK_ESCAPE, IDCANCEL},
  };
  for (const Case& c : cases) {
    bool shown = false;
    platform::SetDialogHook([&](HWND dialog) {
      shown = IsWindowVisible(dialog) != FALSE;
      Keys({c.key});
    });
    testing::internal::CaptureStderr();
    int got = AskPlainBox(u"皮肤未能载入", u"Lumora", c.type);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.result) << "type " << c.type << " key " << c.key;
    EXPECT_TRUE(shown);
    EXPECT_NE(err.find("Lumora: 皮肤未能载入"), std::string::npos) << err;
  }
  // With nobody to answer on the headless display: stderr only, at once.
  platform::SetDialogHook(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(AskPlainBox(u"no display", u"", MB_YESNO), IDYES);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no display"), std::string::npos);
}

TEST_F(Dialogs, MessageBoxButtonsTakeClicks) {
  // The second button of an OK/Cancel box, clicked with the mouse.
  platform::SetDialogHook([](HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    // buttons: 80 x 28, 12 from the right and bottom edges, 8 apart
    const int x = r.right - 12 - 40, y = r.bottom - 12 - 14;
    platform::InjectMouseMove(x, y);
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
  });
  EXPECT_EQ(AskPlainBox(u"text", u"caption", MB_OKCANCEL), IDCANCEL);
}

TEST_F(Dialogs, ColourDialogChoosesAndKeepsTheCustomColours) {
  const auto& basic = platform::ColorDialogBasicColors();
  COLORREF custom[16] = {};
  custom[3] = RGB(1, 2, 3);

  struct Case {
    const char* name;
    std::vector<UINT> keys;
    bool chosen;
    COLORREF colour;       // the colour the caller has afterwards
    COLORREF firstCustom;  // custom[0] afterwards
  } cases[] = {
      {"walk and choose", {VK_RIGHT, VK_DOWN, VK_RETURN}, true, basic[10 + 1 + 8], 0},
      {"cancel keeps the colour", {VK_RIGHT, VK_ESCAPE}, false, basic[10], 0},
      {"add to custom, then choose", {VK_LEFT, 'A', VK_RETURN}, true, basic[9], basic[9]},
      {"wraps from the first row to the last", {VK_UP, VK_UP, VK_RETURN}, true, basic[10 + 32], 0},
  };
  for (const Case& c : cases) {
    std::fill(std::begin(custom), std::end(custom), 0);
    custom[3] = RGB(1, 2, 3);
    platform::SetDialogHook([&](HWND) { Keys(c.keys); });
    const auto choice = ChooseColour(basic[10], custom);
    ASSERT_TRUE(choice) << c.name;
    EXPECT_EQ(choice->chosen, c.chosen) << c.name;
    EXPECT_EQ(choice->chosen ? choice->colour : basic[10], c.colour) << c.name;
    EXPECT_EQ(custom[0], c.firstCustom) << c.name;
    EXPECT_EQ(custom[3], RGB(1, 2, 3)) << c.name << ": other custom colours stay";
  }
}

// The same contract with the mouse: swatches are clicked, a double click
// chooses, the mixer's bars are dragged.
TEST_F(Dialogs, ColourDialogTakesTheMouse) {
  const auto& basic = platform::ColorDialogBasicColors();
  // where things are, in the dialog's client area (body at 12, 40)
  const POINT basic9{12 + 1 * 22 + 9, 40 + 20 + 1 * 22 + 9};
  const POINT custom1{12 + 1 * 22 + 9, 40 + 20 + 6 * 22 + 24 + 9};
  const POINT redStart{212, 136 + 5}, redEnd{212 + 149, 136 + 5};
  struct Step {
    POINT at;
    int button;  // 1 press, 0 release, -1 only move there
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<UINT> keys;
    COLORREF colour;
  } cases[] = {
      {"double click on a basic colour", {{basic9, 1}, {basic9, 0}, {basic9, 1}, {basic9, 0}}, {}, basic[9]},
      {"click on a custom colour", {{custom1, 1}, {custom1, 0}}, {VK_RETURN}, RGB(30, 160, 60)},
      {"red dragged to the end", {{redStart, 1}, {redEnd, -1}, {redEnd, 0}}, {VK_RETURN}, RGB(255, 0, 0)},
  };
  for (const Case& c : cases) {
    platform::SetDialogHook([&](HWND dialog) {
      for (const Step& step : c.steps) {
        POINT p = step.at;
        ClientToScreen(dialog, &p);
        platform::InjectMouseMove(p.x, p.y);
        if (step.button >= 0) platform::InjectMouseButton(0, step.button == 1);
      }
      Keys(c.keys);
    });
    COLORREF custom[16] = {RGB(200, 30, 30), RGB(30, 160, 60)};
    const auto choice = ChooseColour(0, custom);
    ASSERT_TRUE(choice) << c.name;
    EXPECT_TRUE(choice->chosen) << c.name;
    EXPECT_EQ(choice->colour, c.colour) << c.name;
  }
}

// Each plain dialog saved as the user sees it, for a look at it; the
// snapshots are taken from inside the dialog, then Escape ends it.
TEST_F(Dialogs, PlainDialogsSaveTheirPictures) {
  std::vector<std::string> saved;
  platform::SetDialogHook([&](HWND dialog) {
    UpdateWindow(dialog);
    const std::string png = std::string(LUMORA_BINARY_DIR) + "/dialog-" + std::to_string(saved.size()) + ".png";
    EXPECT_TRUE(platform::SaveSnapshotPng(dialog, png));
    saved.push_back(png);
    Keys({VK_ESCAPE});
  });
  COLORREF custom[16] = {RGB(200, 30, 30), RGB(30, 160, 60)};
  const auto colour = ChooseColour(RGB(42, 111, 214), custom);
  ASSERT_TRUE(colour);
  EXPECT_FALSE(colour->chosen);
  AskPlainBox(u"皮肤未能载入，请重新安装程序。The skin could not be loaded.", u"Lumora", MB_OKCANCEL | MB_ICONERROR);
  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Save;
  r.folder = u"/home/teacher/课件";
  r.fileName = u"whiteboard.jpg";
  Choose(r, true);
  EXPECT_EQ(saved.size(), 3u);
}

TEST_F(Dialogs, PathBoxChecksWhatWasTyped) {
  TempDir dir("lumora-dialogs");
  const std::string file = dir.str() + "/page.pdf";
  std::ofstream(file) << "x";
  struct Case {
    const char* name;
    platform::FileDialogKind kind;
    std::string typed;
    bool accepted;
    std::string path;
  } cases[] = {
      {"existing folder", platform::FileDialogKind::Folder, dir.str(), true, dir.str()},
      {"missing folder", platform::FileDialogKind::Folder, dir.str() + "/none", false, ""},
      {"existing file", platform::FileDialogKind::Open, file, true, file},
      {"missing file", platform::FileDialogKind::Open, dir.str() + "/none.pdf", false, ""},
      {"relative path", platform::FileDialogKind::Open, "page.pdf", false, ""},
      {"save adds the extension", platform::FileDialogKind::Save, dir.str() + "/shot", true, dir.str() + "/shot.jpg"},
      {"save into a missing folder", platform::FileDialogKind::Save, dir.str() + "/none/shot.jpg", false, ""},
  };
  for (const Case& c : cases) {
    platform::SetDialogHook([&](HWND) {
      Type(c.typed);
      Keys({VK_RETURN});
      // refused: the box stays open, and Escape then cancels it
      Keys({VK_ESCAPE});
    });
    platform::FileDialogRequest r;
    r.kind = c.kind;
    r.defaultExtension = u"jpg";
    platform::FileDialogAnswer a = Choose(r, true);
    EXPECT_EQ(a.chosen, c.accepted) << c.name;
    EXPECT_EQ(platform::utf16_to_utf8(a.path), c.path) << c.name;
  }
}

// A stand-in for zenity: records its arguments, answers as told.
class FakeZenity {
 public:
  FakeZenity(const TempDir& dir, const std::string& answer, int exitCode) : args_(dir.str() + "/args") {
    path_ = dir.str() + "/zenity";
    std::ofstream s(path_);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_ << "'\n";
    if (!answer.empty()) s << "printf '%s\\n' '" << answer << "'\n";
    s << "exit " << exitCode << "\n";
    s.close();
    chmod(path_.c_str(), 0755);
    platform::SetFileDialogProgram(path_);
  }
  std::string Args() const { return ReadFile(args_); }

 private:
  std::string path_;
  std::string args_;
};

TEST_F(Dialogs, FolderChoiceThroughZenityComesBack) {
  TempDir dir("lumora-dialogs");
  FakeZenity zenity(dir, "/home/teacher/课件", 0);
  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Folder;
  r.title = u"选择保存的文件夹";
  r.folder = u"/home/teacher";
  platform::FileDialogAnswer a = Choose(r);
  EXPECT_TRUE(a.chosen) << a.error;
  EXPECT_EQ(a.path, u"/home/teacher/课件");
  EXPECT_EQ(zenity.Args(), "--file-selection\n--directory\n--title=选择保存的文件夹\n--filename=/home/teacher/\n");
}

TEST_F(Dialogs, ZenityAnswersAreReadAsTheyAre) {
  // Files whose names hold line ends, as the chooser offers them.
  TempDir files("lumora-dialogs");
  const std::string broken = files.str() + "/第一课\n练习.pdf", ending = files.str() + "/notes\n";
  for (const std::string& f : {broken, ending}) std::ofstream(f) << "x";
  struct Case {
    const char* name;
    std::string answer;
    int exitCode;
    bool chosen;
    bool error;
  } cases[] = {
      {"chosen", "/tmp/a b.pdf", 0, true, false},
      {"cancelled", "", 1, false, false},
      {"failed", "", 255, false, true},
      {"not a full path", "a.pdf", 0, false, true},
      {"two lines", "/tmp/a\n/tmp/b", 0, false, true},
      {"a line end in the name", broken, 0, true, false},
      {"a line end at the name's end", ending, 0, true, false},
      // 作业.txt in GBK, from an archive unpacked here: no UTF-8
      {"a name in GBK", files.str() + "/\xD7\xF7\xD2\xB5.txt", 0, true, false},
  };
  for (const Case& c : cases) {
    TempDir dir("lumora-dialogs");
    FakeZenity zenity(dir, c.answer, c.exitCode);
    platform::FileDialogRequest r;
    r.filters = {{u"All available files", {u"*.pdf", u"*.ppt"}}, {u"a|b", {u"*.txt"}}};
    platform::FileDialogAnswer a = Choose(r);
    EXPECT_EQ(a.chosen, c.chosen) << c.name;
    EXPECT_EQ(!a.error.empty(), c.error) << c.name << ": " << a.error;
    if (c.chosen) {
      // the name's own bytes come back, and it reads as its name
      EXPECT_EQ(platform::utf16_to_path(a.path), c.answer) << c.name;
      EXPECT_EQ(platform::readable_path(a.path).find(u'\uFFFD'), std::u16string::npos) << c.name;
    }
    EXPECT_NE(zenity.Args().find("--file-filter=All available files | *.pdf *.ppt\n--file-filter=a/b | *.txt\n"),
              std::string::npos)
        << zenity.Args();
  }
}

// A save's request reaches the chooser whole: its filters in their order, the
// proposed name in its start folder, the question before a file is
// replaced, and the extension added to a name chosen without one.
TEST_F(Dialogs, ASavesRequestReachesTheChooser) {
  TempDir dir("lumora-dialogs");
  FakeZenity zenity(dir, dir.str() + "/board", 0);
  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Save;
  r.folder = u"/srv/pictures";
  r.fileName = u"snapshot";
  r.filters = {{u"JPEG(*.jpg)", {u"*.jpg", u"*.jpeg"}}, {u"PNG", {u"*.png"}}};
  r.defaultExtension = u"jpg";
  r.confirmOverwrite = true;
  platform::FileDialogAnswer a = Choose(r);
  ASSERT_TRUE(a.chosen) << a.error;
  EXPECT_EQ(platform::utf16_to_utf8(a.path), dir.str() + "/board.jpg");
  // a dialog without a title of its own is titled by what it does
  EXPECT_EQ(zenity.Args(),
            "--file-selection\n--save\n--confirm-overwrite\n--title=另存为\n--filename=/srv/pictures/snapshot\n"
            "--file-filter=JPEG(*.jpg) | *.jpg *.jpeg\n--file-filter=PNG | *.png\n");
}

// A chooser that goes while it is up (its classroom left, the program's
// end) ends its program at once and answers nothing.
TEST_F(Dialogs, AChooserThatGoesEndsItsProgram) {
  TempDir dir("lumora-dialogs");
  const std::string script = dir.str() + "/zenity", started = dir.str() + "/started";
  std::ofstream(script) << "#!/bin/sh\ntouch '" << started << "'\nexec sleep 120\n";
  chmod(script.c_str(), 0755);
  platform::SetFileDialogProgram(script);
  bool answered = false;
  auto run =
      platform::OpenFileDialog(platform::FileDialogRequest{}, [&](platform::FileDialogAnswer) { answered = true; });
  ASSERT_TRUE(run);
  // the chooser's program is up
  while (access(started.c_str(), F_OK) != 0) poll(nullptr, 0, 10);
  const auto start = std::chrono::steady_clock::now();
  run.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(answered);
}

TEST_F(Dialogs, MissingZenityFallsBackToThePathBox) {
  TempDir dir("lumora-dialogs");
  platform::SetFileDialogProgram(dir.str() + "/no-such-zenity");
  bool boxShown = false;
  platform::SetDialogHook([&](HWND) {
    boxShown = true;
    Type(dir.str());
    Keys({VK_RETURN});
  });
  platform::FileDialogRequest r;
  r.kind = platform::FileDialogKind::Folder;
  platform::FileDialogAnswer a = Choose(r);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(a.chosen);
  EXPECT_EQ(platform::utf16_to_utf8(a.path), dir.str());
}

}  // namespace
