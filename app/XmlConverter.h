#pragma once
// Conversion between the document's UTF-16 text and the bytes of a file,
// through code-page numbers as the settings files name them. The code pages
// are carried out by iconv.

#include <cstdint>
#include <string>
#include <string_view>

// Code page of an encoding name: 0 for an empty name (the ANSI code page),
// 65005 for any name starting "UTF-32", -1 when the name is unknown.
int32_t CodePageFromName(std::u16string_view name);

// The code page that stands in for the Windows "active ANSI code page": files
// without a declaration that are not UTF-8 came from Chinese Windows systems.
inline constexpr int32_t kAnsiCodePage = 936;

// The iconv name of a code page, or nullptr when iconv has no converter for it.
const char* IconvNameForCodePage(int32_t codePage);

// Every byte of 0x80 or above starts a complete sequence of the right length
// whose following bytes are 10xxxxxx.
bool IsValidUtf8(std::string_view bytes);

class XmlConverter {
 public:
  // Encoding names as in a declaration; unknown names mean the ANSI code page.
  explicit XmlConverter(std::u16string_view encoding);

  // Bytes of the encoding to UTF-16. Invalid sequences become U+FFFD.
  std::u16string ToUtf16(std::string_view bytes);
  // UTF-16 to bytes of the encoding. A character without mapping is written
  // as "?" and sets Lost().
  std::string FromUtf16(std::u16string_view text);

  // False when the code page names no converter of this system (a Windows
  // code page iconv does not have): converting would produce other text, so
  // callers refuse the file instead. Names not in the table at all stand for
  // the ANSI code page and are supported.
  bool Supported() const;

  bool Lost() const { return lost_; }
  int32_t CodePage() const { return codePage_; }

 private:
  int32_t codePage_;
  bool lost_ = false;
};
