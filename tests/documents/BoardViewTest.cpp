// The whiteboard view on the headless screen: the board's size and the caps on
// page images, the clamping of drawings at the board's edges, every tool
// driven by injected mouse input against a recording sender, the text box
// and its tracker, scrolling reports, and the printed and saved page checked
// with pdfinfo, pdftotext and ImageMagick.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <signal.h>
#include <sys/stat.h>

#include "module/DocumentManager/PageBoardView.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/ScrollBar.h"
#include "platform/widgets/Dialogs.h"
#include "tests/support/Windows.h"
#include "tests/support/FolderModes.h"
#include "tests/support/TempDir.h"

using namespace PageBoardView;
namespace fs = std::filesystem;

namespace {

// What the board posts to its host when the colour picker hands it back.
constexpr UINT kToolsRefresh = WM_APP + 62;

struct Sent {
  std::string what;
  std::vector<long> v;
  std::u16string text;
  bool operator==(const Sent& o) const { return what == o.what && v == o.v && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  os << s.what;
  for (long x : s.v) os << ' ' << x;
  return os << " \"" << platform::utf16_to_utf8(s.text) << '"';
}

class Recorder : public IBoardSend {
 public:
  std::vector<Sent> sent;
  void SendLine(uint8_t t, int16_t w, uint32_t c, int x1, int y1, int x2, int y2) override {
    sent.push_back({"line", {t, w, static_cast<long>(c), x1, y1, x2, y2}, {}});
  }
  int GetPage1(int, int, int, int, int, int, int, int, int, int) override { return 0; }
  int GetPage2(int, int, int, int, int, int, int, int, int, int) override { return 0; }
  void SendMark(int x, int y) override { sent.push_back({"mark", {x, y}, {}}); }
  void SendText(std::u16string text, std::u16string, int16_t h, uint32_t c, int l, int t, int r, int b) override {
    sent.push_back({"text", {h, static_cast<long>(c), l, t, r, b}, text});
  }
  void SendErase(int x, int y, int x2, int y2) override { sent.push_back({"erase", {x, y, x2, y2}, {}}); }
  void SendScrollPos(int x, int y) override { sent.push_back({"scroll", {x, y}, {}}); }
  void SendCursorPos(int x, int y) override { sent.push_back({"pointer", {x, y}, {}}); }
  size_t Count(const std::string& what) const {
    size_t n = 0;
    for (auto& s : sent) n += s.what == what;
    return n;
  }
};

std::vector<MSG> g_posted;

LRESULT HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kToolsRefresh) {
    g_posted.push_back(MSG{h, m, w, l, 0, {}});
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A solid picture of the given size written as a file.
std::string MakeImage(const fs::path& dir, const std::string& name, int w, int h, uint32_t argb) {
  platform::Image img;
  img.Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Row(y)[x] = argb;
  const std::string path = (dir / name).string();
  EXPECT_EQ(img.Save(path), 0) << img.Error();
  return path;
}

// A white picture with a solid block, written row by row (a 48-megapixel
// photo never sits whole in the test's memory): a JPEG, or a PNG through
// platform::Image.
struct Block {
  int left, top, right, bottom;
  uint32_t argb;
};
std::string MakeBlockPicture(const fs::path& dir, const std::string& name, int w, int h, const Block& b) {
  const std::string path = (dir / name).string();
  // two kinds of row: white, and white across the block
  std::vector<uint32_t> white(size_t(w), 0xFFFFFFFFu), across = white;
  std::fill(across.begin() + b.left, across.begin() + b.right, b.argb);
  auto rowAt = [&](int y) { return y >= b.top && y < b.bottom ? across.data() : white.data(); };
  if (platform::Image::FormatFromFileName(name) != platform::ImageFormat::Jpeg) {
    platform::Image img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(img.Row(y), rowAt(y), size_t(w) * 4);
    EXPECT_EQ(img.Save(path), 0) << img.Error();
    return path;
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return path;
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.in_color_space = JCS_EXT_BGRX;  // our pixel words as they lie
  info.input_components = 4;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(rowAt(static_cast<int>(info.next_scanline)))};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
  return path;
}

// A small, valid GIF whose canvas (the size every frame is composed onto)
// is `w` x `h`: a picture beyond what the decoders accept, in a few bytes.
std::string MakeGifCanvas(const fs::path& dir, const std::string& name, int w, int h) {
  DocumentManager::IndexedImage one;
  one.width = one.height = 1;
  one.palette = {255, 255, 255, 0, 0, 0};
  one.index = {1};
  const std::string path = (dir / name).string();
  std::string error;
  EXPECT_TRUE(DocumentManager::WriteGif(one, path, error)) << error;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(6);
  const char size[4] = {char(w & 0xFF), char(w >> 8), char(h & 0xFF), char(h >> 8)};
  f.write(size, 4);
  return path;
}

class BoardViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartHeadlessWindows(1024, 768));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"BoardHost";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void SetUp() override {
    platform::MessageClock::UseManual(1000000);
    host_ = CreateWindowExW(0, u"BoardHost", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 900, 700, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_TRUE(host_);
    view_ = std::make_unique<CDocumentPageBoardView>();
    ASSERT_TRUE(view_->Create(host_, RECT{0, 0, 800, 600}, WS_HSCROLL | WS_VSCROLL));
    view_->LoadPageImage(u"");
    view_->SetTool(BOARD_TOOL_PEN);
    view_->SetBoardSender(&rec_);
    view_->SetNotify(host_, kToolsRefresh);
    view_->SetPenWidth(3);
    view_->SetTextFontHeight(20);
    Pump();
    g_posted.clear();
  }
  void TearDown() override {
    platform::InjectKey(VK_SHIFT, false);
    view_.reset();
    if (IsWindow(host_)) DestroyWindow(host_);
    Pump();
    platform::MessageClock::UseReal();
  }
  // Mouse in view client points.
  void Move(int x, int y) {
    POINT p{x, y};
    ClientToScreen(view_->Window(), &p);
    platform::InjectMouseMove(p.x, p.y);
    Pump();
  }
  void Press(int x, int y) {
    Move(x, y);
    platform::InjectMouseButton(0, true);
    Pump();
  }
  void Release(int x, int y) {
    Move(x, y);
    platform::InjectMouseButton(0, false);
    Pump();
  }
  void Drag(std::vector<POINT> path) {
    Press(path.front().x, path.front().y);
    for (size_t i = 1; i < path.size(); ++i) Move(path[i].x, path[i].y);
    Release(path.back().x, path.back().y);
  }
  void Key(UINT vk) {
    platform::InjectKey(vk, true);
    platform::InjectKey(vk, false);
    Pump();
  }
  void Type(const std::u16string& s) {
    for (char16_t c : s) platform::InjectChar(c);
    Pump();
  }
  COLORREF BoardPixel(int x, int y) { return GetPixel(view_->BoardDC(), x, y); }
  int NonWhite(int l, int t, int r, int b) {
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) n += BoardPixel(x, y) != RGB(255, 255, 255);
    return n;
  }

  const TempDir made_{"lumora-board"};
  const fs::path dir_ = made_.path();
  HWND host_ = nullptr;
  std::unique_ptr<CDocumentPageBoardView> view_;
  Recorder rec_;
};

