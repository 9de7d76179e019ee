#pragma once
// Page pictures between the PDF renderer and the GIF file: the renderer's
// PPM output read back, and a GIF written with a palette chosen from the
// page itself (its exact colours when there are at most 256, otherwise a
// median cut of the colours it uses) so that text and figures keep their
// tones instead of snapping to a fixed colour cube.
#include <cstdint>
#include <string>
#include <vector>

namespace DocumentManager {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
};

// Largest side of a page picture: the converters never make a larger one and
// the whiteboard loads none larger (it keeps two bitmaps of the page's size,
// and a hostile page must not make it allocate gigabytes).
inline constexpr int kPageImageMaxSide = 8192;

// Reads a binary PPM (P6, maxval 255). False, with `error` set, for
// anything else, a truncated file or a picture larger than the limit.
bool DecodePpm(const uint8_t* data, size_t size, RgbImage& image, std::string& error);
// The same from a file, read straight into the picture: a page of the
// largest size costs its pixels once, not twice.
bool ReadPpmFile(const std::string& path, RgbImage& image, std::string& error);

// An indexed picture: at most 256 palette entries (RGB triples).
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // 3 bytes an entry
  std::vector<uint8_t> index;    // one byte a pixel
};

// Chooses the page's palette and maps every pixel to it.
void QuantizePage(const RgbImage& image, IndexedImage& out);

// Writes a GIF file. False, with `error` set, when it cannot be written.
bool WriteGif(const IndexedImage& image, const std::string& path, std::string& error);

}  // namespace DocumentManager
