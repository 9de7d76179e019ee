#pragma once
// Moving a whole document between a file and UTF-16 text: byte-order marks,
// declared encodings, the UTF-8 test and code-page conversion. Every step
// leaves a record in the result text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Reads the file into `text` (emptied in every case) and replaces `results`.
// `docFlags` takes the byte-order mark found, only when the file could be read.
bool ReadTextFile(const std::filesystem::path& path, std::u16string& text, std::u16string& results, uint32_t& docFlags);

struct XmlWriteMode {
  unsigned mode = 0666;  // permission bits of a new file (the umask applies)
  bool force = false;    // also impose them on an existing file, umask aside
};

// Writes the text in the encoding that the flags or the declaration name. The
// file is replaced as a whole: the text goes to a temporary file in the same
// folder, which then takes the file's place, so a crash never leaves a
// half-written file behind.
bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text, std::u16string& results,
                   uint32_t docFlags, XmlWriteMode mode = {});

// The encoding named by the XML declaration or an HTML meta tag, or empty.
std::u16string GetDeclaredEncoding(std::u16string_view text);
