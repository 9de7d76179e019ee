// Where the engine meets the drawing layer: the pixels of a device context
// and decoded pictures.
#include <deque>
#include <string_view>

#include "platform/msg/WindowMessage.h"
#include "uiengine/duDib.h"
#include "uiengine/duGdi.h"
#include "uiengine/duImage.h"
#include "uiengine/duItemBase.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duRedraw.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowHost.h"
#include "uiengine/duWindowManager.h"
#include "platform/gfx/Image.h"

// Fills dib only when the bitmap selected into hdc has exactly the bits the caller passed, so
// drawing lands in the memory the caller expects. The view is always 4 bytes per pixel and
// top-down. If the device context reports no clip box, the whole bitmap becomes the clip.
bool DibFromDC(HDC hdc, void* dibBits, duDib* dib, RECT* clip) {
  if (hdc == nullptr || dibBits == nullptr || dib == nullptr || clip == nullptr) return false;
  auto bitmap = static_cast<HBITMAP>(GetCurrentObject(hdc, OBJ_BITMAP));
  BitmapBits bits;
  if (bitmap == nullptr || !GetBitmapBits(bitmap, &bits) || bits.data != dibBits) return false;
  dib->bits = bits.data;
  dib->width = bits.width;
  dib->height = bits.height;
  dib->stride = bits.stride;
  dib->bytesPerPixel = 4;
  dib->bottomUp = false;
  if (GetClipBox(hdc, clip) == ERROR) *clip = RECT{0, 0, bits.width, bits.height};
  return true;
}

namespace {

// Splits each 0xAARRGGBB pixel into the picture's 3-byte blue, green, red rows. Alpha goes into a
// separate plane in which image row y is stored at plane row height - 1 - y.
bool PictureFromImage(const platform::Image& image, duPicture* out) {
  if (image.Empty() || image.Width() <= 0 || image.Height() <= 0) return false;
  const bool alpha = image.HasAlpha();
  out->Resize(image.Width(), image.Height(), alpha);
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint32_t* row = image.Row(y);
    unsigned char* px = out->Row(y);
    for (int x = 0; x < image.Width(); ++x, px += 3) {
      const std::uint32_t p = row[x];  // straight 0xAARRGGBB
      px[0] = static_cast<unsigned char>(p & 0xFF);
      px[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
      px[2] = static_cast<unsigned char>((p >> 16) & 0xFF);
      if (alpha)
        out->alpha[static_cast<size_t>(out->height - 1 - y) * out->width + x] = static_cast<unsigned char>(p >> 24);
    }
  }
  // A picture with an alpha channel already hides its transparent pixels.
  out->hasTransparent = !alpha && image.TransparentColor() != CLR_INVALID;
  // The key colour is stored even when hasTransparent is false, but it is only consulted when the
  // flag is set.
  out->transparent = image.TransparentColor();
  out->alphaLevel = image.GlobalAlpha();
  return true;
}

}  // namespace

bool DecodePicture(const unsigned char* data, size_t size, int imageType, duPicture* out) {
  if (data == nullptr || size == 0 || out == nullptr) return false;
  platform::Image image;
  // A negative Decode result means failure. imageType is cast directly to the platform's format
  // enumeration.
  if (image.Decode(data, size, static_cast<platform::ImageFormat>(imageType)) < 0) return false;
  return PictureFromImage(image, out);
}

BOOL duImage::LoadPictureFromBitmap(HBITMAP bitmap) {
  platform::Image image;
  auto picture = std::make_unique<duPicture>();
  // picture_ is replaced only when both the read and the conversion succeed; otherwise the
  // previous picture stays.
  if (image.FromBitmap(bitmap) < 0 || !PictureFromImage(image, picture.get())) return 0;
  picture_ = std::move(picture);
  return 1;
}

BOOL duImage::LoadPictureFromIcon(HICON icon) {
  // Icons are not objects of the window layer yet; nothing can be read.
  (void)icon;
  return 0;
}
