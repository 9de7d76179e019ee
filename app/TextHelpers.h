#pragma once
// Text formatting and conversion helpers shared by every window. Wide texts
// are UTF-16; byte texts are UTF-8 (the program's "ANSI" code page here).
#include <cstdint>
#include <string>
#include <string_view>

// A text longer than `limit` units becomes its first limit - 3 units and
// "..."; shorter or equal texts come back unchanged. A limit below 3 counts as
// 3, and a surrogate pair is never cut in half.
std::u16string TruncateWithEllipsis(std::u16string_view text, int limit);

// The local time now as "year-mm-dd-hh-mm-ss"; empty when it cannot be read.
std::u16string GetTimeStampString();

// "%d-%d-%d %02d:%02d" of the local time, or "%d:%d:%d" with `timeOnly`.
// 0 or a time that has no local form gives an empty text.
std::string FormatDateTime(int64_t seconds, bool timeOnly);

// Letters and digits stay, a space becomes "+", every other byte "%XX".
std::string UrlEncode(std::string_view text);

// The part after the last separator ("\" or "/") and before the last ".".
std::u16string GetFileNameFromPath(std::u16string_view path);

// Byte text in the program's code page (UTF-8) to a wide text.
std::u16string AnsiToWide(std::string_view text);

// A secret (web ticket, password digest, start parameter) in the form that may
// reach the log: at most its first three characters and its length.
std::string MaskSecret(std::string_view secret);
