#pragma once
// Decoded pictures: what the imaging kit gave the engine. Pixels with alpha,
// an optional transparent colour, a global alpha level and a frame list (GIF
// animation, the images of an icon file). Decoders for PNG (libpng), JPEG
// (libjpeg), GIF (giflib) and our own BMP, ICO and CUR readers; encoders for
// PNG, JPEG, BMP and GIF.
//
// Pixels are straight (not premultiplied) 0xAARRGGBB words, rows top-down;
// every GIF frame is already composed onto the full canvas.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Gdi.h"

namespace platform {

// Codes by which callers name formats (the engine's image type codes 1-5).
enum class ImageFormat { Unknown = 0, Bmp = 1, Gif = 2, Jpeg = 3, Png = 4, Ico = 5, Cur = 6 };

// What a picture's header tells before any of its pixels is read.
struct ImageHeader {
  ImageFormat format = ImageFormat::Unknown;
  int width = 0;
  int height = 0;
  bool cmyk = false;        // a JPEG of four channels: CMYK, or YCCK
  bool interlaced = false;  // a PNG whose rows are stored out of order
};

struct ImageFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  int delayMs = 0;  // GIF frame delay
  POINT hotspot;    // CUR entries
  std::uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const std::uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

class Image {
 public:
  // Largest side and pixel count a decoder accepts; larger files are refused.
  static constexpr int kMaxSide = 16384;
  static constexpr long kMaxPixels = 64L * 1024 * 1024;
  // Whether a picture of this size is within both.
  static bool SizeAccepted(long width, long height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
  }

  static ImageFormat FormatFromFileName(const std::string& name);
  static ImageFormat FormatFromData(const std::uint8_t* data, size_t size);

  // The size a picture's header gives, read without decoding its pixels
  // (PNG, JPEG, GIF, BMP); false when no such header can be read. A caller
  // can refuse a picture too large for it before paying for its pixels.
  static bool ReadSize(const std::uint8_t* data, size_t size, int* width, int* height);
  static bool ReadHeader(const std::uint8_t* data, size_t size, ImageHeader* header);

  // 0 on success; a negative result leaves the image empty with Error() set.
  // A JPEG is decoded at `jpegEighths` (1 to 8) eighths of its size a side:
  // the decoder's own reduction, at a fraction of the memory and time. The
  // other formats are decoded whole.
  int Decode(const std::uint8_t* data, size_t size, ImageFormat format = ImageFormat::Unknown, int jpegEighths = 8);
  int Load(const std::string& path, ImageFormat format = ImageFormat::Unknown, int jpegEighths = 8);
  // Decodes a picture straight to `width` x `height` pixels (at most its own
  // size a side), each the mean of the source pixels it covers, the source
  // read a row at a time: a picture beyond kMaxPixels (a scan at 600 dpi, a
  // panorama) is read at the cost of the size it is made, up to a gigapixel.
  // A JPEG is first reduced by the decoder's own eighths. A GIF gives its
  // first frame, its later ones read to know the file whole. Interlaced PNG
  // and GIF pictures, whose rows come out of order, are read so only within
  // the limits of a whole decoding.
  int DecodeFitted(const std::uint8_t* data, size_t size, int width, int height);
  // The same from a file, mapped rather than read: a BMP of a few hundred
  // megabytes costs its pages only while they are read.
  int LoadFitted(const std::string& path, int width, int height);
  // Whether the last JPEG decoded ended before its last row (the rest of the
  // picture is grey): a file cut short.
  bool Truncated() const { return truncated_; }
  int Encode(ImageFormat format, std::vector<std::uint8_t>* out, int jpegQuality = 90) const;
  int Save(const std::string& path, ImageFormat format = ImageFormat::Unknown, int jpegQuality = 90) const;

  // A frame of the given size, transparent black.
  void Create(int width, int height);
  // Scales the first frame to `width` x `height` smoothly (shrunk, each new
  // pixel is the mean of those it covers); the other frames are dropped.
  // 0, or -1 when the size is out of range or there is no picture.
  int Resample(int width, int height);
  bool Empty() const { return frames_.empty(); }
  int Width() const { return frames_.empty() ? 0 : frames_[0].width; }
  int Height() const { return frames_.empty() ? 0 : frames_[0].height; }
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  ImageFrame& Frame(int i) { return frames_[static_cast<size_t>(i)]; }
  const ImageFrame& Frame(int i) const { return frames_[static_cast<size_t>(i)]; }
  std::vector<ImageFrame>& Frames() { return frames_; }
  std::uint32_t* Row(int y) { return frames_[0].Row(y); }
  const std::uint32_t* Row(int y) const { return frames_[0].Row(y); }

  // Whether any pixel of the first frame is not fully opaque.
  bool HasAlpha() const;
  // The colour drawn as transparent (CLR_INVALID: none).
  COLORREF TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(COLORREF c) { transparentColor_ = c; }
  // Opacity applied to the whole picture when drawn, 0-255.
  int GlobalAlpha() const { return globalAlpha_; }
  void SetGlobalAlpha(int a) { globalAlpha_ = a < 0 ? 0 : a > 255 ? 255 : a; }
  // GIF loop count (0 = forever).
  int LoopCount() const { return loopCount_; }
  void SetLoopCount(int n) { loopCount_ = n; }

  // A bitmap of the layer's format holding a frame (premultiplied).
  HBITMAP ToBitmap(int frame = 0) const;
  // Reads a bitmap back (alpha undone).
  int FromBitmap(HBITMAP bitmap);
  // Copies the picture of an icon or picture cursor.
  int FromIcon(HICON icon);

  const std::string& Error() const { return error_; }

 private:
  friend struct ImageCodecAccess;
  int Fail(const std::string& why);
  // Empty, with every setting a decoding makes back at its start.
  void Clear();

  std::vector<ImageFrame> frames_;
  COLORREF transparentColor_ = CLR_INVALID;
  int globalAlpha_ = 255;
  int loopCount_ = 0;
  bool truncated_ = false;
  std::string error_;
};

// Sizes `pixels` to `count` pixels of `value`. A large picture's memory is
// asked for in huge pages before it is first touched: decoding a page of
// the whiteboard touches tens of megabytes afresh, which a small page at a
// time costs more than the decoding where page faults are dear.
void FillPixels(std::vector<std::uint32_t>& pixels, size_t count, std::uint32_t value);

// The codecs (one file each); each returns 0 or a negative code with `error` set.
int DecodePng(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error);
int EncodePng(const ImageFrame& frame, std::vector<std::uint8_t>* out, std::string* error);
int DecodeJpeg(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error,
               int eighths = 8, bool* truncated = nullptr);
bool ReadJpegSize(const std::uint8_t* data, size_t size, int* width, int* height);
bool ReadJpegHeader(const std::uint8_t* data, size_t size, ImageHeader* header);
int EncodeJpeg(const ImageFrame& frame, int quality, std::vector<std::uint8_t>* out, std::string* error);
int DecodeGif(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, COLORREF* transparent,
              int* loopCount, std::string* error);
int EncodeGif(const std::vector<ImageFrame>& frames, int loopCount, std::vector<std::uint8_t>* out, std::string* error);
int DecodeBmp(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error);
int EncodeBmp(const ImageFrame& frame, std::vector<std::uint8_t>* out, std::string* error);
int DecodeIco(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error);

}  // namespace platform
