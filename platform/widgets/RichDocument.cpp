// The rich edit's document. Each paragraph keeps its own PangoLayout, so an
// edit lays out again only the paragraphs it touched: appending a line to a
// talk view of thousands of lines costs one small layout, not the whole view.
#include "platform/widgets/RichDocument.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/Gdi.h"
#include "platform/gfx/GdiObjects.h"

namespace platform::rich {

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

bool SameFormat(const CHARFORMATW& a, const CHARFORMATW& b) {
  return a.dwMask == b.dwMask && a.dwEffects == b.dwEffects && a.yHeight == b.yHeight &&
         a.crTextColor == b.crTextColor && std::u16string_view(a.szFaceName) == std::u16string_view(b.szFaceName);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Heights in twips to Pango units at the 96 pixels per inch of the screen.
int PangoSize(int twips) { return std::max(twips, 20) * PANGO_SCALE / 15; }

PangoFontDescription* Describe(const CHARFORMATW& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, FontFamilyForFace(f.szFaceName));
  pango_font_description_set_absolute_size(d, PangoSize(f.yHeight));
  pango_font_description_set_weight(d, (f.dwEffects & CFE_BOLD) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, (f.dwEffects & CFE_ITALIC) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

void Add(PangoAttrList* list, PangoAttribute* a, int from, int to) {
  a->start_index = static_cast<guint>(from);
  a->end_index = static_cast<guint>(to);
  pango_attr_list_insert(list, a);
}

// Pictures are drawn where Pango places their shape: the renderer finds the
// current point on the baseline at the picture's left edge.
void RenderShape(cairo_t* cr, PangoAttrShape* attr, gboolean doPath, gpointer) {
  auto* pic = static_cast<const Picture*>(attr->data);
  if (doPath || !pic) return;
  // A selected line's glyphs are drawn as coverage alone, to mask the
  // highlight's white; its pictures are drawn by themselves after it.
  if (cairo_surface_get_content(cairo_get_group_target(cr)) == CAIRO_CONTENT_ALPHA) return;
  double x = 0, y = 0;
  cairo_get_current_point(cr, &x, &y);
  cairo_save(cr);
  cairo_set_source_surface(cr, pic->surface, x, y + attr->logical_rect.y / static_cast<double>(PANGO_SCALE));
  cairo_rectangle(cr, x, y + attr->logical_rect.y / static_cast<double>(PANGO_SCALE), pic->width, pic->height);
  cairo_fill(cr);
  cairo_restore(cr);
}

gpointer KeepData(gconstpointer data) { return const_cast<gpointer>(data); }

// The text context of the drawing layer, with the picture renderer added.
PangoContext* RichContext() {
  thread_local PangoContext* context = [] {
    PangoContext* base = TextPangoContext();
    PangoContext* c = pango_font_map_create_context(pango_context_get_font_map(base));
    pango_cairo_context_set_font_options(c, pango_cairo_context_get_font_options(base));
    pango_cairo_context_set_resolution(c, pango_cairo_context_get_resolution(base));
    pango_context_set_language(c, pango_context_get_language(base));
    pango_cairo_context_set_shape_renderer(c, RenderShape, nullptr, nullptr);
    return c;
  }();
  return context;
}

}  // namespace

PangoContext* RichPangoContext() { return RichContext(); }

Picture::Picture(cairo_surface_t* s, uint64_t v) : value(v) {
  width = cairo_image_surface_get_width(s);
  height = cairo_image_surface_get_height(s);
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Callers write a bitmap's pixels straight into memory; cairo would take
  // a surface it never saw drawn on for a clear one.
  cairo_surface_mark_dirty(s);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

Picture::~Picture() { cairo_surface_destroy(surface); }

std::u16string NormaliseBreaks(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += kBreak;
    } else if (c == u'\n') {
      out += kBreak;
    } else if (c == kObjectChar) {
      out += u' ';
    } else {
      out += c;
    }
  }
  return out;
}

CHARFORMATW DefaultCharFormat() {
  CHARFORMATW f;
  f.dwMask = kFullMask;
  f.yHeight = 180;
  f.crTextColor = RGB(0, 0, 0);
  const char16_t face[] = u"宋体";
  std::copy(std::begin(face), std::end(face), f.szFaceName);
  return f;
}

CHARFORMATW MergeFormat(const CHARFORMATW& base, const CHARFORMATW& change) {
  CHARFORMATW f = base;
  const uint32_t effects = change.dwMask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT);
  f.dwEffects = (f.dwEffects & ~effects) | (change.dwEffects & effects);
  if (change.dwMask & CFM_SIZE) f.yHeight = change.yHeight;
  if (change.dwMask & CFM_COLOR) f.crTextColor = change.crTextColor & 0x00FFFFFF;
  if (change.dwMask & CFM_FACE) {
    std::fill(std::begin(f.szFaceName), std::end(f.szFaceName), u'\0');
    // A face name without its zero is cut, never read past.
    for (int i = 0; i < LF_FACESIZE - 1 && change.szFaceName[i]; ++i) f.szFaceName[i] = change.szFaceName[i];
  }
  f.dwMask = kFullMask;
  return f;
}

