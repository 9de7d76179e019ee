// The rich text control on the headless back end: position arithmetic with
// breaks and surrogate pairs, formats on a selection and on the default,
// pictures read back as (position, value), the typing limit, read-only
// behaviour, notifications, painting, and that an append lays out only the
// new paragraph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Clipboard.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/widgets/RichDocument.h"
#include "platform/widgets/RichEdit.h"
#include "platform/gui/ScrollBar.h"
#include "tests/support/Windows.h"

namespace {

using platform::MessageClock;
using platform::rich::Document;

std::vector<WORD> g_codes;

LRESULT HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_codes.push_back(HIWORD(w));
  return DefWindowProcW(hwnd, m, w, l);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void Type(const std::u16string& s) {
  for (char16_t c : s) {
    SendMessageW(GetFocus(), WM_CHAR, c, 0);
  }
}

void Key(UINT vk, bool shift = false) {
  if (shift) platform::InjectKey(VK_SHIFT, true);
  platform::InjectKey(vk, true);
  platform::InjectKey(vk, false);
  if (shift) platform::InjectKey(VK_SHIFT, false);
  Pump();
}

CHARRANGE GetSel(HWND h) {
  CHARRANGE r{-5, -5};
  SendMessageW(h, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

void SetSel(HWND h, LONG a, LONG b) {
  CHARRANGE r{a, b};
  SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}

std::u16string Text(HWND h) {
  std::u16string s(static_cast<std::size_t>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
  s.resize(static_cast<std::size_t>(SendMessageW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()))));
  return s;
}

void Put(HWND h, const std::u16string& s) { SendMessageW(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(s.c_str())); }

CHARFORMATW Format(uint32_t mask, uint32_t effects, int twips, COLORREF colour, const char16_t* face = u"宋体") {
  CHARFORMATW f;
  f.dwMask = mask;
  f.dwEffects = effects;
  f.yHeight = twips;
  f.crTextColor = colour;
  std::memcpy(f.szFaceName, face, std::char_traits<char16_t>::length(face) * 2);
  return f;
}

CHARFORMATW GetFormat(HWND h, WPARAM which) {
  CHARFORMATW f;
  SendMessageW(h, EM_GETCHARFORMAT, which, reinterpret_cast<LPARAM>(&f));
  return f;
}

bool SetFormat(HWND h, WPARAM which, const CHARFORMATW& f) {
  return SendMessageW(h, EM_SETCHARFORMAT, which, reinterpret_cast<LPARAM>(&f)) != 0;
}

// A square picture of one colour.
HBITMAP Square(int side, uint32_t argb) {
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection32(side, side, &bits);
  auto* p = static_cast<uint32_t*>(bits);
  for (int i = 0; i < side * side; ++i) p[i] = argb;
  return b;
}

platform::RichObjects* Objects(HWND h) {
  platform::RichObjects* o = nullptr;
  EXPECT_TRUE(SendMessageW(h, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&o)));
  return o;
}

TEST(RichDocumentTest, PositionsCountABreakAsOneAndKeepPairsWhole) {
  struct Case {
    std::u16string put;
    std::u16string stored;
    std::size_t paragraphs;
  } cases[] = {
      {u"a\r\nb", u"a\rb", 2}, {u"a\nb\rc", u"a\rb\rc", 3}, {u"\r\n\r\n", u"\r\r", 3}, {u"x\r\n", u"x\r", 2},
      {u"😀\r\n😀", u"😀\r😀", 2}, {u"a\uFFFCb", u"a b", 1},  // a stray object mark without a picture
  };
  for (const auto& c : cases) {
    Document d;
    d.Replace(0, 0, platform::rich::NormaliseBreaks(c.put), 0);
    EXPECT_EQ(d.Text(), c.stored);
    EXPECT_EQ(d.ParagraphCount(), c.paragraphs);
  }
  Document d;
  d.Replace(0, 0, u"a😀b", 0);  // a, high, low, b
  EXPECT_EQ(d.Next(1), 3u);
  EXPECT_EQ(d.Prev(3), 1u);
  EXPECT_EQ(d.Snap(2), 1u);
  // An edit starting inside the pair takes the whole pair.
  d.Replace(2, 3, u"", 0);
  EXPECT_EQ(d.Text(), u"ab");
  // Paragraph starts move with edits before them and merge when a break goes.
  d.Replace(0, 2, u"one\rtwo\rthree", 0);
  d.Replace(0, 0, u"zz", 0);
  EXPECT_EQ(d.ParagraphOf(6), 1u);
  EXPECT_EQ(d.ParagraphOf(9), 1u);  // a break belongs to the paragraph it ends
  EXPECT_EQ(d.ParagraphOf(10), 2u);
  d.Replace(5, 6, u"", 0);  // the first break
  EXPECT_EQ(d.ParagraphCount(), 2u);
  EXPECT_EQ(d.ParagraphOf(12), 1u);
}

TEST(RichDocumentTest, AnAppendLaysOutOnlyTheNewParagraph) {
  Document d;
  d.SetWidth(300);
  std::u16string many;
  for (int i = 0; i < 2000; ++i) many += u"line of the talk view\r";
  d.Replace(0, 0, many, 0);
  const int before = d.TotalHeight();
  EXPECT_EQ(d.TakeLayoutCount(), 2001u);
  d.Replace(d.Length(), d.Length(), u"one more\r", 0);
  EXPECT_GT(d.TotalHeight(), before);
  EXPECT_LE(d.TakeLayoutCount(), 2u);
  // A format change on one line lays out that line only.
  d.ApplyFormat(100, 105, Format(CFM_BOLD, CFE_BOLD, 0, 0));
  d.TotalHeight();
  EXPECT_EQ(d.TakeLayoutCount(), 1u);
}

// Heights are summed once and kept; every kind of edit must leave the kept
// sums equal to the paragraphs' own heights, or the view paints lines over
// each other and scrolls to the wrong place.
TEST(RichDocumentTest, KeptHeightsFollowEveryKindOfEdit) {
  Document d;
  d.SetWidth(200);
  const CHARFORMATW big = Format(CFM_SIZE, 0, 600, 0);
  const CHARFORMATW small = Format(CFM_SIZE, 0, 150, 0);
  std::u16string start;
  for (int i = 0; i < 30; ++i) start += u"line\r";
  d.Replace(0, 0, start, 0);
  struct Step {
    const char* what;
    std::function<void(Document&)> edit;
  } steps[] = {
      {"append", [](Document& x) { x.Replace(x.Length(), x.Length(), u"one more\r", 0); }},
      {"break in the middle", [](Document& x) { x.Replace(12, 12, u"\r", 0); }},
      {"join across paragraphs", [](Document& x) { x.Replace(20, 41, u"", 0); }},
      {"a middle line grows", [&](Document& x) { x.ApplyFormat(50, 54, big); }},
      {"the first line shrinks", [&](Document& x) { x.ApplyFormat(0, 4, small); }},
      {"the last break grows", [&](Document& x) { x.ApplyFormat(x.Length() - 1, x.Length(), big); }},
      {"a long line wraps", [](Document& x) { x.Replace(30, 30, std::u16string(300, u'w'), 0); }},
      {"narrower", [](Document& x) { x.SetWidth(120); }},
      {"all gone", [](Document& x) { x.Replace(0, x.Length(), u"", 0); }},
  };
  for (const auto& step : steps) {
    d.TotalHeight();  // the sums are made before the edit
    step.edit(d);
    std::vector<int> kept;
    for (std::size_t p = 0; p <= d.ParagraphCount(); ++p) kept.push_back(d.TopOf(p));
    int y = 0;
    for (std::size_t p = 0; p < d.ParagraphCount(); ++p) {
      ASSERT_EQ(kept[p], y) << step.what << ", paragraph " << p;
      y += d.Laid(p).height;
    }
    EXPECT_EQ(kept.back(), y) << step.what;
    EXPECT_EQ(d.ParagraphAtY(y - 1), d.ParagraphCount() - 1) << step.what;
  }
}

// Empty paragraphs share their layout by format; each still takes the
// height of its own break's format, the last one that of the break before it.
TEST(RichDocumentTest, EmptyParagraphsAreAsTallAsTheirBreak) {
  Document d;
  d.SetWidth(200);
  d.Replace(0, 0, u"\r\r\r", 0);
  const int plain = d.TopOf(1);
  EXPECT_EQ(d.TotalHeight(), 4 * plain);
  d.ApplyFormat(1, 2, Format(CFM_SIZE, 0, 600, 0));
  EXPECT_GT(d.TopOf(2) - d.TopOf(1), 2 * plain) << "the second break is large";
  EXPECT_EQ(d.TopOf(3) - d.TopOf(2), plain) << "the third is not";
  // The last, empty paragraph follows the break that ends the text.
  d.ApplyFormat(2, 3, Format(CFM_SIZE, 0, 600, 0));
  EXPECT_EQ(d.TotalHeight() - d.TopOf(3), d.TopOf(2) - d.TopOf(1));
  EXPECT_EQ(d.TopOf(1), plain) << "the first kept its own";
}

TEST(RichDocumentTest, PicturesMoveWithEditsAndGoWithTheirCharacter) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  struct Case {
    std::size_t from, to;
    std::u16string text;
    std::vector<std::pair<std::size_t, uint64_t>> after;  // (position, value)
  } cases[] = {
      {0, 0, u"xx", {{4, 1}, {7, 2}}},   // before both
      {3, 3, u"yyy", {{2, 1}, {8, 2}}},  // between them
      {1, 3, u"", {{3, 2}}},             // the first goes with its character
      {3, 6, u"z", {{2, 1}}},            // the second goes, the text after it joins
      {0, 10, u"", {}},                  // everything
      {9, 9, u"\r", {{2, 1}, {5, 2}}},   // after both
  };
  for (const auto& c : cases) {
    Document d;
    d.Replace(0, 0, u"ab cd ef\r", 0);  // pictures take the spaces at 2 and 5
    d.InsertPicture(2, 3, std::make_shared<platform::rich::Picture>(image, 1), 0);
    d.InsertPicture(5, 6, std::make_shared<platform::rich::Picture>(image, 2), 0);
    d.Replace(c.from, c.to, c.text, 0);
    ASSERT_EQ(d.PictureCount(), c.after.size()) << c.from << "-" << c.to;
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      std::size_t at = 0;
      auto pic = d.PictureAt(i, &at);
      ASSERT_TRUE(pic);
      EXPECT_EQ(at, c.after[i].first) << c.from << "-" << c.to;
      EXPECT_EQ(pic->value, c.after[i].second);
      EXPECT_EQ(d.Text()[at], platform::rich::kObjectChar);
      EXPECT_EQ(d.PictureOfUnit(at), pic);
    }
    EXPECT_FALSE(d.PictureOfUnit(0));
    d.TotalHeight();  // lays out with the pictures where they now are
  }
  cairo_surface_destroy(image);
}

class RichEditTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows(800, 600));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"RichHost";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    MessageClock::UseManual(1000000);
    g_codes.clear();
    host_ = CreateWindowExW(0, u"RichHost", u"host", WS_POPUP | WS_VISIBLE, 50, 50, 500, 400, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    DestroyWindow(host_);
    Pump();
    MessageClock::UseReal();
  }
  HWND Make(DWORD extra, int height = 200) {
    HWND h = CreateWindowExW(0, platform::kRichEditClassName, u"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | extra, 10, 10, 300,
                             height, host_, reinterpret_cast<HMENU>(1101), nullptr, nullptr);
    EXPECT_TRUE(h);
    return h;
  }
  HWND host_ = nullptr;
};

TEST_F(RichEditTest, SelectionReplaceAndTextFollowTheCallersCounting) {
  HWND h = Make(0);
  Put(h, u"ab\r\ncd");
  EXPECT_EQ(GetSel(h).cpMin, 5);
  EXPECT_EQ(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0), 5);
  struct Case {
    LONG a, b;
    LONG wantMin, wantMax;
    std::u16string selected;
  } cases[] = {
      {0, -1, 0, 5, u"ab\rcd"}, {1, 4, 1, 4, u"b\rc"}, {4, 1, 1, 4, u"b\rc"},
      {3, 99, 3, 5, u"cd"},     {-1, 0, 3, 3, u""},  // no selection: the caret stays at the start
  };
  for (const auto& c : cases) {
    SetSel(h, c.a, c.b);
    CHARRANGE r = GetSel(h);
    EXPECT_EQ(r.cpMin, c.wantMin) << c.a << "," << c.b;
    EXPECT_EQ(r.cpMax, c.wantMax) << c.a << "," << c.b;
    // The caller's buffer: the selection's length x 2 + 20 bytes.
    std::vector<char16_t> buf(static_cast<std::size_t>(r.cpMax - r.cpMin) + 10, u'#');
    const LRESULT n = SendMessageW(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buf.data()));
    EXPECT_EQ(std::u16string(buf.data(), static_cast<std::size_t>(n)), c.selected);
    EXPECT_EQ(buf[static_cast<std::size_t>(n)], u'\0');
  }
  // Enter types one break; surrogate halves arrive as two WM_CHARs.
  SetFocus(h);
  SetSel(h, -1, -1);
  SetSel(h, 5, 5);
  Type(u"\r\U0001F600x");
  EXPECT_EQ(Text(h), u"ab\rcd\r\U0001F600x");
  EXPECT_EQ(SendMessageW(h, EM_GETLINECOUNT, 0, 0), 3);
  // Backspace and Left step over the pair as one character.
  Key(VK_LEFT);
  SendMessageW(h, WM_CHAR, 0x08, 0);
  EXPECT_EQ(Text(h), u"ab\rcd\rx");
  EXPECT_EQ(GetSel(h).cpMin, 6);
}

