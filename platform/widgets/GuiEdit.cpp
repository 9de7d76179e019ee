// The "EDIT" window class. Text is kept in UTF-16 and laid out by Pango:
// the layout measures and wraps it, maps points to positions and back, and
// its break attributes say where a character (grapheme) or a word begins, so
// the caret never lands inside a surrogate pair or before a combining mark.
// A password edit lays out one mask character per grapheme instead.
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/EditLayout.h"
#include "platform/widgets/Edit.h"
#include "platform/gfx/GdiObjects.h"
#include "platform/gui/GuiSystem.h"

using namespace platform;
using namespace platform::edit;

namespace {

// Implements the edit window class: each window's EditState lives in a mutex-guarded map from
// creation (WM_NCCREATE) to WM_NCDESTROY, and EditProc looks it up and hands each message to a
// handler. Text changes go through Replace, SetText or Undo. Each one edits e.text, marks the
// layout stale and calls Follow, so scrolling to the caret is put off until the posted settle
// message or any message listed by NeedsSettledView runs Settle. Changes are reported to the
// parent as WM_COMMAND notifications, and handlers check `alive` after a notification before
// touching the window again. Paint fills the background, draws each Pango line and then redraws
// the selected ranges white on the highlight.
constexpr std::size_t kNoLimit = 0x7FFFFFFE;
constexpr COLORREF kHighlight = RGB(47, 128, 209);  // the skin's accent blue
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr COLORREF kWindowColour = RGB(255, 255, 255);
constexpr COLORREF kStaticColour = RGB(240, 240, 240);
constexpr COLORREF kTextColour = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(109, 109, 109);
// Posted to itself after a change: scroll to the caret and place it.
constexpr UINT kSettleMessage = WM_USER + 0x7F01;

// Guards g_edits, which can be reached from any thread that sends a message to an edit.
std::mutex g_mutex;
// Holding shared pointers lets a handler keep using its state after OnNcDestroy erases the entry;
// `alive` then tells it the window is gone.
std::unordered_map<HWND, std::shared_ptr<EditState>> g_edits;

// Returns a copy of the pointer taken under the lock, or null for a window that is not (or no
// longer) an edit.
std::shared_ptr<EditState> Find(HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_edits.find(hwnd);
  return it == g_edits.end() ? nullptr : it->second;
}

// ---- notifications and drawing -------------------------------------------

void Notify(const std::shared_ptr<EditState>& e, WORD code) {
  // Without a live parent the notification is dropped. The wParam carries the control ID in the
  // low word and the code in the high word, and the send is synchronous, so the parent's handler
  // runs before this returns.
  HWND parent = GetParent(e->hwnd);
  if (!parent || !IsWindow(parent)) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetDlgCtrlID(e->hwnd)), code),
               reinterpret_cast<LPARAM>(e->hwnd));
}

// Only a focused, live edit owns a caret. The x is capped at one pixel inside the client's right
// edge, so a caret past the text's end still shows. Example: client right 100 and caret at layout
// x 130 gives 99.
void PlaceCaret(EditState& e) {
  if (!e.focused || !e.alive) return;
  PangoRectangle r = CursorRect(e, e.caret);
  POINT o = LayoutOrigin(e);
  RECT c = Client(e);
  int x = std::min<int>(o.x + r.x, std::max<int>(c.right - 1, 0));
  SetCaretPos(x, o.y + r.y);
}

// Scrolls so the caret shows.
void ScrollToCaret(EditState& e) {
  // A single-line box jumps a quarter of the width past the caret when it leaves the view.
  // Example: width 200, offset 0, caret x 450: 450 >= 200, so the offset becomes 450 - 200 + 1 +
  // 50 = 301. A multi-line box scrolls by whole lines instead.
  RECT f = FormatRect(e);
  PangoRectangle r = CursorRect(e, e.caret);
  const int width = f.right - f.left, height = f.bottom - f.top;
  if (!Multi(e)) {
    const int total = TextWidth(e);
    if (r.x - e.xOffset >= width) e.xOffset = r.x - width + 1 + width / 4;
    if (r.x - e.xOffset < 0) e.xOffset = std::max(0, r.x - width / 4);
    // Never scrolls further than needed to show the text's end plus one pixel; text narrower than
    // the box keeps offset 0.
    e.xOffset = std::clamp(e.xOffset, 0, std::max(0, total - width + 1));
    e.yOffset = 0;
  } else {
    e.xOffset = 0;
    // Whole lines scroll, as the first visible line is counted in lines.
    const int step = std::max(LineHeight(e), 1);
    if (r.y + r.height - e.yOffset > height) e.yOffset = (r.y + r.height - height + step - 1) / step * step;
    // Rounds down, so the caret's line becomes the top whole line.
    if (r.y - e.yOffset < 0) e.yOffset = r.y / step * step;
    e.yOffset = std::max(e.yOffset, 0);
  }
  PlaceCaret(e);
}

// The view follows the caret once the caller's run of messages is done (or
// sooner, when something asks where things are).
void Follow(EditState& e) {
  e.follow = true;
  // `posted` keeps at most one settle message queued; EditProc clears it when the message arrives.
  // A failed post leaves it false, so the next Follow tries again.
  if (!e.posted && e.alive) e.posted = PostSettleMessage(e.hwnd, kSettleMessage, 0, 0);
}

void Settle(EditState& e) {
  // One-shot: the flag is cleared first, so each change is scrolled to once, however many
  // settled-view messages follow.
  if (!e.follow) return;
  e.follow = false;
  ScrollToCaret(e);
}

void Redraw(EditState& e) {
  // No erase is requested; WM_ERASEBKGND is answered without painting and Paint fills the whole
  // client itself.
  if (e.alive) InvalidateRect(e.hwnd, nullptr, FALSE);
}

