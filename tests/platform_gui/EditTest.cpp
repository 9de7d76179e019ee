// The EDIT control on the headless back end: typed keys and characters
// against the text, the selection and the notifications the parent gets;
// limits, undo, passwords, the clipboard, mouse selection, colours, and
// superclassing.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/Edit.h"
#include "platform/widgets/EditLayout.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "tests/support/Windows.h"

namespace {

using platform::MessageClock;

// One WM_COMMAND notification as the host received it: the sending control's window from lParam,
// its control id from the low word of wParam and the notification code from the high word.
struct Note {
  HWND from;
  int id;
  WORD code;
};
// Every WM_COMMAND the host window receives, in arrival order; SetUp and Make clear it, so counts
// in a test cover only its own steps after the box is made.
std::vector<Note> g_notes;
// Reset to null in SetUp, so each test starts with the host answering 0 to every colour request.
HBRUSH g_editBrush = nullptr;  // what the host answers to WM_CTLCOLOREDIT
// Message ids of each WM_CTLCOLOREDIT or WM_CTLCOLORSTATIC the host got, so a test can tell which
// colour request a paint made: read-only and disabled boxes are expected to ask with the STATIC
// one.
std::vector<UINT> g_colourRequests;

// Window procedure of the host that parents every edit: it records notifications and colour
// requests. For an edit colour request with g_editBrush set, it makes the text transparent and
// yellow and returns that brush; any other colour request returns 0, which the focus test expects
// to paint the box white.
LRESULT HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // WM_COMMAND is only recorded and then still falls through to DefWindowProcW at the end.
  if (m == WM_COMMAND) g_notes.push_back(Note{reinterpret_cast<HWND>(l), LOWORD(w), HIWORD(w)});
  if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC) {
    g_colourRequests.push_back(m);
    if (m == WM_CTLCOLOREDIT && g_editBrush) {
      SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 255, 0));
      // The brush travels back to the edit as the LRESULT; the edit fills its background with it,
      // giving the blue pixel the focus test reads.
      return reinterpret_cast<LRESULT>(g_editBrush);
    }
    // Colour requests never reach DefWindowProcW; 0 means the host supplies no brush.
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Drains the thread's queue without waiting, so a test step runs exactly what injected input and
// posted messages have queued so far; TranslateMessage turns key downs into WM_CHAR before
// dispatch.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Number of recorded notifications with the given code, whichever control sent them.
size_t Count(WORD code) {
  return static_cast<size_t>(
      std::count_if(g_notes.begin(), g_notes.end(), [&](const Note& n) { return n.code == code; }));
}

// Makes room for the length plus the terminator, then trims to the count GetWindowTextW reports,
// so the string holds no trailing zero; an empty box gives an empty string.
std::u16string TextOf(HWND h) {
  std::u16string s(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
  return s;
}

// EM_GETSEL fills both ends through the two pointers, the lower end first whatever direction the
// selection was made in.
std::pair<DWORD, DWORD> Sel(HWND h) {
  DWORD a = 0, b = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return {a, b};
}

// Presses and releases one virtual key, holding Shift and Ctrl around it and letting them go in
// reverse order, then pumps so the edit sees the whole chord before the next step.
void Key(UINT vk, bool shift = false, bool ctrl = false) {
  if (shift) platform::InjectKey(VK_SHIFT, true);
  if (ctrl) platform::InjectKey(VK_CONTROL, true);
  platform::InjectKey(vk, true);
  platform::InjectKey(vk, false);
  if (ctrl) platform::InjectKey(VK_CONTROL, false);
  if (shift) platform::InjectKey(VK_SHIFT, false);
  Pump();
}

// Plays a script: characters are typed as they come (through WM_CHAR, a
// character above U+FFFF as two messages), and <Name> tokens press keys, with
// S- for Shift and C- for Ctrl.
void Play(const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'<') {
      char32_t c = s[i];
      // A high surrogate with a unit after it is joined with that unit into one code point: for
      // U+1F600 the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the
      // second unit.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      platform::InjectChar(c);
      Pump();
      continue;
    }
    // A '<' opens a key token running to the next '>'; the name between them picks the key, and i
    // jumps to the '>' so the loop resumes after the token.
    size_t end = s.find(u'>', i);
    std::string name = platform::utf16_to_utf8(s.substr(i + 1, end - i - 1));
    i = end;
    bool shift = false, ctrl = false;
    // Strips modifier prefixes one at a time: "C-S-Left" sets Ctrl, then Shift, and leaves "Left".
    // Any first letter other than S counts as Ctrl, and a name of two characters or fewer is never
    // stripped.
    while (name.size() > 2 && name[1] == '-') {
      (name[0] == 'S' ? shift : ctrl) = true;
      name = name.substr(2);
    }
    // Key names the scripts may use; anything else must be a single character.
    struct Named {
      const char* name;
      UINT vk;
    } keys[] = {{"Left", VK_LEFT}, {"Right", VK_RIGHT},  {"Up", VK_UP},      {"Down", VK_DOWN},
                {"Home", VK_HOME}, {"End", VK_END},      {"Del", VK_DELETE}, {"Ins", VK_INSERT},
                {"BS", VK_BACK},   {"Enter", VK_RETURN}, {"Tab", VK_TAB}};
    UINT vk = 0;
    for (auto& k : keys)
      if (name == k.name) vk = k.vk;
    // A single character not in the table is used as its own virtual-key code, so <C-A> presses
    // 0x41, the code of the A key, with Ctrl.
    if (!vk && name.size() == 1) vk = static_cast<UINT>(name[0]);
    // An unknown token fails the test; a failed ASSERT returns from Play, so the rest of the
    // script is not played.
    ASSERT_NE(vk, 0u) << name;
    Key(vk, shift, ctrl);
  }
}

