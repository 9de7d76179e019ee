/*
 * Turns a conversion error code into the message the teacher reads, adding the converter's detail
 * where the wording has room for it. It also builds the pieces such detail can be made of.
 * DescribeContent names a file's real type from its first bytes, first through the platform's
 * image sniffing and then through a table of signatures. ContentIsText wraps that name into a
 * sentence, and DescribePictureFailure turns a decoder's English reason into a sentence about the
 * picture.
 */
#include "module/DocumentManager/ConvertFailure.h"

#include <cstdio>
#include <cstring>

#include "module/DocumentManager/IConverterFront.h"
#include "platform/Text.h"

namespace DocumentManager {
namespace {

std::u16string U(const std::string& utf8) { return platform::utf8_to_utf16(utf8); }

// ICO and CUR share one name. Any other format gives an empty name, which DescribePictureFailure
// replaces with "这个文件".
const char16_t* FormatName(platform::ImageFormat format) {
  switch (format) {
    case platform::ImageFormat::Bmp:
      return u"BMP";
    case platform::ImageFormat::Gif:
      return u"GIF";
    case platform::ImageFormat::Jpeg:
      return u"JPEG";
    case platform::ImageFormat::Png:
      return u"PNG";
    case platform::ImageFormat::Ico:
    case platform::ImageFormat::Cur:
      return u"图标";
    default:
      return u"";
  }
}

// The size test comes first, so a file shorter than the signature plus its offset is never
// compared. The offset lets a signature match further in, as the MP4 one does at byte 4.
bool Starts(const std::uint8_t* data, size_t size, const char* magic, size_t n, size_t at = 0) {
  return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

}  // namespace

std::u16string ConvertFailureText(int code, const std::u16string& detail) {
  // The full-width colon goes in only when there is a detail, so codes given no detail end without
  // a dangling colon.
  const std::u16string said = detail.empty() ? u"" : u"：" + detail;
  switch (code) {
    case CONVERT_OPEN_FAILED:
      return u"打开文档失败，出现该问题的原因可能是您未安装OFFICE软件，或安装的OFFICE软件版本不兼容";
    case CONVERT_NO_PAGES:
      return u"您打开的可能是一个空文档";
    case CONVERT_NO_IMAGE:
      return u"文档转图片失败，出现该问题的原因可能是您未安装OFFICE软件，或安装的OFFICE软件版本不兼容";
    case CONVERT_NAMING_FAILED:
      return u"打开文档失败";
    case CONVERT_PICTURE_TOO_LARGE:
      return u"图片太大，无法打开" + said + u"。请把图片缩小后再打开。";
    case CONVERT_PICTURE_UNREADABLE:
      // An empty detail gets a default reason here (the PDF case does the same) instead of
      // nothing.
      return u"无法读取这张图片" + (detail.empty() ? u"：文件可能已损坏" : said) + u"。请换一个完好的文件再打开。";
    case CONVERT_FILE_EMPTY:
      return u"这个文件是空的（0 字节），没有可以显示的内容";
    case CONVERT_TYPE_UNSUPPORTED:
      return u"不支持打开这种文件" + said +
             u"。可以打开的有：PPT、Word、Excel、PDF 文档，文本文件，以及 JPG、GIF、BMP 图片。";
    case CONVERT_NOT_TEXT:
      return u"这个文件不是文本，无法作为文本打开" + said;
    case CONVERT_FILE_UNREADABLE:
      return u"无法读取这个文件" + said;
    case CONVERT_TOO_MANY_PAGES:
      return u"文档超过32767页，无法在教室中打开。请把它分成几个较小的文档再打开";
    case CONVERT_PDF_DAMAGED:
      return u"无法打开这个 PDF 文档" + (detail.empty() ? u"：文件已损坏" : said) + u"。请换一个完好的文件再打开。";
    case CONVERT_NOT_PDF:
      return u"这个文件不是 PDF 文档，无法打开" + said;
    case CONVERT_PDF_READER_MISSING:
      return u"无法打开 PDF 文档：这台电脑没有安装 PDF 组件（poppler-utils）";
    case CONVERT_TEXT_TOO_LARGE:
      return u"文本文件太大，无法打开" + said + u"。能打开的文本文件最大为 64 MiB。";
    case CONVERT_NOT_OFFICE:
      return u"这个文件不是 Office 文档，无法打开" + said;
    case CONVERT_OFFICE_DAMAGED:
      return u"这个 Office 文档已损坏，无法打开" + said + u"。请换一个完好的文件再打开。";
    case CONVERT_OFFICE_LOCKED:
      return u"这个 Office 文档设有打开密码，无法打开。请在 Office 里去掉它的密码（另存一份不加密的）后再打开。";
    case CONVERT_OFFICE_TOO_LARGE:
      return u"这个 Office 文档解压后太大，无法打开" + said + u"。";
    default:
      return u"";
  }
}

std::u16string DescribeContent(const std::uint8_t* data, size_t size) {
  // A null or empty buffer names nothing, before any sniffing reads it.
  if (data == nullptr || size == 0) return {};
  const platform::ImageFormat picture = platform::Image::FormatFromData(data, size);
  int width = 0, height = 0;
  // "BM" alone begins many texts: a BMP is one whose header reads.
  if (picture != platform::ImageFormat::Unknown &&
      (picture != platform::ImageFormat::Bmp || platform::Image::ReadSize(data, size, &width, &height)))
    return std::u16string(FormatName(picture)) + u" 图片";
  struct Magic {
    const char* bytes;
    size_t length;
    size_t at;
    const char16_t* name;
  };
  // Entries are tried in order and the first match wins. Each entry gives its byte count and the
  // offset at which its signature must appear.
  static const Magic kMagic[] = {
      {"%PDF-", 5, 0, u"PDF 文档"},
      {"PK\x03\x04", 4, 0, u"ZIP 压缩包（或新版 Office 文档）"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, 0, u"旧版 Office 文档"},
      {"Rar!\x1A\x07", 6, 0, u"RAR 压缩包"},
      {"7z\xBC\xAF\x27\x1C", 6, 0, u"7z 压缩包"},
      {"\x1F\x8B", 2, 0, u"gzip 压缩文件"},
      {"\x7F"
       "ELF",
       4, 0, u"程序"},
      {"MZ", 2, 0, u"Windows 程序"},
      {"ID3", 3, 0, u"MP3 音频"},
      {"ftyp", 4, 4, u"MP4 视频"},
      {"RIFF", 4, 0, u"RIFF 媒体文件（WAV 或 AVI）"},
  };
  for (const Magic& m : kMagic)
    if (Starts(data, size, m.bytes, m.length, m.at)) return m.name;
  return {};
}

std::u16string ContentIsText(const std::u16string& content) {
  // A space follows only when the first character is below 0x80. "PNG 图片" gives "它的内容是 PNG 图片", a
  // Chinese name is joined directly, and empty content gets no space.
  const bool latin = !content.empty() && content[0] < 0x80;
  return (latin ? u"它的内容是 " : u"它的内容是") + content;
}

std::u16string DescribePictureFailure(platform::ImageFormat format, int width, int height, const std::string& reason) {
  const std::u16string type = FormatName(format);
  const std::u16string picture = type.empty() ? u"这个文件" : u"这张 " + type + u" 图片";
  // A frame of an animation too large to read is told with its own size.
  int frame = 0, frameWidth = 0, frameHeight = 0;
  // Only a reason that says "too large" and yields all three numbers takes this path. "GIF: frame
  // 3 of 5000 x 4000" reports frame 3 at 5000 x 4000 pixels instead of the picture's own size.
  if (reason.find("too large") != std::string::npos &&
      std::sscanf(reason.c_str(), "GIF: frame %d of %d x %d", &frame, &frameWidth, &frameHeight) == 3)
    return picture + u"的第 " + U(std::to_string(frame)) + u" 帧有 " + U(std::to_string(frameWidth)) + u" x " +
           U(std::to_string(frameHeight)) + u" 像素，超出能读取的大小";
  // Otherwise the caller's size is shown, but only when both sides are positive. A too-large
  // reason without them falls through to the damaged message.
  if (reason.find("too large") != std::string::npos && width > 0 && height > 0) {
    const std::u16string size = U(std::to_string(width)) + u" x " + U(std::to_string(height)) + u" 像素";
    if (reason.find("interlaced") != std::string::npos)
      return picture + u"是隔行存储的，有 " + size + u"，这样大的隔行图片无法读取；另存为不隔行的图片即可打开";
    return picture + u"有 " + size + u"，超出能读取的大小";
  }
  if (reason.find("ends before") != std::string::npos)
    return picture + u"不完整：文件在图片结束之前就断了，可能没有下载或复制完";
  // The decoder's own words stay in the log: the teacher reads only what they mean.
  return picture + u"已损坏，无法读取";
}

}  // namespace DocumentManager
