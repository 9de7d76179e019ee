// Edit windows under a real X server, driven and read by the desktop's own
// tools: xdotool types into them (Chinese too), xclip reads and fills the
// clipboard and the selection, and the server shows the same pixels as the
// headless back end.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/Edit.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/widgets/RichEdit.h"
#include "platform/gui/ScrollBar.h"
#include "tests/support/Windows.h"
#include "tests/platform_gui/demo/RichDemo.h"

extern char** environ;

namespace {

std::map<int, int> g_changes;  // control id -> EN_CHANGE count

LRESULT HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(w) == EN_CHANGE) ++g_changes[LOWORD(w)];
  return DefWindowProcW(hwnd, m, w, l);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Pumps messages until `done` holds or ten seconds pass.
template <class Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    if (done()) return true;
    // Woken by the server at once: xdotool binds a spare key to a Chinese
    // character only for as long as its --delay, and the key must be
    // looked up meanwhile.
    pollfd fd{platform::GuiSystem::Get()->Backend().WaitFd(), POLLIN, 0};
    poll(&fd, fd.fd >= 0 ? 1 : 0, 5);
  }
  Pump();
  return done();
}

// Runs a tool while this thread keeps answering the X server (a tool that
// reads our selection needs us to serve it). Gives its exit status and
// output; -1 when it could not start or did not end in time.
int RunTool(std::vector<std::string> args, const std::string& input = {}, std::string* output = nullptr) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // A tool that stays behind (xclip serving its selection) must not hold
  // our pipe open, so only a caller that reads output gets one.
  if (output)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return -1;
  }
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  int status = -1;
  bool ended = false;
  std::string got;
  PumpUntil([&] {
    char buffer[4096];
    pollfd fd{out[0], POLLIN, 0};
    while (poll(&fd, 1, 0) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
    return ended;
  });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(out[0]);
    return -1;
  }
  char buffer[4096];
  pollfd fd{out[0], POLLIN, 0};
  while (poll(&fd, 1, 0) > 0) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  if (output) *output = got;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Utf8Text(HWND h) {
  std::u16string s(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
  return platform::utf16_to_utf8(s);
}

bool HaveTools() { return std::system("command -v xdotool >/dev/null 2>&1 && command -v xclip >/dev/null 2>&1") == 0; }

// xdotool types a character the keyboard lacks by mapping it to a spare key
// for that one press and taking the key back afterwards; a program that
// reads the press late (a loaded machine) finds the key meaning something
// else by then, as any X client would. The characters these tests type get
// keys of their own for the test's length, so xdotool presses those.
class SpareKeys {
 public:
  explicit SpareKeys(const std::u32string& chars) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(display_, &low, &high);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &per);
    if (!map) return;
    size_t next = 0;
    for (int code = low; code <= high && next < chars.size(); ++code) {
      bool spare = true;
      for (int i = 0; i < per; ++i) spare = spare && map[(code - low) * per + i] == NoSymbol;
      if (!spare) continue;
      KeySym sym = 0x01000000 | static_cast<KeySym>(chars[next++]);
      XChangeKeyboardMapping(display_, code, 1, &sym, 1);
      taken_.push_back(code);
    }
    XFree(map);
    XSync(display_, False);
  }
  ~SpareKeys() {
    if (!display_) return;
    for (int code : taken_) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display_, code, 1, &none, 1);
    }
    XCloseDisplay(display_);
  }
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

 private:
  Display* display_;
  std::vector<int> taken_;
};