// Fixture giving each test a fresh visible popup host and the manual message clock; the headless
// window system and the host class are set up once for the whole suite.
class EditTest : public ::testing::Test {
 protected:
  // Runs once before the first test: starts the headless windows at 800 x 600 and registers the
  // host class with HostProc and a white background brush.
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"EditHost";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    // Switches to the manual clock so caret blinking and double-click timing move only when a test
    // calls Advance; TearDown switches back to the real clock.
    MessageClock::UseManual(1000000);
    host_ = CreateWindowExW(0, u"EditHost", u"host", WS_POPUP | WS_VISIBLE, 50, 50, 500, 400, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_TRUE(host_);
    // Pump first so creation and activation messages are handled, then clear the records they
    // left.
    Pump();
    g_notes.clear();
    g_colourRequests.clear();
    g_editBrush = nullptr;
  }
  void TearDown() override {
    // A test may already have destroyed the host, as the dead-edit test does, so it is checked
    // first; destroying the host takes every child edit with it.
    if (IsWindow(host_)) DestroyWindow(host_);
    Pump();
    MessageClock::UseReal();
  }
  // Creates an EDIT child of the host at (10, 10) with the extra style, size, initial text and
  // control id given (7 unless told otherwise, which the first test checks). It takes the focus
  // and pumps, and the notes are cleared so creation and focus notifications are not counted.
  HWND Make(DWORD style, int width = 200, int height = 24, LPCWSTR text = u"", int id = 7) {
    HWND h = CreateWindowExW(0, u"EDIT", text, WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, host_,
                             reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    EXPECT_TRUE(h);
    SetFocus(h);
    Pump();
    g_notes.clear();
    return h;
  }
  HWND host_ = nullptr;
};

// One-line box that scrolls sideways, so typing is never refused for lack of width.
constexpr DWORD kSingle = ES_AUTOHSCROLL;
// Multi-line box where Enter inserts a line break and the view scrolls down as lines are added.
constexpr DWORD kMulti = ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;

TEST_F(EditTest, KeySequencesGiveTextSelectionAndChanges) {
  struct Case {
    const char* name;
    DWORD style;
    std::u16string script;
    std::u16string text;
    // selFrom is the anchor and selTo the caret: in "ctrl shift selects words" the anchor stays at
    // 7 and the caret moves back to 4.
    DWORD selFrom, selTo;
    // Expected EN_CHANGE count, one for each keystroke that changed the text: in "backspace" five
    // letters and two deletions give 7; in "typing replaces the selection" five letters plus X and
    // Y give 7.
    size_t changes;
  } cases[] = {
      {"ascii", kSingle, u"hello", u"hello", 5, 5, 5},
      {"backspace", kSingle, u"hello<BS><BS>", u"hel", 3, 3, 7},
      {"typing replaces the selection", kSingle, u"hello<S-Left><S-Left>XY", u"helXY", 5, 5, 7},
      {"home then insert", kSingle, u"world<Home>hello ", u"hello world", 6, 6, 11},
      {"delete forward", kSingle, u"abc<Home><Del>", u"bc", 0, 0, 4},
      {"cjk", kSingle, u"中文输入<Left>好", u"中文输好入", 4, 4, 5},
      {"surrogate pair deleted whole", kSingle, u"a\U0001F600b<Left><BS>", u"ab", 1, 1, 4},
      {"surrogate pair stepped over whole", kSingle, u"\U0001F600\U0001F601<Left><S-Left>", u"\U0001F600\U0001F601", 2,
       0, 2},
      {"combining mark stays with its letter", kSingle, u"ae\u0301x<Left><BS>", u"ax", 1, 1, 5},
      {"shift selects a whole grapheme", kSingle, u"ae\u0301<S-Left>", u"ae\u0301", 3, 1, 3},
      {"ctrl arrows move by word", kSingle, u"one two three<C-Left><C-Left>X", u"one Xtwo three", 5, 5, 14},
      {"ctrl shift selects words", kSingle, u"one two<C-S-Left>", u"one two", 7, 4, 7},
      {"ctrl a then type", kSingle, u"abc<C-A>z", u"z", 1, 1, 4},
      {"end after home", kSingle, u"abc<Home><End>d", u"abcd", 4, 4, 4},
      {"enter ignored on one line", kSingle, u"ab<Enter>c", u"abc", 3, 3, 3},
      {"enter stores CR LF", kMulti, u"ab<Enter>cd", u"ab\r\ncd", 6, 6, 5},
      {"CR LF deleted as one", kMulti, u"ab<Enter><BS>", u"ab", 2, 2, 4},
      {"up keeps the column", kMulti, u"abc<Enter>abc<Up>X", u"abcX\r\nabc", 4, 4, 8},
      {"down to the end", kMulti, u"ab<Enter>cd<Up><Home><Down><End>!", u"ab\r\ncd!", 7, 7, 6},
      {"undo takes back the typing", kSingle, u"abc<C-Z>", u"", 0, 0, 4},
      {"undo twice redoes", kSingle, u"abc<C-Z><C-Z>", u"abc", 3, 3, 5},
      {"undo after a deletion", kSingle, u"abc<Home><S-End>x<C-Z>", u"abc", 0, 3, 5},
  };
  for (const Case& c : cases) {
    // Multi-line cases get a box 100 pixels high so several lines fit; one-line cases get 24.
    HWND h = Make(c.style, 200, c.style & ES_MULTILINE ? 100 : 24);
    Play(c.script);
    EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), platform::utf16_to_utf8(c.text)) << c.name;
    auto [from, to] = Sel(h);
    // EM_GETSEL gives the lower end first; the case gives anchor then caret.
    EXPECT_EQ(from, std::min(c.selFrom, c.selTo)) << c.name;
    EXPECT_EQ(to, std::max(c.selFrom, c.selTo)) << c.name;
    EXPECT_EQ(Count(EN_CHANGE), c.changes) << c.name;
    // Every notification in the run came from this box and carried the id Make gave it.
    for (const Note& n : g_notes) {
      EXPECT_EQ(n.from, h) << c.name;
      EXPECT_EQ(n.id, 7) << c.name;
    }
    // Destroyed each round so the next case's box is the only one that takes the focus and the
    // keys.
    DestroyWindow(h);
  }
}

