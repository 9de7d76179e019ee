#pragma once
// Pictures as one-page documents: a GIF or JPEG that fits a page as it is
// is its own page image; a BMP becomes a JPEG copy. A picture is decoded
// whole when it is opened, at the size its page gets and a row at a time (a
// phone photo, a panorama, a scan of seventy megapixels), so that a
// damaged one is refused then, with its type and what is wrong with it.
// One larger than a page may be is made smaller, its aspect kept; one whose
// file is larger than a page image may be (a 12-megapixel photo of 10 MB)
// is written again as a JPEG that fits; a CMYK JPEG is written again in RGB,
// which every board reads.
#include <string>

#include "module/DocumentManager/CFileBase.h"
#include "module/DocumentManager/PageImage.h"
#include "platform/gfx/Image.h"

namespace Document2Image {

// A picture file as its header describes it, and the size its page gets.
struct PictureInfo {
  platform::ImageHeader header;
  long fileSize = 0;
  DocumentManager::PageSize fit;
  bool NeedsScaling() const { return fit.width != header.width || fit.height != header.height; }
  // Whether the file can be its own page image: every board reads it as it
  // is, at its own size, and the image service takes it.
  bool PassesThrough() const {
    return !NeedsScaling() && !header.cmyk && orientation == 1 && fileSize <= DocumentManager::kPageImageMaxBytes;
  }
  // How the camera held a photo (EXIF orientation, 1 to 8): 1 is upright,
  // and a JPEG that tells none is upright too. The picture read is turned
  // upright; its header keeps the size as stored.
  int orientation = 1;
};

// Reads the picture at `path` whole, at its page's size, into `picture`.
// False, with `failure` set to a conversion error code and `detail` to what
// the teacher is told, when it is no picture or cannot be read.
bool ReadPicture(const std::u16string& path, PictureInfo& info, platform::Image& picture, int& failure,
                 std::u16string& detail);

class CFileGIF : public CFileBase {
 public:
  ~CFileGIF() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override;

 private:
  std::u16string source_;
  PictureInfo info_;
  platform::Image picture_;
};

class CFileBmp : public CFileBase {
 public:
  ~CFileBmp() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override;

 private:
  std::u16string source_;
  PictureInfo info_;
  platform::Image picture_;
};

}  // namespace Document2Image
