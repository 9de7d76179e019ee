#pragma once
// A first look at a file handed to LibreOffice: its first bytes must name a
// container the office formats use. LibreOffice reads anything else (a
// damaged file among it) as plain text and would make pages of garbage.
// What LibreOffice could only fail on after seconds (a password, a ZIP that
// unpacks to more than it can hold) is told here by its own name.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace DocumentManager {

enum class OfficeLook {
  Office,
  // None of the containers the office formats use.
  NotOffice,
  // An OLE compound file without the kind's main stream.
  NoDocumentStream,
  // A ZIP whose directory at its end is missing: the file was cut short.
  CutShort,
  // Its content is encrypted: it opens only with its password. A Word 97
  // to 2003 document, workbook or presentation that says so, or any of the
  // XML formats encrypted (a compound file holding "EncryptionInfo" and
  // "EncryptedPackage" in place of the ZIP).
  Encrypted,
  // A ZIP whose directory says it unpacks to more than kMostUnpackedBytes.
  TooLarge,
};

// What the XML formats may unpack to: LibreOffice holds the parts it reads
// in memory, and writes as much again beside them.
inline constexpr std::uint64_t kMostUnpackedBytes = 1024ull << 20;

// An OLE compound file (.doc, .xls, .ppt) that holds one of `streams` (the
// kind's main stream, named in its directory as UTF-16 text), a whole ZIP
// (the XML formats), RTF, or XML and HTML text (older "save as" formats).
// Anything else is refused with `why` set. For TooLarge, `unpacked` is what
// the ZIP says it unpacks to.
OfficeLook LookAtOfficeDocument(std::istream& in, const std::vector<std::string>& streams, std::string& why,
                                std::uint64_t* unpacked = nullptr);

// The first `most` bytes of the stream `name` (compared without regard to
// ASCII case, as the format does) of an OLE compound file; false when the
// file is no compound file that can be read or holds no such stream.
bool ReadCompoundStream(std::istream& in, const std::string& name, size_t most, std::string& out);

}  // namespace DocumentManager