Document::Document() {
  formats_.push_back(DefaultCharFormat());
  paras_.push_back(Paragraph{});
}

Document::~Document() {
  for (auto& p : paras_)
    if (p.layout) g_object_unref(p.layout);
  DropEmpties();
}

void Document::DropEmpties() {
  for (auto& e : empties_)
    if (e.layout) g_object_unref(e.layout);
  empties_.clear();
}

void Document::DropLayout(std::size_t index) {
  Paragraph& p = paras_[index];
  if (p.layout) g_object_unref(p.layout);
  p.layout = nullptr;
  p.byteOf.clear();
  // Its height is known again once it is laid out; the sums after it wait.
  StaleFrom(index);
}

int Document::Intern(const CHARFORMATW& format) {
  const CHARFORMATW f = MergeFormat(DefaultCharFormat(), format);
  for (std::size_t i = 0; i < formats_.size(); ++i)
    if (SameFormat(formats_[i], f)) return static_cast<int>(i);
  // The table only grows; a document would need more distinct formats than
  // any chat makes before it reuses the last one.
  if (formats_.size() >= 0xFFFF) return static_cast<int>(formats_.size() - 1);
  formats_.push_back(f);
  return static_cast<int>(formats_.size() - 1);
}

std::size_t Document::Snap(std::size_t i) const {
  i = std::min(i, text_.size());
  if (i > 0 && i < text_.size() && IsLow(text_[i]) && IsHigh(text_[i - 1])) --i;
  return i;
}

std::size_t Document::Next(std::size_t i) const {
  if (i >= text_.size()) return text_.size();
  if (IsHigh(text_[i]) && i + 1 < text_.size() && IsLow(text_[i + 1])) return i + 2;
  return i + 1;
}

std::size_t Document::Prev(std::size_t i) const {
  if (i == 0) return 0;
  i = std::min(i, text_.size());
  if (i >= 2 && IsLow(text_[i - 1]) && IsHigh(text_[i - 2])) return i - 2;
  return i - 1;
}

std::size_t Document::Replace(std::size_t from, std::size_t to, std::u16string_view text, int format) {
  from = Snap(from);
  to = std::max(from, Snap(std::min(to, text_.size())));
  text_.replace(from, to - from, text);
  fmt_.erase(fmt_.begin() + static_cast<std::ptrdiff_t>(from), fmt_.begin() + static_cast<std::ptrdiff_t>(to));
  fmt_.insert(fmt_.begin() + static_cast<std::ptrdiff_t>(from), text.size(), static_cast<uint16_t>(format));
  // Pictures in the replaced stretch go; those after it move.
  auto first = pictures_.begin() + (FirstPictureFrom(from) - pictures_.cbegin());
  auto last = pictures_.begin() + (FirstPictureFrom(to) - pictures_.cbegin());
  first = pictures_.erase(first, last);
  for (auto it = first; it != pictures_.end(); ++it) it->position = it->position - (to - from) + text.size();
  Reflow(from, to, from + text.size());
  return from + text.size();
}

std::size_t Document::InsertPicture(std::size_t from, std::size_t to, std::shared_ptr<Picture> picture, int format) {
  const std::size_t at = Snap(from);
  const char16_t c = kObjectChar;
  // The picture is in place before the reflow, which lays out nothing yet.
  Replace(at, to, std::u16string_view(&c, 1), format);
  pictures_.insert(pictures_.begin() + (FirstPictureFrom(at) - pictures_.cbegin()), Placed{at, std::move(picture)});
  return at + 1;
}

Document::Snippet Document::Extract(std::size_t from, std::size_t to) const {
  from = Snap(from);
  to = std::max(from, Snap(std::min(to, text_.size())));
  Snippet out;
  out.text = text_.substr(from, to - from);
  out.formats.assign(fmt_.begin() + static_cast<std::ptrdiff_t>(from), fmt_.begin() + static_cast<std::ptrdiff_t>(to));
  for (auto it = FirstPictureFrom(from); it != pictures_.end() && it->position < to; ++it)
    out.pictures.emplace_back(it->position - from, it->picture);
  return out;
}

