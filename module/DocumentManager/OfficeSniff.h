#pragma once
// A first look at a file handed to LibreOffice: its first bytes must name a
// container the office formats use. LibreOffice reads anything else (a
// damaged file among it) as plain text and would make pages of garbage.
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
};

// An OLE compound file (.doc, .xls, .ppt) that holds one of `streams` (the
// kind's main stream, named in its directory as UTF-16 text), a whole ZIP
// (the XML formats), RTF, or XML and HTML text (older "save as" formats).
// Anything else is refused with `why` set.
OfficeLook LookAtOfficeDocument(std::istream& in, const std::vector<std::string>& streams, std::string& why);

}  // namespace DocumentManager
