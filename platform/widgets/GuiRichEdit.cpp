// The "RichEdit20W" window class over the rich document: selection, typing,
// the clipboard (plain text), the caret, vertical scrolling with the window
// scroll bar, and painting of the visible paragraphs only.
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/gui/Clipboard.h"
#include "platform/gfx/GdiObjects.h"
#include "platform/gui/GuiSystem.h"
#include "platform/widgets/RichDocument.h"
#include "platform/widgets/RichEdit.h"
#include "platform/gui/ScrollBar.h"

using namespace platform;
using namespace platform::rich;

namespace {

constexpr std::size_t kDefaultLimit = 32767;
constexpr int kMargin = 1;
constexpr COLORREF kHighlight = RGB(47, 128, 209);  // the skin's accent blue
constexpr COLORREF kWindowColour = RGB(255, 255, 255);
// Posted to itself after a change: scroll and repaint what changed.
constexpr UINT kSettleMessage = WM_USER + 0x7F01;

struct RichState;

// How an edit is undone. Typing and runs of Backspace or Delete join into
// one step while the caret stays where the last key left it; the caller's
// own inserts (None) cannot be undone and end the history, since the steps
// before them no longer match the text.
enum class Step { None, Own, Typing, DeleteBack, DeleteForward };
constexpr std::size_t kUndoLevels = 100;

struct UndoStep {
  Step kind = Step::Own;
  std::size_t from = 0;
  std::size_t length = 0;  // what the edit put in, from `from`
  Document::Snippet removed;
};

class Objects final : public RichObjects {
 public:
  explicit Objects(RichState& s) : s_(s) {}
  LONG GetObjectCount() override;
  bool GetObject(LONG i, RichObject* out) override;
  bool InsertObject(HBITMAP picture, uint64_t value) override;

 private:
  RichState& s_;
};

// Painted paragraphs, kept while they stay in view: a repaint after the view
// moves is a copy of each line's pixels, and only new lines are drawn.
struct ImageCache {
  struct Entry {
    cairo_surface_t* image = nullptr;
    bool used = false;
  };
  std::unordered_map<uint64_t, Entry> entries;  // by the layout's serial
  ~ImageCache() { Clear(); }
  void Clear() {
    for (auto& [k, e] : entries) cairo_surface_destroy(e.image);
    entries.clear();
  }
  void DropUnused() {
    for (auto it = entries.begin(); it != entries.end();) {
      if (!it->second.used) {
        cairo_surface_destroy(it->second.image);
        it = entries.erase(it);
      } else {
        it->second.used = false;
        ++it;
      }
    }
  }
};

struct RichState {
  HWND hwnd = nullptr;
  bool alive = true;
  Document doc;
  std::size_t anchor = 0, caret = 0;
  int defaultFormat = 0;
  int typingFormat = -1;  // set for an empty selection by EM_SETCHARFORMAT; -1: from the text
  std::size_t limit = kDefaultLimit;
  LPARAM eventMask = 0;
  COLORREF background = kWindowColour;
  bool focused = false, dragging = false;
  bool vscroll = false;
  bool updatingBar = false;
  // What the scroll bar was last told; telling it the same again would
  // only draw it again.
  int barMax = -1, barPage = -1, barPos = -1;
  int shift = 0;      // pixels the view moved since it last painted
  RECT ownInvalid{};  // what the view itself asked to paint since then
  // Set by edits and selection moves; the scroll bar and the caret follow
  // when the window next paints or asks where things are, so a caller's
  // run of messages (insert, format, picture) lays out the new text once.
  bool pending = false;
  bool posted = false;
  std::size_t dirtyFrom = SIZE_MAX;  // paragraphs from here down paint again
  std::size_t paintedSelFrom = 0, paintedSelTo = 0;
  int yOffset = 0;
  int viewHeight = 0;  // as the view last laid out at its size
  int desiredX = -1;
  char16_t pendingHigh = 0;
  Objects objects{*this};
  ImageCache images;
  std::vector<UndoStep> undo, redo;
  bool mergeOpen = false;  // the next key of the same kind joins the last step
  bool follow = false;     // the next settle scrolls the caret into view
};

std::mutex g_mutex;
std::unordered_map<HWND, std::shared_ptr<RichState>> g_riches;

std::shared_ptr<RichState> Find(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_riches.find(hwnd);
  return it == g_riches.end() ? nullptr : it->second;
}

DWORD Style(const RichState& s) { return static_cast<DWORD>(GetWindowLongPtrW(s.hwnd, GWL_STYLE)); }
bool ReadOnly(const RichState& s) { return Style(s) & ES_READONLY; }
std::size_t SelStart(const RichState& s) { return std::min(s.anchor, s.caret); }
std::size_t SelEnd(const RichState& s) { return std::max(s.anchor, s.caret); }

RECT Client(const RichState& s) {
  RECT r{};
  GetClientRect(s.hwnd, &r);
  return r;
}

int ViewHeight(const RichState& s) {
  RECT c = Client(s);
  return std::max<int>(c.bottom - c.top, 0);
}

// The format new text takes: the one set for the caret, else that of the
// unit before the caret, else the default.
int InsertFormat(const RichState& s) {
  if (s.typingFormat >= 0) return s.typingFormat;
  const std::size_t at = SelStart(s);
  if (at > 0 && s.doc.Text()[at - 1] != kBreak) return s.doc.FormatIndexAt(at - 1);
  if (at < s.doc.Length()) return s.doc.FormatIndexAt(at);
  if (at > 0) return s.doc.FormatIndexAt(at - 1);
  return s.defaultFormat;
}

// Cursor rectangle of a position in document pixels.
PangoRectangle CursorAt(RichState& s, std::size_t pos) {
  const std::size_t p = s.doc.ParagraphOf(pos);
  const auto& para = s.doc.Laid(p);
  const std::size_t local = std::min(pos - para.start, para.length);
  PangoRectangle strong;
  pango_layout_get_cursor_pos(para.layout, para.byteOf[local], &strong, nullptr);
  PangoRectangle r{PANGO_PIXELS(strong.x) + kMargin, PANGO_PIXELS(strong.y) + s.doc.TopOf(p), 1,
                   std::max(PANGO_PIXELS(strong.height), 1)};
  return r;
}

// The position under a point in client coordinates.
std::size_t PositionAt(RichState& s, POINT client) {
  const int y = std::max(client.y + s.yOffset, 0);
  const std::size_t p = s.doc.ParagraphAtY(y);
  const auto& para = s.doc.Laid(p);
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(para.layout, (client.x - kMargin) * PANGO_SCALE, (y - s.doc.TopOf(p)) * PANGO_SCALE, &index,
                           &trailing);
  auto it = std::lower_bound(para.byteOf.begin(), para.byteOf.end(), index);
  std::size_t local = static_cast<std::size_t>(it - para.byteOf.begin());
  std::size_t pos = para.start + std::min(local, para.length);
  for (int t = 0; t < trailing && pos < para.start + para.length; ++t) pos = s.doc.Next(pos);
  return s.doc.Snap(pos);
}

void UpdateScrollBar(RichState& s) {
  // The bar hides itself (dropping WS_VSCROLL) while everything fits, so
  // the style the window was made with decides.
  if (!s.vscroll || s.updatingBar) return;
  // Showing or hiding the bar narrows or widens the text, which may change
  // whether the bar is needed: one round only, never a loop.
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(s.doc.TotalHeight() - 1, 0);
  si.nPage = static_cast<UINT>(ViewHeight(s));
  si.nPos = s.yOffset;
  if (si.nMax == s.barMax && static_cast<int>(si.nPage) == s.barPage && si.nPos == s.barPos) return;
  s.updatingBar = true;
  s.barMax = si.nMax;
  s.barPage = static_cast<int>(si.nPage);
  s.barPos = si.nPos;
  SetScrollInfo(s.hwnd, SB_VERT, &si, TRUE);
  s.updatingBar = false;
}

void InvalidateOwn(RichState& s, const RECT& r) {
  UnionRect(&s.ownInvalid, &s.ownInvalid, &r);
  InvalidateRect(s.hwnd, &r, FALSE);
}

// The client only: the frame and scroll bar paint when they change, and a
// view that scrolls with each new line would otherwise draw its bar twice.
void Redraw(RichState& s) {
  if (!s.alive) return;
  s.shift = 0;
  const RECT c = Client(s);
  InvalidateRect(s.hwnd, &c, FALSE);
}

// Whether all of the client shows: inside every parent's client area and
// under no sibling. Only then are the pixels on screen all the view's own.
bool WhollyShown(HWND hwnd) {
  RECT mine;
  GetClientRect(hwnd, &mine);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  OffsetRect(&mine, origin.x, origin.y);
  for (HWND child = hwnd, parent = GetParent(hwnd); parent; child = parent, parent = GetParent(parent)) {
    RECT room, both;
    GetClientRect(parent, &room);
    POINT o{0, 0};
    ClientToScreen(parent, &o);
    OffsetRect(&room, o.x, o.y);
    if (!IntersectRect(&both, &mine, &room) || !EqualRect(&both, &mine)) return false;
    for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
      if (sibling == child || !IsWindowVisible(sibling)) continue;
      RECT other;
      GetWindowRect(sibling, &other);
      if (IntersectRect(&both, &mine, &other)) return false;
    }
  }
  return true;
}