std::size_t Document::Restore(std::size_t from, std::size_t to, const Snippet& snippet) {
  from = Snap(from);
  const std::size_t end = Replace(from, to, snippet.text, 0);
  // The paragraphs just made have no layout yet, so the formats can be set
  // under them.
  for (std::size_t i = 0; i < snippet.text.size() && i < snippet.formats.size(); ++i)
    fmt_[from + i] = snippet.formats[i] < formats_.size() ? snippet.formats[i] : 0;
  for (const auto& [offset, picture] : snippet.pictures) {
    const std::size_t at = from + offset;
    if (at >= end || text_[at] != kObjectChar || !picture) continue;
    pictures_.insert(pictures_.begin() + (FirstPictureFrom(at) - pictures_.cbegin()), Placed{at, picture});
  }
  return end;
}

namespace {

// Character (code point) index of each unit of a paragraph, one past the end
// included; the layout's word attributes count characters.
std::vector<int> CharIndexOf(std::u16string_view text) {
  std::vector<int> out(text.size() + 1, 0);
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = n;
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
      out[++i] = n;
    }
    ++n;
  }
  out[text.size()] = n;
  return out;
}

}  // namespace

std::size_t Document::NextWordStop(std::size_t position) {
  position = Snap(position);
  if (position >= text_.size()) return text_.size();
  const std::size_t p = ParagraphOf(position);
  const Paragraph& para = Laid(p);
  const std::size_t end = para.start + para.length;
  if (position >= end) return end + 1;  // over the break, to the next paragraph
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(para.layout, &count);
  const std::vector<int> chars = CharIndexOf(std::u16string_view(text_).substr(para.start, para.length));
  for (std::size_t u = Next(position); u < end; u = Next(u)) {
    const int c = chars[u - para.start];
    if (c < count && attrs[c].is_word_start) return u;
  }
  return end;
}

std::size_t Document::PrevWordStop(std::size_t position) {
  position = Snap(position);
  if (position == 0) return 0;
  const std::size_t p = ParagraphOf(position);
  const Paragraph& para = Laid(p);
  if (position <= para.start) return para.start - 1;  // back over the break before it
  int count = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(para.layout, &count);
  const std::vector<int> chars = CharIndexOf(std::u16string_view(text_).substr(para.start, para.length));
  for (std::size_t u = Prev(position); u > para.start; u = Prev(u)) {
    const int c = chars[u - para.start];
    if (c < count && attrs[c].is_word_start) return u;
  }
  return para.start;
}

void Document::Reflow(std::size_t from, std::size_t oldTo, std::size_t newTo) {
  // Old paragraphs first..last held [from, oldTo); they are made again from
  // the new text of the same stretch, and those after them move.
  auto upper = [&](std::size_t pos) {
    auto it = std::upper_bound(paras_.begin(), paras_.end(), pos,
                               [](std::size_t v, const Paragraph& p) { return v < p.start; });
    return static_cast<std::size_t>(it - paras_.begin()) - 1;
  };
  const std::size_t first = upper(from), last = upper(oldTo);
  const std::size_t begin = paras_[first].start;
  const std::size_t oldEnd = paras_[last].start + paras_[last].length;
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(newTo) - static_cast<std::ptrdiff_t>(oldTo);
  const std::size_t newEnd = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldEnd) + delta);
  std::vector<Paragraph> made;
  std::size_t start = begin;
  for (std::size_t i = begin; i < newEnd; ++i) {
    if (text_[i] == kBreak) {
      made.push_back(Paragraph{start, i - start, nullptr, {}, 0, 0});
      start = i + 1;
    }
  }
  made.push_back(Paragraph{start, newEnd - start, nullptr, {}, 0, 0});
  for (std::size_t p = first; p <= last; ++p) DropLayout(p);
  paras_.erase(paras_.begin() + static_cast<std::ptrdiff_t>(first),
               paras_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  paras_.insert(paras_.begin() + static_cast<std::ptrdiff_t>(first), made.begin(), made.end());
  for (std::size_t p = first + made.size(); p < paras_.size(); ++p)
    paras_[p].start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(paras_[p].start) + delta);
  StaleFrom(first);
}

