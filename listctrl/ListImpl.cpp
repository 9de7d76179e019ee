/*
 * Implements a list window on plain GDI. WndProc creates one CListImpl per window at WM_NCCREATE,
 * keeps it in GWLP_USERDATA, and deletes it at WM_NCDESTROY; Handle sends messages to the mouse,
 * keyboard, scroll, timer and paint handlers. Rows and columns live in model_, and this code keeps
 * the view in step with it: pixel scroll offsets, heights taken from the message font, hot,
 * pressed, resized and dragged columns, the rubber band and the smooth-scroll strip. SelectItem
 * may open one of three in-place editors, whose LISTN_ENDEDIT returns through WM_NOTIFY to
 * OnEndEdit. Notify tells the parent, and alive_ lets callers see whether the list survived.
 */
#include "listctrl/ListImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "listctrl/DropEffect.h"
#include "listctrl/ListDrawing.h"
#include "platform/Text.h"
#include "platform/appdata.h"
#include "platform/gui/Clipboard.h"
#include "platform/widgets/Edit.h"
#include "platform/msg/MessageClock.h"
#include "platform/gui/ScrollBar.h"
#include "platform/gui/SysMetrics.h"
#include "platform/widgets/Tooltip.h"
#include "listctrl/ListLog.h"

namespace listctrl {
namespace {

using namespace drawing;

// The zone bit HitTestHeaderDivider sets when the point is on a column's right edge (5 px left of
// it to 4 px right); bit 2 means that column's own edge, and bit 4 means past the edge, moved on
// over following zero-width columns.
constexpr int kDividerZone = 1;
// Timers on the list's window.
constexpr UINT_PTR kResizeTimer = 1001;     // column-resize auto-scroll
constexpr UINT_PTR kEditTimer = 1002;       // open the editor once the row is scrolled in
constexpr UINT_PTR kBandTimer = 1003;       // rubber-band auto-scroll
constexpr UINT_PTR kAnimationTimer = 1004;  // smooth-scroll steps
// System notices that make the list reload its colours, font and heights.
constexpr UINT kSysColorChange = 0x0015;
constexpr UINT kSettingChange = 0x001A;
constexpr UINT kFontChange = 0x001D;

// GetKeyState returns a negative value when the key was down as of the message being handled.
bool Shift() { return GetKeyState(VK_SHIFT) < 0; }
bool Ctrl() { return GetKeyState(VK_CONTROL) < 0; }

// Coordinates are sign-extended through short, so points left of or above the client area while
// the mouse is captured come out negative: a low word of 0xFFFD reads as -3.
POINT PointOf(LPARAM l) {
  return POINT{static_cast<short>(LOWORD(static_cast<DWORD>(l))), static_cast<short>(HIWORD(static_cast<DWORD>(l)))};
}

}  // namespace

// Creation ------------------------------------------------------------------

bool CListImpl::RegisterClass() {
  WNDCLASSEXW wc;
  wc.lpszClassName = kListClassName;
  wc.lpfnWndProc = &CListImpl::WndProc;
  // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to reach OnLButtonDblClk; the redraw styles repaint
  // the whole window on resize.
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  return platform::RegisterClassOnce(wc);
}

HWND CListImpl::Create(HWND parent, const RECT& r, int id, DWORD style) {
  if (!RegisterClass()) return nullptr;
  return CreateWindowExW(0, kListClassName, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

CListImpl* CListImpl::FromWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  char16_t name[32] = {};
  // The class name is compared before the user-data pointer is read, so a window of another class
  // yields null; names of 32 or more characters are cut and never match.
  if (GetClassNameW(hwnd, name, 32) <= 0 || std::u16string(name) != kListClassName) return nullptr;
  return reinterpret_cast<CListImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

namespace {
// One folder for every list in the process; empty means the default skin folder under the resource
// directory.
std::string g_pictureFolder;
}  // namespace

void CListImpl::SetPictureFolder(const std::string& folder) { g_pictureFolder = folder; }

std::string CListImpl::PictureFolder() {
  return g_pictureFolder.empty() ? platform::resource_dir() + "skin/default/ListCtrl/" : g_pictureFolder;
}

CListImpl::CListImpl(HWND hwnd) : hwnd_(hwnd) {}

bool CListImpl::LoadPictures() {
  const std::string folder = PictureFolder();
  const std::u16string checks = platform::utf8_to_utf16(folder + "checks.bmp");
  // The check strip is cut into 16×16 images with magenta (255,0,255) as transparent; if adding
  // fails, the image list is dropped and the glyphs are drawn in code.
  HBITMAP strip = static_cast<HBITMAP>(LoadImageW(nullptr, checks.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (strip) {
    checkImages_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 10, 0);
    if (checkImages_ && ImageList_AddMasked(checkImages_, strip, RGB(255, 0, 255)) < 0) {
      ImageList_Destroy(checkImages_);
      checkImages_ = nullptr;
    }
    DeleteObject(strip);
  }
  resizeCursor_ = LoadCursorFromFileW(platform::utf8_to_utf16(folder + "resize.cur").c_str());
  handCursor_ = LoadCursorFromFileW(platform::utf8_to_utf16(folder + "hand.cur").c_str());
  // True only when the strip and both cursor files loaded; missing cursors are replaced by the
  // system's resize and hand cursors.
  const bool all = checkImages_ && resizeCursor_ && handCursor_;
  if (!all) LOG4CPLUS_WARN(ListLog(), "list: pictures missing in " + folder + ", drawn in code");
  if (!resizeCursor_) resizeCursor_ = LoadCursorW(nullptr, IDC_SIZEWE);
  if (!handCursor_) handCursor_ = LoadCursorW(nullptr, IDC_HAND);
  return all;
}

void CListImpl::SetBackgroundBitmap(HBITMAP bitmap, bool tile) {
  // The list stores the handle but its destructor does not delete it, so the caller keeps the
  // bitmap alive while it is set.
  background_ = bitmap;
  tileBackground_ = tile;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

CListImpl::~CListImpl() {
  *alive_ = false;
  if (checkImages_) ImageList_Destroy(checkImages_);
  if (resizeCursor_) DestroyCursor(resizeCursor_);
  if (handCursor_) DestroyCursor(handCursor_);
  if (font_) DeleteObject(font_);
  if (linkFont_) DeleteObject(linkFont_);
  if (paintBuffer_) DeleteObject(paintBuffer_);
}

bool CListImpl::Initialise() {
  // Runs from WM_CREATE; a false result makes creation fail, and it fails when no font could be
  // made.
  LoadPictures();
  LoadSettings();
  if (!font_) return false;
  // The in-place editors are children: the list's painting goes round them.
  SetWindowLongPtrW(hwnd_, GWL_STYLE,
                    (GetWindowLongPtrW(hwnd_, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_BORDER)) | WS_CLIPCHILDREN);
  tooltip_ = platform::CreateTooltip(hwnd_, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0x7FFF);
  return tooltip_ != nullptr;
}

void CListImpl::SetRowTooltip(int row) {
  // One tool (id 1000) covers the hovered row and shows its key; it is rebuilt only when the row
  // changes, and a row without a key, or one not in view, turns the tip off.
  if (!tooltip_ || row == tooltipRow_) return;
  tooltipRow_ = row;
  TOOLINFOW ti;
  ti.hwnd = hwnd_;
  ti.uId = 1000;
  SendMessageW(tooltip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
  const ListRowInfo* r = model_.Row(row);
  if (!r || r->key.empty() || !GetItemRect(row, -1, &ti.rect)) {
    SendMessageW(tooltip_, TTM_ACTIVATE, FALSE, 0);
    return;
  }
  // Cut to 0x7FFF characters, as the tool's text.
  std::u16string text = r->key.substr(0, 0x7FFF);
  ti.lpszText = text.data();
  SendMessageW(tooltip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
}

void CListImpl::LoadSettings() {
  // Runs again on system colour, setting and font changes: some colours follow the system, others
  // are fixed, and the model gets the window colours.
  colors_.background = GetSysColor(COLOR_WINDOW);
  colors_.headerBackground = RGB(221, 221, 221);
  colors_.headerLight = RGB(238, 238, 238);
  colors_.headerDark = GetSysColor(COLOR_BTNSHADOW);
  colors_.headerText = GetSysColor(COLOR_WINDOWTEXT);
  colors_.headerPressed = RGB(130, 140, 180);
  colors_.selectedRow = RGB(252, 233, 164);
  colors_.selectedText = GetSysColor(COLOR_WINDOWTEXT);
  colors_.cellText = GetSysColor(COLOR_WINDOWTEXT);
  colors_.focusCell = RGB(180, 190, 210);
  colors_.hotLink = RGB(0, 0, 200);
  colors_.progressInner = RGB(221, 221, 221);
  colors_.progressTop = RGB(170, 240, 170);
  colors_.progressBottom = RGB(45, 210, 50);
  colors_.bandFrame = GetSysColor(COLOR_WINDOWTEXT);
  model_.windowColour = colors_.background;
  headerFormat_ = RegisterClipboardFormatW(u"HEADERCLIPBOARDFORMAT");
  model_.windowTextColour = colors_.cellText;
  UINT lines = 3;
  // wheelLines_ changes only when the query succeeds.
  if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) wheelLines_ = static_cast<int>(lines);

  LOGFONTW lf = platform::MessageLogFont();
  // Both fonts are made before the old ones are freed, so a failure keeps the fonts in use; on the
  // first run it leaves font_ null and Initialise fails.
  HFONT font = CreateFontIndirectW(&lf);
  lf.lfUnderline = 1;
  HFONT link = CreateFontIndirectW(&lf);
  if (!font || !link) {
    LOG4CPLUS_ERROR(ListLog(), "list: the message font could not be made");
    if (font) DeleteObject(font);
    if (link) DeleteObject(link);
    return;
  }
  if (font_) DeleteObject(font_);
  if (linkFont_) DeleteObject(linkFont_);
  font_ = font;
  linkFont_ = link;
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE s{};
  GetTextExtentPoint32W(dc, u"Height", 6, &s);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // Rows and header are the text height of "Height" plus 11: a 16 px font gives 27 px rows. The
  // drop marker is made at that header height.
  rowHeight_ = headerHeight_ = s.cy + 11;
  if (!arrows_.Create(hwnd_, headerHeight_)) LOG4CPLUS_ERROR(ListLog(), "list: the drop marker could not be made");
  tipRow_ = tipColumn_ = -1;
  if (!tip_.Create(hwnd_)) LOG4CPLUS_ERROR(ListLog(), "list: the title tip could not be made");
}

std::u16string CListImpl::TitleTipText(int row, int pos) const {
  int index = model_.ColumnIndex(pos);
  const int type = model_.GetItemFormat(row, index);
  // Check boxes and progress bars have no title-tip text; a date shows as its cell formats it.
  if (type == ITEM_FORMAT_CHECKBOX || type == ITEM_FORMAT_CHECKBOX_3STATE || type == ITEM_FORMAT_PROGRESS) return {};
  if (type == ITEM_FORMAT_DATETIME)
    return FormatDateCell(model_.GetItemText(row, index), model_.GetItemFlags(row, index));
  if (model_.ownerMode == 1 || model_.ownerMode == 2) {
    if (index == 1)
      index = 7;
    else if (index == 2)
      index = 8;
  }
  return model_.GetItemText(row, index);
}

void CListImpl::ShowTitleTip(POINT p, int row, int pos) {
  // No tip while an editor is open, and none again for the cell that already has it.
  if (editing_ || (row == tipRow_ && pos == tipColumn_)) return;
  RECT text;
  if (!GetCellTextRect(row, pos, &text)) {
    HideTitleTip();
    return;
  }
  // The tip shows only while the pointer is over the cell's text area.
  if (!PtInRect(&text, p)) return;
  POINT tl{text.left, text.top}, br{text.right, text.bottom};
  ClientToScreen(hwnd_, &tl);
  ClientToScreen(hwnd_, &br);
  const ListRowInfo* info = model_.Row(row);
  // The cell is remembered only when the tip accepted the text; otherwise the tip is hidden and
  // the cell forgotten.
  if (tip_.Show(RECT{tl.x, tl.y, br.x, br.y}, TitleTipText(row, pos), info ? info->key : std::u16string())) {
    tipRow_ = row;
    tipColumn_ = pos;
  } else {
    HideTitleTip();
  }
}

void CListImpl::HideTitleTip(bool forget) {
  // Forgetting the cell lets the same cell's tip show again later.
  if (forget) tipRow_ = tipColumn_ = -1;
  tip_.Hide();
}

// Owner operations ----------------------------------------------------------

bool CListImpl::AddColumn(const std::u16string& title, int width, int image, bool fixed, int type, int flags) {
  // Without an image list the icon width passed to the model is 16.
  int iw = 16, ih = 16;
  if (images_) ImageList_GetIconSize(images_, &iw, &ih);
  if (!model_.AddColumn(title, width, image, fixed, type, flags, iw)) return false;
  ResetScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return true;
}

int CListImpl::InsertItem(const std::u16string& text, int image, int type, int flags) {
  const int row = model_.InsertItem(text, image, type, flags);
  if (row >= 0) RowsChanged();
  return row;
}

int CListImpl::InsertItemAt(int at, const std::u16string& text, int image, int type, int flags) {
  const int row = model_.InsertItemAt(at, text, image, type, flags);
  if (row < 0) return row;
  // The hover row moves with its row: inserting at 3 while row 5 is hot makes it 6.
  if (hotRow_ >= row) ++hotRow_;
  tooltipRow_ = -1;  // the tip's row now shows another row's key
  RowsChanged();
  InvalidateList();
  return row;
}

void CListImpl::RowsChanged() {
  // Inside a batch the scroll-bar work is only marked and done once by the outermost EndBatch.
  if (batchDepth_ > 0)
    scrollBarsStale_ = true;
  else
    ResetScrollBars();
}

void CListImpl::InvalidateList() {
  if (batchDepth_ > 0)
    paintStale_ = true;
  else
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CListImpl::EndBatch() {
  // Nested batches: at depth 2 the first EndBatch only lowers the depth to 1.
  if (--batchDepth_ > 0) return;
  if (scrollBarsStale_) {
    scrollBarsStale_ = false;
    ResetScrollBars();
  }
  if (paintStale_) {
    paintStale_ = false;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
}

bool CListImpl::DeleteItem(int row) {
  if (!model_.DeleteItem(row)) return false;
  // A deleted hot row loses the hover; a hot row below it moves up by one.
  if (hotRow_ == row)
    hotRow_ = -1;
  else if (hotRow_ > row)
    --hotRow_;
  tooltipRow_ = -1;  // the tip's row now shows another row's key
  RowsChanged();
  InvalidateList();
  return true;
}

void CListImpl::InvalidateRow(int row) {
  RECT r;
  // Rows out of view are skipped even inside a batch.
  if (!GetItemRect(row, -1, &r)) return;
  if (batchDepth_ > 0) {
    paintStale_ = true;
    return;
  }
  r.left = 0;
  // From x 0 to at least the client width, so the space right of the last column redraws too.
  r.right = std::max<LONG>(r.right + 1, ClientWidth());
  InvalidateRect(hwnd_, &r, FALSE);
}

void CListImpl::RemoveAllRows() {
  model_.RemoveAllRows();
  hotRow_ = tooltipRow_ = -1;
  RowsChanged();
  InvalidateList();
}

void CListImpl::ClearSelection() {
  model_.ClearSelection();
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void CListImpl::SetSingleSelection(bool single) {
  model_.singleSelection = single;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

bool CListImpl::SelectItem(int row, int columnPos, unsigned keys) {
  bool refused = false;
  // The model may refuse the selection; the list then returns false and repaints nothing.
  auto notice = model_.SelectItem(row, columnPos, keys, &refused);
  if (refused) return false;
  InvalidateRect(hwnd_, nullptr, FALSE);
  // False when the parent destroyed the list while handling LISTN_SELECTED.
  if (notice && !Notify(LISTN_SELECTED, notice->row, notice->columnPos)) return false;
  if (model_.focusRow >= 0 && model_.focusColumn >= 0) {
    // With more than one row selected only the row must be in view; otherwise the focused cell
    // must be.
    const int column = model_.Selection().size() <= 1 ? model_.focusColumn : -1;
    if (IsItemVisible(model_.focusRow, column))
      EditItem(model_.focusRow, model_.focusColumn);
    else
      SetTimer(hwnd_, kEditTimer, 250, nullptr);  // scrolled in and opened on the tick
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
  return true;
}

void CListImpl::EditItem(int row, int pos) {
  // Scrolling first makes GetItemRect give the cell's place on screen. The editor opens only while
  // the list has the focus, on a cell that is not read-only and is an edit, combo or date cell.
  EnsureVisible(row, pos);
  if (GetFocus() != hwnd_) return;
  RECT cell;
  if (!GetItemRect(row, pos, &cell)) return;
  const int index = model_.ColumnIndex(pos);
  const int flags = model_.GetItemFlags(row, index);
  if (flags & ITEM_FLAGS_READONLY) return;
  const int type = model_.GetItemFormat(row, index);
  const std::u16string text = model_.GetItemText(row, index);
  std::vector<std::u16string> choices;
  if (type == ITEM_FORMAT_COMBO) {
    choices = model_.GetItemChoices(row, index);
    if (choices.empty()) return;  // nothing to choose from
  } else if (type != ITEM_FORMAT_EDIT && type != ITEM_FORMAT_DATETIME) {
    return;
  }
  // editing_ is set before the editor opens, which keeps title tips and rubber bands off
  // meanwhile; UpdateWindow paints pending updates before the child covers the cell.
  editing_ = true;
  UpdateWindow(hwnd_);
  bool opened = false;
  if (type == ITEM_FORMAT_EDIT) {
    opened = edit_.BeginEdit(hwnd_, row, pos, cell, flags, text);
  } else if (type == ITEM_FORMAT_COMBO) {
    opened = combo_.BeginEdit(hwnd_, row, pos, cell, flags, text, themed_, choices);
  } else {
    ListDateTime value;
    // The text may not parse as a date; ListDateTime's starting value is then what the picker
    // opens with.
    ParseCellDate(text, &value);  // an empty cell opens as "no value"
    opened = date_.BeginEdit(hwnd_, row, pos, cell, flags, value);
  }
  if (!opened) {
    // Nothing will send LISTN_ENDEDIT: the list leaves the editing state.
    LOG4CPLUS_ERROR(ListLog(), "list: the cell editor could not be made");
    editing_ = false;
  }
}

bool CListImpl::IsEditorWindow(HWND hwnd) const {
  if (!hwnd) return false;
  for (HWND editor : {edit_.Window(), combo_.Window(), date_.Window()})
    if (editor && (hwnd == editor || IsChild(editor, hwnd))) return true;
  return false;
}

void CListImpl::CloseEditor() {
  // Only moves the focus when an editor holds it; the editor sees the loss and reports the end
  // through LISTN_ENDEDIT.
  if (editing_ && IsEditorWindow(GetFocus())) SetFocus(hwnd_);
}

void CListImpl::OnEndEdit(const ListNotify& n) {
  // Escape leaves the cell as it was; any other end stores the editor's value.
  editing_ = false;
  InvalidateRect(hwnd_, nullptr, FALSE);
  if (n.exitKey == VK_ESCAPE) return;
  // The editor knows where the column is shown; the cell lives at its index.
  const ListColumnInfo* col = model_.Column(n.column);
  if (!col) return;
  std::u16string value;
  // The date editor sends "1" with a value to store, which is formatted; anything else empties the
  // cell.
  if (n.dateTime)
    value = n.text && std::u16string(n.text) == u"1" ? FormatCellDate(*n.dateTime) : std::u16string();
  else if (n.text)
    value = n.text;
  model_.SetCellText(n.row, col->index, value);
  // Posting Tab makes OnKeyDown move the focus on, and its SelectItem opens the next cell's
  // editor.
  if (n.exitKey == VK_TAB) PostMessageW(hwnd_, WM_KEYDOWN, VK_TAB, 0);
  Notify(LISTN_MODIFIED, n.row, n.column);
}

bool CListImpl::SortByColumn(int pos) {
  // A wait cursor while the model sorts; the row tooltip is reset after a sort, as the rows have
  // moved.
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const bool sorted = model_.SortByColumn(pos);
  SetCursor(previous);
  if (sorted) {
    tooltipRow_ = -1;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  return sorted;
}

bool CListImpl::SetColumnWidth(int pos, int width) {
  const ListColumnInfo* c = model_.Column(pos);
  if (!c) return false;
  // A fixed column keeps its width and still counts as success.
  if (c->fixed) return true;
  model_.SetColumnWidth(pos, width);
  ResetScrollBars();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return true;
}

int CListImpl::ClientHeight() const {
  RECT r;
  GetClientRect(hwnd_, &r);
  return r.bottom - r.top;
}
int CListImpl::ClientWidth() const {
  RECT r;
  GetClientRect(hwnd_, &r);
  return r.right - r.left;
}

void CListImpl::ResetScrollBars() {
  ++scrollBarUpdates_;
  if (vScrollEnabled_) {
    SCROLLINFO si{};
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The vertical range is in pixels. Take 100 rows of 20, a header of 20 and a client height of
    // 220: max is 2020 and the page 200, so scrollY_ stays within 0..1821.
    si.nMax = headerHeight_ + model_.RowCount() * rowHeight_;
    const int page = std::max(0, ClientHeight() - headerHeight_);
    si.nPage = static_cast<UINT>(page);
    // When everything fits, a max of 0 removes the bar and scrollY_ goes back to 0.
    if (page + headerHeight_ >= si.nMax) si.nMax = 0;
    vBar_ = si.nMax != 0;
    // Never past the last page: max - page + 1.
    scrollY_ = vBar_ ? std::clamp(scrollY_, 0, std::max(0, si.nMax - page + 1)) : 0;
    si.nPos = scrollY_;
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
  }
  if (hScrollEnabled_) {
    SCROLLINFO si{};
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    const int page = ClientWidth();
    // The horizontal range is the total column width minus one, with the client width as page.
    si.nMax = model_.TotalColumnWidth() - 1;
    si.nPage = static_cast<UINT>(std::max(0, page));
    if (page > si.nMax) si.nMax = 0;
    hBar_ = si.nMax > 0;
    scrollX_ = hBar_ ? std::clamp(scrollX_, 0, std::max(0, si.nMax - page + 1)) : 0;
    si.nPos = scrollX_;
    SetScrollInfo(hwnd_, SB_HORZ, &si, TRUE);
  }
}

void CListImpl::SetScrollY(int y) {
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, SB_VERT, &si);
  // The range is read back from the bar; with no bar the only position is 0.
  const int limit = vBar_ ? std::max(0, si.nMax - static_cast<int>(si.nPage) + 1) : 0;
  scrollY_ = std::clamp(y, 0, limit);
  SetScrollPos(hwnd_, SB_VERT, scrollY_, TRUE);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void CListImpl::SetScrollX(int x) {
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, SB_HORZ, &si);
  const int limit = hBar_ ? std::max(0, si.nMax - static_cast<int>(si.nPage) + 1) : 0;
  scrollX_ = std::clamp(x, 0, limit);
  SetScrollPos(hwnd_, SB_HORZ, scrollX_, TRUE);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

// Rows not in the model are ignored.
void CListImpl::EnsureVisible(int row, int columnPos) {
  if (!model_.Row(row)) return;
  const int view = ClientHeight() - headerHeight_;
  const int visible = rowHeight_ > 0 ? view / rowHeight_ : 0;
  const int first = FirstVisibleRow();
  // A row above the view is moved to the top, one below to the bottom. With rows of 20 and a 200
  // px view (10 rows), row 25 gives scrollY 26×20−200 = 320.
  if (row < first)
    SetScrollY(row * rowHeight_);
  else if (visible >= 1 && row >= first + visible)
    SetScrollY((row + 1) * rowHeight_ - visible * rowHeight_);
  // Columns are scrolled only when cells have the focus: one left of the view, or wider than the
  // client, is aligned left, and one past the right edge is aligned right.
  if (model_.cellFocus && model_.Column(columnPos)) {
    int left = 0;
    for (int i = 0; i < columnPos; ++i) left += model_.Column(i)->width;
    const int width = model_.Column(columnPos)->width;
    if (left < scrollX_ || width > ClientWidth())
      SetScrollX(left);
    else if (left + width > scrollX_ + ClientWidth())
      SetScrollX(left + width - ClientWidth());
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
}

bool CListImpl::IsItemVisible(int row, int columnPos) const {
  if (!model_.Row(row) || rowHeight_ <= 0) return false;
  const int first = FirstVisibleRow();
  // Only whole rows count, and with cell focus the column must be fully inside the client width.
  const int visible = (ClientHeight() - headerHeight_) / rowHeight_;
  if (row < first || row >= first + visible) return false;
  if (!model_.cellFocus || !model_.Column(columnPos)) return true;
  int left = -scrollX_;
  for (int i = 0; i < columnPos; ++i) left += model_.Column(i)->width;
  return left >= 0 && left + model_.Column(columnPos)->width <= ClientWidth();
}

// Timers ----------------------------------------------------------------------

void CListImpl::OnTimer(UINT_PTR id) {
  // The band timer also scrolls a dragged column title, but only while the pointer is left or
  // right of the client area; with no band and no drag it stops itself.
  POINT p{};
  switch (id) {
    case kResizeTimer:
      GetCursorPos(&p);
      TrackColumnResize(p.x, true);
      break;
    case kEditTimer:
      KillTimer(hwnd_, kEditTimer);
      // The deferred editor opens only if a cell still has the focus; EditItem scrolls it in.
      if (model_.focusRow >= 0 && model_.focusColumn >= 0) EditItem(model_.focusRow, model_.focusColumn);
      break;
    case kBandTimer:
      if (columnDrag_) {
        GetCursorPos(&p);
        ScreenToClient(hwnd_, &p);
        if (p.x < 0 || p.x > ClientWidth()) DragColumnTo(p);
        break;
      }
      if (!band_) {
        KillTimer(hwnd_, kBandTimer);
        break;
      }
      GetCursorPos(&p);
      ScreenToClient(hwnd_, &p);
      AutoScrollSelection(p);
      break;
    case kAnimationTimer:
      if (!AnimateScrollStep()) StopScrollAnimation();
      break;
    default:
      break;
  }
}

void CListImpl::StartScrollAnimation(int fromRow, int toRow) {
  // A new animation replaces a running one without a repaint in between.
  StopScrollAnimation(false);
  const int n = std::abs(toRow - fromRow);
  const int w = ClientWidth();
  const int view = ClientHeight() - headerHeight_;
  if (n == 0 || w <= 0 || view <= 0 || rowHeight_ <= 0) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    return;
  }
  // Rows in view rounded up, so a partial bottom row is drawn too.
  const int visible = std::max(1, (view + rowHeight_ - 1) / rowHeight_);
  // The strip holds the rows from the upper of the two views down through the lower one, drawn
  // into an off-screen bitmap once; each step then copies a part of it.
  const int h = (visible + n) * rowHeight_;
  HDC screen = GetDC(hwnd_);
  animDc_ = CreateCompatibleDC(screen);
  animBitmap_ = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(hwnd_, screen);
  // If the bitmap cannot be made, the list simply repaints at the new position.
  if (!animDc_ || !animBitmap_) {
    StopScrollAnimation();
    return;
  }
  animOld_ = SelectObject(animDc_, animBitmap_);
  // The rows from the upper view down to the lower one, one under the other.
  const RECT all{0, 0, w, h};
  drawing::Fill(animDc_, all, colors_.background);
  const int top = std::min(fromRow, toRow);
  SetBkMode(animDc_, TRANSPARENT);  // as DrawList sets them for DrawItem
  SelectObject(animDc_, font_);
  for (int i = 0; i < visible + n && top + i < model_.RowCount(); ++i) {
    const RECT rr{-scrollX_, i * rowHeight_, -scrollX_ + model_.TotalColumnWidth() - 1, (i + 1) * rowHeight_};
    DrawItem(animDc_, top + i, rr, all);
  }
  animDistance_ = animRemaining_ = n * rowHeight_;
  // Steps and step size from the rows moved: 3 rows of 20 give a distance of 60, 4 steps and a
  // step of (60−4)/4 = 14.
  animSteps_ = n < 5 ? 4 : n > 7 ? 8 : n;
  animStep_ = std::max(1, (animDistance_ - animSteps_) / animSteps_);
  animDown_ = toRow > fromRow;
  SetTimer(hwnd_, kAnimationTimer, 20, nullptr);
  AnimateScrollStep();  // the first step shows at once
}

bool CListImpl::AnimateScrollStep() {
  if (!animDc_) return false;
  // Large steps first, then single pixels: 60 goes to 46, 32 and 18; 18 drops to the step count 4,
  // then 3, 2, 1 and 0.
  int r = animRemaining_;
  if (r <= animSteps_)
    r -= 1;
  else if (r - animStep_ < animStep_)
    r = animSteps_;
  else
    r -= animStep_;
  animRemaining_ = std::max(r, 0);
  RECT rows{0, headerHeight_, ClientWidth(), ClientHeight()};
  InvalidateRect(hwnd_, &rows, FALSE);
  // Each step paints at once instead of waiting for the next WM_PAINT; the animation stops when
  // nothing remains.
  UpdateWindow(hwnd_);
  return animRemaining_ > 0;
}

void CListImpl::StopScrollAnimation(bool repaint) {
  KillTimer(hwnd_, kAnimationTimer);
  if (animDc_) {
    // The DC's first bitmap goes back before the DC is deleted, so the strip's bitmap is not
    // selected when it is freed.
    SelectObject(animDc_, animOld_);
    DeleteDC(animDc_);
  }
  if (animBitmap_) DeleteObject(animBitmap_);
  animDc_ = nullptr;
  animBitmap_ = nullptr;
  animOld_ = nullptr;
  animRemaining_ = 0;
  if (repaint) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CListImpl::DrawScrollStrip(HDC dc) {
  if (!animDc_) return;
  // Scrolling down the strip starts at the old view; up, at the new one.
  const int offset = animDown_ ? animDistance_ - animRemaining_ : animRemaining_;
  BitBlt(dc, 0, headerHeight_, ClientWidth(), ClientHeight() - headerHeight_, animDc_, 0, offset, SRCCOPY);
}

// x is in screen coordinates, so the resize keeps working when the pointer leaves the window.
void CListImpl::TrackColumnResize(int x, bool timerMode) {
  const ListColumnInfo* col = model_.Column(resizeColumn_);
  const bool atRightEnd = hBar_ && scrollX_ >= model_.TotalColumnWidth() - ClientWidth();
  if (timerMode) {
    // In timer mode, moving right of where auto-scroll began, or losing the bar, ends it.
    if (!col || !hBar_ || x > resizeAutoX_) {
      KillTimer(hwnd_, kResizeTimer);
      resizeAutoScroll_ = false;
      // Later moves measure from here, so the width does not jump back.
      resizeStartX_ = x;
      if (col) resizeStartWidth_ = col->width;
      return;
    }
    if (x >= resizeAutoX_ || !atRightEnd) return;
    // While the view is still at its right end, each 20 ms tick narrows the column by how far the
    // pointer is left of where it began, so farther means faster.
    SetColumnWidth(resizeColumn_, std::max(0, col->width + x - resizeAutoX_));
    return;
  }
  if (!col || resizeAutoScroll_) return;
  // Width from the drag: starting at 100 px and x 500, a pointer at 470 gives 70.
  const int width = std::max(0, resizeStartWidth_ + x - resizeStartX_);
  if (atRightEnd && width < col->width) {
    // Narrowing a column at the right end pulls the view along instead.
    resizeAutoScroll_ = true;
    resizeAutoX_ = x;
    SetTimer(hwnd_, kResizeTimer, 20, nullptr);
    return;
  }
  SetColumnWidth(resizeColumn_, width);
}

void CListImpl::TrackSelectionRect(POINT p) {
  HideTitleTip();
  // The band is kept in document coordinates (client plus scroll), so its anchor stays put when
  // the view scrolls.
  const POINT doc{p.x + scrollX_, p.y + scrollY_};
  bandRect_ = RECT{std::min(downDoc_.x, doc.x), std::min(downDoc_.y, doc.y), std::max(downDoc_.x, doc.x),
                   std::max(downDoc_.y, doc.y)};
  // Rows are selected only when the band starts left of the last column's edge; with a 20 px
  // header and rows of 20, y 65 is row 2.
  if (bandRect_.left < model_.TotalColumnWidth() - 1)
    model_.SelectRows((bandRect_.top - headerHeight_) / rowHeight_, (bandRect_.bottom - headerHeight_) / rowHeight_);
  SetTimer(hwnd_, kBandTimer, 20, nullptr);
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void CListImpl::AutoScrollSelection(POINT p) {
  const std::uint64_t now = platform::MessageClock::Now();
  // At most one scroll step per 10 units of MessageClock::Now.
  if (now - lastBandScroll_ < 10) return;
  lastBandScroll_ = now;
  const int x = scrollX_, y = scrollY_;
  // A line at a time, the way the scroll bar's arrows move (without the slide).
  if (p.y < headerHeight_)
    SetScrollY(scrollY_ - rowHeight_);
  else if (p.y > ClientHeight())
    SetScrollY(scrollY_ + rowHeight_);
  // Sideways the band scrolls 5 px a step.
  if (p.x < 0)
    SetScrollX(std::max(scrollX_ - 5, 0));
  else if (p.x > ClientWidth())
    SetScrollX(std::min(scrollX_ + 5, model_.TotalColumnWidth() - 1));
  if (x == scrollX_ && y == scrollY_) return;
  // The band reaches the edge of what is now in view.
  const POINT edge{std::clamp<LONG>(p.x, 0, ClientWidth()), std::clamp<LONG>(p.y, headerHeight_, ClientHeight())};
  TrackSelectionRect(edge);
  UpdateWindow(hwnd_);
}

void CListImpl::EndButtonStates() {
  // Ends both auto-scroll timers and the resize's auto-scroll mode.
  KillTimer(hwnd_, kResizeTimer);
  KillTimer(hwnd_, kBandTimer);
  resizeAutoScroll_ = false;
}

// Geometry ------------------------------------------------------------------

bool CListImpl::HitTestItem(POINT p, int* row, int* columnPos) const {
  *row = -1;
  *columnPos = -1;
  // Points on the header give no row. A point on a column boundary hits no column, as the compares
  // are strict.
  if (p.y < (model_.headerShown ? headerHeight_ : 0)) return false;
  *row = (p.y - headerHeight_) / rowHeight_ + FirstVisibleRow();
  int left = -scrollX_;
  for (int i = 0; i < model_.ColumnCount(); ++i) {
    const int right = left + model_.Column(i)->width;
    if (p.x > left && p.x < right) *columnPos = i;
    left = right;
  }
  // True whenever the row exists, even when no column was hit (-1).
  return *row >= 0 && *row < model_.RowCount();
}

bool CListImpl::HitTestHeaderDivider(POINT p, int* columnPos, int* zone) const {
  *columnPos = -1;
  *zone = 0;
  if (!model_.headerShown || p.y < 0 || p.y >= headerHeight_) return false;
  int e = -scrollX_;
  const int n = model_.ColumnCount();
  for (int i = 0; i < n; ++i) {
    const int left = e;
    e += model_.Column(i)->width;
    // Take columns of 100, 0 and 50, with no scroll. x 98 gives column 0 with zone 3. x 103 is
    // past the edge and moves to the zero-width column 1 with zone 5, so it can be widened again.
    if (p.x >= e - 5 && p.x <= e + 4) {
      *columnPos = i;
      *zone = kDividerZone;
      if (p.x >= e && i + 2 < n) {
        int j = i;
        while (j + 1 < n && model_.Column(j + 1)->width == 0) ++j;
        *columnPos = j;
        *zone |= 4;
      } else {
        *zone |= 2;
      }
      return true;
    }
    // Between edges the column itself is returned, with zone 0.
    if (p.x > left && p.x < e) {
      *columnPos = i;
      return true;
    }
  }
  return false;
}

bool CListImpl::GetItemRect(int row, int columnPos, RECT* out) const {
  const int first = FirstVisibleRow();
  const int view = ClientHeight() - headerHeight_;
  // Rows in view rounded up, so the partial bottom row has a rectangle too.
  const int visible = std::max(1, (view + rowHeight_ - 1) / rowHeight_);
  if (row < first || row > first + visible || !model_.Row(row)) return false;
  // The part of a row scrolled off the top shifts every row: scrollY 25 with rows of 20 moves them
  // up 5 px.
  out->top = headerHeight_ + (row - first) * rowHeight_ - (scrollY_ % rowHeight_);
  out->bottom = out->top + rowHeight_;
  out->left = -scrollX_;
  out->right = -scrollX_ + model_.TotalColumnWidth() - 1;
  if (columnPos < 0) return true;
  if (!model_.Column(columnPos)) return false;
  for (int i = 0; i < columnPos; ++i) out->left += model_.Column(i)->width;
  // Right edges are inclusive, hence the −1.
  out->right = out->left + model_.Column(columnPos)->width - 1;
  return true;
}

bool CListImpl::GetCellTextRect(int row, int columnPos, RECT* out) const {
  if (!GetItemRect(row, columnPos, out)) return false;
  // Text sits 7 px in from the cell's left (8 in the first column) and 4 px from its right, and
  // further right by the icon width plus 4 when the cell shows an image.
  out->left += 3 + (columnPos == 0 ? 1 : 0) + 4;
  out->right -= 4;
  const int index = model_.ColumnIndex(columnPos);
  if (images_ && model_.GetItemImage(row, index) >= 0) {
    int iw = 0, ih = 0;
    ImageList_GetIconSize(images_, &iw, &ih);
    out->left += iw + 4;
  }
  return true;
}

// Notifications -------------------------------------------------------------

bool CListImpl::Notify(int code, int row, int column, bool columnIsPosition) {
  ListNotify n;
  n.hdr.code = static_cast<UINT>(code);
  n.row = row;
  // A shown position is turned into the column's index; an unknown position sends 0.
  n.column = columnIsPosition ? (model_.Column(column) ? model_.ColumnIndex(column) : 0) : column;
  std::weak_ptr<bool> alive = alive_;
  SendNotify(hwnd_, &n.hdr);
  // False when the parent destroyed the list or cleared its flag while handling the notice;
  // callers then touch no members.
  return !alive.expired() && *alive.lock();
}

// Column drag and drop ------------------------------------------------------

bool CListImpl::UpdateDropPosition(POINT p) {
  dropPos_ = dropUnder_ = -1;
  int pos = -1, zone = 0;
  if (model_.headerShown && HitTestHeaderDivider(p, &pos, &zone) && model_.Column(pos)) {
    int left = -scrollX_;
    for (int i = 0; i < pos; ++i) left += model_.Column(i)->width;
    const int middle = left + model_.Column(pos)->width / 2;
    dropUnder_ = pos;
    // The drop lands on the near edge of the column under the pointer: dragging column 1 over the
    // right half of column 3 gives position 4.
    dropPos_ = p.x >= middle ? pos + 1 : pos;
    // Onto itself or just right of itself: the column would not move.
    if (dropPos_ == dragColumn_ || dropPos_ == dragColumn_ + 1) dropPos_ = -1;
  }
  if (dropPos_ < 0) {
    arrows_.Hide();
    return false;
  }
  // The marker's tips on the edge the column would land at, mid-header.
  int x = -scrollX_;
  // Sums the widths to the landing edge, so the marker's tips point at the gap the column would
  // move into.
  for (int i = 0; i < dropPos_ && i < model_.ColumnCount(); ++i) x += model_.Column(i)->width;
  POINT target{x, headerHeight_ / 2};
  ClientToScreen(hwnd_, &target);
  arrows_.Show(target);
  return true;
}

HGLOBAL CListImpl::OnRenderData(UINT format) const {
  // A zero format is refused too.
  if (format == 0 || format != headerFormat_) return nullptr;
  // The block holds only this list's window handle, which names the drag's source.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(HWND));
  void* bytes = block ? GlobalLock(block) : nullptr;
  if (!bytes) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  std::memcpy(bytes, &hwnd_, sizeof(HWND));
  GlobalUnlock(block);
  return block;
}

HWND CListImpl::HeaderDataSource(HGLOBAL block) {
  // A block too small for a handle gives no source.
  if (!block || GlobalSize(block) < sizeof(HWND)) return nullptr;
  const void* bytes = GlobalLock(block);
  if (!bytes) return nullptr;
  HWND source = nullptr;
  std::memcpy(&source, bytes, sizeof(HWND));
  GlobalUnlock(block);
  return source;
}

void CListImpl::DragColumnTo(POINT p) {
  // Near the edges the header scrolls under the dragged title.
  if (p.x < 0)
    SetScrollX(scrollX_ - 5);
  else if (p.x > ClientWidth())
    SetScrollX(scrollX_ + 5);
  // Held inside the client area, so the marker shows at an edge while the header scrolls.
  const POINT inside{std::clamp<LONG>(p.x, 0, std::max(0, ClientWidth() - 1)), p.y};
  // The drag carries the header format naming this list, as a drop from
  // elsewhere would; the target side reads the source back from it.
  HGLOBAL data = OnRenderData(headerFormat_);
  OnDragOver(HeaderDataSource(data), inside, 0, DROPEFFECT_MOVE);
  if (data) GlobalFree(data);
}

void CListImpl::EndColumnDrag() {
  columnDrag_ = false;
  dragColumn_ = dropPos_ = dropUnder_ = -1;
  arrows_.Hide();
}

std::uint32_t CListImpl::OnDragOver(HWND source, POINT p, std::uint32_t keys, std::uint32_t offered) {
  // Only a drag from this list can drop here, and only as a move, and only while there is a drop
  // position.
  if (source != hwnd_) return DROPEFFECT_NONE;  // only our own columns
  const bool droppable = UpdateDropPosition(p);
  return SettleDropEffect(true, keys, droppable ? (offered & DROPEFFECT_MOVE) : DROPEFFECT_NONE);
}

bool CListImpl::OnDrop(HWND source, POINT p) {
  if (source != hwnd_) return false;
  // A drop from this list counts as handled even where nothing moves.
  if (dragColumn_ < 0 || !UpdateDropPosition(p)) return true;
  int to = dropPos_;
  // Removing the column first shifts later ones left: column 1 dropped at position 4 under column
  // 3 goes to 3.
  if (dragColumn_ < dropUnder_ && dropPos_ != 0) --to;
  to = std::clamp(to, 0, model_.ColumnCount() - 1);
  model_.MoveColumn(dragColumn_, to);
  dropPos_ = dropUnder_ = -1;
  InvalidateRect(hwnd_, nullptr, FALSE);
  return true;
}

// Mouse ---------------------------------------------------------------------

void CListImpl::ToggleCheck(int row, int index) {
  ListCellInfo* c = model_.MutableCell(row, index);
  if (!c) return;
  // Two-state boxes go 0→1 and back. Three-state ones cycle 0→1→−1→0: negative becomes "0",
  // positive "−1", zero "1".
  const double v = ReadNumber(c->text);
  if (model_.GetItemFormat(row, index) == ITEM_FORMAT_CHECKBOX)
    c->text = v > 0 ? u"0" : u"1";
  else
    c->text = v < 0 ? u"0" : v > 0 ? u"-1" : u"1";
}

void CListImpl::OnLButtonDown(POINT p, unsigned keys) {
  HideTitleTip();
  StopScrollAnimation();
  buttonDown_ = true;
  downPoint_ = p;
  // The band's anchor is stored in document coordinates.
  downDoc_ = POINT{p.x + scrollX_, p.y + scrollY_};
  SetFocus(hwnd_);
  SetCapture(hwnd_);
  int pos = -1, zone = 0;
  if (model_.headerShown && p.y < headerHeight_) {
    if (HitTestHeaderDivider(p, &pos, &zone) && model_.Column(pos)) {
      // A divider of a column that can be resized starts a resize measured in screen coordinates;
      // a title press waits for the button's release to sort, or for a move to drag.
      if ((zone & kDividerZone) && !model_.Column(pos)->fixed) {
        SetCursor(resizeCursor_);
        resizeColumn_ = pos;
        resizeStartWidth_ = model_.Column(pos)->width;
        POINT s = p;
        ClientToScreen(hwnd_, &s);
        resizeStartX_ = s.x;
      } else {
        pressedColumn_ = pos;
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
    }
    return;
  }
  int row = -1;
  if (!HitTestItem(p, &row, &pos)) {
    // A click outside the rows drops the selection anchor.
    model_.anchorRow = -1;
    return;
  }
  if (!(keys & (MK_SHIFT | MK_CONTROL)) && pos > 0) model_.anchorRow = row;
  const std::weak_ptr<bool> alive = alive_;
  // A plain click on a row of a multi-row selection keeps the selection until the button goes up,
  // so the rows can still be dragged.
  if ((keys & (MK_SHIFT | MK_CONTROL)) || !model_.IsItemSelected(row) || model_.Selection().size() < 2)
    SelectItem(row, pos, keys);
  // Checks and links act only if the list survived the selection notice and a column was hit.
  if (alive.expired() || pos < 0) return;  // the parent may have closed the list
  const int index = model_.ColumnIndex(pos);
  const int flags = model_.GetItemFlags(row, index);
  if (flags & ITEM_FLAGS_READONLY) return;
  const int type = model_.GetItemFormat(row, index);
  if (type == ITEM_FORMAT_CHECKBOX || type == ITEM_FORMAT_CHECKBOX_3STATE) {
    ToggleCheck(row, index);
    InvalidateRect(hwnd_, nullptr, FALSE);
    Notify(LISTN_MODIFIED, row, pos);
  } else if (type == ITEM_FORMAT_HYPERLINK) {
    SetCursor(handCursor_);
    Notify(LISTN_HYPERLINK, row, pos);
  }
}

void CListImpl::OnMouseMove(POINT p, unsigned keys) {
  // A release the list never saw ends the mouse state here.
  if (!(keys & MK_LBUTTON) && buttonDown_) {
    ReleaseCapture();
    buttonDown_ = false;
  }
  if (buttonDown_) {
    if (resizeColumn_ >= 0) {
      POINT s = p;
      ClientToScreen(hwnd_, &s);
      TrackColumnResize(s.x, false);
      return;
    }
    if (pressedColumn_ >= 0) {
      // Small moves keep the press (it still sorts); leaving the pressed
      // column's span picks its title up.
      int left = -scrollX_;
      for (int i = 0; i < pressedColumn_; ++i) left += model_.Column(i)->width;
      const ListColumnInfo* col = model_.Column(pressedColumn_);
      if (!columnDrag_ && col && (p.x < left || p.x >= left + col->width)) {
        columnDrag_ = true;
        dragColumn_ = pressedColumn_;
        SetTimer(hwnd_, kBandTimer, 20, nullptr);
      }
      if (columnDrag_) DragColumnTo(p);
      return;
    }
    // A band starts only after the pointer moves more than 3 px, and only with multiple selection
    // and no open editor.
    if (!band_ && (std::abs(p.x - downPoint_.x) > 3 || std::abs(p.y - downPoint_.y) > 3) && !model_.singleSelection &&
        !editing_)
      band_ = true;
    if (band_) {
      TrackSelectionRect(p);
      AutoScrollSelection(p);
    }
    return;
  }
  int pos = -1, zone = 0;
  // Requested once per entry, so WM_MOUSELEAVE clears the hover state.
  if (!trackingLeave_) {
    TRACKMOUSEEVENT t;
    t.cbSize = sizeof t;
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = hwnd_;
    trackingLeave_ = TrackMouseEvent(&t) != 0;
  }
  if (model_.headerShown && p.y < headerHeight_) {
    HideTitleTip();
    int hot = -1, hotZone = 0;
    HitTestHeaderDivider(p, &hot, &hotZone);
    // A change of hot header column repaints only the header.
    if (hot != hotHeaderColumn_) {
      hotHeaderColumn_ = hot;
      RECT header{0, 0, ClientWidth(), headerHeight_};
      InvalidateRect(hwnd_, &header, FALSE);
    }
    if (HitTestHeaderDivider(p, &pos, &zone) && (zone & kDividerZone) && model_.Column(pos) &&
        !model_.Column(pos)->fixed)
      SetCursor(resizeCursor_);
    return;
  }
  int row = -1;
  const bool over = HitTestItem(p, &row, &pos);
  if (!over) {
    row = pos = -1;
    HideTitleTip();
  }
  SetRowTooltip(row);
  // A change of hot cell repaints the whole list.
  if (row != hotRow_ || pos != hotColumn_) {
    hotRow_ = row;
    hotColumn_ = pos;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  if (over && pos >= 0 && model_.GetItemFormat(row, model_.ColumnIndex(pos)) == ITEM_FORMAT_HYPERLINK &&
      !(model_.GetItemFlags(row, model_.ColumnIndex(pos)) & ITEM_FLAGS_READONLY))
    SetCursor(handCursor_);
  if (over && pos >= 0) ShowTitleTip(p, row, pos);
}

void CListImpl::OnLButtonUp(POINT p, unsigned keys) {
  ReleaseCapture();
  EndButtonStates();
  const bool resized = resizeColumn_ >= 0;
  // Copied before the states are cleared, so the drop and the sort below can use them.
  int pressed = pressedColumn_;
  resizeColumn_ = pressedColumn_ = -1;
  if (columnDrag_) {
    // Where the marker showed: a point past the edges counts as at the edge.
    const POINT inside{std::clamp<LONG>(p.x, 0, std::max(0, ClientWidth() - 1)), p.y};
    HGLOBAL data = OnRenderData(headerFormat_);
    OnDrop(HeaderDataSource(data), inside);
    if (data) GlobalFree(data);
    EndColumnDrag();
    // −2 stops the sort and still forces a repaint.
    pressed = -2;  // a drag sorts nothing
  }
  if (!resized && pressed >= 0) SortByColumn(pressed);
  if (resized || pressed != -1) InvalidateRect(hwnd_, nullptr, FALSE);
  buttonDown_ = false;
  // Ending a band sends no click notice.
  if (band_) {
    band_ = false;
    InvalidateRect(hwnd_, nullptr, FALSE);
    return;
  }
  int row = -1, pos = -1;
  const bool over = HitTestItem(p, &row, &pos);
  const std::weak_ptr<bool> alive = alive_;
  // A plain release on a row of a multi-row selection narrows it to that row.
  if (over && model_.IsItemSelected(row) && model_.Selection().size() > 1 && !(keys & (MK_SHIFT | MK_CONTROL)))
    SelectItem(row, pos, 0);
  // LISTN_LCLICK goes out even outside the rows, with −1 for what was not hit.
  if (!alive.expired()) Notify(LISTN_LCLICK, row, pos);
}

bool CListImpl::AutoSizeColumn(int pos) {
  const ListColumnInfo* col = model_.Column(pos);
  if (!col || col->fixed) return false;
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font_);
  auto width = [dc](const std::u16string& s) {
    SIZE sz{};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz);
    return static_cast<int>(sz.cx);
  };
  // The widest of the title and every cell, plus 20 px, plus the icon width for cells with an
  // image: an 80 px text with a 16 px icon gives 116.
  int best = width(col->title) + 20;
  int iw = 0, ih = 0;
  if (images_) ImageList_GetIconSize(images_, &iw, &ih);
  for (int r = 0; r < model_.RowCount(); ++r) {
    const ListCellInfo* c = model_.Cell(r, col->index);
    if (!c) continue;
    best = std::max(best, width(c->text) + 20 + (images_ && c->image >= 0 ? iw : 0));
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  return SetColumnWidth(pos, best);
}

void CListImpl::OnLButtonDblClk(POINT p, unsigned keys) {
  const std::weak_ptr<bool> alive = alive_;
  // The second press of a double click arrives only as this message, so the press handling runs
  // first.
  OnLButtonDown(p, keys);
  if (alive.expired()) return;
  int pos = -1, zone = 0;
  // A double click on a divider sizes that column to fit.
  if (HitTestHeaderDivider(p, &pos, &zone) && (zone & kDividerZone)) AutoSizeColumn(pos);
  int row = -1;
  HitTestItem(p, &row, &pos);
  Notify(LISTN_DBLCLICK, row, pos);
}

void CListImpl::OnRButtonDown(POINT p, unsigned keys) {
  StopScrollAnimation();
  HideTitleTip();
  SetFocus(hwnd_);
  int row = -1, pos = -1;
  // A right click on a selected row keeps the selection, so a menu can act on all of it.
  if (HitTestItem(p, &row, &pos) && !model_.IsItemSelected(row)) SelectItem(row, pos, keys);
}

void CListImpl::OnRButtonUp(POINT p) {
  int row = -1, pos = -1;
  // A right release outside the rows clears the selection before the parent hears of it.
  if (!HitTestItem(p, &row, &pos)) ClearSelection();
  Notify(LISTN_RCLICK, row, pos);
}

// Keyboard and scrolling ----------------------------------------------------

void CListImpl::OnKeyDown(UINT vk) {
  StopScrollAnimation();
  HideTitleTip();
  // While a column title is dragged, only Escape is heard.
  if (columnDrag_) {
    if (vk == VK_ESCAPE) {
      // The drag ends where it began: nothing moves, nothing sorts.
      EndColumnDrag();
      pressedColumn_ = -1;
      buttonDown_ = false;
      EndButtonStates();
      ReleaseCapture();
      InvalidateRect(hwnd_, nullptr, FALSE);
    }
    return;
  }
  const bool ctrl = Ctrl(), shift = Shift();
  const int rows = model_.RowCount();
  const int n = rowHeight_ > 0 ? (ClientHeight() - headerHeight_) / rowHeight_ : 0;
  int focus = model_.focusRow;
  int row = -1;
  switch (vk) {
    case VK_TAB:
      // Ctrl+Tab is ignored; Tab moves along the row when cells have the focus, and Shift+Tab
      // moves back.
      if (ctrl) return;
      if (model_.cellFocus)
        model_.focusColumn =
            shift ? std::max(model_.focusColumn - 1, 0) : std::min(model_.focusColumn + 1, model_.ColumnCount() - 1);
      SelectItem(model_.focusRow, model_.focusColumn, shift ? MK_SHIFT : 0);
      return;
    case VK_PRIOR:
      // Page keys move by the whole rows in view: 10 rows with focus 25 gives 16 for Page Up and
      // 34 for Page Down.
      row = std::max(0, focus - std::max(n, 1) + 1);
      break;
    case VK_NEXT:
      row = std::min(rows - 1, focus + std::max(n - 1, 0));
      break;
    case VK_END:
      row = rows - 1;
      break;
    case VK_HOME:
      row = 0;
      break;
    case VK_UP:
      row = std::max(0, focus - 1);
      break;
    case VK_DOWN:
      row = std::min(rows - 1, focus + 1);
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (model_.cellFocus) {
        model_.focusColumn = std::clamp(model_.focusColumn + (vk == VK_LEFT ? -1 : 1), 0, model_.ColumnCount() - 1);
        // Ctrl moves the focused cell without selecting it.
        if (!ctrl) SelectItem(model_.focusRow, model_.focusColumn, shift ? MK_SHIFT : 0);
      } else {
        SetScrollX(scrollX_ + (vk == VK_LEFT ? -1 : 1) * (ctrl ? 50 : 5));
      }
      return;
    case VK_SPACE: {
      // Without a focus column, column index 0 is toggled.
      const int index = model_.focusColumn >= 0 ? model_.ColumnIndex(model_.focusColumn) : 0;
      const int type = model_.GetItemFormat(focus, index);
      if ((type == ITEM_FORMAT_CHECKBOX || type == ITEM_FORMAT_CHECKBOX_3STATE) &&
          !(model_.GetItemFlags(focus, index) & ITEM_FLAGS_READONLY)) {
        ToggleCheck(focus, index);
        InvalidateRect(hwnd_, nullptr, FALSE);
        Notify(LISTN_MODIFIED, focus, model_.FindColumnPosition(index));
      }
      return;
    }
    default:
      if (vk == 'A' && ctrl) {
        model_.SelectAll();
        InvalidateRect(hwnd_, nullptr, FALSE);
        return;
      }
      if (vk >= 'A' && vk <= 'Z' && !ctrl) {
        std::optional<SelectedNotice> notice;
        // Letters look up a row as typed; Ctrl+A selects all.
        const int found = model_.TypeToFind(static_cast<char16_t>(vk), platform::MessageClock::Now(), &notice);
        if (found >= 0) {
          EnsureVisible(found, -1);
          if (notice) Notify(LISTN_SELECTED, notice->row, notice->columnPos);
        }
      }
      return;
  }
  // Ctrl with a movement key moves the focus and scrolls without selecting.
  if (row < 0 || rows == 0) return;
  model_.focusRow = row;
  EnsureVisible(row, model_.focusColumn);
  if (!ctrl) SelectItem(row, model_.focusColumn, shift ? MK_SHIFT : 0);
}

void CListImpl::OnVScroll(int code) {
  CloseEditor();
  HideTitleTip();
  // Lines and pages are in pixels; SB_BOTTOM runs past the range and SetScrollY clamps it.
  const int page = ClientHeight() - headerHeight_;
  int y = scrollY_;
  switch (code) {
    case SB_LINEUP:
      y = std::max(y - rowHeight_, 0);
      break;
    case SB_LINEDOWN:
      y += rowHeight_;
      break;
    case SB_PAGEUP:
      y = std::max(y - page, 0);
      break;
    case SB_PAGEDOWN:
      y += page;
      break;
    case SB_TOP:
      y = 0;
      break;
    case SB_BOTTOM:
      y = model_.RowCount() * rowHeight_;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si{};
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd_, SB_VERT, &si);
      // A thumb left where it is changes nothing.
      if (si.nTrackPos == scrollY_) return;
      y = si.nTrackPos;
      break;
    }
    case SB_ENDSCROLL:
      // Ends one scroll sequence; the next line or page step may animate again.
      animFlag_ = false;
      return;
    default:
      return;
  }
  // The first row is taken before scrolling, so the animation runs from the old view to the new.
  const int from = FirstVisibleRow();
  SetScrollY(y);
  const bool jump = code == SB_TOP || code == SB_BOTTOM || code == SB_THUMBTRACK || code == SB_THUMBPOSITION;
  // Only line and page steps animate, and only the first of a sequence; a held arrow then scrolls
  // directly.
  if (!smoothScroll_ || jump || animFlag_) {
    StopScrollAnimation();
    return;
  }
  StartScrollAnimation(from, FirstVisibleRow());
  animFlag_ = true;
}

void CListImpl::OnHScroll(int code) {
  StopScrollAnimation();
  CloseEditor();
  HideTitleTip();
  const int total = model_.TotalColumnWidth();
  const int w = ClientWidth();
  int x = scrollX_;
  switch (code) {
    // Lines are 5 px, pages the client width; SetScrollX clamps the result.
    case SB_LINELEFT:
      x = std::max(x - 5, 0);
      break;
    case SB_LINERIGHT:
      x = std::min(x + 5, total - 1);
      break;
    case SB_PAGELEFT:
      x = std::max(x - w, 0);
      break;
    case SB_PAGERIGHT:
      x = std::min(x + w, total - 1);
      break;
    case SB_LEFT:
      x = 0;
      break;
    case SB_RIGHT:
      x = w;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si{};
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd_, SB_HORZ, &si);
      x = si.nTrackPos;
      break;
    }
    default:
      return;
  }
  SetScrollX(x);
}

void CListImpl::OnMouseWheel(int delta) {
  CloseEditor();
  HideTitleTip();
  // A notch is 120: with 3 lines and rows of 20 it scrolls 60 px, and a half notch scrolls one row
  // (180/120). A negative delta scrolls down.
  const int rows = delta * wheelLines_ / 120;
  int y = scrollY_ - rows * rowHeight_;
  if (y <= 0 && delta > 0) y = 0;
  SetScrollY(y);
}

// Messages ------------------------------------------------------------------

LRESULT CListImpl::WndProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<CListImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The object exists from WM_NCCREATE, before WM_CREATE runs Initialise through Handle.
  if (m == WM_NCCREATE) {
    self = new CListImpl(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return DefWindowProcW(hwnd, m, w, l);
  }
  if (m == WM_NCDESTROY) {
    // The pointer is cleared before the delete, so any later message goes to DefWindowProcW.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete self;
    return DefWindowProcW(hwnd, m, w, l);
  }
  if (!self) return DefWindowProcW(hwnd, m, w, l);
  return self->Handle(m, w, l);
}

LRESULT CListImpl::Handle(UINT m, WPARAM w, LPARAM l) {
  // Every message goes to the tooltip first, so it can see mouse moves.
  platform::RelayToTooltip(tooltip_, hwnd_, m, w, l);
  switch (m) {
    case WM_CREATE:
      return Initialise() ? 0 : -1;
    case WM_DESTROY:
      // Children, timers and the animation go while the window still exists.
      arrows_.Destroy();
      StopScrollAnimation(false);
      EndButtonStates();
      KillTimer(hwnd_, kEditTimer);
      edit_.Destroy();
      combo_.Destroy();
      date_.Destroy();
      tip_.Destroy();
      if (tooltip_) DestroyWindow(tooltip_);
      tooltip_ = nullptr;
      return 0;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const ListNotify*>(l);
      // Only an end of edit from one of the list's own editors is taken here; other notices are
      // reflected.
      if (n && static_cast<int>(n->hdr.code) == LISTN_ENDEDIT && n->hdr.hwndFrom &&
          (n->hdr.hwndFrom == edit_.Window() || n->hdr.hwndFrom == combo_.Window() ||
           n->hdr.hwndFrom == date_.Window())) {
        OnEndEdit(*n);
        return 0;
      }
      LRESULT result = 0;
      if (platform::ReflectNotification(hwnd_, m, w, l, &result)) return result;
      return 0;
    }
    case WM_COMMAND: {
      // The combo editor hears its own focus loss this way.
      LRESULT result = 0;
      if (platform::ReflectNotification(hwnd_, m, w, l, &result)) return result;
      return 0;
    }
    case WM_SIZE:
      // The editor's rectangle would no longer match the cell, so it closes.
      StopScrollAnimation();
      CloseEditor();
      ResetScrollBars();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      HideTitleTip();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_CANCELMODE:
      // Drops every mouse mode: capture, resize, press, drag and band.
      if (buttonDown_) ReleaseCapture();
      EndButtonStates();
      EndColumnDrag();
      HideTitleTip();
      buttonDown_ = band_ = false;
      pressedColumn_ = resizeColumn_ = -1;
      return 0;
    case WM_GETDLGCODE:
      // Tab moves between cells of a grid; a list of rows lets it go on to
      // the next control, or the keyboard would stay in it
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (model_.cellFocus ? DLGC_WANTTAB : 0);
    case WM_ERASEBKGND:
      // Nonzero tells the system the background is erased, so it is not erased before WM_PAINT.
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_PRINTCLIENT: {
      RECT r;
      GetClientRect(hwnd_, &r);
      DoPaint(reinterpret_cast<HDC>(w), r);
      return 0;
    }
    case WM_LBUTTONDOWN:
      OnLButtonDown(PointOf(l), static_cast<unsigned>(w));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(PointOf(l), static_cast<unsigned>(w));
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(PointOf(l), static_cast<unsigned>(w));
      return 0;
    case WM_RBUTTONDOWN:
      OnRButtonDown(PointOf(l), static_cast<unsigned>(w));
      return 0;
    case WM_RBUTTONUP:
      OnRButtonUp(PointOf(l));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(PointOf(l), static_cast<unsigned>(w));
      return 0;
    case WM_MOUSELEAVE:
      trackingLeave_ = false;
      if (hotHeaderColumn_ >= 0) {
        hotHeaderColumn_ = -1;
        RECT header{0, 0, ClientWidth(), headerHeight_};
        InvalidateRect(hwnd_, &header, FALSE);
      }
      if (hotRow_ >= 0) {
        hotRow_ = hotColumn_ = -1;
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(w));
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(w));
      return 0;
    case WM_SYSKEYDOWN:
      HideTitleTip();
      // Falls through to DefWindowProcW, so Alt keys still reach the system.
      break;
    case WM_VSCROLL:
      OnVScroll(LOWORD(w));
      return 0;
    case WM_HSCROLL:
      OnHScroll(LOWORD(w));
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(GET_WHEEL_DELTA_WPARAM(w));
      return 0;
    case kSysColorChange:
    case kSettingChange:
    case kFontChange:
      // Colours, fonts and heights reload, and the scroll bars follow the new row height.
      LoadSettings();
      ResetScrollBars();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, m, w, l);
}

}  // namespace listctrl
