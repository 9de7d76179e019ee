// The converter front and the PDF, text and picture converters on real
// files, checked with independent tools (identify, pdfinfo) where they can.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "../picport/PicportTestFiles.h"
#include "module/DocumentManager/CFileConverter.h"
#include "module/DocumentManager/CFileOffice.h"
#include "module/DocumentManager/CFileImage.h"
#include "module/DocumentManager/CFilePDF.h"
#include "module/DocumentManager/CFileTxt.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "module/DocumentManager/PageImage.h"
#include "platform/Text.h"
#include "platform/appdata.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/Image.h"
#include "tests/support/LargePictures.h"

using DocumentManager::CFileConverter;

namespace {

std::u16string W(const std::string& s) { return platform::utf8_to_utf16(s); }
std::string N(const std::u16string& s) { return platform::utf16_to_utf8(s); }

// Standard output of a command (test-controlled arguments only).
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

// "W H" of a picture as identify reads it.
std::string IdentifySize(const std::string& path) {
  return RunCommand("identify -format '%w %h' '" + path + "' 2>/dev/null");
}

int IdentifyHeight(const std::string& path) {
  int w = 0, h = 0;
  std::sscanf(IdentifySize(path).c_str(), "%d %d", &w, &h);
  return h;
}

uint32_t Pixel(const platform::Image& picture, int x, int y) { return picture.Row(y)[x] & 0xFFFFFF; }

int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return d;
}

TEST(ConverterFront, FileTypesByExtension) {
  struct Case {
    const char16_t* path;
    int type;
  };
  const Case cases[] = {
      {u"Report.PPTX", 1}, {u"a.ppt", 1},        {u"a.pot", 1},     {u"a.pps", 1},     {u"a.doc", 2},
      {u"a.DOCX", 2},      {u"a.xls", 3},        {u"a.xlsx", 3},    {u"x/y.Pdf", 5},   {u"a.txt", 6},
      {u"a.bat", 6},       {u"a.ini", 6},        {u"a.h", 6},       {u"a.cpp", 6},     {u"a.b.txt", 6},
      {u"a.gif", 8},       {u"photo.JPG", 9},    {u"scan.bmp", 10}, {u"scan.jpeg", 0}, {u"scan.png", 0},
      {u"noextension", 0}, {u"dir.txt/file", 0}, {u"a.", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CFileConverter::GetFileType(c.path), c.type) << N(c.path);
}

TEST(ConverterFront, WorkCopiesGoIntoAPrivateFolderThatGoesAway) {
  TempFolder dir;
  struct Case {
    const char* source;
    const char* copy;
  };
  const Case cases[] = {{"data.xls", "data-copy.xls"}, {"data.xlsx", "data-copy.xls"}, {"a.b.txt", "a.b.txt"}};
  for (const Case& c : cases) {
    write_file(dir.path() + c.source, "content");
    std::string privateFolder;
    {
      CFileConverter front;
      front.SetWorkFolder(W(dir.path() + "work"));
      int pages = 0;
      front.Open(W(dir.path() + c.source), pages);  // office types have no converter here
      privateFolder = N(front.PrivateFolder());
      ASSERT_EQ(N(front.WorkCopyPath()), privateFolder + c.copy) << c.source;
      EXPECT_EQ(privateFolder.rfind(dir.path() + "work/convert-", 0), 0u) << privateFolder;
      EXPECT_EQ(read_file(privateFolder + c.copy), "content");
      struct stat st {};
      ASSERT_EQ(::stat(privateFolder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(file_exists(privateFolder + c.copy));
  }
}

TEST(ConverterFront, OpenFailsForWhatCannotBeConverted) {
  TempFolder dir;
  write_file(dir.path() + "scan.png", "x");
  write_file(dir.path() + "notes.txt", "x");
  write_file(dir.path() + "blocker", "a file where the work folder should be");
  int pages = 0;
  CFileConverter missing;
  missing.SetWorkFolder(W(dir.path() + "work"));
  EXPECT_FALSE(missing.Open(W(dir.path() + "absent.txt"), pages));
  CFileConverter unsupported;
  unsupported.SetWorkFolder(W(dir.path() + "work"));
  EXPECT_FALSE(unsupported.Open(W(dir.path() + "scan.png"), pages));
  CFileConverter noFolder;  // no work folder given
  std::u16string copy;
  EXPECT_FALSE(noFolder.MakeWorkCopy(W(dir.path() + "notes.txt"), copy));
  CFileConverter blocked;
  blocked.SetWorkFolder(W(dir.path() + "blocker/work"));
  EXPECT_FALSE(blocked.Open(W(dir.path() + "notes.txt"), pages));
  // An empty work folder means the program's own temporary folder.
  CFileConverter defaulted;
  defaulted.SetWorkFolder(u"");
  EXPECT_EQ(N(defaulted.WorkFolder()), platform::data_dir() + "temp/");
}

// A grey JPEG of `width` x `height` pixels written straight as its
// entropy-coded blocks, each 8 x 8 block one flat tone (`tone(bx, by)`,
// 0-255): a picture of hundreds of megapixels is written in a moment,
// without its pixels ever being in memory. Quantisation by 1 and a Huffman
// table with the end of block as its only AC code.
std::string FlatBlockJpeg(int width, int height, const std::function<int(int bx, int by)>& tone) {
  std::string out = "\xFF\xD8";
  auto u16 = [&](int v) { out += char(v >> 8), out += char(v & 0xFF); };
  out += "\xFF\xDB";
  u16(67);
  out += '\0';
  out += std::string(64, '\1');
  out += "\xFF\xC0";
  u16(11);
  out += '\x08';
  u16(height);
  u16(width);
  out += std::string("\x01\x01\x11\x00", 4);
  // The DC table of the standard's luminance: categories 0 to 11.
  const int dcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  out += "\xFF\xC4";
  u16(2 + 1 + 16 + 12);
  out += '\x00';
  for (int b : dcBits) out += char(b);
  for (int v = 0; v < 12; ++v) out += char(v);
  out += "\xFF\xC4";
  u16(2 + 1 + 16 + 1);
  out += '\x10';
  out += '\x01';
  out += std::string(15, '\0');
  out += '\0';  // one code, "0": end of block
  out += "\xFF\xDA";
  u16(8);
  out += std::string("\x01\x01\x00\x00\x3F\x00", 6);
  // Canonical codes of the DC table.
  std::vector<std::pair<int, int>> dcCode;  // (code, length) by category
  for (int length = 1, code = 0; length <= 16; ++length, code <<= 1)
    for (int n = 0; n < dcBits[length - 1]; ++n) dcCode.push_back({code++, length});
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1);
      if (++bits == 8) {
        out += char(acc);
        if (acc == 0xFF) out += '\0';
        acc = 0, bits = 0;
      }
    }
  };
  int previous = 0;
  for (int by = 0; by < (height + 7) / 8; ++by)
    for (int bx = 0; bx < (width + 7) / 8; ++bx) {
      const int dc = (tone(bx, by) - 128) * 8;
      const int diff = dc - previous;
      previous = dc;
      int category = 0;
      while ((std::abs(diff) >> category) != 0) ++category;
      put(uint32_t(dcCode[size_t(category)].first), dcCode[size_t(category)].second);
      if (category > 0) put(uint32_t(diff < 0 ? diff + (1 << category) - 1 : diff), category);
      put(0, 1);
    }
  while (bits != 0) put(1, 1);
  out += "\xFF\xD9";
  return out;
}

// A picture larger than a page may be is made smaller to fit, its aspect
// kept, its drawing where it belongs: a panorama, a photo of 400 megapixels,
// a GIF and a BMP wider than a page may be. Each made at test time.
TEST(PictureConverters, PicturesTooLargeForAPageAreScaledToFit) {
  TempFolder dir;
  const long cap = DocumentManager::kPageImageMaxPixels;
  const int side = DocumentManager::kPageImageMaxSide;
  struct Case {
    const char* name;
    int width, height;
    // The mark, a dark square, in the source's pixels.
    int markX, markY, markSide;
    const char* format;  // what the page image is
  };
  const Case cases[] = {
      {"panorama.jpg", 12000, 3000, 11000, 1000, 400, "JPEG"},
      {"photo.jpg", 20000, 20000, 16000, 4000, 1600, "JPEG"},
      {"wide.gif", 9000, 400, 8000, 100, 200, "GIF"},
      {"scan.bmp", 9000, 160, 6000, 40, 80, "JPEG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + c.name;
    auto dark = [&](int x, int y) {
      return x >= c.markX && x < c.markX + c.markSide && y >= c.markY && y < c.markY + c.markSide;
    };
    const std::string kind = c.name + std::string(c.name).rfind('.') + 1;
    if (kind == "jpg") {
      write_file(path,
                 FlatBlockJpeg(c.width, c.height, [&](int bx, int by) { return dark(bx * 8, by * 8) ? 0 : 255; }));
    } else if (kind == "gif") {
      DocumentManager::IndexedImage gif;
      gif.width = c.width;
      gif.height = c.height;
      gif.palette = {255, 255, 255, 20, 40, 160};
      gif.index.resize(size_t(c.width) * c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) gif.index[size_t(y) * c.width + x] = dark(x, y) ? 1 : 0;
      std::string error;
      ASSERT_TRUE(DocumentManager::WriteGif(gif, path, error)) << error;
    } else {
      platform::Image bmp;
      bmp.Create(c.width, c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) bmp.Row(y)[x] = dark(x, y) ? 0xFF143CA0u : 0xFFFFFFFFu;
      ASSERT_EQ(bmp.Save(path, platform::ImageFormat::Bmp), 0);
    }
    CFileConverter front;
    front.SetWorkFolder(W(dir.path() + "work"));
    int pages = 0;
    ASSERT_TRUE(front.Open(W(path), pages));
    EXPECT_EQ(pages, 1);
    std::u16string image;
    ASSERT_TRUE(front.ToImage(1, image));
    EXPECT_NE(N(image), N(front.WorkCopyPath())) << "the picture is not its own page";
    char format[16] = {};
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(RunCommand("identify -ping -format '%m %w %h' '" + N(image) + "' 2>/dev/null").c_str(),
                          "%15s %d %d", format, &w, &h),
              3);
    EXPECT_STREQ(format, c.format);
    EXPECT_LE(w, side);
    EXPECT_LE(h, side);
    EXPECT_LE(long(w) * h, cap);
    // Near as large as the limits let it be (a JPEG may be decoded a little
    // smaller, at an eighth of its size that fits), its aspect kept.
    EXPECT_GE(w * 4, DocumentManager::FitPageSize(c.width, c.height).width * 3) << w << " x " << h;
    EXPECT_NEAR(double(w) / h, double(c.width) / c.height, 2.0 * c.width / c.height / std::min(w, h));
    // Looked at an eighth of its size a side where the page is a JPEG.
    platform::Image page;
    ASSERT_EQ(page.Load(N(image), platform::ImageFormat::Unknown, 1), 0);
    const double scale = double(page.Width()) / c.width;
    auto at = [&](int x, int y) { return Pixel(page, int(x * scale), int(y * scale)); };
    const int mid = c.markSide / 2;
    EXPECT_LT(at(c.markX + mid, c.markY + mid) & 0xFF, 200u) << "the mark";
    EXPECT_EQ(Distance(at(c.markX - c.markSide, c.markY + mid), 0xFFFFFF) <= 8, true) << "beside the mark";
    EXPECT_EQ(Distance(at(c.width / 10, c.height / 2), 0xFFFFFF) <= 8, true) << "far from the mark";
  }
}

// The header of a PNG alone (signature and IHDR with its CRC): enough for a
// decoder to decide from its size and interlace whether it reads it.
std::string PngHeaderOnly(uint32_t width, uint32_t height, bool interlaced) {
  std::string chunk = "IHDR";
  for (uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) chunk += char((v >> s) & 0xFF);
  chunk += std::string("\x08\x00\x00\x00", 4) + char(interlaced ? 1 : 0);
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : chunk) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFF;
  std::string out = "\x89PNG\r\n\x1A\n";
  out += std::string("\0\0\0\x0D", 4) + chunk;
  for (int s = 24; s >= 0; s -= 8) out += char((crc >> s) & 0xFF);
  return out;
}

