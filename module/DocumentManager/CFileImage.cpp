/*
 * Reads a picture file through a memory mapping, checks its header, decodes it at the size its
 * page gets and turns a JPEG upright by its EXIF orientation; each failure sets a conversion code
 * and a detail. The GIF and BMP converters call ReadPicture in Open and keep the decoded picture
 * and its PictureInfo until Close, so ToImage only writes. It returns the source itself when that
 * passes through, and otherwise writes a GIF or JPEG beside it. A picture that failed to read is
 * left empty, which makes ToImage return 0.
 */
#include "module/DocumentManager/CFileImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/Logging.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "module/DocumentManager/DocsLog.h"
#include "module/DocumentManager/IConverterFront.h"
#include "module/DocumentManager/PageImage.h"
#include "module/DocumentManager/PictureOrientation.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"

namespace Document2Image {
namespace {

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
      // Each pixel is 32 bits with alpha in the top byte. The three colour bytes at shifts 16, 8
      // and 0 are written out in that order.
      const std::uint32_t p = row[x], a = p >> 24;
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
        // This is a rounded blend over white. A black channel at alpha 128 gives (0 + 255*127 +
        // 127) / 255 = 127; alpha 0 gives 255; alpha 255 gives the channel unchanged.
        out[c] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }
  return rgb;
}

// Writes the page as a JPEG that fits the image service.
bool WriteJpegPage(platform::Image& picture, const std::u16string& target) {
  const std::string to = platform::native_path(target);
  std::string done, error;
  if (!DocumentManager::WritePageJpeg(picture, to, done, error)) {
    LOG4CPLUS_WARN(DocsLog(), error);
    return false;
  }
  if (!done.empty()) LOG4CPLUS_INFO(DocsLog(), "the page image " << to << " fits the image service at " << done);
  return true;
}

}  // namespace

bool ReadPicture(const std::u16string& path, PictureInfo& info, platform::Image& picture, int& failure,
                 std::u16string& detail) {
  failure = 0;
  detail.clear();
  // Everything is reset first, so after any failure the caller's info holds no size or orientation
  // left from an earlier picture.
  info = PictureInfo();
  const std::string native = platform::native_path(path);
  platform::MappedFile file;
  if (!file.Open(native)) {
    const int error = errno;
    LOG4CPLUS_WARN(DocsLog(), "the picture " << native << " cannot be read: " << std::strerror(error));
    failure = DocumentManager::CONVERT_FILE_UNREADABLE;
    detail = platform::utf8_to_utf16(std::strerror(error));
    return false;
  }
  info.fileSize = static_cast<long>(file.Size());
  if (file.Size() == 0) {
    LOG4CPLUS_WARN(DocsLog(), "the picture " << native << " is empty");
    failure = DocumentManager::CONVERT_FILE_EMPTY;
    return false;
  }
  if (!platform::Image::ReadHeader(file.Data(), file.Size(), &info.header)) {
    const platform::ImageFormat format = platform::Image::FormatFromData(file.Data(), file.Size());
    const std::u16string content = DocumentManager::DescribeContent(file.Data(), file.Size());
    // A recognised format whose content DescribeContent can name is treated as a damaged picture;
    // otherwise the file is treated as no picture at all.
    if (format != platform::ImageFormat::Unknown && !content.empty()) {
      LOG4CPLUS_WARN(DocsLog(), "the picture " << native << " cannot be read: its header is damaged");
      failure = DocumentManager::CONVERT_PICTURE_UNREADABLE;
      detail = DocumentManager::DescribePictureFailure(format, 0, 0, "no readable header");
    } else {
      LOG4CPLUS_WARN(DocsLog(), "the picture " << native << " is no picture");
      failure = DocumentManager::CONVERT_TYPE_UNSUPPORTED;
      detail = u"它的内容不是图片" + (content.empty() ? std::u16string() : u"，而是" + content);
    }
    return false;
  }
  const platform::ImageHeader& h = info.header;
  // FitPageSize gives the decode size; NeedsScaling later compares it with the size in the header.
  info.fit = DocumentManager::FitPageSize(h.width, h.height);
  if (picture.DecodeFitted(file.Data(), file.Size(), info.fit.width, info.fit.height) != 0 || picture.Truncated()) {
    const std::string reason = picture.Truncated() ? "the data ends before the picture" : picture.Error();
    LOG4CPLUS_WARN(DocsLog(),
                   "the picture " << native << " (" << h.width << " x " << h.height << ") cannot be read: " << reason);
    // The decoder's message picks the code. Text containing "too large" gives
    // CONVERT_PICTURE_TOO_LARGE; anything else, truncation included, gives
    // CONVERT_PICTURE_UNREADABLE.
    failure = reason.find("too large") != std::string::npos ? DocumentManager::CONVERT_PICTURE_TOO_LARGE
                                                            : DocumentManager::CONVERT_PICTURE_UNREADABLE;
    detail = DocumentManager::DescribePictureFailure(h.format, h.width, h.height, reason);
    // The half-decoded picture is dropped, so ToImage later finds it empty and returns 0.
    picture = platform::Image();
    return false;
  }
  if (info.NeedsScaling())
    LOG4CPLUS_INFO(DocsLog(), "the picture " << native << " (" << h.width << " x " << h.height << ") is shown at "
                                             << picture.Width() << " x " << picture.Height());
  // A phone photo is stored as the sensor saw it, with how the phone was
  // held beside it: its page shows it as it was taken.
  if (h.format == platform::ImageFormat::Jpeg)
    info.orientation = DocumentManager::ExifOrientation(file.Data(), file.Size());
  // Orientation stays 1 for every format but JPEG, because info was reset above.
  if (info.orientation != 1) {
    LOG4CPLUS_INFO(DocsLog(),
                   "the picture " << native << " is turned upright (orientation " << info.orientation << ")");
    picture = DocumentManager::Upright(picture, info.orientation);
  }
  return true;
}

