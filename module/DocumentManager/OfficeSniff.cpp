#include "module/DocumentManager/OfficeSniff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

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

std::uint64_t Le(const std::string& b, size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Reads `n` bytes at `at`; false when the file has fewer.
bool ReadAt(std::istream& in, std::uint64_t at, size_t n, std::string& out) {
  out.assign(n, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  return in && in.read(out.data(), static_cast<std::streamsize>(n)) && static_cast<size_t>(in.gcount()) == n;
}

std::uint64_t FileSize(std::istream& in) {
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Where the ZIP's end record is: it is the last thing written, up to 64 kB
// of comment after it, and a ZIP cannot be read without it. -1 when it is
// not there.
std::int64_t ZipEnd(std::istream& in) {
  constexpr std::uint64_t kRecord = 22, kLongestComment = 0xFFFF;
  const std::uint64_t size = FileSize(in);
  if (size < kRecord) return -1;
  const std::uint64_t from = size > kRecord + kLongestComment ? size - kRecord - kLongestComment : 0;
  std::string tail;
  if (!ReadAt(in, from, static_cast<size_t>(size - from), tail)) return -1;
  for (size_t at = tail.size() - kRecord + 1; at-- > 0;) {
    if (tail.compare(at, 4, "PK\x05\x06") != 0) continue;
    if (at + kRecord + Le(tail, at + 20, 2) <= tail.size()) return static_cast<std::int64_t>(from + at);
  }
  return -1;
}

// What the ZIP's central directory says its entries unpack to (saturating);
// false when the directory cannot be read.
bool ZipUnpackedSize(std::istream& in, std::uint64_t end, std::uint64_t& total) {
  std::string record;
  if (!ReadAt(in, end, 22, record)) return false;
  std::uint64_t entries = Le(record, 10, 2), size = Le(record, 12, 4), offset = Le(record, 16, 4);
  if ((entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end >= 20) {
    // ZIP64: the locator just before the end record names the larger record
    std::string locator, large;
    if (!ReadAt(in, end - 20, 20, locator) || locator.compare(0, 4, "PK\x06\x07") != 0) return false;
    if (!ReadAt(in, Le(locator, 8, 8), 56, large) || large.compare(0, 4, "PK\x06\x06") != 0) return false;
    entries = Le(large, 32, 8);
    size = Le(large, 40, 8);
    offset = Le(large, 48, 8);
  }
  if (size > FileSize(in) || offset > FileSize(in) - size) return false;
  // the directory is read in pieces: its size is the file's word
  total = 0;
  std::uint64_t at = offset;
  const std::uint64_t stop = offset + size;
  for (std::uint64_t i = 0; i < entries && at + 46 <= stop; ++i) {
    std::string header;
    if (!ReadAt(in, at, 46, header) || header.compare(0, 4, "PK\x01\x02") != 0) return false;
    std::uint64_t unpacked = Le(header, 24, 4);
    const size_t name = static_cast<size_t>(Le(header, 28, 2)), extra = static_cast<size_t>(Le(header, 30, 2));
    const size_t comment = static_cast<size_t>(Le(header, 32, 2));
    if (unpacked == 0xFFFFFFFF) {
      // the ZIP64 field gives the sizes the header could not hold, in order
      std::string fields;
      if (!ReadAt(in, at + 46 + name, extra, fields)) return false;
      for (size_t f = 0; f + 4 <= fields.size();) {
        const size_t id = static_cast<size_t>(Le(fields, f, 2)), length = static_cast<size_t>(Le(fields, f + 2, 2));
        if (id == 1 && length >= 8 && f + 4 + 8 <= fields.size()) {
          unpacked = Le(fields, f + 4, 8);
          break;
        }
        f += 4 + length;
      }
    }
    total = unpacked > UINT64_MAX - total ? UINT64_MAX : total + unpacked;
    at += 46 + name + extra + comment;
  }
  return true;
}

// An OLE compound file as far as the first look needs it: the directory,
// and the start of a stream.
class CompoundFile {
 public:
  explicit CompoundFile(std::istream& in) : in_(in) { ok_ = Load(); }
  bool Ok() const { return ok_; }

  bool Read(const std::string& wanted, size_t most, std::string& out) {
    out.clear();
    for (size_t e = 0; ok_ && e < entries_.size() / 128; ++e) {
      const std::string entry = entries_.substr(e * 128, 128);
      if (entry[0x42] != 2 || !NameIs(entry, wanted)) continue;
      const std::uint64_t size = version_ == 3 ? Le(entry, 0x78, 4) : Le(entry, 0x78, 8);
      const std::uint32_t start = static_cast<std::uint32_t>(Le(entry, 0x74, 4));
      const size_t want = static_cast<size_t>(std::min<std::uint64_t>(size, most));
      return size < cutoff_ ? ReadMini(start, want, out) : ReadChain(fat_, start, sector_, want, out, 0);
    }
    return false;
  }

 private:
  static constexpr std::uint32_t kEnd = 0xFFFFFFFE;

  static bool NameIs(const std::string& entry, const std::string& wanted) {
    const size_t bytes = static_cast<size_t>(Le(entry, 0x40, 2));
    if (bytes != (wanted.size() + 1) * 2 || bytes > 64) return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
      const std::uint64_t c = Le(entry, i * 2, 2);
      const auto lower = [](std::uint64_t x) { return x >= 'A' && x <= 'Z' ? x + 32 : x; };
      if (lower(c) != lower(static_cast<unsigned char>(wanted[i]))) return false;
    }
    return true;
  }

  // Follows a chain of `table` from `first`, reading sectors of `unit` bytes
  // from `base` (0: the file's sectors; else the mini stream), until `want`
  // bytes are read. A chain longer than the table has a loop.
  bool ReadChain(const std::vector<std::uint32_t>& table, std::uint32_t first, size_t unit, size_t want,
                 std::string& out, int mini) {
    out.clear();
    std::uint32_t at = first;
    for (size_t steps = 0; out.size() < want; ++steps) {
      if (at == kEnd || at >= table.size() || steps > table.size()) return false;
      std::string piece;
      const size_t n = std::min(unit, want - out.size());
      if (mini) {
        const std::uint64_t offset = std::uint64_t(at) * unit;
        if (offset + n > ministream_.size()) return false;
        piece = ministream_.substr(static_cast<size_t>(offset), n);
      } else if (!ReadAt(in_, (std::uint64_t(at) + 1) * sector_, n, piece)) {
        return false;
      }
      out += piece;
      at = table[at];
    }
    return true;
  }

  bool ReadMini(std::uint32_t first, size_t want, std::string& out) {
    if (!miniLoaded_) {
      miniLoaded_ = true;
      // the mini stream is the root entry's, read once, as long as it says
      // (no longer than the file)
      const std::uint64_t size = version_ == 3 ? Le(entries_, 0x78, 4) : Le(entries_, 0x78, 8);
      if (size > FileSize(in_) || !ReadChain(fat_, static_cast<std::uint32_t>(Le(entries_, 0x74, 4)), sector_,
                                             static_cast<size_t>(size), ministream_, 0))
        ministream_.clear();
    }
    return ReadChain(minifat_, first, 64, want, out, 1);
  }

  // A table of sector numbers read from the chain that starts at `first`.
  bool Table(std::uint32_t first, std::uint64_t sectors, std::vector<std::uint32_t>& table) {
    std::string bytes;
    if (sectors > fileSectors_ || !ReadChain(fat_, first, sector_, static_cast<size_t>(sectors * sector_), bytes, 0))
      return false;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) table.push_back(static_cast<std::uint32_t>(Le(bytes, i, 4)));
    return true;
  }

  bool Load() {
    std::string header;
    if (!ReadAt(in_, 0, 512, header) || header.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") != 0) return false;
    version_ = static_cast<int>(Le(header, 0x1A, 2));
    const std::uint64_t shift = Le(header, 0x1E, 2);
    if (!((version_ == 3 && shift == 9) || (version_ == 4 && shift == 12)) || Le(header, 0x20, 2) != 6) return false;
    sector_ = size_t(1) << shift;
    fileSectors_ = FileSize(in_) / sector_;
    cutoff_ = Le(header, 0x38, 4);
    // the sectors of the allocation table: 109 in the header, the rest in
    // a chain of their own
    std::vector<std::uint32_t> fatSectors;
    const std::uint64_t fatCount = Le(header, 0x2C, 4);
    if (fatCount > fileSectors_) return false;
    for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(static_cast<std::uint32_t>(Le(header, 0x4C + i * 4, 4)));
    std::uint32_t next = static_cast<std::uint32_t>(Le(header, 0x44, 4));
    for (size_t steps = 0; fatSectors.size() < fatCount; ++steps) {
      std::string more;
      if (steps > fileSectors_ || next >= fileSectors_ ||
          !ReadAt(in_, (std::uint64_t(next) + 1) * sector_, sector_, more))
        return false;
      for (size_t i = 0; i + 4 < sector_ && fatSectors.size() < fatCount; i += 4)
        fatSectors.push_back(static_cast<std::uint32_t>(Le(more, i, 4)));
      next = static_cast<std::uint32_t>(Le(more, sector_ - 4, 4));
    }
    for (std::uint32_t at : fatSectors) {
      std::string bytes;
      if (!ReadAt(in_, (std::uint64_t(at) + 1) * sector_, sector_, bytes)) return false;
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) fat_.push_back(static_cast<std::uint32_t>(Le(bytes, i, 4)));
    }
    // the directory, whole (its chain ends where it ends)
    std::uint32_t at = static_cast<std::uint32_t>(Le(header, 0x30, 4));
    for (size_t steps = 0; at != kEnd; ++steps) {
      std::string bytes;
      if (at >= fat_.size() || steps > fat_.size() || !ReadAt(in_, (std::uint64_t(at) + 1) * sector_, sector_, bytes))
        return false;
      entries_ += bytes;
      at = fat_[at];
    }
    if (entries_.size() < 128 || entries_[0x42] != 5) return false;
    const std::uint64_t miniSectors = Le(header, 0x40, 4);
    if (miniSectors > 0 && !Table(static_cast<std::uint32_t>(Le(header, 0x3C, 4)), miniSectors, minifat_)) return false;
    return true;
  }

  std::istream& in_;
  bool ok_ = false;
  int version_ = 3;
  size_t sector_ = 512;
  std::uint64_t fileSectors_ = 0;
  std::uint64_t cutoff_ = 4096;
  std::vector<std::uint32_t> fat_, minifat_;
  std::string entries_;
  bool miniLoaded_ = false;
  std::string ministream_;
};

// Whether a compound file's document says its content is encrypted: the
// XML formats' encrypted package, or the flag or record of the kind's own
// format (Word's file information block, Excel's FILEPASS record,
// PowerPoint's current user token).
bool CompoundEncrypted(std::istream& in, const std::vector<std::string>& streams) {
  CompoundFile file(in);
  if (!file.Ok()) return false;
  std::string bytes;
  if (file.Read("EncryptionInfo", 8, bytes) && file.Read("EncryptedPackage", 8, bytes)) return true;
  for (const std::string& stream : streams) {
    if (stream == "WordDocument" && file.Read(stream, 12, bytes) && bytes.size() == 12 && Le(bytes, 0, 2) == 0xA5EC &&
        (Le(bytes, 0x0A, 2) & 0x0100))
      return true;
    if ((stream == "Workbook" || stream == "Book") && file.Read(stream, 4096, bytes)) {
      // FILEPASS (47) comes right after the first BOF; record headers stay
      // readable in an encrypted workbook
      for (size_t at = 0, records = 0; at + 4 <= bytes.size() && records < 8; ++records) {
        const std::uint64_t type = Le(bytes, at, 2);
        if (type == 0x2F) return true;
        if (type == 0x0A) break;  // the end of the globals
        at += 4 + static_cast<size_t>(Le(bytes, at + 2, 2));
      }
    }
    if (stream == "PowerPoint Document" && file.Read("Current User", 16, bytes) && bytes.size() == 16 &&
        Le(bytes, 12, 4) == 0xF3D1C4DF)
      return true;
  }
  return false;
}

}  // namespace

OfficeLook LookAtOfficeDocument(std::istream& in, const std::vector<std::string>& streams, std::string& why,
                                std::uint64_t* unpacked) {
  char head[8] = {};
  in.read(head, sizeof head);
  const std::streamsize n = in.gcount();
  if (n < 4) {
    why = "the file is empty or too short";
    return OfficeLook::NotOffice;
  }
  static const unsigned char kOle[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (n == 8 && std::memcmp(head, kOle, 8) == 0) {
    if (CompoundEncrypted(in, streams)) {
      why = "the document is encrypted (it opens only with its password)";
      return OfficeLook::Encrypted;
    }
    // LibreOffice reads a compound file without the kind's main stream as
    // plain text; its directory names that stream (UTF-16) somewhere.
    if (HasStreamName(in, streams)) return OfficeLook::Office;
    why = "the file is damaged (no document stream in it)";
    return OfficeLook::NoDocumentStream;
  }
  if (std::memcmp(head, "PK\x03\x04", 4) == 0) {
    // LibreOffice takes seconds to say only that it could not load one.
    const std::int64_t end = ZipEnd(in);
    if (end < 0) {
      why = "the ZIP has no end record (the file was cut short)";
      return OfficeLook::CutShort;
    }
    // ... and as long to fail on one that unpacks to more than it holds
    std::uint64_t total = 0;
    if (ZipUnpackedSize(in, static_cast<std::uint64_t>(end), total) && total > kMostUnpackedBytes) {
      why = "the ZIP unpacks to " + std::to_string(total) + " bytes, more than the " +
            std::to_string(kMostUnpackedBytes) + " that can be read";
      if (unpacked) *unpacked = total;
      return OfficeLook::TooLarge;
    }
    return OfficeLook::Office;
  }
  if (std::memcmp(head, "{\\rt", 4) == 0) return OfficeLook::Office;
  size_t at = 0;
  if (n >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) at = 3;
  while (at < size_t(n) && (head[at] == ' ' || head[at] == '\r' || head[at] == '\n' || head[at] == '\t')) ++at;
  if (at < size_t(n) && head[at] == '<') return OfficeLook::Office;
  why = "the file is not in an office format";
  return OfficeLook::NotOffice;
}

bool ReadCompoundStream(std::istream& in, const std::string& name, size_t most, std::string& out) {
  CompoundFile file(in);
  return file.Ok() && file.Read(name, most, out);
}

}  // namespace DocumentManager
