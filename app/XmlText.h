#pragma once
// Escaping and unescaping of XML text and attribute values, and the table of
// named character references the reader understands.

#include <string>
#include <string_view>

inline constexpr unsigned kEscapeKeepReferences = 0x8;  // an "&" that starts a reference stays
inline constexpr unsigned kEscapeQuotes = 0x100;        // also " and ' (attribute values)

std::u16string EscapeText(std::u16string_view text, unsigned flags);
std::u16string UnescapeText(std::u16string_view text);
// "<![CDATA[" text "]]>"; a "]]>" inside the text is split across two sections.
std::u16string EncodeCDataSection(std::u16string_view text);

// Code point of a named reference (name compared with ASCII letters lowered),
// 0 when the name is unknown.
char32_t LookupEntity(std::u16string_view name);
