/*
 * Names images by the MD5 of their content and checks the names and files involved. The digest
 * comes from SL_Crypto_MD5 and is turned into 32 characters by SL_Crypto_Hex. A name is those 32
 * hex digits plus an optional short ASCII extension taken from the source path. image_file_check
 * stats a file before image_file_md5 reads it, and the read enforces size_max again on the bytes
 * actually read.
 */
#include "picport/ImageName.h"

#include <sys/stat.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <memory>

#include "socketlayer/SL_Crypto_Hex.h"
#include "socketlayer/SL_Crypto_MD5.h"

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool is_alnum(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // The u < 0x80 test keeps locale-dependent letters above ASCII out, so an extension is plain
  // ASCII letters and digits.
  return u < 0x80 && std::isalnum(u) != 0;
}

}  // namespace

std::string image_md5_hex(const unsigned char* digest) {
  SL_Crypto_Hex hex;
  unsigned char text[2 * SL_Crypto_MD5::kDigestSize];
  int len = sizeof text;
  // The hex text takes two characters per digest byte: 16 bytes give 32 characters.
  hex.encode(digest, SL_Crypto_MD5::kDigestSize, text, &len);
  return std::string(reinterpret_cast<char*>(text), sizeof text);
}

namespace {

struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool image_name_is_valid(std::string_view name) {
  if (name.size() < 32) {
    return false;
  }
  // The digest part may be upper or lower case.
  for (size_t i = 0; i < 32; ++i) {
    if (!is_hex(name[i])) {
      return false;
    }
  }
  if (name.size() == 32) {
    return true;
  }
  std::string_view ext = name.substr(32);
  // ".jpeg" has size 5 and passes. A lone "." has size 1 and is refused. A dot followed by 11
  // characters has size 12, which exceeds 1 + 10, and is refused.
  if (ext[0] != '.' || ext.size() < 2 || ext.size() > 1 + IMAGE_EXTENSION_MAX) {
    return false;
  }
  for (size_t i = 1; i < ext.size(); ++i) {
    if (!is_alnum(ext[i])) {
      return false;
    }
  }
  return true;
}

std::string image_path_extension(std::string_view path) {
  // Both separators are searched, so a dot in a folder name is never taken: "x.y/file" gives ""
  // and "dir\\a.tar.gz" gives ".gz".
  size_t slash = path.find_last_of("/\\");
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    return std::string();
  }
  return std::string(file.substr(dot));
}

int image_file_check(const std::string& path, int64_t size_max, int64_t* size) {
  struct stat st {};
  // A missing file and a non-regular file (a folder, a device) both give -30.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return -30;
  }
  if (st.st_size > size_max) {
    return -50;
  }
  if (st.st_size == 0) {
    return -60;
  }
  if (size != nullptr) {
    *size = st.st_size;
  }
  return 0;
}

int image_file_md5(const std::string& path, int64_t size_max, std::string* hex) {
  std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    return -30;
  }
  SL_Crypto_MD5 md5;
  md5.init();
  unsigned char block[65536];
  int64_t total = 0;
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, f.get());
    if (n > 0) {
      total += static_cast<int64_t>(n);
      // The total is checked before the block is hashed, so a file longer than size_max never
      // yields a digest.
      if (total > size_max) {
        return -50;  // the file grew after its size was checked
      }
      md5.update(block, static_cast<int>(n));
    }
    // A short read means either end of file or an error, and ferror tells them apart.
    if (n < sizeof block) {
      if (std::ferror(f.get())) {
        // fread need not set errno, so EIO keeps the result a positive error code.
        return errno > 0 ? errno : EIO;
      }
      break;
    }
  }
  unsigned char digest[SL_Crypto_MD5::kDigestSize];
  if (md5.final(digest) != 0) {
    return EIO;
  }
  *hex = image_md5_hex(digest);
  return 0;
}

std::string image_data_md5(const void* data, size_t len) {
  SL_Crypto_MD5 md5;
  unsigned char digest[SL_Crypto_MD5::kDigestSize];
  md5.init();
  md5.digest(static_cast<const unsigned char*>(data), static_cast<int>(len), digest);
  return image_md5_hex(digest);
}

bool image_name_matches_digest(std::string_view name, std::string_view hex) {
  if (name.size() < 32 || hex.size() != 32) {
    return false;
  }
  for (size_t i = 0; i < 32; ++i) {
    // Only the first 32 characters of name are compared, so the extension is ignored. "abcd….png"
    // matches "ABCD…" because both sides are upper-cased.
    if (std::toupper(static_cast<unsigned char>(name[i])) != std::toupper(static_cast<unsigned char>(hex[i]))) {
      return false;
    }
  }
  return true;
}
