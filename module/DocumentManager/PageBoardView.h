#pragma once
// The whiteboard of the classroom window: one page image at its natural size
// with the drawings of that page on top, the drawing tools that turn the
// local user's mouse into drawings, the floating text box of the text tool
// and the hatched tracker round it. Local actions leave through IBoardSend;
// remote ones and the replay arrive through IBoardView. UI thread only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "module/DocumentManager/IBoardView.h"
#include "platform/widgets/Dialogs.h"
#include "module/DocumentManager/PageImage.h"
#include "platform/Process.h"
#include "platform/widgets/Edit.h"
#include "platform/gui/Window.h"

namespace platform {
class Image;
}

namespace PageBoardView {

// Receiver of the local user's actions; all positions are board points.
class IBoardSend {
 public:
  virtual void SendLine(uint8_t transparent, int16_t width, uint32_t colour, int x1, int y1, int x2, int y2) = 0;
  virtual int GetPage1(int, int, int, int, int, int, int, int, int, int) = 0;
  virtual int GetPage2(int, int, int, int, int, int, int, int, int, int) = 0;
  virtual void SendMark(int x, int y) = 0;
  virtual void SendText(std::u16string text, std::u16string face, int16_t height, uint32_t colour, int left, int top,
                        int right, int bottom) = 0;
  virtual void SendErase(int x, int y, int x2, int y2) = 0;
  virtual void SendScrollPos(int x, int y) = 0;
  virtual void SendCursorPos(int x, int y) = 0;

 protected:
  ~IBoardSend() = default;
};

enum BoardTool : int32_t {
  BOARD_TOOL_PEN = 0,
  BOARD_TOOL_LINE = 1,
  BOARD_TOOL_AXIS_LINE = 2,
  BOARD_TOOL_ERASER = 3,
  BOARD_TOOL_TEXT = 4,
  BOARD_TOOL_PICKER = 5,
  BOARD_TOOL_POINTER = 6,
  BOARD_TOOL_MARK = 7,
};

// A page image wider or taller than this, or of more pixels than a page may
// have (DocumentManager::kPageImageMaxPixels), is shown scaled down to fit;
// our converters make none, but another client may send a camera's photo.
constexpr int kMaxBoardSide = DocumentManager::kPageImageMaxSide;

// How a page picture was read: its own size (the size its board points
// count in), the size the decoder produced and the size shown.
struct PagePictureRead {
  int sourceWidth = 0;
  int sourceHeight = 0;
  int decodedWidth = 0;
  int decodedHeight = 0;
};

// Reads a page picture for the board. One larger than a page may be but
// within what the decoders accept is decoded scaled down to fit a page (a
// JPEG by the decoder's own reduction, never at its full size); false, with
// the reason logged and `image` empty, when it cannot be read or is beyond
// what the decoders accept.
bool ReadPageImage(const std::string& file, platform::Image& image, PagePictureRead* read = nullptr);

// The axis rule of the straight-line tools: from the anchor, a line is kept
// vertical when it runs more up-down than sideways, horizontal otherwise.
void ApplyAxisRule(int anchorX, int anchorY, int* x, int* y);

// Hatched frame with sizing handles round a rectangle (window points).
class CWTLRectTracker {
 public:
  enum Style : uint32_t {
    solidLine = 1,
    dottedLine = 2,
    hatchedBorder = 4,
    resizeInside = 8,
    resizeOutside = 16,
    hatchInside = 32,
  };
  enum Hit : int {
    hitNothing = -1,
    hitTopLeft,
    hitTopRight,
    hitBottomRight,
    hitBottomLeft,
    hitTop,
    hitRight,
    hitBottom,
    hitLeft,
    hitMiddle
  };

  CWTLRectTracker(const RECT& rect, uint32_t style);
  virtual ~CWTLRectTracker() = default;

  uint32_t m_nStyle;
  RECT m_rect;
  SIZE m_sizeMin;
  int m_nHandleSize;
  int m_bAllowInvert = 0;

  virtual void DrawFeedbackRect(HDC hdc, const RECT& rect);
  virtual void AdjustTrackedRect(int hit);
  virtual void RectChangedHook() {}
  virtual unsigned HandleMask() const;
  virtual int HandleSize(const RECT* rect) const;

  void GetFrameRect(RECT* out) const;
  int HitTestPoint(int x, int y) const;
  // The square of a handle (0 to 7).
  RECT HandleRect(int handle) const;
  void PaintFrame(HDC hdc) const;
  bool ApplyCursor(HWND window, UINT hitTest);
  HCURSOR CursorFor(int hit, bool onBorder) const;