// The board is the size of the page it shows, never smaller than it starts:
// a large page's bitmaps go when it is left.
TEST_F(BoardViewTest, BoardTakesEachPagesSizeAndRefusesBadPages) {
  const std::string big = MakeImage(dir_, "big.png", 2000, 1500, 0xFF0000FF);
  const std::string small = MakeImage(dir_, "small.jpg", 800, 600, 0xFF00FF00);
  EXPECT_EQ(view_->BoardWidth(), 1440);
  EXPECT_EQ(view_->BoardHeight(), 1024);

  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(big)));
  EXPECT_EQ(view_->BoardWidth(), 2000);
  EXPECT_EQ(view_->BoardHeight(), 1500);
  EXPECT_EQ(GetBitmapSize(static_cast<HBITMAP>(GetCurrentObject(view_->BoardDC(), OBJ_BITMAP))).cx, 2000);
  view_->ScrollToPosition(300, 200);
  EXPECT_EQ(view_->ScrollPos().x, 300);

  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(small)));
  EXPECT_EQ(view_->BoardWidth(), 1440);
  EXPECT_EQ(view_->BoardHeight(), 1024);
  EXPECT_EQ(GetBitmapSize(static_cast<HBITMAP>(GetCurrentObject(view_->BoardDC(), OBJ_BITMAP))).cx, 1440);
  EXPECT_EQ(GetBitmapSize(static_cast<HBITMAP>(GetCurrentObject(view_->PageDC(), OBJ_BITMAP))).cy, 1024);
  EXPECT_EQ(view_->ScrollPos().x, 0);
  EXPECT_EQ(view_->ScrollPos().y, 0);
  const COLORREF green = BoardPixel(10, 10);
  EXPECT_LT(GetRValue(green), 30);
  EXPECT_GT(GetGValue(green), 220);
  EXPECT_EQ(BoardPixel(1000, 700), RGB(255, 255, 255)) << "outside the new image is white";

  // A missing file leaves the board as it was.
  EXPECT_FALSE(view_->LoadPageImage(platform::utf8_to_utf16((dir_ / "missing.jpg").string())));
  EXPECT_EQ(BoardPixel(10, 10), green);
  // An unreadable file and a picture beyond what the decoders accept show
  // an empty page of the board's size, on which the page's drawings are
  // replayed: the previous page never shows under them.
  const std::string broken = (dir_ / "broken.jpg").string();
  std::ofstream(broken) << "not a picture";
  const std::string huge = MakeGifCanvas(dir_, "huge.gif", platform::Image::kMaxSide + 1, 4);
  // A damaged GIF (found by the fuzzer) on which giflib stops with an error
  // code it has no text for: that used to end the program.
  const std::string cut = (dir_ / "cut.gif").string();
  std::ofstream(cut, std::ios::binary) << std::string(
      "\x47\x49\x46\x38\x39\x61\x05\x00\x03\x00\xf0\x00\x00\xff\x00\x00\x00\x00\xff\x21"
      "\xf9\x04\x00\x00\x00\x7c\x00\x2c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x00\x03\x00\x00\x02\x04\x84\x1f\xb7\x50"
      "\x00\x3b",
      82);
  for (const std::string& path : {broken, huge, cut}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(small)));
    ASSERT_EQ(BoardPixel(10, 10), green);
    EXPECT_FALSE(view_->LoadPageImage(platform::utf8_to_utf16(path)));
    EXPECT_TRUE(view_->PagePictureRefused());
    EXPECT_EQ(view_->BoardWidth(), 1440);
    EXPECT_EQ(BoardPixel(10, 10), RGB(255, 255, 255));
    view_->DrawLine(0, RGB(0, 0, 255), 5, 100, 300, 200, 300, 1, 0);
    EXPECT_EQ(BoardPixel(150, 300), RGB(0, 0, 255));
  }

  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(big)));
  EXPECT_FALSE(view_->PagePictureRefused());
  EXPECT_FALSE(view_->LoadPageImage(u""));
  EXPECT_FALSE(view_->PagePictureRefused()) << "no picture named is none refused";
  EXPECT_EQ(BoardPixel(10, 10), RGB(255, 255, 255));
  EXPECT_EQ(view_->BoardWidth(), 1440);
  EXPECT_EQ(view_->BoardHeight(), 1024);
}

// A field of this process's /proc status in kB.
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// A page of as many pixels as a page may have is shown as it is; one of
// more pixels is shown scaled down to fit. A picture beyond what the
// decoders accept is refused from its header, before its pixels cost the
// board anything.
TEST_F(BoardViewTest, PagesOfMorePixelsThanAPageMayHaveAreShownScaled) {
  auto gif = [&](const std::string& name, int w, int h) {
    DocumentManager::IndexedImage page;
    page.width = w;
    page.height = h;
    page.palette = {255, 255, 255, 0, 0, 200};
    page.index.assign(size_t(w) * h, 0);
    for (int y = 100; y < 200; ++y)
      for (int x = w - 200; x < w - 100; ++x) page.index[size_t(y) * w + x] = 1;
    std::string error;
    EXPECT_TRUE(DocumentManager::WriteGif(page, (dir_ / name).string(), error)) << error;
    return (dir_ / name).string();
  };
  const int side = kMaxBoardSide;
  const std::string most = gif("most.gif", side, int(DocumentManager::kPageImageMaxPixels / side));
  // a row more than a page may have
  const std::string more = gif("more.gif", side, int(DocumentManager::kPageImageMaxPixels / side) + 1);

  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(most)));
  EXPECT_EQ(view_->BoardWidth(), side);
  EXPECT_EQ(view_->PageScale(), 1.0);
  EXPECT_EQ(BoardPixel(side - 150, 150), RGB(0, 0, 200));

  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(more)));
  const DocumentManager::PageSize fit =
      DocumentManager::FitPageSize(side, DocumentManager::kPageImageMaxPixels / side + 1);
  EXPECT_EQ(view_->BoardWidth(), fit.width);
  EXPECT_EQ(view_->BoardHeight(), fit.height);
  EXPECT_EQ(view_->PagePicture().sourceWidth, side);
  // the block, 100 pixels from the top right, where the picture has it
  const double scale = view_->PageScale();
  EXPECT_EQ(BoardPixel(int((side - 150) * scale), int(150 * scale)), RGB(0, 0, 200));

  const std::string beyond = MakeGifCanvas(dir_, "beyond.gif", platform::Image::kMaxSide,
                                           int(platform::Image::kMaxPixels / platform::Image::kMaxSide) + 1);
  const std::string small = MakeImage(dir_, "small.png", 300, 200, 0xFF00FF00);
  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(small)));
  std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
  ASSERT_NE(reset, nullptr);
  std::fputs("5", reset);  // the peak counts from here
  std::fclose(reset);
  const long before = StatusKb("VmRSS");
  EXPECT_FALSE(view_->LoadPageImage(platform::utf8_to_utf16(beyond)));
  const long peak = StatusKb("VmHWM") - before;
  EXPECT_TRUE(view_->PagePictureRefused());
  EXPECT_EQ(view_->BoardWidth(), 1440);
  EXPECT_EQ(view_->BoardHeight(), 1024);
  // Its 67 million pixels are never made.
  EXPECT_LT(peak, 48 * 1024) << "kB";
}

