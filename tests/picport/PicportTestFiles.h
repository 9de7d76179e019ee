#pragma once
// Temporary folders and image files for the picport tests.
#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

// A fresh private folder, removed with its files by the destructor.
class TempFolder {
 public:
  // With a trailing '/'.
  const std::string& path() const { return path_; }

 private:
  TempDir dir_{"picport"};
  std::string path_ = dir_.str() + "/";
};

// Deterministic bytes of a given size; `seed` tells contents apart.
std::string test_content(size_t size, uint32_t seed);
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Upper-case MD5 hex of the content, as the library names images.
std::string content_name(const std::string& content, const std::string& extension);
// Names of the entries of a folder, sorted.
std::string list_folder(const std::string& path);
