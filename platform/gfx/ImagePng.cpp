// PNG through libpng: whole pictures by its simplified interface, and a row
// at a time by its own, for pictures read at a reduced size.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/gfx/ImageRows.h"

namespace platform {
namespace {

// What must outlive a long jump out of libpng: made before setjmp.
struct PngRead {
  // The file handed to ReadPngRows, read in place; the struct only points at it and never frees
  // it.
  const std::uint8_t* data;
  size_t size;
  // Bytes given to libpng so far; ReadPngData refuses any read past `size`, so it never exceeds
  // it.
  size_t pos;
  // The last libpng error text, which the setjmp branch of ReadPngRows reports; it starts as
  // "damaged file" for an error that gives none.
  char message[160];
};

// Whether every chunk before the image data ends within the data. libpng
// allocates (and clears) a chunk at the length it claims before it reads
// it: a text chunk of 800 MB in a file of 250 bytes.
bool ChunksBeforeTheImageFit(const std::uint8_t* data, size_t size) {
  // Starts after the 8-byte signature and steps over length, type, data and CRC (12 bytes plus the
  // data); the loop stops when fewer than 8 bytes remain for the next length and type.
  for (size_t at = 8; at + 8 <= size;) {
    const std::uint32_t length = (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
                                 (std::uint32_t(data[at + 2]) << 8) | data[at + 3];
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) return true;
    // The first test keeps the subtraction in the second from wrapping. For example, at 8 in a
    // file of 250 bytes, a claimed length of 800,000,000 exceeds 250 - 16 = 234 and is refused; a
    // length of 230 leaves 4 bytes for the CRC and passes.
    if (length > size - at - 8 || size - at - 8 - length < 4) return false;
    at += 12 + size_t(length);
  }
  return true;
}

// Shared by the check above and the read callback, so a short file is reported the same way
// wherever it is caught.
constexpr const char* kEndsBefore = "the data ends before the picture";

void ReadPngData(png_structp png, png_bytep out, size_t length) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  // pos never exceeds size, so size - pos cannot wrap; png_error leaves through OnPngError and
  // never returns here.
  if (length > r->size - r->pos) png_error(png, kEndsBefore);
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
  // The text is copied, truncated to the buffer, because libpng's own message does not outlive the
  // long jump.
  std::snprintf(r->message, sizeof r->message, "%s", message ? message : "damaged file");
  png_longjmp(png, 1);
}

// Warnings are dropped, not printed.
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

int ReadPngRows(const std::uint8_t* data, size_t size, RowSink* sink, std::string* error) {
  if (!ChunksBeforeTheImageFit(data, size)) {
    *error = std::string("PNG: ") + kEndsBefore;
    return -1;
  }
  // Made on the heap before setjmp, so the error branch still finds its message and frees it.
  auto* read = new PngRead{data, size, 0, "damaged file"};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, read, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete read;
    *error = "PNG: out of memory";
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    *error = std::string("PNG: ") + read->message;
    png_destroy_read_struct(&png, &info, nullptr);
    delete read;
    return -1;
  }
  png_set_read_fn(png, read, ReadPngData);
  // libpng itself then refuses a larger side during png_read_info, through OnPngError.
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxReducedSide), static_cast<png_uint_32>(kMaxReducedSide));
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Interlaced rows come in passes, not top-down once each as RowSink requires, so the picture is
  // refused here with no error text.
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete read;
    return kRowsOutOfOrder;
  }
  // Every colour type and depth as bytes B, G, R, A: our 0xAARRGGBB words.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Applies the transforms above to `info`, so the row size below is the size after them.
  png_read_update_info(png, info);
  // Four bytes per pixel proves the transforms gave B, G, R, A: a width of 100 must give 400
  // bytes. Begin may set its own error, which is kept.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4 ||
      !sink->Begin(static_cast<int>(width), static_cast<int>(height), error)) {
    if (error->empty()) *error = "PNG: unexpected row layout";
    png_destroy_read_struct(&png, &info, nullptr);
    delete read;
    return -1;
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    // libpng writes straight into the sink's buffer of width words, the width * 4 bytes checked
    // above.
    png_read_row(png, reinterpret_cast<png_bytep>(sink->Row(static_cast<int>(y))), nullptr);
    sink->Done(static_cast<int>(y));
  }
  // Reads the chunks after the image data; an error there still jumps to the error branch, after
  // every row has been handed to the sink.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete read;
  return 0;
}

int DecodePng(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error) {
  if (!ChunksBeforeTheImageFit(data, size)) {
    *error = std::string("PNG: ") + kEndsBefore;
    return -1;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    *error = std::string("PNG: ") + image.message;
    return -1;
  }
  // The simplified interface reads the whole frame at once, so the frame's own limits apply here,
  // with the product taken in long.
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
  // The row stride is in bytes: four per pixel of the frame.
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
  // Called first with no buffer, libpng only sets `size` to the bytes the file needs.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, frame.pixels.data(), frame.width * 4, nullptr)) {
    *error = std::string("PNG: ") + image.message;
    return -1;
  }
  out->resize(size);
  // The second call writes into a buffer of that size and sets `size` to the bytes it wrote, which
  // the resize below keeps.
  if (!png_image_write_to_memory(&image, out->data(), &size, 0, frame.pixels.data(), frame.width * 4, nullptr)) {
    *error = std::string("PNG: ") + image.message;
    return -1;
  }
  out->resize(size);
  return 0;
}

}  // namespace platform
