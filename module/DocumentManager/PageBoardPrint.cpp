// The whiteboard's page leaving the program: saved as a picture, printed
// through the print system, or printed into a PDF file. Every file is
// written beside its place and moved there once whole; the print system is
// asked on a thread of the print's own, so the window answers while it
// takes its time.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "module/DocumentManager/DocsLog.h"
#include "module/DocumentManager/PageBoardView.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/gfx/Image.h"
#include "platform/widgets/Dialogs.h"

namespace PageBoardView {

namespace {

// A4 at 600 dots per inch.
constexpr int kPrintWidth = 4961, kPrintHeight = 7016;

enum PrintStage : int { kAskingPrinter = 0, kGivingPage = 1 };

// Not an error number: a folder that is there but takes no new file (the
// system's own, as /proc), where the system says only that no such file is.
constexpr int kFolderTakesNoFiles = -1;

std::u16string WriteFailureReason(int error) {
  switch (error) {
    case kFolderTakesNoFiles:
      return u"这个文件夹里不能新建文件";
    case EACCES:
    case EPERM:
      return u"没有在这个文件夹里写入的权限";
    case EROFS:
      return u"这个文件夹在只读的磁盘上";
    case ENOSPC:
    case EDQUOT:
      return u"磁盘已满";
    case ENOENT:
    case ENOTDIR:
      return u"这个文件夹不存在";
    case EISDIR:
      return u"这个名字已经是一个文件夹";
    default:
      return u"写入失败（" + platform::utf8_to_utf16(std::strerror(error)) + u"）";
  }
}

// The save dialog over `owner`: it shows and returns, and `chosen` gets the
// file the user named, or empty when cancelled. Its own title unless `title`
// says why it is asked. The dialog goes with the object returned, answering
// nothing.
std::unique_ptr<platform::OpenDialogRun> AskWhereToWrite(HWND owner, const std::u16string& filter,
                                                         const std::u16string& extension,
                                                         std::function<void(const std::u16string&)> chosen,
                                                         const std::u16string& title = {}) {
  platform::FileDialogRequest req;
  req.kind = platform::FileDialogKind::Save;
  req.owner = owner;
  req.title = title;
  req.filters = {{filter, {u"*." + extension}}};
  req.defaultExtension = extension;
  req.confirmOverwrite = true;
  return platform::OpenFileDialog(req, [chosen = std::move(chosen)](const platform::FileDialogAnswer& answer) {
    chosen(answer.chosen ? answer.path : std::u16string());
  });
}

cairo_status_t AppendToVector(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// What the print system said of its failure: its first line, without the
// program's name before it.
std::u16string PrinterSays(const std::string& err) {
  std::string line = err.substr(0, err.find('\n'));
  if (line.rfind("lp: ", 0) == 0) line.erase(0, 4);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '.')) line.pop_back();
  return platform::utf8_to_utf16(line);
}

}  // namespace

CDocumentPageBoardView::PrintJob::~PrintJob() {
  cancel = true;
  if (worker.joinable()) worker.join();
  if (!pdfPath.empty()) ::unlink(pdfPath.c_str());
}

int CDocumentPageBoardView::WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::string stem = (folder.empty() ? std::string(".") : folder) + "/.lumora-save-" + std::to_string(::getpid());
  std::string temporary;
  int error = 0;
  int fd = -1;
  // A file the user may not write is not replaced either.
  if (::access(path.c_str(), F_OK) == 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    error = errno;
    LOG4CPLUS_WARN(DocsLog(), "board: " + path + " not written: " + std::strerror(error));
    return error;
  }
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = stem + "-" + std::to_string(attempt);
    // 0666: the user's umask gives the file the mode of any file they make.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  bool inPlace = false;
  if (fd < 0 && errno == EACCES) {
    // A folder that may not be written can hold a file that may: that is
    // written in place, as the user chose.
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    inPlace = fd >= 0;
    if (fd < 0 && errno == ENOENT) errno = EACCES;
  }
  if (fd < 0) {
    error = errno;
    // "No such file" of a folder that is there: the folder takes no file
    struct stat st {};
    if ((error == ENOENT || error == ENOTDIR) && ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode))
      error = kFolderTakesNoFiles;
  } else {
    for (size_t done = 0; done < data.size() && error == 0;) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno != EINTR) error = errno;
      if (n > 0) done += static_cast<size_t>(n);
    }
    // Some file systems find the disk full only when the data goes out.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (!inPlace && error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (!inPlace && error != 0) ::unlink(temporary.c_str());
  }
  if (error != 0)
    LOG4CPLUS_WARN(DocsLog(), "board: " + path + " not written: " +
                                  (error == kFolderTakesNoFiles ? std::string("its folder takes no new file")
                                                                : std::string(std::strerror(error))));
  return error;
}

