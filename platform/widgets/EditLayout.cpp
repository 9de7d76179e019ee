// Indexes, boundaries and layout of an edit's text. Pango's break
// attributes of the real text say where characters and words begin; the
// layout of what is shown (the text, or one mask per character of a
// password) maps points to positions and back.
#include "platform/widgets/EditLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <utility>

#include "platform/Text.h"

namespace platform::edit {

namespace {

void BuildIndexes(const EditState& e);
void BuildLayout(const EditState& e);

thread_local std::size_t t_layoutCount = 0;

void Indexed(const EditState& e) {
  if (e.indexesStale) BuildIndexes(e);
}

// The first position after `i` whose attributes satisfy `pred` (else the end).
template <class Pred>
std::size_t ScanForward(const EditState& e, std::size_t i, Pred pred) {
  if (i >= e.text.size()) return e.text.size();
  Indexed(e);
  for (std::size_t cp = CodePointAt(e, i) + 1; cp + 1 < e.cpStart.size(); ++cp)
    if (pred(e.attrs[cp])) return e.cpStart[cp];
  return e.text.size();
}

// The last position before `i` whose attributes satisfy `pred` (else 0).
template <class Pred>
std::size_t ScanBack(const EditState& e, std::size_t i, Pred pred) {
  if (i == 0) return 0;
  Indexed(e);
  for (std::size_t cp = CodePointAt(e, std::min(i, e.text.size()) - 1); cp > 0; --cp)
    if (pred(e.attrs[cp])) return e.cpStart[cp];
  return 0;
}

}  // namespace

DWORD Style(const EditState& e) { return static_cast<DWORD>(GetWindowLongPtrW(e.hwnd, GWL_STYLE)); }
bool Multi(const EditState& e) { return Style(e) & ES_MULTILINE; }
bool ReadOnly(const EditState& e) { return Style(e) & ES_READONLY; }
// A one-line box with the password style never shows its text, even when
// the style was set without a mask character.
bool Masked(const EditState& e) { return (e.passwordChar || (Style(e) & ES_PASSWORD)) && !Multi(e); }
char16_t MaskChar(const EditState& e) { return e.passwordChar ? e.passwordChar : u'*'; }

std::size_t SelStart(const EditState& e) { return std::min(e.anchor, e.caret); }
std::size_t SelEnd(const EditState& e) { return std::max(e.anchor, e.caret); }

std::shared_ptr<FontObject> FontOf(const EditState& e) {
  auto& table = GdiTable::Instance();
  auto f = e.font ? table.FindAs<FontObject>(e.font, OBJ_FONT) : nullptr;
  if (!f) f = table.FindAs<FontObject>(GetStockObject(DEFAULT_GUI_FONT), OBJ_FONT);
  return f;
}

RECT Client(const EditState& e) {
  RECT r;
  GetClientRect(e.hwnd, &r);
  return r;
}

RECT FormatRect(const EditState& e) {
  if (e.rectSet) return e.format;
  RECT c = Client(e);
  RECT r{c.left + e.leftMargin, c.top, std::max(c.left + e.leftMargin, c.right - e.rightMargin), c.bottom};
  if (!Multi(e)) r.bottom = r.top + LineHeight(e);
  return r;
}

// ---- text indexes --------------------------------------------------------

std::size_t CodePointAt(const EditState& e, std::size_t i) {
  Indexed(e);
  auto it = std::upper_bound(e.cpStart.begin(), e.cpStart.end(), i);
  return static_cast<std::size_t>(it - e.cpStart.begin()) - 1;
}

bool IsCursorPos(const EditState& e, std::size_t i) {
  if (i == 0 || i >= e.text.size()) return true;
  const std::size_t cp = CodePointAt(e, i);
  return e.cpStart[cp] == i && e.attrs[cp].is_cursor_position;
}

std::size_t NextCursor(const EditState& e, std::size_t i) {
  if (i >= e.text.size()) return e.text.size();
  std::size_t cp = CodePointAt(e, i) + 1;
  while (cp + 1 < e.cpStart.size() && !e.attrs[cp].is_cursor_position) ++cp;
  return e.cpStart[cp];
}

std::size_t PrevCursor(const EditState& e, std::size_t i) {
  if (i == 0) return 0;
  std::size_t cp = CodePointAt(e, std::min(i, e.text.size()) - 1);
  while (cp > 0 && !e.attrs[cp].is_cursor_position) --cp;
  return e.cpStart[cp];
}

// A position on a character boundary at or before `i`.
std::size_t Snap(const EditState& e, std::size_t i) {
  i = std::min(i, e.text.size());
  while (i > 0 && !IsCursorPos(e, i)) --i;
  return i;
}

// Words: a password is one word, so its shape is not given away.
std::size_t NextWord(const EditState& e, std::size_t i) {
  if (Masked(e)) return e.text.size();
  return ScanForward(e, i, [](const PangoLogAttr& a) { return a.is_word_start; });
}
std::size_t PrevWord(const EditState& e, std::size_t i) {
  if (Masked(e)) return 0;
  return ScanBack(e, i, [](const PangoLogAttr& a) { return a.is_word_start; });
}

// ---- layout ---------------------------------------------------------------

namespace {

void BuildIndexes(const EditState& e) {
  e.indexesStale = false;
  e.cpStart.clear();
  for (std::size_t i = 0; i < e.text.size(); ++i) {
    e.cpStart.push_back(i);
    if (e.text[i] >= 0xD800 && e.text[i] < 0xDC00 && i + 1 < e.text.size() && e.text[i + 1] >= 0xDC00 &&
        e.text[i + 1] < 0xE000)
      ++i;
  }
  e.cpStart.push_back(e.text.size());
  std::string utf8 = utf16_to_utf8(e.text);
  e.attrs.assign(e.cpStart.size(), PangoLogAttr{});
  pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_from_string("zh-cn"),
                      e.attrs.data(), static_cast<int>(e.attrs.size()));
}

void BuildLayout(const EditState& e) {
  Indexed(e);
  e.layoutStale = false;
  ++t_layoutCount;
  const bool masked = Masked(e);
  std::string mask = masked ? utf16_to_utf8(std::u16string(1, MaskChar(e))) : std::string();
  // The text converts as a whole, each code point to one UTF-8 sequence, so
  // a code point's bytes are found by the length its first byte gives.
  if (masked)
    e.display.clear();
  else
    e.display = utf16_to_utf8(e.text);
  e.byteOf.assign(e.text.size() + 1, 0);
  // Where a caret may stand, by UTF-16 index: one pass over the code points
  // rather than a search for each index.
  std::vector<char> cursor(e.text.size() + 1, 0);
  cursor.front() = cursor.back() = 1;
  std::size_t byte = 0;
  for (std::size_t cp = 0; cp + 1 < e.cpStart.size(); ++cp) {
    const std::size_t at = e.cpStart[cp], next = e.cpStart[cp + 1];
    if (at > 0 && e.attrs[cp].is_cursor_position) cursor[at] = 1;
    if (masked) {
      for (std::size_t i = at; i < next; ++i) e.byteOf[i] = static_cast<int>(e.display.size());
      if (e.attrs[cp].is_cursor_position || cp == 0) e.display += mask;
    } else {
      for (std::size_t i = at; i < next; ++i) e.byteOf[i] = static_cast<int>(byte);
      const auto lead = static_cast<unsigned char>(e.display[byte]);
      byte += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
  }
  e.byteOf[e.text.size()] = static_cast<int>(e.display.size());
  e.u16Of.assign(e.display.size() + 1, -1);
  for (std::size_t i = e.text.size() + 1; i-- > 0;)
    e.u16Of[static_cast<std::size_t>(e.byteOf[i])] = static_cast<int>(i);
  // Inside a grapheme the first position wins, so a hit maps to its start.
  for (std::size_t i = 0; i <= e.text.size(); ++i)
    if (cursor[i]) {
      const auto b = static_cast<std::size_t>(e.byteOf[i]);
      if (e.u16Of[b] < 0 || !cursor[static_cast<std::size_t>(e.u16Of[b])]) e.u16Of[b] = static_cast<int>(i);
    }

  if (!e.layout) e.layout = pango_layout_new(TextPangoContext());
  auto font = FontOf(e);
  if (font) pango_layout_set_font_description(e.layout, font->Description());
  pango_layout_set_text(e.layout, e.display.data(), static_cast<int>(e.display.size()));
  const DWORD style = Style(e);
  if (Multi(e)) {
    pango_layout_set_single_paragraph_mode(e.layout, FALSE);
    RECT c = Client(e);
    const int width = e.rectSet ? e.format.right - e.format.left : c.right - c.left - e.leftMargin - e.rightMargin;
    pango_layout_set_width(e.layout, std::max(width, 1) * PANGO_SCALE);
    pango_layout_set_wrap(e.layout, PANGO_WRAP_WORD_CHAR);
    // a word cut at the edge shows no hyphen that is not in the text
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(e.layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_alignment(e.layout, (style & ES_RIGHT)    ? PANGO_ALIGN_RIGHT
                                         : (style & ES_CENTER) ? PANGO_ALIGN_CENTER
                                                               : PANGO_ALIGN_LEFT);
  } else {
    pango_layout_set_single_paragraph_mode(e.layout, TRUE);
    pango_layout_set_width(e.layout, -1);
  }
  PangoRectangle logical;
  pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(e.layout, 0), nullptr, &logical);
  e.lineHeight = std::max(logical.height, 1);
}

}  // namespace

void Stale(EditState& e) {
  e.indexesStale = e.layoutStale = true;
  e.builtMasked = Masked(e);
}

PangoLayout* Laid(const EditState& e) {
  if (e.layoutStale || e.indexesStale) BuildLayout(e);
  return e.layout;
}

std::size_t TakeLayoutCount() { return std::exchange(t_layoutCount, 0); }

int LineHeight(const EditState& e) {
  Laid(e);
  return e.lineHeight;
}

int TextWidth(const EditState& e) {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(Laid(e), nullptr, &logical);
  return logical.width;
}

int LineCount(const EditState& e) { return Multi(e) ? pango_layout_get_line_count(Laid(e)) : 1; }

// Where the layout's (0, 0) is in client coordinates.
POINT LayoutOrigin(const EditState& e) {
  RECT f = FormatRect(e);
  int x = f.left - e.xOffset;
  if (!Multi(e)) {
    const int spare = (f.right - f.left) - TextWidth(e) - 1;
    const DWORD style = Style(e);
    if (spare > 0 && (style & ES_RIGHT))
      x += spare;
    else if (spare > 0 && (style & ES_CENTER))
      x += spare / 2;
  }
  return POINT{x, f.top - e.yOffset};
}

int ByteOf(const EditState& e, std::size_t i) {
  Laid(e);
  return e.byteOf[std::min(i, e.text.size())];
}

std::size_t IndexOfByte(const EditState& e, int byte) {
  Laid(e);
  std::size_t b = static_cast<std::size_t>(std::clamp(byte, 0, static_cast<int>(e.display.size())));
  while (b > 0 && e.u16Of[b] < 0) --b;
  return static_cast<std::size_t>(std::max(e.u16Of[b], 0));
}

// The caret's rectangle for position `i`, in layout pixels.
PangoRectangle CursorRect(const EditState& e, std::size_t i) {
  PangoRectangle strong;
  pango_layout_get_cursor_pos(Laid(e), ByteOf(e, i), &strong, nullptr);
  return PangoRectangle{PANGO_PIXELS(strong.x), PANGO_PIXELS(strong.y), 1, PANGO_PIXELS(strong.height)};
}

// The position nearest a client point.
std::size_t IndexAt(const EditState& e, POINT client) {
  POINT o = LayoutOrigin(e);
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(Laid(e), (client.x - o.x) * PANGO_SCALE, (client.y - o.y) * PANGO_SCALE, &index, &trailing);
  std::size_t i = IndexOfByte(e, index);
  for (; trailing > 0; --trailing) i = NextCursor(e, i);
  return Snap(e, i);
}

int LineOf(const EditState& e, std::size_t i) {
  if (!Multi(e)) return 0;
  int line = 0, x = 0;
  pango_layout_index_to_line_x(Laid(e), ByteOf(e, i), FALSE, &line, &x);
  return line;
}

// UTF-16 start and end (before any line break) of a layout line.
std::pair<std::size_t, std::size_t> LineRange(const EditState& e, int line) {
  if (!Multi(e)) return {0, e.text.size()};
  PangoLayoutLine* l = pango_layout_get_line_readonly(Laid(e), line);
  if (!l) return {e.text.size(), e.text.size()};
  int start = l->start_index, end = l->start_index + l->length;
  while (end > start &&
         (e.display[static_cast<std::size_t>(end - 1)] == '\n' || e.display[static_cast<std::size_t>(end - 1)] == '\r'))
    --end;
  return {IndexOfByte(e, start), IndexOfByte(e, end)};
}

// Cuts `s` to at most `n` units without splitting a character.
std::u16string CutTo(std::u16string s, std::size_t n) {
  if (s.size() <= n) return s;
  std::string utf8 = utf16_to_utf8(s);
  std::vector<PangoLogAttr> attrs(
      static_cast<std::size_t>(g_utf8_strlen(utf8.data(), static_cast<gssize>(utf8.size()))) + 1);
  pango_get_log_attrs(utf8.data(), static_cast<int>(utf8.size()), -1, pango_language_from_string("zh-cn"), attrs.data(),
                      static_cast<int>(attrs.size()));
  std::size_t best = 0, i = 0, cp = 0;
  while (i <= n && cp < attrs.size()) {
    if (attrs[cp].is_cursor_position) best = i;
    if (i == s.size()) break;
    i += (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size()) ? 2 : 1;
    ++cp;
  }
  s.resize(best);
  return s;
}

// The word (or run of spaces) around position `i`.
std::pair<std::size_t, std::size_t> WordAround(const EditState& e, std::size_t i) {
  if (Masked(e)) return {0, e.text.size()};
  Indexed(e);
  auto boundary = [](const PangoLogAttr& a) { return a.is_word_start || a.is_word_end; };
  std::size_t from = i;
  if (!(i < e.text.size() && boundary(e.attrs[CodePointAt(e, i)]))) from = ScanBack(e, i, boundary);
  std::size_t to = ScanForward(e, from, boundary);
  return {from, to};
}

}  // namespace platform::edit
