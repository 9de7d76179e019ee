/*
 * Recognises picture formats by file name and by content, reads their headers for size, and turns
 * encoded bytes into Image frames and back. Decode and Load pick a codec by the sniffed content
 * over the caller's hint and fill frames_ in one step. DecodeFitted instead streams rows through a
 * ReducingSink that averages them down to the requested size, and falls back to Decode plus
 * Resample when rows come out of order. Each decode starts with Clear, and decoding failures end
 * in Fail, which empties frames_ and records error_. Conversions to and from bitmaps premultiply
 * and unpremultiply alpha, as Resample does around cairo.
 */
#include "platform/gfx/Image.h"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "platform/gfx/GdiObjects.h"
#include "platform/gfx/ImageRows.h"

namespace platform {
namespace {

// Lowers ASCII letters only, whatever the locale, so extension matching does not depend on it.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

ImageFormat Image::FormatFromFileName(const std::string& name) {
  // The last dot anywhere in the path counts: "dir.v2/file" yields "v2/file" and so Unknown, while
  // "photo.JPG" yields "jpg" and so Jpeg.
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return ImageFormat::Unknown;
  std::string ext = Lower(name.substr(dot + 1));
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "png") return ImageFormat::Png;
  if (ext == "ico") return ImageFormat::Ico;
  if (ext == "cur") return ImageFormat::Cur;
  return ImageFormat::Unknown;
}

ImageFormat Image::FormatFromData(const std::uint8_t* d, size_t n) {
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return ImageFormat::Gif;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
  // An icon directory starts with a reserved zero word, then a little-endian type word of 1 for an
  // icon or 2 for a cursor.
  if (n >= 4 && d[0] == 0 && d[1] == 0 && d[3] == 0 && (d[2] == 1 || d[2] == 2))
    return d[2] == 1 ? ImageFormat::Ico : ImageFormat::Cur;
  return ImageFormat::Unknown;
}

void FillPixels(std::vector<std::uint32_t>& pixels, size_t count, std::uint32_t value) {
  // from a page of the usual 1440 x 1024 (5.6 MiB), the first a classroom shows
  constexpr size_t kHugeFrom = size_t(2) << 20;
  // Only a fresh allocation of at least 2 MiB is advised: 1000 x 1000 pixels (4 MB) qualifies, 512
  // x 512 (1 MiB) does not, and a vector already large enough is reused as it is.
  if (count * sizeof(std::uint32_t) >= kHugeFrom && pixels.capacity() < count) {
    // Swapping with an empty vector frees the old block, so reserve gets new memory that no one
    // has touched yet.
    std::vector<std::uint32_t>().swap(pixels);
    pixels.reserve(count);
    // Whole pages inside the block: the hint is ignored where huge pages are off.
    const uintptr_t page = 4096;
    // The range is rounded inward to whole 4096-byte pages: begin up, end down, so advice never
    // reaches memory outside the block.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(pixels.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(pixels.data() + count)) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  // The first write to the pages comes after the advice, so the kernel can back them with huge
  // pages from the start.
  pixels.assign(count, value);
}

bool Image::ReadSize(const std::uint8_t* d, size_t n, int* width, int* height) {
  ImageHeader header;
  // The outputs are only written when the whole header is read and valid.
  if (!width || !height || !ReadHeader(d, n, &header)) return false;
  *width = header.width;
  *height = header.height;
  return true;
}

bool Image::ReadHeader(const std::uint8_t* d, size_t n, ImageHeader* header) {
  if (!d || !header) return false;
  auto be32 = [&](size_t at) {
    return static_cast<long>((std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) |
                             (std::uint32_t(d[at + 2]) << 8) | d[at + 3]);
  };
  auto le16 = [&](size_t at) { return static_cast<long>(d[at] | (d[at + 1] << 8)); };
  auto le32 = [&](size_t at) {
    return static_cast<std::int32_t>(std::uint32_t(d[at]) | (std::uint32_t(d[at + 1]) << 8) |
                                     (std::uint32_t(d[at + 2]) << 16) | (std::uint32_t(d[at + 3]) << 24));
  };
  ImageHeader h;
  h.format = FormatFromData(d, n);
  long w = 0, ht = 0;
  switch (h.format) {
    case ImageFormat::Png:
      // The first chunk is the header: its length, "IHDR", width, height.
      if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) return false;
      // IHDR holds width then height as big-endian words; its interlace method is byte 28, read
      // only when the data reaches past it.
      w = be32(16);
      ht = be32(20);
      h.interlaced = n > 28 && d[28] != 0;
      break;
    case ImageFormat::Jpeg: {
      if (!ReadJpegHeader(d, n, &h)) return false;
      w = h.width;
      ht = h.height;
      break;
    }
    case ImageFormat::Gif:
      // The logical screen, which every frame is composed onto.
      if (n < 10) return false;
      // Width and height of the logical screen are little-endian 16-bit words after the six-byte
      // signature.
      w = le16(6);
      ht = le16(8);
      break;
    case ImageFormat::Bmp: {
      // The file header (14 bytes), then the bitmap header with its size first.
      if (n < 26) return false;
      const long size = le32(14);
      // A 12-byte header is the old core form with 16-bit sides; 40 bytes or more carries signed
      // 32-bit sides.
      if (size == 12) {
        w = le16(18);
        ht = static_cast<std::int16_t>(le16(20));
      } else if (size >= 40 && n >= 26) {
        w = le32(18);
        ht = le32(22);
      } else {
        return false;
      }
      if (ht < 0) ht = -ht;  // rows stored top-down
      break;
    }
    default:
      return false;
  }
  // Zero or negative sides, and any value that would not fit an int, are refused, so the header is
  // left untouched on failure.
  if (w <= 0 || ht <= 0 || w > 0x7FFFFFFF || ht > 0x7FFFFFFF) return false;
  h.width = static_cast<int>(w);
  h.height = static_cast<int>(ht);
  *header = h;
  return true;
}

int Image::Fail(const std::string& why) {
  // Drops any frames so a failed call always leaves the image empty.
  frames_.clear();
  error_ = why;
  return -1;
}

void Image::Clear() {
  frames_.clear();
  error_.clear();
  transparentColor_ = CLR_INVALID;
  globalAlpha_ = 255;
  loopCount_ = 0;
  truncated_ = false;
}

int Image::Decode(const std::uint8_t* data, size_t size, ImageFormat format, int jpegEighths) {
  Clear();
  // Clear has already reset truncated_, the loop count and the transparent colour, so nothing of a
  // previous picture survives a failure.
  if (!data || size == 0) return Fail("no image data");
  // The content decides when it names a format; a wrong extension is common.
  ImageFormat sniffed = FormatFromData(data, size);
  // The content wins over the hint: a PNG passed as Jpeg, or named .jpg, is still decoded as PNG;
  // the hint matters only when sniffing fails.
  if (sniffed != ImageFormat::Unknown) format = sniffed;
  std::vector<ImageFrame> frames;
  std::string error;
  int r;
  switch (format) {
    case ImageFormat::Png:
      r = DecodePng(data, size, &frames, &error);
      break;
    case ImageFormat::Jpeg:
      r = DecodeJpeg(data, size, &frames, &error, jpegEighths, &truncated_);
      break;
    case ImageFormat::Gif:
      r = DecodeGif(data, size, &frames, &transparentColor_, &loopCount_, &error);
      break;
    case ImageFormat::Bmp:
      r = DecodeBmp(data, size, &frames, &error);
      break;
    case ImageFormat::Ico:
    case ImageFormat::Cur:
      r = DecodeIco(data, size, &frames, &error);
      break;
    default:
      return Fail("unknown image format");
  }
  // A codec that reports success but yields no frame is still a failure, with a generic message
  // when the codec gave none.
  if (r < 0 || frames.empty()) return Fail(error.empty() ? "image could not be decoded" : error);
  frames_ = std::move(frames);
  return 0;
}

int Image::Load(const std::string& path, ImageFormat format, int jpegEighths) {
  // A folder opens like a file, and reading it throws.
  std::error_code ec;
  // The error_code overload does not throw, so a missing path or a folder is reported as an error.
  if (!std::filesystem::is_regular_file(path, ec)) return Fail("not a file: " + path);
  std::vector<std::uint8_t> data;
  if (!read_file_bytes(path, data)) return Fail("cannot open " + path);
  if (format == ImageFormat::Unknown) format = FormatFromFileName(path);
  int r = Decode(data.data(), data.size(), format, jpegEighths);
  // Fail has already set error_; the path is put in front so the caller sees which file failed.
  if (r < 0) error_ = path + ": " + error_;
  return r;
}

namespace {

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Ico:
      return "ICO";
    case ImageFormat::Cur:
      return "CUR";
    default:
      // Any other format is named generically in messages.
      return "picture";
  }
}

