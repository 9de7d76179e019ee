#include "module/DocumentManager/CFileImage.h"

#include "app/Logging.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"

namespace Document2Image {

int CFileGIF::Open(const std::u16string& path, int& pageCount) {
  outputFolder_ = FolderOf(path);
  source_ = path;
  pageCount_ = pageCount = 1;
  return 1;
}

int CFileGIF::ToImage(int, std::u16string& image) {
  image = source_;
  return 1;
}

int CFileBmp::Open(const std::u16string& path, int& pageCount) {
  outputFolder_ = FolderOf(path);
  source_ = path;
  pageCount_ = pageCount = 1;
  return 1;
}

int CFileBmp::ToImage(int, std::u16string& image) {
  image = source_.size() >= 3 ? source_.substr(0, source_.size() - 3) + u"jpg" : source_ + u"jpg";
  const std::string from = platform::native_path(platform::utf16_to_utf8(source_));
  const std::string to = platform::native_path(platform::utf16_to_utf8(image));
  platform::Image picture;
  if (picture.Load(from, platform::ImageFormat::Bmp) != 0) {
    LOG4CPLUS_WARN(g_Logger, "cannot read the picture " << from << ": " << picture.Error());
    return 0;
  }
  if (picture.Save(to, platform::ImageFormat::Jpeg) != 0) {
    LOG4CPLUS_WARN(g_Logger, "cannot write " << to << ": " << picture.Error());
    return 0;
  }
  return 1;
}

}  // namespace Document2Image