void FillColour(cairo_t* cr, COLORREF c, double x, double y, double w, double h) {
  // Converts a COLORREF's byte channels to cairo's 0..1 range.
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// The DC colours are set before the parent's WM_CTLCOLOR* handler runs, so the parent can change
// them, and they are read back from the DC when drawing. Read-only and disabled boxes ask for the
// static colours.
void Paint(const std::shared_ptr<EditState>& ep) {
  EditState& e = *ep;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(e.hwnd, &ps);
  if (!dc) return;
  const DWORD style = Style(e);
  const bool disabled = style & WS_DISABLED;
  const bool quiet = disabled || (style & ES_READONLY);
  SetTextColor(dc, disabled ? kGrayText : kTextColour);
  SetBkColor(dc, quiet ? kStaticColour : kWindowColour);
  SetBkMode(dc, OPAQUE);
  HBRUSH brush = nullptr;
  if (HWND parent = GetParent(e.hwnd))
    brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, quiet ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
                                                  reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(e.hwnd)));
  // The parent's handler ran inside SendMessageW and may have destroyed the window, so painting
  // stops here if it did.
  if (!e.alive || !IsWindow(e.hwnd)) {
    EndPaint(e.hwnd, &ps);
    return;
  }
  RECT client = Client(e);
  HBRUSH fallback = nullptr;
  // A brush the GDI table does not know as a brush is not used; a temporary solid brush is made,
  // used once and deleted.
  if (!brush || !GdiTable::Instance().FindAs<BrushObject>(brush, OBJ_BRUSH))
    brush = fallback = CreateSolidBrush(quiet ? kStaticColour : kWindowColour);
  FillRect(dc, &client, brush);
  if (fallback) DeleteObject(fallback);

  auto dcObject = FindDc(dc);
  // Text is drawn only when the DC maps to a known DC object with a cairo context; otherwise only
  // the background is filled.
  cairo_t* cr = dcObject ? CairoForDc(*dcObject) : nullptr;
  Laid(e);
  if (cr && !e.display.empty()) {
    RECT f = FormatRect(e);
    // A single-line box clips down to the client's bottom rather than the format rectangle's
    // bottom, so a line taller than the format rectangle is not cut off.
    const int clipBottom = Multi(e) ? f.bottom : std::max(f.bottom, client.bottom);
    cairo_rectangle(cr, f.left, f.top, f.right - f.left, clipBottom - f.top);
    cairo_clip(cr);
    const POINT o = LayoutOrigin(e);
    const COLORREF text = GetTextColor(dc), back = GetBkColor(dc);
    const bool opaque = GetBkMode(dc) == OPAQUE;
    // The selection shows only when it is non-empty and the box has focus or ES_NOHIDESEL is set.
    const bool showSel = SelStart(e) != SelEnd(e) && (e.focused || (style & ES_NOHIDESEL));
    // Pango lines are indexed in bytes, so the UTF-16 selection ends are converted before they are
    // compared with line start_index and length.
    const int selFrom = ByteOf(e, SelStart(e)), selTo = ByteOf(e, SelEnd(e));
    std::vector<std::array<int, 4>> selBoxes;
    PangoLayoutIter* it = pango_layout_get_iter(Laid(e));
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      const int baseline = PANGO_PIXELS(pango_layout_iter_get_baseline(it));
      // Floor for the top and ceiling for the bottom, so the fill covers every partly covered
      // pixel.
      const int top = PANGO_PIXELS_FLOOR(logical.y), bottom = PANGO_PIXELS_CEIL(logical.y + logical.height);
      // The text background is filled only in OPAQUE mode, which the parent's WM_CTLCOLOR handler
      // may have changed.
      if (opaque)
        FillColour(cr, back, o.x + PANGO_PIXELS_FLOOR(logical.x), o.y + top,
                   PANGO_PIXELS_CEIL(logical.x + logical.width) - PANGO_PIXELS_FLOOR(logical.x), bottom - top);
      cairo_set_source_rgb(cr, GetRValue(text) / 255.0, GetGValue(text) / 255.0, GetBValue(text) / 255.0);
      // pango_cairo_show_layout_line draws with the current point on the baseline, hence the
      // baseline y rather than the line's top.
      cairo_move_to(cr, o.x + PANGO_PIXELS(logical.x), o.y + baseline);
      pango_cairo_show_layout_line(cr, line);
      // The "+ 1" also counts a selection that starts exactly at the line's end as touching this
      // line.
      if (showSel && selFrom < line->start_index + line->length + 1 && selTo > line->start_index) {
        int* ranges = nullptr;
        int n = 0;
        // The range is clipped to this line. The result is pairs of start and end x in Pango
        // units, allocated by Pango and freed with g_free.
        pango_layout_line_get_x_ranges(line, std::max(selFrom, line->start_index),
                                       std::min(selTo, line->start_index + line->length), &ranges, &n);
        for (int i = 0; i < n; ++i) {
          const int x0 = PANGO_PIXELS_FLOOR(ranges[2 * i]), x1 = PANGO_PIXELS_CEIL(ranges[2 * i + 1]);
          if (x1 > x0) selBoxes.push_back({o.x + x0, o.y + top, x1 - x0, bottom - top});
        }
        g_free(ranges);
        // The selected part again, white on the highlight.
        for (auto& b : selBoxes) {
          cairo_save(cr);
          cairo_rectangle(cr, b[0], b[1], b[2], b[3]);
          cairo_clip(cr);
          FillColour(cr, kHighlight, b[0], b[1], b[2], b[3]);
          cairo_set_source_rgb(cr, GetRValue(kHighlightText) / 255.0, GetGValue(kHighlightText) / 255.0,
                               GetBValue(kHighlightText) / 255.0);
          cairo_move_to(cr, o.x + PANGO_PIXELS(logical.x), o.y + baseline);
          pango_cairo_show_layout_line(cr, line);
          cairo_restore(cr);
        }
        selBoxes.clear();
      }
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }
  if (cr) {
    cairo_destroy(cr);
    // dcObject is non-null whenever cr is, so Target() is reached only for a DC that had a
    // context.
    if (auto target = dcObject->Target()) cairo_surface_mark_dirty(target->surface);
  }
  EndPaint(e.hwnd, &ps);
}