// A photo from another client's camera, larger than a page may be, is
// shown scaled down to fit: a JPEG by the decoder's own reduction (a
// 48-megapixel photo never costs its full size), other formats decoded and
// scaled. Board points keep counting pixels of the picture at its own size,
// as every client sends them: a drawing at a point of the picture lands on
// that point, and the local user's pointer is sent as such a point.
TEST_F(BoardViewTest, PhotosLargerThanAPageAreShownScaledWithDrawingsInPlace) {
  struct Case {
    const char* name;
    int width, height;
    int decodedWidth, decodedHeight;  // what the decoder made
  } cases[] = {
      {"photo24.jpg", 6000, 4000, 4500, 3000},
      {"photo48.jpg", 8000, 6000, 4000, 3000},
      {"panorama.png", 9000, 1200, 9000, 1200},  // wider than a page may be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // a block at 60% across and 55% down of the picture at its own size
    const Block block{c.width * 6 / 10, c.height * 55 / 100, c.width * 6 / 10 + 200, c.height * 55 / 100 + 200,
                      0xFF0000C0u};
    const std::string path = MakeBlockPicture(dir_, c.name, c.width, c.height, block);
    if (Have("identify")) {
      EXPECT_EQ(Shell("identify -format '%wx%h' " + path), std::to_string(c.width) + "x" + std::to_string(c.height));
    }
    std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
    ASSERT_NE(reset, nullptr);
    std::fputs("5", reset);
    std::fclose(reset);
    const long before = StatusKb("VmRSS");
    ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(path)));
    const long peak = StatusKb("VmHWM") - before;
    EXPECT_FALSE(view_->PagePictureRefused());
    const PagePictureRead& read = view_->PagePicture();
    EXPECT_EQ(read.sourceWidth, c.width);
    EXPECT_EQ(read.sourceHeight, c.height);
    EXPECT_EQ(read.decodedWidth, c.decodedWidth);
    EXPECT_EQ(read.decodedHeight, c.decodedHeight);
    const DocumentManager::PageSize shown = DocumentManager::PageSizeAllowed(c.decodedWidth, c.decodedHeight)
                                                ? DocumentManager::PageSize{c.decodedWidth, c.decodedHeight}
                                                : DocumentManager::FitPageSize(c.decodedWidth, c.decodedHeight);
    EXPECT_EQ(view_->BoardWidth(), std::max(shown.width, 1440));
    EXPECT_EQ(view_->BoardHeight(), std::max(shown.height, 1024));
    EXPECT_TRUE(DocumentManager::PageSizeAllowed(shown.width, shown.height));
    if (platform::Image::FormatFromFileName(c.name) == platform::ImageFormat::Jpeg) {
      // never more pixels than a page holds, not even on the way
      EXPECT_LE(long(read.decodedWidth) * read.decodedHeight, DocumentManager::kPageImageMaxPixels);
      // the board's two bitmaps of the shown size and the file cost less
      // than the photo's pixels at their own size would
      if (long(c.width) * c.height > 2 * DocumentManager::kPageImageMaxPixels) {
        EXPECT_LT(peak * 1024, long(c.width) * c.height * 4) << "kB";
      }
    }

    const double scale = double(shown.width) / c.width;
    EXPECT_NEAR(view_->PageScale(), scale, 1e-9);
    auto shownAt = [&](int v) { return int(std::lround(v * scale)); };
    const int cx = block.left + 100, cy = block.top + 100;
    const COLORREF blockColour = BoardPixel(shownAt(cx), shownAt(cy));
    EXPECT_LT(GetRValue(blockColour), 40);
    EXPECT_GT(GetBValue(blockColour), 150);
    // a red line 40 points wide through the block's middle, drawn where
    // another client drew it on the picture at its own size
    view_->DrawLine(0, RGB(230, 0, 0), 40, cx - 60, cy, cx + 60, cy, 1, 0);
    EXPECT_EQ(BoardPixel(shownAt(cx), shownAt(cy)), RGB(230, 0, 0));
    const COLORREF above = BoardPixel(shownAt(cx), shownAt(cy - 60));
    EXPECT_GT(GetBValue(above), 150) << "the line is 40 points wide, shown narrower";
    EXPECT_LT(GetRValue(above), 40);
    EXPECT_EQ(BoardPixel(shownAt(cx), shownAt(block.top - 30)), RGB(255, 255, 255));

    // the local user points at the block's middle: the point sent is the
    // picture's own, within a shown pixel
    view_->ScrollToPosition(cx - 300, cy - 300);
    view_->SetTool(BOARD_TOOL_POINTER);
    rec_.sent.clear();
    const POINT scroll = view_->ScrollPos();
    Press(shownAt(cx) - scroll.x, shownAt(cy) - scroll.y);
    Release(shownAt(cx) - scroll.x, shownAt(cy) - scroll.y);
    ASSERT_EQ(rec_.Count("pointer"), 1u);
    EXPECT_NEAR(rec_.sent.back().v[0], cx, 1 / scale + 1);
    EXPECT_NEAR(rec_.sent.back().v[1], cy, 1 / scale + 1);
    view_->SetTool(BOARD_TOOL_PEN);
    fs::remove(path);
  }
}

