/*
 * Helpers that make, read and inspect files for the picport tests. They give seeded pseudo-random
 * content, whole-file writes and reads, an existence check, the MD5 name computed with OpenSSL,
 * and a sorted folder listing. No helper keeps state between calls.
 */
#include "PicportTestFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

// The seed is scrambled into the starting state, then each step of a linear congruential generator
// gives one byte from bits 16 to 23. The same size and seed always give the same bytes.
std::string test_content(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened gives an empty string, because streaming a failed rdbuf writes
// nothing.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// True for any entry that stat reaches, folders included.
bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string content_name(const std::string& content, const std::string& extension) {
  // Computed here, independently of the library's own digest code.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // MD5 gives 16 bytes. Each becomes two upper-case hex digits, high nibble first, so 0x3F becomes
  // "3F" and the name is 32 digits before the extension.
  EVP_Digest(content.data(), content.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789ABCDEF";
  std::string name;
  for (unsigned int i = 0; i < len; ++i) {
    name += hex[digest[i] >> 4];
    name += hex[digest[i] & 15];
  }
  return name + extension;
}

// Entries b and a give "a\nb\n", and an empty folder gives "". A missing folder throws.
std::string list_folder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) {
    out += n + "\n";
  }
  return out;
}
