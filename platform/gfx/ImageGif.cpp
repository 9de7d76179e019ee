// GIF through giflib: every frame composed onto the canvas with its disposal,
// transparency turned into alpha; encoding quantises to one 256-entry palette.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gfx/ImageRows.h"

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
  // every read of a file cut short fails so
  if (code == D_GIF_ERR_READ_FAILED) return "the data ends before the picture";
  const char* text = GifErrorString(code);
  return text ? text : "damaged file (error " + std::to_string(code) + ")";
}

// The NETSCAPE2.0 loop count, from an application extension's first
// sub-block and the one after it.
bool IsLoopExtension(const GifByteType* block) {
  return block != nullptr && block[0] == 11 && std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
}

// The interlaced order of a frame's rows: pass by pass, every 8th from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
int InterlacedRow(int index, int height) {
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (index < rows) return kStart[pass] + index * kStep[pass];
    index -= rows;
  }
  return -1;
}

// What a reader does with the frames as the walk finds them.
class FrameVisitor {
 public:
  virtual ~FrameVisitor() = default;
  // The screen, before any frame: false (with the reason) refuses the file.
  virtual bool Screen(int width, int height, std::string* error) = 0;
  // One frame, its descriptor checked to lie on the screen; the visitor
  // reads its rows through `rows`. False (with the reason) ends the walk.
  virtual bool Frame(GifFileType* gif, int index, const GraphicsControlBlock& gcb, std::string* error) = 0;
};

// Reads a GIF record by record, so that nothing is allocated for a frame
// before its descriptor is checked. A frame that reaches past the screen's
// edge is clipped to it, as browsers draw it (animation tools write such
// frames); only a frame of more pixels than any picture may have is
// refused, before its rows are read (a frame of 65535 x 12383 in a 5 x 3
// screen made giflib's own slurp allocate 811 megapixels). A file that ends
// where its next record should begin, after a whole frame, is taken as
// ended there.
int WalkGif(const std::uint8_t* data, size_t size, FrameVisitor* visitor, int* loopCount, std::string* error) {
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
  if (!visitor->Screen(gif->SWidth, gif->SHeight, error)) {
    const std::string why = *error;
    return fail(why);
  }
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  int frames = 0;
  if (loopCount) *loopCount = 0;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) {
      if (frames > 0 && reader.pos >= reader.size) break;  // no trailer
      return fail(GifError(gif->Error));
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &function, &block) != GIF_OK) return fail(GifError(gif->Error));
      const bool loop = function == APPLICATION_EXT_FUNC_CODE && IsLoopExtension(block);
      if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr) DGifExtensionToGCB(block[0], block + 1, &gcb);
      bool first = true;
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return fail(GifError(gif->Error));
        if (loop && first && block != nullptr && block[0] >= 3 && block[1] == 1 && loopCount)
          *loopCount = block[2] | (block[3] << 8);
        first = false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return fail("unknown record");
    if (DGifGetImageDesc(gif) != GIF_OK) return fail(GifError(gif->Error));
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0)
      return fail("frame " + std::to_string(frames + 1) + " has no size");
    // (one within the screen is as large as the picture, which the reader
    // of large pictures takes a row at a time)
    const bool withinScreen = d.Left + d.Width <= gif->SWidth && d.Top + d.Height <= gif->SHeight;
    if (!withinScreen && !Image::SizeAccepted(d.Width, d.Height))
      return fail("frame " + std::to_string(frames + 1) + " of " + std::to_string(d.Width) + " x " +
                  std::to_string(d.Height) + " pixels, too large to read");
    if (!d.ColorMap && !gif->SColorMap) return fail("frame without colour table");
    if (!visitor->Frame(gif, frames, gcb, error)) {
      const std::string why = error->empty() ? GifError(gif->Error) : *error;
      return fail(why.rfind("GIF: ", 0) == 0 ? why.substr(5) : why);
    }
    ++frames;
    gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  DGifCloseFile(gif, &code);
  if (frames == 0) {
    *error = "GIF: no frames";
    return -1;
  }
  return 0;
}

// Reads the current frame's rows in order into `raster` (one index a
// pixel): an interlaced frame's rows are put where they belong.
bool ReadRaster(GifFileType* gif, std::vector<GifPixelType>& raster) {
  const GifImageDesc& d = gif->Image;
  raster.resize(static_cast<size_t>(d.Width) * d.Height);
  for (int i = 0; i < d.Height; ++i) {
    const int y = d.Interlace ? InterlacedRow(i, d.Height) : i;
    if (DGifGetLine(gif, raster.data() + static_cast<size_t>(y) * d.Width, d.Width) != GIF_OK) return false;
  }
  return true;
}

// Reads the current frame's rows and lets them go: the file is known whole.
bool SkipRows(GifFileType* gif) {
  std::vector<GifPixelType> line(static_cast<size_t>(gif->Image.Width));
  for (int i = 0; i < gif->Image.Height; ++i)
    if (DGifGetLine(gif, line.data(), gif->Image.Width) != GIF_OK) return false;
  return true;
}

// A frame's pixel as the canvas takes it; false for a transparent one.
bool ColourOf(const ColorMapObject* map, int index, const GraphicsControlBlock& gcb, std::uint32_t* out) {
  if (index == gcb.TransparentColor || index >= map->ColorCount) return false;
  const GifColorType& c = map->Colors[index];
  *out = 0xFF000000u | (static_cast<std::uint32_t>(c.Red) << 16) | (c.Green << 8) | c.Blue;
  return true;
}

