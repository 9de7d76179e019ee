/*
 * Loads pictures into a 3-byte blue, green, red form with an optional alpha plane and draws them
 * into the 32-bit pixels behind a device context. A picture can come from a skin file read through
 * the window manager, a file path or a bitmap, and each loaded picture replaces picture_. Every
 * public draw call goes through DU_IMAGE_DRAW_ENTRY, which builds a duDib and clip box and then
 * calls a *To method. DrawTo copies one to one, TileTo repeats DrawTo, StretchTo scales through a
 * column table, and the Vert, Horz and PartAll forms split both rectangles into fixed edges and
 * stretched middles, so all pixels pass through BlendRow. PrepareColorize records the original's
 * HLS values in colorTable_ so that ApplyColorize always shifts from the original.
 */
#include "uiengine/duImage.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "platform/Text.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duHls.h"
#include "uiengine/duResManager.h"
#include "uiengine/duWindowManager.h"

namespace {

// Caps how many columns a single StretchTo call draws, which also caps the size of its column
// table.
constexpr int kMaxStretch = 10240;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

std::unique_ptr<duPicture> DecodeBytes(const unsigned char* data, size_t size, int type) {
  auto picture = std::make_unique<duPicture>();
  // A failed decode resets the picture to a default-constructed one rather than returning null,
  // and null or empty data returns that default picture too.
  if (data != nullptr && size > 0 && !DecodePicture(data, size, type, picture.get())) *picture = duPicture();
  return picture;
}

}  // namespace

void duPicture::Resize(int w, int h, bool withAlpha) {
  width = w;
  height = h;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, which rounds up to 16.
  rowBytes = (w * 3 + 3) & ~3;
  pixels.assign(static_cast<size_t>(rowBytes) * h, 0);
  // The alpha plane starts fully opaque at 255 until a loader writes real values.
  if (withAlpha)
    alpha.assign(static_cast<size_t>(w) * h, 255);
  else
    alpha.clear();
}

void duImage::LoadAttributes(TiXmlElement* element) {
  StringAttribute(element, "value", value_, kNameCapacity, nullptr);
  // Passing the current colorize_ as the default means an element without the attribute keeps the
  // existing setting.
  BoolAttribute(element, "colorize", &colorize_, colorize_);
}

BOOL duImage::Load(TiXmlElement* element) {
  LoadAttributes(element);
  Reload();
  return 1;
}

void duImage::Reload() {
  // The old picture is dropped before the read, so a missing manager or file leaves no picture
  // rather than the previous one.
  picture_.reset();
  duWindowManager* manager = duWindowManager::Instance();
  if (manager == nullptr) return;
  int size = 0;
  auto bytes = manager->duReadSkinFile(value_, &size);
  if (!bytes) return;
  picture_ = DecodeBytes(bytes.get(), static_cast<size_t>(size), ImageTypeFromFileName(value_));
}

duImage* duImage::value(const char16_t* fileName) {
  // A null name clears value_ without reloading, so the current picture stays drawable.
  if (fileName == nullptr) {
    value_[0] = 0;
    return this;
  }
  CopyName(value_, fileName);
  Reload();
  return this;
}

int duImage::GetWidth() { return picture_ ? picture_->width : 0; }
int duImage::GetHeight() { return picture_ ? picture_->height : 0; }
// The format is judged from the file name's extension, not from the decoded data.
int duImage::GetFormat() { return ImageTypeFromFileName(value_); }

BOOL duImage::LoadFile(const char16_t* path) {
  if (path == nullptr || *path == 0) return 0;
  const std::string native = platform::native_path(platform::utf16_to_utf8(path));
  // A folder opens like a file, and reading it throws.
  std::error_code ec;
  // is_regular_file with an error_code reports failure through ec instead of throwing, and a
  // missing path simply returns 0.
  if (!std::filesystem::is_regular_file(native, ec)) return 0;
  std::ifstream in(native, std::ios::binary);
  if (!in) return 0;
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty()) return 0;
  // This returns 1 once bytes were read, even when decoding fails and DecodeBytes hands back an
  // empty picture.
  picture_ = DecodeBytes(data.data(), data.size(), ImageTypeFromFileName(path));
  return 1;
}

BOOL duImage::LoadBitmap(HBITMAP bitmap) { return bitmap != nullptr ? LoadPictureFromBitmap(bitmap) : 0; }

BOOL duImage::LoadIcon(HICON icon) { return icon != nullptr ? LoadPictureFromIcon(icon) : 0; }

