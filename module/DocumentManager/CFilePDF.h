#pragma once
// PDF documents through the poppler tools: pdfinfo counts the pages,
// pdftoppm renders pages at 72 dots per inch, and each page is written as a
// GIF with a palette of its own.
//
// Pages are asked for in order, so pdftoppm renders a run of pages ahead in
// the background, and each page's picture is encoded (on a few threads) as
// soon as pdftoppm has closed its file. Starting the
// program and reading the document once per run instead of once per page is
// most of the cost saved. Runs are cancelled (and their process group
// killed) when the converter goes away.
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "module/DocumentManager/CFileBase.h"
#include "module/DocumentManager/PageImage.h"
#include "module/DocumentManager/ToolRunner.h"

namespace Document2Image {

class CFilePDF : public CFileBase {
 public:
  // Pages rendered by one run of pdftoppm, and pages encoded at once. A
  // run's start (the sandbox, the program, the document read) costs about
  // as much as rendering ten ordinary pages.
  static constexpr int kRunPages = 20;
  // At most this many bytes of rendered pages of a run.
  static constexpr double kRunBytes = 64.0 * 1024 * 1024;
  static constexpr int kEncoders = 3;
  // Rendered pages being encoded at once hold at most this many bytes of
  // pixels (one page of the largest size is always let through, alone).
  static constexpr double kEncodeBytes = 256.0 * 1024 * 1024;

  CFilePDF();
  ~CFilePDF() override;

  // Turns one rendered page into its image file at `path`: "" or why it
  // failed. It runs on the encoding threads, so it holds its own data.
  using PageWriter = std::function<std::string(int page, DocumentManager::RgbImage& rgb, const std::string& path)>;
  // The default: a GIF with the page's own palette.
  static std::string WriteGifPage(int page, DocumentManager::RgbImage& rgb, const std::string& path);
  static std::string WriteJpegPage(int page, DocumentManager::RgbImage& rgb, const std::string& path);

  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override;

 protected:
  // For converters that render through PDF: resolution, extension and
  // writer of their page images. A page larger than `maxSide` pixels in
  // either direction at that resolution, or of more pixels than a page
  // picture may have, is rendered smaller, to fit; with `crop` it is cut
  // instead (worksheets, whose pictures are laid on a grid of cells at the
  // resolution).
  void SetPageOutput(int dpi, const char* extension, PageWriter writer,
                     int maxSide = DocumentManager::kPageImageMaxSide, bool crop = false);
  const std::string& PdfPath() const { return pdfPath_; }
  // Open's refusal: the failure told, the reason logged, the converter closed; 0.
  int Refuse(int code, const std::u16string& detail, const std::string& why);
  // The refusal of a file the reader could not read: cut short, locked or damaged.
  int RefuseUnread(const std::string& toolError);

 private:
  struct Run {
    int first = 0;
    int last = 0;
    std::string prefix;  // UTF-8 path prefix of its page files
    std::thread thread;
    std::atomic<bool> ended{false};
    std::atomic<bool> cancel{false};
    DocumentManager::ToolResult result;
  };
  Run* RunFor(int page);
  // A run from `first`, or with `last` a run of ordinary pages to `last`.
  Run* StartRun(int first, int last = 0);
  void EndRun(int first);
  // The run from `first` cancelled and its pages removed.
  void DropRun(int first);
  // The last page of a run from `first` of pages of ordinary size (known,
  // not too large), 0 when `first` is not one.
  int OrdinaryRunEnd(int first) const;
  // Encodes the page files pdftoppm has finished, a few at a time, and
  // `wanted` at once when its file is there.
  void EncodeFinishedPages(int wanted);
  // Waits up to `timeoutMs` for a page file to close or a page's encoding
  // to end, and takes the closed files.
  void TakeEvents(int timeoutMs);
  bool RenderPage(int page, const std::string& gifPath, std::string& error);
  // Whether the page must be rendered at a smaller resolution to fit, the
  // size it is rendered at, and the bytes of its rendered picture.
  bool Oversized(int page) const;
  bool SizeKnown(int page) const;
  DocumentManager::PageSize FittedSize(int page) const;
  double PageBytes(int page) const;
  std::string EncodedPath(int page) const;
  std::string SandboxFolder() const;

  std::string pdfPath_;  // UTF-8, native separators
  int dpi_ = 72;
  int maxSide_ = DocumentManager::kPageImageMaxSide;
  bool crop_ = false;
  std::vector<std::pair<double, double>> pagePoints_;  // each page's size in points, when known
  const char* extension_ = "gif";
  PageWriter writer_ = WriteGifPage;
  std::string folder_;  // where the runs write, UTF-8 with '/'
  int inotify_ = -1;
  int watch_ = -1;
  // The document's own, while Open waits for the renderer to open it.
  int documentWatch_ = -1;
  bool documentOpened_ = false;
  std::map<std::string, bool> closedFiles_;  // file names pdftoppm has finished
  // Pages being encoded or encoded: the result is "" or why it failed.
  std::map<int, std::future<std::string>> encodings_;
  // The threads behind them. Each counts on `encodedEvent_` (an eventfd)
  // once its result is set: while a page is waited for, pages rendered
  // meanwhile still go to the free encoders.
  std::vector<std::future<void>> encoders_;
  int encodedEvent_ = -1;
  std::map<int, double> encodingBytes_;  // of the pages in encodings_
  // Pictures of rendered pages, kept from one page's encoding for the next
  // (see EncodePage); up to kEncoders, each of at most kKeptPictureBytes.
  static constexpr size_t kKeptPictureBytes = 16u << 20;
  std::mutex picturesLock_;
  std::vector<DocumentManager::RgbImage> pictures_;
  std::string EncodePage(const std::string& ppm, const std::string& image, int page, const PageWriter& writer);
  std::map<int, std::unique_ptr<Run>> runs_;  // by first page
  int runCount_ = 0;
};

}  // namespace Document2Image