// `bar`: false when the caller tells the scroll bar itself afterwards.
void ScrollTo(RichState& s, int y, bool bar = true) {
  const int most = std::max(s.doc.TotalHeight() - ViewHeight(s), 0);
  y = std::clamp(y, 0, most);
  if (y == s.yOffset) return;
  const int dy = s.yOffset - y;
  s.yOffset = y;
  if (bar) UpdateScrollBar(s);
  // Lines still on screen move with their pixels and only the uncovered
  // strip paints: a talk view scrolling by one line per message copies the
  // view once instead of drawing every line in it. Pixels still waiting to
  // be painted would move stale, so then the whole view paints.
  RECT waiting;
  if (!s.alive || s.focused || std::abs(dy) >= ViewHeight(s) || !IsWindowVisible(s.hwnd) ||
      GetUpdateRect(s.hwnd, &waiting, FALSE) || !WhollyShown(s.hwnd)) {
    s.shift = 0;
    Redraw(s);
    return;
  }
  // The move itself waits for the paint, which has the pixels at hand.
  s.shift = dy;
  RECT strip = Client(s);
  if (dy < 0)
    strip.top = strip.bottom + dy;
  else
    strip.bottom = strip.top + dy;
  InvalidateOwn(s, strip);
}

// Moves the client's pixels by the view's last scroll, before the paint
// fills what it uncovered; false when they could not be moved.
bool ApplyShift(RichState& s, const DcObject& dc) {
  const int dy = s.shift;
  s.shift = 0;
  auto target = dc.Target();
  if (!dy || !target || !target->surface) return false;
  cairo_surface_t* surface = target->surface;
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return false;
  const RECT c = Client(s);
  const POINT o = ToTarget(dc, c.left, c.top);
  const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
  const int x0 = std::max<int>(o.x, 0), x1 = std::min<int>(o.x + (c.right - c.left), sw);
  const int y0 = std::max<int>(o.y, 0), y1 = std::min<int>(o.y + (c.bottom - c.top), sh);
  if (x0 >= x1 || y1 - y0 <= std::abs(dy)) return false;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
  auto row = [&](int y) {
    return data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x0) * 4;
  };
  if (dy < 0) {
    for (int y = y0; y < y1 + dy; ++y) std::memcpy(row(y), row(y - dy), bytes);
  } else {
    for (int y = y1 - 1; y >= y0 + dy; --y) std::memcpy(row(y), row(y - dy), bytes);
  }
  cairo_surface_mark_dirty(surface);
  return true;
}

void PlaceCaret(RichState& s) {
  if (!s.focused) return;
  PangoRectangle r = CursorAt(s, s.caret);
  SetCaretPos(r.x, r.y - s.yOffset);
  POINT spot{r.x, r.y - s.yOffset + r.height};
  ClientToScreen(s.hwnd, &spot);
  SetInputSpot(s.hwnd, spot);
}

void ScrollToCaret(RichState& s, bool bar = true) {
  PangoRectangle r = CursorAt(s, s.caret);
  const int h = ViewHeight(s);
  int y = s.yOffset;
  if (r.y + r.height - y > h) y = r.y + r.height - h;
  if (r.y - y < 0) y = r.y;
  ScrollTo(s, y, bar);
  PlaceCaret(s);
}

void Settle(RichState& s) {
  if (!s.pending) return;
  s.pending = false;
  // A selection painted differently repaints from where either begins.
  const std::size_t a = SelStart(s), b = SelEnd(s);
  if (a != s.paintedSelFrom || b != s.paintedSelTo) {
    if (a != b || s.paintedSelFrom != s.paintedSelTo)
      s.dirtyFrom = std::min(s.dirtyFrom, s.doc.ParagraphOf(std::min(a, s.paintedSelFrom)));
    s.paintedSelFrom = a;
    s.paintedSelTo = b;
  }
  // The view moves first, so the bar is told the new length and place once.
  if (s.follow) {
    ScrollToCaret(s, false);
  } else {
    ScrollTo(s, s.yOffset, false);  // the text may have become shorter
    PlaceCaret(s);
  }
  s.follow = false;
  UpdateScrollBar(s);
  if (s.dirtyFrom != SIZE_MAX) {
    const std::size_t from = std::min(s.dirtyFrom, s.doc.ParagraphCount() - 1);
    s.dirtyFrom = SIZE_MAX;
    RECT c = Client(s);
    c.top = std::max<int>(c.top, s.doc.TopOf(from) - s.yOffset);
    if (c.top < c.bottom) InvalidateOwn(s, c);
  }
}

