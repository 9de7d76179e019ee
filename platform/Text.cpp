#include "platform/Text.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one code point at `i`, advancing it; bad or overlong sequences and
// surrogates encoded in UTF-8 yield U+FFFD and consume one byte.
char32_t next_utf8(std::string_view in, size_t& i) {
  const auto b0 = static_cast<unsigned char>(in[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + extra >= in.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(in[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || is_surrogate(cp)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

char32_t next_utf16(std::u16string_view in, size_t& i) {
  const char32_t u = in[i++];
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
      const char32_t lo = in[i++];
      return 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    }
    return kReplacement;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return kReplacement;
  return u;
}

char32_t valid_or_replacement(char32_t c) { return (c > 0x10FFFF || is_surrogate(c)) ? kReplacement : c; }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) append_utf16(out, next_utf8(in, i));
  return out;
}

// Written through a pointer into room for the longest result: a skin's
// quarter megabyte of configuration goes through here while the first
// window waits for it, and a push per byte took several times as long.
std::string utf16_to_utf8(std::u16string_view in) {
  std::string out;
  out.resize(in.size() * 3);
  char* o = out.data();
  for (size_t i = 0; i < in.size();) {
    if (in[i] < 0x80) {
      *o++ = static_cast<char>(in[i++]);
      continue;
    }
    const char32_t c = next_utf16(in, i);
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // a pair of units becomes four bytes: within the three per unit
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::wstring utf8_to_wide(std::string_view in) {
  static_assert(sizeof(wchar_t) == 4, "wchar_t is expected to hold one code point");
  std::wstring out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) out.push_back(static_cast<wchar_t>(next_utf8(in, i)));
  return out;
}

std::string wide_to_utf8(std::wstring_view in) {
  std::string out;
  out.reserve(in.size() * 3);
  for (wchar_t w : in) append_utf8(out, valid_or_replacement(static_cast<char32_t>(w)));
  return out;
}

std::u16string wide_to_utf16(std::wstring_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (wchar_t w : in) append_utf16(out, valid_or_replacement(static_cast<char32_t>(w)));
  return out;
}

std::wstring utf16_to_wide(std::u16string_view in) {
  std::wstring out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) out.push_back(static_cast<wchar_t>(next_utf16(in, i)));
  return out;
}

std::u16string path_to_utf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t at = i;
    const char32_t c = next_utf8(bytes, i);
    // a byte no UTF-8 sequence takes is kept as its escape
    if (c == kReplacement && i == at + 1)
      out.push_back(static_cast<char16_t>(kPathByteEscape + static_cast<unsigned char>(bytes[at])));
    else
      append_utf16(out, c);
  }
  return out;
}

namespace {

bool is_byte_escape(char16_t u) { return u >= kPathByteEscape + 0x80 && u <= kPathByteEscape + 0xFF; }

}  // namespace

std::string utf16_to_path(std::u16string_view path) {
  std::string out;
  out.reserve(path.size() * 3);
  for (size_t i = 0; i < path.size();) {
    // an escape stands alone: a high surrogate before it would have taken
    // it as its pair
    if (is_byte_escape(path[i])) {
      out.push_back(static_cast<char>(path[i++] - kPathByteEscape));
      continue;
    }
    append_utf8(out, next_utf16(path, i));
  }
  return out;
}

std::u16string readable_path(std::u16string_view path) {
  bool escaped = false;
  for (const char16_t u : path) escaped = escaped || is_byte_escape(u);
  if (!escaped) return std::u16string(path);
  // Each name of the path read as a whole: its bytes may hold pairs that
  // happen to be UTF-8 as well (作业 in GBK ends in one).
  const std::string bytes = utf16_to_path(path);
  std::u16string out;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('/', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string name = bytes.substr(start, end - start);
    const std::u16string asUtf8 = path_to_utf16(name);
    bool valid = true;
    for (const char16_t u : asUtf8) valid = valid && !is_byte_escape(u);
    std::u16string shown = asUtf8;
    if (!valid) {
      // Names from archives made on Chinese Windows are GB18030 (GBK).
      shown = utf8_to_utf16(name);  // U+FFFD for what cannot be read
      iconv_t cd = ::iconv_open("UTF-8", "GB18030");
      if (cd != reinterpret_cast<iconv_t>(-1)) {
        std::string in = name, buffer(name.size() * 4 + 4, '\0');
        char* src = in.data();
        char* dst = buffer.data();
        size_t left = in.size(), room = buffer.size();
        if (::iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0)
          shown = utf8_to_utf16(std::string_view(buffer.data(), static_cast<size_t>(dst - buffer.data())));
        ::iconv_close(cd);
      }
    }
    out += shown;
    if (end == bytes.size()) break;
    out += u'/';
    start = end + 1;
  }
  return out;
}

size_t utf16_field_length(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return n;
}

size_t utf16_to_field(std::u16string_view text, char16_t* field, size_t capacity) {
  if (capacity == 0) return 0;
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  // A high surrogate left as the last unit would be half a character.
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  for (size_t i = 0; i < n; ++i) field[i] = text[i];
  field[n] = 0;
  return n;
}

}  // namespace platform
