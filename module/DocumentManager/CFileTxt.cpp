#include "module/DocumentManager/CFileTxt.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "app/Logging.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/Image.h"

namespace Document2Image {
namespace {

// Longest line handed to the layout; more could never fit under the page's
// height limit anyway.
constexpr size_t kMaxLineLength = 65536;

}  // namespace

int CFileTxt::Open(const std::u16string& path, int& pageCount) {
  const std::string native = platform::native_path(platform::utf16_to_utf8(path));
  const int64_t size = platform::file_size(native);
  if (size < 0) return 0;
  if (size > kMaxFileSize) {
    LOG4CPLUS_WARN(g_Logger, "text file " << native << " is too large to show (" << size << " bytes)");
    return 0;
  }
  outputFolder_ = FolderOf(path);
  std::ifstream in(native, std::ios::binary);
  if (!in) return 0;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return 0;
  lines_ = SplitLines(DecodeTextFile(bytes));
  open_ = true;
  pageCount_ = static_cast<int>((lines_.size() + kLinesPerPage - 1) / kLinesPerPage);
  pageCount = pageCount_;
  return 1;
}

int CFileTxt::Close() {
  lines_.clear();
  open_ = false;
  return 1;
}

int CFileTxt::ToImage(int page, std::u16string& image) {
  if (page < 1 || page > pageCount_) return 0;
  image = MakeImageName(page, "jpg");
  if (!open_) return 0;
  const size_t first = static_cast<size_t>(page - 1) * kLinesPerPage;
  const size_t last = std::min(lines_.size(), first + kLinesPerPage);

  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return 0;
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  // "&" is printed as it is; tabs expand; long lines wrap at the page width.
  const UINT format = DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX;
  std::vector<RECT> boxes;
  RECT box{kMargin, kMargin, kPageWidth, kMargin + kLineHeight};
  for (size_t i = first; i < last; ++i) {
    const std::u16string& line = lines_[i];
    const int length = static_cast<int>(std::min(line.size(), kMaxLineLength));
    // An empty line keeps its whole box.
    if (length > 0) DrawTextW(dc, line.c_str(), length, &box, format | DT_CALCRECT);
    box.right = kPageWidth;
    boxes.push_back(box);
    box.top = box.bottom + kLineGap;
    box.bottom = box.top + kLineHeight;
  }
  const int height = std::min<int>(box.bottom + kMargin, kMaxPageHeight);

  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(kPageWidth, height, &bits);
  if (bitmap == nullptr) {
    DeleteDC(dc);
    return 0;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, kPageWidth, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = first; i < last; ++i) {
    RECT r = boxes[i - first];
    if (r.top >= height) break;
    const std::u16string& line = lines_[i];
    const int length = static_cast<int>(std::min(line.size(), kMaxLineLength));
    if (length > 0) DrawTextW(dc, line.c_str(), length, &r, format);
  }
  SelectObject(dc, old);

  // The text keeps its grey edges: cut to black and white, the thin strokes
  // of Chinese characters at this size would vanish (三 would read 二).
  platform::Image picture;
  picture.Create(kPageWidth, height);
  BitmapBits pixels;
  bool ok = GetBitmapBits(bitmap, &pixels) != 0;
  for (int y = 0; ok && y < height; ++y) {
    const std::uint32_t* from = pixels.Row(y);
    std::uint32_t* to = picture.Row(y);
    for (int x = 0; x < kPageWidth; ++x) {
      const std::uint32_t p = from[x];
      const int luma = (((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000;
      to[x] = 0xFF000000u | static_cast<std::uint32_t>(luma) * 0x010101u;
    }
  }
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (!ok) return 0;
  const std::string target = platform::native_path(platform::utf16_to_utf8(image));
  if (picture.Save(target, platform::ImageFormat::Jpeg) != 0) {
    LOG4CPLUS_WARN(g_Logger, "cannot write " << target << ": " << picture.Error());
    return 0;
  }
  return 1;
}

}  // namespace Document2Image