// Only the source rectangle is checked against the picture's bounds. The clip and destination are
// left to the callers, and a disabled picture or a dib without bits draws nothing.
bool duImage::CanDraw(const duDib& dib, const RECT&, const RECT&, const RECT& src) const {
  if (!picture_ || !picture_->enabled || dib.bits == nullptr) return false;
  const duPicture& p = *picture_;
  return src.left >= 0 && src.top >= 0 && src.left < p.width && src.top < p.height && src.right <= p.width &&
         src.bottom <= p.height;
}

// Inline: it runs once per pixel of every skin picture drawn. One row at a
// time, so that what a row shares (its place in both bitmaps, its alpha row,
// the bounds) is worked out once and not for each pixel.
inline void duImage::BlendRow(const duDib& dib, int x, int y, int count, int sy, const int* cols, int sx) const {
  // Rows outside the dib are skipped. A row starting left of 0 moves its source start right by the
  // same amount, either in the column table or in sx: with x = -3 and count = 10, three entries
  // are skipped, count becomes 7 and x becomes 0.
  if (y < 0 || y >= dib.height) return;
  if (x < 0) {
    if (cols != nullptr)
      cols -= x;
    else
      sx -= x;
    count += x;
    x = 0;
  }
  // A start at or past the right edge makes count zero or negative, and nothing is drawn.
  count = std::min(count, dib.width - x);
  if (count <= 0) return;
  const duPicture& p = *picture_;
  const unsigned char* srow = p.Row(sy);
  // The alpha plane's rows run opposite to Row(), so source row sy reads plane row height - 1 -
  // sy, matching how PictureFromImage filled it.
  const unsigned char* arow =
      p.alpha.empty() ? nullptr : p.alpha.data() + static_cast<size_t>(p.height - 1 - sy) * p.width;
  // level runs from 1 to 256: an alphaLevel of 255 gives 256, so a * 256 / 256 keeps a exactly,
  // while 0 gives a * 1 / 256, which is 0 for every a.
  const unsigned level = static_cast<unsigned>(p.alphaLevel) + 1;
  const int step = dib.bytesPerPixel;
  unsigned char* d = dib.Pixel(x, y);
  // The plain-copy path needs no colour key, no alpha plane and full global alpha together. Any
  // one of them sends the row through the per-pixel loop.
  if (!p.hasTransparent && arow == nullptr && level >= 256) {
    // an opaque picture (most of a window's background): copied
    if (cols == nullptr) {
      const unsigned char* s = srow + sx * 3;
      for (int i = 0; i < count; ++i, d += step, s += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    } else {
      for (int i = 0; i < count; ++i, d += step) {
        const unsigned char* s = srow + cols[i] * 3;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
    return;
  }
  for (int i = 0; i < count; ++i, d += step) {
    const int from = cols != nullptr ? cols[i] : sx + i;
    const unsigned char* s = srow + from * 3;
    // RGB takes red first and the bytes are stored blue, green, red, hence s[2], s[1], s[0] for
    // the key comparison.
    if (p.hasTransparent && RGB(s[2], s[1], s[0]) == p.transparent) continue;
    const unsigned a = (arow != nullptr ? arow[from] : 255u) * level / 256;
    if (a == 0) continue;
    if (a >= 255) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      continue;
    }
    // Dividing by 256 avoids a division per channel: a = 128 over a black pixel turns 200 into 200
    // * 128 / 256 = 100.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<unsigned char>((s[c] * a + d[c] * (255 - a)) / 256);
  }
}

bool duImage::DrawTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src) {
  if (!CanDraw(dib, clip, dst, src)) return false;
  // The width is limited by the source and by the clip's right edge: for a source 50 wide,
  // dst.left 10, dst.right 100 and clip.right 40, w = min(50, 30) = 30.
  const int w = std::min(Width(src), std::min(dst.right, clip.right) - dst.left);
  const int h = std::min(Height(src), std::min(dst.bottom, clip.bottom) - dst.top);
  // A destination that starts left of or above the clip box still shows its
  // visible part.
  const int x = std::max<int>(dst.left, clip.left);
  // Drawing starts at the lower of dst.top and clip.top, and the source row and column shift by
  // the same offset so the visible part keeps its place in the picture.
  for (int y = std::max<int>(dst.top, clip.top); y < dst.top + h; ++y)
    BlendRow(dib, x, y, dst.left + w - x, src.top + y - dst.top, nullptr, src.left + x - dst.left);
  return true;
}

bool duImage::TileTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src) {
  if (IsEmpty(dst) || IsEmpty(src) || !CanDraw(dib, clip, dst, src)) return false;
  const int w = std::min(Width(src), Width(dst));
  const int h = std::min(Height(src), Height(dst));
  // The + 1 covers a partial last cell: a destination 100 wide with 30-wide cells gives 4 columns
  // at 0, 30, 60 and 90, the last 10 wide. With an exact fit (90 / 30) the extra cell is empty and
  // skipped.
  const int cols = Width(dst) / w + 1;
  const int rows = Height(dst) / h + 1;
  for (int n = 0; n < rows; ++n) {
    for (int m = 0; m < cols; ++m) {
      RECT cell{dst.left + m * w, dst.top + n * h, 0, 0};
      cell.right = std::min<LONG>(cell.left + w, dst.right);
      cell.bottom = std::min<LONG>(cell.top + h, dst.bottom);
      if (!IsEmpty(cell)) DrawTo(dib, clip, cell, src);
    }
  }
  return true;
}