// A GIF whose one frame, 65535 x 12383, lies far outside its 5 x 3 screen:
// giflib's own reading allocates the frame's 811 megapixels.
std::string GifFrameOutsideItsScreen() {
  std::string gif = "GIF89a";
  gif += std::string("\x05\x00\x03\x00\x80\x00\x00", 7);  // screen 5 x 3, a table of 2 colours
  gif += std::string("\xFF\xFF\xFF\x00\x00\x00", 6);
  gif += std::string("\x2C\x00\x00\x00\x00\xFF\xFF\x5F\x30\x00", 10);  // the frame at 0, 0
  gif += std::string("\x02\x02\x4C\x01\x00\x3B", 6);
  return gif;
}

void MakePdf(const std::string& path);

// Every file that cannot be shown is refused when it is opened, and the
// teacher is told what it is: empty, not a supported type, not text, too
// large, a PDF cut short or none at all, no office document, or which
// picture and what is wrong with it. Only the office program's own failure
// is blamed on the office program.
TEST(ConverterFront, FailuresSayWhatTheFileIs) {
  TempFolder dir;
  MakePdf(dir.path() + "whole.pdf");
  const std::string pdf = read_file(dir.path() + "whole.pdf");
  ASSERT_GT(pdf.size(), 1000u);
  // an interrupted download: a PDF cut short, which pdfinfo refuses
  write_file(dir.path() + "cut.pdf", pdf.substr(0, pdf.size() * 2 / 3));
  ASSERT_NE(RunCommand("pdfinfo '" + dir.path() + "cut.pdf' >/dev/null 2>&1 || echo refused"), "");
  std::string damaged = pdf;
  for (size_t at = 9; at < damaged.size() - 200; ++at) damaged[at] = 'x';  // its header and end mark kept
  write_file(dir.path() + "damaged.pdf", damaged);
  // text files over 64 MiB (sparse: refused by their size alone); sizes in
  // tenths of a MiB, rounded up, so one byte over the limit is not "64.0"
  write_file(dir.path() + "huge.txt", "text");
  ASSERT_EQ(::truncate((dir.path() + "huge.txt").c_str(), 69L << 20), 0);
  write_file(dir.path() + "over.txt", "text");
  ASSERT_EQ(::truncate((dir.path() + "over.txt").c_str(), (64L << 20) + 1), 0);
  // a download of an Office document cut short: no ZIP directory at its end
  {
    std::string zip = "PK\x03\x04" + test_content(6000, 11);
    zip += std::string("PK\x05\x06", 4) + std::string(18, '\0');
    write_file(dir.path() + "cut.docx", zip.substr(0, 3000));
  }
  write_file(dir.path() + "notes.docx", "these are my notes, typed in a text editor\n");
  write_file(dir.path() + "lost.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  // a GIF of noise, 256 colours, far longer than 3,000 bytes
  platform::Image noise;
  noise.Create(200, 150);
  uint32_t seed = 7;
  for (auto& p : noise.Frame(0).pixels) {
    seed = seed * 1103515245u + 12345u;
    p = 0xFF000000u | ((seed >> 8) & 0xFFFFFF);
  }
  std::vector<uint8_t> gif, jpeg;
  ASSERT_EQ(noise.Encode(platform::ImageFormat::Gif, &gif), 0);
  ASSERT_EQ(noise.Encode(platform::ImageFormat::Jpeg, &jpeg), 0);
  ASSERT_GT(gif.size(), 6000u);
  write_file(dir.path() + "cut.gif", std::string(gif.begin(), gif.begin() + 3000));
  std::string flipped(gif.begin(), gif.end());
  for (size_t at = 1000; at < flipped.size() - 10; at += 97) flipped[at] = char(flipped[at] ^ 0x5A);
  write_file(dir.path() + "flipped.gif", flipped);
  write_file(dir.path() + "frame.gif", GifFrameOutsideItsScreen());
  write_file(dir.path() + "cut.jpg", std::string(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)));
  std::vector<uint8_t> bmp;
  ASSERT_EQ(noise.Encode(platform::ImageFormat::Bmp, &bmp), 0);
  write_file(dir.path() + "cut.bmp", std::string(bmp.begin(), bmp.begin() + long(bmp.size() / 2)));
  write_file(dir.path() + "damaged.gif", "GIF89a...");
  write_file(dir.path() + "damaged.bmp", "BM not really");
  write_file(dir.path() + "text.jpg", "this is no picture at all");
  write_file(dir.path() + "empty.pdf", "");
  write_file(dir.path() + "scan.png", PngHeaderOnly(40, 30, false));
  std::vector<uint8_t> png;
  ASSERT_EQ(noise.Encode(platform::ImageFormat::Png, &png), 0);
  write_file(dir.path() + "picture.txt", std::string(png.begin(), png.end()));
  write_file(dir.path() + "picture.pdf", std::string(png.begin(), png.end()));
  write_file(dir.path() + "picture.ppt", std::string(png.begin(), png.end()));
  write_file(dir.path() + "interlaced.jpg", PngHeaderOnly(9000, 9000, true));
  write_file(dir.path() + "gigantic.jpg", PngHeaderOnly(70000, 70000, false));
  using namespace DocumentManager;
  struct Case {
    const char* name;
    int code;
    std::vector<const char16_t*> told;  // what the text names
  };
  const Case cases[] = {
      {"cut.gif", CONVERT_PICTURE_UNREADABLE, {u"GIF", u"不完整"}},
      {"flipped.gif", CONVERT_PICTURE_UNREADABLE, {u"GIF", u"损坏"}},
      {"frame.gif", CONVERT_PICTURE_TOO_LARGE, {u"GIF", u"第 1 帧", u"65535 x 12383"}},
      {"cut.jpg", CONVERT_PICTURE_UNREADABLE, {u"JPEG", u"不完整"}},
      {"cut.bmp", CONVERT_PICTURE_UNREADABLE, {u"BMP", u"不完整"}},
      {"damaged.gif", CONVERT_PICTURE_UNREADABLE, {u"GIF"}},
      {"damaged.bmp", CONVERT_TYPE_UNSUPPORTED, {u"不是图片"}},
      {"text.jpg", CONVERT_TYPE_UNSUPPORTED, {u"不是图片"}},
      {"empty.pdf", CONVERT_FILE_EMPTY, {u"空的"}},
      {"absent.pdf", CONVERT_FILE_UNREADABLE, {u"找不到"}},
      {"scan.png", CONVERT_TYPE_UNSUPPORTED, {u".png", u"PNG 图片"}},
      {"picture.txt", CONVERT_NOT_TEXT, {u"不是文本", u"它的内容是 PNG 图片"}},
      {"interlaced.jpg", CONVERT_PICTURE_TOO_LARGE, {u"PNG", u"9000 x 9000"}},
      {"gigantic.jpg", CONVERT_PICTURE_TOO_LARGE, {u"PNG", u"70000 x 70000"}},
      {"cut.pdf", CONVERT_PDF_DAMAGED, {u"PDF", u"不完整"}},
      {"damaged.pdf", CONVERT_PDF_DAMAGED, {u"PDF", u"损坏"}},
      {"picture.pdf", CONVERT_NOT_PDF, {u"不是 PDF", u"它的内容是 PNG 图片"}},
      {"huge.txt", CONVERT_TEXT_TOO_LARGE, {u"太大", u"它有 69.0 MiB", u"最大为 64 MiB"}},
      {"over.txt", CONVERT_TEXT_TOO_LARGE, {u"它有 64.1 MiB"}},
      {"notes.docx", CONVERT_NOT_OFFICE, {u"不是 Office 文档"}},
      {"picture.ppt", CONVERT_NOT_OFFICE, {u"不是 Office 文档", u"它的内容是 PNG 图片"}},
      {"lost.doc", CONVERT_OFFICE_DAMAGED, {u"Office 文档已损坏"}},
      {"cut.docx", CONVERT_OFFICE_DAMAGED, {u"Office 文档已损坏", u"不完整"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileConverter front;
    front.SetWorkFolder(W(dir.path() + "work"));
    int pages = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(front.Open(W(dir.path() + c.name), pages));
    // refused from what its header says, not after reading what it claims
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(front.FailureCode(), c.code);
    const std::u16string text = ConvertFailureText(front.FailureCode(), front.FailureDetail());
    for (const char16_t* told : c.told) EXPECT_NE(text.find(told), std::u16string::npos) << N(text);
    EXPECT_EQ(text.find(u"OFFICE"), std::u16string::npos) << N(text);
    // the decoders' and tools' own words stay in the log
    for (const char16_t* english : {u"Error", u"error", u"frame", u"outside", u"pdfinfo"})
      EXPECT_EQ(text.find(english), std::u16string::npos) << N(text);
  }
  // The office program missing, or failing on a real document, is its own
  // failure: the office text, as before.
  Document2Image::CFileOffice::SetProgram({dir.path() + "no-such-office"});
  write_file(dir.path() + "slides.pptx", std::string("PK\x03\x04", 4) + std::string(200, 'z') +
                                             std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  CFileConverter front;
  front.SetWorkFolder(W(dir.path() + "work"));
  int pages = 0;
  EXPECT_FALSE(front.Open(W(dir.path() + "slides.pptx"), pages));
  Document2Image::CFileOffice::SetProgram({});
  EXPECT_EQ(front.FailureCode(), CONVERT_OK);
  EXPECT_EQ(ConvertFailureText(CONVERT_OPEN_FAILED, front.FailureDetail()),
            u"打开文档失败，出现该问题的原因可能是您未安装OFFICE软件，或安装的OFFICE软件版本不兼容");
}

// A JPEG with the EXIF orientation `orientation` written after its start
// (big-endian TIFF, one entry), as a phone writes it.
std::string WithOrientation(const std::string& jpeg, uint16_t orientation) {
  std::string tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18);
  tiff += {char(orientation >> 8), char(orientation & 0xFF), 0, 0, 0, 0, 0, 0};
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const size_t length = payload.size() + 2;
  return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + payload + jpeg.substr(2);
}

// A phone photo is stored as the sensor saw it, with how the phone was held
// beside it: its page image shows it upright (re-encoded), and only a photo
// already upright is its own page.
TEST(PictureConverters, APhotoIsTurnedUprightByItsOrientation) {
  TempFolder dir;
  // 300 x 200 white with a red block in the top left corner as stored
  platform::Image stored;
  stored.Create(300, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) stored.Row(y)[x] = x < 60 && y < 40 ? 0xFFE01010 : 0xFFFFFFFF;
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(stored.Encode(platform::ImageFormat::Jpeg, &jpeg), 0);
  struct Case {
    uint16_t orientation;
    const char* size;  // of the page image, as identify reads it
    int redX, redY;    // where the block is on the page
  };
  const Case cases[] = {
      {1, "300 200", 20, 20},    // upright: the photo itself
      {6, "200 300", 180, 20},   // held upright, turned right: the top left is now top right
      {3, "300 200", 280, 180},  // upside down
      {8, "200 300", 20, 280},   // turned left
      {2, "300 200", 280, 20},   // mirrored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = dir.path() + "photo" + std::to_string(c.orientation) + ".jpg";
    write_file(path, WithOrientation(std::string(jpeg.begin(), jpeg.end()), c.orientation));
    CFileConverter front;
    front.SetWorkFolder(W(dir.path() + "work" + std::to_string(c.orientation)));
    int pages = 0;
    ASSERT_TRUE(front.Open(W(path), pages));
    std::u16string image;
    ASSERT_TRUE(front.ToImage(1, image));
    EXPECT_EQ(image == front.WorkCopyPath(), c.orientation == 1) << "only an upright photo is its own page";
    EXPECT_EQ(IdentifySize(N(image)), c.size);
    platform::Image page;
    ASSERT_EQ(page.Load(N(image)), 0);
    const uint32_t red = page.Row(c.redY)[c.redX] & 0xFFFFFF;
    EXPECT_GT(red >> 16, 0xC0u) << std::hex << red;
    EXPECT_LT((red >> 8) & 0xFF, 0x40u) << std::hex << red;
    // the opposite corner stays white
    const int w = page.Width(), h = page.Height();
    EXPECT_EQ(page.Row(h - 1 - c.redY)[w - 1 - c.redX] & 0xF0F0F0, 0xF0F0F0u);
  }
}

TEST(PictureConverters, GifIsItsOwnPageAndBmpBecomesJpeg) {
  TempFolder dir;
  platform::Image gif;
  gif.Create(30, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) gif.Row(y)[x] = 0xFF2040C0;
  ASSERT_EQ(gif.Save(dir.path() + "photo.gif", platform::ImageFormat::Gif), 0);
  CFileConverter front;
  front.SetWorkFolder(W(dir.path() + "work"));
  int pages = 0;
  ASSERT_TRUE(front.Open(W(dir.path() + "photo.gif"), pages));
  EXPECT_EQ(pages, 1);
  std::u16string image;
  ASSERT_TRUE(front.ToImage(3, image));  // whatever the page
  EXPECT_EQ(image, front.WorkCopyPath());

  platform::Image bmp;
  bmp.Create(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) bmp.Row(y)[x] = 0xFF2040C0;
  ASSERT_EQ(bmp.Save(dir.path() + "scan.bmp", platform::ImageFormat::Bmp), 0);
  Document2Image::CFileBmp converter;
  ASSERT_TRUE(converter.Open(W(dir.path() + "scan.bmp"), pages));
  ASSERT_TRUE(converter.ToImage(1, image));
  EXPECT_EQ(N(image), dir.path() + "scan.jpg");
  EXPECT_EQ(IdentifySize(N(image)), "40 30");
  EXPECT_NE(RunCommand("identify -format '%m' '" + N(image) + "'").find("JPEG"), std::string::npos);

  // A BMP whose header reads but whose pixels are cut off is refused when
  // it is opened: the picture is read whole then.
  const std::string whole = read_file(dir.path() + "scan.bmp");
  write_file(dir.path() + "cut.bmp", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(converter.Open(W(dir.path() + "cut.bmp"), pages));
  EXPECT_EQ(converter.FailureCode(), DocumentManager::CONVERT_PICTURE_UNREADABLE);
}

TEST(TextFiles, EncodingIsTheReadingThatGivesValidText) {
  auto utf16 = [](const std::u16string& text, bool big) {
    std::string out;
    for (char16_t c : text) {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  // Chinese whose only ASCII is its line ends: 一 (U+4E00) puts a NUL on the
  // other side of its byte pair, as many as the line ends put on theirs.
  const std::u16string chinese = u"一月一日\r\n星期一\r\n";
  const std::u16string yiOnly = u"一一一一一\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"Utf8Mark",
       "\xEF\xBB\xBF\xE4\xB8\xAD"
       "a",
       u"中a"},
      {"Utf16LeMark", std::string("\xFF\xFE\x2D\x4E\x61\x00", 6), u"中a"},
      {"Utf16BeMark", std::string("\xFE\xFF\x4E\x2D\x00\x61", 6), u"中a"},
      {"PlainUtf8",
       "\xE4\xB8\xAD"
       "a",
       u"中a"},
      {"Gb18030",
       "\xD6\xD0\xCE\xC4"
       "a",
       u"中文a"},
      {"Empty", "", u""},
      // Windows' "Unicode" text without its mark, either way round.
      {"Utf16LeNoMark",
       std::string("\x2D\x4E"
                   "a\0 \0\r\0\n\0"
                   "b\0",
                   12),
       u"中a \r\nb"},
      {"Utf16BeNoMark", std::string("\x4E\x2D\0a\0 \0\r\0\n\0b", 12), u"中a \r\nb"},
      {"Utf16LeNoMarkMostlyChinese", std::string("\x2D\x4E\x87\x65\x57\x5B\x0A\x00", 8), u"中文字\n"},
      // A stray byte in UTF-8 text is one replacement character, not a new encoding.
      {"Utf8WithStrayByte", "\xE4\xB8\xAD\xE6\x96\x87\xFF\xE5\xAD\x97 a", u"中文\uFFFD字 a"},
      {"Utf8CutOffAtTheEnd", "\xE4\xB8\xAD\xE6\x96", u"中\uFFFD"},
      {"Utf8MarkWithStrayByte",
       "\xEF\xBB\xBF"
       "a\xFF",
       u"a\uFFFD"},
      {"Gb18030InEnglish", "hello \xD5\xC5 wei", u"hello 张 wei"},
      {"Gb18030Longer", "\xC8\xFD\xB1\xBE\xD7\xD6\xC5\xC5\xB0\xE6\r\n", u"三本字排版\r\n"},
      {"Utf16LeNoMarkChineseWithYi", utf16(chinese, false), chinese},
      {"Utf16BeNoMarkChineseWithYi", utf16(chinese, true), chinese},
      {"Utf16LeNoMarkMostNulsFromYi", utf16(yiOnly, false), yiOnly},
      {"Utf16BeNoMarkMostNulsFromYi", utf16(yiOnly, true), yiOnly},
      // Chinese without any U+xx00 character and no line end: no NUL at all
      {"Utf16LeNoNulAtAll", utf16(u"中文测试", false), u"中文测试"},
      {"Utf16BeNoNulAtAll", utf16(u"中文测试，第二句。", true), u"中文测试，第二句。"},
      // Latin text of Windows in the West: neither UTF-8 nor GB18030
      {"Latin1", "Caf\xE9, M\xFCller, na\xEFve", u"Café, Müller, naïve"},
      {"Latin1LettersThatPairAsGbk", "M\xFCller na\xEFve", u"Müller naïve"},
      {"Windows1252",
       "\x93quoted\x94 \x80"
       "5 \x81",
       u"“quoted” €5 \uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Document2Image::DecodeTextFile(c.bytes), c.text) << c.name;

  using Lines = std::vector<std::u16string>;
  EXPECT_EQ(Document2Image::SplitLines(u""), Lines{});
  EXPECT_EQ(Document2Image::SplitLines(u"\n"), Lines{u""});
  EXPECT_EQ(Document2Image::SplitLines(u"a\r\nb"), (Lines{u"a", u"b"}));
  EXPECT_EQ(Document2Image::SplitLines(u"a\n\n"), (Lines{u"a", u""}));
}

class TextPages : public ::testing::Test {
 protected:
  // Opens a text file of the given lines; returns the page count (-1 on failure).
  int Open(const std::string& content) {
    write_file(dir_.path() + "doc.txt", content);
    int pages = -1;
    if (!converter_.Open(W(dir_.path() + "doc.txt"), pages)) return -1;
    return pages;
  }
  std::string Page(int page) {
    std::u16string image;
    if (!converter_.ToImage(page, image)) return "";
    EXPECT_EQ(N(image).rfind(dir_.path() + "page00" + std::to_string(page) + "_", 0), 0u) << N(image);
    return N(image);
  }
  // Rightmost dark column within the first line's band, or -1.
  static int InkRight(const std::string& jpeg) {
    platform::Image picture;
    if (picture.Load(jpeg) != 0) return -2;
    int right = -1;
    for (int y = 10; y < 30 && y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
        if ((picture.Row(y)[x] & 0xFF) < 100) right = std::max(right, x);
    return right;
  }

  TempFolder dir_;
  Document2Image::CFileTxt converter_;
};

TEST_F(TextPages, SixtyOneLinesMakeThreePagesSizedByTheirLines) {
  std::string text;
  for (int i = 1; i <= 61; ++i) text += "line " + std::to_string(i) + "\n";
  ASSERT_EQ(Open(text), 3);
  const std::string third = Page(3);
  ASSERT_FALSE(third.empty());
  // One line of height h: 10 margin, h, 5 gap, 25 for the next box, 10 margin.
  const int h = IdentifyHeight(third) - 50;
  EXPECT_GE(h, 10);
  EXPECT_LE(h, 25);
  EXPECT_EQ(IdentifySize(third), "800 " + std::to_string(h + 50));
  // Thirty such lines: each h high and 5 apart, then the box that would follow.
  EXPECT_EQ(IdentifyHeight(Page(1)), 10 + 30 * h + 30 * 5 + 25 + 10);
  EXPECT_EQ(Page(4), "");
  EXPECT_EQ(Page(0), "");
}

TEST_F(TextPages, PageCountsAndEmptyLines) {
  EXPECT_EQ(Open(""), 0);
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "x\n";
  EXPECT_EQ(Open(thirty), 1);
  // Empty lines keep their whole 25-pixel boxes.
  ASSERT_EQ(Open(std::string(30, '\n')), 1);
  EXPECT_EQ(IdentifySize(Page(1)), "800 " + std::to_string(10 + 30 * 25 + 30 * 5 + 25 + 10));
}

// A text of more lines than the most pages a document may have can hold is
// counted at once and not laid out (a million lines take a minute): no
// page of it is made, as the conversion refuses it by its count.
TEST_F(TextPages, MoreLinesThanAllowedPagesHoldAreCountedWithoutLayingThemOut) {
  const size_t most = size_t(Document2Image::CFileTxt::kLinesPerPage) * DocumentManager::kMaxDocumentPages;
  EXPECT_EQ(Open(std::string(most + 1, '\n')), DocumentManager::kMaxDocumentPages + 1);
  EXPECT_EQ(Page(1), "");
}

TEST_F(TextPages, AmpersandsArePrintedAsTheyAre) {
  ASSERT_EQ(Open("&&&&&&&&&&&&&&&&&&&&\n"), 1);
  const int twenty = InkRight(Page(1));
  ASSERT_EQ(Open("&&&&&&&&&&\n"), 1);
  const int ten = InkRight(Page(1));
  ASSERT_GT(ten, 10);
  // Twenty ampersands are twice as wide as ten, not shrunk to ten by prefix processing.
  EXPECT_GT(twenty - 10, (ten - 10) * 18 / 10);
}

TEST_F(TextPages, LongLinesWrap) {
  std::string longLine;
  while (longLine.size() < 300) longLine += "word ";
  ASSERT_EQ(Open(longLine + "\n"), 1);
  const int wrapped = IdentifyHeight(Page(1));
  ASSERT_EQ(Open("word\n"), 1);
  EXPECT_GT(wrapped, IdentifyHeight(Page(1)));  // a 300-character line takes several rows
}

// Text taller than a page may be goes on over the following pages, none of
// it lost: every row of wrapped text is on some page (counted as bands of
// ink on the page images), and no page is taller than the limit nor larger
// than the image service takes (dense Chinese near 8,000 pixels high is
// over 4 MB at the first quality, and is written again to fit). Paragraphs
// of 1,000 Chinese characters, as many as make a page of 30 lines taller
// than the limit (15 with some fonts), one line of 82,000 characters, and
// 269,187 characters of English. Opened as the conversion opens them,
// through the front.
TEST_F(TextPages, TextTallerThanAPageGoesOnOverTheFollowingPages) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  std::u16string paragraph;
  for (int i = 0; i < 1000; ++i) paragraph += char16_t(u'一' + (i * 37) % 2000);
  RECT box{10, 0, 800, 25};
  DrawTextW(dc, paragraph.c_str(), int(paragraph.size()), &box, DT_EXPANDTABS | DT_WORDBREAK | DT_CALCRECT);
  const int count = std::min<int>(30, Document2Image::CFileTxt::kMaxPageHeight / (box.bottom + 5) + 2);
  std::u16string paragraphs;
  for (int i = 0; i < count; ++i) paragraphs += paragraph + u"\n";
  // Chinese, which breaks between any two characters, and English words,
  // which break at their spaces.
  std::u16string longLine;
  for (int i = 0; i < 82; ++i) {
    if (i % 2 == 0) {
      longLine += paragraph;
      continue;
    }
    for (int k = 0; k < 1000; ++k) longLine += k % 6 == 5 ? u' ' : char16_t(u'a' + (k + i) % 26);
  }
  std::u16string english;
  uint32_t seed = 3;
  while (english.size() < 269187) {
    seed = seed * 1103515245u + 12345u;
    const int length = 2 + int((seed >> 16) % 9);
    for (int k = 0; k < length; ++k) english += char16_t(u'a' + (seed >> (k + 3)) % 26);
    english += (seed >> 12) % 97 == 0 ? u'\n' : u' ';
  }
  english.resize(269187);
  struct Case {
    const char* name;
    std::u16string text;
    int atLeastPages;
    // whether each wrapped row is one band of ink (a short row of English,
    // "ij", may show its dots apart)
    bool rowsAreBands;
  };
  const Case cases[] = {
      {"Paragraphs", paragraphs, 2, true}, {"OneLongLine", longLine, 2, true}, {"English", english, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows the text wraps into at the page's width.
    size_t rows = 0;
    for (const std::u16string& line : Document2Image::SplitLines(c.text))
      rows += platform::WrapTextRows(dc, line.c_str(), int(line.size()), 790, DT_EXPANDTABS | DT_WORDBREAK).size();
    write_file(dir_.path() + "doc.txt", N(c.text));
    CFileConverter front;
    front.SetWorkFolder(W(dir_.path() + "work"));
    int pages = 0;
    ASSERT_TRUE(front.Open(W(dir_.path() + "doc.txt"), pages));
    ASSERT_GE(pages, c.atLeastPages);
    size_t bands = 0;
    for (int page = 1; page <= pages; ++page) {
      std::u16string image;
      ASSERT_TRUE(front.ToImage(page, image)) << page;
      EXPECT_LE(long(read_file(N(image)).size()), DocumentManager::kPageImageMaxBytes) << page;
      platform::Image picture;
      ASSERT_EQ(picture.Load(N(image)), 0) << page;
      EXPECT_EQ(IdentifySize(N(image)), std::to_string(picture.Width()) + " " + std::to_string(picture.Height()));
      EXPECT_EQ(picture.Width(), 800);
      EXPECT_LE(picture.Height(), Document2Image::CFileTxt::kMaxPageHeight) << page;
      bool inked = false;
      for (int y = 0; y < picture.Height(); ++y) {
        bool row = false;
        for (int x = 0; x < picture.Width() && !row; ++x) row = (picture.Row(y)[x] & 0xFF) < 128;
        bands += row && !inked;
        inked = row;
      }
    }
    if (c.rowsAreBands) {
      EXPECT_EQ(bands, rows);
    }
  }
  DeleteDC(dc);
}

// Thin strokes of Chinese characters at the page's text size: each glyph of
// the page keeps the ink of the same line as Pango draws it on the screen
// (grey edges and all), compared cell by cell: its amount, and every row of
// strong ink still inked (三 must not read 二, nor 本 木).
TEST_F(TextPages, ChineseCharactersKeepEveryStroke) {
  const std::u16string line = u"三本字排二木言書議鑿";
  ASSERT_EQ(Open(N(line) + "\n"), 1);
  platform::Image page;
  ASSERT_EQ(page.Load(Page(1)), 0);

  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(800, 60, &bits);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 800, 60};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  constexpr UINT kFormat = DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX;
  RECT box{10, 10, 800, 35};
  DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &box, kFormat);
  // The glyph cells: where each prefix of the line ends.
  std::vector<int> edges = {10};
  for (size_t n = 1; n <= line.size(); ++n) {
    RECT r{10, 10, 800, 35};
    DrawTextW(dc, line.c_str(), static_cast<int>(n), &r, kFormat | DT_CALCRECT);
    edges.push_back(r.right);
  }
  SelectObject(dc, old);
  BitmapBits reference;
  ASSERT_TRUE(GetBitmapBits(bitmap, &reference));
  auto luma = [](uint32_t p) { return (((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000; };
  for (size_t g = 0; g < line.size(); ++g) {
    int referenceInk = 0, pageInk = 0;
    for (int y = 8; y < 40; ++y) {
      bool strong = false, inked = false;
      for (int x = edges[g]; x < edges[g + 1]; ++x) {
        const int r = int(luma(reference.Row(y)[x]));
        if (r < 224) ++referenceInk;
        if (luma(page.Row(y)[x]) < 224) ++pageInk;
        strong = strong || r < 160;
        for (int dy = -1; dy <= 1; ++dy) inked = inked || luma(page.Row(y + dy)[x]) < 224;
      }
      EXPECT_TRUE(!strong || inked) << "glyph " << g << " lost the stroke in row " << y;
    }
    ASSERT_GT(referenceInk, 10) << "glyph " << g;
    EXPECT_GE(pageInk * 10, referenceInk * 8) << "glyph " << g << ": " << pageInk << " of " << referenceInk;
  }
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The same text in every encoding a user's file may have makes the same page.
TEST_F(TextPages, EveryEncodingMakesTheSamePage) {
  const std::u16string text = u"第一行 line one\r\n三本字排 two\r\n";
  auto utf16 = [&](bool big) {
    std::string out;
    for (char16_t c : text) {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  const std::string utf8 = N(text);
  // "第一行 line one\r\n三本字排 two\r\n" in GB18030.
  const std::string gb = "\xB5\xDA\xD2\xBB\xD0\xD0 line one\r\n\xC8\xFD\xB1\xBE\xD7\xD6\xC5\xC5 two\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"Utf8", utf8},
               {"Utf8Mark", "\xEF\xBB\xBF" + utf8},
               {"Utf16LeMark", "\xFF\xFE" + utf16(false)},
               {"Utf16Le", utf16(false)},
               {"Utf16BeMark", "\xFE\xFF" + utf16(true)},
               {"Utf16Be", utf16(true)},
               {"Gb18030", gb}};
  ASSERT_EQ(Open(utf8), 1);
  platform::Image want;
  ASSERT_EQ(want.Load(Page(1)), 0);
  for (const auto& f : files) {
    ASSERT_EQ(Open(f.bytes), 1) << f.name;
    platform::Image got;
    ASSERT_EQ(got.Load(Page(1)), 0) << f.name;
    ASSERT_EQ(got.Width(), want.Width()) << f.name;
    ASSERT_EQ(got.Height(), want.Height()) << f.name;
    int differ = 0;
    for (int y = 0; y < want.Height(); ++y)
      for (int x = 0; x < want.Width(); ++x) differ += want.Row(y)[x] != got.Row(y)[x];
    EXPECT_EQ(differ, 0) << f.name;
  }
}

// A PDF drawn with Cairo: three pages of different sizes, each with a
// coloured rectangle, the first also with a colour field of thousands of
// colours.
void MakePdf(const std::string& path) {
  struct PageShape {
    double w, h, r, g, b;
  };
  const PageShape pages[] = {{300, 200, 1, 0, 0}, {200, 300, 0, 0.5, 0}, {612, 792, 0, 0, 1}};
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), pages[0].w, pages[0].h);
  cairo_t* cr = cairo_create(pdf);
  cairo_surface_t* field = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_surface_flush(field);
  unsigned char* data = cairo_image_surface_get_data(field);
  const int stride = cairo_image_surface_get_stride(field);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      reinterpret_cast<uint32_t*>(data + y * stride)[x] =
          (uint32_t(x * 4) << 16) | (uint32_t(y * 4) << 8) | uint32_t((x + y) * 2);
  cairo_surface_mark_dirty(field);
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) cairo_pdf_surface_set_size(pdf, pages[i].w, pages[i].h);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, pages[i].r, pages[i].g, pages[i].b);
    cairo_rectangle(cr, 20, 20, 60, 40);
    cairo_fill(cr);
    if (i == 0) {
      cairo_set_source_surface(cr, field, 200, 100);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
    }
    cairo_show_page(cr);
  }
  cairo_surface_destroy(field);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

TEST(PdfFiles, EveryPageBecomesAGifOfItsSizeWithItsDrawing) {
  TempFolder dir;
  MakePdf(dir.path() + "slides.pdf");
  CFileConverter front;
  front.SetWorkFolder(W(dir.path() + "work"));
  int pages = 0;
  ASSERT_TRUE(front.Open(W(dir.path() + "slides.pdf"), pages));
  const std::string info = RunCommand("pdfinfo -l 3 '" + dir.path() + "slides.pdf'");
  int expected = 0;
  ASSERT_EQ(std::sscanf(info.substr(info.find("Pages:")).c_str(), "Pages: %d", &expected), 1);
  EXPECT_EQ(pages, expected);

  const uint32_t colours[] = {0xFF0000, 0x008000, 0x0000FF};
  for (int page = 1; page <= pages; ++page) {
    std::u16string image;
    ASSERT_TRUE(front.ToImage(page, image)) << page;
    // The page's size in points, which at 72 dots per inch is its size in pixels.
    const std::string key = "Page    " + std::to_string(page) + " size: ";
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(info.substr(info.find(key) + key.size()).c_str(), "%lf x %lf", &w, &h), 2);
    EXPECT_EQ(IdentifySize(N(image)), std::to_string(int(w + 0.5)) + " " + std::to_string(int(h + 0.5)));
    EXPECT_NE(RunCommand("identify -format '%m' '" + N(image) + "'").find("GIF"), std::string::npos);
    platform::Image picture;
    ASSERT_EQ(picture.Load(N(image)), 0);
    EXPECT_LE(Distance(Pixel(picture, 50, 40), colours[page - 1]), 8) << page;  // inside the rectangle
    EXPECT_EQ(Pixel(picture, 150, 150), 0xFFFFFFu) << page;                     // outside it
    if (page == 1) {
      // The colour field keeps its tones: the palette comes from the page.
      int worst = 0;
      for (int y = 4; y < 60; y += 7)
        for (int x = 4; x < 60; x += 7) {
          const uint32_t want = (uint32_t(x * 4) << 16) | (uint32_t(y * 4) << 8) | uint32_t((x + y) * 2);
          worst = std::max(worst, Distance(Pixel(picture, 200 + x, 100 + y), want));
        }
      EXPECT_LE(worst, 16);
    }
  }
  std::u16string image;
  EXPECT_FALSE(front.ToImage(0, image));
  EXPECT_FALSE(front.ToImage(pages + 1, image));
}

// A page larger than the whiteboard can show, between two ordinary pages:
// it is rendered smaller, to the shared limit, with its drawing where it
// belongs; the pages around it keep their sizes.
TEST(PdfFiles, PagesTooLargeToShowAreScaledToTheLimit) {
  TempFolder dir;
  const std::string path = dir.path() + "poster.pdf";
  struct PageShape {
    double w, h;
  };
  const PageShape shapes[] = {{300, 200}, {16000, 1000}, {200, 300}};
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), shapes[0].w, shapes[0].h);
  cairo_t* cr = cairo_create(pdf);
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) cairo_pdf_surface_set_size(pdf, shapes[i].w, shapes[i].h);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    // Near the far right end of the wide page; near the top left of the others.
    if (i == 1)
      cairo_rectangle(cr, 15000, 500, 500, 400);
    else
      cairo_rectangle(cr, 20, 20, 60, 40);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);

  CFileConverter front;
  front.SetWorkFolder(W(dir.path() + "work"));
  int pages = 0;
  ASSERT_TRUE(front.Open(W(path), pages));
  ASSERT_EQ(pages, 3);
  const int limit = DocumentManager::kPageImageMaxSide;
  const int wideHeight = 1000 * limit / 16000;
  const std::pair<int, int> sizes[] = {{300, 200}, {limit, wideHeight}, {200, 300}};
  for (int page = 1; page <= 3; ++page) {
    std::u16string image;
    ASSERT_TRUE(front.ToImage(page, image)) << page;
    platform::Image picture;
    ASSERT_EQ(picture.Load(N(image)), 0) << page;
    EXPECT_EQ(picture.Width(), sizes[page - 1].first) << page;
    EXPECT_NEAR(picture.Height(), sizes[page - 1].second, 1) << page;
    if (page == 2) {
      const double scale = double(limit) / 16000;
      EXPECT_LE(Distance(Pixel(picture, int(15250 * scale), int(700 * scale)), 0x0000FF), 8);
      EXPECT_EQ(Pixel(picture, int(14000 * scale), int(700 * scale)), 0xFFFFFFu);
    } else {
      EXPECT_LE(Distance(Pixel(picture, 50, 40), 0x0000FF), 8) << page;
    }
  }
}

