#pragma once
// Conversions between the three text encodings the program meets:
// UTF-8 (files, protocol, paths on disk), UTF-16 (user-interface text and the
// fixed 128-unit name fields) and wchar_t (32-bit here, UTF-32).
// Malformed input never fails a conversion: each bad sequence becomes U+FFFD,
// so text from a server or a file can always be shown and logged.
#include <string>
#include <string_view>

namespace platform {

// The one code page the program names: 65001 is UTF-8.
inline constexpr unsigned kCodePageUtf8 = 65001;

std::u16string utf8_to_utf16(std::string_view in);
std::string utf16_to_utf8(std::u16string_view in);
std::wstring utf8_to_wide(std::string_view in);
std::string wide_to_utf8(std::wstring_view in);
std::u16string wide_to_utf16(std::wstring_view in);
std::wstring utf16_to_wide(std::u16string_view in);

// A file name's bytes as UTF-16, and back. Paths on disk are bytes: a name
// written in another encoding (GBK, from an archive unpacked here) is no
// UTF-8. Each byte that no UTF-8 sequence takes becomes U+DC00 plus the
// byte, an unpaired surrogate that no text holds, and turns back into that
// byte, so the name opens as the file it names. Everything else converts as
// above.
inline constexpr char16_t kPathByteEscape = 0xDC00;
std::u16string path_to_utf16(std::string_view bytes);
std::string utf16_to_path(std::u16string_view path);
// A path for people to read: the bytes of a name in another encoding read
// as GB18030 where they are that, else each shown as U+FFFD.
std::u16string readable_path(std::u16string_view path);

// Length in units of a NUL-terminated UTF-16 text inside a fixed field of
// `capacity` units; a field without a terminator counts up to its end.
size_t utf16_field_length(const char16_t* field, size_t capacity);

// Copies `text` into a fixed UTF-16 field of `capacity` units, always
// terminated, never cutting a surrogate pair in half. Returns the units copied.
size_t utf16_to_field(std::u16string_view text, char16_t* field, size_t capacity);

}  // namespace platform
