#pragma once
// The owner-drawn list window (class "ListCtrl"): a header strip and rows
// of cells painted by the list itself, with its selection, sorting, header
// resize, rubber band, keyboard and scrolling. The data and its rules live
// in CListCtrlData; this class turns input into model changes, paints them and
// tells the parent by WM_NOTIFY with a ListNotify record. UI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "listctrl/DropArrows.h"
#include "listctrl/ListEditor.h"
#include "listctrl/TitleTip.h"
#include "listctrl/ListCtrlData.h"
#include "platform/gui/Clipboard.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/GdiExtra.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

namespace listctrl {

constexpr const char16_t* kListClassName = u"ListCtrl";

struct ListColors {
  COLORREF background, headerBackground, headerLight, headerDark, headerText, headerPressed;
  COLORREF selectedRow, selectedText, cellText, focusCell, hotLink, progressInner, progressTop, progressBottom,
      bandFrame;
};

class CListImpl {
 public:
  static bool RegisterClass();
  // The list of a window of class "ListCtrl" (null for any other window).
  static CListImpl* FromWindow(HWND hwnd);
  // Where the list's check and sort pictures ("checks.bmp") and its two
  // cursors ("resize.cur", "hand.cur") are read; the installed skin's
  // ListCtrl folder unless a test points elsewhere. Missing files leave the
  // glyphs drawn in code and the system cursors (with a logged reason).
  static void SetPictureFolder(const std::string& folder);
  static std::string PictureFolder();
  static HWND Create(HWND parent, const RECT& rect, int id,
                     DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP);

  HWND Window() const { return hwnd_; }
  CListCtrlData& Model() { return model_; }
  const ListColors& Colors() const { return colors_; }
  int RowHeight() const { return rowHeight_; }
  int HeaderHeight() const { return headerHeight_; }
  HFONT Font() const { return font_; }

  // Owner operations: as the model's, plus scroll bars and repaint.
  bool AddColumn(const std::u16string& title, int width, int image = -1, bool fixed = false, int type = 0,
                 int flags = 0);
  int InsertItem(const std::u16string& text, int image = -1, int type = 0, int flags = 0);
  // A row put before row `at` (the model's InsertItemAt); the new row or -1.
  int InsertItemAt(int at, const std::u16string& text, int image = -1, int type = 0, int flags = 0);
  // Changes of rows made while a Batch lives set the scroll bars and ask
  // for a repaint once, when the outermost batch ends, instead of per row.
  class Batch {
   public:
    explicit Batch(CListImpl& list) : list_(list) { ++list_.batchDepth_; }
    ~Batch() { list_.EndBatch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    CListImpl& list_;
  };
  bool DeleteItem(int row);
  void RemoveAllRows();
  // Repaints one row whose cells the owner changed (the rows in view only).
  void InvalidateRow(int row);
  bool SelectItem(int row, int columnPos, unsigned keys);
  void ClearSelection();
  void EnsureVisible(int row, int columnPos);
  bool SortByColumn(int pos);
  bool SetColumnWidth(int pos, int width);
  void SetImageList(HIMAGELIST list) { images_ = list; }
  void SetSingleSelection(bool single);
  // A picture under the rows: tiled from the client origin, or drawn once
  // (centred when smaller than the area). Not owned; null removes it.
  void SetBackgroundBitmap(HBITMAP bitmap, bool tile);
  HIMAGELIST CheckImages() const { return checkImages_; }
  int HotHeaderColumn() const { return hotHeaderColumn_; }
  void ResetScrollBars();
  // Scroll-bar updates so far (what a batch saves).
  int ScrollBarUpdates() const { return scrollBarUpdates_; }

  // Geometry in client coordinates.
  int FirstVisibleRow() const { return rowHeight_ > 0 ? scrollY_ / rowHeight_ : 0; }
  int ScrollX() const { return scrollX_; }
  int ScrollY() const { return scrollY_; }
  bool HitTestItem(POINT p, int* row, int* columnPos) const;
  // Column position under a header point; `zone` bit 1 on a divider.
  bool HitTestHeaderDivider(POINT p, int* columnPos, int* zone) const;
  bool GetItemRect(int row, int columnPos, RECT* out) const;
  // Where a cell's text is drawn (what the title tip covers).
  bool GetCellTextRect(int row, int columnPos, RECT* out) const;

