#pragma once
// A first look at a file handed to LibreOffice: its first bytes must name a
// container the office formats use. LibreOffice reads anything else (a
// damaged file among it) as plain text and would make pages of garbage.
#include <istream>
#include <string>
#include <vector>

namespace DocumentManager {

// An OLE compound file (.doc, .xls, .ppt) that holds one of `streams` (the
// kind's main stream, named in its directory as UTF-16 text), a ZIP (the XML
// formats), RTF, or XML and HTML text (older "save as" formats). False, with
// `why` set, for anything else.
bool LooksLikeOfficeDocument(std::istream& in, const std::vector<std::string>& streams, std::string& why);

}  // namespace DocumentManager