// A field of this process's /proc status in kB.
long StatusKb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (value < 0 && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  std::fclose(f);
  return value;
}

// What rendering page 1 of a PDF costs the converter at its peak, measured
// in a child process of its own: its memory above what the process held
// when it began. (The renderer runs as a program of its own, started by
// fork: its peak counts this process's pages as its own.)
struct RenderPeak {
  long ownKb = -1;
  int width = 0, height = 0;
};

RenderPeak RenderMeasured(const std::string& pdf) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    RenderPeak peak;
    if (std::FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", reset);  // the peak counts from here
      std::fclose(reset);
    }
    const long start = StatusKb("VmRSS");
    {
      Document2Image::CFilePDF converter;
      int pages = 0;
      std::u16string image;
      if (converter.Open(W(pdf), pages) && converter.ToImage(1, image)) {
        platform::Image picture;
        int w = 0, h = 0;
        const std::string bytes = read_file(N(image));
        if (platform::Image::ReadSize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h))
          peak.width = w, peak.height = h;
      }
    }
    peak.ownKb = StatusKb("VmHWM") - start;
    const ssize_t written = ::write(fds[1], &peak, sizeof peak);
    ::_exit(written == sizeof peak ? 0 : 1);
  }
  ::close(fds[1]);
  RenderPeak peak;
  if (pid < 0 || ::read(fds[0], &peak, sizeof peak) != sizeof peak) peak = {};
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return peak;
}

