// Fonts and text through Pango and fontconfig. The faces the skins and
// dialogs name (Chinese and Windows ones) map to installed families; text is
// laid out by Pango and drawn line by line so alignment follows DrawText's
// rules rather than Pango's.
#include <pango/pangocairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/gfx/GdiObjects.h"
#include "platform/gfx/TextAhead.h"

using namespace platform;

namespace {

// The fonts and options every back end renders text with, so a window gives
// the same pixels wherever it is drawn. The font map is the context's own:
// one made ahead (TextAhead.h) moves to the thread that takes it.
PangoContext* NewContext() {
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  g_object_unref(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 96);
  pango_context_set_language(context, pango_language_from_string("zh-cn"));
  return context;
}

// Laid out in each font made ahead when the caller names no texts of its own.
constexpr const char* kDefaultSample = "Aa 0123456789 中文";

// The context made ahead for one thread, and the fonts still to load in it.
struct TextAhead {
  std::mutex lock;
  std::condition_variable changed;
  std::thread::id owner;
  std::vector<LOGFONTW> fonts;  // handed over, not loaded yet
  std::string sample = kDefaultSample;
  bool taken = false;  // the owner asked for its context
  bool ready = false;  // the thread is done: `context` is made
  PangoContext* context = nullptr;
  std::thread thread;
};

TextAhead& Ahead() {
  static auto* ahead = new TextAhead();  // a thread may still end after exit
  return *ahead;
}

void LoadAhead(PangoContext* context, const LOGFONTW& font, const std::string& sample);

void RunAhead(TextAhead& ahead) {
  platform::set_current_thread_name("text-ahead");
  // the font map's first use starts fontconfig's set-up on Pango's thread
  PangoContext* context = NewContext();
  for (;;) {
    LOGFONTW font;
    std::string sample;
    {
      std::unique_lock<std::mutex> g(ahead.lock);
      ahead.changed.wait(g, [&ahead] { return !ahead.fonts.empty() || ahead.taken; });
      // the owner asking has the font under way finished, and the rest left
      // for its texts that need them
      if (ahead.fonts.empty() || ahead.taken) break;
      font = ahead.fonts.front();
      ahead.fonts.erase(ahead.fonts.begin());
      sample = ahead.sample;
    }
    LoadAhead(context, font, sample);
  }
  std::lock_guard<std::mutex> g(ahead.lock);
  ahead.context = context;
  ahead.ready = true;
  ahead.changed.notify_all();
}

// The calling thread's context when one was made ahead for it.
PangoContext* TakeAhead() {
  TextAhead& ahead = Ahead();
  std::unique_lock<std::mutex> g(ahead.lock);
  if (!ahead.thread.joinable() || ahead.taken || ahead.owner != std::this_thread::get_id()) return nullptr;
  ahead.taken = true;
  ahead.changed.notify_all();
  ahead.changed.wait(g, [&ahead] { return ahead.ready; });
  g.unlock();
  ahead.thread.join();
  return std::exchange(ahead.context, nullptr);
}

struct TextContext {
  PangoContext* context = nullptr;
  TextContext() {
    context = TakeAhead();
    if (!context) context = NewContext();
  }
  ~TextContext() { g_object_unref(context); }
};

PangoContext* Context() { return platform::thread_owned<TextContext>().context; }

std::string FaceKey(LPCWSTR face) {
  std::u16string f;
  for (; face && *face; ++face) f.push_back(*face);
  return utf16_to_utf8(f);
}

// Pixel size whose ascent plus descent is `cell` for this family.
double EmForCell(PangoContext* context, const char* family, int weight, bool italic, int cell) {
  // never destroyed: text may still be measured by a thread while the
  // process ends
  static auto& mutex = *new std::mutex();
  static auto& ratio = *new std::map<std::string, double>();  // cell height per em pixel
  std::string key = std::string(family) + "/" + std::to_string(weight) + (italic ? "i" : "");
  double r;
  {
    std::lock_guard lock(mutex);
    auto it = ratio.find(key);
    if (it != ratio.end()) {
      r = it->second;
      return cell / r;
    }
  }
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
  pango_font_description_set_absolute_size(d, 100 * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(context, d, nullptr);
  double cell100 = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  r = cell100 > 0 ? cell100 / 100.0 : 1.2;
  std::lock_guard lock(mutex);
  ratio[key] = r;
  return cell / r;
}

std::shared_ptr<FontObject> CurrentFont(const DcObject& dc) { return dc.state.font; }

// Text with '&' prefixes resolved; `underline` holds byte ranges to underline.
struct PreparedText {
  std::string utf8;
  std::vector<std::pair<unsigned, unsigned>> underline;
};

PreparedText Prepare(LPCWSTR text, int length, UINT format) {
  std::u16string in;
  if (text) {
    if (length < 0)
      in = text;
    else
      in.assign(text, static_cast<size_t>(length));
  }
  std::string raw = utf16_to_utf8(in);
  PreparedText out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((format & DT_SINGLELINE) && (c == '\r' || c == '\n')) {
      if (c == '\n' || (i + 1 < raw.size() && raw[i + 1] != '\n')) out.utf8.push_back(' ');
      continue;
    }
    if (c == '\r') continue;
    if (c == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < raw.size() && raw[i + 1] == '&') {
        out.utf8.push_back('&');
        ++i;
        continue;
      }
      if (i + 1 >= raw.size()) continue;
      unsigned char lead = static_cast<unsigned char>(raw[i + 1]);
      size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      unsigned start = static_cast<unsigned>(out.utf8.size());
      out.utf8.append(raw, i + 1, n);
      out.underline.emplace_back(start, static_cast<unsigned>(out.utf8.size()));
      i += n;
      continue;
    }
    out.utf8.push_back(c);
  }
  return out;
}