int CDocumentPageBoardView::SaveBoardImage(const std::string& path) {
  if (!EnsureBitmaps()) return EIO;
  platform::Image img;
  std::vector<std::uint8_t> data;
  if (img.FromBitmap(boardBitmap_) < 0 || img.Encode(platform::Image::FormatFromFileName(path), &data) < 0) {
    LOG4CPLUS_WARN(DocsLog(), "board: page not saved to " + path + ": " + img.Error());
    return EIO;
  }
  return WriteWholeFile(path, data);
}

std::u16string CDocumentPageBoardView::SaveFailureText(const std::u16string& path, int error) {
  return u"页面没有保存：" + WriteFailureReason(error) + u"。\r\n" + platform::readable_path(path) +
         u"\r\n请换一个文件夹再保存。";
}

std::u16string CDocumentPageBoardView::PrintFileFailureText(const std::u16string& path, int error) {
  return u"页面没有打印成 PDF 文件：" + WriteFailureReason(error) + u"。\r\n" + platform::readable_path(path) +
         u"\r\n请换一个文件夹再打印。";
}

void CDocumentPageBoardView::SavePageImage(std::function<void(const std::u16string& failure)> done) {
  auto save = [this, done](const std::u16string& path) {
    if (path.empty()) return;
    const int error = SaveBoardImage(platform::utf16_to_path(path));
    if (done) done(error == 0 ? std::u16string() : SaveFailureText(path, error));
  };
  if (chooseSavePath) {
    save(chooseSavePath());
    return;
  }
  // The dialog goes with the board (its classroom left), answering nothing.
  chooser_ = AskWhereToWrite(hwnd_ ? GetAncestor(hwnd_, GA_ROOT) : GetActiveWindow(), u"JPEG(*.jpg)", u"jpg", save);
}