const ColorMapObject* MapOf(GifFileType* gif) { return gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap; }

// Every frame composed onto the canvas with its disposal. Frames beyond
// the decoders' pixel limit in all are read but not kept: an animation of a
// thousand large frames costs one canvas more, not a thousand.
class ComposingVisitor final : public FrameVisitor {
 public:
  explicit ComposingVisitor(std::vector<ImageFrame>* frames) : frames_(frames) {}
  bool Screen(int w, int h, std::string* error) override {
    if (!Image::SizeAccepted(w, h)) {
      *error = "picture too large";
      return false;
    }
    w_ = w;
    h_ = h;
    FillPixels(canvas_, static_cast<size_t>(w) * h, 0);
    return true;
  }
  bool Frame(GifFileType* gif, int, const GraphicsControlBlock& gcb, std::string*) override {
    const bool keep = static_cast<long>(frames_->size() + 1) * w_ * h_ <= Image::kMaxPixels;
    if (!keep) return SkipRows(gif);
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = MapOf(gif);
    std::vector<std::uint32_t> before;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) before = canvas_;
    // Rows land on the canvas wherever they belong, so an interlaced frame
    // needs no raster of its own; what lies past the screen is read and dropped.
    const int visibleWidth = std::max(0, std::min(d.Width, w_ - d.Left));
    line_.resize(static_cast<size_t>(d.Width));
    for (int i = 0; i < d.Height; ++i) {
      if (DGifGetLine(gif, line_.data(), d.Width) != GIF_OK) return false;
      const int y = d.Top + (d.Interlace ? InterlacedRow(i, d.Height) : i);
      if (y >= h_) continue;
      std::uint32_t* row = canvas_.data() + static_cast<size_t>(y) * w_ + d.Left;
      for (int x = 0; x < visibleWidth; ++x) {
        std::uint32_t p;
        if (ColourOf(map, line_[static_cast<size_t>(x)], gcb, &p)) row[x] = p;
      }
    }
    ImageFrame f;
    f.width = w_;
    f.height = h_;
    f.delayMs = gcb.DelayTime * 10;
    f.pixels = canvas_;
    frames_->push_back(std::move(f));
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = d.Top; y < std::min(d.Top + d.Height, h_); ++y)
        std::fill_n(canvas_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * w_ + d.Left), visibleWidth,
                    0u);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas_ = std::move(before);
    }
    return true;
  }

 private:
  std::vector<ImageFrame>* frames_;
  std::vector<std::uint32_t> canvas_;
  std::vector<GifPixelType> line_;
  int w_ = 0;
  int h_ = 0;
};

// The first frame on its screen, a row at a time into the sink; the later
// frames read and dropped.
class FirstFrameVisitor final : public FrameVisitor {
 public:
  explicit FirstFrameVisitor(RowSink* sink) : sink_(sink) {}
  bool Screen(int w, int h, std::string* error) override {
    if (w < 1 || h < 1) {
      *error = "picture of no size";
      return false;
    }
    return sink_->Begin(w, h, error);
  }
  bool Frame(GifFileType* gif, int index, const GraphicsControlBlock& gcb, std::string* error) override {
    if (index > 0) return SkipRows(gif);
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = MapOf(gif);
    const int w = gif->SWidth, h = gif->SHeight;
    // An interlaced frame is read whole first, at one byte a pixel.
    if (d.Interlace) {
      if (static_cast<long>(d.Width) * d.Height > 2 * Image::kMaxPixels) {
        *error = "interlaced picture of " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
                 " pixels, too large to read";
        return false;
      }
      if (!ReadRaster(gif, raster_)) return false;
    } else {
      raster_.resize(static_cast<size_t>(d.Width));
    }
    const int visibleWidth = std::max(0, std::min(d.Width, w - d.Left));
    for (int y = 0; y < h; ++y) {
      std::uint32_t* row = sink_->Row(y);
      std::fill_n(row, w, 0u);
      if (y >= d.Top && y < d.Top + d.Height) {
        const GifPixelType* indices;
        if (d.Interlace) {
          indices = raster_.data() + static_cast<size_t>(y - d.Top) * d.Width;
        } else {
          if (DGifGetLine(gif, raster_.data(), d.Width) != GIF_OK) return false;
          indices = raster_.data();
        }
        for (int x = 0; x < visibleWidth; ++x) {
          std::uint32_t p;
          if (ColourOf(map, indices[x], gcb, &p)) row[d.Left + x] = p;
        }
      }
      sink_->Done(y);
    }
    // The rows below the screen's edge, read to know the file whole.
    if (!d.Interlace)
      for (int y = std::max(h, d.Top); y < d.Top + d.Height; ++y)
        if (DGifGetLine(gif, raster_.data(), d.Width) != GIF_OK) return false;
    return true;
  }

 private:
  RowSink* sink_;
  std::vector<GifPixelType> raster_;
};

}  // namespace

int DecodeGif(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, COLORREF* transparent,
              int* loopCount, std::string* error) {
  *transparent = CLR_INVALID;
  ComposingVisitor visitor(frames);
  if (WalkGif(data, size, &visitor, loopCount, error) < 0) {
    frames->clear();
    return -1;
  }
  return 0;
}

int ReadGifRows(const std::uint8_t* data, size_t size, RowSink* sink, std::string* error) {
  FirstFrameVisitor visitor(sink);
  return WalkGif(data, size, &visitor, nullptr, error);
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