PangoLayout* MakeLayout(const FontObject& font, const PreparedText& text) {
  PangoLayout* layout = pango_layout_new(Context());
  pango_layout_set_font_description(layout, font.Description());
  pango_layout_set_text(layout, text.utf8.data(), static_cast<int>(text.utf8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  auto add = [&](PangoAttribute* a, unsigned s, unsigned e) {
    a->start_index = s;
    a->end_index = e;
    pango_attr_list_insert(attrs, a);
  };
  // a word cut at the edge of a wrapped text gets no hyphen nobody wrote
  add(pango_attr_insert_hyphens_new(FALSE), 0, G_MAXUINT);
  // (the font's underline is drawn by DrawTextW, under the lines' ink)
  if (font.logFont.lfStrikeOut) add(pango_attr_strikethrough_new(TRUE), 0, G_MAXUINT);
  for (auto [s, e] : text.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), s, e);
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

struct LineBox {
  PangoLayoutLine* line;
  int x;  // logical left within the layout, pixels
  int width;
  int top;  // from the layout's top
  int height;
  int baseline;
};

std::vector<LineBox> Lines(PangoLayout* layout) {
  std::vector<LineBox> out;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    LineBox box;
    box.line = pango_layout_iter_get_line_readonly(it);
    box.x = PANGO_PIXELS_FLOOR(logical.x);
    box.width = PANGO_PIXELS_CEIL(logical.x + logical.width) - box.x;
    box.top = PANGO_PIXELS_FLOOR(logical.y);
    box.height = PANGO_PIXELS_CEIL(logical.y + logical.height) - box.top;
    box.baseline = PANGO_PIXELS(pango_layout_iter_get_baseline(it));
    out.push_back(box);
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  return out;
}

// A line's glyphs drawn once in one colour onto a transparent image, placed
// from the line's pen position. Drawing text is mostly cairo finding,
// placing and compositing glyphs; a list paints the same few texts in the
// same colours over and over, and compositing the finished image gives the
// same pixels: the glyphs went over nothing exactly as they would go over
// the target, and one more "over" of their premultiplied result is the same
// sum. Lines whose parts cairo composites in separate steps (several runs,
// attributes, boxes for missing glyphs) are drawn directly instead.
struct LineImage {
  size_t line = 0;
  COLORREF colour = 0;
  bool usable = false;
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint32_t> pixels;      // premultiplied ARGB, rows top-down
  std::vector<std::pair<int, int>> rows;  // each row's inked pixels [first, end)
};

bool OneStepLine(PangoLayoutLine* line) {
  int runs = 0;
  for (GSList* r = line->runs; r; r = r->next) {
    const auto* run = static_cast<const PangoGlyphItem*>(r->data);
    if (++runs > 1 || run->item->analysis.extra_attrs) return false;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i)
      if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
  }
  return true;
}

void SetSourceColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

LineImage RenderLine(PangoLayoutLine* line, size_t index, COLORREF colour) {
  LineImage image;
  image.line = index;
  image.colour = colour;
  if (!OneStepLine(line)) return image;
  PangoRectangle ink;
  pango_layout_line_get_pixel_extents(line, &ink, nullptr);
  if (ink.width <= 0 || ink.height <= 0) {
    image.usable = true;  // no ink: nothing to draw
    return image;
  }
  // A margin round the ink Pango reports; any glyph pixel found in it means
  // the ink was reported short and the line is drawn directly.
  constexpr int kPad = 2;
  image.left = ink.x - kPad;
  image.top = ink.y - kPad;
  image.width = ink.width + 2 * kPad;
  image.height = ink.height + 2 * kPad;
  if (static_cast<long>(image.width) * image.height > 512L * 128) return image;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    SetSourceColour(cr, colour);
    cairo_move_to(cr, -image.left, -image.top);
    pango_cairo_show_layout_line(cr, line);
  }
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (drawn) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    bool margin = false;
    for (int y = 0; y < image.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
      std::copy_n(row, image.width, image.pixels.begin() + static_cast<long>(y) * image.width);
      for (int x = 0; x < image.width; ++x)
        if (row[x] && (y == 0 || y == image.height - 1 || x == 0 || x == image.width - 1)) margin = true;
    }
    image.usable = !margin;
    if (margin) image.pixels.clear();
    for (int y = 0; y < image.height && !margin; ++y) {
      const std::uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
      int first = 0, end = image.width;
      while (first < end && row[first] == 0) ++first;
      while (end > first && row[end - 1] == 0) --end;
      image.rows.emplace_back(first, end);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

// p + d * (255 - alpha of p) / 255 on all four bytes at once, rounded and
// saturated as pixman does it.
inline std::uint32_t Over(std::uint32_t p, std::uint32_t d) {
  const std::uint32_t a = 255 - (p >> 24);
  std::uint32_t rb = (d & 0xFF00FF) * a + 0x800080;
  rb = (((rb >> 8) & 0xFF00FF) + rb) >> 8 & 0xFF00FF;
  std::uint32_t ag = ((d >> 8) & 0xFF00FF) * a + 0x800080;
  ag = (((ag >> 8) & 0xFF00FF) + ag) >> 8 & 0xFF00FF;
  rb += p & 0xFF00FF;
  ag += (p >> 8) & 0xFF00FF;
  rb |= 0x1000100 - ((rb >> 8) & 0xFF00FF);
  ag |= 0x1000100 - ((ag >> 8) & 0xFF00FF);
  return (rb & 0xFF00FF) | ((ag & 0xFF00FF) << 8);
}

// Composites `image` (its pen position at target pixel pen) over the
// target inside `area`, "over" as pixman makes it.
void CompositeLine(const BitmapBits& bits, const LineImage& image, POINT pen, const cairo_region_t* area) {
  if (image.pixels.empty()) return;
  const int ox = pen.x + image.left, oy = pen.y + image.top;
  cairo_region_t* part = cairo_region_copy(area);
  const cairo_rectangle_int_t box{ox, oy, image.width, image.height};
  cairo_region_intersect_rectangle(part, &box);
  const int n = cairo_region_num_rectangles(part);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t rc;
    cairo_region_get_rectangle(part, i, &rc);
    for (int y = rc.y; y < rc.y + rc.height; ++y) {
      std::uint32_t* row = bits.Row(y);
      const std::uint32_t* src = image.pixels.data() + static_cast<size_t>(y - oy) * image.width - ox;
      const auto& inked = image.rows[static_cast<size_t>(y - oy)];
      const int end = std::min(rc.x + rc.width, ox + inked.second);
      int x = std::max(rc.x, ox + inked.first);
#if defined(__SSE2__)
      // Four pixels at a time, the sums pixman's SSE2 code makes: a clear
      // pixel leaves d, an opaque one gives p, so no pixel needs a branch.
      const __m128i zero = _mm_setzero_si128(), mask = _mm_set1_epi16(0xFF);
      const __m128i half = _mm_set1_epi16(0x80), spread = _mm_set1_epi16(0x0101);
      auto scale = [&](__m128i d16, __m128i p16) {
        __m128i back = _mm_shufflelo_epi16(p16, _MM_SHUFFLE(3, 3, 3, 3));
        back = _mm_xor_si128(_mm_shufflehi_epi16(back, _MM_SHUFFLE(3, 3, 3, 3)), mask);
        return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(d16, back), half), spread);
      };
      for (; x + 4 <= end; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i low = scale(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(p, zero));
        const __m128i high = scale(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(p, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_adds_epu8(p, _mm_packus_epi16(low, high)));
      }
#endif
      for (; x < end; ++x) row[x] = Over(src[x], row[x]);
    }
  }
  cairo_region_destroy(part);
}

