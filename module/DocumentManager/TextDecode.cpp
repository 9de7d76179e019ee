#include <iconv.h>

#include <cerrno>
#include <string_view>

#include "module/DocumentManager/CFileTxt.h"
#include "platform/Text.h"

namespace Document2Image {
namespace {

// UTF-8 decoding that never fails: a byte that starts no valid sequence
// (with what follows of a cut-off sequence) becomes U+FFFD and is counted
// as stray; `multibyte` counts the valid
// sequences of more than one byte.
struct Utf8Reading {
  std::u16string text;
  size_t stray = 0;
  size_t multibyte = 0;
};

Utf8Reading ReadUtf8(std::string_view s, bool keepText) {
  Utf8Reading r;
  if (keepText) r.text.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (keepText) r.text.push_back(c);
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    }
    bool valid = extra > 0 && i + extra < n;
    for (size_t k = 1; valid && k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (valid && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                  (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      valid = false;
    if (!valid) {
      // A broken sequence is one stray character, however much of it is there.
      size_t skip = 1;
      while (skip <= extra && i + skip < n && (static_cast<unsigned char>(s[i + skip]) & 0xC0) == 0x80) ++skip;
      ++r.stray;
      if (keepText) r.text.push_back(u'\uFFFD');
      i += skip;
      continue;
    }
    ++r.multibyte;
    if (keepText) {
      if (cp >= 0x10000) {
        cp -= 0x10000;
        r.text.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        r.text.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        r.text.push_back(static_cast<char16_t>(cp));
      }
    }
    i += extra + 1;
  }
  return r;
}

// UTF-8 it is when stray bytes are no more than the valid sequences:
// GB18030 text read as UTF-8 is almost all stray bytes (about two for each
// character, one character in ten or so valid by chance), while a UTF-8 file
// with a stray byte or two (a pasted Latin-1 letter, a cut-off character)
// is mostly valid sequences. A file of ASCII with a few stray bytes only is
// not UTF-8: an English text with a Chinese name in it (GB18030), or with
// accented letters (Windows-1252).
bool MostlyUtf8(const Utf8Reading& r) { return r.stray == 0 || r.stray <= r.multibyte; }

// Whether a UTF-16 code unit is a character that text written here holds:
// ASCII text and white space, Latin, Greek and Cyrillic letters, the usual
// punctuation and symbols, kana, Hangul and the Chinese characters with
// their punctuation and full-width forms. Read the wrong way round, Chinese
// text gives about four units in ten outside these, and the NUL-ended units
// of its line ends (0x0D00, 0x0A00) are all outside them.
bool PlausibleUnit(char16_t u) {
  struct Range {
    char16_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x0009, 0x000A}, {0x000D, 0x000D}, {0x0020, 0x007E}, {0x00A0, 0x024F}, {0x0370, 0x052F}, {0x2010, 0x2027},
      {0x2030, 0x205E}, {0x20A0, 0x20BF}, {0x2100, 0x23FF}, {0x2460, 0x27BF}, {0x2E80, 0x2FDF}, {0x3000, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFFEF},
  };
  for (const Range& r : kRanges)
    if (u >= r.first && u <= r.last) return true;
  return false;
}

// Units of a reading that are no text: outside the ranges above, or half of
// a surrogate pair without its other half.
size_t ImplausibleUnits(std::string_view bytes, bool bigEndian) {
  size_t bad = 0;
  bool pendingHigh = false;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const auto u = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (pendingHigh && !low) ++bad;
    if (low ? !pendingHigh : !high && !PlausibleUnit(u)) ++bad;
    pendingHigh = high;
  }
  return bad + (pendingHigh ? 1 : 0);
}

// 0 for none, 1 for little-endian, 2 for big-endian. UTF-8 and GB18030 text
// has no NUL bytes at all, while UTF-16 text has them: the high byte of
// every ASCII letter, digit, space and line end, and the low byte of
// characters such as 一 (U+4E00). Which reading is text decides; where both
// or neither are, the side that carries most of the NULs (ASCII's high
// bytes) does.
int Utf16ByNuls(std::string_view bytes) {
  size_t even = 0, odd = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == 0) ++even;
    if (bytes[i + 1] == 0) ++odd;
  }
  const size_t pairs = bytes.size() / 2;
  // Rare NULs in a long file are damage, not an encoding.
  if (even + odd == 0 || (even + odd) * 256 < pairs) return 0;
  const size_t little = ImplausibleUnits(bytes, false), big = ImplausibleUnits(bytes, true);
  // One reading is text (at most one unit in sixteen odd) and the other less so.
  if (little * 16 <= pairs && little < big) return 1;
  if (big * 16 <= pairs && big < little) return 2;
  if (odd >= 4 * even) return 1;
  if (even >= 4 * odd) return 2;
  return 0;
}