void Document::ApplyFormat(std::size_t from, std::size_t to, const CHARFORMATW& change) {
  from = Snap(from);
  to = std::min(to, text_.size());
  if (from >= to) return;
  // Units of one format change together: each old format maps to one new.
  std::vector<int> mapped(formats_.size(), -1);
  for (std::size_t i = from; i < to; ++i) {
    int& m = mapped[fmt_[i]];
    if (m < 0) m = Intern(MergeFormat(formats_[fmt_[i]], change));
    fmt_[i] = static_cast<uint16_t>(m);
  }
  std::size_t last = ParagraphOf(to - 1);
  // The empty last paragraph is as tall as the break before it.
  if (text_[to - 1] == kBreak && last + 1 < paras_.size() && paras_[last + 1].length == 0) ++last;
  for (std::size_t p = ParagraphOf(from); p <= last; ++p) DropLayout(p);
}

void Document::RemapFormat(int from, int to) {
  if (from == to) return;
  for (std::size_t i = 0; i < fmt_.size(); ++i)
    if (fmt_[i] == from) {
      fmt_[i] = static_cast<uint16_t>(to);
      DropLayout(ParagraphOf(i));
    }
}

CHARFORMATW Document::RangeFormat(std::size_t from, std::size_t to, int fallback) const {
  from = std::min(from, text_.size());
  to = std::min(std::max(to, from), text_.size());
  if (from == to) return from > 0 ? formats_[fmt_[from - 1]] : formats_[static_cast<std::size_t>(fallback)];
  CHARFORMATW f = formats_[fmt_[from]];
  for (std::size_t i = from + 1; i < to; ++i) {
    const CHARFORMATW& g = formats_[fmt_[i]];
    const uint32_t differ = f.dwEffects ^ g.dwEffects;
    f.dwMask &= ~(differ & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT));
    if (f.yHeight != g.yHeight) f.dwMask &= ~CFM_SIZE;
    if (f.crTextColor != g.crTextColor) f.dwMask &= ~CFM_COLOR;
    if (std::u16string_view(f.szFaceName) != std::u16string_view(g.szFaceName)) f.dwMask &= ~CFM_FACE;
  }
  return f;
}

std::vector<Document::Placed>::const_iterator Document::FirstPictureFrom(std::size_t position) const {
  return std::lower_bound(pictures_.begin(), pictures_.end(), position,
                          [](const Placed& p, std::size_t v) { return p.position < v; });
}

std::size_t Document::PictureCount() const { return pictures_.size(); }

std::shared_ptr<Picture> Document::PictureAt(std::size_t n, std::size_t* position) const {
  if (n >= pictures_.size()) return nullptr;
  if (position) *position = pictures_[n].position;
  return pictures_[n].picture;
}

std::shared_ptr<Picture> Document::PictureOfUnit(std::size_t position) const {
  auto it = FirstPictureFrom(position);
  return it != pictures_.end() && it->position == position ? it->picture : nullptr;
}

void Document::SetWidth(int pixels) {
  pixels = std::max(pixels, 1);
  if (pixels == width_) return;
  width_ = pixels;
  DropEmpties();
  for (std::size_t p = 0; p < paras_.size(); ++p) DropLayout(p);
}

std::size_t Document::ParagraphOf(std::size_t position) const {
  auto it = std::upper_bound(paras_.begin(), paras_.end(), position,
                             [](std::size_t v, const Paragraph& p) { return v < p.start; });
  return static_cast<std::size_t>(it - paras_.begin()) - 1;
}

