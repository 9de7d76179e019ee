#include <iconv.h>

#include <cerrno>

#include "module/DocumentManager/CFileTxt.h"
#include "platform/Text.h"

namespace Document2Image {
namespace {

bool IsValidUtf8(const std::string& s)
{
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

std::u16string FromUtf16(const std::string& bytes, size_t start, bool bigEndian)
{
  std::u16string out;
  out.reserve((bytes.size() - start) / 2);
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

std::u16string FromGb18030(const std::string& bytes)
{
  iconv_t cd = ::iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return platform::utf8_to_utf16(bytes);
  std::string out;
  std::string in = bytes;
  char* src = in.data();
  size_t left = in.size();
  char buffer[16384];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t r = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A byte that is no character: shown as a replacement, then go on.
      out += "\xEF\xBF\xBD";
      ++src;
      --left;
    }
  }
  ::iconv_close(cd);
  return platform::utf8_to_utf16(out);
}

}  // namespace

std::u16string DecodeTextFile(const std::string& bytes)
{
  auto starts = [&](const char* mark, size_t n) { return bytes.compare(0, n, mark, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return platform::utf8_to_utf16(std::string_view(bytes).substr(3));
  if (starts("\xFF\xFE", 2)) return FromUtf16(bytes, 2, false);
  if (starts("\xFE\xFF", 2)) return FromUtf16(bytes, 2, true);
  if (IsValidUtf8(bytes)) return platform::utf8_to_utf16(bytes);
  return FromGb18030(bytes);
}

std::vector<std::u16string> SplitLines(const std::u16string& text)
{
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    const bool last = end == std::u16string::npos;
    if (last) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace Document2Image