class X11Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run through with-xvfb.sh)";
    if (!HaveTools()) GTEST_SKIP() << "xdotool or xclip missing";
    opensBefore_ = platform::X11InputMethodOpens();
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
    static bool registered = [] {
      WNDCLASSEXW wc;
      wc.lpfnWndProc = HostProc;
      wc.lpszClassName = u"EditWindow";
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    g_changes.clear();
  }
  void TearDown() override {
    if (host_ && IsWindow(host_)) DestroyWindow(host_);
    Pump();
    platform::ShutdownWindowSystem();
  }
  // The test window: a single-line edit (1), a password edit (2) and a
  // multi-line edit (3).
  void MakeWindow() {
    host_ = CreateWindowExW(0, u"EditWindow", u"edits", WS_POPUP | WS_VISIBLE, 40, 40, 360, 240, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(host_);
    single_ = Child(1, ES_AUTOHSCROLL, 10, 10, 300, 26);
    password_ = Child(2, ES_AUTOHSCROLL | ES_PASSWORD, 10, 46, 300, 26);
    multi_ = Child(3, ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 10, 82, 140, 120);
    ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  }
  HWND Child(int id, DWORD style, int x, int y, int w, int h) {
    HWND e = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, x, y, w, h, host_,
                             reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    EXPECT_TRUE(e);
    return e;
  }
  void Focus(HWND h) {
    SetFocus(h);
    Pump();
  }
  HWND host_ = nullptr, single_ = nullptr, password_ = nullptr, multi_ = nullptr;
  int opensBefore_ = 0;
};

// The input method is not opened with the display (it reads the locale's
// whole compose table before anything is shown) but once a window takes the
// keyboard; a window made before then types through it from the first key.
TEST_F(X11Edit, InputMethodOpensWhenAWindowFirstTakesTheKeyboard) {
  EXPECT_EQ(platform::X11InputMethodOpens(), opensBefore_) << "opened with the display";
  MakeWindow();
  Focus(single_);
  ASSERT_TRUE(PumpUntil([&] { return platform::X11InputMethodOpens() == opensBefore_ + 1; }));
  const SpareKeys keys(U"中文");
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "80", "ab 中文"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(single_) == "ab 中文"; })) << Utf8Text(single_);
  Focus(multi_);
  EXPECT_EQ(platform::X11InputMethodOpens(), opensBefore_ + 1) << "opened again";
}