// Marks the view for settling once the caller's run of messages is done.
void Touch(RichState& s, std::size_t from) {
  s.pending = true;
  s.dirtyFrom = std::min(s.dirtyFrom, s.doc.ParagraphOf(std::min(from, s.doc.Length())));
  if (!s.posted && s.alive) s.posted = platform::PostSettleMessage(s.hwnd, kSettleMessage, 0, 0);
}

void Changed(const std::shared_ptr<RichState>& sp, std::size_t from) {
  RichState& s = *sp;
  Touch(s, from);
  if (!(s.eventMask & ENM_CHANGE)) return;
  HWND parent = GetParent(s.hwnd);
  if (parent && IsWindow(parent))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetDlgCtrlID(s.hwnd)), EN_CHANGE),
                 reinterpret_cast<LPARAM>(s.hwnd));
}

// Typed or pasted text did not all fit: the parent is told, as by an edit.
void MaxText(const RichState& s) {
  HWND parent = GetParent(s.hwnd);
  if (parent && IsWindow(parent))
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetDlgCtrlID(s.hwnd)), EN_MAXTEXT),
                 reinterpret_cast<LPARAM>(s.hwnd));
}

Document::Snippet Joined(Document::Snippet a, const Document::Snippet& b) {
  const std::size_t shift = a.text.size();
  a.text += b.text;
  a.formats.insert(a.formats.end(), b.formats.begin(), b.formats.end());
  for (const auto& [offset, picture] : b.pictures) a.pictures.emplace_back(offset + shift, picture);
  return a;
}

// Notes the edit about to put `length` units in place of [from, to).
void Record(RichState& s, Step kind, std::size_t from, std::size_t to, std::size_t length) {
  if (kind == Step::None) {
    s.undo.clear();
    s.redo.clear();
    s.mergeOpen = false;
    return;
  }
  s.redo.clear();
  const bool joins = s.mergeOpen && !s.undo.empty() && s.undo.back().kind == kind;
  UndoStep* last = joins ? &s.undo.back() : nullptr;
  if (last && kind == Step::Typing && from == to && last->from + last->length == from) {
    last->length += length;
  } else if (last && kind == Step::DeleteBack && length == 0 && last->length == 0 && to == last->from) {
    last->removed = Joined(s.doc.Extract(from, to), last->removed);
    last->from = from;
  } else if (last && kind == Step::DeleteForward && length == 0 && last->length == 0 && from == last->from) {
    last->removed = Joined(std::move(last->removed), s.doc.Extract(from, to));
  } else {
    s.undo.push_back(UndoStep{kind, from, length, s.doc.Extract(from, to)});
    if (s.undo.size() > kUndoLevels) s.undo.erase(s.undo.begin());
  }
  s.mergeOpen = kind == Step::Typing || kind == Step::DeleteBack || kind == Step::DeleteForward;
}

// Puts text in place of the selection. Typed and pasted text (`user`) is
// refused by a read-only control and cut to the limit; the caller's own
// inserts are not limited, so a long talk view never loses lines.
bool ReplaceSelection(const std::shared_ptr<RichState>& sp, std::u16string_view raw, bool user,
                      Step step = Step::None) {
  RichState& s = *sp;
  if (user && ReadOnly(s)) return false;
  std::u16string text = NormaliseBreaks(raw);
  if (!(Style(s) & ES_MULTILINE)) text.erase(std::remove(text.begin(), text.end(), kBreak), text.end());
  const std::size_t from = SelStart(s), to = SelEnd(s);
  bool full = false;
  if (user) {
    const std::size_t room = s.limit - std::min(s.limit, s.doc.Length() - (to - from));
    if (text.size() > room) {
      std::size_t n = room;
      if (n > 0 && n < text.size() && text[n] >= 0xDC00 && text[n] < 0xE000) --n;  // keep pairs whole
      text.resize(n);
      full = true;
    }
    if (text.empty() && from == to) {
      if (full) MaxText(s);
      return false;
    }
  }
  const int format = InsertFormat(s);
  Record(s, step, from, to, text.size());
  s.caret = s.anchor = s.doc.Replace(from, to, text, format);
  s.typingFormat = -1;
  s.desiredX = -1;
  // A view without ES_AUTOVSCROLL stays where it is as text comes in.
  if (Style(s) & ES_AUTOVSCROLL) s.follow = true;
  Changed(sp, from);
  if (full && s.alive) MaxText(s);
  return true;
}

// Takes back the last step of `from` (undo or redo), putting its opposite
// on `to`; the text it brings back is selected.
bool StepBack(const std::shared_ptr<RichState>& sp, std::vector<UndoStep>& from, std::vector<UndoStep>& to) {
  RichState& s = *sp;
  if (ReadOnly(s) || from.empty()) return false;
  UndoStep step = std::move(from.back());
  from.pop_back();
  const std::size_t end = std::min(step.from + step.length, s.doc.Length());
  UndoStep opposite{Step::Own, step.from, step.removed.text.size(), s.doc.Extract(step.from, end)};
  s.caret = s.doc.Restore(step.from, end, step.removed);
  s.anchor = step.from;
  to.push_back(std::move(opposite));
  s.mergeOpen = false;
  s.typingFormat = -1;
  s.desiredX = -1;
  s.follow = true;
  Changed(sp, step.from);
  return true;
}

bool Undo(const std::shared_ptr<RichState>& sp) { return StepBack(sp, sp->undo, sp->redo); }
bool Redo(const std::shared_ptr<RichState>& sp) { return StepBack(sp, sp->redo, sp->undo); }

std::u16string Selected(const RichState& s) { return s.doc.Text().substr(SelStart(s), SelEnd(s) - SelStart(s)); }

// Plain text for other programs: breaks as CR LF, pictures left out.
std::u16string PlainText(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == kObjectChar) continue;
    if (c == kBreak)
      out += u"\r\n";
    else
      out += c;
  }
  return out;
}

bool Copy(RichState& s) {
  if (SelStart(s) == SelEnd(s)) return false;
  return SetClipboardText(s.hwnd, PlainText(Selected(s)));
}

void SelectionChanged(RichState& s) {
  s.typingFormat = -1;
  s.mergeOpen = false;
  s.follow = true;
  Touch(s, SIZE_MAX);
}