bool duImage::StretchTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src) {
  if (IsEmpty(dst) || IsEmpty(src) || !CanDraw(dib, clip, dst, src)) return false;
  // The picture spreads over the whole destination and the clip box only
  // says which of its pixels are drawn: a part of a window painted alone (a
  // caption changed) then shows what the whole paint shows there, not the
  // picture squeezed into the part.
  const int W = Width(dst), H = Height(dst);
  const int left = std::max<int>(dst.left, clip.left) - dst.left;
  const int right = std::min<int>(std::min<int>(dst.right, clip.right) - dst.left, left + kMaxStretch);
  const int top = std::max<int>(dst.top, clip.top) - dst.top;
  const int bottom = std::min<int>(dst.bottom, clip.bottom) - dst.top;
  if (right <= left || bottom <= top) return false;
  const float sw = static_cast<float>(Width(src));
  const float sh = static_cast<float>(Height(src));
  std::vector<int> cols(static_cast<size_t>(right - left));
  for (int i = left; i < right; ++i) {
    // Destination column i maps to src.left + floor(i * sw / W): for a source 10 wide stretched
    // over 40, columns 0 to 3 read src.left and column 4 reads src.left + 1.
    int c = static_cast<int>(std::floor(static_cast<float>(src.left) + static_cast<float>(i) * sw / W));
    cols[static_cast<size_t>(i - left)] = std::clamp(c, 0, picture_->width - 1);
  }
  for (int y = top; y < bottom; ++y) {
    // Rows are measured up from the bottom so the destination's last row always reads the source's
    // last row: with H = 40 and sh = 10, y = 39 gives up = 0 and reads src.bottom - 1.
    const int up = static_cast<int>(std::floor(static_cast<float>(H - 1 - y) * sh / H));  // from the last row
    const int row = std::clamp(static_cast<int>(src.bottom) - 1 - up, 0, picture_->height - 1);
    BlendRow(dib, dst.left + left, dst.top + y, right - left, row, cols.data(), 0);
  }
  return true;
}

bool duImage::StretchVertTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src, int top, int bottom) {
  if (IsEmpty(dst) || IsEmpty(src) || !CanDraw(dib, clip, dst, src)) return false;
  // Fixed bands of top and bottom rows are copied unscaled and only the middle is stretched. When
  // top + bottom exceed the height, the middle rectangle is empty and StretchTo draws nothing
  // there.
  DrawTo(dib, clip, RECT{dst.left, dst.top, dst.right, dst.top + top},
         RECT{src.left, src.top, src.right, src.top + top});
  DrawTo(dib, clip, RECT{dst.left, dst.bottom - bottom, dst.right, dst.bottom},
         RECT{src.left, src.bottom - bottom, src.right, src.bottom});
  StretchTo(dib, clip, RECT{dst.left, dst.top + top, dst.right, dst.bottom - bottom},
            RECT{src.left, src.top + top, src.right, src.bottom - bottom});
  return true;
}

bool duImage::StretchHorzTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src, int left, int right) {
  if (IsEmpty(dst) || IsEmpty(src) || !CanDraw(dib, clip, dst, src)) return false;
  DrawTo(dib, clip, RECT{dst.left, dst.top, dst.left + left, dst.bottom},
         RECT{src.left, src.top, src.left + left, src.bottom});
  DrawTo(dib, clip, RECT{dst.right - right, dst.top, dst.right, dst.bottom},
         RECT{src.right - right, src.top, src.right, src.bottom});
  StretchTo(dib, clip, RECT{dst.left + left, dst.top, dst.right - right, dst.bottom},
            RECT{src.left + left, src.top, src.right - right, src.bottom});
  return true;
}