void Document::Build(Paragraph& p) {
  // An empty paragraph is as tall as the format of its break (or of the
  // break before it, for the last one).
  const std::size_t fmtUnit = p.start < fmt_.size() ? p.start : (p.start > 0 ? p.start - 1 : 0);
  const int baseIndex = fmt_.empty() ? 0 : fmt_[std::min(fmtUnit, fmt_.size() - 1)];
  if (p.length == 0 && static_cast<std::size_t>(baseIndex) < empties_.size() && empties_[baseIndex].layout) {
    const EmptyLayout& e = empties_[static_cast<std::size_t>(baseIndex)];
    p.layout = PANGO_LAYOUT(g_object_ref(e.layout));
    p.byteOf.assign(1, 0);
    p.height = e.height;
    p.serial = e.serial;
    StaleFrom(static_cast<std::size_t>(&p - paras_.data()));
    return;
  }
  ++layoutCount_;
  std::string utf8;
  utf8.reserve(p.length * 3);
  p.byteOf.assign(p.length + 1, 0);
  for (std::size_t i = 0; i < p.length; ++i) {
    const std::size_t u = p.start + i;
    p.byteOf[i] = static_cast<int>(utf8.size());
    char32_t c = text_[u];
    if (IsHigh(text_[u]) && i + 1 < p.length && IsLow(text_[u + 1])) {
      c = 0x10000 + ((static_cast<char32_t>(text_[u]) - 0xD800) << 10) + (text_[u + 1] - 0xDC00);
      p.byteOf[i + 1] = static_cast<int>(utf8.size());
      AppendUtf8(utf8, c);
      ++i;
      continue;
    }
    if ((c >= 0xD800 && c < 0xE000) || c == 0) c = 0xFFFD;  // a lone half shows as a replacement
    AppendUtf8(utf8, c);
  }
  p.byteOf[p.length] = static_cast<int>(utf8.size());

  PangoLayout* layout = pango_layout_new(RichContext());
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  pango_layout_set_width(layout, width_ * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  const CHARFORMATW& base = formats_[static_cast<std::size_t>(baseIndex)];
  PangoFontDescription* desc = Describe(base);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);

  PangoAttrList* list = pango_attr_list_new();
  // A word longer than the line is cut where it reaches the edge, with
  // nothing added: a hyphen there is a character nobody typed.
  Add(list, pango_attr_insert_hyphens_new(FALSE), 0, static_cast<int>(utf8.size()));
  std::size_t i = 0;
  while (i < p.length) {
    const uint16_t f = fmt_[p.start + i];
    std::size_t j = i + 1;
    while (j < p.length && fmt_[p.start + j] == f) ++j;
    const CHARFORMATW& cf = formats_[f];
    const int a = p.byteOf[i], b = p.byteOf[j];
    PangoFontDescription* d = Describe(cf);
    Add(list, pango_attr_font_desc_new(d), a, b);
    pango_font_description_free(d);
    if (cf.dwEffects & CFE_UNDERLINE) Add(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), a, b);
    if (cf.dwEffects & CFE_STRIKEOUT) Add(list, pango_attr_strikethrough_new(TRUE), a, b);
    const COLORREF c = cf.crTextColor;
    Add(list,
        pango_attr_foreground_new(static_cast<guint16>(GetRValue(c) * 257), static_cast<guint16>(GetGValue(c) * 257),
                                  static_cast<guint16>(GetBValue(c) * 257)),
        a, b);
    i = j;
  }
  for (auto it = FirstPictureFrom(p.start); it != pictures_.end() && it->position < p.start + p.length; ++it) {
    const std::size_t k = it->position - p.start;
    const auto& pic = it->picture;
    // The picture stands on the baseline with its own size.
    PangoRectangle r{0, -pic->height * PANGO_SCALE, pic->width * PANGO_SCALE, pic->height * PANGO_SCALE};
    // The layout only lives while the picture is in the document.
    Add(list, pango_attr_shape_new_with_data(&r, &r, pic.get(), KeepData, nullptr), p.byteOf[k], p.byteOf[k + 1]);
  }
  pango_layout_set_attributes(layout, list);
  pango_attr_list_unref(list);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  p.height = std::max(logical.height, 1);
  p.layout = layout;
  p.serial = ++serial_;
  if (p.length == 0) {
    if (empties_.size() <= static_cast<std::size_t>(baseIndex))
      empties_.resize(static_cast<std::size_t>(baseIndex) + 1);
    empties_[static_cast<std::size_t>(baseIndex)] = EmptyLayout{PANGO_LAYOUT(g_object_ref(layout)), p.height, p.serial};
  }
  StaleFrom(static_cast<std::size_t>(&p - paras_.data()));
}

const Document::Paragraph& Document::Laid(std::size_t p) {
  Paragraph& para = paras_[p];
  if (!para.layout) Build(para);
  return para;
}

int Document::TopOf(std::size_t p) {
  p = std::min(p, paras_.size());
  if (p > topsValidTo_) {
    tops_.resize(paras_.size() + 1);
    std::size_t i = std::min(topsValidTo_, paras_.size());
    // Laying a paragraph out marks the sums after it stale; they are being
    // made here, so the mark is set once the run is done.
    for (; i < p; ++i) tops_[i + 1] = tops_[i] + Laid(i).height;
    topsValidTo_ = p;
  }
  return tops_[p];
}

int Document::TotalHeight() { return TopOf(paras_.size()); }

std::size_t Document::ParagraphAtY(int y) {
  TopOf(paras_.size());
  auto it = std::upper_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(paras_.size()), y);
  if (it == tops_.begin()) return 0;
  return std::min(static_cast<std::size_t>(it - tops_.begin()) - 1, paras_.size() - 1);
}

std::size_t Document::LineCount() {
  std::size_t n = 0;
  for (std::size_t p = 0; p < paras_.size(); ++p)
    n += static_cast<std::size_t>(pango_layout_get_line_count(Laid(p).layout));
  return n;
}

std::size_t Document::TakeLayoutCount() {
  const std::size_t n = layoutCount_;
  layoutCount_ = 0;
  return n;
}

}  // namespace platform::rich
