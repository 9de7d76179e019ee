#pragma once
// Pictures of tens of megapixels written at test time a row at a time, the
// whole picture never in memory: PNG through libpng, GIF through giflib, a
// black-and-white BMP (as scanners write them) by hand. Each is white with
// dark squares (the marks) whose places a test then looks for.
#include <gif_lib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace large_pictures {

struct Mark {
  int x, y, side;
  bool Covers(int px, int py) const { return px >= x && px < x + side && py >= y && py < y + side; }
};

// One row: 1 where a mark covers the pixel, else 0.
inline void MarkRow(std::vector<std::uint8_t>& row, int y, const std::vector<Mark>& marks) {
  std::fill(row.begin(), row.end(), 0);
  for (const Mark& m : marks)
    if (y >= m.y && y < m.y + m.side)
      std::fill(row.begin() + m.x, row.begin() + std::min<size_t>(row.size(), size_t(m.x + m.side)), 1);
}

// A grey PNG (8 bits), the marks black; `interlaced` writes Adam7.
inline bool WritePng(const std::string& path, int width, int height, const std::vector<Mark>& marks,
                     bool interlaced = false) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> marked(static_cast<size_t>(width)), row(static_cast<size_t>(width));
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) {
      MarkRow(marked, y, marks);
      for (int x = 0; x < width; ++x) row[size_t(x)] = marked[size_t(x)] ? 0 : 255;
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// A GIF of two colours, white and the marks' dark blue.
inline bool WriteGif(const std::string& path, int width, int height, const std::vector<Mark>& marks) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  GifColorType colours[2] = {{255, 255, 255}, {20, 40, 160}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  bool ok = EGifPutScreenDesc(gif, width, height, 1, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  std::vector<std::uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; ok && y < height; ++y) {
    MarkRow(row, y, marks);
    ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
  }
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// A BMP of one bit a pixel (white, the marks black), bottom-up.
inline bool WriteBmp(const std::string& path, int width, int height, const std::vector<Mark>& marks) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::uint32_t stride = ((std::uint32_t(width) + 31) / 32) * 4;
  const std::uint32_t offset = 14 + 40 + 8, size = offset + stride * std::uint32_t(height);
  std::uint8_t head[62] = {'B', 'M'};
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = std::uint8_t(v >> (8 * i));
  };
  put32(2, size);
  put32(10, offset);
  put32(14, 40);
  put32(18, std::uint32_t(width));
  put32(22, std::uint32_t(height));
  head[26] = 1;  // planes
  head[28] = 1;  // bits a pixel
  put32(34, stride * std::uint32_t(height));
  put32(46, 2);  // colours used: black, white
  put32(58, 0x00FFFFFF);
  bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
  std::vector<std::uint8_t> marked(static_cast<size_t>(width)), bits(stride);
  for (int y = height - 1; ok && y >= 0; --y) {
    MarkRow(marked, y, marks);
    std::fill(bits.begin(), bits.end(), 0);
    for (int x = 0; x < width; ++x)
      if (!marked[size_t(x)]) bits[size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
    ok = std::fwrite(bits.data(), 1, bits.size(), f) == bits.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace large_pictures