void MoveTo(RichState& s, std::size_t to, bool extend) {
  s.caret = s.doc.Snap(to);
  if (!extend) s.anchor = s.caret;
  SelectionChanged(s);
  if (extend && SelStart(s) != SelEnd(s)) SetPrimarySelection(PlainText(Selected(s)));
}

// Start and end of the visual line holding `pos`.
std::pair<std::size_t, std::size_t> LineBounds(RichState& s, std::size_t pos) {
  const std::size_t p = s.doc.ParagraphOf(pos);
  const auto& para = s.doc.Laid(p);
  const std::size_t local = std::min(pos - para.start, para.length);
  int line = 0, x = 0;
  pango_layout_index_to_line_x(para.layout, para.byteOf[local], FALSE, &line, &x);
  PangoLayoutLine* l = pango_layout_get_line_readonly(para.layout, line);
  auto unitOf = [&](int byte) {
    auto it = std::lower_bound(para.byteOf.begin(), para.byteOf.end(), byte);
    return para.start + std::min(static_cast<std::size_t>(it - para.byteOf.begin()), para.length);
  };
  std::size_t a = unitOf(l->start_index), b = unitOf(l->start_index + l->length);
  return {a, b};
}

void SelectAll(RichState& s) {
  s.anchor = 0;
  s.caret = s.doc.Length();
  SelectionChanged(s);
}

void OnKeyDown(const std::shared_ptr<RichState>& sp, WPARAM vk, LPARAM lParam) {
  RichState& s = *sp;
  const UINT mods = KeyMessageModifiers(lParam);
  const bool shift = mods & MOD_SHIFT, ctrl = mods & MOD_CONTROL;
  const std::size_t len = s.doc.Length();
  switch (vk) {
    case VK_LEFT:
      if (ctrl)
        MoveTo(s, s.doc.PrevWordStop(s.caret), shift);
      else if (!shift && SelStart(s) != SelEnd(s))
        MoveTo(s, SelStart(s), false);
      else
        MoveTo(s, s.doc.Prev(s.caret), shift);
      s.desiredX = -1;
      return;
    case VK_RIGHT:
      if (ctrl)
        MoveTo(s, s.doc.NextWordStop(s.caret), shift);
      else if (!shift && SelStart(s) != SelEnd(s))
        MoveTo(s, SelEnd(s), false);
      else
        MoveTo(s, s.doc.Next(s.caret), shift);
      s.desiredX = -1;
      return;
    case VK_BACK:
      // Backspace alone comes as a character; with Ctrl it takes the word.
      if (ctrl && !ReadOnly(s)) {
        if (SelStart(s) == SelEnd(s)) {
          if (s.caret == 0) return;
          s.anchor = s.caret;
          s.caret = s.doc.PrevWordStop(s.caret);
        }
        ReplaceSelection(sp, u"", true, Step::Own);
      }
      return;
    case VK_HOME:
      MoveTo(s, ctrl ? 0 : LineBounds(s, s.caret).first, shift);
      s.desiredX = -1;
      return;
    case VK_END: {
      std::size_t to = len;
      if (!ctrl) {
        auto [a, b] = LineBounds(s, s.caret);
        to = b;
        // A wrapped line ends before its last space; the caret stays on it.
        if (b > a && b < len && s.doc.Text()[b] != kBreak && LineBounds(s, b).first == b) to = s.doc.Prev(b);
      }
      MoveTo(s, to, shift);
      s.desiredX = -1;
      return;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      PangoRectangle r = CursorAt(s, s.caret);
      if (s.desiredX < 0) s.desiredX = r.x;
      const int step = (vk == VK_UP || vk == VK_DOWN) ? r.height : std::max(ViewHeight(s) - r.height, r.height);
      const int y = (vk == VK_UP || vk == VK_PRIOR) ? r.y - step / 2 - 1 : r.y + r.height + step - r.height / 2;
      const int keep = s.desiredX;
      if (y < 0)
        MoveTo(s, 0, shift);
      else if (y >= s.doc.TotalHeight())
        MoveTo(s, len, shift);
      else
        MoveTo(s, PositionAt(s, POINT{keep, y - s.yOffset}), shift);
      s.desiredX = keep;
      return;
    }
    case VK_DELETE: {
      if (ReadOnly(s)) return;
      if (shift) {  // Shift+Delete cuts
        if (Copy(s)) ReplaceSelection(sp, u"", true, Step::Own);
        return;
      }
      const bool single = SelStart(s) == SelEnd(s);
      if (single) {
        if (s.caret >= len) return;
        s.anchor = s.caret;
        s.caret = ctrl ? s.doc.NextWordStop(s.caret) : s.doc.Next(s.caret);
      }
      ReplaceSelection(sp, u"", true, single && !ctrl ? Step::DeleteForward : Step::Own);
      return;
    }
    case VK_INSERT:
      if (ctrl)
        Copy(s);
      else if (shift && !ReadOnly(s))
        SendMessageW(s.hwnd, WM_PASTE, 0, 0);
      return;
    default:
      break;
  }
  // Ctrl with a letter is a command; the back ends send no character for it.
  if (!ctrl || (mods & MOD_ALT)) return;
  switch (vk) {
    case 'A':
      SelectAll(s);
      return;
    case 'C':
      Copy(s);
      return;
    case 'V':
      SendMessageW(s.hwnd, WM_PASTE, 0, 0);
      return;
    case 'X':
      SendMessageW(s.hwnd, WM_CUT, 0, 0);
      return;
    case 'Z':
      Undo(sp);
      return;
    case 'Y':
      Redo(sp);
      return;
    default:
      return;
  }
}

void OnChar(const std::shared_ptr<RichState>& sp, WPARAM w) {
  RichState& s = *sp;
  const auto c = static_cast<char16_t>(w);
  switch (c) {
    // Control characters a caller or an input method may send.
    case 0x01:
      SelectAll(s);
      return;
    case 0x03:
      Copy(s);
      return;
    case 0x16:
      SendMessageW(s.hwnd, WM_PASTE, 0, 0);
      return;
    case 0x18:
      SendMessageW(s.hwnd, WM_CUT, 0, 0);
      return;
    case 0x1A:
      Undo(sp);
      return;
    case 0x19:
      Redo(sp);
      return;
    case 0x08: {  // Backspace
      if (ReadOnly(s)) return;
      const bool single = SelStart(s) == SelEnd(s);
      if (single) {
        if (s.caret == 0) return;
        s.anchor = s.caret;
        s.caret = s.doc.Prev(s.caret);
      }
      ReplaceSelection(sp, u"", true, single ? Step::DeleteBack : Step::Own);
      return;
    }
    case u'\r':
    case u'\n':
      if (Style(s) & ES_MULTILINE) ReplaceSelection(sp, u"\r", true, Step::Typing);
      return;
    default:
      break;
  }
  if (c < 0x20 && c != u'\t') return;
  if (c >= 0xD800 && c < 0xDC00) {
    s.pendingHigh = c;
    return;
  }
  if (c >= 0xDC00 && c < 0xE000) {
    if (!s.pendingHigh) return;
    const char16_t pair[2] = {s.pendingHigh, c};
    s.pendingHigh = 0;
    ReplaceSelection(sp, std::u16string_view(pair, 2), true, Step::Typing);
    return;
  }
  s.pendingHigh = 0;
  ReplaceSelection(sp, std::u16string_view(&c, 1), true, Step::Typing);
}