// ---- changing the text ----------------------------------------------------

void Relayout(EditState& e) {
  // Marks the layout stale and asks for the view to follow the caret.
  Stale(e);
  Follow(e);
}

// The same line breaks everywhere: CR LF in a multi-line edit; a single-line
// edit keeps what comes before the first break.
std::u16string Normalise(const EditState& e, std::u16string s) {
  if (!Multi(e)) {
    std::size_t cut = s.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) s.resize(cut);
    return s;
  }
  std::u16string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r' || s[i] == u'\n') {
      out += u"\r\n";
      // Skips the LF of a CR LF pair so the pair yields one break, not two.
      if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Only ASCII letters change. With both styles set, uppercase runs first and lowercase then undoes
// it, so lowercase wins.
std::u16string ConvertCase(const EditState& e, std::u16string s) {
  const DWORD style = Style(e);
  for (auto& c : s) {
    if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return s;
}

// A box that scrolls takes any text without a layout, so typing into one
// still lays the text out once per burst (a one-line box's format rectangle
// needs the line height, which needs the layout).
bool Fits(EditState& e) {
  const DWORD style = Style(e);
  // With the matching autoscroll style nothing is refused, and no layout is needed.
  if (style & (Multi(e) ? ES_AUTOVSCROLL : ES_AUTOHSCROLL)) return true;
  RECT f = FormatRect(e);
  if (Multi(e)) {
    // Counts whole visible lines, at least 1. Example: format height 50 and line height 16 give 3,
    // so a fourth line is refused.
    const int visible = std::max(1, (f.bottom - f.top) / std::max(LineHeight(e), 1));
    return LineCount(e) <= visible;
  }
  // Strictly less than the width: text exactly as wide as the box does not fit.
  return TextWidth(e) < f.right - f.left;
}

void SaveUndo(EditState& e, Run run) {
  // Within a run of the same kind (typing, deleting), only the first change saves a snapshot, so
  // one undo reverts the whole burst. Run::None always takes a new snapshot.
  if (e.run == run && run != Run::None && e.canUndo) return;
  e.undoText = e.text;
  e.undoAnchor = e.anchor;
  e.undoCaret = e.caret;
  e.canUndo = true;
  e.run = run;
}

// Replaces the selection. `user`: typed or pasted (read-only refuses, case
// styles apply); `limits`: the text limit and the room of the box apply.
// False when nothing changed.
bool Replace(const std::shared_ptr<EditState>& ep, std::u16string insert, bool user, bool limits, bool undoable,
             Run run) {
  EditState& e = *ep;
  // Only user input is refused in a read-only box; callers passing user=false check read-only
  // themselves where needed.
  if (user && ReadOnly(e)) return false;
  if (user) insert = ConvertCase(e, Normalise(e, std::move(insert)));
  const std::size_t from = SelStart(e), to = SelEnd(e);
  bool overflow = false;
  if (limits) {
    // Units left after the selection is removed. Example: limit 10, text 8, selection 2: kept 6
    // and room 4, so a 6-unit insert is cut to 4 and overflow is set.
    const std::size_t kept = e.text.size() - (to - from);
    const std::size_t room = kept >= e.limit ? 0 : e.limit - kept;
    if (insert.size() > room) {
      insert = CutTo(std::move(insert), room);
      overflow = true;
    }
  }
  // Nothing to delete and nothing left to insert means no change, though a cut-to-nothing insert
  // still reports EN_MAXTEXT.
  if (insert.empty() && from == to) {
    if (overflow) Notify(ep, EN_MAXTEXT);
    return false;
  }
  const std::u16string before = e.text;
  const std::size_t oldAnchor = e.anchor, oldCaret = e.caret;
  // Text, selection and undo snapshot are saved so a refusal by Fits can restore all of them.
  auto undo = std::make_tuple(e.undoText, e.undoAnchor, e.undoCaret, e.canUndo, e.run);
  // The state before this change is what undo brings back.
  if (undoable)
    SaveUndo(e, run);
  else
    e.run = Run::None;
  e.text.replace(from, to - from, insert);
  // The caret goes after the inserted text and the selection collapses.
  e.anchor = e.caret = from + insert.size();
  Stale(e);
  // A change the box has no room for is refused whole, not cut, and the earlier state comes back.
  if (limits && !Fits(e)) {
    e.text = before;
    e.anchor = oldAnchor;
    e.caret = oldCaret;
    std::tie(e.undoText, e.undoAnchor, e.undoCaret, e.canUndo, e.run) = undo;
    Stale(e);
    Notify(ep, EN_MAXTEXT);
    return false;
  }
  e.modified = true;
  // -1 makes the next Up or Down take its column from the caret's new x.
  e.desiredX = -1;
  Follow(e);
  // EN_UPDATE comes before the repaint and EN_CHANGE after. The window may die during EN_UPDATE,
  // and the change still counts as made.
  Notify(ep, EN_UPDATE);
  if (!ep->alive) return true;
  Redraw(e);
  if (overflow) Notify(ep, EN_MAXTEXT);
  if (ep->alive) Notify(ep, EN_CHANGE);
  return true;
}

// Not subject to read-only or the limit. Caret, scroll, undo and the modified flag all reset, and
// the text is stored as given, without line-break normalising.
void SetText(const std::shared_ptr<EditState>& ep, const std::u16string& text) {
  EditState& e = *ep;
  e.text = text;
  e.anchor = e.caret = 0;
  e.xOffset = e.yOffset = 0;
  e.canUndo = false;
  e.run = Run::None;
  e.modified = false;
  e.desiredX = -1;
  Relayout(e);
  Notify(ep, EN_UPDATE);
  if (!ep->alive) return;
  Redraw(e);
  Notify(ep, EN_CHANGE);
}

void SelectionChanged(EditState& e) {
  // Ends the undo run, so typing after a caret move or selection becomes a new undo step.
  e.run = Run::None;
  Follow(e);
  Redraw(e);
}

// What other programs see as the selected text (X PRIMARY); never a password.
void OfferSelection(const EditState& e) {
  if (Masked(e) || SelStart(e) == SelEnd(e)) return;
  SetPrimarySelection(e.text.substr(SelStart(e), SelEnd(e) - SelStart(e)));
}

void MoveTo(EditState& e, std::size_t to, bool extend) {
  // Snap keeps the caret on a valid position. A plain move collapses the selection; an extended
  // one is also offered as PRIMARY.
  e.caret = Snap(e, to);
  if (!extend) e.anchor = e.caret;
  SelectionChanged(e);
  if (extend) OfferSelection(e);
}

bool Copy(EditState& e) {
  // Masked or empty selections are not copied; the result is whether the clipboard took the text,
  // which WM_COPY returns as 1 or 0.
  if (Masked(e) || SelStart(e) == SelEnd(e)) return false;
  return SetClipboardText(e.hwnd, e.text.substr(SelStart(e), SelEnd(e) - SelStart(e)));
}

bool Paste(const std::shared_ptr<EditState>& ep) {
  std::u16string text;
  if (ReadOnly(*ep) || !GetClipboardText(ep->hwnd, &text)) return false;
  // Pasted text is treated as user input: normalised, case-converted and held to the limit and the
  // box's room.
  return Replace(ep, text, true, true, true, Run::None);
}

// Swapping instead of copying makes a second undo redo the change.
bool Undo(const std::shared_ptr<EditState>& ep) {
  EditState& e = *ep;
  if (!e.canUndo) return false;
  std::swap(e.text, e.undoText);
  std::swap(e.anchor, e.undoAnchor);
  std::swap(e.caret, e.undoCaret);
  e.run = Run::None;
  // Undo marks the text modified even when it brings back the text as it was before any change.
  e.modified = true;
  Relayout(e);
  Notify(ep, EN_UPDATE);
  if (!ep->alive) return true;
  Redraw(e);
  Notify(ep, EN_CHANGE);
  return true;
}

void DeleteBack(const std::shared_ptr<EditState>& ep, bool word) {
  EditState& e = *ep;
  if (ReadOnly(e)) return;
  // With a selection, that selection is what gets deleted.
  if (SelStart(e) == SelEnd(e)) {
    if (e.caret == 0) return;
    e.anchor = word ? PrevWord(e, e.caret) : PrevCursor(e, e.caret);
    // CR LF goes as one.
    if (!word && e.anchor > 0 && e.text[e.anchor] == u'\n' && e.text[e.anchor - 1] == u'\r') --e.anchor;
  }
  // Limits are off, as a deletion cannot overflow, and deletions form their own undo run.
  Replace(ep, u"", false, false, true, Run::Deleting);
}

void DeleteForward(const std::shared_ptr<EditState>& ep, bool word) {
  EditState& e = *ep;
  if (ReadOnly(e)) return;
  if (SelStart(e) == SelEnd(e)) {
    if (e.caret >= e.text.size()) return;
    e.anchor = word ? NextWord(e, e.caret) : NextCursor(e, e.caret);
    // When the caret is on a CR and the next stop is its LF, the LF is taken too.
    if (!word && e.text[e.caret] == u'\r' && e.anchor < e.text.size() && e.text[e.anchor] == u'\n') ++e.anchor;
  }
  Replace(ep, u"", false, false, true, Run::Deleting);
}

// ---- input ----------------------------------------------------------------

void OnChar(const std::shared_ptr<EditState>& ep, WPARAM wParam) {
  EditState& e = *ep;
  char16_t ch = static_cast<char16_t>(wParam);
  const DWORD style = Style(e);
  // Backspace arrives as character 8 and drops any pending high surrogate.
  if (ch == 8) {
    e.pendingHigh = 0;
    DeleteBack(ep, false);
    return;
  }
  std::u16string insert;
  // A high surrogate is held until its low half arrives in the next WM_CHAR.
  if (ch >= 0xD800 && ch < 0xDC00) {
    e.pendingHigh = ch;
    return;
  }
  if (ch >= 0xDC00 && ch < 0xE000) {
    if (!e.pendingHigh) return;  // half a character is no character
    insert = std::u16string{e.pendingHigh, ch};
    e.pendingHigh = 0;
  } else {
    e.pendingHigh = 0;
    // Enter inserts CR LF only in a multi-line box; a single-line box ignores Enter and Tab.
    if (ch == u'\r') {
      if (!Multi(e)) return;
      insert = u"\r\n";
    } else if (ch == u'\t') {
      if (!Multi(e)) return;
      insert = u"\t";
    } else if (ch < 0x20 || ch == 0x7F) {
      return;  // control keys act through WM_KEYDOWN
    } else {
      insert = std::u16string(1, ch);
    }
  }
  if (ReadOnly(e)) return;
  // ES_NUMBER accepts just one ASCII digit, so surrogate pairs and CR LF are refused too.
  if ((style & ES_NUMBER) && !(insert.size() == 1 && insert[0] >= u'0' && insert[0] <= u'9')) return;
  // Replacing a selection is never part of a typing run, so it undoes on its own.
  const bool typing = SelStart(e) == SelEnd(e);
  Replace(ep, insert, true, true, true, typing ? Run::Typing : Run::None);
}

void OnKeyDown(const std::shared_ptr<EditState>& ep, WPARAM vk, LPARAM lParam) {
  EditState& e = *ep;
  const UINT mods = KeyMessageModifiers(lParam);
  const bool shift = mods & MOD_SHIFT, ctrl = mods & MOD_CONTROL, alt = mods & MOD_ALT;
  const bool multi = Multi(e);
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT: {
      const bool right = vk == VK_RIGHT;
      // Plain Left or Right with a selection only collapses it to the selection's edge on that
      // side.
      if (!shift && !ctrl && SelStart(e) != SelEnd(e)) {
        MoveTo(e, right ? SelEnd(e) : SelStart(e), false);
        break;
      }
      std::size_t to;
      if (ctrl) {
        to = right ? NextWord(e, e.caret) : PrevWord(e, e.caret);
      } else {
        int index = 0, trailing = 0;
        pango_layout_move_cursor_visually(Laid(e), TRUE, ByteOf(e, e.caret), 0, right ? 1 : -1, &index, &trailing);
        // Pango reports G_MAXINT when the move passes the end and a negative index when it passes
        // the start.
        if (index == G_MAXINT)
          to = e.text.size();
        else if (index < 0)
          to = 0;
        else {
          to = IndexOfByte(e, index);
          // Each trailing count moves one cursor position past the reported index.
          for (; trailing > 0; --trailing) to = NextCursor(e, to);
        }
        // A line break is stepped over as one.
        if (to == e.caret) to = right ? NextCursor(e, e.caret) : PrevCursor(e, e.caret);
      }
      e.desiredX = -1;
      MoveTo(e, to, shift);
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      // A single-line box treats Up as Left and Down as Right, with the same modifiers.
      if (!multi) {
        OnKeyDown(ep, vk == VK_UP ? VK_LEFT : VK_RIGHT, lParam);
        return;
      }
      PangoRectangle r = CursorRect(e, e.caret);
      // desiredX holds the column across lines. Example: from x 120 on a long line, Down onto a
      // short line lands at its end, and a further Down goes back to x 120.
      if (e.desiredX < 0) e.desiredX = r.x;
      const int line = LineOf(e, e.caret) + (vk == VK_UP ? -1 : 1);
      std::size_t to;
      if (line < 0)
        to = 0;
      else if (line >= LineCount(e))
        to = e.text.size();
      else {
        PangoLayoutLine* l = pango_layout_get_line_readonly(Laid(e), line);
        int index = 0, trailing = 0;
        pango_layout_line_x_to_index(l, e.desiredX * PANGO_SCALE, &index, &trailing);
        to = IndexOfByte(e, index);
        for (; trailing > 0; --trailing) to = NextCursor(e, to);
        // Keeps an x beyond the line's end at the line's end rather than past it.
        to = std::min(to, LineRange(e, line).second);
      }
      // desiredX is kept over the move, so repeated Up or Down keeps the same column.
      const int keep = e.desiredX;
      MoveTo(e, to, shift);
      e.desiredX = keep;
      break;
    }
    case VK_HOME:
    case VK_END: {
      std::size_t to;
      // Ctrl+Home and Ctrl+End, or either key in a single-line box, go to the whole text's ends;
      // otherwise to the caret line's ends.
      if (ctrl || !multi)
        to = vk == VK_HOME ? 0 : e.text.size();
      else {
        auto range = LineRange(e, LineOf(e, e.caret));
        to = vk == VK_HOME ? range.first : range.second;
      }
      e.desiredX = -1;
      MoveTo(e, to, shift);
      break;
    }
    case VK_DELETE:
      // Shift+Delete cuts, and Ctrl+Delete deletes up to the next word.
      if (shift && !ctrl)
        SendMessageW(e.hwnd, WM_CUT, 0, 0);
      else
        DeleteForward(ep, ctrl);
      break;
    case VK_INSERT:
      // Ctrl+Insert copies and Shift+Insert pastes, both as messages that go through EditProc's
      // WM_COPY and WM_PASTE handling.
      if (ctrl && !shift)
        SendMessageW(e.hwnd, WM_COPY, 0, 0);
      else if (shift && !ctrl)
        SendMessageW(e.hwnd, WM_PASTE, 0, 0);
      break;
    case VK_BACK:
      // Plain Backspace comes as WM_CHAR 8; only Ctrl+Backspace, which deletes a word, is handled
      // here.
      if (ctrl) DeleteBack(ep, true);
      break;
    default:
      // Letter chords act only with Ctrl held and Alt not held.
      if (!ctrl || alt) break;
      switch (vk) {
        case 'A':
          e.anchor = 0;
          e.caret = e.text.size();
          SelectionChanged(e);
          OfferSelection(e);
          break;
        case 'C':
          SendMessageW(e.hwnd, WM_COPY, 0, 0);
          break;
        case 'X':
          SendMessageW(e.hwnd, WM_CUT, 0, 0);
          break;
        case 'V':
          SendMessageW(e.hwnd, WM_PASTE, 0, 0);
          break;
        case 'Z':
          SendMessageW(e.hwnd, WM_UNDO, 0, 0);
          break;
        default:
          break;
      }
  }
}

