// Office documents through LibreOffice. The fixtures are flat ODF written
// here and turned into .pptx/.docx/.xlsx by LibreOffice itself, once per
// build tree; each is then converted once by the converter under test and
// checked with independent tools (pdfinfo, identify). The runner cases use a
// stand-in program that hangs and forks, or tries to reach the network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <thread>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>

#include "../picport/ImageServerProcess.h"
#include "../picport/PicportTestFiles.h"
#include "DocRecorders.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "module/DocumentManager/CFileConverter.h"
#include "module/DocumentManager/CFileOffice.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"

using Document2Image::CFileMSExcel;
using Document2Image::CFileMSPPT;
using Document2Image::CFileMSWord;
using Document2Image::CFileOffice;
using DocumentManager::CFileConverter;

namespace {

std::u16string W(const std::string& s) { return platform::utf8_to_utf16(s); }
std::string N(const std::u16string& s) { return platform::utf16_to_utf8(s); }

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

int PdfPages(const std::string& pdf) {
  int pages = -1;
  const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  if (at != std::string::npos) std::sscanf(info.c_str() + at, "Pages: %d", &pages);
  return pages;
}

// Page sizes in points, as pdfinfo reads them.
std::vector<std::pair<double, double>> PdfPageSizes(const std::string& pdf, int pages) {
  std::vector<std::pair<double, double>> sizes;
  const std::string info = RunCommand("pdfinfo -f 1 -l " + std::to_string(pages) + " '" + pdf + "' 2>/dev/null");
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    int page = 0;
    double w = 0, h = 0;
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3) sizes.emplace_back(w, h);
  }
  return sizes;
}

// "FORMAT W H" as identify reads the picture.
std::string Identify(const std::string& path) {
  return RunCommand("identify -format '%m %w %h' '" + path + "' 2>/dev/null");
}

// Processes of ours whose command line holds `marker`.
int ProcessesWith(const std::string& marker) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // A process may end while it is read: that is no error here.
    const int fd = ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string cmdline;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) cmdline.append(buffer, size_t(n));
    ::close(fd);
    if (cmdline.find(marker) != std::string::npos && std::to_string(::getpid()) != e->d_name) ++count;
  }
  ::closedir(proc);
  return count;
}

// ---------------------------------------------------------------------------
// Fixtures: flat ODF, then LibreOffice's own export to the office formats.

constexpr const char* kDeck = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles/>
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="19.05cm" fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm"/></style:page-layout>
  <style:style style:name="shown" style:family="drawing-page"/>
  <style:style style:name="hidden" style:family="drawing-page"><style:drawing-page-properties presentation:visibility="hidden"/></style:style>
  <style:style style:name="red" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#e01010" draw:stroke="none"/></style:style>
  <style:style style:name="green" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#10c010" draw:stroke="none"/></style:style>
  <style:style style:name="blue" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#1020e0" draw:stroke="none"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="one" draw:style-name="shown" draw:master-page-name="Default"><draw:rect draw:style-name="red" svg:x="5cm" svg:y="5cm" svg:width="15cm" svg:height="9cm"/></draw:page>
  <draw:page draw:name="two" draw:style-name="hidden" draw:master-page-name="Default"><draw:rect draw:style-name="green" svg:x="5cm" svg:y="5cm" svg:width="15cm" svg:height="9cm"/></draw:page>
  <draw:page draw:name="three" draw:style-name="shown" draw:master-page-name="Default"><draw:rect draw:style-name="blue" svg:x="5cm" svg:y="5cm" svg:width="15cm" svg:height="9cm"/></draw:page>
 </office:presentation></office:body>
</office:document>
)";

// Three A4 pages, the second and third each starting with a page break.
constexpr const char* kText = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:page-layout style:name="A4"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
  <style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="A4"/></office:master-styles>
 <office:body><office:text>
  <text:p>The first page of the lesson.</text:p>
  <text:p text:style-name="Break">The second page.</text:p>
  <text:p text:style-name="Break">The third page.</text:p>
 </office:text></office:body>
