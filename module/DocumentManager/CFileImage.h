#pragma once
// Pictures as one-page documents: a GIF or JPEG is its own page image; a
// BMP becomes a JPEG copy. A picture larger than a page picture may be (a
// panorama, a phone photo of a hundred megapixels, a scan) is made smaller
// to fit, its aspect kept: a JPEG is decoded at a reduced size by the decoder
// itself and written again as a JPEG, a GIF is scaled and written again as a
// GIF. A file that is no picture, or a picture too large to be read at all,
// is refused when it is opened, with the reason as the failure code.
#include <string>

#include "module/DocumentManager/CFileBase.h"
#include "module/DocumentManager/PageImage.h"
#include "platform/gfx/Image.h"

namespace Document2Image {

// A picture file as its header describes it, and the size its page gets.
struct PictureInfo {
  int width = 0;
  int height = 0;
  platform::ImageFormat format = platform::ImageFormat::Unknown;
  DocumentManager::PageSize fit;
  bool NeedsScaling() const { return fit.width != width || fit.height != height; }
};

// Reads the picture's header: false, with `failure` set to the conversion's
// error code, when it is no picture or too large to be read.
bool CheckPicture(const std::u16string& path, int& failure, PictureInfo& info);
// Writes the picture at its page's size as a GIF (`keepGif`) or a JPEG.
bool WritePicturePage(const std::u16string& source, const PictureInfo& info, const std::u16string& target, bool keepGif,
                      int& failure);

class CFileGIF : public CFileBase {
 public:
  ~CFileGIF() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override { return 1; }

 private:
  std::u16string source_;
  PictureInfo info_;
};

class CFileBmp : public CFileBase {
 public:
  ~CFileBmp() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override { return 1; }

 private:
  std::u16string source_;
  PictureInfo info_;
};

}  // namespace Document2Image