void FillColour(cairo_t* cr, COLORREF c, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Pictures on a selected stretch of a line show through the highlight, so
// a selected picture looks selected rather than gone.
void PaintSelectedPictures(cairo_t* cr, const RichState& s, const Document::Paragraph& para, PangoLayoutLine* line,
                           int baseline, double x0, double y0) {
  const std::u16string& text = s.doc.Text();
  const std::size_t a = std::max(SelStart(s), para.start), b = std::min(SelEnd(s), para.start + para.length);
  for (std::size_t u = a; u < b; ++u) {
    if (text[u] != kObjectChar) continue;
    const int byte = para.byteOf[u - para.start];
    if (byte < line->start_index || byte >= line->start_index + line->length) continue;
    auto picture = s.doc.PictureOfUnit(u);
    if (!picture) continue;
    PangoRectangle at;
    pango_layout_index_to_pos(para.layout, byte, &at);
    const double px = x0 + at.x / static_cast<double>(PANGO_SCALE);
    const double py = y0 + baseline / static_cast<double>(PANGO_SCALE) - picture->height;
    cairo_set_source_surface(cr, picture->surface, px, py);
    cairo_rectangle(cr, px, py, picture->width, picture->height);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, GetRValue(kHighlight) / 255.0, GetGValue(kHighlight) / 255.0,
                          GetBValue(kHighlight) / 255.0, 0.45);
    cairo_rectangle(cr, px, py, picture->width, picture->height);
    cairo_fill(cr);
  }
}

void Paint(RichState& s) {
  if (s.pending) {
    // Painting before the settle message: everything paints at its place.
    Settle(s);
    Redraw(s);
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(s.hwnd, &ps);
  if (!dc) return;
  RECT client = Client(s);
  auto dcObject = FindDc(dc);
  // Anything else asked to be painted meanwhile (a parent drawn over the
  // view) may have left its pixels where the move takes them from: then
  // the whole view paints once more instead.
  RECT both;
  if (s.shift && (!UnionRect(&both, &s.ownInvalid, &ps.rcPaint) || !EqualRect(&both, &s.ownInvalid))) Redraw(s);
  s.ownInvalid = RECT{};
  const bool whole = !s.shift;
  // Pixels that could not be moved are painted again, all of them, next.
  const bool moved = !whole && dcObject && ApplyShift(s, *dcObject);
  if (!whole && !moved) Redraw(s);
  cairo_t* cr = dcObject ? CairoForDc(*dcObject) : nullptr;
  if (!cr) {
    EndPaint(s.hwnd, &ps);
    return;
  }
  const int height = client.bottom - client.top;
  // Line images are opaque and as wide as the text; the background is
  // filled only where none lands: the margin and below the last line.
  const int lineRight = kMargin + std::max(s.doc.Width(), 1) + kMargin;
  FillColour(cr, s.background, client.left, ps.rcPaint.top, kMargin, ps.rcPaint.bottom - ps.rcPaint.top);
  if (client.right > lineRight)
    FillColour(cr, s.background, lineRight, ps.rcPaint.top, client.right - lineRight,
               ps.rcPaint.bottom - ps.rcPaint.top);
  int filledTo = std::max<int>(ps.rcPaint.top, 0);
  // Only paragraphs in the part to paint are laid out and drawn.
  const int fromY = s.yOffset + std::max<int>(ps.rcPaint.top, 0);
  const int toY = s.yOffset + std::min<int>(ps.rcPaint.bottom, height);
  const bool showSel = SelStart(s) != SelEnd(s) && (s.focused || (Style(s) & ES_NOHIDESEL));
  if (fromY < toY) {
    const std::size_t first = s.doc.ParagraphAtY(fromY);
    for (std::size_t p = first; p < s.doc.ParagraphCount(); ++p) {
      const int top = s.doc.TopOf(p);
      if (top >= toY) break;
      const auto& para = s.doc.Laid(p);
      const double x0 = kMargin, y0 = top - s.yOffset;
      filledTo = std::max(filledTo, static_cast<int>(y0) + para.height);
      const int lineWidth = std::max(s.doc.Width(), 1) + kMargin;
      if (!whole && !s.images.entries.count(para.serial)) {
        // A line new to a view that moved its pixels is drawn in place: the
        // next line will not need its image, a whole repaint makes one.
        FillColour(cr, s.background, x0, y0, lineWidth, para.height);
        cairo_move_to(cr, x0, y0);
        pango_cairo_show_layout(cr, para.layout);
      } else {
        auto& entry = s.images.entries[para.serial];
        if (!entry.image) {
          entry.image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lineWidth, std::max(para.height, 1));
          cairo_t* pc = cairo_create(entry.image);
          FillColour(pc, s.background, 0, 0, lineWidth, para.height);
          cairo_move_to(pc, 0, 0);
          pango_cairo_show_layout(pc, para.layout);
          cairo_destroy(pc);
        }
        entry.used = true;
        // Line images are opaque, so copying their rectangle gives the same
        // pixels as blending them, at a fraction of the cost.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, entry.image, x0, y0);
        cairo_rectangle(cr, x0, y0, lineWidth, std::max(para.height, 1));
        cairo_fill(cr);
        cairo_restore(cr);
      }
      if (!showSel) continue;
      const std::size_t a = std::max(SelStart(s), para.start), b = std::min(SelEnd(s), para.start + para.length + 1);
      if (a >= b) continue;
      // The selected part again, white on the highlight; a selected break
      // shows as a small box at the end of its line.
      const int byteA = para.byteOf[a - para.start];
      const bool withBreak = b > para.start + para.length;
      const int byteB = para.byteOf[std::min(b - para.start, para.length)];
      PangoLayoutIter* it = pango_layout_get_iter(para.layout);
      do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        const int lineTop = PANGO_PIXELS_FLOOR(logical.y), lineBottom = PANGO_PIXELS_CEIL(logical.y + logical.height);
        const int lineEnd = line->start_index + line->length;
        int* ranges = nullptr;
        int n = 0;
        if (byteA <= lineEnd && byteB >= line->start_index)
          pango_layout_line_get_x_ranges(line, std::max(byteA, line->start_index), std::min(byteB, lineEnd), &ranges,
                                         &n);
        const bool lastLine = pango_layout_iter_at_last_line(it);
        for (int i = 0; i <= n; ++i) {
          double bx = 0, bw = 0;
          if (i < n) {
            bx = PANGO_PIXELS_FLOOR(ranges[2 * i]);
            bw = PANGO_PIXELS_CEIL(ranges[2 * i + 1]) - bx;
          } else if (withBreak && lastLine) {
            bx = PANGO_PIXELS(logical.x + logical.width);
            bw = 6;
          } else {
            continue;
          }
          if (bw <= 0) continue;
          cairo_save(cr);
          cairo_rectangle(cr, x0 + bx, y0 + lineTop, bw, lineBottom - lineTop);
          cairo_clip(cr);
          FillColour(cr, kHighlight, x0 + bx, y0 + lineTop, bw, lineBottom - lineTop);
          cairo_set_source_rgb(cr, 1, 1, 1);
          // The highlight's white wins over each run's own colour: the line's
          // glyphs, drawn as coverage only, mask a white fill. Only this line
          // is drawn (the box clips away the rest), and from the glyph cache:
          // outlining the paragraph for every selected line cost a long
          // paragraph selected whole a tenth of a second per repaint.
          cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
          cairo_move_to(cr, x0 + static_cast<double>(logical.x) / PANGO_SCALE,
                        y0 + static_cast<double>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE);
          pango_cairo_show_layout_line(cr, line);
          cairo_pattern_t* glyphs = cairo_pop_group(cr);
          cairo_mask(cr, glyphs);
          cairo_pattern_destroy(glyphs);
          PaintSelectedPictures(cr, s, para, line, pango_layout_iter_get_baseline(it), x0, y0);
          cairo_restore(cr);
        }
        g_free(ranges);
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
    }
  }
  if (filledTo < ps.rcPaint.bottom)
    FillColour(cr, s.background, client.left, filledTo, client.right - client.left, ps.rcPaint.bottom - filledTo);
  cairo_destroy(cr);
  if (auto target = dcObject->Target()) cairo_surface_mark_dirty(target->surface);
  EndPaint(s.hwnd, &ps);
  // The display is shown only the part painted; the lines moved around it
  // must reach it too.
  if (moved)
    if (GuiSystem* system = GuiSystem::IfRunning()) system->PresentWindow(s.hwnd, &client);
  // Images of lines still in view stay for the next scroll; the rest go.
  if (height > 0) {
    for (std::size_t p = s.doc.ParagraphAtY(s.yOffset); p < s.doc.ParagraphCount(); ++p) {
      if (s.doc.TopOf(p) >= s.yOffset + height) break;
      auto it = s.images.entries.find(s.doc.Laid(p).serial);
      if (it != s.images.entries.end()) it->second.used = true;
    }
  }
  s.images.DropUnused();
}

