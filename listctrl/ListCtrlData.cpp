/*
 * Holds the list's columns and rows and works out selection, focus, sort order and type-to-find
 * from them, with no window involved. Columns are stored in display order, but each keeps the
 * index it was added with. Cells inside a row are addressed by that index, so moving a column
 * never touches row data. Rows are known only by their current number, so every insert, delete or
 * sort must shift or clear the selection, focus and anchor numbers that refer to them.
 * rowsChangedSinceSort_ links the row methods to SortByColumn, which uses it to decide whether a
 * repeated header click can simply reverse the rows.
 */
#include "listctrl/ListCtrlData.h"

#include <algorithm>
#include <cstdio>

#include "platform/gui/Window.h"

namespace listctrl {

// Settles conflicting flags by precedence: centre beats right and right beats left, and date-only
// beats time-only. Numeric types drop upper-casing, other types drop the negative and operator
// flags, and an editable combo drops the date, time and show-none flags. Example:
// CENTRE|RIGHT|LEFT becomes CENTRE alone.
int NormaliseFlags(int f) {
  if (f & ITEM_FLAGS_CENTRE) f &= ~(ITEM_FLAGS_LEFT | ITEM_FLAGS_RIGHT);
  if (f & ITEM_FLAGS_RIGHT) f &= ~ITEM_FLAGS_LEFT;
  if (f & ITEM_FLAGS_DATE_ONLY) f &= ~ITEM_FLAGS_TIME_ONLY;
  if (f & (ITEM_FLAGS_NUMBER | ITEM_FLAGS_FLOAT))
    f &= ~ITEM_FLAGS_UPPERCASE;
  else
    f &= ~(ITEM_FLAGS_NEGATIVE | ITEM_FLAGS_OPERATORS);
  if (f & ITEM_FLAGS_EDITABLE_COMBO) f &= ~(ITEM_FLAGS_DATE_ONLY | ITEM_FLAGS_TIME_ONLY | ITEM_FLAGS_SHOW_NONE);
  return f;
}

// Writes the fields as zero-padded digits: four for the year and two each for month, day, hour,
// minute and second. Because the width is fixed, the 14-character texts of in-range values sort by
// time under LessByCodeUnits.
std::u16string FormatCellDate(const ListDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// Reads the fields back at the offsets FormatCellDate writes them. Any non-empty text returns
// true; empty text returns false with every field zero.
bool ParseCellDate(const std::u16string& text, ListDateTime* out) {
  *out = ListDateTime{};
  if (text.empty()) return false;
  // Each field stops at its width, at the end of the text or at the first non-digit, so a field
  // cut short reads as the digits before the cut, or 0. For example, text of only four digits sets
  // the year and leaves the rest 0.
  auto part = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len && i < text.size(); ++i) {
      if (text[i] < u'0' || text[i] > u'9') break;
      v = v * 10 + (text[i] - u'0');
    }
    return static_cast<WORD>(v);
  };
  // Day of week and milliseconds keep the zero from the reset above.
  out->year = part(0, 4);
  out->month = part(4, 2);
  out->day = part(6, 2);
  out->hour = part(8, 2);
  out->minute = part(10, 2);
  out->second = part(12, 2);
  return true;
}