TEST_F(BoardViewTest, DrawingsAreClampedAtTheBoardEdges) {
  const int W = view_->BoardWidth(), H = view_->BoardHeight();
  struct Case {
    const char* name;
    std::function<void(CDocumentPageBoardView&)> act;
    std::vector<Sent> expected;
  } cases[] = {
      {"line left of the board",
       [](auto& v) { v.DrawLine(0, 7, 5, -10, 20, 30, 40, 1, 1); },
       {{"line", {0, 5, 7, 0, 20, 30, 40}, {}}}},
      {"line to the right edge",
       [&](auto& v) { v.DrawLine(0, 7, 5, 10, 20, W, H + 50, 1, 1); },
       {{"line", {0, 5, 7, 10, 20, W - 2, H - 2}, {}}}},
      {"line not sent", [](auto& v) { v.DrawLine(0, 7, 5, 1, 2, 3, 4, 1, 0); }, {}},
      {"mark past the edge", [&](auto& v) { v.DrawMark(W + 1, 5, 1); }, {}},
      {"mark on the edge", [&](auto& v) { v.DrawMark(W, 5, 1); }, {{"mark", {W, 5}, {}}}},
      {"erase sends the values as given",
       [&](auto& v) { v.Erase(1, W + 40, -3, 9, 9); },
       {{"erase", {W + 40, -3, 9, 9}, {}}}},
      {"pointer limited to the board", [&](auto& v) { v.ShowCursor(-5, 5000, 1); }, {{"pointer", {0, H}, {}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec_.sent.clear();
    c.act(*view_);
    EXPECT_EQ(rec_.sent, c.expected);
  }
  EXPECT_EQ(view_->Pointer().x, 0);
  EXPECT_EQ(view_->Pointer().y, H);
}

TEST_F(BoardViewTest, EraserRestoresThePageSquareAtTheClampedPoint) {
  const int W = view_->BoardWidth();
  // Paint a band near the right edge, then erase at x = W.
  view_->DrawLine(0, RGB(0, 0, 255), 40, W - 60, 100, W - 1, 100, 1, 0);
  ASSERT_NE(BoardPixel(W - 12, 100), RGB(255, 255, 255));
  view_->Erase(0, W, 100, 0, 0);
  // 25 wide from W - 12: W - 12 .. W + 12 (only what is on the board).
  EXPECT_EQ(BoardPixel(W - 12, 100), RGB(255, 255, 255));
  EXPECT_EQ(BoardPixel(W - 1, 100), RGB(255, 255, 255));
  EXPECT_NE(BoardPixel(W - 13, 100), RGB(255, 255, 255));
  // Vertically the square runs 100 .. 124.
  EXPECT_NE(BoardPixel(W - 12, 99), RGB(255, 255, 255));
}

TEST_F(BoardViewTest, AxisRuleKeepsLinesOnOneAxis) {
  struct Case {
    int x, y, ex, ey;
  } cases[] = {{50, 20, 50, 10}, {20, 60, 10, 60}, {30, 30, 30, 10}, {-40, 11, -40, 10}, {10, -30, 10, -30}};
  for (auto& c : cases) {
    int x = c.x, y = c.y;
    ApplyAxisRule(10, 10, &x, &y);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
  }
}

TEST_F(BoardViewTest, EachToolTurnsTheMouseIntoItsReports) {
  const uint32_t red = RGB(132, 0, 0);
  struct Case {
    const char* name;
    int tool;
    bool shift;
    std::vector<POINT> path;
    std::vector<Sent> expected;
  } cases[] = {
      {"pen click draws nothing", BOARD_TOOL_PEN, false, {{40, 40}}, {}},
      {"pen sends one segment per move",
       BOARD_TOOL_PEN,
       false,
       {{40, 40}, {50, 45}, {60, 60}},
       {{"line", {0, 3, red, 40, 40, 50, 45}, {}}, {"line", {0, 3, red, 50, 45, 60, 60}, {}}}},
      {"line sends once on release",
       BOARD_TOOL_LINE,
       false,
       {{10, 10}, {30, 50}, {40, 25}},
       {{"line", {0, 3, red, 10, 10, 40, 25}, {}}}},
      {"axis line from (10,10) to (50,20)",
       BOARD_TOOL_AXIS_LINE,
       false,
       {{10, 10}, {50, 20}},
       {{"line", {0, 3, red, 10, 10, 50, 10}, {}}}},
      {"axis line from (10,10) to (20,60)",
       BOARD_TOOL_AXIS_LINE,
       false,
       {{10, 10}, {20, 60}},
       {{"line", {0, 3, red, 10, 10, 10, 60}, {}}}},
      {"pen with shift draws one straight line",
       BOARD_TOOL_PEN,
       true,
       {{100, 100}, {130, 140}, {150, 110}},
       {{"line", {0, 3, red, 100, 100, 150, 100}, {}}}},
      {"eraser sends per square",
       BOARD_TOOL_ERASER,
       false,
       {{200, 200}, {210, 200}},
       {{"erase", {200, 200, 0, 0}, {}}, {"erase", {210, 200, 0, 0}, {}}}},
      {"pointer", BOARD_TOOL_POINTER, false, {{300, 120}}, {{"pointer", {300, 120}, {}}}},
      {"mark", BOARD_TOOL_MARK, false, {{400, 100}}, {{"mark", {400, 100}, {}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_->SetTool(c.tool);
    rec_.sent.clear();
    if (c.shift) platform::InjectKey(VK_SHIFT, true);
    Drag(c.path);
    if (c.shift) platform::InjectKey(VK_SHIFT, false);
    Pump();
    EXPECT_EQ(rec_.sent, c.expected);
    EXPECT_EQ(GetCapture(), nullptr);
  }
  // The mark stamp and the pen strokes landed in the board bitmap.
  EXPECT_GT(NonWhite(400, 100, 420, 120), 10);
  EXPECT_EQ(BoardPixel(45, 42), red);
}

TEST_F(BoardViewTest, ScrolledBoardReportsBoardPoints) {
  view_->ScrollToPosition(100, 50);
  EXPECT_TRUE(rec_.sent.empty()) << "a position set by the program is not reported";
  view_->SetTool(BOARD_TOOL_MARK);
  Drag({{10, 20}});
  EXPECT_EQ(rec_.sent, (std::vector<Sent>{{"mark", {110, 70}, {}}}));
}

TEST_F(BoardViewTest, ColourPickerHandsBackToThePreviousTool) {
  view_->DrawLine(0, RGB(10, 200, 30), 20, 50, 50, 150, 50, 1, 0);
  // From the pen: the pen colour becomes the picked one.
  view_->SetTool(BOARD_TOOL_PICKER);
  Drag({{100, 50}});
  EXPECT_EQ(view_->PenColour(), RGB(10, 200, 30));
  EXPECT_EQ(view_->Tool(), BOARD_TOOL_PEN);
  EXPECT_EQ(view_->PreviousTool(), BOARD_TOOL_PICKER);
  // From the eraser: no colour changes, the eraser comes back, and the
  // classroom hears (5, 3).
  view_->SetTool(BOARD_TOOL_ERASER);
  view_->SetColor(RGB(1, 2, 3));
  view_->SetTool(BOARD_TOOL_PICKER);
  g_posted.clear();
  Drag({{500, 400}});
  Pump();
  EXPECT_EQ(view_->PenColour(), RGB(10, 200, 30));
  EXPECT_EQ(view_->Tool(), BOARD_TOOL_ERASER);
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].wParam, 5u);
  EXPECT_EQ(g_posted[0].lParam, BOARD_TOOL_ERASER);
  EXPECT_TRUE(rec_.sent.empty());
}

TEST_F(BoardViewTest, ViewOnlyIgnoresTheMouseAndScrollReports) {
  view_->SetViewOnly(true);
  view_->SetTool(BOARD_TOOL_MARK);
  Drag({{100, 100}});
  view_->SetTool(BOARD_TOOL_PEN);
  Drag({{100, 100}, {150, 150}});
  SendMessageW(view_->Window(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(view_->ScrollPos().y, 10) << "the board still scrolls";
  EXPECT_TRUE(rec_.sent.empty());
  EXPECT_EQ(NonWhite(95, 95, 160, 160), 0);
}

TEST_F(BoardViewTest, UserScrollStepsAreReportedOncePerStep) {
  struct Case {
    UINT msg;
    WORD code;
    int x, y;
  } cases[] = {{WM_VSCROLL, SB_LINEDOWN, 0, 10},
               {WM_VSCROLL, SB_PAGEDOWN, 0, 112},
               {WM_HSCROLL, SB_LINERIGHT, 14, 112},
               {WM_VSCROLL, SB_TOP, 14, 0}};
  for (auto& c : cases) {
    rec_.sent.clear();
    SendMessageW(view_->Window(), c.msg, c.code, 0);
    EXPECT_EQ(rec_.sent, (std::vector<Sent>{{"scroll", {c.x, c.y}, {}}}));
  }
  rec_.sent.clear();
  SendMessageW(view_->Window(), WM_VSCROLL, SB_LINEUP, 0);  // already at the top
  EXPECT_TRUE(rec_.sent.empty());
}

// Both wheels, wheel turns smaller than a notch (touchpads) and the keyboard
// scroll commands each scroll the board and report the step.
TEST_F(BoardViewTest, WheelsTouchpadsAndKeysScroll) {
  using Steps = std::vector<Sent>;
  auto wheel = [&](UINT msg, int delta) {
    rec_.sent.clear();
    SendMessageW(view_->Window(), msg, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    return rec_.sent;
  };
  // A third of a notch scrolls one line (three lines a notch) only once a
  // whole line's worth has come in.
  EXPECT_EQ(wheel(WM_MOUSEWHEEL, -20), Steps{});
  EXPECT_EQ(wheel(WM_MOUSEWHEEL, -20), (Steps{{"scroll", {0, 10}, {}}}));
  EXPECT_EQ(wheel(WM_MOUSEWHEEL, -120), (Steps{{"scroll", {0, 40}, {}}}));
  EXPECT_EQ(wheel(WM_MOUSEWHEEL, 40), (Steps{{"scroll", {0, 30}, {}}}));
  // The sideways wheel: tilted right shows what is to the right.
  EXPECT_EQ(wheel(WM_MOUSEHWHEEL, 120), (Steps{{"scroll", {42, 30}, {}}}));
  EXPECT_EQ(wheel(WM_MOUSEHWHEEL, -40), (Steps{{"scroll", {28, 30}, {}}}));

  // A click gives the board the keys.
  view_->SetTool(BOARD_TOOL_POINTER);
  Press(400, 300);
  Release(400, 300);
  ASSERT_EQ(GetFocus(), view_->Window());
  RECT client;
  GetClientRect(view_->Window(), &client);
  struct Case {
    UINT key;
    int x, y;
  } cases[] = {{VK_DOWN, 28, 40},  {VK_NEXT, 28, 142}, {VK_RIGHT, 42, 142},
               {VK_LEFT, 28, 142}, {VK_PRIOR, 28, 40}, {VK_END, 28, 1024 - client.bottom},
               {VK_HOME, 28, 0},   {VK_UP, 28, 0}};
  for (const Case& c : cases) {
    rec_.sent.clear();
    Key(c.key);
    EXPECT_EQ(view_->ScrollPos().x, c.x) << c.key;
    EXPECT_EQ(view_->ScrollPos().y, c.y) << c.key;
    if (c.key == VK_UP)
      EXPECT_TRUE(rec_.sent.empty());  // already at the top
    else
      EXPECT_EQ(rec_.sent, (Steps{{"scroll", {c.x, c.y}, {}}})) << c.key;
  }
}

TEST_F(BoardViewTest, TrackerHandleMasksAndHitCodes) {
  CWTLRectTracker& t = view_->Tracker();
  ASSERT_EQ(t.HandleSize(nullptr), 4);
  struct Mask {
    RECT r;
    unsigned mask;
  } masks[] = {{{0, 0, 40, 40}, 0xFF},
               {{0, 0, 16, 40}, 0xAF},
               {{0, 0, 40, 16}, 0x5F},
               {{0, 0, 16, 16}, 0x0F},
               {{40, 40, 0, 0}, 0xFF}};
  for (auto& m : masks) {
    t.m_rect = m.r;
    EXPECT_EQ(t.HandleMask(), m.mask) << m.r.right - m.r.left << "x" << m.r.bottom - m.r.top;
  }
  t.m_rect = {100, 100, 200, 160};
  RECT frame;
  t.GetFrameRect(&frame);
  EXPECT_EQ(frame.left, 97);
  EXPECT_EQ(frame.bottom, 163);
  struct Hit {
    int x, y, code;
  } hits[] = {{97, 97, 0},   {202, 97, 1}, {202, 162, 2}, {97, 162, 3}, {149, 97, 4}, {202, 129, 5},
              {149, 162, 6}, {97, 129, 7}, {150, 130, 8}, {120, 98, 8}, {96, 96, -1}, {300, 300, -1}};
  for (auto& h : hits) EXPECT_EQ(t.HitTestPoint(h.x, h.y), h.code) << h.x << "," << h.y;
  view_->Tracker().m_rect = {0, 0, 100, 100};
}

TEST_F(BoardViewTest, TextBoxOpensTypesAndCommits) {
  view_->SetTool(BOARD_TOOL_TEXT);
  Drag({{100, 50}});
  HWND box = view_->TextBox().Window();
  ASSERT_TRUE(IsWindowVisible(box));
  RECT r;
  GetWindowRect(box, &r);
  POINT origin{0, 0};
  ClientToScreen(view_->Window(), &origin);
  EXPECT_EQ(r.left - origin.x, 100);
  EXPECT_EQ(r.top - origin.y, 50);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 60);
  EXPECT_EQ(GetFocus(), box);

  // Arrows reach the edit control: the X lands between the two letters.
  Type(u"a&c");
  Key(VK_LEFT);
  Type(u"X");
  EXPECT_EQ(view_->TextBox().Text(), u"a&Xc");
  Key(VK_END);
  Key(VK_BACK);
  EXPECT_EQ(view_->TextBox().Text(), u"a&X");

  // A press outside the box commits it.
  Drag({{600, 500}});
  EXPECT_FALSE(IsWindowVisible(box));
  ASSERT_EQ(rec_.Count("text"), 1u);
  EXPECT_EQ(rec_.sent[0], (Sent{"text", {20, RGB(120, 0, 0), 100, 50, 400, 110}, u"a&X"}));
  EXPECT_GT(NonWhite(100, 50, 400, 110), 20);
  EXPECT_EQ(view_->TextBox().Text(), u"");
}

TEST_F(BoardViewTest, TextBoxEscapeToolChangeAndViewOnly) {
  view_->SetTool(BOARD_TOOL_TEXT);
  HWND box = view_->TextBox().Window();
  // Escape drops the box.
  Drag({{100, 50}});
  Type(u"gone");
  Key(VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(box));
  EXPECT_TRUE(rec_.sent.empty());
  EXPECT_EQ(NonWhite(100, 50, 400, 110), 0);
  // A tool change commits.
  Drag({{100, 50}});
  Type(u"kept");
  view_->SetTool(BOARD_TOOL_PEN);
  EXPECT_EQ(rec_.Count("text"), 1u);
  // Becoming view only drops the open text.
  view_->SetTool(BOARD_TOOL_TEXT);
  Drag({{100, 200}});
  Type(u"dropped");
  view_->SetViewOnly(true);
  EXPECT_FALSE(IsWindowVisible(box));
  EXPECT_EQ(rec_.Count("text"), 1u);
  // An empty box commits nothing.
  view_->SetViewOnly(false);
  Drag({{100, 300}});
  Drag({{700, 550}});
  EXPECT_EQ(rec_.Count("text"), 1u);
}

TEST_F(BoardViewTest, TextBoxGrowsByALinePastItsHeight) {
  view_->SetTool(BOARD_TOOL_TEXT);
  Drag({{50, 50}});
  HWND box = view_->TextBox().Window();
  RECT before;
  GetClientRect(box, &before);
  const int line = view_->TextBox().m_lineHeight;
  Key(VK_RETURN);
  RECT after;
  GetClientRect(box, &after);
  EXPECT_EQ(after.bottom - before.bottom, line);
  EXPECT_EQ(after.right, before.right);
}

TEST_F(BoardViewTest, TrackerDragMovesTheBoxAndEscapePutsItBack) {
  view_->SetTool(BOARD_TOOL_TEXT);
  Drag({{100, 50}});
  HWND box = view_->TextBox().Window();
  POINT origin{0, 0};
  ClientToScreen(view_->Window(), &origin);
  // Drag the bottom-right handle by (40, 30).
  Press(401, 111);
  ASSERT_TRUE(view_->Tracker().Dragging());
  Move(441, 141);
  Release(441, 141);
  RECT r;
  GetWindowRect(box, &r);
  EXPECT_EQ(r.right - origin.x, 440);
  EXPECT_EQ(r.bottom - origin.y, 140);
  EXPECT_TRUE(IsWindowVisible(box));
  // Move the whole box from the hatched border, then cancel with Escape.
  Press(99, 60);
  ASSERT_TRUE(view_->Tracker().Dragging());
  Move(200, 200);
  Key(VK_ESCAPE);
  EXPECT_FALSE(view_->Tracker().Dragging());
  EXPECT_EQ(GetCapture(), nullptr);
  GetWindowRect(box, &r);
  EXPECT_EQ(r.left - origin.x, 100);
  EXPECT_EQ(r.top - origin.y, 50);
  EXPECT_EQ(view_->Tracker().m_rect.left, 100);
  EXPECT_TRUE(rec_.sent.empty());
}

TEST_F(BoardViewTest, ViewDestroyedDuringATrackerDragIsSafe) {
  view_->SetTool(BOARD_TOOL_TEXT);
  Drag({{100, 50}});
  Press(401, 111);
  ASSERT_TRUE(view_->Tracker().Dragging());
  POINT p{450, 150};
  ClientToScreen(view_->Window(), &p);
  // The class ends while the user holds the handle.
  view_.reset();
  platform::InjectMouseMove(p.x, p.y);
  Pump();
  platform::InjectMouseButton(0, false);
  Pump();
  EXPECT_EQ(GetCapture(), nullptr);
}

// The writer's own text is on the board at once. The service sends it back
// like anybody's drawing: then it is not drawn again, as blended text drawn
// twice comes out darker than on the other boards. The same text coming a
// second time is somebody else's, and a page put back clean (shown again,
// or cleared) has none of the own texts on it: both are drawn.
TEST_F(BoardViewTest, OwnTextSentBackIsNotDrawnTwice) {
  view_->SetTool(BOARD_TOOL_TEXT);
  Drag({{100, 50}});
  Type(u"一元二次方程 ax² + bx + c = 0");
  Drag({{700, 500}});
  ASSERT_EQ(rec_.Count("text"), 1u);
  const Sent sent = rec_.sent.back();
  const std::u16string face = view_->TextBox().m_faceName;
  auto back = [&] {
    view_->DrawText(static_cast<uint32_t>(sent.v[1]), face, static_cast<int16_t>(sent.v[0]), sent.v[2], sent.v[3],
                    sent.v[4], sent.v[5], sent.text, 0);
  };
  auto shot = [&] {
    std::vector<COLORREF> pixels;
    for (int y = sent.v[3]; y < sent.v[5]; ++y)
      for (int x = sent.v[2]; x < sent.v[4]; ++x) pixels.push_back(BoardPixel(x, y));
    return pixels;
  };
  const auto once = shot();
  ASSERT_GT(NonWhite(sent.v[2], sent.v[3], sent.v[4], sent.v[5]), 20);
  back();
  EXPECT_TRUE(shot() == once) << "the own text was drawn again";
  back();  // somebody else's, the same
  EXPECT_FALSE(shot() == once) << "drawn twice, the text is no darker";
  // sent again, then the page put back clean before it comes back
  Drag({{100, 50}});
  Type(u"x");
  Drag({{700, 500}});
  const Sent second = rec_.sent.back();
  view_->Redraw();
  ASSERT_EQ(NonWhite(second.v[2], second.v[3], second.v[4], second.v[5]), 0);
  view_->DrawText(static_cast<uint32_t>(second.v[1]), face, static_cast<int16_t>(second.v[0]), second.v[2], second.v[3],
                  second.v[4], second.v[5], second.text, 0);
  EXPECT_GT(NonWhite(second.v[2], second.v[3], second.v[4], second.v[5]), 5);
}

TEST_F(BoardViewTest, AmpersandIsDrawnAsItself) {
  view_->DrawText(RGB(0, 0, 0), u"System", 40, 10, 10, 200, 80, u"&", 0);
  EXPECT_GT(NonWhite(10, 10, 200, 80), 20);
}

TEST_F(BoardViewTest, CursorsFollowTheToolWithoutTouchingOtherClasses) {
  const std::uintptr_t hostCursor = GetClassLongPtrW(host_, GCLP_HCURSOR);
  struct Case {
    int tool;
    POINT hot;
  } cases[] = {{BOARD_TOOL_PEN, {0, 0}},
               {BOARD_TOOL_PICKER, {0, 15}},
               {BOARD_TOOL_MARK, {0, 0}},
               {BOARD_TOOL_TEXT, {0, 0}},
               {BOARD_TOOL_POINTER, {0, 0}}};
  for (auto& c : cases) {
    view_->SetTool(c.tool);
    Move(300, 300);
    SendMessageW(view_->Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(view_->Window()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), view_->ToolCursor(c.tool)) << c.tool;
    EXPECT_NE(GetCursor(), nullptr);
  }
  view_->SetTool(BOARD_TOOL_ERASER);
  SendMessageW(view_->Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(view_->Window()),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), view_->EraserCursor());
  Drag({{300, 300}});
  EXPECT_EQ(GetClassLongPtrW(host_, GCLP_HCURSOR), hostCursor);
}

TEST_F(BoardViewTest, PrintedPageHasTheA4Layout) {
  if (!Have("pdfinfo") || !Have("pdftotext")) GTEST_SKIP() << "poppler tools missing";
  const std::string page = MakeImage(dir_, "page.png", 1440, 1024, 0xFF3366CC);
  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(page)));
  const std::string pdf = (dir_ / "print.pdf").string();
  ASSERT_EQ(view_->PrintPageToPdf(pdf, 4961, 7016), 0);
  const std::string info = Shell("pdfinfo " + pdf);
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+595.2\\d* x 841.8\\d* pts \\(A4\\)"))) << info;
  // The title: right-aligned at 4561 of 4961 device pixels, its top at 498 of 7016.
  const std::string bbox = Shell("pdftotext -bbox " + pdf + " -");
  const size_t word = bbox.find("<word xMin=");
  ASSERT_NE(word, std::string::npos) << bbox;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  ASSERT_EQ(std::sscanf(bbox.c_str() + word, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                        &xMax, &yMax),
            4);
  EXPECT_NEAR(xMax, 4561 * 595.2756 / 4961, 1.0);
  EXPECT_NEAR(yMin, 498 * 841.8898 / 7016, 2.0);
  EXPECT_NEAR(yMax - yMin, 102 * 841.8898 / 7016, 3.0);
  EXPECT_LT(xMax, 595.2756);
  // The board: 4161 x 2958 device pixels at (400, 600).
  if (Have("pdftoppm") && Have("convert")) {
    const std::string png = (dir_ / "print").string();
    Shell("pdftoppm -r 60 -png -singlefile " + pdf + " " + png);
    // At 60 dpi a device pixel (600 dpi) is a tenth of a pixel.
    const std::string inside = Shell("convert " + png + ".png -format '%[pixel:p{45,300}]' info:");
    const std::string below = Shell("convert " + png + ".png -format '%[pixel:p{300,360}]' info:");
    const std::string left = Shell("convert " + png + ".png -format '%[pixel:p{37,300}]' info:");
    EXPECT_NE(inside.find("srgb(51,102,204)"), std::string::npos) << inside;
    EXPECT_NE(below.find("(255,255,255)"), std::string::npos) << below;
    EXPECT_NE(left.find("(255,255,255)"), std::string::npos) << left;
  }
}

TEST_F(BoardViewTest, PrintSavesThePdfOrDoesNothingWhenCancelled) {
  const std::string pdf = (dir_ / "printed.pdf").string();
  view_->choosePrint = [] { return CDocumentPageBoardView::PrintChoice{}; };
  view_->PrintPage();
  EXPECT_FALSE(fs::exists(pdf));
  view_->choosePrint = [&] {
    CDocumentPageBoardView::PrintChoice c;
    c.cancelled = false;
    c.pdfPath = platform::utf8_to_utf16(pdf);
    return c;
  };
  view_->PrintPage();
  ASSERT_TRUE(fs::exists(pdf));
  std::ifstream in(pdf, std::ios::binary);
  char head[5] = {};
  in.read(head, 4);
  EXPECT_STREQ(head, "%PDF");
  // A cancelled save dialog writes nothing either.
  const std::string jpg = (dir_ / "never.jpg").string();
  view_->chooseSavePath = [] { return std::u16string(); };
  view_->SavePageImage();
  EXPECT_FALSE(fs::exists(jpg));
}

// A print into a PDF file that cannot be written is told, naming the file
// and why, as a save of the page is; the file there before is kept.
TEST_F(BoardViewTest, APrintIntoAFileThatCannotBeWrittenIsTold) {
  std::vector<std::u16string> told;
  view_->tellPrint = [&](const std::u16string& text) { told.push_back(text); };
  const fs::path writable = dir_ / "papers", locked = dir_ / "locked";
  fs::create_directories(writable);
  fs::create_directories(locked);
  std::ofstream(locked / "page.pdf") << "the page printed last week";
  ASSERT_EQ(chmod((locked / "page.pdf").c_str(), 0444), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  struct Case {
    const char* what;
    fs::path path;
    std::vector<const char16_t*> told;  // nothing: printed
  };
  const Case cases[] = {
      {"a writable folder", writable / "page.pdf", {}},
      {"a folder that may not be written",
       locked / "new.pdf",
       {u"页面没有打印成 PDF 文件", u"权限", u"请换一个文件夹再打印"}},
      {"a file there that may not be written", locked / "page.pdf", {u"页面没有打印成 PDF 文件", u"权限"}},
      {"a folder that is gone", dir_ / "gone" / "page.pdf", {u"页面没有打印成 PDF 文件", u"不存在"}},
      {"a folder that takes no file", "/proc/page.pdf", {u"页面没有打印成 PDF 文件", u"不能新建文件"}},
  };
  FolderModesHold modes;
  ASSERT_TRUE(modes.Held()) << "the capabilities of this thread cannot be dropped";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    view_->choosePrint = [&] {
      CDocumentPageBoardView::PrintChoice choice;
      choice.cancelled = false;
      choice.pdfPath = platform::utf8_to_utf16(c.path.string());
      return choice;
    };
    view_->PrintPage();
    EXPECT_FALSE(view_->Printing());
    if (c.told.empty()) {
      EXPECT_TRUE(told.empty()) << platform::utf16_to_utf8(told.front());
      EXPECT_EQ(Shell("head -c 4 '" + c.path.string() + "'"), "%PDF");
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    for (const char16_t* part : c.told)
      EXPECT_NE(told[0].find(part), std::u16string::npos) << platform::utf16_to_utf8(told[0]);
    EXPECT_NE(told[0].find(platform::utf8_to_utf16(c.path.string())), std::u16string::npos)
        << platform::utf16_to_utf8(told[0]);
    if (c.path.parent_path() == "/proc") {
      EXPECT_EQ(told[0].find(u"不存在"), std::u16string::npos) << platform::utf16_to_utf8(told[0]);
    }
    EXPECT_FALSE(fs::exists(c.path) && c.path.filename() != "page.pdf");
  }
  std::ifstream kept(locked / "page.pdf");
  std::string earlier;
  std::getline(kept, earlier);
  EXPECT_EQ(earlier, "the page printed last week");
  chmod(locked.c_str(), 0755);
}

// The print system (`lpstat` for the printer, `lp` for the page) is run off
// the interface thread: 打印 returns at once, the window answers while a
// print takes its time, what the printer refuses or leaves unanswered is
// told, the page's file goes afterwards, and a board that goes ends a print
// under way at once. (lp once held the window for up to 30 s.)
TEST_F(BoardViewTest, ThePrintSystemTakesThePageWhileTheWindowAnswers) {
  const fs::path bin = dir_ / "bin", tmp = dir_ / "tmp";
  fs::create_directories(bin);
  fs::create_directories(tmp);
  const std::string page = MakeImage(dir_, "page.png", 640, 480, 0xFF3366CC);
  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(page)));
  auto script = [&](const std::string& name, const std::string& body) {
    const fs::path file = bin / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  };
  script("lpstat", "echo 'system default destination: lumora-test'");
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  const char* oldTmp = getenv("TMPDIR");
  const std::string keptTmp = oldTmp ? oldTmp : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  setenv("TMPDIR", tmp.c_str(), 1);
  std::vector<std::u16string> told;
  view_->tellPrint = [&](const std::u16string& text) { told.push_back(text); };
  view_->printerQueryTimeout = std::chrono::milliseconds(20000);
  auto pumpUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  const std::string args = (dir_ / "lp-args").string(), printed = (dir_ / "printed.pdf").string();
  const std::string pidFile = (dir_ / "lp-pid").string();
  struct Case {
    const char* what;
    std::string lp;
    std::vector<const char16_t*> told;  // nothing: printed
    // what lp is given: long enough for a loaded machine where it answers
    std::chrono::milliseconds timeout{20000};
  };
  const Case cases[] = {
      {"a printer that prints",
       "echo \"$@\" > '" + args + "'; for a; do last=$a; done; cp \"$last\" '" + printed +
           "'; echo 'request id is lumora-test-1 (1 file(s))'",
       {}},
      {"a printer that refuses",
       "echo 'lp: Error - The printer or class does not exist.' >&2; exit 1",
       {u"页面没有送到打印机", u"The printer or class does not exist"}},
      {"a print system that never answers",
       "echo $$ > '" + pidFile + "'; kill -STOP $$",
       {u"页面没有送到打印机", u"没有应答", u"1 秒"},
       std::chrono::milliseconds(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_->printerTimeout = c.timeout;
    script("lp", c.lp);
    told.clear();
    fs::remove(args);
    fs::remove(pidFile);
    view_->PrintPage();
    ASSERT_TRUE(view_->Printing());
    EXPECT_FALSE(fs::exists(args)) << "lp ran before 打印 returned";
    view_->PrintPage();  // a second click while the first print is under way starts none
    // the window answers meanwhile
    g_posted.clear();
    PostMessageW(host_, kToolsRefresh, 7, 0);
    Pump();
    EXPECT_EQ(g_posted.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return !view_->Printing(); })) << "the print never ended";
    if (c.told.empty()) {
      EXPECT_TRUE(told.empty()) << platform::utf16_to_utf8(told.front());
      EXPECT_EQ(Shell("head -c 4 '" + printed + "'"), "%PDF");
      EXPECT_NE(Shell("cat '" + args + "'").find("-t " + page + " -- "), std::string::npos) << Shell("cat " + args);
    } else {
      ASSERT_EQ(told.size(), 1u);
      for (const char16_t* part : c.told)
        EXPECT_NE(told[0].find(part), std::u16string::npos) << platform::utf16_to_utf8(told[0]);
    }
    EXPECT_TRUE(fs::is_empty(tmp)) << "the page's file was left behind";
  }

  // The board goes (the class is left) while lp waits: the print ends with
  // it at once, and the program it ran with it.
  told.clear();
  fs::remove(pidFile);
  view_->printerTimeout = std::chrono::milliseconds(60000);
  view_->PrintPage();
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
  const pid_t lp = std::stoi(Shell("cat '" + pidFile + "'"));
  ASSERT_EQ(kill(lp, 0), 0);
  const auto before = std::chrono::steady_clock::now();
  view_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  EXPECT_TRUE(pumpUntil([&] { return kill(lp, 0) != 0; })) << "lp " << lp << " outlived the board";
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(fs::is_empty(tmp));
  setenv("PATH", oldPath.c_str(), 1);
  if (oldTmp)
    setenv("TMPDIR", keptTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// Without a printer (lpstat names no default destination, though it ends
// well) the page is offered as a PDF file, and the save dialog says why a
// print asks for a file: it once opened without a word.
TEST_F(BoardViewTest, WithoutAPrinterTheSaveDialogSaysWhyItOffersAPdf) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const std::string page = MakeImage(dir_, "page.png", 640, 480, 0xFF3366CC);
  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(page)));
  std::ofstream(bin / "lpstat") << "#!/bin/sh\necho 'no system default destination'\n";
  fs::permissions(bin / "lpstat", fs::perms::owner_all);
  // the chooser's stand-in notes what it was given and answers a path
  const fs::path pdf = dir_ / "page.pdf", args = dir_ / "chooser-args";
  std::ofstream(bin / "chooser") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args.string()
                                 << "'\nprintf '%s\\n' '" << pdf.string() << "'\n";
  fs::permissions(bin / "chooser", fs::perms::owner_all);
  platform::SetFileDialogProgram((bin / "chooser").string());
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  std::vector<std::u16string> told;
  view_->tellPrint = [&](const std::u16string& text) { told.push_back(text); };
  view_->printerQueryTimeout = std::chrono::milliseconds(20000);
  view_->PrintPage();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((view_->Printing() || !fs::exists(pdf)) && std::chrono::steady_clock::now() < end) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  setenv("PATH", oldPath.c_str(), 1);
  platform::SetFileDialogProgram("");
  EXPECT_TRUE(told.empty()) << platform::utf16_to_utf8(told.front());
  EXPECT_EQ(Shell("head -c 4 '" + pdf.string() + "'"), "%PDF");
  const std::string given = Shell("cat '" + args.string() + "'");
  EXPECT_NE(given.find("--title=" + platform::utf16_to_utf8(CDocumentPageBoardView::kNoPrinterTitle)),
            std::string::npos)
      << given;
  EXPECT_NE(given.find("没有可用的打印机"), std::string::npos) << given;
}

// Segments drawn into the board reach the window at its next paint, also
// when the view scrolls between them and the paint.
TEST_F(BoardViewTest, SegmentsShowAfterThePaintAlsoAcrossAScroll) {
  UpdateWindow(view_->Window());
  struct Line {
    int x1, y1, x2, y2;
    COLORREF colour;
  };
  const Line lines[] = {{600, 400, 700, 420, RGB(220, 0, 0)}, {700, 500, 740, 505, RGB(0, 0, 220)}};
  view_->DrawLine(0, lines[0].colour, 5, lines[0].x1, lines[0].y1, lines[0].x2, lines[0].y2, 1, 0);
  SendMessageW(view_->Window(), WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageW(view_->Window(), WM_HSCROLL, SB_LINEDOWN, 0);
  const POINT scroll = view_->ScrollPos();
  ASSERT_GT(scroll.x, 0);
  ASSERT_GT(scroll.y, 0);
  view_->DrawLine(0, lines[1].colour, 5, lines[1].x1, lines[1].y1, lines[1].x2, lines[1].y2, 1, 0);
  UpdateWindow(view_->Window());
  HDC window = GetDC(view_->Window());
  for (const Line& l : lines) {
    int drawn = 0, differing = 0;
    for (int y = l.y1 - 4; y <= l.y2 + 4; ++y)
      for (int x = l.x1 - 4; x <= l.x2 + 4; ++x) {
        const COLORREF board = BoardPixel(x, y);
        drawn += board == l.colour;
        differing += GetPixel(window, x - scroll.x, y - scroll.y) != board;
      }
    EXPECT_GT(drawn, 100) << l.x1;
    EXPECT_EQ(differing, 0) << l.x1;
  }
  ReleaseDC(view_->Window(), window);
}

// The board keeps a stroke's pen and mix mode between its segments: each
// segment still draws in its own colour and mode, also right after the mode
// changes and after a page load gives the board fresh pixels.
TEST_F(BoardViewTest, SegmentsKeepTheirColourAndModeAcrossModesAndPages) {
  const std::string grey = MakeImage(dir_, "grey.png", 600, 400, 0xFF808080);
  ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(grey)));
  const COLORREF red = RGB(200, 30, 60), blue = RGB(40, 90, 250);
  struct Step {
    bool reload;
    bool transparent;
    COLORREF colour;
    COLORREF want;  // transparent ink is masked with the grey page
  };
  const Step steps[] = {
      {false, false, red, red},   {false, true, red, RGB(128, 0, 0)},  {false, false, red, red},
      {true, false, red, red},    {false, true, blue, RGB(0, 0, 128)}, {true, true, blue, RGB(0, 0, 128)},
      {false, false, blue, blue},
  };
  int y = 40;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "segment at " << y);
    if (s.reload) {
      ASSERT_TRUE(view_->LoadPageImage(platform::utf8_to_utf16(grey)));
    }
    view_->DrawLine(s.transparent, s.colour, 5, 50, y, 400, y, 1, 0);
    EXPECT_EQ(BoardPixel(50, y), s.want);
    EXPECT_EQ(BoardPixel(220, y), s.want);
    EXPECT_EQ(BoardPixel(220, y + 6), RGB(128, 128, 128));
    y += 30;
  }
}

