#pragma once
// PDF documents through the poppler tools: pdfinfo counts the pages,
// pdftoppm renders one page at 72 dots per inch, and the page is written as
// a GIF with a palette of its own.
#include <atomic>
#include <string>

#include "module/DocumentManager/CFileBase.h"

namespace Document2Image {

class CFilePDF : public CFileBase {
 public:
  CFilePDF() = default;
  ~CFilePDF() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override { return 1; }

  // Renders a page into `gifPath` (UTF-8). Exposed for the benchmark.
  bool RenderPage(int page, const std::string& gifPath, std::string& error);

 private:
  std::string pdfPath_;  // UTF-8, native separators
};

}  // namespace Document2Image