// A laid-out text with its line boxes. Painting a window lays out the same
// short texts (list cells, labels, buttons) on every pass; shaping them is
// most of what drawing text costs, so finished layouts are kept per thread
// and reused while font, text and layout options are the same.
struct ShapedText {
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;  // a copy: the font object may go first
  std::vector<LineBox> lines;
  int width = 0, height = 0;
  bool plain = false;             // no underline or strike-through
  std::vector<LineImage> images;  // lines drawn in the colours asked for so far
  size_t* imageBytes = nullptr;   // the cache's count of image memory
  int draws = 0;                  // times drawn so far
  ShapedText() = default;
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;
  ~ShapedText() {
    DropImages();
    if (layout) g_object_unref(layout);
    if (font) pango_font_description_free(font);
  }
  const LineImage& Image(size_t index, COLORREF colour) {
    for (const LineImage& image : images)
      if (image.line == index && image.colour == colour) return image;
    if (images.size() >= 8 + 2 * lines.size()) DropImages();
    images.push_back(RenderLine(lines[index].line, index, colour));
    if (imageBytes) *imageBytes += images.back().pixels.size() * sizeof(std::uint32_t);
    return images.back();
  }
  void DropImages() {
    for (const LineImage& image : images)
      if (imageBytes) *imageBytes -= image.pixels.size() * sizeof(std::uint32_t);
    images.clear();
  }
};