// Whether a unit is one that Chinese text without line ends or ASCII is made
// of: ideographs, their punctuation and symbols, kana and full-width forms.
bool ChineseUnit(char16_t u) {
  return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x30FF) ||
         (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x2010 && u <= 0x2027) ||
         (u >= 0x2030 && u <= 0x205E) || (u >= 0xFE30 && u <= 0xFE4F);
}

// UTF-16 without a single NUL byte: Chinese text with no ASCII, not even a
// line end. 0 for none, 1 for little-endian, 2 for big-endian: the reading
// of which every unit is a Chinese character or its punctuation. GB18030
// text read so gives units of A1xx and above (its trail bytes), outside
// them; UTF-8 gives units of its continuation bytes, outside them too.
int Utf16ByPattern(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.size() % 2 != 0) return 0;
  for (const int order : {1, 2}) {
    bool all = true;
    for (size_t i = 0; all && i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]);
      const auto b = static_cast<unsigned char>(bytes[i + 1]);
      all = ChineseUnit(static_cast<char16_t>(order == 2 ? (a << 8) | b : (b << 8) | a));
    }
    if (all) return order;
  }
  return 0;
}

// Whether the bytes are GB18030 throughout: every byte of 0x80 and above a
// lead of a two- or four-byte sequence whose other bytes are in range, and
// some of the two-byte characters in the common range of GB2312, which
// Chinese text is made of. Latin-1 text whose accented letters happen to
// pair with the letters after them ("Müller", "naïve") pairs into the
// extension range alone.
bool Gb18030Throughout(std::string_view bytes) {
  size_t common = 0;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b == 0x80 || b == 0xFF || i + 1 >= bytes.size()) return false;
    const auto t = static_cast<unsigned char>(bytes[i + 1]);
    if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE)) {
      if (b >= 0xA1 && b <= 0xF7 && t >= 0xA1) ++common;
      i += 2;
      continue;
    }
    if (t < 0x30 || t > 0x39 || i + 3 >= bytes.size()) return false;
    const auto c = static_cast<unsigned char>(bytes[i + 2]), d = static_cast<unsigned char>(bytes[i + 3]);
    if (c < 0x81 || c > 0xFE || d < 0x30 || d > 0x39) return false;
    i += 4;
  }
  return common > 0;
}

// Windows-1252, the Latin text of Windows in the West: Latin-1 with
// printable characters where Latin-1 has controls (the five it leaves
// undefined shown as U+FFFD).
std::u16string FromWindows1252(std::string_view bytes) {
  static constexpr char16_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                         0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::u16string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b));
  }
  return out;
}

std::u16string FromUtf16(const std::string& bytes, size_t start, bool bigEndian) {
  std::u16string out;
  out.reserve((bytes.size() - start) / 2);
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

std::u16string FromGb18030(const std::string& bytes) {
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

std::u16string DecodeTextFile(const std::string& bytes) {
  auto starts = [&](const char* mark, size_t n) { return bytes.compare(0, n, mark, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return ReadUtf8(std::string_view(bytes).substr(3), true).text;
  if (starts("\xFF\xFE", 2)) return FromUtf16(bytes, 2, false);
  if (starts("\xFE\xFF", 2)) return FromUtf16(bytes, 2, true);
  if (const int utf16 = Utf16ByNuls(bytes)) return FromUtf16(bytes, 0, utf16 == 2);
  const Utf8Reading utf8 = ReadUtf8(bytes, false);
  if (utf8.stray == 0) return ReadUtf8(bytes, true).text;
  if (const int utf16 = Utf16ByPattern(bytes)) return FromUtf16(bytes, 0, utf16 == 2);
  if (MostlyUtf8(utf8)) return ReadUtf8(bytes, true).text;
  if (Gb18030Throughout(bytes)) return FromGb18030(bytes);
  return FromWindows1252(bytes);
}

bool LooksLikeText(const std::u16string& text) {
  size_t odd = 0;
  for (const char16_t c : text) {
    // Controls that no text holds (tab, line ends, form feed, the old end
    // of file mark and escape are text's own), and what no reading could read.
    const bool control =
        (c < 0x20 && c != u'\t' && c != u'\n' && c != 0x0B && c != 0x0C && c != u'\r' && c != 0x1A && c != 0x1B) ||
        (c >= 0x7F && c < 0xA0);
    odd += control || c == 0xFFFD;
  }
  // Text has a stray one now and then; a picture or an archive one in ten.
  return odd <= 4 || odd * 50 <= text.size();
}

std::vector<std::u16string> SplitLines(const std::u16string& text) {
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
