/*
 * Reads the orientation tag from a photo's EXIF data with libexif and builds a new picture with
 * every pixel moved to where that orientation puts it. Values that are absent, malformed or out of
 * range come back as 1, and Upright copies any value outside 2 to 8 unchanged.
 */
#include "module/DocumentManager/PictureOrientation.h"

#include <libexif/exif-data.h>

namespace DocumentManager {

int ExifOrientation(const std::uint8_t* data, size_t size) {
  // libexif takes an unsigned int length, so larger buffers are treated as carrying no
  // orientation.
  if (size > 0xFFFFFFFFu) return 1;
  ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned int>(size));
  if (!exif) return 1;
  int orientation = 1;
  // The format and size checks ensure two bytes are there before exif_get_short reads them.
  if (ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
      entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  exif_data_unref(exif);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

platform::Image Upright(const platform::Image& picture, int orientation) {
  const int w = picture.Width(), h = picture.Height();
  // Orientations 5 to 8 transpose, so the output's width is the input's height.
  const bool across = orientation >= 5;  // the sides swap
  platform::Image out;
  out.Create(across ? h : w, across ? w : h);
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* row = picture.Row(y);
    for (int x = 0; x < w; ++x) {
      int tx = x, ty = y;
      switch (orientation) {
        case 2:
          tx = w - 1 - x;
          break;
        case 3:
          tx = w - 1 - x, ty = h - 1 - y;
          break;
        case 4:
          ty = h - 1 - y;
          break;
        case 5:
          tx = y, ty = x;
          break;
        case 6:
          // Example for 6: with w 4 and h 3, source (0, 0) lands at (2, 0), so the top-left corner
          // goes to the top right, a quarter turn clockwise.
          tx = h - 1 - y, ty = x;
          break;
        case 7:
          tx = h - 1 - y, ty = w - 1 - x;
          break;
        case 8:
          tx = y, ty = w - 1 - x;
          break;
        default:
          break;
      }
      out.Row(ty)[tx] = row[x];
    }
  }
  return out;
}

}  // namespace DocumentManager
