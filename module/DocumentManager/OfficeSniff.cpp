#include "module/DocumentManager/OfficeSniff.h"

#include <algorithm>
#include <cstring>

namespace DocumentManager {
namespace {

// Whether one of `names` appears in the file as UTF-16LE text.
bool HasStreamName(std::istream& in, const std::vector<std::string>& names) {
  std::vector<std::string> wide;
  size_t longest = 0;
  for (const std::string& name : names) {
    std::string w;
    for (char c : name) w += {c, '\0'};
    longest = std::max(longest, w.size());
    wide.push_back(std::move(w));
  }
  in.clear();
  in.seekg(0);
  std::string window;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    window.append(buffer, static_cast<size_t>(in.gcount()));
    for (const std::string& w : wide)
      if (window.find(w) != std::string::npos) return true;
    if (window.size() > longest) window.erase(0, window.size() - longest);
  }
  return false;
}

// Whether the ZIP's end record is there: it is the last thing written, up to
// 64 kB of comment after it, and a ZIP cannot be read without it.
bool HasZipEnd(std::istream& in) {
  constexpr std::streamoff kRecord = 22, kLongestComment = 0xFFFF;
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < kRecord) return false;
  const std::streamoff from = std::max<std::streamoff>(0, size - kRecord - kLongestComment);
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.seekg(from);
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
  for (size_t at = tail.size() - kRecord + 1; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
    const size_t comment = static_cast<unsigned char>(tail[at + 20]) | static_cast<unsigned char>(tail[at + 21]) << 8;
    if (at + kRecord + comment <= tail.size()) return true;
  }
  return false;
}

}  // namespace

OfficeLook LookAtOfficeDocument(std::istream& in, const std::vector<std::string>& streams, std::string& why) {
  char head[8] = {};
  in.read(head, sizeof head);
  const std::streamsize n = in.gcount();
  if (n < 4) {
    why = "the file is empty or too short";
    return OfficeLook::NotOffice;
  }
  static const unsigned char kOle[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (n == 8 && std::memcmp(head, kOle, 8) == 0) {
    // LibreOffice reads a compound file without the kind's main stream as
    // plain text; its directory names that stream (UTF-16) somewhere.
    if (HasStreamName(in, streams)) return OfficeLook::Office;
    why = "the file is damaged (no document stream in it)";
    return OfficeLook::NoDocumentStream;
  }
  if (std::memcmp(head, "PK\x03\x04", 4) == 0) {
    // LibreOffice takes seconds to say only that it could not load one.
    if (HasZipEnd(in)) return OfficeLook::Office;
    why = "the ZIP has no end record (the file was cut short)";
    return OfficeLook::CutShort;
  }
  if (std::memcmp(head, "{\\rt", 4) == 0) return OfficeLook::Office;
  size_t at = 0;
  if (n >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) at = 3;
  while (at < size_t(n) && (head[at] == ' ' || head[at] == '\r' || head[at] == '\n' || head[at] == '\t')) ++at;
  if (at < size_t(n) && head[at] == '<') return OfficeLook::Office;
  why = "the file is not in an office format";
  return OfficeLook::NotOffice;
}

}  // namespace DocumentManager