TEST_F(X11Edit, TypedAndPastedTextMaskedWrappedAndUndone) {
  MakeWindow();
  Focus(single_);
  const SpareKeys keys(U"中文");
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "80", "hello 中文"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(single_) == "hello 中文"; })) << Utf8Text(single_);
  EXPECT_GE(g_changes[1], 8);

  // Pasted from another program's clipboard with Ctrl+V, then undone.
  ASSERT_EQ(RunTool({"xclip", "-selection", "clipboard", "-i"}, "+外部"), 0);
  ASSERT_TRUE(PumpUntil([] { return IsClipboardFormatAvailable(CF_UNICODETEXT); }));
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "ctrl+v"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(single_) == "hello 中文+外部"; })) << Utf8Text(single_);
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "ctrl+z"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(single_) == "hello 中文"; })) << Utf8Text(single_);

  // The password takes keys with the input method off and shows masks.
  Focus(password_);
  EXPECT_FALSE(platform::InputMethodEnabled());
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "15", "s3cret"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(password_) == "s3cret"; })) << Utf8Text(password_);
  EXPECT_EQ(g_changes[2], 6);

  // The multi-line edit wraps what does not fit and keeps Enter as CR LF.
  Focus(multi_);
  EXPECT_TRUE(platform::InputMethodEnabled());
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "15", "one two three four five six"}), 0);
  ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "15", "end"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(multi_) == "one two three four five six\r\nend"; })) << Utf8Text(multi_);
  EXPECT_GE(SendMessageW(multi_, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_GE(g_changes[3], 30);

  // What the server shows of the password: masks, the same for any text of
  // that length.
  Focus(host_);
  HWND other = Child(4, ES_AUTOHSCROLL | ES_PASSWORD, 10, 46, 300, 26);
  SetWindowTextW(other, u"qwerty");
  SetWindowPos(password_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  UpdateWindow(host_);
  UpdateWindow(password_);
  platform::Image masked, plain;
  ASSERT_TRUE(platform::SnapshotFromDisplay(password_, &masked));
  SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  UpdateWindow(other);
  ASSERT_TRUE(platform::SnapshotFromDisplay(other, &plain));
  EXPECT_EQ(masked.Frame(0).pixels, plain.Frame(0).pixels);
}

// Shifted characters among letters (a password, a chat line), typed while
// the program is busy so that the keys wait together: each comes in the
// order typed, with the input method (the edit) and without it (the
// password).
TEST_F(X11Edit, ShiftedCharactersKeepTheirPlaceAmongKeysThatWaited) {
  MakeWindow();
  const std::string typed = "a!b@c#d$e%f^g&h*i(j)k";
  for (HWND edit : {single_, password_}) {
    Focus(edit);
    // Not pumped meanwhile: every key is read from the server in one go.
    ASSERT_EQ(std::system(("xdotool type --delay 5 '" + typed + "'").c_str()), 0);
    EXPECT_TRUE(PumpUntil([&] { return Utf8Text(edit) == typed; })) << Utf8Text(edit);
  }
}

TEST_F(X11Edit, ClipboardAndSelectionRoundTripWithXclip) {
  MakeWindow();
  Focus(single_);
  SetWindowTextW(single_, u"剪贴板 copy ✓");
  SendMessageW(single_, EM_SETSEL, 0, -1);
  SendMessageW(single_, WM_COPY, 0, 0);
  std::string out;
  ASSERT_EQ(RunTool({"xclip", "-selection", "clipboard", "-o"}, "", &out), 0);
  EXPECT_EQ(out, "剪贴板 copy ✓");
  ASSERT_EQ(RunTool({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, "", &out), 0);
  EXPECT_NE(out.find("UTF8_STRING"), std::string::npos) << out;

  // The other way: another program's clipboard pasted into the edit.
  ASSERT_EQ(RunTool({"xclip", "-selection", "clipboard", "-i"}, "from xclip 外部"), 0);
  // xclip's child takes the clipboard a moment after its parent returns.
  ASSERT_TRUE(PumpUntil([] { return GetClipboardOwner() == nullptr; })) << "another program owns it";
  SetWindowTextW(single_, u"");
  SendMessageW(single_, WM_PASTE, 0, 0);
  EXPECT_EQ(Utf8Text(single_), "from xclip 外部");

  // Selecting with the keyboard offers the text as PRIMARY; a password never.
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "ctrl+a"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return SendMessageW(single_, EM_GETSEL, 0, 0) == MAKELPARAM(0, 13); }));
  ASSERT_EQ(RunTool({"xclip", "-selection", "primary", "-o"}, "", &out), 0);
  EXPECT_EQ(out, "from xclip 外部");
  Focus(password_);
  SetWindowTextW(password_, u"hunter2");
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "ctrl+a"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return SendMessageW(password_, EM_GETSEL, 0, 0) == MAKELPARAM(0, 7); }))
      << Utf8Text(password_) << " " << SendMessageW(password_, EM_GETSEL, 0, 0) << " focus "
      << (GetFocus() == password_);
  SendMessageW(password_, WM_COPY, 0, 0);
  ASSERT_EQ(RunTool({"xclip", "-selection", "primary", "-o"}, "", &out), 0);
  EXPECT_EQ(out, "from xclip 外部");
  ASSERT_EQ(RunTool({"xclip", "-selection", "clipboard", "-o"}, "", &out), 0);
  EXPECT_EQ(out, "from xclip 外部");
}