TEST_F(RichEditTest, FormatsApplyToTheSelectionTheDefaultAndAll) {
  HWND h = Make(0);
  const CHARFORMATW blue = Format(platform::rich::kFullMask, 0, 180, RGB(0, 0, 255));
  ASSERT_TRUE(SetFormat(h, SCF_DEFAULT, blue));
  Put(h, u"hello world");
  // The typed text took the default.
  SetSel(h, 0, 5);
  CHARFORMATW f = GetFormat(h, SCF_SELECTION);
  EXPECT_EQ(f.crTextColor, RGB(0, 0, 255));
  EXPECT_EQ(f.yHeight, 180);
  // Bold on "hello" only; a selection across both parts reports bold as mixed.
  ASSERT_TRUE(SetFormat(h, SCF_SELECTION, Format(CFM_BOLD, CFE_BOLD, 0, 0)));
  EXPECT_TRUE(GetFormat(h, SCF_SELECTION).dwEffects & CFE_BOLD);
  SetSel(h, 3, 8);
  f = GetFormat(h, SCF_SELECTION);
  EXPECT_FALSE(f.dwMask & CFM_BOLD);
  EXPECT_TRUE(f.dwMask & CFM_COLOR) << "the colour is the same throughout";
  SetSel(h, 6, 11);
  EXPECT_FALSE(GetFormat(h, SCF_SELECTION).dwEffects & CFE_BOLD);
  // The default changes: text still in the old default follows, bold text
  // keeps its own format.
  ASSERT_TRUE(SetFormat(h, SCF_DEFAULT, Format(CFM_SIZE | CFM_COLOR, 0, 240, RGB(200, 0, 0))));
  SetSel(h, 6, 11);
  f = GetFormat(h, SCF_SELECTION);
  EXPECT_EQ(f.crTextColor, RGB(200, 0, 0));
  EXPECT_EQ(f.yHeight, 240);
  SetSel(h, 0, 5);
  EXPECT_EQ(GetFormat(h, SCF_SELECTION).crTextColor, RGB(0, 0, 255));
  // Green for all.
  ASSERT_TRUE(SetFormat(h, SCF_ALL, Format(CFM_COLOR, 0, 0, RGB(0, 128, 0))));
  SetSel(h, 0, -1);
  f = GetFormat(h, SCF_SELECTION);
  EXPECT_TRUE(f.dwMask & CFM_COLOR);
  EXPECT_EQ(f.crTextColor, RGB(0, 128, 0));
  EXPECT_FALSE(f.dwMask & CFM_SIZE);
  // An empty selection's format is what the next typed text takes.
  SetSel(h, -1, -1);
  SetSel(h, 11, 11);
  ASSERT_TRUE(SetFormat(h, SCF_SELECTION, Format(CFM_ITALIC, CFE_ITALIC, 0, 0)));
  Put(h, u"!");
  SetSel(h, 11, 12);
  EXPECT_TRUE(GetFormat(h, SCF_SELECTION).dwEffects & CFE_ITALIC);
  // A record too small to be a format is refused.
  CHARFORMATW small = blue;
  small.cbSize = 8;
  EXPECT_FALSE(SetFormat(h, SCF_ALL, small));
}

TEST_F(RichEditTest, PicturesReadBackAsPositionAndValueAndMoveWithTheText) {
  HWND h = Make(ES_READONLY);
  platform::RichObjects* o = Objects(h);
  ASSERT_TRUE(o);
  HBITMAP pic = Square(16, 0xFFFF8000);
  // The chat's sequence: a, b, emoticon 3, c.
  Put(h, u"ab");
  ASSERT_TRUE(o->InsertObject(pic, 3));
  Put(h, u"c");
  EXPECT_FALSE(o->InsertObject(nullptr, 4));
  ASSERT_EQ(o->GetObjectCount(), 1);
  platform::RichObject got;
  ASSERT_TRUE(o->GetObject(0, &got));
  EXPECT_EQ(got.cp, 2);
  EXPECT_EQ(got.value, 3u);
  EXPECT_FALSE(o->GetObject(1, &got));
  EXPECT_EQ(Text(h), u"ab\uFFFCc");
  // The picture is a copy: deleting the caller's bitmap leaves it drawable.
  DeleteObject(pic);
  // Text before it moves it; a second one selected over a space replaces it.
  SetSel(h, 0, 0);
  Put(h, u"xy ");
  SetSel(h, 2, 3);
  HBITMAP pic2 = Square(12, 0xFF00FF00);
  ASSERT_TRUE(o->InsertObject(pic2, 7));
  DeleteObject(pic2);
  ASSERT_EQ(o->GetObjectCount(), 2);
  ASSERT_TRUE(o->GetObject(0, &got));
  EXPECT_EQ(got.cp, 2);
  EXPECT_EQ(got.value, 7u);
  ASSERT_TRUE(o->GetObject(1, &got));
  EXPECT_EQ(got.cp, 5);
  EXPECT_EQ(got.value, 3u);
  // Replacing a picture's character removes the picture.
  SetSel(h, 5, 6);
  Put(h, u"&img=3,4&");
  EXPECT_EQ(o->GetObjectCount(), 1);
}