  // Opens the in-place editor of an editable cell (the list must have the
  // keyboard focus); the editor reports back with LISTN_ENDEDIT.
  void EditItem(int row, int columnPos);
  bool Editing() const { return editing_; }
  HWND EditorWindow() const { return edit_.Window(); }
  HWND ComboEditorWindow() const { return combo_.Window(); }
  HWND DateEditorWindow() const { return date_.Window(); }
  HWND TitleTipWindow() const { return tip_.Window(); }
  HWND TitleTipTooltipWindow() const { return tip_.TooltipWindow(); }
  // The tooltip showing the key text of the row under the pointer (tool 1000).
  HWND TooltipWindow() const { return tooltip_; }
  // The text a title tip of the cell shows ("" for boxes and progress bars).
  std::u16string TitleTipText(int row, int columnPos) const;

  // Column drag and drop inside the process. Nothing in the list starts a
  // drag: an owner that offers column moves records the dragged column
  // position, then reports the pointer over the header with the list that
  // offered the column ("HEADERCLIPBOARDFORMAT" carries that window).
  UINT HeaderClipboardFormat() const { return headerFormat_; }
  // The data a drag of this list's title carries: for the header format a
  // movable block holding the list's window handle (at the handle's own
  // size), null for any other format. The caller frees it.
  HGLOBAL OnRenderData(UINT format) const;
  // The list a header-format block names; null for a block too small.
  static HWND HeaderDataSource(HGLOBAL block);
  void SetDraggedColumn(int pos) { dragColumn_ = pos; }
  int DropPosition() const { return dropPos_; }
  // The effect a drop at `p` (client coordinates) would have.
  std::uint32_t OnDragOver(HWND source, POINT p, std::uint32_t keys, std::uint32_t offered);
  // Moves the dragged column to the drop position; false for a foreign source.
  bool OnDrop(HWND source, POINT p);
  // The list's own drag: a header title dragged off its column onto another
  // one (a press and release on the same column still sorts). The red
  // marker shows where it lands; Escape or leaving the header drops nothing.
  bool ColumnDragging() const { return columnDrag_; }
  HWND DropMarkerWindow() const { return arrows_.Window(); }

  // Scroll-bar scrolling slides the rows into place over a few 20 ms steps.
  void SetSmoothScroll(bool on) { smoothScroll_ = on; }
  bool ScrollAnimating() const { return animDc_ != nullptr; }
  // The pixels the slide still has to go (0 when it is over).
  int ScrollAnimationRemaining() const { return animRemaining_; }
  // Whole rows (and in cell-focus mode the whole column) in view.
  bool IsItemVisible(int row, int columnPos) const;

  // Paints the whole client area (what WM_PAINT does through a memory DC).
  void DoPaint(HDC dc, const RECT& clip);

  ~CListImpl();

