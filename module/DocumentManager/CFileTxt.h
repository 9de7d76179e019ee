#pragma once
// Plain text files drawn as pages of 30 lines, 800 pixels wide, black on
// white, wrapped at the page's width, saved as JPEG.
//
// The encoding is the reading that gives valid text: the byte-order mark's
// (UTF-8, UTF-16 either way); else UTF-16 when the file has NUL bytes and
// one reading of its byte pairs is text (Windows' "Unicode" text, often
// written without a mark), or, where that does not decide, when the NULs
// fall on one side of the pairs; else UTF-8 when the file is valid UTF-8;
// else UTF-16 when one reading of its pairs is all Chinese (such text with
// no ASCII has no NULs); else UTF-8 when it is that but for a few stray
// bytes (each shown as U+FFFD); else GB18030 when its sequences are valid
// throughout (files written by Chinese Windows); else Windows-1252 (Latin
// text of Windows in the West). A file whose reading is no text (a picture
// named .txt) is refused, with what it is.
#include <string>
#include <vector>

#include "module/DocumentManager/CFileBase.h"
#include "module/DocumentManager/PageImage.h"

namespace Document2Image {

// Decodes a text file's bytes as described above.
std::u16string DecodeTextFile(const std::string& bytes);
// Whether decoded text is text: no more than a stray control character or
// unreadable byte now and then.
bool LooksLikeText(const std::u16string& text);
// Splits text into lines: "\n" ends a line (a "\r" before it is dropped); a
// last line without an end counts; an empty text has no lines.
std::vector<std::u16string> SplitLines(const std::u16string& text);

class CFileTxt : public CFileBase {
 public:
  static constexpr int kPageWidth = 800;
  static constexpr int kLinesPerPage = 30;
  static constexpr int kMargin = 10;
  static constexpr int kLineGap = 5;
  static constexpr int kLineHeight = 25;
  // A page is never taller than the whiteboard can show: the lines of 30
  // that would make it taller go on over the pages that follow it, a line
  // too long for one page cut between its wrapped rows.
  static constexpr int kMaxPageHeight = DocumentManager::kPageImageMaxSide;
  // Larger files are refused.
  static constexpr long kMaxFileSize = 64L << 20;

  ~CFileTxt() override { Close(); }
  int ToImage(int page, std::u16string& image) override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override;

 private:
  // What a page shows: parts of lines, each the characters [begin, end) of
  // its line (the whole line mostly).
  struct Piece {
    size_t line = 0;
    size_t begin = 0;
    size_t end = 0;
  };

  // Lays the lines out as pages of 30, each page continued on pages of its
  // own while it is taller than the limit.
  void Paginate();

  std::vector<std::u16string> lines_;
  std::vector<std::vector<Piece>> pages_;
  bool open_ = false;
};

}  // namespace Document2Image
