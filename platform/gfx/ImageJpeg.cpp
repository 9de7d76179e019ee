// JPEG through libjpeg (libjpeg-turbo's BGRA output spares a conversion).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/gfx/Image.h"

namespace platform {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings of damaged files are not printed

}  // namespace

bool ReadJpegSize(const std::uint8_t* data, size_t size, int* width, int* height) {
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.output_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  *width = static_cast<int>(info.image_width);
  *height = static_cast<int>(info.image_height);
  jpeg_destroy_decompress(&info);
  return true;
}

int DecodeJpeg(const std::uint8_t* data, size_t size, std::vector<ImageFrame>* frames, std::string* error,
               int eighths) {
  jpeg_decompress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.output_message = OnMessage;
  // Everything touched after setjmp lives outside this frame's locals that
  // change, so the long jump leaves nothing half made.
  auto* frame = new ImageFrame();
  if (setjmp(err.jump)) {
    *error = std::string("JPEG: ") + err.message;
    jpeg_destroy_decompress(&info);
    delete frame;
    return -1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRA;
  info.scale_num = static_cast<unsigned>(eighths < 1 ? 1 : eighths > 8 ? 8 : eighths);
  info.scale_denom = 8;
  jpeg_start_decompress(&info);
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > Image::kMaxSide ||
      info.output_height > Image::kMaxSide ||
      static_cast<long>(info.output_width) * info.output_height > Image::kMaxPixels) {
    *error = "JPEG: picture too large";
    jpeg_destroy_decompress(&info);
    delete frame;
    return -1;
  }
  frame->width = static_cast<int>(info.output_width);
  frame->height = static_cast<int>(info.output_height);
  FillPixels(frame->pixels, static_cast<size_t>(frame->width) * frame->height, 0xFF000000u);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(frame->Row(static_cast<int>(info.output_scanline)));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  frames->push_back(std::move(*frame));
  delete frame;
  return 0;
}

int EncodeJpeg(const ImageFrame& frame, int quality, std::vector<std::uint8_t>* out, std::string* error) {
  jpeg_compress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnError;
  err.base.output_message = OnMessage;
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
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(frame.Row(static_cast<int>(info.next_scanline))));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out->assign(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return 0;
}

}  // namespace platform