TEST_F(RichEditTest, TypingAndPastingStopAtTheLimit) {
  struct Case {
    std::size_t limit;
    std::u16string before;
    std::u16string typed;  // typed, or pasted when it starts with 'P'
    std::u16string after;
  } cases[] = {
      {5, u"", u"abcdefg", u"abcde"},
      {5, u"abc", u"Pxyz", u"abcPx"},
      {4, u"ab", u"P😀😀", u"abP"},  // a pair that does not fit whole is left out
      {6, u"ab\r\n", u"P1\r\n2\r\n3", u"ab\rP1\r"},
  };
  for (const auto& c : cases) {
    HWND h = Make(0);
    SendMessageW(h, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(c.limit));
    Put(h, c.before);
    SetFocus(h);
    if (c.typed[0] == u'P') {
      ASSERT_TRUE(platform::SetClipboardText(h, c.typed));
      SendMessageW(h, WM_PASTE, 0, 0);
    } else {
      Type(c.typed);
    }
    EXPECT_EQ(Text(h), c.after) << c.limit;
    DestroyWindow(h);
  }
}

TEST_F(RichEditTest, ReadOnlyRefusesTypingButSelectsAndCopies) {
  HWND h = Make(ES_READONLY);
  Put(h, u"line one\r\nline two");
  SetFocus(h);
  SetSel(h, 0, 0);
  Type(u"zz");
  SendMessageW(h, WM_CHAR, 0x08, 0);
  Key(VK_DELETE);
  SendMessageW(h, WM_PASTE, 0, 0);
  SendMessageW(h, WM_CUT, 0, 0);
  EXPECT_EQ(Text(h), u"line one\rline two");
  Key(VK_END, true);
  EXPECT_EQ(GetSel(h).cpMin, 0);
  EXPECT_EQ(GetSel(h).cpMax, 8);
  Key(VK_DOWN, true);
  EXPECT_EQ(GetSel(h).cpMin, 0);
  EXPECT_EQ(GetSel(h).cpMax, 17);
  SendMessageW(h, WM_COPY, 0, 0);
  std::u16string clip;
  ASSERT_TRUE(platform::GetClipboardText(h, &clip));
  EXPECT_EQ(clip, u"line one\r\nline two");
  // A mouse drag selects too.
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 3));
  SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 3));
  SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(200, 3));
  EXPECT_EQ(GetSel(h).cpMin, 0);
  EXPECT_EQ(GetSel(h).cpMax, 8);
}

TEST_F(RichEditTest, ChangeIsNotifiedOnlyWhenAskedFor) {
  HWND h = Make(0);
  SetFocus(h);
  Type(u"a");
  EXPECT_TRUE(g_codes.empty());
  EXPECT_EQ(SendMessageW(h, EM_SETEVENTMASK, 0, ENM_CHANGE), 0);
  Type(u"b");
  Put(h, u"c");
  ASSERT_EQ(g_codes.size(), 2u);
  EXPECT_EQ(g_codes[0], EN_CHANGE);
  SetSel(h, 0, 1);  // moving the selection is no change
  EXPECT_EQ(g_codes.size(), 2u);
}

TEST_F(RichEditTest, ALongViewScrollsToTheCaretAndPaintsItsColours) {
  HWND h = Make(ES_READONLY | ES_AUTOVSCROLL, 120);
  SendMessageW(h, EM_SETBKGNDCOLOR, 0, RGB(250, 250, 250));
  // The chat's append: a green header line, a blue body with a picture.
  for (int i = 0; i < 40; ++i) {
    SetSel(h, -1, -1);
    SetSel(h, 1 << 30, 1 << 30);
    const LONG start = GetSel(h).cpMin;
    Put(h, u"12:00:00  你 对 所有人说：\t\r\n");
    SetSel(h, start, -1);
    SetFormat(h, SCF_SELECTION, Format(platform::rich::kFullMask, 0, 200, RGB(0, 128, 0)));
    SetSel(h, 1 << 30, 1 << 30);
    const LONG body = GetSel(h).cpMin;
    Put(h, u"hello x there\r\n");
    SetSel(h, body, -1);
    SetFormat(h, SCF_SELECTION, Format(platform::rich::kFullMask, 0, 240, RGB(0, 0, 255)));
    SetSel(h, body + 6, body + 7);
    HBITMAP pic = Square(20, 0xFFFF8000);
    Objects(h)->InsertObject(pic, 5);
    DeleteObject(pic);
  }
  SetSel(h, 1 << 30, 1 << 30);
  UpdateWindow(host_);
  Pump();
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
  EXPECT_GT(si.nMax, 1000);
  EXPECT_GT(si.nPos, 0) << "the view follows its end";
  EXPECT_EQ(si.nPos + static_cast<int>(si.nPage), si.nMax + 1);
  UpdateWindow(host_);
  Pump();
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  if (const char* keep = getenv("RICH_SHOT")) shot.Save(keep);
  int green = 0, blue = 0, orange = 0, back = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) {
      const uint32_t p = shot.Row(y)[x] & 0xFFFFFF;
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      green += g > r + 60 && g > b + 60;  // the header's green, smoothed edges included
      blue += b > r + 100 && b > g + 100;
      orange += p == 0xFF8000;
      back += p == 0xFAFAFA;
    }
  EXPECT_GT(green, 100);
  EXPECT_GT(blue, 100);
  EXPECT_GE(orange, 20 * 20) << "at least one whole picture shows";
  EXPECT_GT(back, 1000);
  // The wheel goes back up.
  SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
  EXPECT_LT(si.nPos + static_cast<int>(si.nPage), si.nMax + 1);
  SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
  EXPECT_EQ(si.nPos, 0);
}

}  // namespace

