#pragma once
// An image resource: a picture decoded from a skin file, drawn into a device
// context's pixels in six paint modes, with a grey copy and HLS recolouring.
#include <memory>
#include <string>
#include <vector>

#include "uiengine/duDib.h"
#include "uiengine/duResBase.h"

// A decoded picture as the engine keeps it: rows bottom-up, 3 bytes per pixel
// (blue, green, red), each row padded to 4 bytes; an optional alpha plane in
// the same row order; an optional transparent colour; a global alpha level.
struct duPicture {
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> alpha;  // empty without an alpha channel
  bool hasTransparent = false;
  COLORREF transparent = 0;
  int alphaLevel = 255;
  bool enabled = true;

  void Resize(int w, int h, bool withAlpha);
  unsigned char* Row(int topDownY) { return pixels.data() + static_cast<size_t>(height - 1 - topDownY) * rowBytes; }
  const unsigned char* Row(int topDownY) const {
    return pixels.data() + static_cast<size_t>(height - 1 - topDownY) * rowBytes;
  }
  int AlphaAt(int x, int topDownY) const {
    return alpha.empty() ? 255 : alpha[static_cast<size_t>(height - 1 - topDownY) * width + x];
  }
};

// Decodes bmp, gif, jpg, png or ico (by image type code) from memory.
bool DecodePicture(const unsigned char* data, size_t size, int imageType, duPicture* out);

// Recolours a picture by hue, saturation and lightness offsets, exactly as an
// image does when asked to colorize: each pixel goes to HLS and back.
void ColorizePicture(duPicture* picture, int hue, int saturation, int lightness);

class duImage : public duResBase {
 public:
  int GetType() override { return DU_RES_IMAGE; }
  BOOL Load(TiXmlElement* element) override;
  // Takes the name and options from the element without reading the file it
  // names (its picture, decoded elsewhere, is given with SetPicture).
  void LoadAttributes(TiXmlElement* element);

  virtual const char16_t* value() { return value_; }
  virtual duImage* value(const char16_t* fileName);
  virtual int GetWidth();
  virtual int GetHeight();
  virtual int GetFormat();
  virtual BOOL LoadFile(const char16_t* path);
  virtual BOOL LoadBitmap(HBITMAP bitmap);
  virtual BOOL LoadIcon(HICON icon);
  virtual BOOL Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* dst, const RECT* src);
  virtual BOOL Tile(HDC hdc, const POINT* origin, void* dibBits, const RECT* dst, const RECT* src);
  virtual BOOL Stretch(HDC hdc, const POINT* origin, void* dibBits, const RECT* dst, const RECT* src);
  virtual BOOL StretchVert(HDC hdc, const POINT* origin, void* dibBits, const RECT* dst, const RECT* src, int top,
                           int bottom);
  virtual BOOL StretchHorz(HDC hdc, const POINT* origin, void* dibBits, const RECT* dst, const RECT* src, int left,
                           int right);
  virtual BOOL StretchPartAll(HDC hdc, const POINT* origin, void* dibBits, const RECT* dst, const RECT* src, int left,
                              int top, int right, int bottom);
  virtual unsigned char* GetRowBits(int row);
  virtual int GetBitsSize();
  virtual unsigned char* GetAlphaBits();
  virtual duImage* CreateGrayImage();
  virtual BOOL PrepareColorize();
  virtual BOOL ApplyColorize(int hue, int saturation, int lightness);
  virtual void FreeColorize();
  virtual BOOL colorize() { return colorize_; }
  virtual duImage* colorize(BOOL value);

  // The drawing operations on a described bitmap (used by the ones above).
  bool DrawTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src);
  bool TileTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src);
  bool StretchTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src);
  bool StretchVertTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src, int top, int bottom);
  bool StretchHorzTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src, int left, int right);
  bool StretchPartAllTo(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src, int left, int top,
                        int right, int bottom);
  duPicture* Picture() { return picture_.get(); }
  void SetPicture(std::unique_ptr<duPicture> picture) { picture_ = std::move(picture); }

 private:
  void Reload();
  BOOL LoadPictureFromBitmap(HBITMAP bitmap);
  BOOL LoadPictureFromIcon(HICON icon);
  bool CanDraw(const duDib& dib, const RECT& clip, const RECT& dst, const RECT& src) const;
  // Blends `count` pixels of picture row `sy` into row `y` of the bitmap from
  // `x` on: picture columns `cols[0..count)`, or `sx` onwards without them.
  void BlendRow(const duDib& dib, int x, int y, int count, int sy, const int* cols, int sx) const;

  char16_t value_[kNameCapacity] = {};
  std::unique_ptr<duPicture> picture_;
  std::vector<unsigned char> colorTable_;  // hue, lightness, saturation per pixel
  bool hasColorTable_ = false;
  BOOL colorize_ = 0;
};