// The fewest eighths a side at which libjpeg's own reduction (a low-pass
// of its blocks, at a fraction of the time) still covers `width` x
// `height`: the box filter does the rest of the way.
int CoveringEighths(const ImageHeader& h, int width, int height) {
  // For a 4000 x 3000 JPEG made 1000 x 750, k=1 gives 500 x 375, too small, and k=2 gives 1000 x
  // 750, so 2 is returned; made 400 x 300, k=1 already covers it.
  for (int k = 1; k < 8; ++k)
    if ((long(h.width) * k + 7) / 8 >= width && (long(h.height) * k + 7) / 8 >= height) return k;
  return 8;
}

}  // namespace

int Image::DecodeFitted(const std::uint8_t* data, size_t size, int width, int height) {
  Clear();
  if (!data || size == 0) return Fail("no image data");
  ImageHeader header;
  if (!ReadHeader(data, size, &header)) {
    const ImageFormat sniffed = FormatFromData(data, size);
    return Fail(sniffed == ImageFormat::Unknown ? "unknown image format"
                                                : std::string(FormatName(sniffed)) + ": no readable header");
  }
  const std::string name = FormatName(header.format);
  const std::string size_text = std::to_string(header.width) + " x " + std::to_string(header.height);
  // The target may only shrink the picture, never enlarge it, and must itself be a size a decoder
  // accepts.
  if (width < 1 || height < 1 || width > header.width || height > header.height || !SizeAccepted(width, height))
    return Fail(name + ": cannot be made " + std::to_string(width) + " x " + std::to_string(height) + " from " +
                size_text);
  if (header.width > kMaxReducedSide || header.height > kMaxReducedSide ||
      long(header.width) * header.height > kMaxReducedPixels)
    return Fail(name + ": " + size_text + " pixels, too large to read");
  // An interlaced PNG may fall back to a whole decode, so it is refused up front when that whole
  // decode would be refused.
  if (header.interlaced && !SizeAccepted(header.width, header.height))
    return Fail(name + ": interlaced picture of " + size_text + " pixels, too large to read");
  ImageFrame frame;
  frame.width = width;
  frame.height = height;
  // The frame starts transparent black, so target rows the sink never flushes stay transparent.
  FillPixels(frame.pixels, static_cast<size_t>(width) * height, 0);
  ReducingSink sink(&frame);
  std::string error;
  int r;
  switch (header.format) {
    case ImageFormat::Jpeg:
      // The JPEG decoder shrinks by the fewest eighths that still cover the target, and the sink
      // averages the rest.
      r = ReadJpegRows(data, size, CoveringEighths(header, width, height), &sink, &error, &truncated_);
      break;
    case ImageFormat::Png:
      r = ReadPngRows(data, size, &sink, &error);
      break;
    case ImageFormat::Bmp:
      r = ReadBmpRows(data, size, &sink, &error);
      break;
    case ImageFormat::Gif:
      r = ReadGifRows(data, size, &sink, &error);
      break;
    default:
      r = -1;
      error = name + ": not read at a reduced size";
      break;
  }
  if (r == kRowsOutOfOrder) {
    // Rows stored out of order (interlaced) cannot be summed as they come:
    // the whole picture is decoded and scaled, where a whole one may be.
    if (!SizeAccepted(header.width, header.height))
      return Fail(name + ": interlaced picture of " + size_text + " pixels, too large to read");
    // The half-filled frame is dropped to free its memory before the whole picture is decoded.
    frame = ImageFrame();
    if (Decode(data, size, header.format) < 0) return -1;
    // Only the first frame is kept, as the streamed path gives for a GIF.
    frames_.resize(1);
    // Resample is skipped when the decoded picture already has the target size.
    if ((Width() != width || Height() != height) && Resample(width, height) < 0) return -1;
    return 0;
  }
  if (r < 0) return Fail(error.empty() ? name + ": could not be decoded" : error);
  // Writes the last target row, which no later source row would have flushed.
  sink.Finish();
  frames_.push_back(std::move(frame));
  return 0;
}

