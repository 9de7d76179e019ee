// The records the program and its web helper exchange: each side decodes
// what the other wrote. Decoded records must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/web/WebRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::WebRecordReader reader;
  reader.Feed(reinterpret_cast<const char*>(data), size);
  platform::WebRecord r;
  std::string again;
  while (reader.Next(r) == platform::WebRecordReader::Result::kRecord) {
    if (!platform::EncodeWebRecord(r, again)) std::abort();
  }
  // every whole record read is written back byte for byte
  if (again.size() > size || again.compare(0, again.size(), reinterpret_cast<const char*>(data), again.size()) != 0)
    std::abort();
  return 0;
}
