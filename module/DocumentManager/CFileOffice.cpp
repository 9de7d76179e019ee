/*
 * Turns presentations, text documents and workbooks into page images by way of a PDF. Open first
 * sniffs the file's container and refuses encrypted, oversized, damaged or non-office files with a
 * specific code. Otherwise Convert copies the file into a fresh run folder and has LibreOffice
 * export it headless, in a process with the sandbox option, a clean profile, time, memory and file
 * limits, and the stop flag. The CFilePDF base then opens that PDF and renders its pages; the
 * PdfOpened hook lets a kind adjust, slides recording their aspect and worksheets being cut to a
 * grid. The deadline and the program command are process-wide, shared by every instance.
 */
#include "module/DocumentManager/CFileOffice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "app/CSoftConfig.h"
#include "app/Logging.h"
#include "app/ShellHelpers.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "module/DocumentManager/DocsLog.h"
#include "module/DocumentManager/IConverterFront.h"
#include "module/DocumentManager/OfficeSniff.h"
#include "module/DocumentManager/PdfInfo.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace Document2Image {
namespace {

using DocumentManager::FindTool;
using DocumentManager::RgbImage;

// 0: the program's setting.
std::atomic<long long> g_deadlineMs{0};
// SetProgram and Convert both take this lock. An empty command means soffice is looked up at each
// conversion.
std::mutex g_programLock;
std::vector<std::string> g_program;  // guarded by g_programLock

// This is the render resolution for every kind. PDF points are 1/72 inch, so a 595-point page
// becomes 595 * 96 / 72 = 793 pixels.
constexpr int kPageDpi = 96;
// Limits for the office process: 4 GiB of address space, and files of at most 1 GiB.
constexpr std::uint64_t kOfficeMemory = 4096ull << 20;
constexpr std::uint64_t kOfficeFileSize = 1024ull << 20;
// The time allowed to pdfinfo for listing page sizes.
constexpr auto kInfoDeadline = std::chrono::seconds(30);

// The private folder of a run, inside the conversion's folder.
constexpr const char* kRunFolder = "office/";
// The document's name there: the user's name never reaches a command line.
constexpr const char* kInputName = "document";
// The PDF kept beside the page images while the document is open.
constexpr const char* kPdfName = "office-pages.pdf";

// A fresh profile: no macro runs (whatever the document says), no links
// to other files or the network are followed when the document loads.
constexpr const char* kProfileSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// kind is the Kind as an int, in the same order as KindName and the stream names in Open.
const char* FilterOf(int kind) {
  switch (kind) {
    case 0:  // every slide, hidden ones too, so pages are the deck's slide numbers
      return R"(pdf:impress_pdf_Export:{"ExportHiddenSlides":{"type":"boolean","value":"true"}})";
    case 1:
      return "pdf:writer_pdf_Export";
    default:  // each worksheet whole on one page
      return R"(pdf:calc_pdf_Export:{"SinglePageSheets":{"type":"boolean","value":"true"}})";
  }
}

std::string KindName(int kind) { return kind == 0 ? "presentation" : kind == 1 ? "text document" : "workbook"; }

bool WriteText(const std::string& path, const std::string& text) {
  // trunc replaces any earlier profile. A file that cannot be opened or written leaves the stream
  // failed, and the function returns false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return !out.fail();
}

// "Page size: W x H pts" of each page, in points.
std::vector<std::pair<double, double>> PageSizes(const std::string& pdf, int pages, const std::string& folder) {
  // There is one entry per page asked for, left at zero when pdfinfo is missing or lists nothing,
  // so callers can index by page and test first > 0.
  std::vector<std::pair<double, double>> sizes(static_cast<size_t>(pages), {0.0, 0.0});
  const std::string tool = FindTool("pdfinfo");
  if (tool.empty() || pages < 1) return sizes;
  // "--" ends the options, so the PDF path is never read as one.
  const auto info = DocumentManager::RunTool({tool, "-f", "1", "-l", std::to_string(pages), "--", pdf}, kInfoDeadline,
                                             nullptr, folder);
  // (the pages pdfinfo lists are those asked for: the count is not used)
  std::vector<std::pair<double, double>> listed;
  DocumentManager::ReadPdfInfo(info.output, pages, listed);
  for (size_t i = 0; i < listed.size() && i < sizes.size(); ++i) sizes[i] = listed[i];
  return sizes;
}

// The folder a helper program may use: the conversion's, without its trailing separator.
std::string ToolFolder(const std::u16string& outputFolder) {
  // Trailing slashes are removed, so "/srv/conv/" gives "/srv/conv", but a lone "/" is kept.
  std::string folder = platform::native_path(platform::utf16_to_utf8(outputFolder));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

void CFileOffice::SetDeadline(std::chrono::milliseconds deadline) { g_deadlineMs.store(deadline.count()); }
std::chrono::milliseconds CFileOffice::Deadline() {
  // A positive value from SetDeadline wins. Otherwise the configured office seconds are used, or
  // the default when the setting is zero or negative.
  if (const long long ms = g_deadlineMs.load(); ms > 0) return std::chrono::milliseconds(ms);
  const int seconds = g_SoftConfig.office_seconds;
  return std::chrono::seconds(seconds > 0 ? seconds : CSoftConfig::kDefaultOfficeSeconds);
}

void CFileOffice::SetProgram(const std::vector<std::string>& command) {
  std::lock_guard<std::mutex> lock(g_programLock);
  g_program = command;
}

CFileOffice::CFileOffice(Kind kind) : kind_(kind) {}

CFileOffice::~CFileOffice() { CFileOffice::Close(); }

int CFileOffice::Close() {
  CFilePDF::Close();
  if (!pdf_.empty()) ::unlink(pdf_.c_str());
  pdf_.clear();
  return 1;
}

int CFileOffice::Open(const std::u16string& path, int& pageCount) {
  // Close first removes any PDF and render state left from an earlier Open of this object.
  Close();
  pageCount_ = 0;
  failure_ = 0;
  failureDetail_.clear();
  outputFolder_ = FolderOf(path);
  const std::string source = platform::native_path(platform::utf16_to_utf8(path));
  // The PDF goes into the output folder under a fixed name, whatever the document is called.
  const std::string pdf = platform::native_path(platform::utf16_to_utf8(outputFolder_)) + kPdfName;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG4CPLUS_WARN(DocsLog(), "cannot open " << source << ": no such file");
    return 0;
  }
  std::string why;
  // These are the stream names the sniffer expects for each kind, indexed like FilterOf; a
  // workbook may use either name.
  static const std::vector<std::string> kStreams[] = {{"PowerPoint Document"}, {"WordDocument"}, {"Workbook", "Book"}};
  std::ifstream in(source, std::ios::binary);
  std::uint64_t unpacked = 0;
  const DocumentManager::OfficeLook look =
      DocumentManager::LookAtOfficeDocument(in, kStreams[static_cast<int>(kind_)], why, &unpacked);
  if (look != DocumentManager::OfficeLook::Office) {
    LOG4CPLUS_WARN(DocsLog(), "cannot open the " << KindName(static_cast<int>(kind_)) << " " << source << ": " << why);
    // Told what the file is instead: nothing of it reaches the office program.
    if (look == DocumentManager::OfficeLook::Encrypted) {
      failure_ = DocumentManager::CONVERT_OFFICE_LOCKED;
    } else if (look == DocumentManager::OfficeLook::TooLarge) {
      failure_ = DocumentManager::CONVERT_OFFICE_TOO_LARGE;
      // Sizes are shown in MB by shifting 20 bits, so 300 MiB unpacked reads as 300.
      failureDetail_ = u"解压后有 " + platform::utf8_to_utf16(std::to_string(unpacked >> 20)) +
                       u" MB，能读取的最多是 " +
                       platform::utf8_to_utf16(std::to_string(DocumentManager::kMostUnpackedBytes >> 20)) + u" MB";
    } else if (look == DocumentManager::OfficeLook::NoDocumentStream) {
      failure_ = DocumentManager::CONVERT_OFFICE_DAMAGED;
      failureDetail_ = u"文件里找不到文档的内容";
    } else if (look == DocumentManager::OfficeLook::CutShort) {
      failure_ = DocumentManager::CONVERT_OFFICE_DAMAGED;
      failureDetail_ = u"文件不完整，在文档结束之前就断了，可能没有下载或复制完";
    } else {
      std::string head(64, '\0');
      // The sniff may have left the stream at its end or failed, so its state is cleared before
      // the first 64 bytes are read again.
      in.clear();
      in.seekg(0);
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
      const std::u16string content =
          DocumentManager::DescribeContent(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
      failure_ = DocumentManager::CONVERT_NOT_OFFICE;
      failureDetail_ = content.empty() ? std::u16string() : DocumentManager::ContentIsText(content);
    }
    return 0;
  }
  ::unlink(pdf.c_str());
  // A PDF from an earlier run is deleted just above, and a failed conversion's partial PDF just
  // below, so a stale PDF is never opened as this document's.
  if (!Convert(source, pdf)) {
    ::unlink(pdf.c_str());
    return 0;
  }
  int pages = 0;
  // (The PDF's own Open closes first, which would remove a PDF already noted.)
  const int opened = CFilePDF::Open(platform::utf8_to_utf16(pdf), pages);
  // A PDF the office program made that cannot be read is the office
  // program's failure, not the user's file's; one of more pages than a
  // document may have is the document's.
  if (failure_ != DocumentManager::CONVERT_TOO_MANY_PAGES) {
    failure_ = 0;
    failureDetail_.clear();
  }
  // The path is noted before the checks, so that Close deletes this PDF when Open fails.
  pdf_ = pdf;
  // PdfOpened runs only when pages exist, and a false return from it also closes the object and
  // fails the Open.
  if (opened == 0 || pages < 1 || !PdfOpened()) {
    if (opened == 0 || pages < 1) LOG4CPLUS_WARN(DocsLog(), "LibreOffice made no readable pages of " << source);
    Close();
    pageCount_ = 0;
    return 0;
  }
  pageCount = pageCount_ = pages;
  return 1;
}

bool CFileOffice::Convert(const std::string& source, const std::string& pdf) {
  std::vector<std::string> program;
  {
    // The command is copied under the lock, so a concurrent SetProgram cannot change it during a
    // run.
    std::lock_guard<std::mutex> lock(g_programLock);
    program = g_program;
  }
  // With no command set, soffice is searched for on each call.
  if (program.empty() && !FindTool("soffice").empty()) program = {FindTool("soffice")};
  if (program.empty()) {
    LOG4CPLUS_WARN(DocsLog(), "cannot convert office documents: LibreOffice (soffice) is not installed");
    return false;
  }
  namespace fs = std::filesystem;
  std::string folder = platform::native_path(platform::utf16_to_utf8(outputFolder_));
  if (folder.empty()) folder = "./";
  // The run folder is "office/" inside the output folder. It is removed first, so nothing from an
  // earlier run is reused.
  const std::string run = folder + kRunFolder;
  std::error_code ec;
  fs::remove_all(run, ec);
  if (!fs::create_directories(run + "profile/user", ec) || !fs::create_directories(run + "tmp", ec)) {
    LOG4CPLUS_WARN(DocsLog(), "cannot make the folder " << run << ": " << ec.message());
    return false;
  }
  // owner_all replaces every other permission bit, so only this user can enter the run folder.
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace, ec);
  // The extension helps LibreOffice guess the format; only a known ASCII one is passed.
  std::string extension = source.substr(source.find_last_of("./") + 1);
  if (source.find_last_of('.') == std::string::npos || source.find_last_of('.') < source.find_last_of('/'))
    extension.clear();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Deck.PPTX gives pptx. No extension, more than four letters, or any non-letter (as in x.docx1)
  // gives bin. An extension counts only when the last dot lies after the last slash.
  if (extension.empty() || extension.size() > 4 ||
      extension.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
    extension = "bin";
  const std::string input = run + kInputName + "." + extension;
  // The copy is named document.<extension>, so LibreOffice sees neither the user's name nor
  // characters that need quoting.
  fs::copy_file(source, input, fs::copy_options::overwrite_existing, ec);
  if (ec || !WriteText(run + "profile/user/registrymodifications.xcu", kProfileSettings)) {
    LOG4CPLUS_WARN(DocsLog(), "cannot prepare the conversion of " << source << ": " << (ec ? ec.message() : "profile"));
    fs::remove_all(run, ec);
    return false;
  }

  // This is the folder the sandboxed process may write to: the conversion folder, absolute and
  // with no trailing slash.
  std::string bound = folder;
  while (bound.size() > 1 && bound.back() == '/') bound.pop_back();
  if (!bound.empty() && bound[0] != '/') bound = fs::absolute(bound, ec).string();
  const std::string runAbsolute = fs::absolute(run, ec).string();

  // Every path goes as a URL: LibreOffice reads "%" in a plain path as an
  // escape, and a profile path with a space or "#" makes it wait for ever.
  platform::ProcessOptions options;
  options.argv = program;
  options.argv.insert(
      options.argv.end(),
      {"-env:UserInstallation=" + FileUrlOfPath(runAbsolute + "profile"), "--headless", "--invisible", "--nologo",
       "--nodefault", "--norestore", "--nolockcheck", "--convert-to", FilterOf(static_cast<int>(kind_)), "--outdir",
       FileUrlOfPath(runAbsolute), FileUrlOfPath(runAbsolute + kInputName + "." + extension)});
  // argv[0] is run as given and never searched for in PATH.
  options.searchPath = false;
  // Nothing of ours: no display, no session bus, no user folders.
  options.environment = {"PATH=/usr/bin:/bin", "HOME=" + runAbsolute, "TMPDIR=" + runAbsolute + "tmp", "LANG=C.UTF-8",
                         "SAL_USE_VCLPLUGIN=svp"};
  options.workingDir = runAbsolute;
  // Captured output is capped at 64 KiB.
  options.outputCap = 64 * 1024;
  const auto deadline = Deadline();
  options.timeout = deadline;
  options.cancel = stop_;
  // CPU time is the deadline in whole seconds plus one, at least 1. A 120000 ms deadline allows
  // 121 s; a 500 ms one allows 1 s.
  options.limits.cpuSeconds = static_cast<std::uint64_t>(
      std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(deadline).count() + 1));
  options.limits.addressSpace = kOfficeMemory;
  options.limits.fileSize = kOfficeFileSize;
  options.sandbox = true;
  options.writableDir = bound;
  const platform::ProcessResult result = platform::run_process(options);

  // LibreOffice names its export after the input, so document.pdf appears in the run folder. It is
  // renamed to the PDF path, also under the output folder, before the run folder is removed.
  const std::string made = runAbsolute + kInputName + ".pdf";
  struct stat st {};
  bool ok = false;
  // Timeout, cancellation and start failure are handled first; only after those is the output file
  // examined.
  if (result.outcome == platform::ProcessOutcome::TimedOut) {
    LOG4CPLUS_WARN(DocsLog(),
                   "LibreOffice took longer than " << deadline.count() << " ms on " << source << ": stopped");
  } else if (result.outcome == platform::ProcessOutcome::Cancelled) {
    LOG4CPLUS_INFO(DocsLog(), "the conversion of " << source << " was stopped");
  } else if (result.outcome == platform::ProcessOutcome::StartFailed) {
    LOG4CPLUS_WARN(DocsLog(), "cannot run LibreOffice: " << result.error);
  } else if (::stat(made.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    // A document it cannot load (a password, a damaged file, one that
    // unpacks to more than it reads) ends here, whatever the exit code said.
    std::string said = result.err + result.out;
    // Only the last 300 characters of the error output followed by the standard output go to the
    // log.
    if (said.size() > 300) said = said.substr(said.size() - 300);
    LOG4CPLUS_WARN(DocsLog(),
                   "LibreOffice could not convert " << source << " (" << platform::describe(result) << "): " << said);
    // LibreOffice is there and ran: the file is what it could not read.
    if (said.find("source file could not be loaded") != std::string::npos)
      failure_ = DocumentManager::CONVERT_OFFICE_DAMAGED;
  } else if (::rename(made.c_str(), pdf.c_str()) != 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot move the PDF of " << source << ": " << std::strerror(errno));
  } else {
    ok = true;
  }
  // The run folder, with the copy and the profile, is removed on every path out of Convert.
  fs::remove_all(run, ec);
  return ok;
}

// Slides render at 96 dpi as JPEG pages; text documents and workbooks use GIF.
CFileMSPPT::CFileMSPPT() : CFileOffice(Kind::Presentation) { SetPageOutput(kPageDpi, "jpg", WriteJpegPage); }

CFileMSPPT::~CFileMSPPT() { CFileOffice::Close(); }

bool CFileMSPPT::PdfOpened() {
  const auto sizes = PageSizes(PdfPath(), 1, ToolFolder(OutputFolder()));
  // Only page 1 is measured: a 720 x 540 point slide gives an aspect of 0.75. When no size is
  // known, slideAspect_ keeps its value.
  if (!sizes.empty() && sizes[0].first > 0) slideAspect_ = static_cast<float>(sizes[0].second / sizes[0].first);
  return true;
}

CFileMSWord::CFileMSWord() : CFileOffice(Kind::Text) { SetPageOutput(kPageDpi, "gif", WriteGifPage); }

CFileMSWord::~CFileMSWord() { CFileOffice::Close(); }

// Cells are 1200 x 800 for a sheet up to 1200 pixels wide, else 800 x 1200. Columns and rows are
// each at least 1 and their product at most 10, and a single column or row gets 100 pixels more.
CFileMSExcel::Grid CFileMSExcel::SheetGrid(int widthPixels, int heightPixels) {
  Grid g;
  g.cellWidth = 800;
  g.cellHeight = 1200;
  if (widthPixels <= 1200) {
    g.cellWidth = 1200;
    g.cellHeight = 800;
  }
  g.columns = std::min(10, (std::max(0, widthPixels) + g.cellWidth) / g.cellWidth);
  // For example, 5000 x 3000 gives 800-wide cells, 7 columns, then 10 / 7 = 1 row of height 1300.
  // 1000 x 3000 gives 1 column of width 1300 and 4 rows of height 800.
  g.rows = std::min(10 / g.columns, (std::max(0, heightPixels) + g.cellHeight) / g.cellHeight);
  if (g.columns == 1) g.cellWidth += 100;
  if (g.rows == 1) g.cellHeight += 100;
  return g;
}

CFileMSExcel::CFileMSExcel() : CFileOffice(Kind::Workbook) { SetPageOutput(kPageDpi, "gif", WriteGifPage); }

CFileMSExcel::~CFileMSExcel() { CFileOffice::Close(); }

bool CFileMSExcel::PdfOpened() {
  // Each page size is converted from points to pixels at the renderer's dpi, and pages pdfinfo did
  // not list stay 0 x 0. The lambda below holds its own copy of these sizes.
  const auto points = PageSizes(PdfPath(), PageCount(), ToolFolder(OutputFolder()));
  std::vector<std::pair<int, int>> pixels;
  for (const auto& [w, h] : points)
    pixels.emplace_back(static_cast<int>(w * dpiX_ / 72), static_cast<int>(h * dpiY_ / 72));
  // The largest grid is 8000 pixels a side: nothing beyond the limit is
  // rendered, and a sheet is cut, not scaled, so its cells keep their size.
  SetPageOutput(
      kPageDpi, "gif",
      [pixels](int page, RgbImage& rgb, const std::string& path) -> std::string {
        int w = rgb.width, h = rgb.height;
        // The size measured from the PDF is used when known; otherwise the size of the rendered
        // image is used.
        if (page >= 1 && size_t(page) <= pixels.size() && pixels[size_t(page - 1)].first > 0) {
          w = pixels[size_t(page - 1)].first;
          h = pixels[size_t(page - 1)].second;
        }
        const Grid grid = SheetGrid(w, h);
        if (w > grid.width() || h > grid.height())
          LOG4CPLUS_WARN(DocsLog(), "worksheet " << page << " is " << w << " x " << h << " pixels; only its top left "
                                                 << grid.width() << " x " << grid.height()
                                                 << " is shown, the cells beyond are left out");
        RgbImage sheet;
        sheet.width = grid.width();
        sheet.height = grid.height();
        // The sheet starts all white (0xFF in every channel), so any part beyond the rendered page
        // stays blank.
        sheet.rgb.assign(size_t(sheet.width) * size_t(sheet.height) * 3, 0xFF);
        const int copyW = std::min(rgb.width, sheet.width);
        const int copyH = std::min(rgb.height, sheet.height);
        // Only the top-left overlap of the rendered page and the grid is copied, one row at a
        // time.
        for (int y = 0; y < copyH; ++y)
          std::memcpy(&sheet.rgb[size_t(y) * size_t(sheet.width) * 3], &rgb.rgb[size_t(y) * size_t(rgb.width) * 3],
                      size_t(copyW) * 3);
        // The full render is released before the GIF is written.
        rgb = RgbImage();
        return WriteGifPage(page, sheet, path);
      },
      DocumentManager::kPageImageMaxSide, true);
  return true;
}

}  // namespace Document2Image