bool duImage::StretchPartAllTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src, int left, int top,
                               int right, int bottom) {
  if (IsEmpty(dst) || IsEmpty(src) || !CanDraw(dib, clip, dst, src)) return false;
  // A nine-part draw: the top and bottom bands go through StretchHorzTo, so their corners stay
  // fixed while their middles stretch sideways. The side strips stretch only vertically, and the
  // centre stretches both ways.
  StretchHorzTo(dib, clip, RECT{dst.left, dst.top, dst.right, dst.top + top},
                RECT{src.left, src.top, src.right, src.top + top}, left, right);
  StretchHorzTo(dib, clip, RECT{dst.left, dst.bottom - bottom, dst.right, dst.bottom},
                RECT{src.left, src.bottom - bottom, src.right, src.bottom}, left, right);
  const LONG dt = dst.top + top, db = dst.bottom - bottom, st = src.top + top, sb = src.bottom - bottom;
  StretchTo(dib, clip, RECT{dst.left, dt, dst.left + left, db}, RECT{src.left, st, src.left + left, sb});
  StretchTo(dib, clip, RECT{dst.right - right, dt, dst.right, db}, RECT{src.right - right, st, src.right, sb});
  StretchTo(dib, clip, RECT{dst.left + left, dt, dst.right - right, db},
            RECT{src.left + left, st, src.right - right, sb});
  return true;
}

// The macro ends in a return, so it must be the last statement of each method that uses it. None
// of the draw methods read the POINT argument.
#define DU_IMAGE_DRAW_ENTRY(call)                                                         \
  if (hdc == nullptr || dst == nullptr || src == nullptr || dibBits == nullptr) return 0; \
  duDib dib;                                                                              \
  RECT clip;                                                                              \
  if (!DibFromDC(hdc, dibBits, &dib, &clip)) return 0;                                    \
  return (call) ? 1 : 0

BOOL duImage::Draw(HDC hdc, const POINT*, void* dibBits, const RECT* dst, const RECT* src) {
  DU_IMAGE_DRAW_ENTRY(DrawTo(dib, clip, *dst, *src));
}
BOOL duImage::Tile(HDC hdc, const POINT*, void* dibBits, const RECT* dst, const RECT* src) {
  DU_IMAGE_DRAW_ENTRY(TileTo(dib, clip, *dst, *src));
}
BOOL duImage::Stretch(HDC hdc, const POINT*, void* dibBits, const RECT* dst, const RECT* src) {
  DU_IMAGE_DRAW_ENTRY(StretchTo(dib, clip, *dst, *src));
}
BOOL duImage::StretchVert(HDC hdc, const POINT*, void* dibBits, const RECT* dst, const RECT* src, int top, int bottom) {
  DU_IMAGE_DRAW_ENTRY(StretchVertTo(dib, clip, *dst, *src, top, bottom));
}
BOOL duImage::StretchHorz(HDC hdc, const POINT*, void* dibBits, const RECT* dst, const RECT* src, int left, int right) {
  DU_IMAGE_DRAW_ENTRY(StretchHorzTo(dib, clip, *dst, *src, left, right));
}
BOOL duImage::StretchPartAll(HDC hdc, const POINT*, void* dibBits, const RECT* dst, const RECT* src, int left, int top,
                             int right, int bottom) {
  DU_IMAGE_DRAW_ENTRY(StretchPartAllTo(dib, clip, *dst, *src, left, top, right, bottom));
}

unsigned char* duImage::GetRowBits(int row) {
  if (!picture_ || row < 0 || row >= picture_->height) return nullptr;
  return picture_->pixels.data() + static_cast<size_t>(row) * picture_->rowBytes;
}

// The size includes each row's padding, not just width * 3 * height.
int duImage::GetBitsSize() { return picture_ ? picture_->rowBytes * picture_->height : 0; }

unsigned char* duImage::GetAlphaBits() {
  return picture_ && !picture_->alpha.empty() ? picture_->alpha.data() : nullptr;
}

duImage* duImage::CreateGrayImage() {
  if (!picture_) return nullptr;
  auto copy = std::make_unique<duPicture>(*picture_);
  for (int y = 0; y < copy->height; ++y) {
    unsigned char* row = copy->Row(y);
    for (int x = 0; x < copy->width; ++x) {
      unsigned char* px = row + x * 3;
      // The weights sum to 1024, so white stays at 255 after the division.
      auto g = static_cast<unsigned char>((px[2] * 306 + px[1] * 601 + px[0] * 117) / 1024);
      px[0] = px[1] = px[2] = g;
    }
  }
  auto* gray = new (std::nothrow) duImage();
  if (gray == nullptr) return nullptr;
  // The grey copy gets a random name but keeps the same value_, and the caller owns the returned
  // object.
  gray->name(RandomName().c_str());
  CopyName(gray->value_, value_);
  gray->picture_ = std::move(copy);
  return gray;
}