int CFileGIF::Open(const std::u16string& path, int& pageCount) {
  outputFolder_ = FolderOf(path);
  source_ = path;
  // The counts are cleared before reading, so a failed Open reports no pages. outputFolder_ is the
  // folder of the path, where page images are written.
  pageCount_ = pageCount = 0;
  if (!ReadPicture(path, info_, picture_, failure_, failureDetail_)) return 0;
  pageCount_ = pageCount = 1;
  return 1;
}

int CFileGIF::ToImage(int, std::u16string& image) {
  failure_ = 0;
  if (picture_.Empty()) return 0;
  // The page number is ignored, since a picture has one page. A picture that passes through is its
  // own page image, and nothing is written.
  if (info_.PassesThrough()) {
    image = source_;
    return 1;
  }
  // A GIF made smaller stays a GIF, with a palette chosen from the page,
  // while that fits; anything else is a JPEG.
  if (info_.header.format == platform::ImageFormat::Gif) {
    image = MakeImageName(1, "gif");
    DocumentManager::IndexedImage indexed;
    // Transparency is flattened onto white before the palette is chosen.
    DocumentManager::QuantizePage(OnWhite(picture_), indexed);
    std::string error;
    const std::string to = platform::native_path(image);
    if (!DocumentManager::WriteGif(indexed, to, error)) {
      LOG4CPLUS_WARN(DocsLog(), error);
      return 0;
    }
    // A GIF over the size limit is deleted, and the page falls through to a JPEG with its own
    // name.
    if (platform::file_size(to) <= DocumentManager::kPageImageMaxBytes) return 1;
    std::remove(to.c_str());
  }
  image = MakeImageName(1, "jpg");
  return WriteJpegPage(picture_, image) ? 1 : 0;
}

int CFileGIF::Close() {
  picture_ = platform::Image();
  return 1;
}

int CFileBmp::Open(const std::u16string& path, int& pageCount) {
  outputFolder_ = FolderOf(path);
  source_ = path;
  pageCount_ = pageCount = 0;
  if (!ReadPicture(path, info_, picture_, failure_, failureDetail_)) return 0;
  pageCount_ = pageCount = 1;
  return 1;
}

int CFileBmp::ToImage(int, std::u16string& image) {
  failure_ = 0;
  // The name swaps the last three characters for jpg, so scan.bmp gives scan.jpg beside the
  // source. It is set even when nothing is written.
  image = source_.size() >= 3 ? source_.substr(0, source_.size() - 3) + u"jpg" : source_ + u"jpg";
  if (picture_.Empty()) return 0;
  return WriteJpegPage(picture_, image) ? 1 : 0;
}

int CFileBmp::Close() {
  // Releasing the picture frees its pixels. Close can run more than once, since the destructor
  // also calls it.
  picture_ = platform::Image();
  return 1;
}

}  // namespace Document2Image