namespace {

// A view that follows its end moves the pixels already on screen and paints
// only the new strip; what it shows must be what a full paint shows.
TEST_F(RichEditTest, AViewScrolledLineByLinePaintsAsAFullPaintDoes) {
  HWND h = Make(ES_READONLY | ES_AUTOVSCROLL, 120);
  const COLORREF colours[] = {RGB(0, 128, 0), RGB(0, 0, 255), RGB(200, 0, 0)};
  int moved = 0;
  for (int i = 0; i < 30; ++i) {
    SetSel(h, 1 << 30, 1 << 30);
    const LONG start = GetSel(h).cpMin;
    Put(h, u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u" x of the view\r\n");
    SetSel(h, start, -1);
    SetFormat(h, SCF_SELECTION, Format(platform::rich::kFullMask, 0, 180 + 20 * (i % 3), colours[i % 3]));
    if (i % 4 == 0) {
      SetSel(h, start + 7, start + 8);
      HBITMAP pic = Square(14, 0xFFFF8000);
      Objects(h)->InsertObject(pic, 1);
      DeleteObject(pic);
    }
    const int before = GetScrollPos(h, SB_VERT);
    Pump();
    UpdateWindow(host_);
    moved += GetScrollPos(h, SB_VERT) != before;
  }
  EXPECT_GT(moved, 20) << "the view followed its end line by line";
  platform::Image stepwise, full;
  ASSERT_TRUE(platform::SnapshotWindow(h, &stepwise));
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(host_);
  ASSERT_TRUE(platform::SnapshotWindow(h, &full));
  ASSERT_EQ(stepwise.Width(), full.Width());
  ASSERT_EQ(stepwise.Height(), full.Height());
  auto differing = [&] {
    int n = 0;
    for (int y = 0; y < full.Height(); ++y)
      for (int x = 0; x < full.Width(); ++x) n += (stepwise.Row(y)[x] & 0xFFFFFF) != (full.Row(y)[x] & 0xFFFFFF);
    return n;
  };
  EXPECT_EQ(differing(), 0);

  // The parent paints over part of the view between the scroll and the
  // view's paint: the view must not move the parent's pixels into its lines.
  for (int i = 0; i < 8; ++i) {
    SetSel(h, 1 << 30, 1 << 30);
    Put(h, u"more and more lines\r\n");
    SendMessageW(h, WM_GETDLGCODE, 0, 0);  // the view settles and scrolls; its paint waits
    RECT over{20, 40, 200, 70};            // host coordinates, across the view
    InvalidateRect(host_, &over, TRUE);
    UpdateWindow(host_);
  }
  ASSERT_TRUE(platform::SnapshotWindow(h, &stepwise));
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(host_);
  ASSERT_TRUE(platform::SnapshotWindow(h, &full));
  EXPECT_EQ(differing(), 0);

  // Back up with the wheel and the scroll bar's arrows: the lines move down.
  for (int i = 0; i < 3; ++i) {
    const int before = GetScrollPos(h, SB_VERT);
    if (i == 1)
      SendMessageW(h, WM_VSCROLL, SB_LINEUP, 0);
    else
      SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_LT(GetScrollPos(h, SB_VERT), before);
    UpdateWindow(host_);
  }
  ASSERT_TRUE(platform::SnapshotWindow(h, &stepwise));
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(host_);
  ASSERT_TRUE(platform::SnapshotWindow(h, &full));
  EXPECT_EQ(differing(), 0);
}

}  // namespace