BOOL duImage::PrepareColorize() {
  // Returns 0 when a table already exists or there is no picture. When the skin file cannot be
  // read it returns 1 without building a table, which ApplyColorize then refuses.
  if (hasColorTable_ || !picture_) return 0;
  duWindowManager* manager = duWindowManager::Instance();
  int size = 0;
  auto bytes = manager != nullptr ? manager->duReadSkinFile(value_, &size) : nullptr;
  if (!bytes) return 1;
  // Decoding the file afresh gives the unshifted colours even after ApplyColorize has rewritten
  // picture_.
  auto original = DecodeBytes(bytes.get(), static_cast<size_t>(size), ImageTypeFromFileName(value_));
  colorTable_.clear();
  colorTable_.reserve(static_cast<size_t>(original->width) * original->height * 3);
  for (int y = 0; y < original->height; ++y) {
    const unsigned char* row = original->Row(y);
    for (int x = 0; x < original->width; ++x) {
      // Stored order is blue, green, red.
      const unsigned char* px = row + x * 3;
      duHls hls = RgbToHls(px[2], px[1], px[0]);
      colorTable_.push_back(static_cast<unsigned char>(hls.hue));
      colorTable_.push_back(static_cast<unsigned char>(hls.lightness));
      colorTable_.push_back(static_cast<unsigned char>(hls.saturation));
    }
  }
  // The table is kept only when the file's picture matches the current one in size, because
  // ApplyColorize walks picture_ and indexes the table three bytes per pixel.
  hasColorTable_ = original->width == picture_->width && original->height == picture_->height;
  if (!hasColorTable_) colorTable_.clear();
  return 1;
}

namespace {

// One pixel (blue, green, red) given the colour of its HLS form moved by the
// offsets, with the narrowing the colour table an image keeps applies.
void ColorizePixel(unsigned char hue, unsigned char lightness, unsigned char saturation, int hueBy, int saturationBy,
                   int lightnessBy, unsigned char* px) {
  duHls hls;
  // Hue wraps where lightness and saturation clamp: 250 + 10 gives 260 & 0xFF = 4.
  hls.hue = (hue + hueBy) & 0xFF;
  hls.lightness = std::clamp(lightness + lightnessBy, 0, 255);
  hls.saturation = std::clamp(saturation + saturationBy, 0, 255);
  unsigned char r, g, b;
  HlsToRgb(hls, &r, &g, &b);
  px[0] = b;
  px[1] = g;
  px[2] = r;
}

}  // namespace

// PrepareColorize must run first. Because each call starts from the stored original values,
// repeated calls do not add up.
BOOL duImage::ApplyColorize(int hue, int saturation, int lightness) {
  if (!hasColorTable_ || !picture_) return 0;
  size_t i = 0;
  for (int y = 0; y < picture_->height; ++y) {
    unsigned char* row = picture_->Row(y);
    for (int x = 0; x < picture_->width; ++x, i += 3)
      ColorizePixel(colorTable_[i], colorTable_[i + 1], colorTable_[i + 2], hue, saturation, lightness, row + x * 3);
  }
  return 1;
}

// Unlike ApplyColorize, this reads the picture's current pixels, so applying it twice shifts the
// colours twice.
void ColorizePicture(duPicture* picture, int hue, int saturation, int lightness) {
  if (picture == nullptr) return;
  for (int y = 0; y < picture->height; ++y) {
    unsigned char* row = picture->Row(y);
    for (int x = 0; x < picture->width; ++x) {
      unsigned char* px = row + x * 3;  // blue, green, red
      const duHls from = RgbToHls(px[2], px[1], px[0]);
      ColorizePixel(static_cast<unsigned char>(from.hue), static_cast<unsigned char>(from.lightness),
                    static_cast<unsigned char>(from.saturation), hue, saturation, lightness, px);
    }
  }
}

// After this, ApplyColorize returns 0 until PrepareColorize builds the table again.
void duImage::FreeColorize() {
  colorTable_.clear();
  hasColorTable_ = false;
}

duImage* duImage::colorize(BOOL value) {
  colorize_ = value;
  return this;
}