  // The drag, as a state machine fed by the owning window's own handlers (no
  // nested message loop, so a room event that destroys the window cannot
  // land under a running drag). BeginDrag takes the capture; the window then
  // passes its mouse moves, the release and cancels. Each end returns whether
  // the rectangle differs from the one the drag started with.
  bool BeginDrag(HWND window, int x, int y, bool allowInvert);
  bool Dragging() const { return dragWindow_ != nullptr; }
  void DragMove(int x, int y);
  bool DragRelease(int x, int y);
  bool DragCancel();
  // The capture went elsewhere: the drag ends as it stands.
  bool DragLost();

 private:
  void MoveSides(int x, int y);
  void EraseFeedback();
  bool EndDrag(bool restore);

  HWND dragWindow_ = nullptr;
  int dragHit_ = hitNothing;
  RECT dragStart_{};
  POINT offset_{};
  RECT lastFeedback_{};
  bool feedbackShown_ = false;
};

// The text tool's floating box: a superclass of the "EDIT" control that grows
// by a line as the user types past its height.
class CDrawTextEdit {
 public:
  CDrawTextEdit();
  ~CDrawTextEdit();
  CDrawTextEdit(const CDrawTextEdit&) = delete;
  CDrawTextEdit& operator=(const CDrawTextEdit&) = delete;

  HWND Create(HWND parent);
  HWND Window() const { return hwnd_; }
  void ApplyFont();
  void GrowByLine();
  std::u16string Text() const;

  int16_t m_fontHeight = 34;
  int m_lineHeight = 34;
  std::u16string m_faceName = u"System";
  uint32_t m_textColour = RGB(120, 0, 0);
  // The view that owns the box (gets the keys the box passes on).
  std::function<void()> onEscape;

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnKeyDown(WPARAM key, LPARAM lParam);

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
};

class CDocumentPageBoardView final : public DocumentManager::IBoardView {
 public:
  CDocumentPageBoardView();
  ~CDocumentPageBoardView();
  CDocumentPageBoardView(const CDocumentPageBoardView&) = delete;
  CDocumentPageBoardView& operator=(const CDocumentPageBoardView&) = delete;

  // A child window (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
  // plus `extraStyle`, normally the two scroll bars).
  HWND Create(HWND parent, const RECT& rect, DWORD extraStyle);
  HWND Window() const { return hwnd_; }
  void DestroyWindow();

  // IBoardView.
  bool LoadPageImage(std::u16string path) override;
  void DrawText(uint32_t colour, std::u16string face, int16_t height, int left, int top, int right, int bottom,
                std::u16string text, uint8_t send) override;
  int DrawLine(uint8_t transparent, uint32_t colour, int16_t width, int x1, int y1, int x2, int y2, uint8_t intoBoard,
               uint8_t send) override;
  int ShowCursor(int x, int y, uint8_t send) override;
  void DrawMark(int x, int y, uint8_t send) override;
  int Erase(uint8_t send, int x, int y, int x2, int y2) override;
  int TrackRectangle(int a1, uint8_t show, int a3, int a4, int left, int top, int oldRight, int oldBottom, int newRight,
                     int newBottom, int a11, int a12) override;
  int TrackEllipse(int a1, uint8_t show, int a3, int a4, int left, int top, int oldRight, int oldBottom, int newRight,
                   int newBottom, int a11, int a12) override;

  void SetTool(int tool);
  void SetColor(uint32_t colour);
  void FinishTextInput(bool discard);
  void SetViewOnly(bool viewOnly);
  void Redraw();
  void ScrollToPosition(int x, int y);
  // Prints the page: through `lp` when the print system names a default
  // printer, else as a PDF file where the user chooses, in a save dialog
  // titled kNoPrinterTitle (it says why a file is asked for). The print system is
  // asked, and given the page, off the interface thread: the call returns
  // at once, the steps come back to the view's window, and what fails is
  // told through `tellPrint` when it is known. A print asked for while one
  // is under way is not started.
  void PrintPage();
  static constexpr char16_t kNoPrinterTitle[] = u"没有可用的打印机：把页面另存为 PDF 文件";
  // Whether a print is under way (the print system being asked, or `lp`
  // taking the page).
  bool Printing() const { return printJob_ != nullptr; }
  // What a print that failed tells the user.
  std::function<void(const std::u16string&)> tellPrint;
  // How long the print system is given to name its printer, and to take
  // the page.
  std::chrono::milliseconds printerQueryTimeout{5000};
  std::chrono::milliseconds printerTimeout{30000};
  // The print layout for a device of `deviceWidth` x `deviceHeight` pixels
  // (A4 paper) as a one-page PDF: written to `pdfPath` (0, or the error
  // number of what failed), or made in memory (false when it cannot be).
  int PrintPageToPdf(const std::string& pdfPath, int deviceWidth, int deviceHeight);
  bool MakePrintPdf(int deviceWidth, int deviceHeight, std::vector<std::uint8_t>* pdf);
  // Asks where (the save dialog shows and returns) and saves the board
  // there as a JPEG picture; `done` then gets empty when it was saved, else
  // what the user is to be told. A cancelled dialog says nothing.
  void SavePageImage(std::function<void(const std::u16string& failure)> done = nullptr);
  // Writes the board as a picture (format by the extension): 0, or the
  // error number of what failed, or -1 for a folder that takes no new file
  // (an earlier file of the name is kept).
  int SaveBoardImage(const std::string& path);
  // Why a save (or a print into a file) to `path` failed, in the user's words.
  static std::u16string SaveFailureText(const std::u16string& path, int error);
  static std::u16string PrintFileFailureText(const std::u16string& path, int error);