std::size_t Clamp(const RichState& s, LONG v) {
  return v < 0 ? s.doc.Length() : s.doc.Snap(static_cast<std::size_t>(v));
}

// Messages that read or replace the text without the view: a run of them
// settles the view once, later. Keys move and edit by the text, except
// those that move by lines on screen.
bool NeedsNoSettledView(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_KEYDOWN:
      return wParam != VK_UP && wParam != VK_DOWN && wParam != VK_PRIOR && wParam != VK_NEXT;
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case EM_UNDO:
    case WM_UNDO:
    case EM_REDO:
    case EM_EXLIMITTEXT:
    case EM_LIMITTEXT:
    case kSettleMessage:
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case EM_EXSETSEL:
    case EM_SETSEL:
    case EM_REPLACESEL:
    case EM_SETCHARFORMAT:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case EM_GETSELTEXT:
    case EM_EXGETSEL:
    case EM_GETSEL:
    case EM_GETCHARFORMAT:
    case EM_GETOLEINTERFACE:
    case WM_CHAR:
    case WM_COPY:
    case WM_DESTROY:
    case WM_NCDESTROY:
      return true;
    default:
      return false;
  }
}

// The window's messages, a handler each.

void OnCreate(const std::shared_ptr<RichState>& sp, const CREATESTRUCTW* cs) {
  RichState& s = *sp;
  RECT c = Client(s);
  s.doc.SetWidth(c.right - c.left - 2 * kMargin);
  s.viewHeight = ViewHeight(s);
  s.vscroll = cs && (static_cast<DWORD>(cs->style) & WS_VSCROLL);
  if (cs && cs->lpszName && *cs->lpszName) ReplaceSelection(sp, cs->lpszName, false);
  UpdateScrollBar(s);
}

void OnNcDestroy(RichState& s) {
  s.alive = false;
  std::lock_guard lock(g_mutex);
  g_riches.erase(s.hwnd);
}

void OnSize(RichState& s) {
  // A view that follows new text and showed its end shows it at its new
  // size too (a talk view keeps its newest line in sight).
  const bool showedEnd = (Style(s) & ES_AUTOVSCROLL) && s.yOffset + s.viewHeight >= s.doc.TotalHeight();
  RECT c = Client(s);
  s.doc.SetWidth(c.right - c.left - 2 * kMargin);
  s.viewHeight = ViewHeight(s);
  ScrollTo(s, showedEnd ? s.doc.TotalHeight() : s.yOffset);
  UpdateScrollBar(s);
  Redraw(s);
}

void OnSetFocus(RichState& s) {
  s.focused = true;
  PangoRectangle r = CursorAt(s, s.caret);
  CreateCaret(s.hwnd, nullptr, 1, r.height);
  ScrollToCaret(s);
  ShowCaret(s.hwnd);
  Redraw(s);
}

void OnKillFocus(RichState& s) {
  s.focused = false;
  s.dragging = false;
  DestroyCaret();
  Redraw(s);
}

void OnLButtonDown(const std::shared_ptr<RichState>& sp, WPARAM wParam, LPARAM lParam) {
  RichState& s = *sp;
  if (GetFocus() != s.hwnd) SetFocus(s.hwnd);
  if (!sp->alive) return;
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  s.caret = PositionAt(s, pt);
  if (!(wParam & MK_SHIFT)) s.anchor = s.caret;
  s.dragging = true;
  s.desiredX = -1;
  SetCapture(s.hwnd);
  SelectionChanged(s);
}