// A poster of 16000 x 16000 points is rendered to a page of as many pixels
// as a page may have (the renderer's own picture is that size), and the
// converter's part of it costs a bounded amount of memory: at 8192 x 8192
// it cost about four times as much.
TEST(PdfFiles, APosterPageIsRenderedWithinThePixelsAndMemoryOfAPage) {
  TempFolder dir;
  const std::string path = dir.path() + "poster.pdf";
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 16000, 16000);
  cairo_t* cr = cairo_create(pdf);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 12000, 12000, 2000, 2000);
  cairo_fill(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);

  const RenderPeak peak = RenderMeasured(path);
  const long side = 4096;
  ASSERT_EQ(long(peak.width) * peak.height, side * side) << peak.width << " x " << peak.height;
  EXPECT_EQ(peak.width, peak.height);
  // One page of the most pixels: 48 MB of RGB read back, 16 MB of palette
  // indices.
  EXPECT_GT(peak.ownKb, 0);
  EXPECT_LT(peak.ownKb, 160 * 1024) << "kB in the converter";
  std::printf("rendering a 16000 pt page: %ld MB at the peak in the converter\n", peak.ownKb / 1024);
}

TEST(PdfFiles, WhatIsNoPdfDoesNotOpen) {
  TempFolder dir;
  write_file(dir.path() + "fake.pdf", "this is not a PDF");
  CFileConverter front;
  front.SetWorkFolder(W(dir.path() + "work"));
  int pages = 0;
  EXPECT_FALSE(front.Open(W(dir.path() + "fake.pdf"), pages));
}