enum class Fit : char { None = 'n', Wrap = 'w', Ellipsis = 'e' };

class ShapedTextCache {
 public:
  // The layout of `text` in `font`; `fit` other than None lays it out in
  // `width` pixels.
  ShapedText& Get(const FontObject& font, const PreparedText& text, Fit fit, int width) {
    // Line images are dropped all together when they hold too much memory;
    // the layouts stay.
    if (imageBytes_ > kMaxImageBytes)
      for (auto& entry : entries_) entry.second->DropImages();
    // The key is built for every text drawn: numbers go in as raw bytes.
    auto raw = [](std::string& to, auto value) { to.append(reinterpret_cast<const char*>(&value), sizeof value); };
    std::string& key = key_;
    key.clear();
    raw(key, text.utf8.size());
    key.append(text.utf8);
    key.push_back('\0');
    key.push_back(static_cast<char>(fit));
    key.push_back(font.logFont.lfUnderline ? 'u' : '-');
    key.push_back(font.logFont.lfStrikeOut ? 's' : '-');
    raw(key, pango_font_description_hash(font.Description()));
    if (fit != Fit::None) raw(key, width);
    for (auto [b, e] : text.underline) {
      raw(key, b);
      raw(key, e);
    }
    auto it = entries_.find(key);
    if (it != entries_.end() && pango_font_description_equal(it->second->font, font.Description())) return *it->second;
    if (entries_.size() >= kMaxEntries) entries_.clear();
    auto shaped = std::make_unique<ShapedText>();
    shaped->imageBytes = &imageBytes_;
    shaped->layout = MakeLayout(font, text);
    shaped->font = pango_font_description_copy(font.Description());
    if (fit == Fit::Wrap) {
      pango_layout_set_width(shaped->layout, std::max(width, 1) * PANGO_SCALE);
      pango_layout_set_wrap(shaped->layout, PANGO_WRAP_WORD_CHAR);
    } else if (fit == Fit::Ellipsis) {
      pango_layout_set_width(shaped->layout, std::max(width, 1) * PANGO_SCALE);
      pango_layout_set_ellipsize(shaped->layout, PANGO_ELLIPSIZE_END);
    }
    shaped->lines = Lines(shaped->layout);
    shaped->plain = !font.logFont.lfUnderline && !font.logFont.lfStrikeOut && text.underline.empty();
    for (auto& l : shaped->lines) {
      shaped->height = std::max(shaped->height, l.top + l.height);
      shaped->width = std::max(shaped->width, l.width);
    }
    if (text.utf8.empty()) shaped->width = 0;
    auto& slot = entries_[key];
    slot = std::move(shaped);
    return *slot;
  }