void OnMouseMove(RichState& s, WPARAM wParam, LPARAM lParam) {
  if (!s.dragging || !(wParam & MK_LBUTTON)) return;
  const std::size_t at = PositionAt(s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  if (at != s.caret) {
    s.caret = at;
    SelectionChanged(s);
  }
}

void OnLButtonUp(RichState& s) {
  if (!s.dragging) return;
  s.dragging = false;
  if (GetCapture() == s.hwnd) ReleaseCapture();
  if (SelStart(s) != SelEnd(s)) SetPrimarySelection(PlainText(Selected(s)));
}

void OnMouseWheel(RichState& s, WPARAM wParam) {
  const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
  ScrollTo(s, s.yOffset - notches * 3 * CursorAt(s, s.caret).height);
  PlaceCaret(s);
}

void OnVScroll(RichState& s, WORD code) {
  const int line = CursorAt(s, s.caret).height, page = std::max(ViewHeight(s) - line, line);
  SCROLLINFO si;
  si.fMask = SIF_TRACKPOS;
  switch (code) {
    case SB_LINEUP:
      ScrollTo(s, s.yOffset - line);
      break;
    case SB_LINEDOWN:
      ScrollTo(s, s.yOffset + line);
      break;
    case SB_PAGEUP:
      ScrollTo(s, s.yOffset - page);
      break;
    case SB_PAGEDOWN:
      ScrollTo(s, s.yOffset + page);
      break;
    case SB_TOP:
      ScrollTo(s, 0);
      break;
    case SB_BOTTOM:
      ScrollTo(s, s.doc.TotalHeight());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      if (GetScrollInfo(s.hwnd, SB_VERT, &si)) ScrollTo(s, si.nTrackPos);
      break;
    default:
      break;
  }
  PlaceCaret(s);
}

void OnSetText(const std::shared_ptr<RichState>& sp, LPCWSTR text) {
  RichState& s = *sp;
  s.anchor = 0;
  s.caret = s.doc.Length();
  s.typingFormat = s.defaultFormat;
  ReplaceSelection(sp, text ? std::u16string_view(text) : std::u16string_view(), false);
  s.anchor = s.caret = 0;
  s.follow = true;  // new text shows from its start
}

LRESULT OnGetText(const RichState& s, WPARAM capacity, char16_t* out) {
  if (!out || capacity == 0) return 0;
  const std::size_t n = std::min<std::size_t>(s.doc.Length(), capacity - 1);
  std::copy_n(s.doc.Text().data(), n, out);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT OnGetSelText(const RichState& s, char16_t* out) {
  // The caller's buffer holds the selection and its zero.
  if (!out) return 0;
  const std::u16string sel = Selected(s);
  std::copy(sel.begin(), sel.end(), out);
  out[sel.size()] = 0;
  return static_cast<LRESULT>(sel.size());
}

LRESULT OnGetSel(const RichState& s, DWORD* from, DWORD* to) {
  if (from) *from = static_cast<DWORD>(SelStart(s));
  if (to) *to = static_cast<DWORD>(SelEnd(s));
  return static_cast<LRESULT>(MAKEWPARAM(static_cast<int>(std::min<std::size_t>(SelStart(s), 0xFFFF)),
                                         static_cast<int>(std::min<std::size_t>(SelEnd(s), 0xFFFF))));
}

// EM_SETSEL and EM_EXSETSEL: from `a` to `b`; a negative `a` leaves no
// selection, the caret where the selection began.
LRESULT OnSetSel(RichState& s, LONG a, LONG b) {
  if (a < 0) {
    s.anchor = s.caret = SelStart(s);
  } else {
    s.anchor = Clamp(s, a);
    s.caret = Clamp(s, b);
  }
  SelectionChanged(s);
  return static_cast<LRESULT>(SelEnd(s));
}

LRESULT OnSetCharFormat(RichState& s, WPARAM which, const CHARFORMATW* cf) {
  if (!cf || cf->cbSize < sizeof(CHARFORMATW)) {
    platform::log_line(LogLevel::Warning, "rich edit: a character format of a wrong size was refused");
    return 0;
  }
  if (which & SCF_ALL) {
    s.doc.ApplyFormat(0, s.doc.Length(), *cf);
    const int old = s.defaultFormat;
    s.defaultFormat = s.doc.Intern(MergeFormat(s.doc.FormatOf(old), *cf));
    s.typingFormat = -1;
  } else if (which & SCF_SELECTION) {
    if (SelStart(s) == SelEnd(s))
      s.typingFormat = s.doc.Intern(MergeFormat(s.doc.FormatOf(InsertFormat(s)), *cf));
    else
      s.doc.ApplyFormat(SelStart(s), SelEnd(s), *cf);
  } else {
    // Text in the default format follows it.
    const int old = s.defaultFormat;
    s.defaultFormat = s.doc.Intern(MergeFormat(s.doc.FormatOf(old), *cf));
    s.doc.RemapFormat(old, s.defaultFormat);
    if (s.typingFormat == old) s.typingFormat = s.defaultFormat;
  }
  Touch(s, (which & SCF_SELECTION) && !(which & SCF_ALL) ? SelStart(s) : 0);
  return 1;
}

LRESULT OnGetCharFormat(const RichState& s, WPARAM which, CHARFORMATW* cf) {
  if (!cf || cf->cbSize < sizeof(CHARFORMATW)) return 0;
  CHARFORMATW f = (which & SCF_SELECTION)
                      ? (SelStart(s) == SelEnd(s) ? s.doc.FormatOf(InsertFormat(s))
                                                  : s.doc.RangeFormat(SelStart(s), SelEnd(s), s.defaultFormat))
                      : s.doc.FormatOf(s.defaultFormat);
  f.cbSize = cf->cbSize;
  *cf = f;
  return static_cast<LRESULT>(f.dwMask);
}

LRESULT OnSetBackground(RichState& s, WPARAM useWindowColour, COLORREF colour) {
  const COLORREF old = s.background;
  s.background = useWindowColour ? kWindowColour : colour;
  s.images.Clear();
  Redraw(s);
  return static_cast<LRESULT>(old);
}

LRESULT OnSetEventMask(RichState& s, LPARAM mask) {
  const LPARAM old = s.eventMask;
  s.eventMask = mask;
  return old;
}

LRESULT OnGetOleInterface(RichState& s, RichObjects** out) {
  if (!out) return 0;
  *out = &s.objects;
  return 1;
}

void OnSetReadOnly(RichState& s, bool readOnly) {
  LONG_PTR style = GetWindowLongPtrW(s.hwnd, GWL_STYLE);
  SetWindowLongPtrW(s.hwnd, GWL_STYLE,
                    readOnly ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY)));
}

void OnCut(const std::shared_ptr<RichState>& sp) {
  if (!ReadOnly(*sp) && Copy(*sp)) ReplaceSelection(sp, u"", true, Step::Own);
}

void OnClear(const std::shared_ptr<RichState>& sp) {
  if (!ReadOnly(*sp)) ReplaceSelection(sp, u"", true, Step::Own);
}