// Every converter in a folder, and on a file, named as users name them:
// spaces, "#", "%" before hex digits, quotes, a command substitution, a line
// break and Chinese.
TEST(ConverterFront, FoldersAndNamesAsUsersHaveThem) {
  TempFolder dir;
  const std::string odd = "My Notes #1 100%25 'q' \"d\" $(touch injected)\n\xE4\xB8\xAD\xE6\x96\x87";
  const std::string folder = dir.path() + odd + "/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  MakePdf(folder + odd + ".pdf");
  write_file(folder + odd + ".txt", "\xE4\xB8\x89 three\n");
  platform::Image small;
  small.Create(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) small.Row(y)[x] = 0xFF2040C0;
  ASSERT_EQ(small.Save(folder + odd + ".bmp", platform::ImageFormat::Bmp), 0);
  ASSERT_EQ(small.Save(folder + odd + ".gif", platform::ImageFormat::Gif), 0);
  struct Case {
    const char* extension;
    int pages, width, height;
  };
  const Case cases[] = {{".pdf", 3, 300, 200}, {".txt", 1, 800, -1}, {".bmp", 1, 40, 30}, {".gif", 1, 40, 30}};
  for (const Case& c : cases) {
    CFileConverter front;
    front.SetWorkFolder(W(folder + "work " + odd + "/"));
    int pages = -1;
    ASSERT_TRUE(front.Open(W(folder + odd + c.extension), pages)) << c.extension;
    EXPECT_EQ(pages, c.pages) << c.extension;
    std::u16string image;
    ASSERT_TRUE(front.ToImage(1, image)) << c.extension;
    platform::Image picture;
    ASSERT_EQ(picture.Load(N(image)), 0) << c.extension << " " << N(image);
    EXPECT_EQ(picture.Width(), c.width) << c.extension;
    if (c.height > 0) {
      EXPECT_EQ(picture.Height(), c.height) << c.extension;
    }
  }
  EXPECT_FALSE(file_exists(folder + "injected"));
  EXPECT_FALSE(file_exists("injected"));
}

