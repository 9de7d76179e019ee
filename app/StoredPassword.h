#pragma once
// The stored form of a remembered password: the password's digest text
// enciphered with the storage key (AES-128, one pad-count byte before the
// zero-padded blocks) and written as upper-case hexadecimal. A 32-digit
// digest becomes 66 digits.
#include <string>
#include <string_view>

// Empty when the key is not 16 bytes.
std::u16string EncryptStoredPassword(std::u16string_view text, std::string_view key);
// Empty for anything that is not a stored form made with this key's length:
// odd or non-hexadecimal text, a wrong framing, more than 100 bytes.
std::u16string DecryptStoredPassword(std::u16string_view hex, std::string_view key);