TEST_F(EditTest, StylesDecideWhatTypingDoes) {
  struct Case {
    const char* name;
    DWORD style;
    std::u16string typed, text;
  } cases[] = {
      {"number", ES_NUMBER, u"1a2-3", u"123"},
      {"upper case", ES_UPPERCASE, u"abC1", u"ABC1"},
      {"lower case", ES_LOWERCASE, u"AbC", u"abc"},
      {"read-only", ES_READONLY, u"abc<BS><Del>", u"ro"},
      {"password keeps the real text", ES_PASSWORD, u"s3cret", u"ros3cret"},
  };
  for (const Case& c : cases) {
    // Read-only and password boxes start with "ro", and the caret is then put at 2, after it, so
    // the result shows whether typing was added: "ros3cret" for the password box, "ro" unchanged
    // for the read-only one.
    HWND h = Make(kSingle | c.style, 200, 24, c.style & (ES_READONLY | ES_PASSWORD) ? u"ro" : u"");
    // In an empty box 2 lies past the end; the geometry test shows such positions are cut to the
    // text's length.
    SendMessageW(h, EM_SETSEL, 2, 2);
    Play(c.typed);
    EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), platform::utf16_to_utf8(c.text)) << c.name;
    DestroyWindow(h);
  }
  HWND p = Make(ES_PASSWORD);
  // A one-line password box masks with '*' unless told otherwise.
  EXPECT_EQ(SendMessageW(p, EM_GETPASSWORDCHAR, 0, 0), u'*');
  HWND m = Make(ES_MULTILINE | ES_PASSWORD);
  EXPECT_EQ(SendMessageW(m, EM_SETPASSWORDCHAR, u'*', 0), 0) << "a multi-line edit is never masked";
  // Read-only by message: typing stops, and the colour request changes.
  HWND r = Make(kSingle);
  Play(u"ab");
  SendMessageW(r, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongPtrW(r, GWL_STYLE) & ES_READONLY);
  // Cleared after the style change so only the paint below is recorded.
  g_colourRequests.clear();
  Play(u"cd");
  // UpdateWindow makes the pending paint run now, and the paint is where the colour request is
  // sent.
  UpdateWindow(r);
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(r)), "ab");
  ASSERT_FALSE(g_colourRequests.empty());
  EXPECT_EQ(g_colourRequests.back(), WM_CTLCOLORSTATIC);
  SendMessageW(r, EM_SETREADONLY, FALSE, 0);
  Play(u"cd");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(r)), "abcd");
  // Disabled: the colour request is the read-only one too.
  EnableWindow(r, FALSE);
  g_colourRequests.clear();
  // Disabling alone, with ES_READONLY already off again, still makes the paint ask with
  // WM_CTLCOLORSTATIC.
  UpdateWindow(r);
  ASSERT_FALSE(g_colourRequests.empty());
  EXPECT_EQ(g_colourRequests.back(), WM_CTLCOLORSTATIC);
}

TEST_F(EditTest, MiddleButtonPastesTheSelectedText) {
  HWND from = Make(kSingle);
  // Shift+Home selects the typed word backwards; that selected text is what a middle click in
  // another box is expected to paste.
  Play(u"picked<S-Home>");
  HWND to = Make(kSingle, 200, 24, u"[]");
  // Both boxes are made at (10, 10), so the target is moved below the source before the click.
  SetWindowPos(to, nullptr, 10, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // EM_POSFROMCHAR gives the client position of the character after '['; 5 pixels down puts the
  // point inside the line, between the brackets.
  LRESULT p = SendMessageW(to, EM_POSFROMCHAR, 1, 0);
  POINT pt{GET_X_LPARAM(p), GET_Y_LPARAM(p) + 5};
  ClientToScreen(to, &pt);
  platform::InjectMouseMove(pt.x, pt.y);
  // Button 2 is the middle button; the paste lands at the clicked position, giving "[picked]".
  platform::InjectMouseButton(2, true);
  platform::InjectMouseButton(2, false);
  Pump();
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(to)), "[picked]");
  // Pasting this way leaves the source box's text as it was.
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(from)), "picked");
}

TEST_F(EditTest, AlignmentStylesPlaceShortText) {
  struct Case {
    const char* name;
    DWORD style;
    int minX, maxX;  // where the text starts in a 200 pixel box
  } cases[] = {
      {"left", ES_LEFT, 1, 1},
      {"centre", ES_CENTER, 60, 120},
      {"right", ES_RIGHT, 120, 199},
  };
  for (const Case& c : cases) {
    // Each alignment is checked in both the one-line and the multi-line layout.
    for (DWORD lines : {DWORD{0}, DWORD{ES_MULTILINE}}) {
      HWND h = Make(c.style | lines, 200, 60, u"abc");
      // X of the first character in client pixels; left alignment puts it at 1, the same inset the
      // geometry test reads from EM_GETRECT.
      const int x = GET_X_LPARAM(SendMessageW(h, EM_POSFROMCHAR, 0, 0));
      EXPECT_GE(x, c.minX) << c.name << (lines ? " multi-line" : "");
      EXPECT_LE(x, c.maxX) << c.name << (lines ? " multi-line" : "");
      DestroyWindow(h);
    }
  }
}

TEST_F(EditTest, LimitTextCutsInputAndReportsMaxText) {
  HWND h = Make(kSingle);
  // The default limit is 32767 units.
  EXPECT_EQ(SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 32767);
  SendMessageW(h, EM_LIMITTEXT, 5, 0);
  Play(u"abcdefg");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "abcde");
  // Only five characters went in, each one change; the last two keys were refused, each with its
  // own EN_MAXTEXT.
  EXPECT_EQ(Count(EN_CHANGE), 5u);
  EXPECT_EQ(Count(EN_MAXTEXT), 2u);
  // Pasted text is cut to the room left, never inside a surrogate pair.
  SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"abc"));
  // The caret goes after "abc", leaving room for 5 - 3 = 2 units.
  SendMessageW(h, EM_SETSEL, 3, 3);
  // The clipboard holds x and one surrogate pair, three units; the pair does not fit whole in the
  // two units left, so only x goes in.
  ASSERT_TRUE(platform::SetClipboardText(host_, u"x\U0001F600"));
  g_notes.clear();
  SendMessageW(h, WM_PASTE, 0, 0);
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "abcx");
  EXPECT_EQ(Count(EN_MAXTEXT), 1u);
  // The cut paste counts as a single change and a single EN_MAXTEXT.
  EXPECT_EQ(Count(EN_CHANGE), 1u);
  // WM_SETTEXT is not held to the limit; a zero limit means no limit.
  SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"0123456789"));
  EXPECT_EQ(GetWindowTextLengthW(h), 10);
  // A zero limit reads back as a very large one rather than zero.
  SendMessageW(h, EM_SETLIMITTEXT, 0, 0);
  EXPECT_GT(SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 0x7FFF0000);
}

