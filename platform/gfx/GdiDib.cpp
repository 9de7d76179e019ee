// Device-independent pictures onto a DC: RGB rows (24- or 32-bit, bottom-up
// or top-down) and the camera and decoder formats I420 and YUY2, converted
// and scaled by libswscale.
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "platform/gfx/GdiObjects.h"

namespace {

constexpr long kMaxSide = 16384;
// why the calling thread's last picture was refused
struct ErrorTag;
std::string& Error() { return platform::thread_owned<std::string, ErrorTag>(); }

int Fail(const std::string& why) {
  Error() = why;
  return 0;
}

// Bytes a picture of this header needs; 0 for a header we cannot draw.
std::size_t Needed(const BITMAPINFOHEADER& h, std::string* why) {
  const long w = h.biWidth, ht = std::labs(static_cast<long>(h.biHeight));
  if (w <= 0 || ht <= 0 || w > kMaxSide || ht > kMaxSide) {
    *why = "picture size out of range";
    return 0;
  }
  switch (h.biCompression) {
    case BI_RGB:
      if (h.biBitCount != 24 && h.biBitCount != 32) {
        *why = "only 24- and 32-bit RGB pictures are drawn";
        return 0;
      }
      return static_cast<std::size_t>(((w * h.biBitCount + 31) / 32) * 4) * static_cast<std::size_t>(ht);
    case BI_I420:
      return static_cast<std::size_t>(w * ht + 2 * ((w + 1) / 2) * ((ht + 1) / 2));
    case BI_YUY2:
      return static_cast<std::size_t>(((w + 1) / 2) * 4) * static_cast<std::size_t>(ht);
    default:
      *why = "unknown picture format";
      return 0;
  }
}

// The converter of a thread and its padded buffers, kept while the pictures
// keep their format and sizes: a video window converts the same picture 15
// times a second, and a converter made and freed for each one cost more than
// the conversion, while its many aligned allocations left the heap of the
// thread that draws ever more fragmented (hundreds of megabytes within
// minutes of a camera preview).
struct Converter {
  SwsContext* ctx = nullptr;
  int w = 0, h = 0, outW = 0, outH = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  std::vector<std::uint8_t> in, out;
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { Drop(); }
  void Drop() {
    if (ctx) sws_freeContext(ctx);
    ctx = nullptr;
  }
  SwsContext* For(int width, int height, AVPixelFormat f, int toW, int toH) {
    if (ctx && width == w && height == h && f == format && toW == outW && toH == outH) return ctx;
    Drop();
    ctx = sws_getContext(width, height, f, toW, toH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    w = width, h = height, format = f, outW = toW, outH = toH;
    return ctx;
  }
  // Buffers of an unusually large picture are not kept for the next.
  void Trim() {
    constexpr std::size_t kKeep = 8u << 20;
    if (in.capacity() > kKeep) std::vector<std::uint8_t>().swap(in);
    if (out.capacity() > kKeep) std::vector<std::uint8_t>().swap(out);
  }
};

// Converts (and scales) a YUV picture into our pixel format. libswscale
// reads and writes whole vector blocks: past the end of a short last row and
// beyond a narrow output row. So it works on padded copies, never on the
// caller's buffers.
bool ConvertYuv(const BITMAPINFOHEADER& h, const std::uint8_t* src, std::size_t srcSize, int outW, int outH,
                std::uint32_t* out) {
  constexpr std::size_t kPad = 256;
  const int w = h.biWidth, ht = std::abs(h.biHeight);
  const AVPixelFormat format = h.biCompression == BI_I420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUYV422;
  Converter& c = platform::thread_owned<Converter>();
  SwsContext* ctx = c.For(w, ht, format, outW, outH);
  if (!ctx) return false;
  std::vector<std::uint8_t>& in = c.in;
  in.resize(srcSize + kPad);
  std::memcpy(in.data(), src, srcSize);
  const std::uint8_t* planes[4] = {};
  int strides[4] = {};
  if (h.biCompression == BI_I420) {
    const int cw = (w + 1) / 2, ch = (ht + 1) / 2;
    planes[0] = in.data();
    planes[1] = in.data() + static_cast<std::size_t>(w) * ht;
    planes[2] = planes[1] + static_cast<std::size_t>(cw) * ch;
    strides[0] = w;
    strides[1] = strides[2] = cw;
  } else {
    planes[0] = in.data();
    strides[0] = ((w + 1) / 2) * 4;
  }
  const int dstStride = (outW * 4 + 63) & ~63;
  std::vector<std::uint8_t>& dstBuffer = c.out;
  dstBuffer.resize(static_cast<std::size_t>(dstStride) * (outH + 1) + kPad);
  std::uint8_t* dst[4] = {dstBuffer.data(), nullptr, nullptr, nullptr};
  int dstStrides[4] = {dstStride, 0, 0, 0};
  sws_scale(ctx, planes, strides, 0, ht, dst, dstStrides);
  for (int y = 0; y < outH; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(dstBuffer.data() + static_cast<std::size_t>(y) * dstStride);
    // libswscale leaves alpha as it likes: the picture is opaque.
    for (int x = 0; x < outW; ++x) out[static_cast<std::size_t>(y) * outW + x] = row[x] | 0xFF000000u;
  }
  c.Trim();
  return true;
}

void ConvertRgb(const BITMAPINFOHEADER& h, const std::uint8_t* src, std::uint32_t* out) {
  const int w = h.biWidth, ht = std::abs(h.biHeight);
  const bool bottomUp = h.biHeight > 0;
  const std::size_t stride = static_cast<std::size_t>(((w * h.biBitCount + 31) / 32) * 4);
  for (int y = 0; y < ht; ++y) {
    const std::uint8_t* row = src + stride * static_cast<std::size_t>(bottomUp ? ht - 1 - y : y);
    std::uint32_t* o = out + static_cast<std::size_t>(y) * w;
    const int step = h.biBitCount / 8;
    for (int x = 0; x < w; ++x, row += step)
      o[x] =
          0xFF000000u | (static_cast<std::uint32_t>(row[2]) << 16) | (static_cast<std::uint32_t>(row[1]) << 8) | row[0];
  }
}

// Blits converted pixels (top-down, w x h) through a memory DC.
bool BlitPixels(HDC hdc, int x, int y, int width, int height, const std::vector<std::uint32_t>& px, int w, int h,
                int sx, int sy, int sw, int sh, DWORD rop) {
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection32(w, h, &bits);
  if (!bmp) return false;
  BitmapBits b;
  GetBitmapBits(bmp, &b);
  for (int row = 0; row < h; ++row)
    std::memcpy(b.Row(row), px.data() + static_cast<std::size_t>(row) * w, static_cast<std::size_t>(w) * 4);
  if (auto bo = platform::FindBitmap(bmp)) cairo_surface_mark_dirty(bo->surface);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, bmp);
  BOOL ok = StretchBlt(hdc, x, y, width, height, mem, sx, sy, sw, sh, rop);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  return ok != FALSE;
}

}  // namespace