bool LessByCodeUnits(const std::u16string& a, const std::u16string& b) {
  // char16_t compares unsigned, and the shorter prefix sorts first.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Columns -------------------------------------------------------------------

bool CListCtrlData::AddColumn(const std::u16string& title, int width, int image, bool fixed, int type, int flags,
                              int imageWidth) {
  // Capped at kMaxElements columns, which keeps the int casts of sizes and positions in range.
  if (columns_.size() + 1 > kMaxElements) return false;
  ListColumnInfo c;
  c.title = title;
  c.width = width;
  c.image = image;
  c.fixed = fixed ? 1 : 0;
  c.type = type;
  c.flags = flags;
  // A column with a picture but no title gets the picture's width plus 5 instead of the width
  // passed, and is centred.
  if (title.empty() && image >= 0) {
    c.width = imageWidth + 5;
    c.flags |= ITEM_FLAGS_CENTRE;
  }
  // Normalised after the centre flag is added, so centre wins over any left or right flag passed.
  c.flags = NormaliseFlags(c.flags);
  // The index is the position at add time and never changes. MoveColumn carries it with the
  // record, and cells and sortColumn refer to the column by it.
  c.index = static_cast<int>(columns_.size());
  columns_.push_back(std::move(c));
  return true;
}

const ListColumnInfo* CListCtrlData::Column(int pos) const {
  return pos >= 0 && pos < ColumnCount() ? &columns_[static_cast<std::size_t>(pos)] : nullptr;
}
ListColumnInfo* CListCtrlData::MutableColumn(int pos) {
  return pos >= 0 && pos < ColumnCount() ? &columns_[static_cast<std::size_t>(pos)] : nullptr;
}
int CListCtrlData::ColumnIndex(int pos) const {
  const ListColumnInfo* c = Column(pos);
  return c ? c->index : 0;
}
// Linear scan from position 0; the first column carrying the index wins.
int CListCtrlData::FindColumnPosition(int index) const {
  for (int i = 0; i < ColumnCount(); ++i)
    if (columns_[static_cast<std::size_t>(i)].index == index) return i;
  return -1;
}
bool CListCtrlData::SetColumnWidth(int pos, int width) {
  ListColumnInfo* c = MutableColumn(pos);
  if (!c) return false;
  // A negative width is stored as 0.
  if (!c->fixed) c->width = std::max(0, width);
  return true;
}
// Sums every column, zero-width ones included; DrawList uses the total as the row rectangle's
// width.
int CListCtrlData::TotalColumnWidth() const {
  int w = 0;
  for (const auto& c : columns_) w += c.width;
  return w;
}
// `to` is the position after removal: with [A, B, C], MoveColumn(0, 2) erases A and inserts it at
// the end, giving [B, C, A].
bool CListCtrlData::MoveColumn(int from, int to) {
  if (!Column(from) || to < 0 || to >= ColumnCount()) return false;
  ListColumnInfo c = std::move(columns_[static_cast<std::size_t>(from)]);
  columns_.erase(columns_.begin() + from);
  columns_.insert(columns_.begin() + to, std::move(c));
  return true;
}

// Rows ----------------------------------------------------------------------

int CListCtrlData::InsertItem(const std::u16string& text, int image, int type, int flags) {
  // Appends. The new row's number is the old row count, so no selection, focus or anchor row needs
  // to move.
  return PutRow(rows_.size(), text, image, type, flags);
}

// Every cell of the new row takes the same normalised type and flags and the current colours. The
// row gets one cell per column existing now, indexed by column index.
int CListCtrlData::PutRow(std::size_t at, const std::u16string& text, int image, int type, int flags) {
  // A row needs a cell per column; without columns there is nowhere to put it.
  if (columns_.empty() || rows_.size() + 1 > kMaxElements) return -1;
  flags = NormaliseFlags(flags);
  auto r = std::make_unique<ListRowInfo>();
  r->cells.resize(columns_.size());
  for (auto& cell : r->cells) {
    cell.type = type;
    cell.flags = flags;
    cell.background = windowColour;
    cell.textColour = windowTextColour;
  }
  // cells[0] belongs to column index 0, the first column added, wherever that column now stands.
  r->cells[0].text = text;
  r->cells[0].image = image;
  rows_.insert(at, std::move(r));
  // Any new row may break the current order, so the next click on the sort column sorts afresh
  // instead of reversing.
  rowsChangedSinceSort_ = true;
  return static_cast<int>(at);
}

int CListCtrlData::InsertItemAt(int at, const std::u16string& text, int image, int type, int flags) {
  // `at` may equal the row count, which appends.
  if (at < 0 || at > RowCount()) return -1;
  const bool last = at == RowCount();
  if (PutRow(static_cast<std::size_t>(at), text, image, type, flags) < 0) return -1;
  // Appending leaves every existing row number unchanged, so nothing below needs shifting.
  if (last) return at;
  std::set<int> moved;
  // Numbers at or past `at` grow by one to follow their rows: with selection {1, 3}, inserting at
  // 2 gives {1, 4}.
  for (int s : selection_) moved.insert(s >= at ? s + 1 : s);
  selection_ = std::move(moved);
  // A focus or anchor of -1 is always below `at` and stays as it is.
  if (focusRow >= at) ++focusRow;
  if (anchorRow >= at) ++anchorRow;
  return at;
}

// Returns the deque's raw pointer. The row stays owned by rows_ and lives until it is erased or
// cleared.
const ListRowInfo* CListCtrlData::Row(int row) const {
  return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}
ListRowInfo* CListCtrlData::MutableRow(int row) {
  return row >= 0 && row < RowCount() ? rows_[static_cast<std::size_t>(row)] : nullptr;
}
const ListCellInfo* CListCtrlData::Cell(int row, int index) const {
  const ListRowInfo* r = Row(row);
  // A row holds cells only for the columns that existed when it was made, so index is checked
  // against the row's own cell count, not ColumnCount.
  if (!r || index < 0 || index >= static_cast<int>(r->cells.size())) return nullptr;
  return &r->cells[static_cast<std::size_t>(index)];
}
ListCellInfo* CListCtrlData::MutableCell(int row, int index) {
  // Reuses the const lookup and its range checks; casting the const away is sound because this
  // object is not const.
  return const_cast<ListCellInfo*>(static_cast<const CListCtrlData*>(this)->Cell(row, index));
}
bool CListCtrlData::SetCellText(int row, int index, const std::u16string& text) {
  ListCellInfo* c = MutableCell(row, index);
  if (!c) return false;
  c->text = text;
  // sortColumn holds the displayed index while the sort reads the key column, so both sides are
  // mapped first. In owner mode 1 with a column of index 9 present and sortColumn 1, editing cell
  // 9 marks the order stale and editing cell 1 does not.
  if (sortColumn >= 0 && index == SortKeyColumn(sortColumn)) rowsChangedSinceSort_ = true;
  return true;
}
bool CListCtrlData::SetCellImage(int row, int index, int image) {
  ListCellInfo* c = MutableCell(row, index);
  if (!c) return false;
  c->image = image;
  return true;
}
bool CListCtrlData::SetCellDate(int row, int index, const ListDateTime& t) {
  // Stored as the 14-digit text, so the same staleness rule applies as for any other text.
  return SetCellText(row, index, FormatCellDate(t));
}
std::u16string CListCtrlData::GetItemText(int row, int index) const {
  const ListCellInfo* c = Cell(row, index);
  return c ? c->text : std::u16string();
}
bool CListCtrlData::GetItemDate(int row, int index, ListDateTime* out) const {
  const ListCellInfo* c = Cell(row, index);
  // On a missing cell *out is zeroed as well, so callers can read it either way.
  if (!c) {
    *out = ListDateTime{};
    return false;
  }
  return ParseCellDate(c->text, out);
}
int CListCtrlData::GetItemFormat(int row, int index) const {
  const ListCellInfo* c = Cell(row, index);
  // A cell type of 0 means the cell inherits. The column is found by index, not by position, and a
  // missing column gives ITEM_FORMAT_NONE.
  if (c && c->type != 0) return c->type;
  const ListColumnInfo* col = Column(FindColumnPosition(index));
  return col ? col->type : ITEM_FORMAT_NONE;
}
int CListCtrlData::GetItemFlags(int row, int index) const {
  const ListCellInfo* c = Cell(row, index);
  // As with the format, flags of 0 inherit the column's flags.
  if (c && c->flags != 0) return c->flags;
  const ListColumnInfo* col = Column(FindColumnPosition(index));
  return col ? col->flags : 0;
}
std::vector<std::u16string> CListCtrlData::GetItemChoices(int row, int index) const {
  const ListCellInfo* c = Cell(row, index);
  // An empty choice list inherits the column's list.
  if (c && !c->choices.empty()) return c->choices;
  const ListColumnInfo* col = Column(FindColumnPosition(index));
  return col ? col->choices : std::vector<std::u16string>{};
}
int CListCtrlData::GetItemImage(int row, int index) const {
  const ListCellInfo* c = Cell(row, index);
  return c ? c->image : -1;
}

bool CListCtrlData::DeleteItem(int row) {
  if (!Row(row)) return false;
  // Erasing deletes the row object through RowDeque, so any pointer to it from Row or Cell is no
  // longer valid.
  rows_.erase(static_cast<std::size_t>(row));
  // Row numbers are the rows' only identity: every number after the removed
  // row moves up with its row, and numbers of the removed row are dropped.
  std::set<int> moved;
  // Example: with selection {2, 5, 7}, deleting row 5 gives {2, 6}.
  for (int s : selection_) {
    if (s < row) moved.insert(s);
    if (s > row) moved.insert(s - 1);
  }
  selection_ = std::move(moved);
  // A focus or anchor on the removed row becomes -1. The sort flag is not touched, because
  // removing a row leaves the others in order.
  auto follow = [row](int& r) {
    if (r == row)
      r = -1;
    else if (r > row)
      --r;
  };
  follow(focusRow);
  follow(anchorRow);
  return true;
}

void CListCtrlData::RemoveAllRows() {
  rows_.clear();
  selection_.clear();
  focusRow = anchorRow = -1;
  focusColumn = -1;
  // Set so that the first sort after refilling sorts rather than reverses.
  rowsChangedSinceSort_ = true;
}

// Selection -----------------------------------------------------------------

std::optional<SelectedNotice> CListCtrlData::SelectItem(int row, int columnPos, unsigned keys, bool* refused) {
  // *refused is written before the early return, so the caller learns of an out-of-range row even
  // though no notice comes back.
  if (refused) *refused = !Row(row);
  if (!Row(row)) return std::nullopt;
  // Shift makes a range only in multiple selection. With single selection, a shift-click acts as a
  // plain click, or as a ctrl click when Ctrl is also held.
  const bool range = (keys & MK_SHIFT) && !singleSelection;
  // Ctrl toggles the row. In single selection the selection is cleared first, so the erase below
  // finds nothing and the row is always selected. Toggling a row off moves focus and anchor to it
  // but sends no notice.
  if ((keys & MK_CONTROL) && !range) {
    if (singleSelection) selection_.clear();
    anchorRow = focusRow = row;
    if (selection_.erase(row)) return std::nullopt;
    selection_.insert(row);
    // The focus column is kept only while at most one row is selected; -1 marks a multi-row
    // selection.
    focusColumn = selection_.size() <= 1 ? columnPos : -1;
    return SelectedNotice{row, focusColumn};
  }
  // A plain click on the one selected row only moves the focus column and sends no notice.
  if (selection_.size() == 1 && *selection_.begin() == row) {
    anchorRow = focusRow = row;
    focusColumn = columnPos;
    return std::nullopt;
  }
  selection_.clear();
  // Shift keeps the anchor, so successive shift-clicks grow and shrink ranges from the same row; a
  // plain click moves the anchor to the clicked row.
  if (range) {
    // Without a valid anchor the range starts at the clicked row. Example: anchor 2, shift-click
    // on 5 selects rows 2 to 5 with focus 5 and focus column -1, since four rows are selected.
    if (!Row(anchorRow)) anchorRow = row;
    for (int r = std::min(anchorRow, row); r <= std::max(anchorRow, row); ++r) selection_.insert(r);
  } else {
    selection_.insert(row);
    anchorRow = row;
  }
  focusRow = row;
  focusColumn = selection_.size() <= 1 ? columnPos : -1;
  return SelectedNotice{row, focusColumn};
}

void CListCtrlData::ClearSelection() {
  selection_.clear();
  // Focus and anchor go with the selection, so GetFocusItem returns -1 until something is selected
  // again.
  focusRow = focusColumn = anchorRow = -1;
}

// Adds to the existing selection; focus and anchor are left as they are.
void CListCtrlData::SelectAll() {
  if (singleSelection) return;
  for (int r = 0; r < RowCount(); ++r) selection_.insert(r);
}

void CListCtrlData::SelectRows(int top, int bottom) {
  // The anchor is set to the top row only when nothing was selected before, so a range grown from
  // an earlier selection keeps its anchor. Focus goes to the bottom row.
  const bool wasEmpty = selection_.empty();
  selection_.clear();
  top = std::max(top, 0);
  bottom = std::min(bottom, RowCount() - 1);
  for (int r = top; r <= bottom; ++r) selection_.insert(r);
  // Clamping can leave nothing, for example when top is past the last row or the list is empty;
  // focus and its column then stay as they were.
  if (selection_.empty()) {
    anchorRow = -1;
    return;
  }
  if (wasEmpty) anchorRow = *selection_.begin();
  focusRow = *selection_.rbegin();
  focusColumn = -1;
}

// The column is reported only in cell-focus mode. A focus row that is not selected falls back to
// the lowest selected row, with column -1.
int CListCtrlData::GetFocusItem(int* columnPos) const {
  if (columnPos) *columnPos = -1;
  if (selection_.count(focusRow)) {
    if (columnPos && cellFocus) *columnPos = focusColumn;
    return focusRow;
  }
  return selection_.empty() ? -1 : *selection_.begin();
}

// Sorting -------------------------------------------------------------------

int CListCtrlData::SortKeyColumn(int index) const {
  // Columns 1 and 2 of the participant list sort by hidden key columns 9
  // and 10. Columns are named by index, never by position: a column dragged
  // to another place keeps its own key.
  if (ownerMode != 1 && ownerMode != 2) return index;
  // The key column is used only when it exists; otherwise the column sorts by its own texts.
  if (index == 1 && FindColumnPosition(9) >= 0) return 9;
  if (index == 2 && FindColumnPosition(10) >= 0) return 10;
  return index;
}

bool CListCtrlData::SortByColumn(int pos) {
  // Refused when the header is hidden, click sorting is off or the position is out of range;
  // nothing changes then.
  if (!headerShown || !sortOnClick || !Column(pos)) return false;
  const bool mapped = ownerMode == 1 || ownerMode == 2;
  // The mapping stays local so that a refused sort keeps the remembered
  // column.
  const int index = SortKeyColumn(ColumnIndex(pos));
  // sortColumn holds the displayed index, so it is mapped the same way before comparing. A click
  // on a column whose key equals the last sort's key counts as the same column.
  int remembered = sortColumn >= 0 ? SortKeyColumn(sortColumn) : sortColumn;

  // A row with no cell at the key index sorts as empty text, before all others. The static empty
  // string keeps the returned reference valid.
  auto key = [index](const ListRowInfo& r) -> const std::u16string& {
    static const std::u16string empty;
    return index < static_cast<int>(r.cells.size()) ? r.cells[static_cast<std::size_t>(index)].text : empty;
  };
  // Reorders only the pointers in rows_ by their rows' key texts; the row objects stay where they
  // are in memory.
  auto sortAscendingRows = [&] {
    std::sort(rows_.begin(), rows_.end(),
              [&](const auto& a, const auto& b) { return LessByCodeUnits(key(*a), key(*b)); });
  };
  bool ascending = true;
  // The same column again flips the direction. With no rows changed since the last sort, the rows
  // are already in order and a reverse is enough.
  if (index == remembered) {
    ascending = !sortAscending;
    if (rowsChangedSinceSort_) {
      // New rows since the last sort: they are in no order a reversal could fix.
      sortAscendingRows();
      if (!ascending) std::reverse(rows_.begin(), rows_.end());
    } else {
      std::reverse(rows_.begin(), rows_.end());
    }
  } else {
    // A different column always starts ascending.
    sortAscendingRows();
  }
  sortAscending = ascending;
  remembered = index;
  // A key column 9 or 10 is remembered as the column 1 or 2 it stands for, so the header arrow and
  // later edits refer to the visible column.
  if (mapped && remembered == 9)
    remembered = 1;
  else if (mapped && remembered == 10)
    remembered = 2;
  sortColumn = remembered;
  // Cleared after every sort so that the next click on the same column can reverse.
  rowsChangedSinceSort_ = false;
  // Row numbers now name other rows, so the selection, focus and anchor are dropped rather than
  // left pointing at the wrong rows.
  ClearSelection();
  return true;
}

// Type-to-find --------------------------------------------------------------

namespace {
// Folds ASCII letters only; other code units compare as they are.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
// Case-blind prefix test; a prefix longer than the text never matches.
bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}
}  // namespace