// Three edits with text, drawn by the layer and shown by the server.
HWND MakeEdits(HWND* parent) {
  *parent = CreateWindowExW(0, u"EditWindow", u"edits", WS_POPUP | WS_VISIBLE, 60, 50, 260, 200, nullptr, nullptr,
                            nullptr, nullptr);
  CreateWindowExW(0, u"EDIT", u"单行 single line", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 200, 24,
                  *parent, nullptr, nullptr, nullptr);
  CreateWindowExW(WS_EX_CLIENTEDGE, u"EDIT", u"secret", WS_CHILD | WS_VISIBLE | ES_PASSWORD, 10, 44, 200, 24, *parent,
                  nullptr, nullptr, nullptr);
  CreateWindowExW(0, u"EDIT", u"多行文本 wraps at the edge, 自动换行。\r\nSecond",
                  WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE, 10, 78, 160, 100, *parent, nullptr, nullptr,
                  nullptr);
  return *parent;
}

TEST_F(X11Edit, ServerShowsTheHeadlessPixels) {
  platform::ShutdownWindowSystem();
  ASSERT_TRUE(test_support::StartHeadlessWindows());
  HWND headless = nullptr;
  MakeEdits(&headless);
  Pump();
  platform::Image expected;
  ASSERT_TRUE(platform::SnapshotWindow(headless, &expected));
  DestroyWindow(headless);
  Pump();
  platform::ShutdownWindowSystem();

  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  MakeEdits(&host_);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  Pump();
  platform::Image shown;
  ASSERT_TRUE(platform::SnapshotFromDisplay(host_, &shown));
  ASSERT_EQ(shown.Width(), expected.Width());
  ASSERT_EQ(shown.Height(), expected.Height());
  int differing = 0, dark = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) {
      differing += shown.Row(y)[x] != expected.Row(y)[x];
      dark += (shown.Row(y)[x] & 0xFF) < 0x60;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(dark, 200) << "text is drawn";
}

// The chat's two rich edits: an input whose default format is blue, and a
// read-only talk view with a green header, a blue body and a picture.
void MakeChat(HWND parent, HWND* input, HWND* view) {
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN;
  *view = CreateWindowExW(0, platform::kRichEditClassName, u"", style | ES_AUTOVSCROLL | ES_READONLY, 10, 10, 300, 120,
                          parent, nullptr, nullptr, nullptr);
  *input =
      CreateWindowExW(0, platform::kRichEditClassName, u"", style, 10, 140, 300, 60, parent, nullptr, nullptr, nullptr);
  auto format = [](int twips, COLORREF colour) {
    CHARFORMATW f;
    f.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE;
    f.yHeight = twips;
    f.crTextColor = colour;
    const char16_t face[] = u"宋体";
    std::copy(std::begin(face), std::end(face), f.szFaceName);
    return f;
  };
  const CHARFORMATW blue = format(180, RGB(0, 0, 255)), green = format(200, RGB(0, 128, 0)),
                    body = format(240, RGB(0, 0, 255));
  SendMessageW(*input, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&blue));
  SendMessageW(*view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"12:00:00  你 对 所有人说：\t\r\n"));
  CHARRANGE all{0, -1};
  SendMessageW(*view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  SendMessageW(*view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&green));
  CHARRANGE end{1 << 30, 1 << 30};
  SendMessageW(*view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
  CHARRANGE bodyRange{};
  SendMessageW(*view, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&bodyRange));
  SendMessageW(*view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"大家好 x 上课了\r\n"));
  bodyRange.cpMax = -1;
  SendMessageW(*view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&bodyRange));
  SendMessageW(*view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&body));
  CHARRANGE x{bodyRange.cpMin + 4, bodyRange.cpMin + 5};
  SendMessageW(*view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&x));
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection32(18, 18, &bits);
  for (int i = 0; i < 18 * 18; ++i) static_cast<std::uint32_t*>(bits)[i] = i % 18 < 9 ? 0xFFFF8000u : 0xFFFFD000u;
  platform::RichObjects* objects = nullptr;
  SendMessageW(*view, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects));
  objects->InsertObject(picture, 5);
  DeleteObject(picture);
}

