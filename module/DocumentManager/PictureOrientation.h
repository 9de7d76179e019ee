#pragma once
// A photo as its camera was held: the orientation its EXIF data records,
// and the picture turned and mirrored by it. The EXIF data is the file's,
// read from untrusted bytes.
#include <cstddef>
#include <cstdint>

#include "platform/gfx/Image.h"

namespace DocumentManager {

// The orientation in the EXIF data of a JPEG file's bytes: 1 (upright) when
// they tell none or tell something outside 1 to 8.
int ExifOrientation(const std::uint8_t* data, size_t size);
// The picture as the camera was held: turned and mirrored by `orientation`
// (5 to 8 swap its sides); any other value gives it as it is.
platform::Image Upright(const platform::Image& picture, int orientation);

}  // namespace DocumentManager
