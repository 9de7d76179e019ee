#pragma once
// Page pictures between the PDF renderer and the GIF file: the renderer's
// PPM output read back, and a GIF written with a palette chosen from the
// page itself (its exact colours when there are at most 256, otherwise a
// median cut of the colours it uses) so that text and figures keep their
// tones instead of snapping to a fixed colour cube.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"

namespace DocumentManager {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
};

// Largest side and largest number of pixels of a page picture: the
// converters never make a larger one and the whiteboard loads none larger.
// Every board that shows a page keeps two bitmaps of its size (4 bytes a
// pixel) and decodes it once more on the way: a page of the most pixels
// costs a client 128 MB while it is shown and about 200 MB as it is turned
// to, where 8192 x 8192 cost a gigabyte and froze the page turn.
inline constexpr int kPageImageMaxSide = 8192;
inline constexpr long kPageImageMaxPixels = 4096L * 4096;

// Largest page image file: what the image service stores. A page image over
// it would be refused when it is placed, and its document with it.
inline constexpr long kPageImageMaxBytes = 4194304;

// Writes `picture` as a JPEG page image of at most kPageImageMaxBytes: at
// quality 90 when that fits, else at lower qualities in steps down to 50,
// then made smaller (at quality 70, which keeps text clear) until it fits.
// `done` tells what it took, empty when nothing was given up. False, with
// `error`, when it cannot be written.
bool WritePageJpeg(platform::Image& picture, const std::string& path, std::string& done, std::string& error);
// Makes a page image file over kPageImageMaxBytes fit, whatever made it:
// read and written again by WritePageJpeg, as a JPEG next to it (`path`
// then names it: its extension is .jpg, and a file of another extension is
// removed). True when the file fits, as it was or made so.
bool FitPageImageFile(std::string& path, std::string& done, std::string& error);

// Whether a page picture of this size is within both limits.
bool PageSizeAllowed(long width, long height);
// The size a picture of `width` x `height` pixels is made to fit both
// limits, its aspect kept: its own size (rounded up) when it fits.
struct PageSize {
  int width = 0;
  int height = 0;
};
PageSize FitPageSize(double width, double height);
// The eighths a side at which a JPEG of `width` x `height` is decoded for a
// page of `fit`: the most that fit the page straight away, when they give
// at least three quarters of its side (a photo of 108 or 200 megapixels
// needs no more than that); else the fewest that still cover it, the rest
// of the way scaled.
int JpegEighthsFor(int width, int height, PageSize fit);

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
// The same, the indices written over the picture's own pixels: `out.index`
// takes its memory (and `image.rgb` is left empty), so a page costs no
// second picture's worth of fresh memory.
void QuantizePageInPlace(RgbImage& image, IndexedImage& out);

// Writes a GIF file. False, with `error` set, when it cannot be written.
bool WriteGif(const IndexedImage& image, const std::string& path, std::string& error);

}  // namespace DocumentManager
