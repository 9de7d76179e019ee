#include "module/DocumentManager/CFilePDF.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/Logging.h"
#include "module/DocumentManager/PageImage.h"
#include "module/DocumentManager/ToolRunner.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace Document2Image {
namespace {

using DocumentManager::FindTool;
using DocumentManager::RunTool;

constexpr auto kInfoDeadline = std::chrono::seconds(30);
constexpr auto kRenderDeadline = std::chrono::seconds(120);

bool ReadWholeFile(const std::string& path, std::string& out)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int CFilePDF::Open(const std::u16string& path, int& pageCount)
{
  outputFolder_ = FolderOf(path);
  pdfPath_ = platform::native_path(platform::utf16_to_utf8(path));
  const std::string tool = FindTool("pdfinfo");
  if (tool.empty()) {
    LOG4CPLUS_WARN(g_Logger, "cannot open PDF files: pdfinfo is not installed");
    return 0;
  }
  // "--" keeps a file name that starts with "-" from being read as an option.
  const auto run = RunTool({tool, "--", pdfPath_}, kInfoDeadline);
  if (!run.ok()) {
    LOG4CPLUS_WARN(g_Logger, "pdfinfo refused " << pdfPath_ << ": " << run.error.substr(0, 200));
    return 0;
  }
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    int pages = 0;
    if (std::sscanf(line.c_str(), "Pages: %d", &pages) == 1 && pages >= 0) {
      pageCount_ = pages;
      pageCount = pages;
      return 1;
    }
  }
  LOG4CPLUS_WARN(g_Logger, "pdfinfo gave no page count for " << pdfPath_);
  return 0;
}

int CFilePDF::ToImage(int page, std::u16string& image)
{
  if (page < 1 || page > pageCount_) return 0;
  image = MakeImageName(page, "gif");
  std::string error;
  if (!RenderPage(page, platform::native_path(platform::utf16_to_utf8(image)), error)) {
    LOG4CPLUS_WARN(g_Logger, "page " << page << " of " << pdfPath_ << ": " << error);
    return 0;
  }
  return 1;
}

bool CFilePDF::RenderPage(int page, const std::string& gifPath, std::string& error)
{
  const std::string tool = FindTool("pdftoppm");
  if (tool.empty()) {
    error = "pdftoppm is not installed";
    return false;
  }
  const std::string prefix = gifPath + ".render";
  const std::string ppm = prefix + ".ppm";
  const std::string number = std::to_string(page);
  const std::string side = std::to_string(DocumentManager::kPageImageMaxSide);
  // The crop box bounds the picture of an oversized page.
  const auto run = RunTool({tool, "-r", "72", "-f", number, "-l", number, "-singlefile", "-x", "0",
                            "-y", "0", "-W", side, "-H", side, "--", pdfPath_, prefix},
                           kRenderDeadline);
  std::string bytes;
  const bool read = run.ok() && ReadWholeFile(ppm, bytes);
  ::unlink(ppm.c_str());
  if (!read) {
    error = run.timedOut ? "pdftoppm took too long"
                         : "pdftoppm failed: " + run.error.substr(0, 200);
    return false;
  }
  DocumentManager::RgbImage rgb;
  if (!DocumentManager::DecodePpm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rgb,
                                  error))
    return false;
  DocumentManager::IndexedImage indexed;
  DocumentManager::QuantizePage(rgb, indexed);
  return DocumentManager::WriteGif(indexed, gifPath, error);
}

}  // namespace Document2Image
