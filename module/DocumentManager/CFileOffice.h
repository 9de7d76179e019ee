#pragma once
// Office documents (presentations, text documents, workbooks) through
// LibreOffice: one headless run per document turns the file into a PDF,
// and the PDF path renders the pages.
//
// The run is confined: the document is copied under a fixed ASCII name into
// a folder of this conversion, LibreOffice gets a fresh profile there with
// macros and link updates off, a cleared environment (no display, no session
// bus), limits, a deadline and the conversion's stop flag, inside the
// sandbox without network where the machine allows it. Its exit code is not
// trusted: only a readable PDF with pages counts. Nothing of the run is left
// running afterwards, and the user's clipboard is never used.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "module/DocumentManager/CFilePDF.h"

namespace Document2Image {

class CFileOffice : public CFilePDF {
 public:
  ~CFileOffice() override;
  int Open(const std::u16string& path, int& pageCount) override;
  int Close() override;

  // The stop flag of the conversion: when it is set, a LibreOffice run is
  // killed at once. Null for none.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

  // How long one LibreOffice run may take: the program's setting (two
  // minutes by default) unless set here; 0 returns to the setting.
  static void SetDeadline(std::chrono::milliseconds deadline);
  static std::chrono::milliseconds Deadline();
  // The command run in place of LibreOffice's "soffice" (tests): a program
  // and arguments before LibreOffice's own; empty restores the installed one.
  static void SetProgram(const std::vector<std::string>& command);

  // The PDF LibreOffice made, while the document is open.
  std::string PdfFile() const { return PdfPath(); }

 protected:
  enum class Kind { Presentation, Text, Workbook };
  explicit CFileOffice(Kind kind);
  // After the PDF is open: what the kind needs of it.
  virtual bool PdfOpened() { return true; }

  Kind kind_;

 private:
  bool Convert(const std::string& source, const std::string& pdf);

  const std::atomic<bool>* stop_ = nullptr;
  std::string pdf_;  // the PDF made, removed on Close
};

// Slides as JPEG pictures at 96 dots per inch; hidden slides are included,
// so the pages are numbered as the deck's slides are.
class CFileMSPPT : public CFileOffice {
 public:
  CFileMSPPT();
  ~CFileMSPPT() override;
  // Slide height over slide width (1 until a deck is open).
  float SlideAspect() const { return slideAspect_; }

 protected:
  bool PdfOpened() override;

 private:
  float slideAspect_ = 1.0f;
};

// Pages of a text document as GIF pictures at 96 dots per inch, one page each.
class CFileMSWord : public CFileOffice {
 public:
  CFileMSWord();
  ~CFileMSWord() override;
};

// One GIF picture per worksheet at 96 dots per inch, laid on a grid of page
// cells (see SheetGrid); what does not fit on the grid is left out, and the
// log says so.
class CFileMSExcel : public CFileOffice {
 public:
  CFileMSExcel();
  ~CFileMSExcel() override;

  struct Grid {
    int cellWidth = 0, cellHeight = 0;
    int columns = 0, rows = 0;
    int width() const { return columns * cellWidth; }
    int height() const { return rows * cellHeight; }
  };
  // The grid of a sheet of the given size in pixels: cells of 800 x 1200
  // (1200 x 800 for a sheet at most 1200 wide), at most ten cells in all,
  // and one cell grows by 100 in a direction where it stands alone.
  static Grid SheetGrid(int widthPixels, int heightPixels);

  int HorizontalDpi() const { return dpiX_; }
  int VerticalDpi() const { return dpiY_; }

 protected:
  bool PdfOpened() override;

 private:
  int dpiX_ = 96;
  int dpiY_ = 96;
};

}  // namespace Document2Image
