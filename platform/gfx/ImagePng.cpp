// PNG through libpng's simplified interface.
#include <png.h>

#include <cstring>

#include "platform/gfx/Image.h"

namespace platform {

int DecodePng(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    *error = std::string("PNG: ") + image.message;
    return -1;
  }
  if (image.width == 0 || image.height == 0 || image.width > Image::kMaxSide || image.height > Image::kMaxSide ||
      static_cast<long>(image.width) * image.height > Image::kMaxPixels) {
    png_image_free(&image);
    *error = "PNG: picture too large";
    return -1;
  }
  image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: our 0xAARRGGBB words
  ImageFrame f;
  f.width = static_cast<int>(image.width);
  f.height = static_cast<int>(image.height);
  f.pixels.resize(static_cast<size_t>(f.width) * f.height);
  if (!png_image_finish_read(&image, nullptr, f.pixels.data(), f.width * 4, nullptr)) {
    *error = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return -1;
  }
  frames->push_back(std::move(f));
  return 0;
}

int EncodePng(const ImageFrame& frame, std::vector<std::uint8_t>* out, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(frame.width);
  image.height = static_cast<png_uint_32>(frame.height);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, frame.pixels.data(), frame.width * 4, nullptr)) {
    *error = std::string("PNG: ") + image.message;
    return -1;
  }
  out->resize(size);
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, frame.pixels.data(), frame.width * 4, nullptr)) {
    *error = std::string("PNG: ") + image.message;
    return -1;
  }
  out->resize(size);
  return 0;
}

}  // namespace platform