TEST(PageImages, PaletteFromThePageKeepsManyColoursClose) {
  // 64 x 64 pixels of 4096 colours: more than a GIF holds.
  DocumentManager::RgbImage rgb;
  rgb.width = rgb.height = 64;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) rgb.rgb.insert(rgb.rgb.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t(128)});
  DocumentManager::IndexedImage indexed;
  DocumentManager::QuantizePage(rgb, indexed);
  ASSERT_LE(indexed.palette.size(), 256u * 3);
  int worst = 0;
  for (size_t i = 0; i < indexed.index.size(); ++i) {
    const uint8_t* p = &indexed.palette[indexed.index[i] * 3u];
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[c]) - int(rgb.rgb[i * 3 + c])));
  }
  EXPECT_LE(worst, 16);

  // Few colours stay exact.
  DocumentManager::RgbImage two;
  two.width = 2;
  two.height = 1;
  two.rgb = {1, 2, 3, 250, 251, 252};
  DocumentManager::QuantizePage(two, indexed);
  EXPECT_EQ(indexed.palette, (std::vector<uint8_t>{1, 2, 3, 250, 251, 252}));
  EXPECT_EQ(indexed.index, (std::vector<uint8_t>{0, 1}));
}

// A page quantized over its own pixels gets the palette and indices a
// separate index gets: with its exact colours, and cut from a histogram.
TEST(PageImages, QuantizingInPlaceGivesTheSamePicture) {
  auto page = [](int colours) {
    DocumentManager::RgbImage rgb;
    rgb.width = 97;
    rgb.height = 61;
    uint32_t seed = 11;
    for (int i = 0; i < rgb.width * rgb.height; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t c = i % 7 < 4 ? 0xFFFFFF : (seed >> 8) % uint32_t(colours) * 0x010203u;
      rgb.rgb.insert(rgb.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return rgb;
  };
  for (int colours : {3, 256, 5000}) {
    SCOPED_TRACE(colours);
    DocumentManager::RgbImage rgb = page(colours);
    DocumentManager::IndexedImage apart, over;
    DocumentManager::QuantizePage(rgb, apart);
    DocumentManager::QuantizePageInPlace(rgb, over);
    EXPECT_TRUE(rgb.rgb.empty());
    EXPECT_EQ(over.width, apart.width);
    EXPECT_EQ(over.height, apart.height);
    EXPECT_EQ(over.palette, apart.palette);
    EXPECT_EQ(over.index, apart.index);
  }
}

// A page image over what the image service takes, whatever made it (here a
// GIF of noise, as a PDF page of photographs is to a JPEG encoder), becomes a
// JPEG within it: at a lower quality, and where even the lowest is over,
// smaller, its aspect kept. One within it is left as it is.
TEST(PageImages, APageImageOverTheLimitIsWrittenAgainToFit) {
  TempFolder dir;
  auto noise = [](int side) {
    DocumentManager::IndexedImage image;
    image.width = image.height = side;
    for (int i = 0; i < 256; ++i)
      image.palette.insert(image.palette.end(), {uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)});
    image.index.resize(size_t(side) * side);
    uint32_t seed = 5;
    for (uint8_t& v : image.index) {
      seed = seed * 1103515245u + 12345u;
      v = uint8_t(seed >> 20);
    }
    return image;
  };
  struct Case {
    const char* name;
    int side;
    bool over, smaller;
  };
  const Case cases[] = {
      {"page001_1", 100, false, false},
      {"page002_1", 2400, true, false},
      {"page003_1", 3600, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.path() + c.name + ".gif", done, error;
    ASSERT_TRUE(DocumentManager::WriteGif(noise(c.side), path, error)) << error;
    const std::string before = read_file(path);
    ASSERT_EQ(long(before.size()) > DocumentManager::kPageImageMaxBytes, c.over);
    ASSERT_TRUE(DocumentManager::FitPageImageFile(path, done, error)) << error;
    if (!c.over) {
      EXPECT_EQ(path, dir.path() + c.name + ".gif");
      EXPECT_EQ(read_file(path), before);
      EXPECT_TRUE(done.empty()) << done;
      continue;
    }
    EXPECT_EQ(path, dir.path() + c.name + ".jpg");
    EXPECT_FALSE(file_exists(dir.path() + c.name + ".gif"));
    EXPECT_LE(long(read_file(path).size()), DocumentManager::kPageImageMaxBytes);
    char format[16] = {};
    int w = 0, h = 0;
    ASSERT_EQ(
        std::sscanf(RunCommand("identify -format '%m %w %h' '" + path + "'").c_str(), "%15s %d %d", format, &w, &h), 3);
    EXPECT_STREQ(format, "JPEG");
    EXPECT_EQ(w, h);
    if (c.smaller) {
      EXPECT_LT(w, c.side);
      EXPECT_NE(done.find("quality 70 at"), std::string::npos) << done;
    } else {
      // over at quality 90, within at a lower one, every pixel kept
      EXPECT_EQ(w, c.side);
      EXPECT_NE(done.find("JPEG quality "), std::string::npos) << done;
      EXPECT_EQ(done.find(" at "), std::string::npos) << done;
    }
  }
}

TEST(PageImages, PpmReaderRefusesDamagedPictures) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"Good", std::string("P6\n2 1\n255\n") + std::string(6, 'x'), true},
      {"Comment", std::string("P6 # made by us\n2 1 255\n") + std::string(6, 'x'), true},
      {"Truncated", std::string("P6\n2 1\n255\n") + std::string(5, 'x'), false},
      {"Ascii", std::string("P3\n2 1\n255\n1 2 3 4 5 6"), false},
      {"Depth", std::string("P6\n2 1\n65535\n") + std::string(12, 'x'), false},
      {"Huge", std::string("P6\n99999 99999\n255\n"), false},
      {"Zero", std::string("P6\n0 1\n255\n"), false},
      {"NoHeader", std::string("P6"), false},
  };
  for (const Case& c : cases) {
    DocumentManager::RgbImage image;
    std::string error;
    EXPECT_EQ(
        DocumentManager::DecodePpm(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image, error),
        c.ok)
        << c.name;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

}  // namespace