int Image::LoadFitted(const std::string& path, int width, int height) {
  MappedFile file;
  if (!file.Open(path)) return Fail("cannot open " + path);
  const int r = DecodeFitted(file.Data(), file.Size(), width, height);
  if (r < 0) error_ = path + ": " + error_;
  return r;
}

int Image::Encode(ImageFormat format, std::vector<std::uint8_t>* out, int jpegQuality) const {
  std::string error;
  // Encoding leaves the picture unchanged; only error_ is written, through this non-const pointer.
  auto* self = const_cast<Image*>(this);
  if (!out) return -1;
  out->clear();
  if (frames_.empty()) {
    self->error_ = "empty image";
    return -1;
  }
  int r;
  switch (format) {
    case ImageFormat::Png:
      r = EncodePng(frames_[0], out, &error);
      break;
    case ImageFormat::Jpeg:
      r = EncodeJpeg(frames_[0], jpegQuality, out, &error);
      break;
    case ImageFormat::Gif:
      // GIF takes every frame and the loop count; the other formats encode the first frame only.
      r = EncodeGif(frames_, loopCount_, out, &error);
      break;
    case ImageFormat::Bmp:
      r = EncodeBmp(frames_[0], out, &error);
      break;
    default:
      r = -1;
      error = "no encoder for this format";
      break;
  }
  if (r < 0) self->error_ = error;
  return r;
}

