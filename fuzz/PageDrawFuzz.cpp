// Drawing records from other participants, page pictures and the user's
// text documents. The first byte chooses (modulo 3): 0, the rest is a
// drawing record handed to every decoder (callers switch on the kind, but a
// record may claim any kind); 1, a page picture: read back as the
// renderer's PPM and, when small, given a palette, and its size read from
// its header as the board does (a small one then decoded, a JPEG at an
// eighth of its size chosen by the length), and one of up to a megapixel
// read reduced, a row at a time, as the picture converters read them; 2, a
// text file decoded, judged as text and split into lines, and the bytes as
// a file name that the chooser hands over, which must come back the same.
// The bytes are copied into a buffer of their exact size so that any read
// past the end is a sanitizer report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "module/DocumentManager/CFileTxt.h"
#include "module/DocumentManager/CPageDraw.h"
#include "module/DocumentManager/PageImage.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int what = data[0] % 3;
  ++data;
  --size;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  volatile int sink = 0;
  if (what == 2) {
    const std::string bytes(reinterpret_cast<const char*>(exact.get()), size);
    const std::u16string text = Document2Image::DecodeTextFile(bytes);
    sink = sink + Document2Image::LooksLikeText(text);
    for (const std::u16string& line : Document2Image::SplitLines(text)) sink = sink + int(line.size());
    if (platform::utf16_to_path(platform::path_to_utf16(bytes)) != bytes) std::abort();
    sink = sink + int(platform::readable_path(platform::path_to_utf16(bytes)).size());
    return 0;
  }
  if (what == 0) {
    const DocumentManager::CPageDraw draw(std::string(reinterpret_cast<const char*>(exact.get()), size));
    std::u16string text, face;
    uint8_t fontSize = 0, width = 0;
    int32_t colour = 0;
    bool transparent = false;
    int16_t a = 0, b = 0, c = 0, d = 0;
    if (draw.GetText(text, face, fontSize, colour, a, b, c, d)) sink = sink + int(text.size() + face.size());
    if (draw.GetLine(transparent, width, colour, a, b, c, d)) sink = sink + width;
    if (draw.GetEraser(a, b, c, d)) sink = sink + a;
    if (draw.GetMark(a, b)) sink = sink + b;
    return 0;
  }
  DocumentManager::RgbImage image;
  std::string error;
  if (DocumentManager::DecodePpm(exact.get(), size, image, error) &&
      static_cast<long>(image.width) * image.height <= 4096) {
    DocumentManager::IndexedImage indexed;
    DocumentManager::QuantizePage(image, indexed);
    for (uint8_t i : indexed.index)
      if (size_t(i) * 3 >= indexed.palette.size()) std::abort();
  }
  int w = 0, h = 0;
  if (platform::Image::ReadSize(exact.get(), size, &w, &h)) {
    if (w < 1 || h < 1) std::abort();
    if (static_cast<long>(w) * h <= 4096) {
      platform::Image picture;
      if (picture.Decode(exact.get(), size, platform::ImageFormat::Unknown, int(size % 8) + 1) == 0)
        sink = sink + picture.Width();
    }
    if (static_cast<long>(w) * h <= (1L << 20)) {
      platform::Image reduced;
      const int tw = std::max(1, w / (1 + int(size % 5))), th = std::max(1, h / (1 + int(size % 3)));
      if (reduced.DecodeFitted(exact.get(), size, tw, th) == 0 && (reduced.Width() != tw || reduced.Height() != th))
        std::abort();
    }
  }
  return 0;
}