namespace {

// Pages rendered ahead in runs: many pages come out in order, each its own,
// and a converter dropped half way leaves nothing of its runs behind.
TEST(PdfFiles, LongDocumentsRenderInRunsAndLeaveNothingBehind) {
  TempFolder dir;
  const int kPages = 23;
  {
    cairo_surface_t* pdf = cairo_pdf_surface_create((dir.path() + "long.pdf").c_str(), 120, 90);
    cairo_t* cr = cairo_create(pdf);
    for (int i = 0; i < kPages; ++i) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, 2 + 4 * i, 10, 4, 4);  // a mark that moves with the page number
      cairo_fill(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    cairo_surface_destroy(pdf);
  }
  std::vector<std::string> made;
  {
    Document2Image::CFilePDF converter;
    int pages = 0;
    ASSERT_TRUE(converter.Open(W(dir.path() + "long.pdf"), pages));
    ASSERT_EQ(pages, kPages);
    for (int page = 1; page <= kPages; ++page) {
      std::u16string image;
      ASSERT_TRUE(converter.ToImage(page, image)) << page;
      platform::Image picture;
      ASSERT_EQ(picture.Load(N(image)), 0) << page;
      EXPECT_EQ(Pixel(picture, 4 + 4 * (page - 1), 12), 0u) << page;  // its own mark
      EXPECT_EQ(Pixel(picture, 4 + 4 * page, 12), 0xFFFFFFu) << page;
      made.push_back(N(image));
    }
    // A second converter stopped after three pages, while runs are under way.
    Document2Image::CFilePDF stopped;
    ASSERT_TRUE(stopped.Open(W(dir.path() + "long.pdf"), pages));
    for (int page = 1; page <= 3; ++page) {
      std::u16string image;
      ASSERT_TRUE(stopped.ToImage(page, image));
      made.push_back(N(image));
    }
  }
  std::string expected = "long.pdf\n";
  std::vector<std::string> names;
  for (const std::string& path : made) names.push_back(path.substr(path.rfind('/') + 1));
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) expected += n + "\n";
  std::string listing = list_folder(dir.path());
  EXPECT_EQ(listing.size(), expected.size());  // only the document and its page images
  EXPECT_EQ(listing.find(".ppm"), std::string::npos);
  EXPECT_EQ(listing.find("encoded"), std::string::npos);
}

// A document's page count is a 16-bit number in the classroom: a PDF of
// more pages than that carries is refused by the converter as it opens,
// with its reason, before a page is rendered (it once opened, and the
// conversion held the teacher until the count was checked); one of the most
// pages a document may have opens.
TEST(PdfFiles, OneOfMorePagesThanTheClassroomCarriesIsRefusedAsItOpens) {
  TempFolder dir;
  for (const int count : {DocumentManager::kMaxDocumentPages + 1, DocumentManager::kMaxDocumentPages}) {
    SCOPED_TRACE(count);
    const std::string path = dir.path() + "long" + std::to_string(count) + ".pdf";
    {
      cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 60, 40);
      cairo_t* cr = cairo_create(pdf);
      for (int i = 0; i < count; ++i) cairo_show_page(cr);
      cairo_destroy(cr);
      cairo_surface_finish(pdf);
      cairo_surface_destroy(pdf);
    }
    const std::string info = RunCommand("pdfinfo '" + path + "'");
    int listed = 0;
    ASSERT_EQ(std::sscanf(info.c_str() + std::min(info.size(), info.find("Pages:")), "Pages: %d", &listed), 1) << info;
    ASSERT_EQ(listed, count);
    Document2Image::CFilePDF converter;
    int pages = 0;
    const bool opened = converter.Open(W(path), pages);
    if (count <= DocumentManager::kMaxDocumentPages) {
      EXPECT_TRUE(opened);
      EXPECT_EQ(pages, count);
      continue;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(converter.FailureCode(), DocumentManager::CONVERT_TOO_MANY_PAGES);
    const std::string told = N(DocumentManager::ConvertFailureText(converter.FailureCode(), converter.FailureDetail()));
    EXPECT_NE(told.find("32767"), std::string::npos) << told;
    // nothing of a page was left, nor started
    EXPECT_EQ(list_folder(dir.path()), "long" + std::to_string(count) + ".pdf\n");
  }
}

}  // namespace