// Messages that paint, hit a point or report where things are on screen.
bool NeedsSettledView(UINT message) {
  switch (message) {
    case WM_PAINT:
    case kSettleMessage:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_MBUTTONDOWN:
    case EM_POSFROMCHAR:
    case EM_CHARFROMPOS:
    case EM_GETFIRSTVISIBLELINE:
    case EM_SCROLLCARET:
      return true;
    default:
      return false;
  }
}

POINT PointOf(LPARAM l) { return POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }

// The window's messages, a handler each.

void OnNcCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  // The state is registered before DefWindowProcW, so messages sent during creation find it. A
  // password style at creation sets '*' as the mask.
  auto ep = std::make_shared<EditState>();
  ep->hwnd = hwnd;
  {
    std::lock_guard lock(g_mutex);
    g_edits[hwnd] = ep;
  }
  if (cs && (static_cast<DWORD>(cs->style) & ES_PASSWORD)) ep->passwordChar = u'*';
  Stale(*ep);
}

void OnNcDestroy(EditState& e) {
  // Input methods are turned back on if this box had focus, since a masked box turns them off on
  // focus.
  if (e.focused) SetInputMethodEnabled(true);
  // Cleared before the entry is erased, so a handler still holding the state sees the window as
  // gone.
  e.alive = false;
  std::lock_guard lock(g_mutex);
  g_edits.erase(e.hwnd);
}