TEST_F(EditTest, BoxesWithoutAutoScrollRefuseWhatDoesNotFit) {
  // One visible line, no ES_AUTOVSCROLL: a second line is refused.
  HWND tight = Make(ES_MULTILINE | ES_WANTRETURN, 200, 20);
  // Enter would start a second line that the 20-pixel box cannot show, so it is refused with
  // EN_MAXTEXT while b still goes in on the first line.
  Play(u"a<Enter>b");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(tight)), "ab");
  EXPECT_EQ(Count(EN_MAXTEXT), 1u);
  // With ES_AUTOVSCROLL it scrolls instead.
  HWND scrolls = Make(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 200, 20);
  Play(u"a<Enter>b");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(scrolls)), "a\r\nb");
  // The view moved down one line so the caret's line stays in sight.
  EXPECT_EQ(SendMessageW(scrolls, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  // One line without ES_AUTOHSCROLL stops at the edge; with it, it scrolls
  // and the caret stays inside the box.
  HWND narrow = Make(0, 40, 24);
  // Sixteen wide letters overflow 40 pixels; without ES_AUTOHSCROLL the box keeps only what fits
  // and answers the rest with EN_MAXTEXT.
  Play(u"wwwwwwwwwwwwwwww");
  EXPECT_LT(GetWindowTextLengthW(narrow), 16);
  EXPECT_GT(GetWindowTextLengthW(narrow), 0);
  EXPECT_GE(Count(EN_MAXTEXT), 1u);
  HWND wide = Make(ES_AUTOHSCROLL, 40, 24);
  Play(u"wwwwwwwwwwwwwwww");
  // With ES_AUTOHSCROLL all sixteen go in, and the caret stays between 0 and 39 because the view
  // scrolled.
  EXPECT_EQ(GetWindowTextLengthW(wide), 16);
  POINT caret;
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_GE(caret.x, 0);
  EXPECT_LT(caret.x, 40);
}

TEST_F(EditTest, MultiLineWrapsAtWordsAndCountsLines) {
  // An 80-pixel-wide box forces the five words onto at least three lines.
  HWND h = Make(kMulti, 80, 200);
  Play(u"hello world again and again");
  const LRESULT lines = SendMessageW(h, EM_GETLINECOUNT, 0, 0);
  EXPECT_GE(lines, 3);
  // Each wrapped line starts at a word.
  const std::u16string text = TextOf(h);
  for (LRESULT line = 1; line < lines; ++line) {
    const LRESULT start = SendMessageW(h, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    ASSERT_GT(start, 0);
    EXPECT_EQ(text[static_cast<size_t>(start) - 1], u' ') << "line " << line;
    // EM_LINELENGTH takes a character index, not a line number, and gives the length of the line
    // holding it.
    EXPECT_GT(SendMessageW(h, EM_LINELENGTH, static_cast<WPARAM>(start), 0), 0);
  }
  // A line number equal to the line count is past the last line and gives -1.
  EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, static_cast<WPARAM>(lines), 0), -1);
  // Hard breaks count too, and EM_LINELENGTH leaves out the CR LF.
  SetWindowTextW(h, u"ab\r\ncde");
  EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 1, 0), 4);
  EXPECT_EQ(SendMessageW(h, EM_LINELENGTH, 0, 0), 2);
  // Index 5 lies in "cde", so the length of its line is 3.
  EXPECT_EQ(SendMessageW(h, EM_LINELENGTH, 5, 0), 3);
  EXPECT_EQ(SendMessageW(h, EM_LINEFROMCHAR, 5, 0), 1);
  char16_t line[8] = {2};  // room for two units, no terminating zero
  // The buffer's first unit tells EM_GETLINE how many units fit, so only "cd" of "cde" is copied
  // and 2 is returned.
  EXPECT_EQ(SendMessageW(h, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 2);
  EXPECT_EQ(std::u16string(line, 2), u"cd");
}

// A one-line box that scrolls sideways takes typed text without a layout per
// key either: the room check needs none when the box scrolls.
TEST_F(EditTest, ABurstOfKeysInAOneLineBoxLaysTheTextOutOnce) {
  HWND h = Make(kSingle, 60, 24);
  Pump();
  // Reads and resets the layout counter so only the typing below is counted.
  platform::edit::TakeLayoutCount();
  // Thirty WM_CHARs sent straight to the procedure, a to z and then a to d; none of them lays the
  // text out on the spot.
  for (int i = 0; i < 30; ++i) SendMessageW(h, WM_CHAR, u'a' + i % 26, 1);
  EXPECT_EQ(platform::edit::TakeLayoutCount(), 0u);
  Pump();
  // Pumping lets the deferred work run: one layout serves all thirty characters.
  EXPECT_EQ(platform::edit::TakeLayoutCount(), 1u);
  EXPECT_EQ(TextOf(h).size(), 30u);
  DWORD caretAt = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&caretAt), 0);
  // EM_GETSEL with only wParam set reports the selection start; with no selection that is the
  // caret, after the 30 typed characters.
  EXPECT_EQ(caretAt, 30u);
}

// A burst of typing lays the long text out once, when the loop comes round,
// and then the view has followed the caret and the caret stands at it.
TEST_F(EditTest, ABurstOfKeysLaysTheTextOutOnceAndTheViewFollows) {
  HWND h = Make(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 200, 100);
  std::u16string text;
  // Forty lines, each with CJK, words that wrap in a 200-pixel box and a CR LF, so the text spans
  // many laid-out lines.
  for (int i = 0; i < 40; ++i) text += u"一行字 some words to wrap around\r\n";
  SetWindowTextW(h, text.c_str());
  // The caret starts at the very end of the text.
  SendMessageW(h, EM_SETSEL, text.size(), text.size());
  Pump();
  platform::edit::TakeLayoutCount();
  for (int i = 0; i < 30; ++i) {
    // Every tenth character is Enter (i = 9, 19, 29), and after every seventh (i = 6, 13, 20, 27)
    // a backspace follows, so the burst mixes insertions, line breaks and deletions.
    SendMessageW(h, WM_CHAR, i % 10 == 9 ? u'\r' : u'a' + i % 26, 1);
    if (i % 7 == 6) SendMessageW(h, WM_CHAR, 0x08, 1);
  }
  // A y goes in at index 3, after the first three characters, then a z at the end: 1 << 30 lies
  // past the text and is cut to its end.
  SendMessageW(h, EM_SETSEL, 3, 3);
  SendMessageW(h, WM_CHAR, u'y', 1);
  SendMessageW(h, EM_SETSEL, 1 << 30, 1 << 30);
  SendMessageW(h, WM_CHAR, u'z', 1);
  // Nothing in the burst, caret moves included, has laid the text out yet.
  EXPECT_EQ(platform::edit::TakeLayoutCount(), 0u);
  Pump();
  EXPECT_EQ(platform::edit::TakeLayoutCount(), 1u) << "the settle and the paint share one layout";
  const std::u16string now = TextOf(h);
  ASSERT_EQ(now.substr(0, 4), u"一行字y");
  EXPECT_EQ(now.back(), u'z');
  // The last line shows: the first visible one is far down.
  const LRESULT lines = SendMessageW(h, EM_GETLINECOUNT, 0, 0);
  // With the caret on the last line, the first visible line must be within 12 lines of the end.
  EXPECT_GE(SendMessageW(h, EM_GETFIRSTVISIBLELINE, 0, 0), lines - 12);
  DWORD caretAt = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&caretAt), 0);
  EXPECT_EQ(caretAt, now.size());
  POINT caret;
  ASSERT_TRUE(GetCaretPos(&caret));
  const LRESULT at = SendMessageW(h, EM_POSFROMCHAR, caretAt, 0);
  // After the pump the caret stands exactly where EM_POSFROMCHAR places the caret's index, and
  // inside the box's 100 pixels.
  EXPECT_EQ(caret.x, GET_X_LPARAM(at));
  EXPECT_EQ(caret.y, GET_Y_LPARAM(at));
  EXPECT_GE(caret.y, 0);
  EXPECT_LT(caret.y, 100);
}