void OnPaste(const std::shared_ptr<RichState>& sp) {
  std::u16string text;
  if (!ReadOnly(*sp) && GetClipboardText(sp->hwnd, &text)) ReplaceSelection(sp, text, true, Step::Own);
}

LRESULT RichProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<RichState> sp = Find(hwnd);
  if (message == WM_NCCREATE && !sp && IsWindow(hwnd)) {
    sp = std::make_shared<RichState>();
    sp->hwnd = hwnd;
    std::lock_guard lock(g_mutex);
    g_riches[hwnd] = sp;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (!sp || !sp->alive) return DefWindowProcW(hwnd, message, wParam, lParam);
  RichState& s = *sp;
  if (!NeedsNoSettledView(message, wParam)) Settle(s);
  switch (message) {
    case kSettleMessage:
      s.posted = false;
      Settle(s);
      return 0;
    case WM_CREATE:
      OnCreate(sp, reinterpret_cast<const CREATESTRUCTW*>(lParam));
      return 0;
    case WM_NCDESTROY:
      OnNcDestroy(s);
      break;
    case WM_DESTROY:
      if (s.focused) DestroyCaret();
      break;
    case WM_SIZE:
      OnSize(s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(s);
      return 0;
    case WM_GETDLGCODE: {
      // Tab leaves it for the next control, as it leaves a text box of
      // several lines: a keyboard alone must get out of a chat input.
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_TAB)
        return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
      return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTALLKEYS;
    }
    case WM_SETFOCUS:
      OnSetFocus(s);
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(s);
      return 0;
    case WM_CHAR:
      OnChar(sp, wParam);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(sp, wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(sp, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(s, wParam, lParam);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(s);
      return 0;
    case WM_CAPTURECHANGED:
      s.dragging = false;
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(s, wParam);
      return 0;
    case WM_VSCROLL:
      OnVScroll(s, LOWORD(wParam));
      return 0;
    case WM_SETTEXT:
      OnSetText(sp, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case WM_GETTEXT:
      return OnGetText(s, wParam, reinterpret_cast<char16_t*>(lParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s.doc.Length());
    case EM_GETSELTEXT:
      return OnGetSelText(s, reinterpret_cast<char16_t*>(lParam));
    case EM_EXGETSEL:
      if (auto* r = reinterpret_cast<CHARRANGE*>(lParam)) {
        r->cpMin = static_cast<LONG>(SelStart(s));
        r->cpMax = static_cast<LONG>(SelEnd(s));
      }
      return 0;
    case EM_GETSEL:
      return OnGetSel(s, reinterpret_cast<DWORD*>(wParam), reinterpret_cast<DWORD*>(lParam));
    case EM_EXSETSEL: {
      auto* r = reinterpret_cast<const CHARRANGE*>(lParam);
      if (!r) return static_cast<LRESULT>(SelEnd(s));
      return OnSetSel(s, r->cpMin, r->cpMax);
    }
    case EM_SETSEL:
      return OnSetSel(s, static_cast<LONG>(static_cast<std::intptr_t>(wParam)), static_cast<LONG>(lParam));
    case EM_REPLACESEL: {
      // wParam: whether the replacement can be undone.
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      ReplaceSelection(sp, text ? std::u16string_view(text) : std::u16string_view(), false,
                       wParam ? Step::Own : Step::None);
      return 0;
    }
    case EM_CANUNDO:
      return s.undo.empty() ? FALSE : TRUE;
    case EM_CANREDO:
      return s.redo.empty() ? FALSE : TRUE;
    case EM_UNDO:
    case WM_UNDO:
      return Undo(sp) ? TRUE : FALSE;
    case EM_REDO:
      return Redo(sp) ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      Record(s, Step::None, 0, 0, 0);
      return 0;
    case EM_EXLIMITTEXT:
      s.limit = lParam > 0 ? static_cast<std::size_t>(lParam) : 65536;
      return 0;
    case EM_LIMITTEXT:
      s.limit = wParam > 0 ? static_cast<std::size_t>(wParam) : 65536;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(s.limit);
    case EM_SETCHARFORMAT:
      return OnSetCharFormat(s, wParam, reinterpret_cast<const CHARFORMATW*>(lParam));
    case EM_GETCHARFORMAT:
      return OnGetCharFormat(s, wParam, reinterpret_cast<CHARFORMATW*>(lParam));
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(s.doc.LineCount());
    case EM_SETBKGNDCOLOR:
      return OnSetBackground(s, wParam, static_cast<COLORREF>(lParam));
    case EM_SETEVENTMASK:
      return OnSetEventMask(s, lParam);
    case EM_GETEVENTMASK:
      return s.eventMask;
    case EM_GETOLEINTERFACE:
      return OnGetOleInterface(s, reinterpret_cast<RichObjects**>(lParam));
    case EM_SETREADONLY:
      OnSetReadOnly(s, wParam != 0);
      return TRUE;
    case EM_SCROLLCARET:
      ScrollToCaret(s);
      return 0;
    case WM_COPY:
      Copy(s);
      return 0;
    case WM_CUT:
      OnCut(sp);
      return 0;
    case WM_CLEAR:
      OnClear(sp);
      return 0;
    case WM_PASTE:
      OnPaste(sp);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LONG Objects::GetObjectCount() { return static_cast<LONG>(s_.doc.PictureCount()); }

bool Objects::GetObject(LONG i, RichObject* out) {
  std::size_t pos = 0;
  auto pic = i >= 0 ? s_.doc.PictureAt(static_cast<std::size_t>(i), &pos) : nullptr;
  if (!pic || !out) return false;
  out->cp = static_cast<LONG>(pos);
  out->value = pic->value;
  return true;
}

bool Objects::InsertObject(HBITMAP picture, uint64_t value) {
  auto bitmap = GdiTable::Instance().FindAs<BitmapObject>(picture, OBJ_BITMAP);
  if (!bitmap || !bitmap->surface || !s_.alive) return false;
  auto sp = Find(s_.hwnd);
  if (!sp) return false;
  const int format = InsertFormat(s_);
  // A picture put in the input box is undone like a paste.
  Record(s_, Step::Own, SelStart(s_), SelEnd(s_), 1);
  s_.caret = s_.anchor =
      s_.doc.InsertPicture(SelStart(s_), SelEnd(s_), std::make_shared<Picture>(bitmap->surface, value), format);
  s_.typingFormat = -1;
  if (Style(s_) & ES_AUTOVSCROLL) s_.follow = true;
  Changed(sp, s_.anchor - 1);
  return true;
}

}  // namespace

namespace platform {

void RegisterRichEditClass() {
  WNDCLASSEXW wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = RichProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  wc.lpszClassName = kRichEditClassName;
  RegisterClassOnce(wc);
}

}  // namespace platform