LRESULT OnGetText(const EditState& e, WPARAM capacity, LPWSTR buffer) {
  // The capacity counts the terminator. Example: capacity 5 and text "hello world" copy "hell" and
  // return 4.
  if (!buffer || capacity == 0) return 0;
  const std::size_t n = std::min<std::size_t>(e.text.size(), capacity - 1);
  std::copy_n(e.text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

void OnSetFont(EditState& e, HFONT font, bool redraw) {
  e.font = font;
  Relayout(e);
  // The caret's height follows the new font's line height, so a focused box makes a new caret
  // after the pending scroll is applied.
  if (e.focused) {
    Settle(e);
    CreateCaret(e.hwnd, nullptr, 1, LineHeight(e));
    PlaceCaret(e);
    ShowCaret(e.hwnd);
  }
  if (redraw) Redraw(e);
}

LRESULT OnGetDlgCode(const EditState& e, const MSG* msg) {
  // Multi-line boxes want all keys, except that Tab, Escape and (without ES_WANTRETURN) Enter
  // key-downs are left to the dialog.
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  if (Multi(e)) {
    code |= DLGC_WANTALLKEYS;
    if (msg && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE ||
         (msg->wParam == VK_RETURN && !(Style(e) & ES_WANTRETURN))))
      code &= ~DLGC_WANTALLKEYS;
  }
  return code;
}

void OnSetFocus(const std::shared_ptr<EditState>& ep) {
  EditState& e = *ep;
  e.focused = true;
  CreateCaret(e.hwnd, nullptr, 1, LineHeight(e));
  // The pending follow is dropped and the scroll done at once, so the new caret is placed now.
  // Masked boxes turn input methods off.
  e.follow = false;
  ScrollToCaret(e);
  ShowCaret(e.hwnd);
  SetInputMethodEnabled(!Masked(e));
  Redraw(e);
  Notify(ep, EN_SETFOCUS);
}

void OnKillFocus(const std::shared_ptr<EditState>& ep) {
  EditState& e = *ep;
  e.focused = false;
  // Losing focus also ends a mouse drag.
  e.dragging = false;
  DestroyCaret();
  SetInputMethodEnabled(true);
  Redraw(e);
  Notify(ep, EN_KILLFOCUS);
}

void OnLButtonDown(const std::shared_ptr<EditState>& ep, WPARAM wParam, LPARAM lParam) {
  EditState& e = *ep;
  if (GetFocus() != e.hwnd) SetFocus(e.hwnd);
  // Taking focus runs other handlers synchronously, and the window may be gone afterwards.
  if (!ep->alive) return;
  const std::size_t at = IndexAt(e, PointOf(lParam));
  e.caret = at;
  // Shift+click keeps the anchor and extends the selection to the click; the capture keeps the
  // drag going outside the window.
  if (!(wParam & MK_SHIFT)) e.anchor = at;
  e.dragging = true;
  e.desiredX = -1;
  SetCapture(e.hwnd);
  SelectionChanged(e);
}

void OnLButtonDblClk(EditState& e, LPARAM lParam) {
  // A double-click selects the word around the clicked index, with the caret at its end.
  auto [from, to] = WordAround(e, IndexAt(e, PointOf(lParam)));
  e.anchor = from;
  e.caret = to;
  SelectionChanged(e);
  OfferSelection(e);
}

void OnMouseMove(EditState& e, WPARAM wParam, LPARAM lParam) {
  // Only while a drag started here is going on and the left button is still down.
  if (!e.dragging || !(wParam & MK_LBUTTON)) return;
  const std::size_t at = IndexAt(e, PointOf(lParam));
  if (at != e.caret) {
    e.caret = at;
    SelectionChanged(e);
  }
}

void OnLButtonUp(EditState& e) {
  if (!e.dragging) return;
  e.dragging = false;
  if (GetCapture() == e.hwnd) ReleaseCapture();
  // The finished drag's selection is offered as PRIMARY.
  OfferSelection(e);
}

// The desktop's middle-button paste of the selected text.
void OnMButtonDown(const std::shared_ptr<EditState>& ep, LPARAM lParam) {
  EditState& e = *ep;
  std::u16string text;
  if (ReadOnly(e) || !GetPrimarySelection(&text)) return;
  // The text is inserted at the clicked point; any selection is dropped first.
  e.anchor = e.caret = IndexAt(e, PointOf(lParam));
  Replace(ep, text, true, true, true, Run::None);
}

LRESULT OnGetSel(const EditState& e, DWORD* fromOut, DWORD* toOut) {
  const auto from = static_cast<DWORD>(SelStart(e)), to = static_cast<DWORD>(SelEnd(e));
  if (fromOut) *fromOut = from;
  if (toOut) *toOut = to;
  // Either end above 16 bits makes the packed result -1, but the out-pointers still get the full
  // values.
  if (from > 0xFFFF || to > 0xFFFF) return -1;
  return MAKELPARAM(static_cast<int>(from), static_cast<int>(to));
}

void OnSetSel(EditState& e, std::intptr_t start, std::intptr_t end) {
  const std::size_t n = e.text.size();
  // A start of -1 removes the selection and keeps the caret; -1 is tested as an int so a
  // full-width -1 matches too.
  if (static_cast<int>(start) == -1) {
    e.anchor = e.caret;
  } else {
    e.anchor = Snap(e, start < 0 ? n : static_cast<std::size_t>(start));
    // Any other negative start, or a -1 or negative end, means the text's end, so (0, -1) selects
    // everything. The caret goes to `end`, so the selection's direction follows the arguments.
    e.caret = Snap(e, static_cast<int>(end) == -1 || end < 0 ? n : static_cast<std::size_t>(end));
  }
  e.desiredX = -1;
  SelectionChanged(e);
}

// EM_SETRECT (`redraw`) and EM_SETRECTNP; null goes back to the default rectangle.
void OnSetRect(EditState& e, const RECT* rect, bool redraw) {
  if (rect) {
    e.format = *rect;
    e.rectSet = true;
  } else {
    e.rectSet = false;
  }
  Relayout(e);
  if (redraw) Redraw(e);
}

void OnSetMargins(EditState& e, WPARAM which, LPARAM margins) {
  int left = LOWORD(static_cast<std::uintptr_t>(margins)), right = HIWORD(static_cast<std::uintptr_t>(margins));
  // EC_USEFONTINFO sets both margins to a sixth of the line height, at least 1. Example: line
  // height 18 gives 3.
  if (which == EC_USEFONTINFO) left = right = std::max(1, LineHeight(e) / 6);
  if (which & EC_LEFTMARGIN) e.leftMargin = left;
  if (which & EC_RIGHTMARGIN) e.rightMargin = right;
  Relayout(e);
  Redraw(e);
}

LRESULT OnLineIndex(const EditState& e, WPARAM wParam) {
  const int line =
      static_cast<int>(static_cast<std::intptr_t>(wParam)) == -1 ? LineOf(e, e.caret) : static_cast<int>(wParam);
  if (line < 0 || line >= LineCount(e)) return -1;
  return static_cast<LRESULT>(LineRange(e, line).first);
}

LRESULT OnLineFromChar(const EditState& e, WPARAM wParam) {
  const auto i = static_cast<std::intptr_t>(wParam);
  // -1 means the selection start's line; other negative indices count as 0.
  return LineOf(e, static_cast<int>(i) == -1 ? SelStart(e) : static_cast<std::size_t>(std::max<std::intptr_t>(i, 0)));
}

LRESULT OnLineLength(const EditState& e, WPARAM wParam) {
  const auto i = static_cast<std::intptr_t>(wParam);
  // An index outside the text gives 0; otherwise the span LineRange gives for the line holding the
  // index.
  if (i < 0 || static_cast<std::size_t>(i) > e.text.size()) return 0;
  auto range = LineRange(e, LineOf(e, static_cast<std::size_t>(i)));
  return static_cast<LRESULT>(range.second - range.first);
}

// The line's text into `buffer`, whose first unit gives its capacity.
LRESULT OnGetLine(const EditState& e, int line, LPWSTR buffer) {
  if (!buffer || line < 0 || line >= LineCount(e)) return 0;
  // The capacity is read before the copy overwrites the first unit. At most that many units are
  // copied, and no terminator is written.
  const std::size_t capacity = static_cast<WORD>(buffer[0]);
  auto range = LineRange(e, line);
  const std::size_t n = std::min(capacity, range.second - range.first);
  std::copy_n(e.text.data() + range.first, n, buffer);
  return static_cast<LRESULT>(n);
}

void OnEmptyUndoBuffer(EditState& e) {
  e.canUndo = false;
  e.undoText.clear();
  e.run = Run::None;
}

void OnSetReadOnly(EditState& e, bool readOnly) {
  // Only the style bit changes; the repaint picks the quiet colours Paint chooses from the style.
  LONG_PTR style = GetWindowLongPtrW(e.hwnd, GWL_STYLE);
  SetWindowLongPtrW(e.hwnd, GWL_STYLE,
                    readOnly ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY)));
  Redraw(e);
}

