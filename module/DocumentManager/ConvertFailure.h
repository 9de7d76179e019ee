#pragma once
// Why a document could not be opened, in the words the teacher reads: each
// conversion error code with the converter's own account of the file (its
// real type and what is wrong with it) where there is one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/Image.h"

namespace DocumentManager {

// The text of a failed conversion: `code` is one of the conversion error
// codes, `detail` a converter's FailureDetail (may be empty).
std::u16string ConvertFailureText(int code, const std::u16string& detail);

// What a file's bytes are, by their first bytes: "PNG 图片", "PDF 文档",
// "ZIP 压缩包" and the like; empty when nothing is recognised.
std::u16string DescribeContent(const std::uint8_t* data, size_t size);

// "它的内容是" and `content`, a space between them where the content starts
// with a Latin name ("它的内容是 PNG 图片", "它的内容是旧版 Office 文档").
std::u16string ContentIsText(const std::u16string& content);

// What went wrong with a picture, from the decoder's reason: its type, and
// whether it was cut short, too large or damaged, in the teacher's words
// only (the decoder's own reason goes to the log).
std::u16string DescribePictureFailure(platform::ImageFormat format, int width, int height, const std::string& reason);

}  // namespace DocumentManager