 private:
  static constexpr size_t kMaxEntries = 2048;
  static constexpr size_t kMaxImageBytes = 8u << 20;
  size_t imageBytes_ = 0;  // declared before the entries, which count down into it as they go
  std::unordered_map<std::string, std::unique_ptr<ShapedText>> entries_;
  std::string key_;  // kept, so its storage is too
};

ShapedTextCache& Shaped() {
  Context();  // made first, so it outlives the layouts made from it
  return platform::thread_owned<ShapedTextCache>();
}

}  // namespace

namespace platform {

PangoContext* TextPangoContext() { return Context(); }

cairo_t* CairoForDc(const DcObject& dc) {
  auto target = dc.Target();
  if (!target) return nullptr;
  cairo_t* cr = cairo_create(target->surface);
  cairo_region_t* clip = EffectiveClip(dc);
  const int n = cairo_region_num_rectangles(clip);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t rc;
    cairo_region_get_rectangle(clip, i, &rc);
    cairo_rectangle(cr, rc.x, rc.y, rc.width, rc.height);
  }
  cairo_clip(cr);
  // Where the caller draws is its own: all it may write counts as written.
  NoteDrawn(dc, cairo_rectangle_int_t{0, 0, target->width, target->height}, clip);
  cairo_region_destroy(clip);
  const POINT o = ToTarget(dc, 0, 0);
  cairo_translate(cr, o.x, o.y);
  return cr;
}

}  // namespace platform

const char* FontFamilyForFace(LPCWSTR face) {
  // never destroyed, as EmForCell's
  static const auto& kFaces = *new std::map<std::string, const char*>{
      {"宋体", "WenQuanYi Zen Hei"},       {"新宋体", "WenQuanYi Zen Hei"},
      {"微软雅黑", "WenQuanYi Zen Hei"},   {"黑体", "WenQuanYi Zen Hei"},
      {"楷体", "WenQuanYi Zen Hei"},       {"SimSun", "WenQuanYi Zen Hei"},
      {"NSimSun", "WenQuanYi Zen Hei"},    {"Microsoft YaHei", "WenQuanYi Zen Hei"},
      {"SimHei", "WenQuanYi Zen Hei"},     {"Arial", "DejaVu Sans"},
      {"Tahoma", "DejaVu Sans"},           {"Verdana", "DejaVu Sans"},
      {"Segoe UI", "DejaVu Sans"},         {"MS Shell Dlg", "DejaVu Sans"},
      {"MS Shell Dlg 2", "DejaVu Sans"},   {"MS Sans Serif", "DejaVu Sans"},
      {"System", "DejaVu Sans"},           {"", "DejaVu Sans"},
      {"Courier New", "DejaVu Sans Mono"}, {"Courier", "DejaVu Sans Mono"},
      {"Times New Roman", "DejaVu Serif"},
  };
  auto it = kFaces.find(FaceKey(face));
  if (it != kFaces.end()) return it->second;
  // An installed family of that name, else fontconfig's fallback for it.
  static auto& mutex = *new std::mutex();
  static auto& others = *new std::map<std::string, std::string>();
  std::lock_guard lock(mutex);
  return others.emplace(FaceKey(face), FaceKey(face)).first->second.c_str();
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto font = std::make_shared<FontObject>();
  font->logFont = *lf;
  font->logFont.lfFaceName[31] = 0;
  return reinterpret_cast<HFONT>(GdiTable::Instance().Insert(std::move(font)));
}