LRESULT OnSetPasswordChar(EditState& e, WPARAM ch) {
  // Multi-line boxes ignore the request. A zero character clears ES_PASSWORD, and input methods
  // follow the new mask state when focused.
  if (Multi(e)) return 0;
  e.passwordChar = static_cast<char16_t>(ch);
  LONG_PTR style = GetWindowLongPtrW(e.hwnd, GWL_STYLE);
  SetWindowLongPtrW(e.hwnd, GWL_STYLE, ch ? (style | ES_PASSWORD) : (style & ~static_cast<LONG_PTR>(ES_PASSWORD)));
  if (e.focused) SetInputMethodEnabled(!Masked(e));
  Relayout(e);
  Redraw(e);
  return 0;
}

LRESULT OnGetFirstVisibleLine(const EditState& e) {
  // Multi-line gives whole lines scrolled past. Single-line gives the index of the character at
  // the format rectangle's top-left corner.
  if (Multi(e)) return e.yOffset / std::max(LineHeight(e), 1);
  return static_cast<LRESULT>(IndexAt(e, POINT{FormatRect(e).left, FormatRect(e).top}));
}

LRESULT OnPosFromChar(const EditState& e, WPARAM index) {
  // An index past the end gives -1; the point is packed into two 16-bit words.
  if (index > e.text.size()) return -1;
  PangoRectangle r = CursorRect(e, index);
  POINT o = LayoutOrigin(e);
  return MAKELPARAM(o.x + r.x, o.y + r.y);
}