TEST_F(EditTest, UndoIsOneLevelThatToggles) {
  HWND h = Make(kSingle);
  // A new box has nothing to undo.
  EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0));
  Play(u"abc");
  EXPECT_TRUE(SendMessageW(h, EM_CANUNDO, 0, 0));
  SendMessageW(h, EM_SETSEL, 0, 1);
  // TRUE in wParam makes the replacement undoable.
  SendMessageW(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"X"));
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "Xbc");
  // Undo is a single level that swaps: undoing restores "abc", and undoing again, through WM_UNDO,
  // brings "Xbc" back.
  EXPECT_TRUE(SendMessageW(h, EM_UNDO, 0, 0));
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "abc");
  EXPECT_TRUE(SendMessageW(h, WM_UNDO, 0, 0));
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "Xbc");
  // Emptying the buffer makes undo refuse and leaves the text as it stands.
  SendMessageW(h, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(h, EM_UNDO, 0, 0));
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "Xbc");
  Play(u"z");
  // SetWindowTextW drops the history the typed z left.
  SetWindowTextW(h, u"fresh");
  EXPECT_FALSE(SendMessageW(h, EM_CANUNDO, 0, 0)) << "new text starts a new history";
}

TEST_F(EditTest, ClipboardKeysAndMessages) {
  HWND a = Make(kSingle);
  Play(u"copy me");
  // Ctrl+A selects everything and Ctrl+C copies it to the clipboard.
  Play(u"<C-A><C-C>");
  std::u16string clip;
  ASSERT_TRUE(platform::GetClipboardText(host_, &clip));
  EXPECT_EQ(platform::utf16_to_utf8(clip), "copy me");
  HWND b = Make(kSingle);
  // Types the brackets, steps back between them and pastes there.
  Play(u"[]<Left><C-V>");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(b)), "[copy me]");
  // Shift+Insert pastes again at the caret, right after the first paste.
  Play(u"<S-Ins>");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(b)), "[copy mecopy me]");
  // Selects the first two units, "[c", and Ctrl+X moves them to the clipboard.
  Play(u"<Home><S-Right><S-Right><C-X>");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(b)), "opy mecopy me]");
  ASSERT_TRUE(platform::GetClipboardText(host_, &clip));
  EXPECT_EQ(platform::utf16_to_utf8(clip), "[c");
  // Without a selection, copy leaves the clipboard alone.
  SendMessageW(a, EM_SETSEL, 2, 2);
  // With an empty selection WM_COPY leaves the "[c" from the cut in place.
  SendMessageW(a, WM_COPY, 0, 0);
  ASSERT_TRUE(platform::GetClipboardText(host_, &clip));
  EXPECT_EQ(platform::utf16_to_utf8(clip), "[c");
  // A multi-line paste into one line keeps the first line; into many, CR LF.
  ASSERT_TRUE(platform::SetClipboardText(host_, u"one\ntwo"));
  SetWindowTextW(a, u"");
  // A one-line box keeps only "one", what comes before the LF.
  SendMessageW(a, WM_PASTE, 0, 0);
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(a)), "one");
  HWND m = Make(kMulti, 200, 100);
  SendMessageW(m, WM_PASTE, 0, 0);
  // A multi-line box turns the lone LF into CR LF.
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(m)), "one\r\ntwo");
  SendMessageW(m, EM_SETSEL, 0, 3);
  // WM_CLEAR deletes the selected "one" and leaves the line break in place.
  SendMessageW(m, WM_CLEAR, 0, 0);
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(m)), "\r\ntwo");
}