  // Where PrintPage and SavePageImage ask the user; tests answer here.
  // Save: the chosen path or empty (cancelled). Print: true to send to the
  // printer, false to save; the path is where a saved PDF goes (empty: cancel).
  std::function<std::u16string()> chooseSavePath;
  struct PrintChoice {
    bool cancelled = true;
    bool toPrinter = false;
    std::u16string pdfPath;
  };
  std::function<PrintChoice()> choosePrint;

  void SetNotify(HWND window, UINT message) { notifyWindow_ = window, notifyMessage_ = message; }
  void SetBoardSender(IBoardSend* sender) { sender_ = sender; }
  void SetTransparent(bool on) { transparent_ = on; }
  void SetPenWidth(int16_t width) { penWidth_ = width; }
  void SetTextFontHeight(int16_t height) { textBox_.m_fontHeight = height; }
  void SetTextFace(std::u16string face) { textBox_.m_faceName = std::move(face); }

  // State, for the classroom window and the tests.
  int Tool() const { return tool_; }
  int PreviousTool() const { return previousTool_; }
  int BoardWidth() const { return boardWidth_; }
  int BoardHeight() const { return boardHeight_; }
  POINT ScrollPos() const { return scroll_; }
  POINT Pointer() const { return {pointerX_, pointerY_}; }
  uint32_t PenColour() const { return penColour_; }
  int16_t PenWidth() const { return penWidth_; }
  bool ViewOnly() const { return viewOnly_; }
  CDrawTextEdit& TextBox() { return textBox_; }
  CWTLRectTracker& Tracker() { return *tracker_; }
  // Whether the board's page and drawing pictures exist yet.
  bool HasBitmaps() const { return boardDC_ != nullptr; }
  // Whether they hold a page read from its file (not only drawings on white).
  bool HasPagePicture() const { return pageStamp_.has_value(); }
  // Whether the last page asked for named a picture that could not be shown.
  bool PagePictureRefused() const { return pageRefused_; }
  // The last page picture shown, as it was read.
  const PagePictureRead& PagePicture() const { return pageRead_; }
  // Shown pixels a board point: below 1 on a page scaled down to fit.
  double PageScale() const { return pageScale_; }
  // Made on first use (a blank board has no pictures yet).
  HDC BoardDC() { return EnsureBitmaps() ? boardDC_ : nullptr; }
  HDC PageDC() { return EnsureBitmaps() ? pageDC_ : nullptr; }
  HCURSOR EraserCursor() const { return eraserCursor_; }
  HCURSOR ToolCursor(int tool) const;

  // The window procedure's way in (the view travels in the create parameter).
  static LRESULT DispatchFor(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnCreate();
  // A print's step off the interface thread ended: posted to the view's
  // own window.
  static constexpr UINT kPrintStepEnded = WM_USER + 1;
  void OnPrintStepEnded();
  void PrintChosen(const PrintChoice& choice);
  // The print system run on a thread of the print's own; its end is posted
  // back to the window.
  void StartPrintStep(int stage, std::vector<std::string> argv, std::chrono::milliseconds timeout, std::string pdfPath);
  void Tell(const std::u16string& text);
  // Writes `data` to `path` beside it and moves it over once whole: 0, or
  // the error number of what failed, or -1 for a folder that takes no new
  // file (an earlier file of the name is kept).
  static int WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data);
  void OnPaint(HDC hdc, const RECT* clip);
  void OnScroll(int bar, WORD code);
  // One wheel message (either wheel) and one key of the keyboard scroll
  // commands: arrows by lines, Page Up and Down by pages (sideways with
  // Ctrl), Home and End to the top and bottom (and the left and right
  // edges with Ctrl).
  void OnWheel(int bar, int delta);
  void OnScrollKey(UINT key);
  void ScrollBy(int bar, int newPos, bool report);
  void UpdateScrollBars();
  LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);
  void OnLButtonDown(WPARAM wParam, int x, int y);
  void OnMouseMove(WPARAM wParam, int x, int y);
  void OnLButtonUp(WPARAM wParam, int x, int y);
  void TextPress(int x, int y);
  void TextDragEnded(bool changed);
  void PickColour(int x, int y);
  // Both bitmaps at the board's size, white, with `page` drawn into them
  // (it is emptied on the way).
  void MakeBitmaps(platform::Image* page = nullptr);
  bool EnsureBitmaps();
  void FreeBitmaps();
  void MakeEraserCursor();
  void DrawPointer(HDC hdc, int x, int y) const;
  void DrawStamp(HDC hdc, int x, int y) const;
  RECT BoxRectInView() const;
  // Board points (pixels of the page picture at its own size, as every
  // client sends them) and the shown pixels of the board's bitmaps.
  int ToShown(int v) const;
  // A pen width, font height or eraser side: never below one pixel shown.
  int ToShownSize(int v) const;
  int ToBoard(int v) const;
  // The board's extent in board points.
  int BoardPointsWidth() const { return ToBoard(boardWidth_); }
  int BoardPointsHeight() const { return ToBoard(boardHeight_); }