namespace {

// Files as teachers have them, made once for the suite (each takes seconds
// to make): a 12-megapixel phone photo of 9.9 MB, a CMYK JPEG as print
// programs write them, a 9000 x 9000 PNG named .jpg, an A3 page scanned at
// 600 dpi to a black-and-white BMP (69.6 megapixels), and a 9000 x 9000 GIF.
class TeachersFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder();
    const std::string d = dir_->path();
    RunCommand(
        "/usr/bin/convert -size 4000x3000 gradient:'#c0d0e0'-'#304050' -attenuate 0.4 +noise Gaussian "
        "-quality 95 '" +
        d + "photo.jpg'");
    RunCommand(
        "/usr/bin/convert -size 320x200 gradient:'#e02020'-'#2040c0' -fill '#10a030' -draw 'rectangle 40,40 "
        "120,120' -colorspace CMYK -quality 92 '" +
        d + "print.jpg'");
    using large_pictures::Mark;
    large_pictures::WritePng(d + "scan.jpg", 9000, 9000, {Mark{6000, 1500, 900}});
    large_pictures::WriteBmp(d + "a3.bmp", 7016, 9921, {Mark{1000, 8000, 700}});
    large_pictures::WriteGif(d + "poster.gif", 9000, 9000, {Mark{500, 7000, 900}});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const char* name) { return dir_->path() + name; }

  // Opens `name` through the front and returns its one page image, checked
  // against the image service's limit and a page's pixels, and its size as
  // identify reads it.
  struct Page {
    std::string path, format;
    int width = 0, height = 0;
    long bytes = 0;
  };
  Page OpenPage(const char* name) {
    fronts_.push_back(std::make_unique<CFileConverter>());
    CFileConverter& front = *fronts_.back();
    front.SetWorkFolder(W(dir_->path() + "work"));
    int pages = 0;
    Page page;
    if (!front.Open(W(Path(name)), pages) || pages != 1) {
      ADD_FAILURE() << name << " does not open: " << N(front.FailureDetail());
      return page;
    }
    std::u16string image;
    if (!front.ToImage(1, image)) {
      ADD_FAILURE() << name << " makes no page";
      return page;
    }
    page.path = N(image);
    page.bytes = long(read_file(page.path).size());
    char format[16] = {};
    std::sscanf(RunCommand("identify -ping -format '%m %w %h' '" + page.path + "' 2>/dev/null").c_str(), "%15s %d %d",
                format, &page.width, &page.height);
    page.format = format;
    EXPECT_LE(page.bytes, DocumentManager::kPageImageMaxBytes) << name;
    EXPECT_TRUE(DocumentManager::PageSizeAllowed(page.width, page.height)) << page.width << " x " << page.height;
    return page;
  }

  static TempFolder* dir_;
  std::vector<std::unique_ptr<CFileConverter>> fronts_;
};

TempFolder* TeachersFiles::dir_ = nullptr;

// The photo fits a page as it is but not the image service: it is written
// again at a lower quality, at its own size, and looks the same.
TEST_F(TeachersFiles, APhonePhotoOverTheImageLimitIsWrittenAgainToFit) {
  ASSERT_GT(long(read_file(Path("photo.jpg")).size()), 9L << 20);
  const Page page = OpenPage("photo.jpg");
  EXPECT_EQ(page.format, "JPEG");
  EXPECT_EQ(page.width, 4000);
  EXPECT_EQ(page.height, 3000);
  platform::Image before, after;
  ASSERT_EQ(before.Load(Path("photo.jpg"), platform::ImageFormat::Unknown, 1), 0);
  ASSERT_EQ(after.Load(page.path, platform::ImageFormat::Unknown, 1), 0);
  double sum = 0;
  for (int y = 0; y < before.Height(); ++y)
    for (int x = 0; x < before.Width(); ++x) sum += Distance(Pixel(before, x, y), Pixel(after, x, y));
  EXPECT_LT(sum / (before.Width() * before.Height()), 6.0);
  // one within the limit is its own page, as it was
  RunCommand("/usr/bin/convert '" + Path("photo.jpg") + "' -quality 70 '" + Path("small.jpg") + "'");
  const Page small = OpenPage("small.jpg");
  EXPECT_EQ(read_file(small.path), read_file(Path("small.jpg")));
}

// Pictures beyond what a decoder holds whole are read reduced, a row at a
// time, to a page of the most pixels, their marks where they belong.
TEST_F(TeachersFiles, PicturesOfSeventyMegapixelsAreReadReduced) {
  struct Case {
    const char* name;
    int width, height;
    large_pictures::Mark mark;
  };
  const Case cases[] = {{"scan.jpg", 9000, 9000, {6000, 1500, 900}},
                        {"a3.bmp", 7016, 9921, {1000, 8000, 700}},
                        {"poster.gif", 9000, 9000, {500, 7000, 900}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Page page = OpenPage(c.name);
    const DocumentManager::PageSize fit = DocumentManager::FitPageSize(c.width, c.height);
    EXPECT_EQ(page.width, fit.width);
    EXPECT_EQ(page.height, fit.height);
    EXPECT_GT(long(page.width) * page.height, DocumentManager::kPageImageMaxPixels * 99 / 100);
    platform::Image picture;
    ASSERT_EQ(picture.Load(page.path), 0);
    const double scale = double(picture.Width()) / c.width;
    auto at = [&](int x, int y) { return Pixel(picture, int(x * scale), int(y * scale)); };
    const int mid = c.mark.side / 2;
    EXPECT_LT(at(c.mark.x + mid, c.mark.y + mid) & 0xFF, 200u) << "the mark";
    EXPECT_LE(Distance(at(c.mark.x - c.mark.side / 4, c.mark.y + mid), 0xFFFFFF), 8) << "beside the mark";
    EXPECT_LE(Distance(at(c.width / 2, c.height / 2), 0xFFFFFF), 8) << "far from the mark";
  }
}

// A CMYK JPEG (written YCCK, inverted, as print programs write it) becomes
// an RGB page with the colours ImageMagick reads in it.
TEST_F(TeachersFiles, ACmykPhotoBecomesAnRgbPage) {
  ASSERT_EQ(RunCommand("identify -format '%[colorspace]' '" + Path("print.jpg") + "'"), "CMYK");
  const Page page = OpenPage("print.jpg");
  EXPECT_EQ(page.format, "JPEG");
  EXPECT_EQ(page.width, 320);
  EXPECT_EQ(RunCommand("identify -format '%[colorspace]' '" + page.path + "'"), "sRGB");
  const std::string reference = Path("print-reference.png");
  RunCommand("/usr/bin/convert '" + Path("print.jpg") + "' -colorspace sRGB '" + reference + "'");
  platform::Image ours, theirs;
  ASSERT_EQ(ours.Load(page.path), 0);
  ASSERT_EQ(theirs.Load(reference), 0);
  int worst = 0;
  for (int y = 4; y < 200; y += 16)
    for (int x = 4; x < 320; x += 16) worst = std::max(worst, Distance(Pixel(ours, x, y), Pixel(theirs, x, y)));
  EXPECT_LE(worst, 24);
  EXPECT_LE(Distance(Pixel(ours, 80, 80), 0x10A030), 24) << "the green square";
}

// Names as unpacked archives leave them: in GBK (the chooser gives their
// bytes, which are no UTF-8) and holding a backslash. Each opens as the file
// it names, and reads as its name.
TEST(ConverterFront, NamesInGbkAndWithABackslashOpen) {
  TempFolder dir;
  const std::string gbk = dir.path() + "\xD7\xF7\xD2\xB5.txt";  // 作业.txt in GBK
  const std::string backslash = dir.path() + "作业\\答案.txt";
  write_file(gbk, "一二三\n");
  write_file(backslash, "四五六\n");
  for (const std::string& path : {gbk, backslash}) {
    SCOPED_TRACE(path);
    const std::u16string chosen = platform::path_to_utf16(path);
    EXPECT_EQ(platform::utf16_to_path(chosen), path);
    CFileConverter front;
    front.SetWorkFolder(W(dir.path() + "work"));
    int pages = 0;
    ASSERT_TRUE(front.Open(chosen, pages)) << N(front.FailureDetail());
    EXPECT_EQ(pages, 1);
    std::u16string image;
    EXPECT_TRUE(front.ToImage(1, image));
  }
  EXPECT_EQ(platform::readable_path(platform::path_to_utf16(gbk)), W(dir.path() + "作业.txt"));
}

}  // namespace
