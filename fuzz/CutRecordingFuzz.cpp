// Finishes arbitrary bytes as a recording left unclosed (a file found in
// the recording folder at start): the plan never reads or writes outside
// the file, and a file it finished is whole when looked at again, with the
// same pictures. Odd inputs also try the plan that makes room for the index
// and the one without an index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/CutRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  AviReader read = [&file](uint64_t at, void* to, size_t n) {
    if (at > file.size() || n > file.size() - at) std::abort();  // the plan asks only for what is there
    std::memcpy(to, file.data() + at, n);
    return true;
  };
  const uint64_t limit = size & 1 ? size / 2 : UINT64_MAX;
  const bool withIndex = (size & 2) == 0;
  AviRepairPlan plan;
  std::string why;
  if (!PlanAviRepair(read, file.size(), &plan, &why, limit, withIndex)) return 0;
  if (plan.dataEnd > file.size() + 1) std::abort();
  for (const auto& p : plan.patches)
    if (p.offset + p.bytes.size() > plan.dataEnd + plan.append.size()) std::abort();
  const int64_t pictures = plan.pictures;
  ApplyAviRepair(plan, &file);
  AviRepairPlan again;
  if (!PlanAviRepair(read, file.size(), &again, &why)) std::abort();
  if (!again.whole || again.pictures != pictures) std::abort();
  return 0;
}