</office:document>
)";

// Three worksheets: a small one, one of 26 columns by 300 rows, and one
// ten times as wide as the grid allows.
constexpr const char* kSheets = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  <table:table table:name="Small">
   <table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Tall">
   <table:table-row><table:table-cell office:value-type="string"><text:p>top</text:p></table:table-cell></table:table-row>
   <table:table-row table:number-rows-repeated="298"><table:table-cell/></table:table-row>
   <table:table-row><table:table-cell table:number-columns-repeated="25"/><table:table-cell office:value-type="string"><text:p>end</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Wide">
   <table:table-row><table:table-cell office:value-type="string"><text:p>left</text:p></table:table-cell><table:table-cell table:number-columns-repeated="198"/><table:table-cell office:value-type="string"><text:p>right</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

// The password-protected documents: LibreOffice's own export with a
// password, driven through its UNO interface (python3-uno), as a teacher's
// "save with password" makes them: a Word 97 document with its content
// encrypted, and a Word 2007 document in the container of the encrypted XML
// formats (a compound file holding "EncryptionInfo" and "EncryptedPackage").
constexpr const char* kLockScript = R"(import os, subprocess, sys, time, uno
from com.sun.star.beans import PropertyValue, NamedValue
def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p
def named(name, value):
    v = NamedValue(); v.Name = name; v.Value = value; return v
folder = os.path.abspath(sys.argv[1])
pipe = 'lumora-lock-%d' % os.getpid()
office = subprocess.Popen(['soffice', '-env:UserInstallation=file://' + folder + '/lock-profile', '--headless',
                           '--invisible', '--nologo', '--norestore', '--accept=pipe,name=%s;urp;' % pipe],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
context = None
for _ in range(1200):
    try:
        context = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        break
    except Exception:
        time.sleep(0.1)
desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.join(folder, sys.argv[2])), '_blank', 0,
                                   (prop('Hidden', True),))
for target, kind in (('locked.doc', 'MS Word 97'), ('locked.docx', 'MS Word 2007 XML')):
    if kind.endswith('XML'):
        key = uno.Any('[]com.sun.star.beans.NamedValue',
                      (named('OOXPassword', 'lesson'), named('CryptoType', 'StrongEncryptionDataSpace')))
        password = prop('EncryptionData', key)
    else:
        password = prop('Password', 'lesson')
    uno.invoke(doc, 'storeToURL', (uno.systemPathToFileUrl(os.path.join(folder, target + '.part')),
                                   (prop('FilterName', kind), password)))
    os.rename(os.path.join(folder, target + '.part'), os.path.join(folder, target))
doc.close(True)
try:
    desktop.terminate()
except Exception:
    pass
office.wait()
)";

