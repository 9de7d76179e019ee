#pragma once
// The list's data and the state that follows from it: columns, rows, the
// selection with its focus and anchor, sorting and type-to-find. It knows
// nothing of windows, so the rules are checked without a screen; the window
// (CListImpl) asks it and paints what it says. UI thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "listctrl/ListTypes.h"

namespace listctrl {

// A selection change the parent is told of with LISTN_SELECTED.
struct SelectedNotice {
  int row;
  int columnPos;  // -1 when more than one row is selected
};

// Rows held by plain pointer in a deque that owns them: a row put at the top
// of a long list, as a newcomer is, moves the few rows above it; one taken
// from the middle, as a leaver is, moves the shorter side as blocks of
// plain pointers (owning pointers moved one by one cost most of a leave).
class RowDeque {
 public:
  RowDeque() = default;
  RowDeque(const RowDeque&) = delete;
  RowDeque& operator=(const RowDeque&) = delete;
  RowDeque(RowDeque&& other) noexcept { rows_.swap(other.rows_); }
  RowDeque& operator=(RowDeque&& other) noexcept {
    if (this != &other) {
      clear();
      rows_.swap(other.rows_);
    }
    return *this;
  }
  ~RowDeque() { clear(); }

  std::size_t size() const { return rows_.size(); }
  ListRowInfo* operator[](std::size_t i) const { return rows_[i]; }
  void insert(std::size_t at, std::unique_ptr<ListRowInfo> row) {
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row.get());
    row.release();
  }
  void erase(std::size_t at) {
    const std::unique_ptr<ListRowInfo> gone(rows_[at]);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void clear() {
    for (ListRowInfo* r : rows_) delete r;
    rows_.clear();
  }
  // For reordering only: the rows stay owned here.
  std::deque<ListRowInfo*>::iterator begin() { return rows_.begin(); }
  std::deque<ListRowInfo*>::iterator end() { return rows_.end(); }

 private:
  std::deque<ListRowInfo*> rows_;
};

class CListCtrlData {
 public:
  static constexpr std::size_t kMaxElements = std::size_t{1} << 30;

  // Columns. `imageWidth` is the width of the header image when one is given.
  bool AddColumn(const std::u16string& title, int width, int image, bool fixed, int type, int flags,
                 int imageWidth = 16);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const ListColumnInfo* Column(int pos) const;
  ListColumnInfo* MutableColumn(int pos);
  int ColumnIndex(int pos) const;           // 0 when out of range
  int FindColumnPosition(int index) const;  // -1 when none
  bool SetColumnWidth(int pos, int width);  // a fixed column keeps its width (still true)
  int TotalColumnWidth() const;
  // Moves the column record at `from` so that it lands at `to` (cells stay:
  // they are addressed by column index).
  bool MoveColumn(int from, int to);

  // Rows. InsertItem returns the new row number or -1 (no columns, or the
  // array cannot grow).
  int InsertItem(const std::u16string& text, int image, int type, int flags);
  // The same row put before row `at` (at the end when `at` is the row
  // count); selected, focus and anchor rows from `at` on move down with
  // their rows. -1 when `at` is out of range.
  int InsertItemAt(int at, const std::u16string& text, int image, int type, int flags);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const ListRowInfo* Row(int row) const;
  ListRowInfo* MutableRow(int row);
  bool SetCellText(int row, int index, const std::u16string& text);
  bool SetCellImage(int row, int index, int image);
  bool SetCellDate(int row, int index, const ListDateTime& t);
  std::u16string GetItemText(int row, int index) const;
  bool GetItemDate(int row, int index, ListDateTime* out) const;
  const ListCellInfo* Cell(int row, int index) const;
  ListCellInfo* MutableCell(int row, int index);
  // Cell attributes with the column's value where the cell has none.
  int GetItemFormat(int row, int index) const;
  int GetItemFlags(int row, int index) const;
  std::vector<std::u16string> GetItemChoices(int row, int index) const;
  int GetItemImage(int row, int index) const;
  // Removes a row; selected rows after it move up with their rows, and focus,
  // anchor, hot and title-tip rows follow the same way.
  bool DeleteItem(int row);
  void RemoveAllRows();

  // Colours given to new cells.
  COLORREF windowColour = RGB(255, 255, 255);
  COLORREF windowTextColour = RGB(0, 0, 0);

  // Selection.
  bool singleSelection = false;
  bool cellFocus = false;
  int anchorRow = -1, focusRow = -1, focusColumn = -1;
  const std::set<int>& Selection() const { return selection_; }
  bool IsItemSelected(int row) const { return selection_.count(row) != 0; }
  // The rules of a click or key on `row` with MK_SHIFT/MK_CONTROL in `keys`;
  // a notice when the parent is to hear of it. Rows out of range are refused.
  std::optional<SelectedNotice> SelectItem(int row, int columnPos, unsigned keys, bool* refused = nullptr);
  void ClearSelection();
  void SelectAll();  // multiple selection only
  // Replaces the selection by the rows from `top` to `bottom` that exist.
  void SelectRows(int top, int bottom);
  // The focus row when selected, else the lowest selected row, else -1.
  int GetFocusItem(int* columnPos = nullptr) const;

  // Sorting. `headerShown` and `sortOnClick` gate header sorts.
  bool headerShown = true;
  bool sortOnClick = true;
  int ownerMode = 1;
  int sortColumn = -1;  // column index of the last sort, -1 before any
  bool sortAscending = true;
  bool SortByColumn(int pos);
  // The column whose texts order the rows when the column of `index` is
  // sorted.
  int SortKeyColumn(int index) const;

  // Type-to-find: `key` an upper-case letter, `nowMs` the message clock.
  // Returns the row found (already selected as by a plain click) or -1.
  int TypeToFind(char16_t key, std::uint64_t nowMs, std::optional<SelectedNotice>* notice = nullptr);
  const std::u16string& SearchText() const { return searchText_; }

 private:
  // A new row at `at`; its index or -1.
  int PutRow(std::size_t at, const std::u16string& text, int image, int type, int flags);

  std::vector<ListColumnInfo> columns_;
  RowDeque rows_;
  std::set<int> selection_;
  bool rowsChangedSinceSort_ = false;
  std::u16string searchText_;
  std::uint64_t lastKeyMs_ = 0;
  bool anyKey_ = false;
};

// Unsigned code-unit order, shorter text first when one is a prefix.
bool LessByCodeUnits(const std::u16string& a, const std::u16string& b);

}  // namespace listctrl
