// JPEG through libjpeg (libjpeg-turbo's BGRA output spares a conversion).
// Pictures of four channels (CMYK, and YCCK, which libjpeg turns into
// CMYK) are read as CMYK and converted here: libjpeg converts them to no
// RGB of its own.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
// after jpeglib.h, which it needs: the warning codes as an enumeration
#include <jerror.h>

#include "platform/gfx/ImageRows.h"

namespace platform {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool endedEarly;
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings of damaged files are not printed; one of them is remembered:
// the data ended before the picture did, and the rest of it is grey.
void OnEmit(j_common_ptr info, int level) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  if (level < 0) {
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF) e->endedEarly = true;
  }
}

void Install(jpeg_decompress_struct& info, ErrorManager& err) {
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = OnEmit;
  err.endedEarly = false;
}

// Print programs (Photoshop first) write CMYK inverted, 255 meaning no ink,
// and say so with their Adobe marker; a CMYK file without one stores ink.
std::uint32_t FromCmyk(const std::uint8_t* p, bool inverted) {
  std::uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
  if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
  auto channel = [k](std::uint32_t v) { return (v * k + 127) / 255; };
  return 0xFF000000u | (channel(c) << 16) | (channel(m) << 8) | channel(y);
}

// What must outlive a long jump out of libjpeg: made before setjmp, never
// reassigned after it.
struct ReadState {
  std::vector<std::uint8_t> cmyk;  // one row of four-channel samples
};

}  // namespace

bool ReadJpegSize(const std::uint8_t* data, size_t size, int* width, int* height) {
  ImageHeader header;
  if (!ReadJpegHeader(data, size, &header)) return false;
  *width = header.width;
  *height = header.height;
  return true;
}

bool ReadJpegHeader(const std::uint8_t* data, size_t size, ImageHeader* header) {
  jpeg_decompress_struct info;
  ErrorManager err;
  Install(info, err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  header->format = ImageFormat::Jpeg;
  header->width = static_cast<int>(info.image_width);
  header->height = static_cast<int>(info.image_height);
  header->cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  jpeg_destroy_decompress(&info);
  return true;
}

int ReadJpegRows(const std::uint8_t* data, size_t size, int eighths, RowSink* sink, std::string* error,
                 bool* truncated) {
  jpeg_decompress_struct info;
  ErrorManager err;
  Install(info, err);
  auto* state = new ReadState();
  if (setjmp(err.jump)) {
    *error = std::string("JPEG: ") + err.message;
    jpeg_destroy_decompress(&info);
    delete state;
    return -1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const bool fourChannels = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = fourChannels ? JCS_CMYK : JCS_EXT_BGRA;
  info.scale_num = static_cast<unsigned>(eighths < 1 ? 1 : eighths > 8 ? 8 : eighths);
  info.scale_denom = 8;
  jpeg_calc_output_dimensions(&info);
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > kMaxReducedSide ||
      info.output_height > kMaxReducedSide ||
      !sink->Begin(static_cast<int>(info.output_width), static_cast<int>(info.output_height), error)) {
    if (error->empty()) *error = "JPEG: picture too large";
    jpeg_destroy_decompress(&info);
    delete state;
    return -1;
  }
  jpeg_start_decompress(&info);
  if (fourChannels) state->cmyk.resize(static_cast<size_t>(info.output_width) * 4);
  const bool inverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    std::uint32_t* out = sink->Row(y);
    JSAMPROW row = fourChannels ? state->cmyk.data() : reinterpret_cast<JSAMPROW>(out);
    jpeg_read_scanlines(&info, &row, 1);
    if (fourChannels)
      for (JDIMENSION x = 0; x < info.output_width; ++x) out[x] = FromCmyk(state->cmyk.data() + x * 4, inverted);
    sink->Done(y);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  delete state;
  if (truncated) *truncated = err.endedEarly;
  return 0;
}

int DecodeJpeg(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error, int eighths,
               bool* truncated) {
  ImageFrame frame;
  FrameSink sink(&frame);
  if (ReadJpegRows(data, size, eighths, &sink, error, truncated) < 0) return -1;
  frames->push_back(std::move(frame));
  return 0;
}

int EncodeJpeg(const ImageFrame& frame, int quality, std::vector<std::uint8_t>* out, std::string* error) {
  // A picture of greys alone (a page of text) is written with one channel:
  // smaller, and nothing of it lost.
  bool grey = true;
  for (size_t i = 0; grey && i < frame.pixels.size(); ++i) {
    const std::uint32_t p = frame.pixels[i];
    grey = ((p >> 16) & 0xFF) == (p & 0xFF) && ((p >> 8) & 0xFF) == (p & 0xFF);
  }
  std::vector<std::uint8_t> greyRow(grey ? static_cast<size_t>(frame.width) : 0);
  jpeg_compress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.emit_message = OnEmit;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(err.jump)) {
    *error = std::string("JPEG: ") + err.message;
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return -1;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(frame.width);
  info.image_height = static_cast<JDIMENSION>(frame.height);
  info.input_components = grey ? 1 : 4;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint32_t* pixels = frame.Row(static_cast<int>(info.next_scanline));
    JSAMPROW row;
    if (grey) {
      for (int x = 0; x < frame.width; ++x) greyRow[static_cast<size_t>(x)] = static_cast<std::uint8_t>(pixels[x]);
      row = greyRow.data();
    } else {
      row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(pixels));
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out->assign(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return 0;
}

}  // namespace platform