namespace {

TEST(RichDocumentTest, WordStopsFollowTheTextsWordsAndStopAtBreaks) {
  struct Case {
    std::u16string text;
    std::size_t from;
    std::size_t next, prev;
  } cases[] = {
      {u"hello world", 0, 6, 0},   {u"hello world", 3, 6, 0}, {u"hello world", 6, 11, 0},
      {u"hello world", 11, 11, 6}, {u"hi, there", 0, 4, 0},    // punctuation and spaces are passed over
      {u"hi, there", 4, 9, 0},     {u"你好世界 ok", 0, 5, 0},  // a run of ideographs moves as one word
      {u"你好世界 ok", 7, 7, 5},   {u"a 😀 b", 0, 5, 0},        // a, space, pair, space, b
      {u"a 😀 b", 3, 5, 0},                                     // inside the pair: from its start
      {u"a 😀 b", 5, 6, 0},         {u"x\uFFFCy z", 0, 2, 0},   // a picture is no word
      {u"x\uFFFCy z", 4, 5, 2},    {u"ab\rcd", 0, 2, 0},       // the end of the paragraph is a stop
      {u"ab\rcd", 2, 3, 0},                                    // then over the break
      {u"ab\rcd", 3, 5, 2},                                    // back over the break from a paragraph's start
      {u"ab\r\rcd", 3, 4, 2},                                  // an empty paragraph
  };
  for (const auto& c : cases) {
    Document d;
    d.SetWidth(300);
    d.Replace(0, 0, c.text, 0);
    EXPECT_EQ(d.NextWordStop(c.from), c.next) << "from " << c.from << " in case with length " << c.text.size();
    EXPECT_EQ(d.PrevWordStop(c.from), c.prev) << "from " << c.from << " in case with length " << c.text.size();
  }
}

// Key presses with Ctrl held: the back ends send no character with them.
void CtrlKey(UINT vk, bool shift = false) {
  platform::InjectKey(VK_CONTROL, true);
  Key(vk, shift);
  platform::InjectKey(VK_CONTROL, false);
  Pump();
}

TEST_F(RichEditTest, CtrlMovesAndDeletesByWords) {
  HWND h = Make(0);
  Put(h, u"one two, three");
  SetFocus(h);
  SetSel(h, 0, 0);
  CtrlKey(VK_RIGHT);
  EXPECT_EQ(GetSel(h).cpMin, 4);
  CtrlKey(VK_RIGHT, true);  // Shift extends
  EXPECT_EQ(GetSel(h).cpMin, 4);
  EXPECT_EQ(GetSel(h).cpMax, 9);
  SetSel(h, 14, 14);
  CtrlKey(VK_LEFT);
  EXPECT_EQ(GetSel(h).cpMin, 9);
  CtrlKey(VK_BACK);  // from the word start: "two, " goes
  EXPECT_EQ(Text(h), u"one three");
  SetSel(h, 0, 0);
  CtrlKey(VK_DELETE);
  EXPECT_EQ(Text(h), u"three");
  // Each word delete is its own undo step.
  SendMessageW(h, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(h), u"one three");
  SendMessageW(h, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(h), u"one two, three");
}

TEST_F(RichEditTest, UndoTakesBackEditsStepByStep) {
  // A small script: t = type, b = Backspace, d = Delete, l = Left, s = select
  // [a, b), p = paste, x = cut, r = caller replace (undoable), R = caller
  // replace (not undoable), z = Ctrl+Z, y = Ctrl+Y.
  struct Act {
    char what;
    std::u16string text;
    LONG a = 0, b = 0;
  };
  struct Case {
    const char* name;
    std::u16string start;
    LONG caret;
    std::vector<Act> acts;
    std::u16string want;
    LONG selMin, selMax;
    bool canUndo, canRedo;
  } cases[] = {
      {"typing is one step", u"", 0, {{'t', u"abc"}, {'z', u""}}, u"", 0, 0, false, true},
      {"redo brings it back", u"", 0, {{'t', u"abc"}, {'z', u""}, {'y', u""}}, u"abc", 0, 3, true, false},
      {"backspaces join", u"hello", 5, {{'b', u"", 3}, {'z', u""}}, u"hello", 2, 5, false, true},
      {"deletes join", u"hello", 0, {{'d', u"", 2}, {'z', u""}}, u"hello", 0, 2, false, true},
      {"a caret move ends the step",
       u"",
       0,
       {{'t', u"ab"}, {'l', u""}, {'t', u"X"}, {'z', u""}},
       u"ab",
       1,
       1,
       true,
       true},
      {"two steps back",
       u"",
       0,
       {{'t', u"ab"}, {'l', u""}, {'t', u"X"}, {'z', u""}, {'z', u""}},
       u"",
       0,
       0,
       false,
       true},
      {"typing over a selection",
       u"hello",
       0,
       {{'s', u"", 1, 4}, {'t', u"u"}, {'z', u""}},
       u"hello",
       1,
       4,
       false,
       true},
      {"paste", u"ab", 1, {{'p', u"P1\r\nP2"}, {'z', u""}}, u"ab", 1, 1, false, true},
      {"paste kept", u"ab", 1, {{'p', u"P1\r\nP2"}}, u"aP1\rP2b", 6, 6, true, false},
      {"cut", u"hello", 0, {{'s', u"", 1, 3}, {'x', u""}, {'z', u""}}, u"hello", 1, 3, false, true},
      {"caller replace with undo", u"ab", 2, {{'r', u"xy"}, {'z', u""}}, u"ab", 2, 2, false, true},
      {"caller replace without undo ends the history",
       u"",
       0,
       {{'t', u"a"}, {'R', u"Z"}, {'z', u""}},
       u"aZ",
       2,
       2,
       false,
       false},
      {"a pair undone whole", u"", 0, {{'t', u"😀"}, {'b', u"", 1}, {'z', u""}}, u"😀", 0, 2, true, true},
      {"new typing drops the redo", u"", 0, {{'t', u"a"}, {'z', u""}, {'t', u"b"}}, u"b", 1, 1, true, false},
      {"a break typed", u"ab", 1, {{'t', u"\r"}, {'z', u""}}, u"ab", 1, 1, false, true},
  };
  for (const auto& c : cases) {
    HWND h = Make(0);
    SetSel(h, 0, -1);
    Put(h, c.start);
    SetFocus(h);
    SetSel(h, c.caret, c.caret);
    for (const auto& act : c.acts) {
      switch (act.what) {
        case 't':
          Type(act.text);
          break;
        case 'b':
          for (LONG i = 0; i < act.a; ++i) SendMessageW(h, WM_CHAR, 0x08, 0);
          break;
        case 'd':
          for (LONG i = 0; i < act.a; ++i) Key(VK_DELETE);
          break;
        case 'l':
          Key(VK_LEFT);
          break;
        case 's':
          SetSel(h, act.a, act.b);
          break;
        case 'p':
          ASSERT_TRUE(platform::SetClipboardText(h, act.text));
          SendMessageW(h, WM_PASTE, 0, 0);
          break;
        case 'x':
          SendMessageW(h, WM_CUT, 0, 0);
          break;
        case 'r':
          SendMessageW(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(act.text.c_str()));
          break;
        case 'R':
          SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(act.text.c_str()));
          break;
        case 'z':
          CtrlKey('Z');
          break;
        case 'y':
          CtrlKey('Y');
          break;
        default:
          FAIL() << act.what;
      }
    }
    EXPECT_EQ(Text(h), c.want) << c.name;
    const CHARRANGE r = GetSel(h);
    EXPECT_EQ(r.cpMin, c.selMin) << c.name;
    EXPECT_EQ(r.cpMax, c.selMax) << c.name;
    EXPECT_EQ(SendMessageW(h, EM_CANUNDO, 0, 0) != 0, c.canUndo) << c.name;
    EXPECT_EQ(SendMessageW(h, EM_CANREDO, 0, 0) != 0, c.canRedo) << c.name;
    DestroyWindow(h);
  }
}

