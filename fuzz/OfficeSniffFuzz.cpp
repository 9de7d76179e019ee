// Fuzz target: the first look at an office document before LibreOffice gets
// it (the compound file's directory and streams, the ZIP's directory). The
// first byte picks the kind's stream names; the rest is the file. Whatever
// is accepted must start as one of the containers it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "module/DocumentManager/OfficeSniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::vector<std::string> kStreams[] = {{"PowerPoint Document"}, {"WordDocument"}, {"Workbook", "Book"}};
  const std::vector<std::string>& streams = kStreams[data[0] % 3];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  std::istringstream in(file);
  std::string why;
  const DocumentManager::OfficeLook look = DocumentManager::LookAtOfficeDocument(in, streams, why);
  const bool accepted = look == DocumentManager::OfficeLook::Office;
  if (accepted == !why.empty()) std::abort();  // a refusal always says why, an acceptance never
  if (accepted) {
    const bool ole = file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0;
    const bool known =
        ole || file.compare(0, 4, "PK\x03\x04") == 0 || file.compare(0, 4, "{\\rt") == 0 || file.find('<') < 8;
    if (!known) std::abort();
  }
  // Only a ZIP is ever cut short, or too large; only a compound file is
  // encrypted.
  const bool zip = file.compare(0, 4, "PK\x03\x04") == 0;
  if ((look == DocumentManager::OfficeLook::CutShort || look == DocumentManager::OfficeLook::TooLarge) && !zip)
    std::abort();
  if (look == DocumentManager::OfficeLook::Encrypted && file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") != 0)
    std::abort();
  // A stream read from a compound file is never longer than asked.
  std::istringstream again(file);
  std::string stream;
  if (DocumentManager::ReadCompoundStream(again, "WordDocument", 100, stream) && stream.size() > 100) std::abort();
  return 0;
}