bool CDocumentPageBoardView::MakePrintPdf(int deviceWidth, int deviceHeight, std::vector<std::uint8_t>* pdf) {
  if (deviceWidth <= 0 || deviceHeight <= 0 || !pdf || !EnsureBitmaps()) return false;
  pdf->clear();
  // A4 in points; the device's pixels are spread over it.
  constexpr double kA4Width = 595.2756, kA4Height = 841.8898;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&AppendToVector, pdf, kA4Width, kA4Height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  const std::string title = platform::utf16_to_utf8(pagePath_);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kA4Width / deviceWidth, kA4Height / deviceHeight);
  const int hr = deviceWidth, vr = deviceHeight;
  const int marginX = (hr / 1024) * 100, marginY = (vr / 1024) * 100;
  const int titleHeight = static_cast<int>(vr * 15.0 / 1024);
  // The title, right-aligned with its top at the given point.
  if (!title.empty()) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, titleHeight);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, title.c_str(), &te);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, hr - marginX - te.x_advance, marginY - titleHeight + fe.ascent);
    cairo_show_text(cr, title.c_str());
  }
  const int width = hr - 2 * marginX;
  const int height = static_cast<int>(static_cast<long long>(boardHeight_) * width / boardWidth_);
  BitmapBits bits;
  if (GetBitmapBits(boardBitmap_, &bits)) {
    cairo_surface_t* board =
        cairo_image_surface_create_for_data(bits.data, CAIRO_FORMAT_RGB24, bits.width, bits.height, bits.stride);
    cairo_save(cr);
    cairo_translate(cr, marginX, marginY);
    cairo_scale(cr, static_cast<double>(width) / boardWidth_, static_cast<double>(height) / boardHeight_);
    cairo_set_source_surface(cr, board, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(board);
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && !pdf->empty();
  cairo_surface_destroy(surface);
  if (!ok) LOG4CPLUS_WARN(DocsLog(), "board: the page's PDF could not be made");
  return ok;
}

int CDocumentPageBoardView::PrintPageToPdf(const std::string& pdfPath, int deviceWidth, int deviceHeight) {
  std::vector<std::uint8_t> pdf;
  if (!MakePrintPdf(deviceWidth, deviceHeight, &pdf)) return EIO;
  return WriteWholeFile(pdfPath, pdf);
}

void CDocumentPageBoardView::PrintPage() {
  if (printJob_) {
    LOG4CPLUS_INFO(DocsLog(), "board: a print is under way; another is not started");
    return;
  }
  if (choosePrint) {
    PrintChosen(choosePrint());
    return;
  }
  // Whether the print system names a default printer; else the PDF is
  // offered for saving.
  StartPrintStep(kAskingPrinter, {"lpstat", "-d"}, printerQueryTimeout, {});
}

void CDocumentPageBoardView::StartPrintStep(int stage, std::vector<std::string> argv, std::chrono::milliseconds timeout,
                                            std::string pdfPath) {
  auto job = std::make_unique<PrintJob>();
  job->stage = stage;
  job->pdfPath = std::move(pdfPath);
  platform::ProcessOptions options;
  options.argv = std::move(argv);
  options.timeout = timeout;
  options.cancel = &job->cancel;
  // The print system's own settings, as the user's session has them.
  options.environment =
      platform::inherit_environment({"PATH", "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "LC_MESSAGES", "TMPDIR",
                                     "CUPS_SERVER", "CUPS_USER", "CUPS_ENCRYPTION"});
  PrintJob* raw = job.get();
  const HWND window = hwnd_;
  job->worker = std::thread([raw, window, options = std::move(options)] {
    platform::set_current_thread_name("print");
    raw->result = platform::run_process(options);
    // The job outlives this post: the view ends it (and joins this thread)
    // before its window goes.
    PostMessageW(window, kPrintStepEnded, 0, 0);
  });
  printJob_ = std::move(job);
}

void CDocumentPageBoardView::OnPrintStepEnded() {
  if (!printJob_) return;
  if (printJob_->worker.joinable()) printJob_->worker.join();
  const int stage = printJob_->stage;
  const platform::ProcessResult result = std::move(printJob_->result);
  // The job's end removes the page's file that the printer was given: lp
  // has sent it to the print system when it ends.
  printJob_.reset();
  if (stage == kAskingPrinter) {
    PrintChoice choice;
    if (result.ok() && result.out.find("system default destination:") != std::string::npos) {
      choice.cancelled = false;
      choice.toPrinter = true;
    } else {
      // what lpstat said, which may end well and still name no printer
      std::string said = result.ok() ? result.out : result.err;
      said = said.substr(0, said.find('\n'));
      if (said.empty()) said = platform::describe(result);
      LOG4CPLUS_INFO(DocsLog(),
                     "board: no default printer (lpstat -d: " + said + "); the page is offered as a PDF file");
      // The dialog says why a print asks where to save a file. It goes with
      // the board (its classroom left): there is no page to print then.
      chooser_ = AskWhereToWrite(
          hwnd_ ? GetAncestor(hwnd_, GA_ROOT) : GetActiveWindow(), u"PDF(*.pdf)", u"pdf",
          [this](const std::u16string& path) {
            PrintChoice chosen;
            if (!path.empty()) {
              chosen.cancelled = false;
              chosen.pdfPath = path;
            }
            PrintChosen(chosen);
          },
          kNoPrinterTitle);
      return;
    }
    PrintChosen(choice);
    return;
  }
  if (result.ok()) {
    LOG4CPLUS_INFO(DocsLog(), "board: the page went to the printer");
    return;
  }
  LOG4CPLUS_WARN(DocsLog(), "board: lp failed: " + platform::describe(result) + " " + result.err);
  std::u16string why;
  switch (result.outcome) {
    case platform::ProcessOutcome::TimedOut:
      why = u"打印系统 " + platform::utf8_to_utf16(std::to_string((printerTimeout.count() + 999) / 1000)) +
            u" 秒没有应答";
      break;
    case platform::ProcessOutcome::StartFailed:
      why = u"没有找到打印程序 lp";
      break;
    default:
      why = PrinterSays(result.err);
      if (why.empty()) why = u"打印程序出错（" + platform::utf8_to_utf16(platform::describe(result)) + u"）";
      break;
  }
  Tell(u"页面没有送到打印机：" + why + u"。");
}

void CDocumentPageBoardView::Tell(const std::u16string& text) {
  // A box may be open for as long as the user takes, and the board may go
  // meanwhile: the call runs on a copy.
  if (const auto tell = tellPrint) tell(text);
}

void CDocumentPageBoardView::PrintChosen(const PrintChoice& choice) {
  if (choice.cancelled || (!choice.toPrinter && choice.pdfPath.empty())) return;
  std::vector<std::uint8_t> pdf;
  if (!MakePrintPdf(kPrintWidth, kPrintHeight, &pdf)) {
    Tell(u"页面没有打印：无法生成页面的 PDF。");
    return;
  }
  if (!choice.toPrinter) {
    const int error = WriteWholeFile(platform::utf16_to_path(choice.pdfPath), pdf);
    if (error != 0) Tell(PrintFileFailureText(choice.pdfPath, error));
    return;
  }
  // The page for the printer: a file of the user's own that no one else
  // may open or name in advance.
  std::string file = (std::filesystem::temp_directory_path() / "lumora-print-XXXXXX.pdf").string();
  const int fd = ::mkstemps(file.data(), 4);
  int error = fd < 0 ? errno : 0;
  for (size_t done = 0; fd >= 0 && done < pdf.size() && error == 0;) {
    const ssize_t n = ::write(fd, pdf.data() + done, pdf.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    LOG4CPLUS_WARN(DocsLog(), "board: the page for the printer not written to " + file + ": " + std::strerror(error));
    if (fd >= 0) ::unlink(file.c_str());
    Tell(u"页面没有打印：临时文件无法写入（" + WriteFailureReason(error) + u"）。");
    return;
  }
  StartPrintStep(kGivingPage, {"lp", "-t", platform::utf16_to_utf8(pagePath_), "--", file}, printerTimeout, file);
}

}  // namespace PageBoardView