int Image::Save(const std::string& path, ImageFormat format, int jpegQuality) const {
  // With no format given and an unrecognised extension, Encode fails with its no-encoder message.
  if (format == ImageFormat::Unknown) format = FormatFromFileName(path);
  std::vector<std::uint8_t> data;
  if (Encode(format, &data, jpegQuality) < 0) return -1;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    const_cast<Image*>(this)->error_ = "cannot write " + path;
    return -1;
  }
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A full disk may show only when the last of the data goes out.
  out.close();
  if (!out) {
    const_cast<Image*>(this)->error_ = "cannot write all of " + path;
    return -1;
  }
  return 0;
}

void Image::Create(int width, int height) {
  frames_.clear();
  ImageFrame f;
  // Sides are clamped to 0..kMaxSide; a zero side gives a frame with no pixels, but Empty() is
  // still false.
  f.width = std::clamp(width, 0, kMaxSide);
  f.height = std::clamp(height, 0, kMaxSide);
  FillPixels(f.pixels, static_cast<size_t>(f.width) * f.height, 0);
  frames_.push_back(std::move(f));
}

int Image::Resample(int width, int height) {
  // When the size is refused the picture stays as it was; once past this check the frames are
  // replaced.
  if (frames_.empty() || !SizeAccepted(width, height)) return -1;
  ImageFrame source = std::move(frames_[0]);
  frames_.clear();
  // cairo takes premultiplied pixels: the source is premultiplied in place
  // (an opaque pixel is the same either way), and drawn through the
  // filter that averages what each new pixel covers.
  for (std::uint32_t& p : source.pixels) {
    const std::uint32_t a = p >> 24;
    // Skipping opaque pixels saves the multiply, since scaling by 255/255 leaves them unchanged.
    if (a == 255) continue;
    // Premultiplying rounds to nearest: c=200 at a=128 gives (25600+127)/255 = 100.
    auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    p = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
  }
  ImageFrame out;
  out.width = width;
  out.height = height;
  FillPixels(out.pixels, static_cast<size_t>(width) * height, 0);
  cairo_surface_t* from =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source.pixels.data()), CAIRO_FORMAT_ARGB32,
                                          source.width, source.height, source.width * 4);
  cairo_surface_t* to = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels.data()),
                                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_t* cr = cairo_create(to);
  // The scale maps the whole source onto the whole target, so each side can scale by a different
  // factor.
  cairo_scale(cr, double(width) / source.width, double(height) / source.height);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Pad extension repeats edge pixels outward, so the filter does not blend transparency in at the
  // borders.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // The SOURCE operator replaces the target pixels instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(to);
  cairo_surface_destroy(from);
  if (!ok) return Fail("the picture could not be scaled");
  for (std::uint32_t& p : out.pixels) {
    const std::uint32_t a = p >> 24;
    // Alpha 0 is skipped to avoid dividing by zero; such pixels stay transparent black.
    if (a == 255 || a == 0) continue;
    // Undoing premultiplication rounds to nearest and clamps to 255: c=64 at a=128 gives
    // (16320+64)/128 = 128.
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    p = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
  }
  frames_.push_back(std::move(out));
  return 0;
}