TEST_F(X11Edit, RichInputTakesXclipTextInItsFormat) {
  host_ = CreateWindowExW(0, u"EditWindow", u"chat", WS_POPUP | WS_VISIBLE, 40, 40, 330, 220, nullptr, nullptr, nullptr,
                          nullptr);
  HWND input = nullptr, view = nullptr;
  MakeChat(host_, &input, &view);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  ASSERT_EQ(RunTool({"xclip", "-selection", "clipboard", "-i"}, "粘贴 pasted\nline"), 0);
  // xclip's child takes the clipboard a moment after its parent returns;
  // we never owned it here, so wait for text to be offered, not for our loss.
  ASSERT_TRUE(PumpUntil([] { return IsClipboardFormatAvailable(CF_UNICODETEXT) && GetClipboardOwner() == nullptr; }))
      << "nobody offers the text";
  SetFocus(input);
  SendMessageW(input, WM_PASTE, 0, 0);
  std::u16string text(32, u'\0');
  text.resize(
      static_cast<std::size_t>(SendMessageW(input, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  EXPECT_EQ(text, u"粘贴 pasted\rline");
  CHARRANGE all{0, -1};
  SendMessageW(input, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  CHARFORMATW f;
  SendMessageW(input, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  EXPECT_TRUE(f.dwMask & CFM_COLOR);
  EXPECT_EQ(f.crTextColor, RGB(0, 0, 255));
  EXPECT_EQ(f.yHeight, 180);
  // Copying out gives other programs plain text, breaks as the clipboard
  // layer carries them (CR LF, as from an edit).
  SendMessageW(input, WM_COPY, 0, 0);
  std::string out;
  ASSERT_EQ(RunTool({"xclip", "-selection", "clipboard", "-o"}, "", &out), 0);
  EXPECT_EQ(out, "粘贴 pasted\r\nline");
}

TEST_F(X11Edit, RichTalkViewShowsTheHeadlessPixels) {
  platform::ShutdownWindowSystem();
  ASSERT_TRUE(test_support::StartHeadlessWindows());
  HWND headless = CreateWindowExW(0, u"EditWindow", u"chat", WS_POPUP | WS_VISIBLE, 40, 40, 330, 220, nullptr, nullptr,
                                  nullptr, nullptr);
  HWND input = nullptr, view = nullptr;
  MakeChat(headless, &input, &view);
  Pump();
  UpdateWindow(headless);
  platform::Image expected;
  ASSERT_TRUE(platform::SnapshotWindow(headless, &expected));
  if (const char* keep = std::getenv("LUMORA_KEEP_SHOT")) expected.Save(keep);
  DestroyWindow(headless);
  Pump();
  platform::ShutdownWindowSystem();

  ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11));
  host_ = CreateWindowExW(0, u"EditWindow", u"chat", WS_POPUP | WS_VISIBLE, 40, 40, 330, 220, nullptr, nullptr, nullptr,
                          nullptr);
  MakeChat(host_, &input, &view);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  Pump();
  UpdateWindow(host_);
  platform::Image shown;
  ASSERT_TRUE(platform::SnapshotFromDisplay(host_, &shown));
  ASSERT_EQ(shown.Width(), expected.Width());
  ASSERT_EQ(shown.Height(), expected.Height());
  int differing = 0, orange = 0, green = 0;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x) {
      const std::uint32_t p = shown.Row(y)[x];
      differing += p != expected.Row(y)[x];
      orange += (p & 0xFFFFFF) == 0xFF8000;
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      green += g > r + 60 && g > b + 60;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(orange, 9 * 18) << "the picture's left half";
  EXPECT_GT(green, 100) << "the header is green";
}

// The demo chat panel, typed into by xdotool: a face with F2, Enter sends,
// the talk view follows its end, and its text copied with the keyboard
// reaches xclip as plain text.
TEST_F(X11Edit, RichDemoPanelTypesSendsScrollsAndCopies) {
  const richdemo::Panel panel = richdemo::Create(40, 40);
  ASSERT_TRUE(panel.top);
  host_ = panel.top;
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(host_); }));
  Focus(panel.input);
  const SpareKeys keys(U"你好");
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "80", "hello 你好"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(panel.input) == "hello 你好"; })) << Utf8Text(panel.input);
  // Delete takes the character after the caret and types none of its own
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "Home", "Delete"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(panel.input) == "ello 你好"; })) << Utf8Text(panel.input);
  ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "15", "h"}), 0);
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "End"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(panel.input) == "hello 你好"; })) << Utf8Text(panel.input);
  platform::RichObjects* inputObjects = nullptr;
  SendMessageW(panel.input, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&inputObjects));
  ASSERT_TRUE(inputObjects);
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "F2"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return inputObjects->GetObjectCount() == 1; }));
  // Ctrl+Z from the keyboard takes the face back, Ctrl+Y brings it again.
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "ctrl+z"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return inputObjects->GetObjectCount() == 0; }));
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "ctrl+y"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return inputObjects->GetObjectCount() == 1; }));
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "Return"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Utf8Text(panel.input).empty(); })) << Utf8Text(panel.input);
  const std::string shown = Utf8Text(panel.view);
  EXPECT_NE(shown.find("我 对 所有人说："), std::string::npos) << shown;
  EXPECT_NE(shown.find("hello 你好\xEF\xBF\xBC"), std::string::npos) << "the text and its face: " << shown;
  platform::RichObjects* viewObjects = nullptr;
  SendMessageW(panel.view, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&viewObjects));
  ASSERT_TRUE(viewObjects);
  EXPECT_EQ(viewObjects->GetObjectCount(), 2) << "the line's face and the typed one";

  // A long talk view (its scroll bar's thumb hardly moves) gets a line at a
  // time: it follows its end.
  std::u16string earlier;
  for (int i = 0; i < 5000; ++i) earlier += u"an earlier line\r\n";
  CHARRANGE start{0, 0};
  SendMessageW(panel.view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
  SendMessageW(panel.view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(earlier.c_str()));
  Pump();
  UpdateWindow(host_);
  for (int i = 0; i < 12; ++i) {
    SendMessageW(panel.input, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"one more line"));
    ASSERT_TRUE(richdemo::Send(panel));
    Pump();  // a line at a time, as a class talks
    UpdateWindow(host_);
  }
  Pump();
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(panel.view, SB_VERT, &si));
  EXPECT_GT(si.nPos, 0);
  EXPECT_EQ(si.nPos + static_cast<int>(si.nPage), si.nMax + 1);
  // What the server shows of the view is what the view drew, lines moved
  // by the scrolls included.
  UpdateWindow(host_);
  platform::Image drawn, onServer;
  ASSERT_TRUE(platform::SnapshotWindow(host_, &drawn));
  ASSERT_TRUE(platform::SnapshotFromDisplay(host_, &onServer));
  ASSERT_EQ(drawn.Width(), onServer.Width());
  ASSERT_EQ(drawn.Height(), onServer.Height());
  int differing = 0;
  for (int y = richdemo::kView.top; y < richdemo::kView.bottom; ++y)
    for (int x = richdemo::kView.left; x < richdemo::kView.right; ++x)
      differing += (drawn.Row(y)[x] & 0xFFFFFF) != (onServer.Row(y)[x] & 0xFFFFFF);
  EXPECT_EQ(differing, 0);

  // The read-only view selects and copies from the keyboard.
  Focus(panel.view);
  ASSERT_EQ(RunTool({"xdotool", "key", "--delay", "15", "ctrl+a", "ctrl+c"}), 0);
  std::string out;
  EXPECT_TRUE(PumpUntil([&] {
    return RunTool({"xclip", "-selection", "clipboard", "-o"}, "", &out) == 0 && out.find("hello") != std::string::npos;
  })) << out;
  EXPECT_NE(out.find("hello 你好\r\n"), std::string::npos) << "pictures are left out of plain text: " << out;
  EXPECT_EQ(out.find("\xEF\xBF\xBC"), std::string::npos);
}

}  // namespace