LRESULT OnCharFromPos(const EditState& e, LPARAM lParam) {
  const std::size_t i = IndexAt(e, PointOf(lParam));
  // Low word: character index; high word: its line.
  return MAKELPARAM(static_cast<int>(i), LineOf(e, i));
}

void OnCut(const std::shared_ptr<EditState>& ep) {
  EditState& e = *ep;
  // A masked box never cuts. The selection is deleted only after the copy succeeded.
  if (Masked(e) || ReadOnly(e) || SelStart(e) == SelEnd(e)) return;
  if (Copy(e)) Replace(ep, u"", false, false, true, Run::None);
}

void OnClear(const std::shared_ptr<EditState>& ep) {
  EditState& e = *ep;
  // Deletes the selection without touching the clipboard.
  if (!ReadOnly(e) && SelStart(e) != SelEnd(e)) Replace(ep, u"", false, false, true, Run::None);
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<EditState> ep = Find(hwnd);
  // Only the first WM_NCCREATE for a window without state creates one.
  if (message == WM_NCCREATE && !ep && IsWindow(hwnd)) {
    OnNcCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  // A message for an edit that is gone finds no state: it goes no further
  // than the default procedure, which refuses a dead handle.
  if (!ep || !ep->alive) return DefWindowProcW(hwnd, message, wParam, lParam);
  EditState& e = *ep;
  // The style may have been changed behind our back (SetWindowLongPtr).
  if (Masked(e) != e.builtMasked) {
    Stale(e);
    Redraw(e);
  }
  // What is drawn and where the mouse points take the view where the last
  // change left the caret.
  if (NeedsSettledView(message)) Settle(e);
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // The creation title becomes the initial text without notifications, undo or normalising.
      e.text = cs && cs->lpszName ? std::u16string(cs->lpszName) : std::u16string();
      Stale(e);
      return 0;
    }
    case WM_NCDESTROY:
      // Falls through to DefWindowProcW after the state is marked dead and erased.
      OnNcDestroy(e);
      break;
    case WM_DESTROY:
      if (e.focused) DestroyCaret();
      break;
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      SetText(ep, text ? std::u16string(text) : std::u16string());
      return TRUE;
    }
    case WM_GETTEXT:
      return OnGetText(e, wParam, reinterpret_cast<LPWSTR>(lParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(e.text.size());
    case WM_SETFONT:
      OnSetFont(e, reinterpret_cast<HFONT>(wParam), lParam != 0);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(e.font);
    case WM_GETDLGCODE:
      return OnGetDlgCode(e, reinterpret_cast<const MSG*>(lParam));
    // Reports the background as erased; Paint fills it itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(ep);
      return 0;
    case kSettleMessage:
      // Settle already ran for this message above; clearing `posted` lets the next Follow post
      // again.
      e.posted = false;
      return 0;
    case WM_SIZE:
      Relayout(e);
      Redraw(e);
      return 0;
    case WM_ENABLE:
      Redraw(e);
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(ep);
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(ep);
      return 0;
    case WM_CHAR:
      OnChar(ep, wParam);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(ep, wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(ep, wParam, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(e, lParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(e, wParam, lParam);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(e);
      return 0;
    case WM_MBUTTONDOWN:
      OnMButtonDown(ep, lParam);
      return 0;
    case WM_CAPTURECHANGED:
      e.dragging = false;
      return 0;
    case EM_GETSEL:
      return OnGetSel(e, reinterpret_cast<DWORD*>(wParam), reinterpret_cast<DWORD*>(lParam));
    case EM_SETSEL:
      OnSetSel(e, static_cast<std::intptr_t>(wParam), static_cast<std::intptr_t>(lParam));
      return 0;
    case EM_REPLACESEL: {
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      // Not user input, so no read-only check, normalising or case styles apply, but the limit
      // does; wParam decides whether the change can be undone.
      Replace(ep, text ? std::u16string(text) : std::u16string(), false, true, wParam != 0, Run::None);
      return 0;
    }
    case EM_GETRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = FormatRect(e);
      return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
      OnSetRect(e, reinterpret_cast<const RECT*>(lParam), message == EM_SETRECT);
      return 0;
    case EM_SETMARGINS:
      OnSetMargins(e, wParam, lParam);
      return 0;
    case EM_GETMARGINS:
      return MAKELPARAM(e.leftMargin, e.rightMargin);
    case EM_LIMITTEXT:
      // 0 means no limit, and larger values are capped at kNoLimit.
      e.limit = wParam == 0 ? kNoLimit : std::min<std::size_t>(wParam, kNoLimit);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(e.limit);
    case EM_GETLINECOUNT:
      return LineCount(e);
    case EM_LINEINDEX:
      return OnLineIndex(e, wParam);
    case EM_LINEFROMCHAR:
      return OnLineFromChar(e, wParam);
    case EM_LINELENGTH:
      return OnLineLength(e, wParam);
    case EM_GETLINE:
      return OnGetLine(e, static_cast<int>(wParam), reinterpret_cast<LPWSTR>(lParam));
    case EM_CANUNDO:
      return e.canUndo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO:
      return Undo(ep) ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      OnEmptyUndoBuffer(e);
      return 0;
    case EM_GETMODIFY:
      return e.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      e.modified = wParam != 0;
      return 0;
    case EM_SETREADONLY:
      OnSetReadOnly(e, wParam != 0);
      return TRUE;
    case EM_SETPASSWORDCHAR:
      return OnSetPasswordChar(e, wParam);
    case EM_GETPASSWORDCHAR:
      return Masked(e) ? MaskChar(e) : 0;
    case EM_SCROLLCARET:
      ScrollToCaret(e);
      Redraw(e);
      return TRUE;
    case EM_GETFIRSTVISIBLELINE:
      return OnGetFirstVisibleLine(e);
    case EM_POSFROMCHAR:
      return OnPosFromChar(e, wParam);
    case EM_CHARFROMPOS:
      return OnCharFromPos(e, lParam);
    case WM_COPY:
      return Copy(e) ? 1 : 0;
    case WM_CUT:
      OnCut(ep);
      return 0;
    case WM_PASTE:
      Paste(ep);
      return 0;
    case WM_CLEAR:
      OnClear(ep);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

namespace platform {

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive; the class shows an I-beam cursor.
void RegisterEditClass() {
  WNDCLASSEXW wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = EditProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  wc.lpszClassName = kEditClassName;
  RegisterClassOnce(wc);
}

}  // namespace platform