int StretchDIBitsChecked(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                         const void* bits, std::size_t bitsSize, const BITMAPINFO* info, DWORD rop) {
  if (!info || !bits) return Fail("no picture");
  if (!platform::FindDc(hdc)) return Fail("not a device context");
  const BITMAPINFOHEADER& h = info->bmiHeader;
  std::string why;
  const std::size_t need = Needed(h, &why);
  if (need == 0) return Fail(why);
  if (bitsSize < need) return Fail("picture shorter than its header says");
  const auto* src = static_cast<const std::uint8_t*>(bits);
  const int w = h.biWidth, ht = std::abs(h.biHeight);
  const bool yuv = h.biCompression != BI_RGB;
  // Bottom-up rows count the source rectangle from the bottom.
  const int top = (!yuv && h.biHeight > 0) ? ht - srcY - srcHeight : srcY;
  // The whole frame to a sane destination: libswscale converts and scales in
  // one pass (filtered); anything else is converted, then stretched.
  if (yuv && srcX == 0 && srcY == 0 && srcWidth == w && srcHeight == ht && width > 0 && height > 0 &&
      static_cast<long long>(width) * height <= 4096LL * 4096) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
    if (!ConvertYuv(h, src, need, width, height, px.data())) return Fail("the converter refused the picture");
    if (!BlitPixels(hdc, x, y, width, height, px, width, height, 0, 0, width, height, rop)) return Fail("blit failed");
    return srcHeight;
  }
  std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * ht);
  if (yuv) {
    if (!ConvertYuv(h, src, need, w, ht, px.data())) return Fail("the converter refused the picture");
  } else {
    ConvertRgb(h, src, px.data());
  }
  if (!BlitPixels(hdc, x, y, width, height, px, w, ht, srcX, top, srcWidth, srcHeight, rop)) return Fail("blit failed");
  return srcHeight;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  if (!info) return Fail("no picture header");
  std::string why;
  std::size_t need = Needed(info->bmiHeader, &why);
  if (need == 0) return Fail(why);
  // The caller vouches for the buffer; a stated size smaller than the header needs is refused.
  if (info->bmiHeader.biSizeImage != 0 && info->bmiHeader.biSizeImage < need)
    return Fail("picture shorter than its header says");
  return StretchDIBitsChecked(hdc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, bits, need, info, rop);
}

namespace platform {
const char* LastDibError() { return Error().c_str(); }
}  // namespace platform
