// GIF through giflib: every frame composed onto the canvas with its disposal,
// transparency turned into alpha; encoding quantises to one 256-entry palette.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gfx/Image.h"

namespace platform {
namespace {

struct MemoryReader {
  const std::uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(std::max(length, 0)), r->size - r->pos);
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

int WriteMemory(GifFileType* gif, const GifByteType* in, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), in, in + length);
  return length;
}

// giflib's text for an error code: none for a code it does not know (a
// damaged file can end a read with such a code).
std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "damaged file (error " + std::to_string(code) + ")";
}

int LoopCountOf(const SavedImage& first) {
  for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
    const ExtensionBlock& b = first.ExtensionBlocks[i];
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
      const ExtensionBlock& sub = first.ExtensionBlocks[i + 1];
      if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) return sub.Bytes[1] | (sub.Bytes[2] << 8);
    }
  }
  return 0;
}

}  // namespace

int DecodeGif(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, COLORREF* transparent,
              int* loopCount, std::string* error) {
  MemoryReader reader{data, size, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, ReadMemory, &code);
  if (!gif) {
    *error = std::string("GIF: ") + GifError(code);
    return -1;
  }
  auto fail = [&](const std::string& why) {
    *error = "GIF: " + why;
    DGifCloseFile(gif, &code);
    return -1;
  };
  // The screen's size is known once the file is open: a picture too large
  // is refused before its frames are read.
  const int w = gif->SWidth, h = gif->SHeight;
  if (w <= 0 || h <= 0 || w > Image::kMaxSide || h > Image::kMaxSide || static_cast<long>(w) * h > Image::kMaxPixels)
    return fail("picture too large");
  if (DGifSlurp(gif) != GIF_OK) return fail(GifError(gif->Error));
  if (gif->ImageCount <= 0) return fail("no frames");
  *transparent = CLR_INVALID;
  std::vector<std::uint32_t> canvas;
  FillPixels(canvas, static_cast<size_t>(w) * h, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& img = gif->SavedImages[i];
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    if (!map) return fail("frame without colour table");
    std::vector<std::uint32_t> before;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) before = canvas;
    const GifImageDesc& d = img.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      const int cy = d.Top + y;
      if (cy < 0 || cy >= h) continue;
      for (int x = 0; x < d.Width; ++x) {
        const int cx = d.Left + x;
        if (cx < 0 || cx >= w) continue;
        const int index = img.RasterBits[static_cast<size_t>(y) * d.Width + x];
        if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        canvas[static_cast<size_t>(cy) * w + cx] =
            0xFF000000u | (static_cast<std::uint32_t>(c.Red) << 16) | (c.Green << 8) | c.Blue;
      }
    }
    ImageFrame f;
    f.width = w;
    f.height = h;
    f.delayMs = gcb.DelayTime * 10;
    // The last frame takes the canvas itself: a page of one frame is held once.
    if (i + 1 == gif->ImageCount) {
      f.pixels = std::move(canvas);
      frames->push_back(std::move(f));
      break;
    }
    f.pixels = canvas;
    frames->push_back(std::move(f));
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(d.Top, 0); y < std::min(d.Top + d.Height, h); ++y)
        for (int x = std::max(d.Left, 0); x < std::min(d.Left + d.Width, w); ++x)
          canvas[static_cast<size_t>(y) * w + x] = 0;
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = std::move(before);
    }
  }
  *loopCount = LoopCountOf(gif->SavedImages[0]);
  DGifCloseFile(gif, &code);
  return 0;
}

namespace {

// One palette for all frames: the exact colours when they fit, else a 6x7x6 cube.
struct Palette {
  std::vector<GifColorType> colors;
  std::map<std::uint32_t, int> exact;
  bool cube = false;
  int transparentIndex = -1;
  int IndexOf(std::uint32_t p) const {
    if ((p >> 24) < 128) return transparentIndex;
    p &= 0xFFFFFF;
    if (!cube) return exact.at(p);
    int ri = (((p >> 16) & 0xFF) * 5 + 127) / 255, gi = (((p >> 8) & 0xFF) * 6 + 127) / 255,
        bi = ((p & 0xFF) * 5 + 127) / 255;
    return ri * 42 + gi * 6 + bi;
  }
};

Palette MakePalette(const std::vector<ImageFrame>& frames) {
  Palette pal;
  bool anyTransparent = false;
  for (auto& f : frames)
    for (std::uint32_t p : f.pixels) {
      if ((p >> 24) < 128) {
        anyTransparent = true;
        continue;
      }
      if (pal.exact.size() <= 256) pal.exact.emplace(p & 0xFFFFFF, 0);
    }
  const size_t limit = anyTransparent ? 255 : 256;
  if (pal.exact.size() <= limit) {
    for (auto& [c, index] : pal.exact) {
      index = static_cast<int>(pal.colors.size());
      pal.colors.push_back(GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                        static_cast<GifByteType>(c)});
    }
  } else {
    pal.cube = true;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 7; ++g)
        for (int b = 0; b < 6; ++b)
          pal.colors.push_back(GifColorType{static_cast<GifByteType>(r * 255 / 5),
                                            static_cast<GifByteType>(g * 255 / 6),
                                            static_cast<GifByteType>(b * 255 / 5)});
  }
  if (anyTransparent) {
    pal.transparentIndex = static_cast<int>(pal.colors.size());
    pal.colors.push_back(GifColorType{0, 0, 0});
  }
  while (pal.colors.size() < 2 || (pal.colors.size() & (pal.colors.size() - 1)))
    pal.colors.push_back(GifColorType{0, 0, 0});
  return pal;
}

}  // namespace

int EncodeGif(const std::vector<ImageFrame>& frames, int loopCount, std::vector<std::uint8_t>* out,
              std::string* error) {
  const int w = frames[0].width, h = frames[0].height;
  for (auto& f : frames)
    if (f.width != w || f.height != h) {
      *error = "GIF: frames differ in size";
      return -1;
    }
  Palette pal = MakePalette(frames);
  int code = 0;
  GifFileType* gif = EGifOpen(out, WriteMemory, &code);
  if (!gif) {
    *error = std::string("GIF: ") + GifError(code);
    return -1;
  }
  EGifSetGifVersion(gif, true);
  int bits = 1;
  while ((1 << bits) < static_cast<int>(pal.colors.size())) ++bits;
  ColorMapObject* map = GifMakeMapObject(1 << bits, pal.colors.data());
  bool ok = EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK;
  if (ok && frames.size() > 1) {
    const GifByteType loop[3] = {1, static_cast<GifByteType>(loopCount & 0xFF),
                                 static_cast<GifByteType>((loopCount >> 8) & 0xFF)};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    GraphicsControlBlock gcb{DISPOSE_BACKGROUND, false, frames[i].delayMs / 10, pal.transparentIndex};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y) {
      const std::uint32_t* row = frames[i].Row(y);
      for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(pal.IndexOf(row[x]));
      ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
    }
  }
  if (!ok) *error = std::string("GIF: ") + GifError(gif->Error);
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
    *error = std::string("GIF: ") + GifError(code);
    ok = false;
  }
  return ok ? 0 : -1;
}

}  // namespace platform