  // A print's step run off the interface thread: the print system asked for
  // its printer, or given the page. Gone with the view: the program it runs
  // is ended, and its thread joined, within a few tens of milliseconds.
  struct PrintJob {
    int stage = 0;
    std::string pdfPath;  // the page's file handed to the printer
    std::atomic<bool> cancel{false};
    platform::ProcessResult result;  // written before the end is posted
    std::thread worker;
    ~PrintJob();
  };
  std::unique_ptr<PrintJob> printJob_;
  // Held while the view lives: a dialog's loop, in which the classroom (and
  // the view with it) may go, takes a weak handle first.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // The save dialog while it is up; it goes with the view, answering nothing.
  std::unique_ptr<platform::OpenDialogRun> chooser_;
  HWND hwnd_ = nullptr;
  POINT scroll_{0, 0};
  int wheelRestX_ = 0, wheelRestY_ = 0;  // wheel turns not yet a whole line
  CWTLRectTracker* tracker_;
  UINT notifyMessage_ = 0;
  HWND notifyWindow_ = nullptr;
  bool transparent_ = false;
  bool viewOnly_ = false;
  IBoardSend* sender_ = nullptr;
  // The records of texts written and sent here that the service has not
  // yet sent back: each is on the board already, and its return is not
  // drawn again (blended text drawn twice comes out darker). The page
  // put back clean (a page shown, or cleared) holds none of them.
  std::vector<std::string> ownTexts_;
  int16_t penWidth_ = 30;
  uint32_t penColour_ = RGB(132, 0, 0);
  CDrawTextEdit textBox_;
  static constexpr int kBoardWidth = 1440;
  static constexpr int kBoardHeight = 1024;
  int boardWidth_ = kBoardWidth;
  int boardHeight_ = kBoardHeight;
  int eraserSize_ = 25;
  HCURSOR eraserCursor_ = nullptr;
  HDC pageDC_ = nullptr;
  HBITMAP pageBitmap_ = nullptr;
  HGDIOBJ pageOld_ = nullptr;
  HDC boardDC_ = nullptr;
  HBITMAP boardBitmap_ = nullptr;
  HGDIOBJ boardOld_ = nullptr;
  std::u16string pagePath_;
  // The file the page picture was read from, as it was then (size and
  // modification time): the same page shown again from the same file keeps
  // its picture instead of reading it again.
  struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
  };
  std::optional<FileStamp> pageStamp_;
  double pageScale_ = 1.0;
  bool pageRefused_ = false;
  PagePictureRead pageRead_;
  int tool_ = BOARD_TOOL_MARK;
  int previousTool_ = BOARD_TOOL_PEN;
  int pointerX_ = -1;
  int pointerY_ = -1;
  // The bounds of the segments drawn since the window was last painted.
  RECT pendingBox_{};
  // The pen of the latest segment drawn into the board. It stays selected
  // in the board's DC, with the segment's mix mode, until the next segment
  // or the DC's end (nothing else drawn into the board uses a pen):
  // boardPenOld_ is what the DC had before, null while the pen is not in it.
  HPEN boardPen_ = nullptr;
  uint32_t boardPenColour_ = 0;
  int boardPenWidth_ = 0;
  HGDIOBJ boardPenOld_ = nullptr;
  int boardRop_ = R2_COPYPEN;
  bool buttonDown_ = false;
  int anchorX_ = 0;
  int anchorY_ = 0;
  int bandEndX_ = 0;
  int bandEndY_ = 0;
  // A text-tool press whose tracker drag is running.
  bool textPressPending_ = false;
  bool textWasVisible_ = false;
  RECT textOldFrame_{};
  POINT textPress_{};
  mutable HCURSOR toolCursors_[8] = {};
};

}  // namespace PageBoardView
