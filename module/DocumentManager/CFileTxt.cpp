#include "module/DocumentManager/CFileTxt.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/Logging.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "module/DocumentManager/DocsLog.h"
#include "module/DocumentManager/IConverterFront.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/Image.h"

namespace Document2Image {
namespace {

// "&" is printed as it is; tabs expand; long lines wrap at the page width.
constexpr UINT kFormat = DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX;

// A memory DC with the pages' font, for measuring and drawing.
struct TextDc {
  HDC dc = CreateCompatibleDC(nullptr);
  TextDc() {
    if (dc) SelectObject(dc, GetStockObject(SYSTEM_FONT));
  }
  ~TextDc() {
    if (dc) DeleteDC(dc);
  }
  TextDc(const TextDc&) = delete;
  TextDc& operator=(const TextDc&) = delete;
};

// Longest text laid out at once: a longer line is laid out a part at a
// time, each part starting where a row of the part before began.
constexpr size_t kLayoutChunk = 32768;

// The rows a line wraps into, with their tops and bottoms from the line's
// top, laid out in parts of at most kLayoutChunk characters.
std::vector<platform::TextRow> RowsOf(HDC dc, const std::u16string& line) {
  std::vector<platform::TextRow> rows;
  size_t from = 0;
  int top = 0;
  while (from < line.size()) {
    const size_t length = std::min(kLayoutChunk, line.size() - from);
    const std::vector<platform::TextRow> part = platform::WrapTextRows(
        dc, line.c_str() + from, static_cast<int>(length), CFileTxt::kPageWidth - CFileTxt::kMargin, kFormat);
    if (part.empty()) {  // no layout: the rest as one row, cut at its page's end when drawn
      rows.push_back({static_cast<int>(from), top, top + CFileTxt::kLineHeight});
      break;
    }
    const bool more = from + length < line.size();
    // The last row of a part that is not the line's end may be cut short:
    // it is laid out again as the first row of the next part.
    const size_t keep = more && part.size() > 1 ? part.size() - 1 : part.size();
    for (size_t i = 0; i < keep; ++i)
      rows.push_back({static_cast<int>(from) + part[i].start, top + part[i].top - part[0].top,
                      top + part[i].bottom - part[0].top});
    top = rows.back().bottom;
    from = !more ? line.size() : keep < part.size() ? from + static_cast<size_t>(part[keep].start) : from + length;
  }
  return rows;
}

// The box a piece of text takes: an empty one keeps its whole line box.
int PieceHeight(HDC dc, const char16_t* text, size_t length) {
  if (length == 0) return CFileTxt::kLineHeight;
  RECT box{CFileTxt::kMargin, 0, CFileTxt::kPageWidth, CFileTxt::kLineHeight};
  DrawTextW(dc, text, static_cast<int>(length), &box, kFormat | DT_CALCRECT);
  return box.bottom - box.top;
}

}  // namespace

int CFileTxt::Open(const std::u16string& path, int& pageCount) {
  failure_ = 0;
  failureDetail_.clear();
  const std::string native = platform::native_path(path);
  const int64_t size = platform::file_size(native);
  std::ifstream in(native, std::ios::binary);
  if (size < 0 || !in) {
    const int error = errno;
    LOG4CPLUS_WARN(DocsLog(), "text file " << native << " cannot be read: " << std::strerror(error));
    failure_ = DocumentManager::CONVERT_FILE_UNREADABLE;
    return 0;
  }
  if (size > kMaxFileSize) {
    LOG4CPLUS_WARN(DocsLog(), "text file " << native << " is too large to show (" << size << " bytes)");
    failure_ = DocumentManager::CONVERT_TEXT_TOO_LARGE;
    // Tenths of a MiB, rounded up: a file just over the limit never reads as the limit itself.
    const int64_t tenths = (size * 10 + (1 << 20) - 1) >> 20;
    failureDetail_ =
        u"它有 " + platform::utf8_to_utf16(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)) + u" MiB";
    return 0;
  }
  outputFolder_ = FolderOf(path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    LOG4CPLUS_WARN(DocsLog(), "text file " << native << " cannot be read to its end");
    failure_ = DocumentManager::CONVERT_FILE_UNREADABLE;
    return 0;
  }
  std::u16string text = DecodeTextFile(bytes);
  if (!LooksLikeText(text)) {
    const std::u16string content =
        DocumentManager::DescribeContent(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    LOG4CPLUS_WARN(DocsLog(), "text file " << native << " holds no text: "
                                           << (content.empty() ? "binary data" : platform::utf16_to_utf8(content)));
    failure_ = DocumentManager::CONVERT_NOT_TEXT;
    failureDetail_ = DocumentManager::ContentIsText(content.empty() ? std::u16string(u"二进制数据") : content);
    return 0;
  }
  lines_ = SplitLines(text);
  // A page holds at most kLinesPerPage lines: a text of more lines than the
  // most pages a document may have can hold is refused without laying it
  // out (a million lines take a minute).
  const size_t fewestPages = (lines_.size() + kLinesPerPage - 1) / kLinesPerPage;
  if (fewestPages > static_cast<size_t>(DocumentManager::kMaxDocumentPages)) {
    lines_.clear();
    pageCount = static_cast<int>(std::min<size_t>(fewestPages, INT_MAX));
    return 1;
  }
  Paginate();
  open_ = true;
  pageCount_ = static_cast<int>(pages_.size());
  pageCount = pageCount_;
  return 1;
}

int CFileTxt::Close() {
  lines_.clear();
  pages_.clear();
  open_ = false;
  return 1;
}

void CFileTxt::Paginate() {
  pages_.clear();
  TextDc measure;
  // A page's height is its top margin, its boxes with a gap after each, the
  // box that would follow its last line and the bottom margin: the boxes
  // and their gaps may take this much.
  constexpr int kRoom = kMaxPageHeight - kMargin - kLineHeight - kMargin;
  for (size_t first = 0; first < lines_.size(); first += kLinesPerPage) {
    const size_t last = std::min(lines_.size(), first + kLinesPerPage);
    pages_.emplace_back();
    int used = 0;
    for (size_t i = first; i < last; ++i) {
      const std::u16string& line = lines_[i];
      // A line too long to lay out at once is measured row by row.
      const int height = !measure.dc                  ? kLineHeight
                         : line.size() > kLayoutChunk ? kRoom + 1
                                                      : PieceHeight(measure.dc, line.c_str(), line.size());
      if (used + height + kLineGap <= kRoom || !measure.dc) {
        pages_.back().push_back({i, 0, line.size()});
        used += height + kLineGap;
        continue;
      }
      // Too tall for what is left of the page: a line that fits a page of its
      // own starts the next page; a longer one fills this page row by row
      // and goes on over the next.
      if (height + kLineGap <= kRoom) {
        pages_.emplace_back();
        pages_.back().push_back({i, 0, line.size()});
        used = height + kLineGap;
        continue;
      }
      const std::vector<platform::TextRow> rows = RowsOf(measure.dc, line);
      size_t row = 0;
      while (row < rows.size()) {
        // The rows from `row` that fit what is left of this page; at least
        // one on a page of their own.
        size_t end = row;
        while (end < rows.size() && used + (rows[end].bottom - rows[row].top) + kLineGap <= kRoom) ++end;
        if (end == row && used > 0) {
          pages_.emplace_back();
          used = 0;
          continue;
        }
        if (end == row) end = row + 1;
        const size_t begin = size_t(rows[row].start);
        const size_t stop = end < rows.size() ? size_t(rows[end].start) : line.size();
        pages_.back().push_back({i, begin, stop});
        used += rows[end - 1].bottom - rows[row].top + kLineGap;
        row = end;
        if (row < rows.size()) {
          pages_.emplace_back();
          used = 0;
        }
      }
    }
  }
}

int CFileTxt::ToImage(int page, std::u16string& image) {
  if (page < 1 || page > pageCount_) return 0;
  image = MakeImageName(page, "jpg");
  if (!open_) return 0;
  const std::vector<Piece>& pieces = pages_[static_cast<size_t>(page - 1)];

  TextDc text;
  HDC dc = text.dc;
  if (dc == nullptr) return 0;
  std::vector<RECT> boxes;
  RECT box{kMargin, kMargin, kPageWidth, kMargin + kLineHeight};
  for (const Piece& piece : pieces) {
    const int length = static_cast<int>(piece.end - piece.begin);
    // An empty line keeps its whole box.
    if (length > 0) DrawTextW(dc, lines_[piece.line].c_str() + piece.begin, length, &box, kFormat | DT_CALCRECT);
    box.right = kPageWidth;
    boxes.push_back(box);
    box.top = box.bottom + kLineGap;
    box.bottom = box.top + kLineHeight;
  }
  if (box.bottom + kMargin > kMaxPageHeight)
    LOG4CPLUS_WARN(DocsLog(), "page " << page << " of the text is " << box.bottom + kMargin << " pixels high; cut at "
                                      << kMaxPageHeight);
  const int height = std::min<int>(box.bottom + kMargin, kMaxPageHeight);

  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(kPageWidth, height, &bits);
  if (bitmap == nullptr) return 0;
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, kPageWidth, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < pieces.size(); ++i) {
    RECT r = boxes[i];
    if (r.top >= height) break;
    const Piece& piece = pieces[i];
    const int length = static_cast<int>(piece.end - piece.begin);
    if (length > 0) DrawTextW(dc, lines_[piece.line].c_str() + piece.begin, length, &r, kFormat);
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
  if (!ok) return 0;
  const std::string target = platform::native_path(image);
  if (picture.Save(target, platform::ImageFormat::Jpeg) != 0) {
    LOG4CPLUS_WARN(DocsLog(), "cannot write " << target << ": " << picture.Error());
    return 0;
  }
  return 1;
}

}  // namespace Document2Image