 private:
  explicit CListImpl(HWND hwnd);
  static LRESULT WndProc(HWND hwnd, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(UINT m, WPARAM w, LPARAM l);
  bool Initialise();
  void LoadSettings();
  void OnPaint();
  void DrawList(HDC dc, const RECT& clip);
  void DrawItem(HDC dc, int row, const RECT& rowRect, const RECT& clip);
  void DrawCell(HDC dc, int row, int pos, const RECT& cell, bool selected);
  void DrawHeader(HDC dc, const RECT& clip);
  void DrawBackground(HDC dc, const RECT& clip);
  bool LoadPictures();
  void DrawSelectionRectangle(HDC dc);
  void OnLButtonDown(POINT p, unsigned keys);
  void OnLButtonUp(POINT p, unsigned keys);
  void OnLButtonDblClk(POINT p, unsigned keys);
  void OnMouseMove(POINT p, unsigned keys);
  void OnRButtonDown(POINT p, unsigned keys);
  void OnRButtonUp(POINT p);
  void OnKeyDown(UINT vk);
  void OnVScroll(int code);
  void OnHScroll(int code);
  void OnMouseWheel(int delta);
  void ToggleCheck(int row, int index);
  void SetScrollY(int y);
  void OnTimer(UINT_PTR id);
  void StartScrollAnimation(int fromRow, int toRow);
  bool AnimateScrollStep();
  void StopScrollAnimation(bool repaint = true);
  void DrawScrollStrip(HDC dc);
  void TrackColumnResize(int screenX, bool timerMode);
  void TrackSelectionRect(POINT p);
  void AutoScrollSelection(POINT p);
  void EndButtonStates();
  void SetScrollX(int x);
  int ClientHeight() const;
  int ClientWidth() const;
  bool AutoSizeColumn(int pos);
  void OnEndEdit(const ListNotify& n);
  void CloseEditor();
  void ShowTitleTip(POINT p, int row, int pos);
  void HideTitleTip(bool forget = true);
  // Sends WM_NOTIFY to the parent; false when the parent destroyed the list
  // while handling it, so the caller must return at once.
  bool Notify(int code, int row, int column, bool columnIsPosition = true);

  HWND hwnd_;
  CListCtrlData model_;
  ListColors colors_{};
  HFONT font_ = nullptr;
  HFONT linkFont_ = nullptr;
  HIMAGELIST images_ = nullptr;
  HIMAGELIST checkImages_ = nullptr;  // owned: the check and sort pictures
  HCURSOR resizeCursor_ = nullptr, handCursor_ = nullptr;
  HBITMAP background_ = nullptr;
  // The off-screen buffer of OnPaint, kept between paints.
  HBITMAP paintBuffer_ = nullptr;
  SIZE paintBufferSize_{};
  bool tileBackground_ = false;
  int hotHeaderColumn_ = -1;
  bool trackingLeave_ = false;
  int rowHeight_ = 20, headerHeight_ = 20;
  int scrollX_ = 0, scrollY_ = 0;
  bool vBar_ = false, hBar_ = false;  // shown now
  bool vScrollEnabled_ = true, hScrollEnabled_ = true;
  int wheelLines_ = 3;
  // Interaction.
  bool buttonDown_ = false;
  POINT downPoint_{}, downDoc_{};
  int pressedColumn_ = -1;
  int resizeColumn_ = -1, resizeStartWidth_ = 0, resizeStartX_ = 0;
  bool band_ = false;
  RECT bandRect_{};
  std::uint64_t lastBandScroll_ = 0;
  bool resizeAutoScroll_ = false;
  int resizeAutoX_ = 0;
  // The scroll slide: a strip of the rows between the old and the new view.
  bool smoothScroll_ = true, animFlag_ = false, animDown_ = true;
  HDC animDc_ = nullptr;
  HBITMAP animBitmap_ = nullptr;
  HGDIOBJ animOld_ = nullptr;
  int animRemaining_ = 0, animStep_ = 0, animSteps_ = 0, animDistance_ = 0;
  int hotRow_ = -1, hotColumn_ = -1;
  CListEdit edit_;
  CListCombo combo_;
  CListDate date_;
  bool editing_ = false;
  bool themed_ = true;
  bool IsEditorWindow(HWND hwnd) const;
  CTitleTip tip_;
  HWND tooltip_ = nullptr;
  int tooltipRow_ = -1;
  void SetRowTooltip(int row);
  UINT headerFormat_ = 0;
  int dragColumn_ = -1, dropPos_ = -1, dropUnder_ = -1;
  bool columnDrag_ = false;
  CDropArrows arrows_;
  void DragColumnTo(POINT p);
  void EndColumnDrag();
  bool UpdateDropPosition(POINT p);
  int tipRow_ = -1, tipColumn_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void RowsChanged();
  void EndBatch();
  // The whole list drawn again, once the batch ends.
  void InvalidateList();
  int batchDepth_ = 0;
  bool scrollBarsStale_ = false;
  bool paintStale_ = false;
  int scrollBarUpdates_ = 0;
};

}  // namespace listctrl