// A word wider than a multi-line box goes on in the next line as typed: no
// hyphen is drawn at the cut. Letters like "l" are strokes down; a hyphen is
// the only run of dark pixels across.
TEST_F(EditTest, AWordCutAtTheEdgeGetsNoHyphen) {
  HFONT font = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
  // Makes a 90-pixel box with the font, shows the text without the focus so no caret is drawn, and
  // returns the line count with the longest run of dark pixels along any row of the snapshot.
  auto longestRun = [&](const std::u16string& text) {
    HWND h = Make(ES_MULTILINE, 90, 160);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowTextW(h, text.c_str());
    // Focus goes to the host before the snapshot; the focus test shows a box without the focus
    // draws no caret.
    SetFocus(host_);
    Pump();
    UpdateWindow(h);
    platform::Image shot;
    EXPECT_TRUE(platform::SnapshotWindow(h, &shot));
    const auto lines = SendMessageW(h, EM_GETLINECOUNT, 0, 0);
    DestroyWindow(h);
    int longest = 0;
    for (int y = 0; y < shot.Height(); ++y) {
      int run = 0;
      for (int x = 0; x < shot.Width(); ++x) {
        const uint32_t p = shot.Row(y)[x];
        // Brightness as 0.3 R + 0.6 G + 0.1 B; below 110 counts as dark and a run grows while dark
        // pixels follow each other, so a vertical l gives runs of a few pixels and a hyphen a
        // longer one.
        run = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10 < 110 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    }
    return std::make_pair(lines, longest);
  };
  // Forty l's in a row form one word too wide for 90 pixels.
  const auto [lines, run] = longestRun(std::u16string(40, u'l'));
  EXPECT_GT(lines, 2) << "the word is cut into lines";
  EXPECT_LE(run, 3) << "a stroke across was drawn at a cut";
  // A typed hyphen gives a run of at least 5, showing the measure does see one.
  EXPECT_GE(longestRun(u"lll-lll").second, 5) << "a typed hyphen is seen";
  DeleteObject(font);
}

TEST_F(EditTest, PasswordNeverLeavesTheBox) {
  // The clipboard is preset with "before" and the primary selection emptied, so any leak of the
  // password would show as a change.
  ASSERT_TRUE(platform::SetClipboardText(host_, u"before"));
  platform::SetPrimarySelection(u"");
  HWND h = Make(kSingle | ES_PASSWORD);
  EXPECT_FALSE(platform::InputMethodEnabled()) << "the input method is off while a password has the focus";
  // Copy and cut by keys and by messages; every path must leave the clipboard and the text as they
  // were.
  Play(u"s3cret<C-A><C-C>");
  SendMessageW(h, WM_COPY, 0, 0);
  Play(u"<C-X><S-Del>");
  SendMessageW(h, WM_CUT, 0, 0);
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "s3cret") << "cut takes nothing away";
  std::u16string clip;
  ASSERT_TRUE(platform::GetClipboardText(host_, &clip));
  EXPECT_EQ(platform::utf16_to_utf8(clip), "before");
  std::u16string primary;
  // The primary selection is either absent or holds no part of the password.
  EXPECT_FALSE(platform::GetPrimarySelection(&primary) && primary.find(u"s3cret") != std::u16string::npos);
  // Double click and ctrl arrows treat it as one word.
  Play(u"<End><C-Left>");
  EXPECT_EQ(Sel(h), (std::pair<DWORD, DWORD>{0, 0}));
  // The pixels show masks: two passwords of the same length look the same.
  HWND other = Make(kSingle | ES_PASSWORD);
  EXPECT_TRUE(platform::InputMethodEnabled() == false);
  Play(u"qwerty");
  // Moving the focus away switches the input method back on.
  SetFocus(host_);
  Pump();
  EXPECT_TRUE(platform::InputMethodEnabled());
  // Both boxes were made at (10, 10); they are moved apart and repainted so each snapshot shows
  // its own box.
  SetWindowPos(other, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowPos(h, nullptr, 10, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  UpdateWindow(host_);
  UpdateWindow(h);
  UpdateWindow(other);
  platform::Image one, two;
  ASSERT_TRUE(platform::SnapshotWindow(h, &one));
  ASSERT_TRUE(platform::SnapshotWindow(other, &two));
  // Six different characters in each box, yet the masks give identical pixels.
  EXPECT_EQ(one.Frame(0).pixels, two.Frame(0).pixels);
  // The style set behind the edit's back still masks.
  HWND late = Make(kSingle);
  SetWindowTextW(late, u"qwerty");
  // ES_PASSWORD added through GWL_STYLE after creation still masks the paint, reports '*' and
  // blocks copying.
  SetWindowLongPtrW(late, GWL_STYLE, GetWindowLongPtrW(late, GWL_STYLE) | ES_PASSWORD);
  SetWindowPos(late, nullptr, 10, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetFocus(host_);
  UpdateWindow(late);
  platform::Image lateShot;
  ASSERT_TRUE(platform::SnapshotWindow(late, &lateShot));
  EXPECT_EQ(lateShot.Frame(0).pixels, two.Frame(0).pixels);
  EXPECT_EQ(SendMessageW(late, EM_GETPASSWORDCHAR, 0, 0), u'*');
  SendMessageW(late, EM_SETSEL, 0, -1);
  SendMessageW(late, WM_COPY, 0, 0);
  ASSERT_TRUE(platform::GetClipboardText(host_, &clip));
  EXPECT_EQ(platform::utf16_to_utf8(clip), "before");
  // With the mask taken away the texts show and differ.
  SendMessageW(h, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_FALSE(GetWindowLongPtrW(h, GWL_STYLE) & ES_PASSWORD);
  UpdateWindow(h);
  ASSERT_TRUE(platform::SnapshotWindow(h, &one));
  EXPECT_NE(one.Frame(0).pixels, two.Frame(0).pixels);
}

TEST_F(EditTest, MouseSelectsByDragAndWordByDoubleClick) {
  HWND h = Make(kSingle, 300, 24);
  SetWindowTextW(h, u"one two three");
  // The focus goes to the host so the click below has to bring it back.
  SetFocus(host_);
  Pump();
  // Screen point 5 pixels below the top of the character at index, inside its line.
  auto at = [&](int index) {
    LRESULT p = SendMessageW(h, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    POINT pt{GET_X_LPARAM(p), GET_Y_LPARAM(p) + 5};
    ClientToScreen(h, &pt);
    return pt;
  };
  // From index 4 to 7 spans "two".
  POINT from = at(4), to = at(7);
  platform::InjectMouseMove(from.x, from.y);
  // Button 0 is the left button; pressing it focuses the box and captures the mouse until the
  // release.
  platform::InjectMouseButton(0, true);
  Pump();
  EXPECT_EQ(GetFocus(), h) << "a click gives the focus";
  EXPECT_EQ(GetCapture(), h);
  platform::InjectMouseMove(to.x, to.y);
  platform::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(Sel(h), (std::pair<DWORD, DWORD>{4, 7}));
  EXPECT_EQ(GetCapture(), nullptr);
  std::u16string primary;
  ASSERT_TRUE(platform::GetPrimarySelection(&primary));
  // A drag selection also becomes the primary selection.
  EXPECT_EQ(platform::utf16_to_utf8(primary), "two");
  // Double click on "three".
  MessageClock::Advance(1000);
  POINT mid = at(10);
  platform::InjectMouseMove(mid.x, mid.y);
  for (int i = 0; i < 2; ++i) {
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
    // Two press-release pairs only a short step of the clock apart count as a double click.
    MessageClock::Advance(50);
  }
  Pump();
  // Index 10 lies inside "three", indices 8 to 13, which the double click selects whole.
  EXPECT_EQ(Sel(h), (std::pair<DWORD, DWORD>{8, 13}));
  // The caret follows the selection's moving end.
  POINT caret;
  ASSERT_TRUE(GetCaretPos(&caret));
  // The caret stands at 13, the end the selection grew towards.
  EXPECT_EQ(caret.x, GET_X_LPARAM(SendMessageW(h, EM_POSFROMCHAR, 13, 0)));
}

TEST_F(EditTest, FocusNotificationsColoursAndCaretBlink) {
  HWND h = Make(kSingle, 120, 24, u"", 42);
  // Taking the focus away and back gives EN_KILLFOCUS then EN_SETFOCUS, both carrying the id 42.
  SetFocus(host_);
  SetFocus(h);
  Pump();
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].code, EN_KILLFOCUS);
  EXPECT_EQ(g_notes[1].code, EN_SETFOCUS);
  EXPECT_EQ(g_notes[1].id, 42);
  // The parent's brush fills the box; a null brush gives white.
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
  g_editBrush = blue;
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  // Pixel (100, 20) is background fill; 0xFF0000C8 is opaque blue 200 in the snapshot's ARGB
  // order.
  EXPECT_EQ(shot.Row(20)[100], 0xFF0000C8u);
  g_editBrush = nullptr;
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  EXPECT_EQ(shot.Row(20)[100], 0xFFFFFFFFu);
  DeleteObject(blue);
  // The caret blinks on its timer: the pixel under it turns over and back.
  POINT caret;
  ASSERT_TRUE(GetCaretPos(&caret));
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  // Two rows below the caret's top is inside the caret; shown, it inverts the white fill.
  const std::uint32_t on = shot.Row(caret.y + 2)[caret.x];
  EXPECT_EQ(on, 0xFF000000u) << "a shown caret inverts white to black";
  // One blink time later the caret is hidden; another puts it back.
  MessageClock::Advance(GetCaretBlinkTime());
  Pump();
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  EXPECT_EQ(shot.Row(caret.y + 2)[caret.x], 0xFFFFFFFFu);
  MessageClock::Advance(GetCaretBlinkTime());
  Pump();
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  EXPECT_EQ(shot.Row(caret.y + 2)[caret.x], on);
  // Painting while the caret shows leaves exactly one caret.
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  // Repainting while the caret shows must not add a second caret that would invert the pixel back.
  EXPECT_EQ(shot.Row(caret.y + 2)[caret.x], on);
  SetFocus(host_);
  Pump();
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  EXPECT_EQ(shot.Row(caret.y + 2)[caret.x], 0xFFFFFFFFu) << "no caret without the focus";
}

// A superclass and a subclass both reach the edit's own procedure.
WNDPROC g_editProc = nullptr;
// Procedure the subclass replaced, taken from SetWindowLongPtrW's return value.
WNDPROC g_beforeSubclass = nullptr;
// Count of WM_CHARs seen by SuperProc.
int g_superChars = 0;
// Class procedure of the superclass: counts characters and passes every message on to the EDIT
// class procedure saved in g_editProc.
LRESULT SuperProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR) ++g_superChars;
  return CallWindowProcW(g_editProc, h, m, w, l);
}
// Subclass procedure: swallows digit characters by returning 0 and hands everything else to the
// procedure it replaced, here SuperProc.
LRESULT NoDigits(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR && w >= u'0' && w <= u'9') return 0;
  return CallWindowProcW(g_beforeSubclass, h, m, w, l);
}