TEST_F(RichEditTest, UndoBringsBackFormatsAndPicturesAndIsRefusedWhenReadOnly) {
  HWND h = Make(0);
  Put(h, u"ab");
  HBITMAP pic = Square(10, 0xFF00FF00);
  ASSERT_TRUE(Objects(h)->InsertObject(pic, 42));
  DeleteObject(pic);
  Put(h, u"cd");
  SetSel(h, 3, 5);
  SetFormat(h, SCF_SELECTION, Format(CFM_COLOR, 0, 0, RGB(0, 0, 255)));
  SetSel(h, 0, -1);
  SetFocus(h);
  Key(VK_DELETE);
  EXPECT_EQ(Text(h), u"");
  EXPECT_EQ(Objects(h)->GetObjectCount(), 0);
  ASSERT_TRUE(SendMessageW(h, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(h), u"ab\uFFFCcd");
  ASSERT_EQ(Objects(h)->GetObjectCount(), 1);
  platform::RichObject got;
  ASSERT_TRUE(Objects(h)->GetObject(0, &got));
  EXPECT_EQ(got.cp, 2);
  EXPECT_EQ(got.value, 42u);
  SetSel(h, 3, 5);
  EXPECT_EQ(GetFormat(h, SCF_SELECTION).crTextColor, RGB(0, 0, 255));
  SetSel(h, 0, 1);
  EXPECT_NE(GetFormat(h, SCF_SELECTION).crTextColor, RGB(0, 0, 255));
  // Redo deletes again; the caller's inserts before it were never steps.
  ASSERT_TRUE(SendMessageW(h, EM_REDO, 0, 0));
  EXPECT_EQ(Text(h), u"");
  EXPECT_FALSE(SendMessageW(h, EM_CANREDO, 0, 0));
  // A read-only control keeps its history but does not act on it.
  SendMessageW(h, EM_SETREADONLY, TRUE, 0);
  EXPECT_FALSE(SendMessageW(h, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(h), u"");
  SendMessageW(h, EM_SETREADONLY, FALSE, 0);
  EXPECT_TRUE(SendMessageW(h, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(h), u"ab\uFFFCcd");
}

// Typing past the bottom moves the view only with ES_AUTOVSCROLL; moving the
// caret with the keys scrolls either way.
TEST_F(RichEditTest, TypingScrollsTheViewOnlyWithAutoVScroll) {
  for (const bool autoScroll : {true, false}) {
    HWND h = Make(autoScroll ? ES_AUTOVSCROLL : 0, 60);
    SetFocus(h);
    for (int i = 0; i < 12; ++i) Type(u"line\r");
    Pump();
    EXPECT_EQ(GetScrollPos(h, SB_VERT) > 0, autoScroll) << autoScroll;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
    EXPECT_GT(si.nMax + 1, static_cast<int>(si.nPage)) << "the text is longer than the view";
    CtrlKey(VK_HOME);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
    CtrlKey(VK_END);
    EXPECT_GT(GetScrollPos(h, SB_VERT), 0) << autoScroll;
    DestroyWindow(h);
  }
}

}  // namespace

namespace {

// A selected picture shows under the highlight: its own colour mixed with
// the highlight's, neither the bare picture nor a plain highlight box.
TEST_F(RichEditTest, ASelectedPictureShowsUnderTheHighlight) {
  HWND h = Make(ES_NOHIDESEL);
  Put(h, u"see ");
  HBITMAP pic = Square(16, 0xFFFF8000);
  ASSERT_TRUE(Objects(h)->InsertObject(pic, 1));
  DeleteObject(pic);
  Put(h, u" here");
  auto count = [&](bool selected) {
    SetSel(h, selected ? 2 : 0, selected ? 7 : 0);
    Pump();
    UpdateWindow(host_);
    platform::Image shot;
    EXPECT_TRUE(platform::SnapshotWindow(h, &shot));
    if (const char* keep = getenv("RICH_SEL_SHOT"); keep && selected) shot.Save(keep);
    int orange = 0, mixed = 0;
    for (int y = 0; y < shot.Height(); ++y)
      for (int x = 0; x < shot.Width(); ++x) {
        const uint32_t p = shot.Row(y)[x] & 0xFFFFFF;
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        orange += p == 0xFF8000;
        // 0.55 of the picture's orange, 0.45 of the highlight blue.
        mixed += std::abs(r - 161) <= 3 && std::abs(g - 128) <= 3 && std::abs(b - 94) <= 3;
      }
    return std::make_pair(orange, mixed);
  };
  const auto [plainOrange, plainMixed] = count(false);
  EXPECT_EQ(plainOrange, 16 * 16);
  EXPECT_EQ(plainMixed, 0);
  const auto [selOrange, selMixed] = count(true);
  EXPECT_EQ(selOrange, 0);
  EXPECT_EQ(selMixed, 16 * 16);
}

}  // namespace

namespace {

// A round yellow face on a clear ground: the kind of picture a talk view
// shows inline.
HBITMAP Face(int side) {
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection32(side, side, &bits);
  auto* p = static_cast<uint32_t*>(bits);
  const double c = (side - 1) / 2.0, r = side / 2.0 - 0.5;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
      uint32_t v = 0x00000000;
      if (d <= r) v = 0xFFF2C12E;                 // face
      if (d <= r && d > r - 1.5) v = 0xFFB07A10;  // rim
      if ((std::abs(dx + side * 0.18) < 1.2 || std::abs(dx - side * 0.18) < 1.2) && dy > -side * 0.22 &&
          dy < -side * 0.05)
        v = 0xFF503010;                                                                                     // eyes
      if (dy > side * 0.12 && dy < side * 0.24 && std::abs(dx) < side * 0.22 && d < r - 2) v = 0xFF503010;  // mouth
      p[y * side + x] = v;
    }
  return b;
}

// The talk view as the classroom shows it: green headers, blue bodies,
// pictures inline, part of it selected, against a reviewed reference picture
// (fonts from the installed set: WenQuanYi Zen Hei for the Chinese faces).
TEST_F(RichEditTest, TalkViewMatchesTheReviewedReference) {
  HWND h = Make(ES_READONLY | ES_AUTOVSCROLL | ES_NOHIDESEL, 150);
  SendMessageW(h, EM_SETBKGNDCOLOR, 0, RGB(250, 252, 255));
  struct Message {
    std::u16string header, body;
    COLORREF headerColour, bodyColour;
    bool bold;
  } messages[] = {
      {u"10:02:11  王老师 对 所有人说：", u"同学们好，今天讲第三章 x", RGB(0, 128, 0), RGB(0, 0, 255), false},
      {u"10:02:40  李明 对 王老师说：", u"Hello! x Page 12, please.", RGB(0, 128, 0), RGB(0, 0, 160), true},
  };
  for (const auto& m : messages) {
    SetSel(h, 1 << 30, 1 << 30);
    const LONG start = GetSel(h).cpMin;
    Put(h, m.header + u"\r\n");
    SetSel(h, start, -1);
    SetFormat(h, SCF_SELECTION, Format(platform::rich::kFullMask, 0, 180, m.headerColour));
    SetSel(h, 1 << 30, 1 << 30);
    const LONG body = GetSel(h).cpMin;
    Put(h, m.body + u"\r\n");
    SetSel(h, body, -1);
    SetFormat(h, SCF_SELECTION, Format(platform::rich::kFullMask, m.bold ? CFE_BOLD : 0, 220, m.bodyColour));
    const LONG x = body + static_cast<LONG>(m.body.find(u'x'));
    SetSel(h, x, x + 1);
    HBITMAP face = Face(20);
    Objects(h)->InsertObject(face, 1);
    DeleteObject(face);
  }
  // "Hello! <face> Page" selected.
  const std::u16string text = Text(h);
  const LONG hello = static_cast<LONG>(text.find(u"Hello"));
  SetSel(h, hello, hello + 13);
  Pump();
  UpdateWindow(host_);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(h, &shot));
  const std::string actual = std::string(LUMORA_BINARY_DIR) + "/rich-talk-view-actual.png";
  shot.Save(actual);
  platform::Image expected;
  ASSERT_EQ(expected.Load(std::string(LUMORA_SOURCE_DIR) + "/tests/platform_gui/rich-talk-view.png"), 0)
      << "no reference picture; review " << actual << " and commit it as tests/platform_gui/rich-talk-view.png";
  ASSERT_EQ(shot.Width(), expected.Width());
  ASSERT_EQ(shot.Height(), expected.Height());
  // Text edges may move by a shade between font builds; colours and places
  // may not.
  int differing = 0;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) {
      const uint32_t a = shot.Row(y)[x], e = expected.Row(y)[x];
      int d = 0;
      for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((e >> shift) & 0xFF)));
      differing += d > 24;
    }
  EXPECT_LE(differing, 30) << "the talk view differs from the reference; see " << actual;
}

}  // namespace