// The office files, made once per build tree (several test processes may
// ask at once; the first makes them under a lock). The folder is named by
// the fixtures' text, so changed fixtures are made afresh.
std::string Fixture(const char* name) {
  const size_t version = std::hash<std::string>()(std::string(kDeck) + kText + kSheets + kLockScript);
  const std::string top = std::string(LUMORA_BINARY_DIR) + "/office-fixtures/";
  const std::string folder = top + std::to_string(version) + "/";
  const std::string path = folder + name;
  ::mkdir(top.c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  const int lock = ::open((folder + "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  struct Source {
    const char* target;
    const char* flat;
    const char* text;
    const char* format;
  };
  const Source sources[] = {{"deck.pptx", "deck.fodp", kDeck, "pptx"},
                            {"lesson.docx", "lesson.fodt", kText, "docx"},
                            {"lesson.doc", "lesson.fodt", kText, "doc"},
                            {"budget.xlsx", "budget.fods", kSheets, "xlsx"}};
  for (const Source& s : sources) {
    if (std::string(s.target) != name || file_exists(path)) continue;
    write_file(folder + s.flat, s.text);
    RunCommand(std::string("cd '") + folder + "' && HOME='" + folder + "' soffice -env:UserInstallation=file://" +
               folder + "profile --headless --convert-to " + s.format + " --outdir '" + folder + "' " + s.flat +
               " >/dev/null 2>&1");
  }
  if ((std::string(name) == "locked.doc" || std::string(name) == "locked.docx") && !file_exists(path)) {
    write_file(folder + "lesson.fodt", kText);
    write_file(folder + "lock.py", kLockScript);
    // the system's Python, where python3-uno puts the UNO bridge
    RunCommand("cd '" + folder + "' && HOME='" + folder + "' timeout 300 /usr/bin/python3 lock.py '" + folder +
               "' lesson.fodt >/dev/null 2>&1");
  }
  if (lock >= 0) ::close(lock);
  return path;
}

bool OfficeInstalled() { return ::access("/usr/bin/soffice", X_OK) == 0; }

// One converted document: the front opened on a copy of the fixture.
struct Converted {
  TempFolder dir;
  CFileConverter front;
  int pages = -1;
  bool opened = false;
  explicit Converted(const char* fixture) {
    front.SetWorkFolder(W(dir.path() + "work/"));
    opened = front.Open(W(Fixture(fixture)), pages);
  }
  std::string Pdf() const { return N(front.PrivateFolder()) + "office-pages.pdf"; }
  std::string Page(int page) {
    std::u16string image;
    return front.ToImage(page, image) ? N(image) : std::string();
  }
};

uint32_t PixelAt(const std::string& path, int x, int y) {
  platform::Image picture;
  if (picture.Load(path) != 0 || x >= picture.Width() || y >= picture.Height()) return 0;
  return picture.Row(y)[x] & 0xFFFFFF;
}

// Colours through JPEG are near, not equal.
bool Near(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 24) return false;
  return true;
}

// What the converters write to the program's logger.
class CaptureAppender : public log4cplus::Appender {
 public:
  ~CaptureAppender() override { destructorImpl(); }
  void close() override {}
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(event.getMessage());
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

CaptureAppender* CaptureLog() {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("logger");
  logger.removeAllAppenders();
  logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  auto* capture = new CaptureAppender;
  logger.addAppender(log4cplus::SharedAppenderPtr(capture));
  return capture;
}

#define REQUIRE_OFFICE() \
  if (!OfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps)"

TEST(OfficeSlides, EverySlideIsAJpegAt96DpiWithTheDeckColours) {
  REQUIRE_OFFICE();
  Converted deck("deck.pptx");
  ASSERT_TRUE(deck.opened);
  // The hidden slide counts, so the pages are numbered as the deck's slides.
  EXPECT_EQ(deck.pages, 3);
  EXPECT_EQ(PdfPages(deck.Pdf()), deck.pages);
  const uint32_t colours[] = {0xE01010, 0x10C010, 0x1020E0};
  for (int page = 1; page <= 3; ++page) {
    const std::string image = deck.Page(page);
    ASSERT_FALSE(image.empty()) << page;
    EXPECT_EQ(image.substr(image.size() - 4), ".jpg");
    // 10 x 7.5 inches at 96 dots per inch.
    EXPECT_EQ(Identify(image), "JPEG 960 720") << page;
    EXPECT_TRUE(Near(PixelAt(image, 480, 360), colours[page - 1]))
        << page << std::hex << " " << PixelAt(image, 480, 360);
    EXPECT_TRUE(Near(PixelAt(image, 20, 20), 0xFFFFFF)) << page;
  }
  std::u16string none;
  EXPECT_FALSE(deck.front.ToImage(4, none));
  EXPECT_EQ(ProcessesWith(deck.dir.path()), 0);
}

// A user's folders and file names: spaces, "#", "%" (followed by hex
// digits, as in an escape), both quotes, a command substitution, a line
// break and Chinese. The deck is converted in such a folder, under such a
// name, with such a work folder.
TEST(OfficeSlides, ConvertInFoldersNamedAsUsersNameThem) {
  REQUIRE_OFFICE();
  TempFolder dir;
  const std::string odd = "My Slides #1 100%25 'q' \"d\" $(touch injected)\n\xE4\xB8\xAD\xE6\x96\x87";
  const std::string folder = dir.path() + odd + "/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string deck = folder + odd + ".pptx";
  write_file(deck, read_file(Fixture("deck.pptx")));
  CFileConverter front;
  front.SetWorkFolder(W(folder + "work " + odd + "/"));
  int pages = -1;
  ASSERT_TRUE(front.Open(W(deck), pages));
  EXPECT_EQ(pages, 3);
  std::u16string image;
  ASSERT_TRUE(front.ToImage(1, image));
  platform::Image picture;
  ASSERT_EQ(picture.Load(N(image)), 0) << N(image);
  EXPECT_EQ(picture.Width(), 960);
  EXPECT_EQ(picture.Height(), 720);
  EXPECT_TRUE(Near(picture.Row(360)[480] & 0xFFFFFF, 0xE01010));
  EXPECT_FALSE(file_exists(folder + "injected"));
  EXPECT_FALSE(file_exists("injected"));
}

TEST(OfficeText, EachPageIsOneGifPageAt96Dpi) {
  REQUIRE_OFFICE();
  Converted lesson("lesson.docx");
  ASSERT_TRUE(lesson.opened);
  EXPECT_EQ(lesson.pages, 3);
  EXPECT_EQ(PdfPages(lesson.Pdf()), lesson.pages);
  for (int page = 1; page <= 3; ++page) {
    const std::string image = lesson.Page(page);
    ASSERT_FALSE(image.empty()) << page;
    EXPECT_EQ(image.substr(image.size() - 4), ".gif");
    // One A4 page (not the rest of the document from this page on).
    int w = 0, h = 0;
    char format[16] = {};
    ASSERT_EQ(std::sscanf(Identify(image).c_str(), "%15s %d %d", format, &w, &h), 3) << page;
    EXPECT_STREQ(format, "GIF");
    EXPECT_NEAR(w, 794, 1) << page;
    EXPECT_NEAR(h, 1123, 1) << page;
  }
  // The older compound-file format is read as well.
  Converted old("lesson.doc");
  ASSERT_TRUE(old.opened);
  EXPECT_EQ(old.pages, 3);
}

TEST(OfficeSheets, GridOfPageCells) {
  struct Case {
    int width, height;   // the sheet, pixels
    int imageW, imageH;  // the picture
  };
  const Case cases[] = {
      {500, 300, 1300, 900},       // fits one cell: landscape, grown by 100 both ways
      {1200, 300, 2400, 900},      // exactly 1200 wide still takes landscape cells (two of them)
      {1500, 3000, 1600, 3600},    // 2 columns by 3 rows of portrait cells
      {12500, 4800, 8000, 1300},   // 15 across is cut to 10 columns, so 1 row
      {3000, 100000, 3200, 2400},  // 4 columns leave room for 2 rows
      {0, 0, 1300, 900},
  };
  for (const Case& c : cases) {
    const CFileMSExcel::Grid g = CFileMSExcel::SheetGrid(c.width, c.height);
    EXPECT_EQ(g.width(), c.imageW) << c.width << "x" << c.height;
    EXPECT_EQ(g.height(), c.imageH) << c.width << "x" << c.height;
    EXPECT_LE(g.columns * g.rows, 10);
  }
}

TEST(OfficeSheets, EachWorksheetIsOneGifOnItsGrid) {
  REQUIRE_OFFICE();
  CaptureAppender* log = CaptureLog();
  Converted budget("budget.xlsx");
  ASSERT_TRUE(budget.opened);
  EXPECT_EQ(budget.pages, 3);
  EXPECT_EQ(PdfPages(budget.Pdf()), budget.pages);
  const auto sizes = PdfPageSizes(budget.Pdf(), 3);
  ASSERT_EQ(sizes.size(), 3u);
  const std::string expected[] = {"GIF 1300 900", "GIF 2400 3600", "GIF 8000 1300"};
  for (int page = 1; page <= 3; ++page) {
    const std::string image = budget.Page(page);
    ASSERT_FALSE(image.empty()) << page;
    const auto [w, h] = sizes[size_t(page - 1)];
    const CFileMSExcel::Grid g = CFileMSExcel::SheetGrid(int(w * 96 / 72), int(h * 96 / 72));
    EXPECT_EQ(Identify(image), "GIF " + std::to_string(g.width()) + " " + std::to_string(g.height()));
    // The fixture's sheets were chosen to land on these grids.
    EXPECT_EQ(Identify(image), expected[page - 1]) << "sheet " << page << " is " << w << " x " << h << " pt";
  }
  // The two larger sheets do not fit their grids: the log says what is left out.
  EXPECT_FALSE(log->Has("worksheet 1 is"));
  EXPECT_TRUE(log->Has("worksheet 2 is"));
  EXPECT_TRUE(log->Has("worksheet 3 is"));
}

// ---------------------------------------------------------------------------
// Failures: whatever LibreOffice says, only a PDF with pages is success.

// `fixture` with its text made `mebibytes` MiB of one letter: a ZIP a
// thousand times smaller than what it holds (a "zip bomb").
void MakeInflatedDocument(const std::string& path, const std::string& fixture, int mebibytes) {
  const std::string script = path + ".py";
  write_file(script, R"(import sys, zipfile
source = zipfile.ZipFile(sys.argv[2])
out = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for item in source.infolist():
    data = source.read(item.filename)
    if item.filename != 'word/document.xml':
        out.writestr(item, data)
        continue
    head, tail = data.split(b'The first page of the lesson.')
    entry = zipfile.ZipInfo(item.filename)
    entry.compress_type = zipfile.ZIP_DEFLATED
    with out.open(entry, 'w', force_zip64=True) as w:
        w.write(head)
        block = b'A' * (1 << 20)
        for _ in range(int(sys.argv[3])):
            w.write(block)
        w.write(tail)
out.close()
)");
  RunCommand("python3 '" + script + "' '" + path + "' '" + fixture + "' " + std::to_string(mebibytes));
}

// Each file fails, with nothing left behind, and the teacher is told what
// is wrong with the file: never that Office is missing, which it is not.
TEST(OfficeFailures, DamagedOrForeignFilesFailCleanly) {
  REQUIRE_OFFICE();
  using namespace DocumentManager;
  struct Case {
    const char* name;
    std::string content;
    int code;
  };
  const std::string lesson = read_file(Fixture("lesson.docx"));
  ASSERT_GT(lesson.size(), 1000u);
  const Case cases[] = {
      // a ZIP header, then noise; and the same with the ZIP's end record,
      // so that LibreOffice reads it
      {"broken.pptx", "PK\x03\x04" + test_content(3000, 7), CONVERT_OFFICE_DAMAGED},
      {"noise.pptx", "PK\x03\x04" + test_content(3000, 7) + std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       CONVERT_OFFICE_DAMAGED},
      {"cut.docx", lesson.substr(0, lesson.size() / 2), CONVERT_OFFICE_DAMAGED},  // a download cut short
      {"bomb.docx", "bomb", CONVERT_OFFICE_TOO_LARGE},                            // 2 GiB of text in 2 MB
      {"notes.docx", "just some text that is not a document\n", CONVERT_NOT_OFFICE},
      {"empty.xlsx", "", CONVERT_FILE_EMPTY},
      {"old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + test_content(4096, 9), CONVERT_OFFICE_DAMAGED},
      // saved with a password by LibreOffice itself
      {"locked.doc", "fixture", CONVERT_OFFICE_LOCKED},
      {"locked.docx", "fixture", CONVERT_OFFICE_LOCKED},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    write_file(dir.path() + c.name, c.content == "fixture" ? read_file(Fixture(c.name)) : c.content);
    if (c.content == "fixture") {
      ASSERT_GT(read_file(dir.path() + c.name).size(), 1000u) << c.name << " was not made";
    }
    if (c.content == "bomb") MakeInflatedDocument(dir.path() + c.name, Fixture("lesson.docx"), 2048);
    CFileConverter front;
    front.SetWorkFolder(W(dir.path() + "work/"));
    int pages = -1;
    EXPECT_FALSE(front.Open(W(dir.path() + c.name), pages)) << c.name;
    EXPECT_EQ(front.FailureCode(), c.code) << c.name;
    const std::u16string told = ConvertFailureText(front.FailureCode(), front.FailureDetail());
    EXPECT_EQ(N(told).find("OFFICE软件"), std::string::npos) << c.name;
    // two sentences, the last one ended as the first
    if (c.code == CONVERT_OFFICE_DAMAGED || c.code == CONVERT_OFFICE_LOCKED || c.code == CONVERT_OFFICE_TOO_LARGE) {
      EXPECT_TRUE(!told.empty() && told.back() == u'。') << N(told);
    }
    // Nothing of the run is left: no process, no profile.
    EXPECT_EQ(ProcessesWith(dir.path()), 0) << c.name;
    EXPECT_FALSE(file_exists(N(front.PrivateFolder()) + "office/")) << c.name;
  }
}

// A document saved with a password, and one that unpacks to more than can
// be read, are told for what they are, at once: LibreOffice is not started
// for them (it failed on them after seconds, and they were told as damaged,
// which sent the teacher looking for an undamaged copy).
std::string WriteHangingProgram(const std::string& folder, const std::string& marker);

TEST(OfficeFailures, APasswordOrAZipBombIsToldByItsNameWithoutLibreOffice) {
  REQUIRE_OFFICE();
  using namespace DocumentManager;
  TempFolder dir;
  CFileOffice::SetProgram({WriteHangingProgram(dir.path(), "lumora-never-")});
  struct Case {
    const char* name;
    int code;
    const char16_t* told;
  };
  const Case cases[] = {
      {"locked.doc", CONVERT_OFFICE_LOCKED, u"设有打开密码"},
      {"locked.docx", CONVERT_OFFICE_LOCKED, u"设有打开密码"},
      {"bomb.docx", CONVERT_OFFICE_TOO_LARGE, u"解压后有 1100 MB，能读取的最多是 1024 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + c.name;
    if (std::string(c.name) == "bomb.docx")
      MakeInflatedDocument(path, Fixture("lesson.docx"), 1100);
    else
      write_file(path, read_file(Fixture(c.name)));
    ASSERT_GT(read_file(path).size(), 1000u) << "not made";
    CFileConverter front;
    front.SetWorkFolder(W(dir.path() + "work/"));
    int pages = -1;
    EXPECT_FALSE(front.Open(W(path), pages));
    EXPECT_EQ(front.FailureCode(), c.code);
    const std::u16string text = ConvertFailureText(front.FailureCode(), front.FailureDetail());
    EXPECT_NE(text.find(c.told), std::u16string::npos) << N(text);
    EXPECT_EQ(text.find(u"已损坏"), std::u16string::npos) << N(text);
    EXPECT_EQ(text.find(u"OFFICE软件"), std::u16string::npos) << N(text);
    EXPECT_EQ(text.substr(text.size() - 1), u"。") << N(text);
  }
  EXPECT_FALSE(file_exists(dir.path() + "started")) << "LibreOffice was started";
  CFileOffice::SetProgram({});
}

// The stand-in program: records that it started, forks a grandchild and
// waits for ever. `marker` tells its processes apart.
std::string WriteHangingProgram(const std::string& folder, const std::string& marker) {
  const std::string path = folder + "fake-soffice";
  write_file(path,
             "#!/bin/sh\n"
             "echo started > '" +
                 folder +
                 "started'\n"
                 "/bin/sleep " +
                 marker +
                 "1 &\n"
                 "exec /bin/sleep " +
                 marker + "2\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

class OfficeRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string fixture = dir_.path() + "lesson.docx";
    // a ZIP's first and last records, so the first look passes it on
    write_file(fixture,
               "PK\x03\x04 a document the stand-in never reads" + std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  }
  void TearDown() override {
    CFileOffice::SetProgram({});
    CFileOffice::SetDeadline(std::chrono::milliseconds(0));
  }
  TempFolder dir_;
};

TEST_F(OfficeRunner, AHangingRunAndItsChildrenAreGoneAtTheDeadline) {
  const std::string marker = std::to_string(70000 + ::getpid() % 9999);
  CFileOffice::SetProgram({WriteHangingProgram(dir_.path(), marker)});
  CFileOffice::SetDeadline(std::chrono::milliseconds(1500));
  CFileMSWord word;
  int pages = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(word.Open(W(dir_.path() + "lesson.docx"), pages), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(file_exists(dir_.path() + "started"));
  EXPECT_EQ(ProcessesWith(marker + "1"), 0);
  EXPECT_EQ(ProcessesWith(marker + "2"), 0);
  EXPECT_FALSE(file_exists(dir_.path() + "office-pages.pdf"));
}

TEST_F(OfficeRunner, AStoppedConversionKillsTheRunAtOnce) {
  const std::string marker = std::to_string(80000 + ::getpid() % 9999);
  CFileOffice::SetProgram({WriteHangingProgram(dir_.path(), marker)});
  CFileOffice::SetDeadline(std::chrono::minutes(10));
  std::atomic<bool> stop{false};
  CFileMSExcel excel;
  excel.SetStopFlag(&stop);
  // Stops the conversion as soon as the program runs.
  std::thread stopper([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!file_exists(dir_.path() + "started") && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    stop.store(true);
  });
  int pages = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(excel.Open(W(dir_.path() + "lesson.docx"), pages), 0);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_TRUE(file_exists(dir_.path() + "started"));
  EXPECT_EQ(ProcessesWith(marker + "1"), 0);
  EXPECT_EQ(ProcessesWith(marker + "2"), 0);
}

TEST_F(OfficeRunner, TheDocumentCannotReachALoopbackListener) {
  if (!platform::sandbox_available()) GTEST_SKIP() << "bubblewrap cannot run here";
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // The stand-in tries to connect and records how that went.
  const std::string program = dir_.path() + "fake-soffice";
  write_file(program,
             "#!/bin/bash\n"
             "if echo hello > /dev/tcp/127.0.0.1/" +
                 port +
                 "; then r=reached; else r=refused; fi\n"
                 "echo $r > '" +
                 dir_.path() + "result'\n");
  ::chmod(program.c_str(), 0700);
  CFileOffice::SetProgram({program});
  CFileMSPPT ppt;
  int pages = -1;
  EXPECT_EQ(ppt.Open(W(dir_.path() + "lesson.docx"), pages), 0);  // and it made no PDF
  EXPECT_EQ(read_file(dir_.path() + "result"), "refused\n");
  pollfd fd{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 0) << "a connection reached the listener";
  ::close(listener);
}

TEST_F(OfficeRunner, StoppingTheStoreKillsTheRunningConversion) {
  // A shell that never ends; its arguments name our folder.
  const std::string marker = std::to_string(90000 + ::getpid() % 9999);
  CFileOffice::SetProgram({"/bin/sh", "-c", "/bin/sleep " + marker + "; exit 0", "sh"});
  // Long enough to tell a stop from the deadline.
  CFileOffice::SetDeadline(std::chrono::seconds(45));
  RecordingDocumentObserver observer;
  DocumentManager::CDocumentManager store;
  ASSERT_TRUE(store.Init(W(dir_.path() + "images/"), W(dir_.path() + "docs/"), 1));
  store.SetObserver(&observer);
  store.AddLocalDocument(W(dir_.path() + "lesson.docx"), 31);
  store.ResumeConvertThread();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProcessesWith(dir_.path() + "docs/") == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_GT(ProcessesWith(dir_.path() + "docs/"), 0);
  const auto start = std::chrono::steady_clock::now();
  store.StopConvertThread();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(ProcessesWith(dir_.path() + "docs/"), 0);
  EXPECT_EQ(ProcessesWith(marker), 0);
  EXPECT_TRUE(observer.log.Lines().empty());
}

// ---------------------------------------------------------------------------
// The whole way: queued in the store, converted, named, uploaded.

TEST(OfficeStore, DocumentsAreConvertedNamedAndUploaded) {
  REQUIRE_OFFICE();
  ImageServerProcess server;
  TempFolder dir;
  RecordingDocumentObserver observer;
  DocumentManager::CDocumentManager store;
  const std::string images = dir.path() + "images/";
  ASSERT_TRUE(store.Init(W(images), W(dir.path() + "docs/"), 1));
  store.Transfer().SetImageService("127.0.0.1", server.image_port());
  store.SetObserver(&observer);
  struct Case {
    const char* fixture;
    int32_t id;
    int pages;
    const char* extension;
  };
  const Case cases[] = {{"deck.pptx", 21, 3, ".jpg"}, {"lesson.docx", 22, 3, ".gif"}, {"budget.xlsx", 23, 3, ".gif"}};
  for (const Case& c : cases) {
    const std::string path = Fixture(c.fixture);
    const std::string ready = "Ready(" + path + "," + std::to_string(c.id) + "," + std::to_string(c.pages) + ")";
    store.AddLocalDocument(W(path), c.id);
    store.ResumeConvertThread();
    ASSERT_TRUE(observer.log.WaitForAnyPrefix({"Error(", ready}, std::chrono::seconds(180)));
    ASSERT_TRUE(observer.log.Has(ready)) << c.fixture;
    store.StopConvertThread();
    for (int page = 1; page <= c.pages; ++page) {
      const std::string name = store.GetPageImageFile(c.id, page);
      ASSERT_EQ(name.size(), 36u) << c.fixture << " page " << page;
      EXPECT_EQ(name.substr(32), c.extension);
      EXPECT_TRUE(file_exists(images + name));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end &&
           !(file_exists(server.image_store() + store.GetPageImageFile(c.id, 1)) &&
             file_exists(server.image_store() + store.GetPageImageFile(c.id, 2))))
      std::this_thread::yield();
    EXPECT_TRUE(file_exists(server.image_store() + store.GetPageImageFile(c.id, 1))) << c.fixture;
    EXPECT_TRUE(file_exists(server.image_store() + store.GetPageImageFile(c.id, 2))) << c.fixture;
    EXPECT_FALSE(file_exists(server.image_store() + store.GetPageImageFile(c.id, 3))) << c.fixture;
  }
  // A damaged document ends with its own error and no pages.
  write_file(dir.path() + "broken.pptx", "PK\x03\x04" + test_content(2000, 3));
  store.AddLocalDocument(W(dir.path() + "broken.pptx"), 24);
  store.ResumeConvertThread();
  ASSERT_TRUE(observer.log.WaitFor(
      "Error(" + dir.path() + "broken.pptx," + std::to_string(DocumentManager::CONVERT_OFFICE_DAMAGED) + ")",
      std::chrono::seconds(180)));
  store.StopConvertThread();
  EXPECT_TRUE(store.GetPageImageFile(24, 1).empty());
}

}  // namespace