TEST_F(EditTest, SuperclassAndSubclassWork) {
  WNDCLASSEXW wc;
  // Copies the EDIT class so the new class keeps its fields and only the procedure and the name
  // change.
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"EDIT", &wc));
  g_editProc = wc.lpfnWndProc;
  wc.lpfnWndProc = SuperProc;
  wc.lpszClassName = u"BoardTextEdit";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND h = CreateWindowExW(0, u"BoardTextEdit", u"", WS_CHILD | WS_VISIBLE | kMulti, 10, 10, 200, 100, host_, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(h);
  SetFocus(h);
  g_superChars = 0;
  // Both characters pass through SuperProc and go in.
  Play(u"a1");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "a1");
  EXPECT_EQ(g_superChars, 2);
  // SetWindowLongPtrW returns the previous procedure, SuperProc, which NoDigits then chains to.
  g_beforeSubclass =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NoDigits)));
  Play(u"b2");
  // The 2 stops in NoDigits; b still reaches the edit.
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "a1b");
  DestroyWindow(h);
  UnregisterClassW(u"BoardTextEdit", nullptr);
}

TEST_F(EditTest, DeadEditsRefuseMessagesAndParentsMayGoFirst) {
  HWND h = Make(kSingle);
  Play(u"abc");
  ASSERT_TRUE(DestroyWindow(h));
  // A destroyed handle answers 0 to the length query and refuses new text.
  EXPECT_EQ(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_FALSE(SetWindowTextW(h, u"x"));
  WNDCLASSEXW wc;
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"EDIT", &wc));
  // Straight into the procedure, as a stale subclass chain would.
  EXPECT_EQ(CallWindowProcW(wc.lpfnWndProc, h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
  EXPECT_EQ(CallWindowProcW(wc.lpfnWndProc, h, EM_SETSEL, 0, -1), 0);
  EXPECT_EQ(CallWindowProcW(wc.lpfnWndProc, h, WM_CHAR, 'x', 0), 0);
  // The parent is destroyed while its edit has the focus and a caret.
  HWND focused = Make(kSingle);
  Play(u"typing");
  ASSERT_EQ(GetFocus(), focused);
  // Destroying the host takes the focused edit with it; the focus goes to no window and the caret
  // is gone.
  DestroyWindow(host_);
  Pump();
  EXPECT_FALSE(IsWindow(focused));
  EXPECT_EQ(GetFocus(), nullptr);
  POINT caret;
  EXPECT_FALSE(GetCaretPos(&caret)) << "the caret went with its window";
  // The input method is back on once the focused box is gone.
  EXPECT_TRUE(platform::InputMethodEnabled());
}

TEST_F(EditTest, CommittedInputMethodTextArrivesAsCharacters) {
  HWND h = Make(kSingle);
  // Committed text: two CJK characters, one emoji as a surrogate pair, and e followed by a
  // combining mark.
  platform::InjectCommittedText(u"中文\U0001F600e\u0301");
  Pump();
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "中文\U0001F600e\u0301");
  EXPECT_EQ(Count(EN_CHANGE), 5u) << "one change per character; a surrogate pair is one";
  // Two backspaces remove e with its mark as one step and the emoji whole, leaving the two CJK
  // characters.
  Play(u"<BS><BS>");
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(h)), "中文");
}

TEST_F(EditTest, ClipboardCallsKeepTheirRules) {
  // Registered formats are numbered from 0xC000 up.
  const UINT custom = RegisterClipboardFormatW(u"Lumora Chat Item");
  EXPECT_GE(custom, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(u"lumora chat item"), custom) << "names are compared without case";
  EXPECT_NE(RegisterClipboardFormatW(u"Other"), custom);
  // Writing needs the clipboard open and emptied by the writer.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(block), "\x01\x02\x03\x04", 4);
  GlobalUnlock(block);
  // Writing fails before OpenClipboard.
  EXPECT_EQ(SetClipboardData(custom, block), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(host_));
  EXPECT_FALSE(OpenClipboard(host_)) << "one opener at a time";
  // Opened, but not yet emptied by this window, so still refused.
  EXPECT_EQ(SetClipboardData(custom, block), nullptr) << "not emptied";
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(SetClipboardData(custom, block), block);
  // A value not made by GlobalAlloc is refused.
  EXPECT_EQ(SetClipboardData(CF_TEXT, reinterpret_cast<HANDLE>(0x1234)), nullptr) << "not a block";
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(text), "h\xC3\xA9llo", 6);
  // The CF_TEXT block is also offered as CF_UNICODETEXT once the clipboard is closed.
  EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
  ASSERT_TRUE(CloseClipboard());
  // The window that opened and emptied the clipboard becomes its owner.
  EXPECT_EQ(GetClipboardOwner(), host_);
  EXPECT_TRUE(IsClipboardFormatAvailable(custom));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << "text is offered in both forms";
  // Reading may open the clipboard with no window.
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE got = GetClipboardData(custom);
  ASSERT_TRUE(got);
  EXPECT_EQ(GlobalSize(got), 4u);
  EXPECT_EQ(std::memcmp(GlobalLock(got), "\x01\x02\x03\x04", 4), 0);
  HANDLE wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(wide);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"h\u00e9llo");
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalLock(wide), nullptr) << "a converted block lives until the clipboard closes";
  // Emptying frees what the clipboard owned; a freed handle is refused.
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Emptying frees the blocks the clipboard owned; locking the freed custom block then gives null.
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GlobalLock(block), nullptr);
  // GlobalFree returns the handle it was given when it fails, here because the block is already
  // freed.
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_FALSE(IsClipboardFormatAvailable(custom));
  EXPECT_FALSE(CloseClipboard()) << "not open";
}

