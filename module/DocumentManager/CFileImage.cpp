#include "module/DocumentManager/CFileImage.h"

#include <cmath>
#include <vector>

#include "app/Logging.h"
#include "module/DocumentManager/DocsLog.h"
#include "module/DocumentManager/IConverterFront.h"
#include "module/DocumentManager/PageImage.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"

namespace Document2Image {
namespace {

using DocumentManager::PageSize;

std::string Native(const std::u16string& path) { return platform::native_path(platform::utf16_to_utf8(path)); }

// What decoding a picture of this size in this format costs: JPEG pictures
// are decoded at the reduced size, the others whole.
bool DecoderTakes(platform::ImageFormat format, int width, int height, PageSize fit) {
  double w = width, h = height;
  if (format == platform::ImageFormat::Jpeg) {
    const int k = DocumentManager::JpegEighthsFor(width, height, fit);
    w = std::ceil(width * k / 8.0);
    h = std::ceil(height * k / 8.0);
  }
  return platform::Image::SizeAccepted(long(w), long(h));
}

// Opaque pixels as the page shows them: anything transparent lies on white.
DocumentManager::RgbImage OnWhite(const platform::Image& picture) {
  DocumentManager::RgbImage rgb;
  rgb.width = picture.Width();
  rgb.height = picture.Height();
  rgb.rgb.resize(static_cast<size_t>(rgb.width) * rgb.height * 3);
  uint8_t* out = rgb.rgb.data();
  for (int y = 0; y < rgb.height; ++y) {
    const std::uint32_t* row = picture.Row(y);
    for (int x = 0; x < rgb.width; ++x, out += 3) {
      const std::uint32_t p = row[x], a = p >> 24;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
        out[c] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }
  return rgb;
}

}  // namespace

bool CheckPicture(const std::u16string& path, int& failure, PictureInfo& info) {
  failure = 0;
  const std::string native = Native(path);
  std::vector<std::uint8_t> bytes;
  if (!platform::read_file_bytes(native, bytes) ||
      !platform::Image::ReadSize(bytes.data(), bytes.size(), &info.width, &info.height)) {
    LOG4CPLUS_WARN(DocsLog(), "the picture " << native << " cannot be read: no picture header");
    failure = DocumentManager::CONVERT_PICTURE_UNREADABLE;
    return false;
  }
  info.format = platform::Image::FormatFromData(bytes.data(), bytes.size());
  info.fit = DocumentManager::FitPageSize(info.width, info.height);
  if (!DecoderTakes(info.format, info.width, info.height, info.fit)) {
    LOG4CPLUS_WARN(DocsLog(), "the picture " << native << " is " << info.width << " x " << info.height
                                             << " pixels: too large to read");
    failure = DocumentManager::CONVERT_PICTURE_TOO_LARGE;
    return false;
  }
  return true;
}

bool WritePicturePage(const std::u16string& source, const PictureInfo& info, const std::u16string& target, bool keepGif,
                      int& failure) {
  failure = 0;
  const std::string from = Native(source), to = Native(target);
  platform::Image picture;
  const int eighths = info.format == platform::ImageFormat::Jpeg && info.NeedsScaling()
                          ? DocumentManager::JpegEighthsFor(info.width, info.height, info.fit)
                          : 8;
  if (picture.Load(from, platform::ImageFormat::Unknown, eighths) != 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot read the picture " << from << ": " << picture.Error());
    failure = DocumentManager::CONVERT_PICTURE_UNREADABLE;
    return false;
  }
  // A JPEG decoded small enough already is the page as it is.
  if (!DocumentManager::PageSizeAllowed(picture.Width(), picture.Height()) &&
      picture.Resample(info.fit.width, info.fit.height) != 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot scale the picture " << from << ": " << picture.Error());
    return false;
  }
  if (info.NeedsScaling())
    LOG4CPLUS_INFO(DocsLog(), "the picture " << from << " (" << info.width << " x " << info.height << ") is shown at "
                                             << picture.Width() << " x " << picture.Height());
  std::string error;
  if (keepGif) {
    // A GIF page stays a GIF, with a palette chosen from the page.
    DocumentManager::IndexedImage indexed;
    DocumentManager::QuantizePage(OnWhite(picture), indexed);
    if (!DocumentManager::WriteGif(indexed, to, error)) {
      LOG4CPLUS_WARN(DocsLog(), error);
      return false;
    }
    return true;
  }
  if (picture.Save(to, platform::ImageFormat::Jpeg) != 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot write " << to << ": " << picture.Error());
    return false;
  }
  return true;
}

int CFileGIF::Open(const std::u16string& path, int& pageCount) {
  outputFolder_ = FolderOf(path);
  source_ = path;
  pageCount_ = pageCount = 0;
  if (!CheckPicture(path, failure_, info_)) return 0;
  pageCount_ = pageCount = 1;
  return 1;
}

int CFileGIF::ToImage(int, std::u16string& image) {
  failure_ = 0;
  if (!info_.NeedsScaling()) {
    image = source_;
    return 1;
  }
  const bool gif = info_.format == platform::ImageFormat::Gif;
  image = MakeImageName(1, gif ? "gif" : "jpg");
  return WritePicturePage(source_, info_, image, gif, failure_) ? 1 : 0;
}

int CFileBmp::Open(const std::u16string& path, int& pageCount) {
  outputFolder_ = FolderOf(path);
  source_ = path;
  pageCount_ = pageCount = 0;
  if (!CheckPicture(path, failure_, info_)) return 0;
  pageCount_ = pageCount = 1;
  return 1;
}

int CFileBmp::ToImage(int, std::u16string& image) {
  failure_ = 0;
  image = source_.size() >= 3 ? source_.substr(0, source_.size() - 3) + u"jpg" : source_ + u"jpg";
  return WritePicturePage(source_, info_, image, false, failure_) ? 1 : 0;
}

}  // namespace Document2Image