// Only A to Z start or extend a search. Any other key returns -1 and leaves the search state
// untouched.
int CListCtrlData::TypeToFind(char16_t key, std::uint64_t nowMs, std::optional<SelectedNotice>* notice) {
  if (notice) notice->reset();
  if (key < u'A' || key > u'Z') return -1;
  // The sort column wherever it now stands; the first one before any sort.
  const int sortPos = sortColumn < 0 ? -1 : FindColumnPosition(sortColumn);
  // ColumnIndex turns the position back into the cell index that GetItemText needs.
  const int index = ColumnIndex(sortPos < 0 ? 0 : sortPos);
  int start = 0;
  // A first key, or one more than 799 ms after the last, starts a new text. Pressing the letter
  // the old text began with searches on past the focus row, so repeated presses step through the
  // rows with that letter. The difference is unsigned, so a clock that runs backwards also starts
  // a new text.
  if (!anyKey_ || nowMs - lastKeyMs_ > 799) {
    if (!searchText_.empty() && searchText_[0] == key) start = focusRow + 1;
    searchText_.assign(1, key);
  } else if (!searchText_.empty() && searchText_[0] == key) {
    start = focusRow + 1;
  } else {
    searchText_ += key;
    // A longer text that the focus row still matches keeps that row, with no search, no
    // reselection and no notice.
    if (searchText_.size() >= 2 && StartsWithNoCase(GetItemText(focusRow, index), searchText_)) {
      lastKeyMs_ = nowMs;
      return focusRow;
    }
  }
  anyKey_ = true;
  lastKeyMs_ = nowMs;
  // focusRow -1 gives a start of 0. Focus on the last row gives RowCount, which goes straight to
  // the wrap-around loop.
  start = std::clamp(start, 0, RowCount());
  int found = -1;
  for (int r = start; r < RowCount() && found < 0; ++r)
    if (StartsWithNoCase(GetItemText(r, index), searchText_)) found = r;
  // Wraps to the top, so rows above the start are searched last. Example: rows Anna, Ben, Bert,
  // focus on Ben and text B after a pause start at row 2 and find Bert.
  for (int r = 0; r < RowCount() && found < 0; ++r)
    if (StartsWithNoCase(GetItemText(r, index), searchText_)) found = r;
  if (found >= 0) {
    // Selected as by a plain click at the current focus column; the notice is empty when the row
    // was already the only one selected.
    auto n = SelectItem(found, focusColumn, 0);
    if (notice) *notice = n;
  }
  return found;
}

}  // namespace listctrl