// A page shown again from the file it was read from, unchanged since (its
// drawings replayed, a second report of the same page), goes back to the
// picture already made: the board is the page again, drawings gone, and the
// file is not read a second time. A file written anew is read again.
TEST_F(BoardViewTest, APageShownAgainFromItsUnchangedFileIsNotReadAgain) {
  struct Case {
    const char* what;
    bool rewritten;  // the file gets a new modification time
    bool shown;      // what LoadPageImage answers
    COLORREF page;   // the board at a point the drawing did not touch
  };
  const Case cases[] = {
      // its bytes replaced behind its back with the same size and time:
      // only a second read would see they are no picture
      {"unchanged", false, true, RGB(128, 128, 128)},
      {"written anew", true, false, RGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string grey = MakeImage(dir_, std::string("page-") + c.what + ".png", 600, 400, 0xFF808080);
    const std::u16string path = platform::utf8_to_utf16(grey);
    ASSERT_TRUE(view_->LoadPageImage(path));
    view_->DrawLine(0, RGB(200, 30, 60), 5, 50, 40, 400, 40, 1, 0);
    view_->ScrollToPosition(100, 50);
    ASSERT_EQ(BoardPixel(220, 40), RGB(200, 30, 60));

    const auto size = fs::file_size(grey);
    const auto when = fs::last_write_time(grey);
    std::ofstream(grey, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    fs::last_write_time(grey, c.rewritten ? when + std::chrono::seconds(2) : when);

    EXPECT_EQ(view_->LoadPageImage(path), c.shown);
    EXPECT_EQ(BoardPixel(220, 40), c.page) << "the drawing is gone";
    EXPECT_EQ(BoardPixel(10, 10), c.page);
    EXPECT_EQ(BoardPixel(1000, 700), RGB(255, 255, 255));
    EXPECT_EQ(view_->ScrollPos().x, 0);
    EXPECT_EQ(view_->ScrollPos().y, 0);
    // the page's drawings go on it as on a page read afresh
    view_->DrawLine(0, RGB(40, 90, 250), 5, 50, 80, 400, 80, 1, 0);
    EXPECT_EQ(BoardPixel(220, 80), RGB(40, 90, 250));
  }
}

// A page's picture lies on white, where it is transparent or half so,
// whether the picture is the board's own size (its pixels then become the
// page bitmap) or smaller; the eraser and the page shown again from its
// unchanged file bring back those same pixels.
TEST_F(BoardViewTest, APagesTransparentPartsLieOnWhiteAtEverySize) {
  const int sizes[][2] = {{1440, 1024}, {2000, 1500}, {800, 600}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    platform::Image img;
    img.Create(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.Row(y)[x] = x < 300 ? 0xFF3050A0u : x < 500 ? 0x00000000u : 0x80000000u;
    const std::string file = (dir_ / ("page-" + std::to_string(w) + ".png")).string();
    ASSERT_EQ(img.Save(file), 0) << img.Error();
    const std::u16string path = platform::utf8_to_utf16(file);
    ASSERT_TRUE(view_->LoadPageImage(path));
    EXPECT_EQ(view_->BoardWidth(), std::max(w, 1440));
    const COLORREF opaque = RGB(0x30, 0x50, 0xA0), clear = RGB(255, 255, 255), half = RGB(127, 127, 127);
    auto expect = [&] {
      EXPECT_EQ(BoardPixel(10, 20), opaque);
      EXPECT_EQ(BoardPixel(400, 20), clear);
      EXPECT_EQ(BoardPixel(600, 20), half);
      EXPECT_EQ(BoardPixel(w - 1, h - 1), half);
      if (w < view_->BoardWidth()) {
        EXPECT_EQ(BoardPixel(w, 20), clear) << "beyond the picture";
      }
    };
    expect();
    view_->DrawLine(0, RGB(0, 200, 0), 9, 5, 20, 700, 20, 1, 0);
    ASSERT_EQ(BoardPixel(600, 20), RGB(0, 200, 0));
    for (int x = 0; x <= 700; x += 20) view_->Erase(0, x, 20, 0, 0);
    expect();
    view_->DrawLine(0, RGB(0, 200, 0), 9, 5, 20, 700, 20, 1, 0);
    ASSERT_TRUE(view_->LoadPageImage(path));
    expect();
  }
}

TEST_F(BoardViewTest, SavedJpegMatchesTheBoard) {
  if (!Have("compare")) GTEST_SKIP() << "ImageMagick missing";
  view_->DrawLine(0, RGB(200, 0, 0), 9, 10, 10, 700, 500, 1, 0);
  view_->DrawMark(300, 100, 0);
  view_->DrawText(RGB(0, 0, 120), u"System", 30, 50, 300, 600, 400, u"Board & page", 0);
  const std::string jpg = (dir_ / "board.jpg").string();
  view_->chooseSavePath = [&] { return platform::utf8_to_utf16(jpg); };
  view_->SavePageImage();
  ASSERT_TRUE(fs::exists(jpg));
  EXPECT_NE(Shell("identify -format '%m %w %h' " + jpg).find("JPEG 1440 1024"), std::string::npos);
  // The window shows the same pixels as the board once it has painted.
  UpdateWindow(view_->Window());
  const std::string shot = (dir_ / "shot.png").string();
  ASSERT_TRUE(platform::SaveSnapshotPng(view_->Window(), shot));
  RECT c;
  GetClientRect(view_->Window(), &c);
  const std::string crop = std::to_string(c.right) + "x" + std::to_string(c.bottom) + "+0+0";
  const std::string psnr = Shell("compare -metric PSNR \\( " + jpg + " -crop " + crop + " \\) \\( " + shot + " -crop " +
                                 crop + " \\) null: 2>&1");
  EXPECT_GT(std::atof(psnr.c_str()), 30.0) << psnr;
}

}  // namespace