namespace {

// A face put in the input box is undone and redone like a paste, picture
// and value included.
TEST_F(RichEditTest, APictureInsertedIsUndoneAndRedone) {
  HWND h = Make(0);
  SetFocus(h);
  Type(u"ab");
  HBITMAP pic = Square(10, 0xFF00FF00);
  ASSERT_TRUE(Objects(h)->InsertObject(pic, 9));
  DeleteObject(pic);
  Type(u"c");
  EXPECT_EQ(Text(h), u"ab\uFFFCc");
  struct Step {
    UINT message;
    std::u16string text;
    LONG objects;
  } steps[] = {
      {EM_UNDO, u"ab\uFFFC", 1},  // the typed c
      {EM_UNDO, u"ab", 0},        // the picture
      {EM_REDO, u"ab\uFFFC", 1}, {EM_REDO, u"ab\uFFFCc", 1}, {EM_UNDO, u"ab\uFFFC", 1},
      {EM_UNDO, u"ab", 0},       {EM_UNDO, u"", 0},  // the typed ab
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(SendMessageW(h, step.message, 0, 0));
    EXPECT_EQ(Text(h), step.text);
    ASSERT_EQ(Objects(h)->GetObjectCount(), step.objects);
    if (step.objects) {
      platform::RichObject got;
      ASSERT_TRUE(Objects(h)->GetObject(0, &got));
      EXPECT_EQ(got.cp, 2);
      EXPECT_EQ(got.value, 9u);
    }
  }
  EXPECT_FALSE(SendMessageW(h, EM_UNDO, 0, 0));
}

}  // namespace

namespace {

// The longest run of dark pixels along any row of a window: a hyphen is a
// short stroke across; letters like "l" are strokes down, a run of one or
// two.
int LongestDarkRun(HWND h) {
  platform::Image shot;
  EXPECT_TRUE(platform::SnapshotWindow(h, &shot));
  int longest = 0;
  for (int y = 0; y < shot.Height(); ++y) {
    int run = 0;
    for (int x = 0; x < shot.Width(); ++x) {
      const uint32_t p = shot.Row(y)[x];
      const int luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
      run = luma < 110 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// A word longer than the talk input is cut where it meets the edge and goes
// on in the next line as typed: nothing is drawn at the cut that the user
// did not type.
TEST_F(RichEditTest, AWordCutAtTheEdgeGetsNoHyphen) {
  auto make = [&](const std::u16string& text) {
    HWND h = CreateWindowExW(0, platform::kRichEditClassName, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 90,
                             120, host_, nullptr, nullptr, nullptr);
    EXPECT_TRUE(h);
    SendMessageW(h, EM_SETBKGNDCOLOR, 0, RGB(255, 255, 255));
    SetFormat(h, SCF_ALL, Format(platform::rich::kFullMask, 0, 360, RGB(0, 0, 0)));
    Put(h, text);
    SetFocus(host_);
    UpdateWindow(host_);
    Pump();
    return h;
  };
  const std::u16string word(60, u'l');
  HWND cut = make(word);
  EXPECT_GT(SendMessageW(cut, EM_GETLINECOUNT, 0, 0), 2) << "the word is wider than the box";
  EXPECT_LE(LongestDarkRun(cut), 3) << "a stroke across was drawn at a cut";
  DestroyWindow(cut);
  // the same look for a hyphen that was typed is seen
  HWND typed = make(u"lll-lll");
  EXPECT_GE(LongestDarkRun(typed), 5);
  DestroyWindow(typed);
}

}  // namespace
