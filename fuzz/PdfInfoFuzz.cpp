// Fuzz target: pdfinfo's account of an untrusted PDF, as the PDF converter
// reads it (its page count and page sizes). Nothing is sized beyond the
// bound the reader is given, and every size kept is a real one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "module/DocumentManager/PdfInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // the first byte picks the bound: the converter's, or a small one
  const int most = data[0] % 2 ? 32767 : data[0] % 64;
  const std::string output(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::pair<double, double>> points;
  const int pages = DocumentManager::ReadPdfInfo(output, most, points);
  if (pages < -1) std::abort();
  if (pages > most && !points.empty()) std::abort();  // sized by a count beyond the bound
  if (pages >= 0 && pages <= most && points.size() != static_cast<size_t>(pages)) std::abort();
  if (pages < 0 && !points.empty()) std::abort();
  for (const auto& [w, h] : points)
    if (!((w == 0 && h == 0) || (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0))) std::abort();
  return 0;
}