bool Image::HasAlpha() const {
  if (frames_.empty()) return false;
  for (std::uint32_t p : frames_[0].pixels)
    if ((p >> 24) != 0xFF) return true;
  return false;
}

HBITMAP Image::ToBitmap(int frame) const {
  if (frame < 0 || frame >= FrameCount()) return nullptr;
  const ImageFrame& f = frames_[static_cast<size_t>(frame)];
  // Returns null for an out-of-range frame index or when no bitmap can be created.
  HBITMAP h = CreateCompatibleBitmap(nullptr, f.width, f.height);
  if (!h) return nullptr;
  auto bm = FindBitmap(h);
  BitmapBits bits = bm->Bits();
  for (int y = 0; y < f.height; ++y) {
    const std::uint32_t* in = f.Row(y);
    std::uint32_t* out = bits.Row(y);
    for (int x = 0; x < f.width; ++x) {
      std::uint32_t p = in[x], a = p >> 24;
      if (a == 255) {
        out[x] = p;
        continue;
      }
      auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      out[x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  // Tells cairo its surface memory was written directly, so it drops anything cached from before.
  cairo_surface_mark_dirty(bm->surface);
  return h;
}

int Image::FromBitmap(HBITMAP bitmap) {
  auto bm = FindBitmap(bitmap);
  if (!bm) return Fail("not a bitmap");
  Create(bm->width, bm->height);
  BitmapBits bits = bm->Bits();
  for (int y = 0; y < bm->height; ++y) {
    const std::uint32_t* in = bits.Row(y);
    std::uint32_t* out = Row(y);
    for (int x = 0; x < bm->width; ++x) {
      std::uint32_t p = in[x], a = p >> 24;
      if (a == 255 || a == 0) {
        // A fully transparent pixel is stored as 0 whatever colour bits it carried.
        out[x] = a == 0 ? 0 : p;
        continue;
      }
      auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
      out[x] = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
    }
  }
  return 0;
}

bool FrameSink::Begin(int width, int height, std::string* error) {
  if (!Image::SizeAccepted(width, height)) {
    *error = "picture too large";
    return false;
  }
  frame_->width = width;
  frame_->height = height;
  // Pre-fills every pixel with fill_, so rows the decoder never writes keep that value.
  FillPixels(frame_->pixels, static_cast<size_t>(width) * height, fill_);
  return true;
}

bool ReducingSink::Begin(int width, int height, std::string* error) {
  // A reducing sink can only shrink: a source smaller than the target on either side is refused.
  if (width < frame_->width || height < frame_->height || width < 1 || height < 1) {
    *error = "picture smaller than it is to be made";
    return false;
  }
  sourceWidth_ = width;
  sourceHeight_ = height;
  column_.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    column_[static_cast<size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * frame_->width / width);
  row_.assign(static_cast<size_t>(width), 0);
  sums_.assign(static_cast<size_t>(frame_->width) * 4, 0);
  counts_.assign(static_cast<size_t>(frame_->width), 0);
  // No target row is being summed yet, so the first Done does not flush.
  targetRow_ = -1;
  return true;
}

void ReducingSink::Done(int y) {
  // Source rows map to target rows as columns do; when row y starts a new target row, the finished
  // one is written out first.
  const int target = static_cast<int>(static_cast<std::int64_t>(y) * frame_->height / sourceHeight_);
  if (target != targetRow_) {
    Flush();
    targetRow_ = target;
  }
  std::uint64_t* sums = sums_.data();
  std::uint32_t* counts = counts_.data();
  const int* column = column_.data();
  for (int x = 0; x < sourceWidth_; ++x) {
    const std::uint32_t p = row_[static_cast<size_t>(x)], a = p >> 24;
    std::uint64_t* s = sums + static_cast<size_t>(column[x]) * 4;
    // Colour is weighted by alpha, so transparent pixels add no colour; opaque ones use 255 so
    // their weight matches an alpha of 255.
    if (a == 255) {
      s[0] += (p & 0xFF) * 255;
      s[1] += ((p >> 8) & 0xFF) * 255;
      s[2] += ((p >> 16) & 0xFF) * 255;
    } else if (a != 0) {
      s[0] += (p & 0xFF) * a;
      s[1] += ((p >> 8) & 0xFF) * a;
      s[2] += ((p >> 16) & 0xFF) * a;
    }
    // Every source pixel counts toward the mean, even a transparent one, which lowers the result's
    // alpha.
    s[3] += a;
    ++counts[column[x]];
  }
}

void ReducingSink::Flush() {
  // Does nothing before the first row and ignores a target row past the frame.
  if (targetRow_ < 0 || targetRow_ >= frame_->height) return;
  std::uint32_t* out = frame_->Row(targetRow_);
  for (int x = 0; x < frame_->width; ++x) {
    std::uint64_t* s = sums_.data() + static_cast<size_t>(x) * 4;
    const std::uint64_t n = counts_[static_cast<size_t>(x)], a = s[3];
    std::uint32_t p = 0;
    // A pixel covered only by transparent sources stays 0.
    if (n > 0 && a > 0) {
      auto mean = [a](std::uint64_t v) { return static_cast<std::uint32_t>((v + a / 2) / a); };
      // Alpha is the mean over all covered pixels, colour the alpha-weighted mean: opaque red plus
      // transparent black gives alpha (255+1)/2 = 128 and red (65025+127)/255 = 255.
      p = (static_cast<std::uint32_t>((a + n / 2) / n) << 24) | (mean(s[2]) << 16) | (mean(s[1]) << 8) | mean(s[0]);
    }
    out[x] = p;
    // Sums and counts are zeroed as each column is written, ready for the next target row.
    s[0] = s[1] = s[2] = s[3] = 0;
    counts_[static_cast<size_t>(x)] = 0;
  }
}

void ReducingSink::Finish() {
  Flush();
  // Resetting the row means a second Finish writes nothing again.
  targetRow_ = -1;
}

}  // namespace platform
