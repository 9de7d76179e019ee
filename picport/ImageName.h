#pragma once
// Content-digest image names: 32 hexadecimal digits of the file's MD5 plus
// the source file's extension. Names arrive from other participants through
// the server, so a name is only ever joined to a folder after
// image_name_is_valid has accepted it.
#include <cstdint>
#include <string>
#include <string_view>

// Longest extension (dot excluded) that still leaves a name of at most 43 bytes.
inline constexpr int IMAGE_EXTENSION_MAX = 10;

// 32 hexadecimal digits, then nothing or a dot and 1 to 10 ASCII letters or digits.
bool image_name_is_valid(std::string_view name);

// The extension of the last path component, dot included ("" when it has none).
std::string image_path_extension(std::string_view path);

// Upper-case hexadecimal MD5 of a whole file. 0, -30 when it cannot be opened,
// -50 when it holds more than `size_max` bytes, or the positive error code of
// a failed read.
int image_file_md5(const std::string& path, int64_t size_max, std::string* hex);

// The 32 upper-case hexadecimal digits of a 16-byte digest.
std::string image_md5_hex(const unsigned char* digest);

// Upper-case hexadecimal MD5 of bytes in memory.
std::string image_data_md5(const void* data, size_t len);

// Checks a file for naming or uploading: 0 with its size, -30 when its status
// cannot be read or it is not a regular file, -50 above `size_max`, -60 empty.
int image_file_check(const std::string& path, int64_t size_max, int64_t* size);

// Whether the digest part of a valid name equals `hex` (either case).
bool image_name_matches_digest(std::string_view name, std::string_view hex);
