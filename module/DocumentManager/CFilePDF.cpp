#include "module/DocumentManager/CFilePDF.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "app/Logging.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "module/DocumentManager/DocsLog.h"
#include "module/DocumentManager/IConverterFront.h"
#include "module/DocumentManager/PageImage.h"
#include "module/DocumentManager/PdfInfo.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/gfx/Image.h"

namespace Document2Image {
namespace {

using DocumentManager::FindTool;
using DocumentManager::RunTool;

constexpr auto kInfoDeadline = std::chrono::seconds(30);
// pdfinfo waits at most this long for the renderer to open the document.
constexpr auto kInfoAfterRenderer = std::chrono::milliseconds(100);
// A run may take this long for its start and then this long a page.
constexpr int kRunBaseSeconds = 30;
constexpr int kRunPageSeconds = 30;

// The page number of a run's file "<prefix>-<digits>.ppm", or -1.
int PageOfFile(const std::string& name, const std::string& prefixName) {
  if (name.size() <= prefixName.size() + 5 || name.compare(0, prefixName.size(), prefixName) != 0 ||
      name[prefixName.size()] != '-' || name.compare(name.size() - 4, 4, ".ppm") != 0)
    return -1;
  const std::string digits = name.substr(prefixName.size() + 1, name.size() - prefixName.size() - 5);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(digits.c_str());
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The first and last bytes of a file: a PDF's header may follow some bytes
// of other matter, and a whole one ends with its end-of-file mark.
struct PdfEnds {
  std::string head, tail;
};

PdfEnds ReadEnds(const std::string& path) {
  PdfEnds ends;
  std::ifstream in(path, std::ios::binary);
  ends.head.resize(1024);
  in.read(ends.head.data(), static_cast<std::streamsize>(ends.head.size()));
  ends.head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size > 0) {
    const std::streamoff from = std::max<std::streamoff>(0, size - 1024);
    in.seekg(from);
    ends.tail.resize(static_cast<size_t>(size - from));
    in.read(ends.tail.data(), static_cast<std::streamsize>(ends.tail.size()));
    ends.tail.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  }
  return ends;
}

}  // namespace

CFilePDF::CFilePDF() = default;

int CFilePDF::Refuse(int code, const std::u16string& detail, const std::string& why) {
  LOG4CPLUS_WARN(DocsLog(), "cannot open the PDF " << pdfPath_ << ": " << why);
  failure_ = code;
  failureDetail_ = detail;
  Close();
  return 0;
}

int CFilePDF::RefuseUnread(const std::string& toolError) {
  const PdfEnds ends = ReadEnds(pdfPath_);
  std::string said = toolError.substr(0, 200);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (ends.tail.find("%%EOF") == std::string::npos)
    return Refuse(DocumentManager::CONVERT_PDF_DAMAGED, u"文件不完整，可能没有下载或复制完",
                  "it ends before its end mark (" + said + ")");
  if (toolError.find("password") != std::string::npos)
    return Refuse(DocumentManager::CONVERT_PDF_DAMAGED, u"它设有打开密码", "it is locked (" + said + ")");
  return Refuse(DocumentManager::CONVERT_PDF_DAMAGED, u"文件已损坏", "pdfinfo refused it (" + said + ")");
}

void CFilePDF::SetPageOutput(int dpi, const char* extension, PageWriter writer, int maxSide, bool crop) {
  dpi_ = dpi;
  maxSide_ = std::clamp(maxSide, 1, DocumentManager::kPageImageMaxSide);
  crop_ = crop;
  extension_ = extension;
  writer_ = std::move(writer);
}

std::string CFilePDF::SandboxFolder() const {
  // The document and its pages share the converter's folder; a folder given
  // with its trailing separator is bound as it is named.
  std::string folder = folder_;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

CFilePDF::~CFilePDF() { Close(); }

int CFilePDF::Close() {
  for (auto& [first, run] : runs_) run->cancel.store(true);
  for (auto& [page, result] : encodings_) {
    result.wait();
    ::unlink(EncodedPath(page).c_str());
  }
  encodings_.clear();
  encoders_.clear();
  encodingBytes_.clear();
  pictures_.clear();
  closedFiles_.clear();
  pagePoints_.clear();
  while (!runs_.empty()) DropRun(runs_.begin()->first);
  if (inotify_ >= 0) ::close(inotify_);
  inotify_ = -1;
  if (encodedEvent_ >= 0) ::close(encodedEvent_);
  encodedEvent_ = -1;
  return 1;
}

void CFilePDF::DropRun(int first) {
  auto it = runs_.find(first);
  if (it == runs_.end()) return;
  it->second->cancel.store(true);
  if (it->second->thread.joinable()) it->second->thread.join();
  // Whatever the run left behind.
  const std::string prefixName = BaseName(it->second->prefix);
  if (DIR* dir = ::opendir(folder_.c_str())) {
    while (dirent* e = ::readdir(dir))
      if (PageOfFile(e->d_name, prefixName) > 0) ::unlink((folder_ + e->d_name).c_str());
    ::closedir(dir);
  }
  std::erase_if(closedFiles_, [&](const auto& file) { return PageOfFile(file.first, prefixName) > 0; });
  runs_.erase(it);
}

int CFilePDF::Open(const std::u16string& path, int& pageCount) {
  Close();
  failure_ = 0;
  failureDetail_.clear();
  outputFolder_ = FolderOf(path);
  folder_ = platform::native_path(platform::utf16_to_utf8(outputFolder_));
  pdfPath_ = platform::native_path(platform::utf16_to_utf8(path));
  // What is no PDF at all is told what it is, without a reader's start.
  if (const PdfEnds ends = ReadEnds(pdfPath_); ends.head.find("%PDF-") == std::string::npos) {
    const std::u16string content =
        DocumentManager::DescribeContent(reinterpret_cast<const std::uint8_t*>(ends.head.data()), ends.head.size());
    return Refuse(DocumentManager::CONVERT_NOT_PDF,
                  content.empty() ? std::u16string() : DocumentManager::ContentIsText(content), "no PDF header");
  }
  const std::string tool = FindTool("pdfinfo");
  if (tool.empty()) return Refuse(DocumentManager::CONVERT_PDF_READER_MISSING, {}, "pdfinfo is not installed");
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watch_ = inotify_ >= 0 ? ::inotify_add_watch(inotify_, folder_.empty() ? "." : folder_.c_str(), IN_CLOSE_WRITE) : -1;
  encodedEvent_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The first pages render while pdfinfo reads the document, as a run of
  // pages of ordinary size, which almost every document has: waiting for
  // pdfinfo put its start and its sandbox's in front of the first page.
  // pdfinfo's answer keeps the run or drops it. Two sandboxes set up at
  // once take nearly twice as long each, so pdfinfo's is set up once the
  // renderer has opened the document.
  documentWatch_ = inotify_ >= 0 ? ::inotify_add_watch(inotify_, pdfPath_.c_str(), IN_OPEN) : -1;
  documentOpened_ = false;
  if (const Run* early = StartRun(1, kRunPages); early != nullptr && documentWatch_ >= 0) {
    const auto until = std::chrono::steady_clock::now() + kInfoAfterRenderer;
    while (!documentOpened_ && !early->ended.load()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      TakeEvents(static_cast<int>(left));
    }
  }
  if (documentWatch_ >= 0) ::inotify_rm_watch(inotify_, documentWatch_);
  documentWatch_ = -1;
  // One pdfinfo gives the page count and each page's size: pages of one
  // document differ, and a page too large to show is rendered smaller
  // rather than at gigabytes of pixels. A last page past the end stands for
  // the last. Each sandboxed start costs as much as reading a short
  // document, so the count is asked for alone only when the listing fails.
  // "--" keeps a file name that starts with "-" from being read as an option.
  // The listing stops where a document may end: one of more pages is
  // refused by its count, which pdfinfo gives whatever the listing.
  constexpr int kMost = DocumentManager::kMaxDocumentPages;
  int pages = -1;
  const auto listing =
      RunTool({tool, "-f", "1", "-l", std::to_string(kMost), "--", pdfPath_}, kInfoDeadline, nullptr, SandboxFolder());
  if (listing.ok()) pages = DocumentManager::ReadPdfInfo(listing.output, kMost, pagePoints_);
  if (pages < 0) {
    const auto info = RunTool({tool, "--", pdfPath_}, kInfoDeadline, nullptr, SandboxFolder());
    if (!info.ok()) return RefuseUnread(info.error);
    // each page of unknown size: rendered alone, cut at the limit
    pages = DocumentManager::ReadPdfInfo(info.output, kMost, pagePoints_);
  }
  // Refused here, before a page is rendered: a document that long cannot
  // be announced in the classroom (its page count is a 16-bit number there).
  if (pages > kMost)
    return Refuse(
        DocumentManager::CONVERT_TOO_MANY_PAGES, {},
        "it has " + std::to_string(pages) + " pages, more than the " + std::to_string(kMost) + " a document may have");
  if (pages >= 0) {
    pageCount_ = pages;
    pageCount = pages;
    // The first run is the one page 1 would have started, or it goes.
    if (Run* first = RunFor(1); first != nullptr) {
      const int last = std::min(pages, kRunPages);
      if (last >= 1 && OrdinaryRunEnd(1) == last)
        first->last = last;
      else
        DropRun(1);
    }
    return 1;
  }
  return Refuse(DocumentManager::CONVERT_PDF_DAMAGED, u"文件已损坏", "pdfinfo gave no page count");
}

int CFilePDF::ToImage(int page, std::u16string& image) {
  if (page < 1 || page > pageCount_) return 0;
  image = MakeImageName(page, extension_);
  std::string error;
  if (!RenderPage(page, platform::native_path(platform::utf16_to_utf8(image)), error)) {
    LOG4CPLUS_WARN(DocsLog(), "page " << page << " of " << pdfPath_ << ": " << error);
    return 0;
  }
  return 1;
}

bool CFilePDF::Oversized(int page) const {
  if (page < 1 || static_cast<size_t>(page) > pagePoints_.size()) return false;
  const auto [w, h] = pagePoints_[static_cast<size_t>(page - 1)];
  if (w <= 0 || h <= 0) return false;
  const double x = std::ceil(w * dpi_ / 72), y = std::ceil(h * dpi_ / 72);
  return x > maxSide_ || y > maxSide_ || !DocumentManager::PageSizeAllowed(long(x), long(y));
}

bool CFilePDF::SizeKnown(int page) const {
  return page >= 1 && static_cast<size_t>(page) <= pagePoints_.size() &&
         pagePoints_[static_cast<size_t>(page - 1)].first > 0;
}

DocumentManager::PageSize CFilePDF::FittedSize(int page) const {
  const auto [w, h] = pagePoints_[static_cast<size_t>(page - 1)];
  DocumentManager::PageSize fit = DocumentManager::FitPageSize(w * dpi_ / 72, h * dpi_ / 72);
  if (fit.width > maxSide_ || fit.height > maxSide_) {
    const double scale = double(maxSide_) / std::max(fit.width, fit.height);
    fit = {std::max(1, int(fit.width * scale)), std::max(1, int(fit.height * scale))};
  }
  return fit;
}

double CFilePDF::PageBytes(int page) const {
  const double largest = 3.0 * double(DocumentManager::kPageImageMaxPixels);
  if (page < 1 || static_cast<size_t>(page) > pagePoints_.size()) return largest;
  const auto [w, h] = pagePoints_[static_cast<size_t>(page - 1)];
  if (w <= 0 || h <= 0) return largest;
  if (crop_ || !Oversized(page))
    return std::min(largest, 3.0 * std::min(std::ceil(w * dpi_ / 72), double(maxSide_)) *
                                 std::min(std::ceil(h * dpi_ / 72), double(maxSide_)));
  const DocumentManager::PageSize fit = FittedSize(page);
  return 3.0 * fit.width * fit.height;
}

CFilePDF::Run* CFilePDF::RunFor(int page) {
  for (auto& [first, run] : runs_)
    if (page >= run->first && page <= run->last) return run.get();
  return nullptr;
}

int CFilePDF::OrdinaryRunEnd(int first) const {
  if (!SizeKnown(first) || Oversized(first)) return 0;
  int last = first;
  double bytes = PageBytes(first);
  while (last < pageCount_ && last - first + 1 < kRunPages && SizeKnown(last + 1) && !Oversized(last + 1) &&
         bytes + PageBytes(last + 1) <= kRunBytes)
    bytes += PageBytes(++last);
  return last;
}

CFilePDF::Run* CFilePDF::StartRun(int first, int last) {
  const std::string tool = FindTool("pdftoppm");
  if (tool.empty()) return nullptr;
  auto run = std::make_unique<Run>();
  run->first = first;
  run->prefix = folder_ + "render" + std::to_string(++runCount_);
  std::vector<std::string> argv;
  if (last == 0 && !crop_ && Oversized(first)) {
    // A page too large to show: alone in its run, scaled to fit the limits.
    run->last = first;
    const DocumentManager::PageSize fit = FittedSize(first);
    argv = {tool,
            "-scale-to-x",
            std::to_string(fit.width),
            "-scale-to-y",
            std::to_string(fit.height),
            "-f",
            std::to_string(first),
            "-l",
            std::to_string(first),
            "--",
            pdfPath_,
            run->prefix};
  } else {
    // Pages wait on disk until they are encoded: a run of large pages is
    // shorter, and a page that must be scaled or cut starts a run of its
    // own, as does a page of unknown size.
    run->last = last > 0 ? last : OrdinaryRunEnd(first);
    int cropWidth = maxSide_, cropHeight = maxSide_;
    if (run->last == 0) {
      run->last = first;
      // Cut at the limits: its width first, then as many rows as the
      // pixels of a page allow.
      if (SizeKnown(first))
        cropWidth = std::min<int>(maxSide_, int(std::ceil(pagePoints_[size_t(first - 1)].first * dpi_ / 72)));
      else
        cropWidth = std::min<int>(maxSide_, int(std::sqrt(double(DocumentManager::kPageImageMaxPixels))));
      cropHeight = int(std::min<long>(maxSide_, DocumentManager::kPageImageMaxPixels / std::max(cropWidth, 1)));
    }
    // The crop box bounds a page whose size was misread too.
    argv = {tool,
            "-r",
            std::to_string(dpi_),
            "-f",
            std::to_string(run->first),
            "-l",
            std::to_string(run->last),
            "-x",
            "0",
            "-y",
            "0",
            "-W",
            std::to_string(cropWidth),
            "-H",
            std::to_string(cropHeight),
            "--",
            pdfPath_,
            run->prefix};
  }
  const auto deadline = std::chrono::seconds(kRunBaseSeconds + kRunPageSeconds * (run->last - run->first + 1));
  Run* raw = run.get();
  raw->thread = std::thread([this, raw, argv, deadline] {
    platform::set_current_thread_name("pdf-render");
    raw->result = RunTool(argv, deadline, &raw->cancel, SandboxFolder());
    raw->ended.store(true);
  });
  runs_[first] = std::move(run);
  return raw;
}

void CFilePDF::EndRun(int first) {
  auto it = runs_.find(first);
  if (it == runs_.end()) return;
  if (it->second->thread.joinable()) it->second->thread.join();
  runs_.erase(it);
}

void CFilePDF::TakeEvents(int timeoutMs) {
  pollfd fds[2];
  nfds_t count = 0;
  for (int fd : {inotify_, encodedEvent_})
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
  if (::poll(count > 0 ? fds : nullptr, count, timeoutMs) <= 0) return;
  if (encodedEvent_ >= 0) {
    uint64_t ended = 0;
    while (::read(encodedEvent_, &ended, sizeof ended) < 0 && errno == EINTR) {
    }
  }
  if (inotify_ < 0) return;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->wd == documentWatch_ && (e->mask & IN_OPEN) != 0) documentOpened_ = true;
      // Only the renderer's page files; our own GIFs close here too.
      if (e->len > 0 && std::string_view(e->name).ends_with(".ppm")) closedFiles_[e->name] = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

std::string CFilePDF::EncodedPath(int page) const {
  return folder_ + "encoded-" + std::to_string(page) + "." + extension_;
}

// One page file to its image; "" or why it failed. The page file is
// removed. The picture's memory is taken from the pictures of pages already
// encoded: a page's picture on fresh memory (1.5 MB for a letter page at 72
// dpi) cost more in page faults than reading and quantizing it.
std::string CFilePDF::EncodePage(const std::string& ppm, const std::string& image, int page, const PageWriter& writer) {
  platform::set_current_thread_name("page-encode");  // a thread of its own (std::async)
  DocumentManager::RgbImage rgb;
  {
    std::lock_guard<std::mutex> hold(picturesLock_);
    if (!pictures_.empty()) {
      rgb = std::move(pictures_.back());
      pictures_.pop_back();
    }
  }
  std::string error;
  const bool read = DocumentManager::ReadPpmFile(ppm, rgb, error);
  ::unlink(ppm.c_str());
  if (read) {
    error = writer(page, rgb, image);
    if (!error.empty()) ::unlink(image.c_str());
  }
  if (rgb.rgb.capacity() > 0 && rgb.rgb.capacity() <= kKeptPictureBytes) {
    std::lock_guard<std::mutex> hold(picturesLock_);
    if (pictures_.size() < kEncoders) pictures_.push_back(std::move(rgb));
  }
  return error;
}

std::string CFilePDF::WriteGifPage(int, DocumentManager::RgbImage& rgb, const std::string& path) {
  DocumentManager::IndexedImage indexed;
  DocumentManager::QuantizePageInPlace(rgb, indexed);
  std::string error;
  DocumentManager::WriteGif(indexed, path, error);
  // The picture's memory goes back with it, to be kept for the next page.
  rgb.rgb = std::move(indexed.index);
  return error;
}

std::string CFilePDF::WriteJpegPage(int, DocumentManager::RgbImage& rgb, const std::string& path) {
  platform::Image picture;
  picture.Create(rgb.width, rgb.height);
  if (picture.Width() != rgb.width || picture.Height() != rgb.height) return "the page is too large";
  const uint8_t* p = rgb.rgb.data();
  for (int y = 0; y < rgb.height; ++y) {
    uint32_t* row = picture.Row(y);
    for (int x = 0; x < rgb.width; ++x, p += 3)
      row[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  if (picture.Save(path, platform::ImageFormat::Jpeg) != 0) return "cannot write " + path + ": " + picture.Error();
  return {};
}

void CFilePDF::EncodeFinishedPages(int wanted) {
  TakeEvents(0);
  std::erase_if(encoders_, [](const std::future<void>& e) {
    return e.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  int busy = 0;
  double busyBytes = 0;
  for (auto& [page, result] : encodings_)
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++busy;
      busyBytes += encodingBytes_[page];
    }
  for (auto it = closedFiles_.begin(); it != closedFiles_.end();) {
    int page = -1;
    for (auto& [first, run] : runs_) {
      page = PageOfFile(it->first, BaseName(run->prefix));
      if (page > 0) break;
    }
    if (page > 0 && encodings_.count(page)) {  // seen twice
      it = closedFiles_.erase(it);
      continue;
    }
    struct stat st {};
    const double bytes =
        ::stat((folder_ + it->first).c_str(), &st) == 0 ? static_cast<double>(st.st_size) : PageBytes(page);
    const bool fits = busy == 0 || busyBytes + bytes <= kEncodeBytes;
    // The page asked for is never kept waiting for a free encoder, only for
    // the memory the others hold.
    if (page <= 0 || (page != wanted && (busy >= kEncoders || !fits))) {
      it = std::next(it);
      continue;
    }
    if (!fits) {
      for (auto& [other, result] : encodings_) result.wait();
      busy = 0;
      busyBytes = 0;
    }
    auto result = std::make_shared<std::promise<std::string>>();
    encodings_[page] = result->get_future();
    encoders_.push_back(std::async(std::launch::async, [this, result, ppm = folder_ + it->first,
                                                        image = EncodedPath(page), page, writer = writer_] {
      try {
        result->set_value(EncodePage(ppm, image, page, writer));
      } catch (...) {
        result->set_exception(std::current_exception());
      }
      const uint64_t one = 1;
      if (encodedEvent_ >= 0 && ::write(encodedEvent_, &one, sizeof one) < 0) {
        // Not woken, the wait looks again within its timeout.
      }
    }));
    encodingBytes_[page] = bytes;
    ++busy;
    busyBytes += bytes;
    it = closedFiles_.erase(it);
  }
}

bool CFilePDF::RenderPage(int page, const std::string& gifPath, std::string& error) {
  Run* run = RunFor(page);
  if (run != nullptr && run->ended.load() && !run->result.ok() && !encodings_.count(page)) {
    // A failed run is tried afresh when the page is asked for again.
    EndRun(run->first);
    run = nullptr;
  }
  if (run == nullptr && !encodings_.count(page)) run = StartRun(page);
  if (run == nullptr && !encodings_.count(page)) {
    error = "pdftoppm is not installed";
    return false;
  }
  // Halfway through a run, the next one starts, so rendering stays ahead.
  if (run != nullptr && page == run->first + (run->last - run->first) / 2 && run->last < pageCount_ &&
      RunFor(run->last + 1) == nullptr)
    StartRun(run->last + 1);

  for (;;) {
    EncodeFinishedPages(page);
    if (encodings_.count(page)) break;
    if (run->ended.load()) {
      // Every file of an ended run is complete, whether or not its close was seen.
      if (DIR* dir = ::opendir(folder_.c_str())) {
        const std::string prefixName = BaseName(run->prefix);
        while (dirent* e = ::readdir(dir))
          if (PageOfFile(e->d_name, prefixName) == page) closedFiles_[e->d_name] = true;
        ::closedir(dir);
      }
      EncodeFinishedPages(page);
      if (encodings_.count(page)) break;
      error = run->result.timedOut ? "pdftoppm took too long"
              : !run->result.ok()  ? "pdftoppm failed: " + run->result.error.substr(0, 200)
                                   : "pdftoppm gave no picture of the page";
      EndRun(run->first);
      return false;
    }
    TakeEvents(20);
  }
  auto it = encodings_.find(page);
  while (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    TakeEvents(20);
    EncodeFinishedPages(page);
  }
  // The renderer's exit and its sandbox's are not waited for before its
  // last page is.
  if (run != nullptr && page == run->last) EndRun(run->first);

  error = it->second.get();
  encodings_.erase(it);
  encodingBytes_.erase(page);
  if (!error.empty()) return false;
  if (::rename(EncodedPath(page).c_str(), gifPath.c_str()) != 0) {
    error = "cannot name the page picture " + gifPath;
    ::unlink(EncodedPath(page).c_str());
    return false;
  }
  return true;
}

}  // namespace Document2Image