// IDOK and IDCANCEL commands the dialog procedure received.
std::vector<WPARAM> g_dialogCommands;
// Returns TRUE only for WM_INITDIALOG, leaving every other message to the dialog's default
// handling.
INT_PTR DialogProc(HWND, UINT m, WPARAM w, LPARAM) {
  if (m == WM_COMMAND && (w == IDOK || w == IDCANCEL)) g_dialogCommands.push_back(w);
  return m == WM_INITDIALOG;
}

TEST_F(EditTest, DialogKeysMoveBetweenEditsAndKeepReturnWhereWanted) {
  // The dialog is made without a template; its edits are added as children below.
  HWND dialog = CreateDialogParamW(nullptr, nullptr, host_, DialogProc, 0);
  ASSERT_TRUE(dialog);
  SetWindowPos(dialog, nullptr, 100, 100, 300, 200, SWP_NOZORDER);
  auto edit = [&](DWORD style, LPCWSTR text, int y) {
    return CreateWindowExW(0, u"EDIT", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, y, 200, 40, dialog,
                           nullptr, nullptr, nullptr);
  };
  HWND account = edit(kSingle, u"account", 10);
  HWND password = edit(kSingle | ES_PASSWORD, u"secret", 60);
  ShowWindow(dialog, SW_SHOW);
  SetFocus(account);
  // Like Key, but each message goes through IsDialogMessageW first, so the dialog handles Tab,
  // Shift+Tab and Enter before any edit sees them.
  auto press = [&](UINT vk, bool shift = false) {
    if (shift) platform::InjectKey(VK_SHIFT, true);
    platform::InjectKey(vk, true);
    platform::InjectKey(vk, false);
    if (shift) platform::InjectKey(VK_SHIFT, false);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      if (!IsDialogMessageW(dialog, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
  };
  // Made after ShowWindow and the first SetFocus, yet third in Tab order.
  HWND extra = edit(kSingle, u"extra", 160);
  // Tab goes in creation order (showing a child does not restack it), and
  // round; Shift+Tab goes back.
  EXPECT_EQ(GetWindow(dialog, GW_CHILD), account);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), password);
  EXPECT_EQ(Sel(password), (std::pair<DWORD, DWORD>{0, 6})) << "entered by Tab: all selected";
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), extra);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), account);
  // Shift+Tab from account wraps round to the last box, extra.
  press(VK_TAB, true);
  EXPECT_EQ(GetFocus(), extra);
  press(VK_TAB, true);
  press(VK_TAB, true);
  EXPECT_EQ(GetFocus(), account);
  EXPECT_EQ(Sel(account), (std::pair<DWORD, DWORD>{0, 7}));
  // Enter in a one-line box becomes IDOK for the dialog procedure.
  press(VK_RETURN);
  EXPECT_EQ(g_dialogCommands, (std::vector<WPARAM>{IDOK})) << "Enter in a one-line box is the dialog's";
  HWND notes = edit(ES_MULTILINE | ES_WANTRETURN, u"", 110);
  SetFocus(notes);
  press(VK_RETURN);
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(notes)), "\r\n") << "a box that wants Enter keeps it";
  EXPECT_EQ(g_dialogCommands.size(), 1u);
  press(VK_TAB);
  EXPECT_NE(GetFocus(), notes) << "Tab still leaves a multi-line box";
  EXPECT_EQ(platform::utf16_to_utf8(TextOf(notes)), "\r\n");
  DestroyWindow(dialog);
}

TEST_F(EditTest, MessagesReportGeometryAndSelection) {
  HWND h = Make(kSingle, 200, 30);
  RECT r;
  SendMessageW(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The format rectangle sits one pixel in from each side of the 200-pixel box.
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 199);
  EXPECT_GT(r.bottom - r.top, 8) << "one line high";
  EXPECT_LE(r.bottom - r.top, 30);
  // Left margin 5 and right margin 7: the rectangle becomes 5 to 200 - 7 = 193.
  SendMessageW(h, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(5, 7));
  EXPECT_EQ(SendMessageW(h, EM_GETMARGINS, 0, 0), MAKELPARAM(5, 7));
  SendMessageW(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 193);
  RECT set{20, 2, 150, 20};
  SendMessageW(h, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&set));
  SendMessageW(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 150);
  EXPECT_EQ(GET_X_LPARAM(SendMessageW(h, EM_POSFROMCHAR, 0, 0)), 20) << "text starts at the rectangle";
  SetWindowTextW(h, u"abcdef");
  SendMessageW(h, EM_SETSEL, 1, 4);
  // With null pointers EM_GETSEL returns both ends packed, the start in the low word.
  EXPECT_EQ(SendMessageW(h, EM_GETSEL, 0, 0), MAKELPARAM(1, 4));
  SendMessageW(h, EM_SETSEL, 0, -1);
  EXPECT_EQ(Sel(h), (std::pair<DWORD, DWORD>{0, 6}));
  SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(Sel(h), (std::pair<DWORD, DWORD>{6, 6})) << "-1 drops the selection, keeping the caret";
  // An end past the text is cut to its length, 6.
  SendMessageW(h, EM_SETSEL, 2, 100);
  EXPECT_EQ(Sel(h), (std::pair<DWORD, DWORD>{2, 6}));
  HFONT big = CreateFontW(-30, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), big);
  // EM_SETRECT with null resets the rectangle to the default, which the new font's line height now
  // sizes.
  SendMessageW(h, EM_SETRECT, 0, 0);
  SendMessageW(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_GE(r.bottom - r.top, 30) << "the line height follows the font";
  // A one-line box asks to have its text selected when entered by Tab, but not for all keys, so
  // the dialog keeps Enter and Tab.
  LRESULT code = SendMessageW(h, WM_GETDLGCODE, 0, 0);
  EXPECT_TRUE(code & DLGC_HASSETSEL);
  EXPECT_FALSE(code & DLGC_WANTALLKEYS);
  HWND m = Make(kMulti, 100, 100);
  // WM_GETDLGCODE gets the pending key message in lParam: a multi-line box wants Return but not
  // Tab.
  MSG tab{m, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  MSG ret{m, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(SendMessageW(m, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&ret)) & DLGC_WANTALLKEYS);
  EXPECT_FALSE(SendMessageW(m, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTALLKEYS);
  DestroyWindow(h);
  DeleteObject(big);
}

}  // namespace