namespace {
PangoFontDescription* Describe(PangoContext* context, const LOGFONTW& logFont) {
  const char* family = FontFamilyForFace(logFont.lfFaceName);
  const int weight = logFont.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(logFont.lfWeight, 100, 1000);
  double px;
  if (logFont.lfHeight < 0)
    px = -logFont.lfHeight;
  else
    px = EmForCell(context, family, weight, logFont.lfItalic, logFont.lfHeight == 0 ? 16 : logFont.lfHeight);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(d, logFont.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d, std::max(1.0, px) * PANGO_SCALE);
  return d;
}

// What a window's first text does with a font: fontconfig's match for it,
// the fonts it falls back to for Chinese and Latin text, the shapes, sizes
// and pictures of the sample's glyphs, all kept by the context's font map
// and cairo.
void LoadAhead(PangoContext* context, const LOGFONTW& font, const std::string& sample) {
  PangoFontDescription* d = Describe(context, font);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, d);
  pango_layout_set_text(layout, sample.c_str(), static_cast<int>(sample.size()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
  cairo_t* cr = cairo_create(surface);
  pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(layout);
  pango_font_description_free(d);
}
}  // namespace

PangoFontDescription* FontObject::Description() const {
  std::call_once(described_, [this] { description_ = Describe(Context(), logFont); });
  return description_;
}

namespace platform {

void PrepareTextAhead() {
  TextAhead& ahead = Ahead();
  std::lock_guard<std::mutex> g(ahead.lock);
  if (ahead.thread.joinable() || ahead.taken) return;
  ahead.owner = std::this_thread::get_id();
  ahead.thread = std::thread([&ahead] { RunAhead(ahead); });
}

void EndTextAhead() {
  TextAhead& ahead = Ahead();
  std::unique_lock<std::mutex> g(ahead.lock);
  // whoever marks it taken joins it: the owner taking it, or this
  if (!ahead.thread.joinable() || ahead.taken) return;
  ahead.taken = true;
  ahead.changed.notify_all();
  ahead.changed.wait(g, [&ahead] { return ahead.ready; });
  g.unlock();
  ahead.thread.join();
  if (PangoContext* unused = std::exchange(ahead.context, nullptr)) g_object_unref(unused);
}

void PrepareFontsAhead(const std::vector<LOGFONTW>& fonts, std::u16string_view sample) {
  std::string utf8 = sample.empty() ? std::string() : utf16_to_utf8(sample);
  TextAhead& ahead = Ahead();
  std::lock_guard<std::mutex> g(ahead.lock);
  if (!ahead.thread.joinable() || ahead.taken) return;
  if (!utf8.empty()) ahead.sample = std::move(utf8);
  ahead.fonts.insert(ahead.fonts.end(), fonts.begin(), fonts.end());
  ahead.changed.notify_all();
}

}  // namespace platform

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = strikeOut ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  for (int i = 0; face && face[i] && i < 31; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

namespace {

// A font's underline: one pixel (more for a large face) a clear pixel below
// the line's ink, across the line's width. The face's own underline
// position is not used: the ideographs of a small CJK face reach down to
// it, and a line fused with their feet reads as a stroke through them.
cairo_rectangle_int_t UnderlineOf(const LineBox& l, int x, int top) {
  PangoRectangle ink, logical;
  pango_layout_line_get_pixel_extents(l.line, &ink, &logical);
  const int inkBottom = ink.height > 0 ? ink.y + ink.height : 0;
  const int thickness = std::max(1, (logical.height + 12) / 24);
  return cairo_rectangle_int_t{x, top + l.baseline + std::max(inkBottom, 0) + 1, l.width, thickness};
}

}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format) {
  auto dc = FindDc(hdc);
  if (!dc || !rect || !text) return 0;
  auto font = CurrentFont(*dc);
  PreparedText prepared = Prepare(text, length, format);
  const int rectWidth = rect->right - rect->left;
  const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  const Fit fit = wrap                                                                 ? Fit::Wrap
                  : (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) ? Fit::Ellipsis
                                                                                       : Fit::None;
  ShapedText& shaped = Shaped().Get(*font, prepared, fit, rectWidth);
  const std::vector<LineBox>& lines = shaped.lines;
  const int textHeight = shaped.height, textWidth = shaped.width;

  if (format & DT_CALCRECT) {
    rect->right = rect->left + textWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }

  int top = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      top = rect->top + (rect->bottom - rect->top - textHeight) / 2;
    else if (format & DT_BOTTOM)
      top = rect->bottom - textHeight;
  }
  auto target = dc->Target();
  auto lineX = [&](const LineBox& l) {
    if (format & DT_CENTER) return rect->left + (rectWidth - l.width) / 2;
    if (format & DT_RIGHT) return rect->right - l.width;
    return static_cast<int>(rect->left);
  };
  // Plain text on a transparent background drawn before: the lines'
  // finished images (a text drawn once is drawn directly, as making its
  // image would cost more than drawing it).
  bool composited = false;
  const bool drawnBefore = shaped.draws++ > 0;
  const bool properRect = (format & DT_NOCLIP) || (rectWidth > 0 && rect->bottom > rect->top);
  if (target && !prepared.utf8.empty() && shaped.plain && drawnBefore && properRect && dc->state.bkMode != OPAQUE &&
      cairo_image_surface_get_format(target->surface) == CAIRO_FORMAT_ARGB32) {
    const COLORREF colour = dc->state.textColor & 0xFFFFFF;
    composited = true;
    for (size_t i = 0; i < lines.size() && composited; ++i) composited = shaped.Image(i, colour).usable;
    if (composited) {
      cairo_region_t* area = EffectiveClip(*dc);
      const POINT o = ToTarget(*dc, 0, 0);
      if (!(format & DT_NOCLIP)) {
        const cairo_rectangle_int_t box{rect->left + o.x, rect->top + o.y, rectWidth, rect->bottom - rect->top};
        cairo_region_intersect_rectangle(area, &box);
      }
      if (!cairo_region_is_empty(area)) {
        const BitmapBits bits = target->Bits();
        for (size_t i = 0; i < lines.size(); ++i) {
          const LineBox& l = lines[i];
          const LineImage& image = shaped.Image(i, colour);
          const POINT pen{o.x + lineX(l) - l.x, o.y + top + l.baseline};
          CompositeLine(bits, image, pen, area);
          NoteDrawn(*dc, cairo_rectangle_int_t{pen.x + image.left, pen.y + image.top, image.width, image.height}, area);
        }
        cairo_surface_mark_dirty(target->surface);
      }
      cairo_region_destroy(area);
    }
  }
  if (target && !prepared.utf8.empty() && !composited) {
    cairo_t* cr = cairo_create(target->surface);
    cairo_region_t* clip = EffectiveClip(*dc);
    const int n = cairo_region_num_rectangles(clip);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t rc;
      cairo_region_get_rectangle(clip, i, &rc);
      cairo_rectangle(cr, rc.x, rc.y, rc.width, rc.height);
    }
    cairo_clip(cr);
    const POINT o = ToTarget(*dc, 0, 0);
    // What the lines may ink, with their backgrounds: shown on the screen
    // when a window DC is released.
    cairo_rectangle_int_t inked{0, 0, 0, 0};
    for (auto& l : lines) {
      PangoRectangle ink;
      pango_layout_line_get_pixel_extents(l.line, &ink, nullptr);
      const int x = lineX(l) + o.x;
      UnionBox(&inked, cairo_rectangle_int_t{x - l.x + ink.x - 1, o.y + top + l.baseline + ink.y - 1, ink.width + 2,
                                             ink.height + 2});
      UnionBox(&inked, cairo_rectangle_int_t{x, o.y + top + l.top, l.width, l.height});
      if (font->logFont.lfUnderline) {
        cairo_rectangle_int_t u = UnderlineOf(l, lineX(l), top);
        u.x += o.x;
        u.y += o.y;
        UnionBox(&inked, u);
      }
    }
    if (!(format & DT_NOCLIP)) {
      const cairo_rectangle_int_t box{rect->left + o.x, rect->top + o.y, rectWidth, rect->bottom - rect->top};
      cairo_region_intersect_rectangle(clip, &box);
    }
    NoteDrawn(*dc, inked, clip);
    cairo_region_destroy(clip);
    cairo_translate(cr, o.x, o.y);
    if (!(format & DT_NOCLIP)) {
      cairo_rectangle(cr, rect->left, rect->top, rectWidth, rect->bottom - rect->top);
      cairo_clip(cr);
    }
    for (auto& l : lines) {
      int x = rect->left;
      if (format & DT_CENTER)
        x = rect->left + (rectWidth - l.width) / 2;
      else if (format & DT_RIGHT)
        x = rect->right - l.width;
      if (dc->state.bkMode == OPAQUE) {
        COLORREF bk = dc->state.bkColor;
        cairo_set_source_rgb(cr, GetRValue(bk) / 255.0, GetGValue(bk) / 255.0, GetBValue(bk) / 255.0);
        cairo_rectangle(cr, x, top + l.top, l.width, l.height);
        cairo_fill(cr);
      }
      COLORREF c = dc->state.textColor;
      cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
      cairo_move_to(cr, x - l.x, top + l.baseline);
      pango_cairo_show_layout_line(cr, l.line);
      if (font->logFont.lfUnderline) {
        const cairo_rectangle_int_t u = UnderlineOf(l, x, top);
        cairo_rectangle(cr, u.x, u.y, u.width, u.height);
        cairo_fill(cr);
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(target->surface);
  }
  if (format & (DT_VCENTER | DT_BOTTOM)) return top - rect->top + textHeight;
  return textHeight;
}

std::vector<TextRow> platform::WrapTextRows(HDC hdc, LPCWSTR text, int length, int width, UINT format) {
  std::vector<TextRow> rows;
  auto dc = FindDc(hdc);
  if (!dc || !text) return rows;
  format = (format | DT_WORDBREAK | DT_NOPREFIX) & ~static_cast<UINT>(DT_SINGLELINE);
  const std::u16string_view in(text, length < 0 ? std::char_traits<char16_t>::length(text) : size_t(length));
  const PreparedText prepared = Prepare(text, static_cast<int>(in.size()), format);
  // The character each byte of the laid-out text came from: a line end's
  // "\r" is dropped, a surrogate pair is four bytes, a lone half the three
  // of U+FFFD.
  std::vector<int> unitOfByte;
  unitOfByte.reserve(prepared.utf8.size() + 1);
  for (size_t i = 0; i < in.size();) {
    const size_t first = i;
    const char32_t u = in[i++];
    size_t bytes = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (u == u'\r') bytes = 0;
    if (u >= 0xD800 && u <= 0xDBFF && i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
      ++i;
      bytes = 4;
    }
    unitOfByte.insert(unitOfByte.end(), bytes, static_cast<int>(first));
  }
  unitOfByte.push_back(static_cast<int>(in.size()));
  if (unitOfByte.size() != prepared.utf8.size() + 1) return rows;  // never: the two walks agree
  ShapedText& shaped = Shaped().Get(*CurrentFont(*dc), prepared, Fit::Wrap, width);
  for (const LineBox& l : shaped.lines) {
    const size_t byte = std::min<size_t>(static_cast<size_t>(std::max(l.line->start_index, 0)), prepared.utf8.size());
    rows.push_back(TextRow{unitOfByte[byte], l.top, l.top + l.height});
  }
  return rows;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length) {
  auto dc = FindDc(hdc);
  if (!dc || !text || length < 0) return FALSE;
  const UINT align = dc->state.textAlign;
  if (align & TA_UPDATECP) {
    x = dc->state.position.x;
    y = dc->state.position.y;
  }
  SIZE size{};
  if (align & (TA_RIGHT | TA_CENTER | TA_BOTTOM | TA_BASELINE | TA_UPDATECP))
    GetTextExtentPoint32W(hdc, text, length, &size);
  int left = x, top = y;
  if ((align & TA_CENTER) == TA_CENTER)
    left -= size.cx / 2;
  else if (align & TA_RIGHT)
    left -= size.cx;
  if ((align & TA_BASELINE) == TA_BASELINE) {
    TEXTMETRICW tm;
    GetTextMetricsW(hdc, &tm);
    top -= tm.tmAscent;
  } else if (align & TA_BOTTOM) {
    top -= size.cy;
  }
  RECT r{left, top, left + 32767, top + 32767};
  if (DrawTextW(hdc, text, length, &r, DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP) < 0) return FALSE;
  // The current position moves past the text in the direction it was written.
  if (align & TA_UPDATECP)
    dc->state.position.x = (align & TA_CENTER) == TA_CENTER ? x : (align & TA_RIGHT) ? x - size.cx : x + size.cx;
  return TRUE;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  auto dc = FindDc(hdc);
  if (!dc) return GDI_ERROR;
  UINT old = dc->state.textAlign;
  dc->state.textAlign = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE);
  return old;
}

UINT GetTextAlign(HDC hdc) {
  auto dc = FindDc(hdc);
  return dc ? dc->state.textAlign : GDI_ERROR;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* out) {
  auto dc = FindDc(hdc);
  if (!dc || !out || (!text && length > 0) || length < 0) return FALSE;
  PreparedText prepared = Prepare(text, length, DT_NOPREFIX | DT_SINGLELINE);
  const ShapedText& shaped = Shaped().Get(*CurrentFont(*dc), prepared, Fit::None, 0);
  out->cx = prepared.utf8.empty() ? 0 : shaped.lines[0].width;
  out->cy = shaped.lines[0].height;
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* out) {
  auto dc = FindDc(hdc);
  if (!dc || !out) return FALSE;
  auto font = CurrentFont(*dc);
  PangoFontMetrics* m = pango_context_get_metrics(Context(), font->Description(), nullptr);
  *out = TEXTMETRICW{};
  out->tmAscent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  out->tmDescent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  out->tmHeight = out->tmAscent + out->tmDescent;
  out->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  out->tmMaxCharWidth = out->tmAveCharWidth * 2;
  out->tmWeight = font->logFont.lfWeight;
  pango_font_metrics_unref(m);
  return TRUE;
}
