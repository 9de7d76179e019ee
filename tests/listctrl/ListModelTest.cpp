// The list's data rules without a window: flag normalisation, cells falling
// back to their column, the selection rules, row removal, sorting by UTF-16
// code units and type-to-find on a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "listctrl/ListCtrlData.h"
#include "platform/gui/Window.h"

namespace listctrl {
namespace {

// Each case pairs a flag mix with the NormaliseFlags result the test expects. Centre wins over
// left and right, and right wins over left. Date-only wins over time-only. Uppercase is dropped
// beside number. Negative and operators are dropped when uppercase stands without number. An
// editable combo drops date-only, time-only and show-none. Read-only with plain progress comes
// back unchanged.
TEST(ListFlags, NormalisationTable) {
  struct {
    int in, out;
  } const cases[] = {
      {ITEM_FLAGS_CENTRE | ITEM_FLAGS_LEFT | ITEM_FLAGS_RIGHT, ITEM_FLAGS_CENTRE},
      {ITEM_FLAGS_RIGHT | ITEM_FLAGS_LEFT, ITEM_FLAGS_RIGHT},
      {ITEM_FLAGS_DATE_ONLY | ITEM_FLAGS_TIME_ONLY, ITEM_FLAGS_DATE_ONLY},
      {ITEM_FLAGS_NUMBER | ITEM_FLAGS_UPPERCASE | ITEM_FLAGS_NEGATIVE, ITEM_FLAGS_NUMBER | ITEM_FLAGS_NEGATIVE},
      {ITEM_FLAGS_FLOAT | ITEM_FLAGS_OPERATORS, ITEM_FLAGS_FLOAT | ITEM_FLAGS_OPERATORS},
      {ITEM_FLAGS_UPPERCASE | ITEM_FLAGS_NEGATIVE | ITEM_FLAGS_OPERATORS, ITEM_FLAGS_UPPERCASE},
      {ITEM_FLAGS_EDITABLE_COMBO | ITEM_FLAGS_DATE_ONLY | ITEM_FLAGS_SHOW_NONE, ITEM_FLAGS_EDITABLE_COMBO},
      {ITEM_FLAGS_EDITABLE_COMBO | ITEM_FLAGS_TIME_ONLY, ITEM_FLAGS_EDITABLE_COMBO},
      {ITEM_FLAGS_READONLY | ITEM_FLAGS_PLAIN_PROGRESS, ITEM_FLAGS_READONLY | ITEM_FLAGS_PLAIN_PROGRESS},
  };
  // Streaming the input in hex makes a failure message name the case that failed.
  for (const auto& c : cases) EXPECT_EQ(NormaliseFlags(c.in), c.out) << std::hex << c.in;
}

// With no column yet, InsertItem refuses and returns -1. Column 0 then gets an empty title, image
// 3, width 80, right alignment and a trailing 16. It is read back 21 wide (16 + 5), and its right
// alignment is turned into centre.
TEST(CListCtrlData, ColumnsAndInsertedRowsAreNormalised) {
  CListCtrlData m;
  EXPECT_EQ(m.InsertItem(u"x", -1, 0, 0), -1) << "a row needs columns";
  ASSERT_TRUE(m.AddColumn(u"", 80, 3, false, 0, ITEM_FLAGS_RIGHT, 16));
  EXPECT_EQ(m.Column(0)->width, 21) << "an image-only title is as wide as the image + 5";
  EXPECT_EQ(m.Column(0)->flags, ITEM_FLAGS_CENTRE);
  ASSERT_TRUE(m.AddColumn(u"Name", 100, -1, false, 0, 0));
  EXPECT_EQ(m.Column(1)->index, 1);
  // The mixed left|right flags come back as right alone when read from the row's cell 1. The image
  // 2 lands only on cell 0, since cell 1 reports -1.
  const int row = m.InsertItem(u"first", 2, 0, ITEM_FLAGS_LEFT | ITEM_FLAGS_RIGHT);
  ASSERT_EQ(row, 0);
  EXPECT_EQ(m.Cell(0, 1)->flags, ITEM_FLAGS_RIGHT);
  EXPECT_EQ(m.GetItemText(0, 0), u"first");
  EXPECT_EQ(m.GetItemImage(0, 0), 2);
  EXPECT_EQ(m.GetItemImage(0, 1), -1);
  // Writes outside the model return false: the model has two columns (0 and 1) and one row (0).
  // Reads of a missing row do not fail; they give empty text and image -1.
  EXPECT_FALSE(m.SetCellText(0, 2, u"past the cells"));
  EXPECT_FALSE(m.SetCellText(1, 0, u"past the rows"));
  EXPECT_EQ(m.GetItemText(5, 0), u"");
  EXPECT_EQ(m.GetItemImage(5, 0), -1);
}

// Row 0 is inserted with type 0, flags 0 and no choices of its own, and reads back the column's
// combo type, centre flag and choices. Row 1 sets its own edit type, read-only flag and choices,
// and keeps them.
TEST(CListCtrlData, CellAttributesFallBackToTheColumn) {
  CListCtrlData m;
  m.AddColumn(u"A", 50, -1, false, ITEM_FORMAT_COMBO, ITEM_FLAGS_CENTRE);
  m.MutableColumn(0)->choices = {u"x", u"y"};
  m.InsertItem(u"", -1, 0, 0);
  m.InsertItem(u"", -1, ITEM_FORMAT_EDIT, ITEM_FLAGS_READONLY);
  m.MutableCell(1, 0)->choices = {u"z"};
  struct {
    int row, type, flags;
    std::vector<std::u16string> choices;
  } const cases[] = {
      {0, ITEM_FORMAT_COMBO, ITEM_FLAGS_CENTRE, {u"x", u"y"}},
      {1, ITEM_FORMAT_EDIT, ITEM_FLAGS_READONLY, {u"z"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m.GetItemFormat(c.row, 0), c.type);
    EXPECT_EQ(m.GetItemFlags(c.row, 0), c.flags);
    EXPECT_EQ(m.GetItemChoices(c.row, 0), c.choices);
  }
}

// A cell holding only a year ("2009") still parses, with month and hour read as 0. SetCellDate
// writes fourteen digits, year to second. Here {2024, 3, 0, 9, 7, 5, 4, 0} becomes
// "20240309070504", so the third and last fields never reach the text. Empty text makes
// GetItemDate return false.
TEST(CListCtrlData, DatesReadWhatDigitsThereAre) {
  CListCtrlData m;
  m.AddColumn(u"When", 50, -1, false, ITEM_FORMAT_DATETIME, 0);
  m.InsertItem(u"2009", -1, 0, 0);
  ListDateTime t;
  ASSERT_TRUE(m.GetItemDate(0, 0, &t));
  EXPECT_EQ(t.year, 2009);
  EXPECT_EQ(t.month, 0);
  EXPECT_EQ(t.hour, 0);
  m.SetCellDate(0, 0, ListDateTime{2024, 3, 0, 9, 7, 5, 4, 0});
  EXPECT_EQ(m.GetItemText(0, 0), u"20240309070504");
  ASSERT_TRUE(m.GetItemDate(0, 0, &t));
  EXPECT_EQ(t.day, 9);
  EXPECT_EQ(t.second, 4);
  m.SetCellText(0, 0, u"");
  EXPECT_FALSE(m.GetItemDate(0, 0, &t));
}

// Builds a model with two columns and n rows holding "a", "b", "c"… in column 0. After a delete or
// insert, a row's letter shows where it moved.
CListCtrlData Rows(int n) {
  CListCtrlData m;
  m.AddColumn(u"A", 50, -1, false, 0, 0);
  m.AddColumn(u"B", 50, -1, false, 0, 0);
  for (int i = 0; i < n; ++i) m.InsertItem(std::u16string(1, static_cast<char16_t>(u'a' + i)), -1, 0, 0);
  return m;
}

// One click of a sequence: the row and the MK_ modifier bits, both handed to SelectItem.
struct Click {
  int row;
  unsigned keys;
};
// The selected set, anchor and focus are the state expected after the last click, and notices
// counts the clicks that returned true.
struct SelectionCase {
  const char* name;
  bool single;
  std::vector<Click> clicks;
  std::set<int> selected;
  int anchor, focus;
  int notices;  // LISTN_SELECTED count over the whole sequence
};

// Every case starts from a fresh six-row model. In "shift again re-bounds", the plain click on 1
// sets the anchor. Shift-clicking 4 selects 1..4, and shift-clicking 2 then shrinks the range to
// 1..2 around the same anchor. Each of the three clicks changed the selection, so there are three
// notices. In "ctrl removes silently", the third click moves anchor and focus to row 1 but returns
// false. Rows 9 and -1 lie outside the six rows and change nothing.
TEST(CListCtrlData, SelectionSequences) {
  const SelectionCase cases[] = {
      {"plain", false, {{2, 0}}, {2}, 2, 2, 1},
      {"plain twice: no second notice", false, {{2, 0}, {2, 0}}, {2}, 2, 2, 1},
      {"plain moves", false, {{2, 0}, {4, 0}}, {4}, 4, 4, 2},
      {"ctrl adds", false, {{1, 0}, {3, MK_CONTROL}}, {1, 3}, 3, 3, 2},
      {"ctrl removes silently", false, {{1, 0}, {3, MK_CONTROL}, {1, MK_CONTROL}}, {3}, 1, 1, 2},
      {"shift from anchor", false, {{1, 0}, {4, MK_SHIFT}}, {1, 2, 3, 4}, 1, 4, 2},
      {"shift upwards", false, {{4, 0}, {2, MK_SHIFT}}, {2, 3, 4}, 4, 2, 2},
      {"shift without anchor", false, {{3, MK_SHIFT}}, {3}, 3, 3, 1},
      {"shift again re-bounds", false, {{1, 0}, {4, MK_SHIFT}, {2, MK_SHIFT}}, {1, 2}, 1, 2, 3},
      {"single: ctrl replaces", true, {{1, 0}, {3, MK_CONTROL}}, {3}, 3, 3, 2},
      {"single: shift is plain", true, {{1, 0}, {4, MK_SHIFT}}, {4}, 4, 4, 2},
      {"out of range refused", false, {{1, 0}, {9, 0}, {-1, 0}}, {1}, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CListCtrlData m = Rows(6);
    m.singleSelection = c.single;
    int notices = 0;
    for (const Click& k : c.clicks)
      if (m.SelectItem(k.row, 0, k.keys)) ++notices;
    EXPECT_EQ(m.Selection(), c.selected);
    EXPECT_EQ(m.anchorRow, c.anchor);
    EXPECT_EQ(m.focusRow, c.focus);
    EXPECT_EQ(notices, c.notices);
  }
}

// Rows d(3), f(5) and e(4) are selected. The first delete removes d, so e and f shift to 3 and 4,
// and focus and anchor follow e. The second delete removes e itself, the focus row, so focus drops
// to -1 while f stays selected as row 3. Row 7 does not exist among the four rows left.
TEST(CListCtrlData, DeletingARowMovesTheSelectionWithTheRows) {
  CListCtrlData m = Rows(6);
  m.SelectItem(3, 0, 0);
  m.SelectItem(5, 0, MK_CONTROL);
  m.SelectItem(4, 0, MK_CONTROL);  // focus and anchor on row 4 ("e")
  ASSERT_TRUE(m.DeleteItem(3));
  EXPECT_EQ(m.Selection(), (std::set<int>{3, 4})) << "rows e and f, now numbers 3 and 4";
  EXPECT_EQ(m.GetItemText(4, 0), u"f");
  EXPECT_EQ(m.focusRow, 3);
  EXPECT_EQ(m.anchorRow, 3);
  ASSERT_TRUE(m.DeleteItem(3));
  EXPECT_EQ(m.Selection(), (std::set<int>{3}));
  EXPECT_EQ(m.focusRow, -1) << "the focus row is gone";
  EXPECT_FALSE(m.DeleteItem(7));
  m.RemoveAllRows();
  EXPECT_TRUE(m.Selection().empty());
  EXPECT_EQ(m.focusRow, -1);
  EXPECT_EQ(m.anchorRow, -1);
  EXPECT_EQ(m.GetFocusItem(), -1);
}

// Inserting at 2 pushes d from 3 to 4, and focus and anchor move with it; b above the insert stays
// at 1. Inserting at 0 then shifts the selection to {2, 5}. A position equal to RowCount appends
// the row. On seven rows, position 8 and position -1 are refused.
TEST(CListCtrlData, ARowInsertedBeforeOthersMovesTheSelectionWithTheRows) {
  CListCtrlData m = Rows(4);  // a b c d
  m.SelectItem(1, 0, 0);
  m.SelectItem(3, 0, MK_CONTROL);  // b and d selected, focus and anchor on d
  ASSERT_EQ(m.InsertItemAt(2, u"new", -1, 0, 0), 2);
  EXPECT_EQ(m.GetItemText(2, 0), u"new");
  EXPECT_EQ(m.GetItemText(3, 0), u"c");
  EXPECT_EQ(m.Selection(), (std::set<int>{1, 4})) << "b stays, d moved down";
  EXPECT_EQ(m.focusRow, 4);
  EXPECT_EQ(m.anchorRow, 4);
  EXPECT_EQ(m.InsertItemAt(0, u"first", -1, 0, 0), 0);
  EXPECT_EQ(m.InsertItemAt(m.RowCount(), u"last", -1, 0, 0), 6);
  EXPECT_EQ(m.GetItemText(6, 0), u"last");
  EXPECT_EQ(m.Selection(), (std::set<int>{2, 5}));
  EXPECT_EQ(m.InsertItemAt(8, u"beyond", -1, 0, 0), -1);
  EXPECT_EQ(m.InsertItemAt(-1, u"before", -1, 0, 0), -1);
  EXPECT_EQ(m.RowCount(), 7);
}

// Gathers one column's texts from top to bottom, so whole orders can be compared.
std::vector<std::u16string> Column(const CListCtrlData& m, int index) {
  std::vector<std::u16string> out;
  for (int r = 0; r < m.RowCount(); ++r) out.push_back(m.GetItemText(r, index));
  return out;
}

// Column 0 gets the given texts, and column 1 gets each row's insertion index as a digit, so
// column 1 shows where each original row went. Owner mode is 0 here, unlike the owner-mode tests
// below, where column 1 sorts by column 9.
CListCtrlData Texts(const std::vector<std::u16string>& texts) {
  CListCtrlData m;
  m.ownerMode = 0;
  m.AddColumn(u"A", 50, -1, false, 0, 0);
  m.AddColumn(u"B", 50, -1, false, 0, 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int r = m.InsertItem(texts[i], -1, 0, 0);
    m.SetCellText(r, 1, std::u16string(1, static_cast<char16_t>(u'0' + i)));
  }
  return m;
}

// Code-unit order traced: "" sorts before "10", which sorts before "9" because '1' is below '9'.
// Digits come before 'Z' (0x5A), which comes before 'a' (0x61), and "a" comes before "ab". The
// emoji's first unit is a high surrogate (0xD83D), which is below U+FF01. So the emoji sorts
// before the fullwidth mark, although its code point is larger.
TEST(ListSort, OrdersByCodeUnitsAndReversesOnTheSecondClick) {
  // Python: sorted(texts, key=lambda s: s.encode('utf-16-be')) gives the same
  // order for these (no surrogates differ in their first unit).
  const std::vector<std::u16string> texts = {u"9", u"a", u"Z", u"10", u"", u"\u00e9", u"\U0001F600", u"\uFF01", u"ab"};
  const std::vector<std::u16string> expected = {u"",   u"10",     u"9",          u"Z",     u"a",
                                                u"ab", u"\u00e9", u"\U0001F600", u"\uFF01"};
  CListCtrlData m = Texts(texts);
  m.SelectItem(2, 0, 0);
  ASSERT_TRUE(m.SortByColumn(0));
  EXPECT_EQ(Column(m, 0), expected);
  // Sorting drops the earlier selection of row 2 and clears the focus row.
  EXPECT_TRUE(m.Selection().empty());
  EXPECT_EQ(m.focusRow, -1);
  EXPECT_EQ(m.sortColumn, 0);
  EXPECT_TRUE(m.sortAscending);
  // Whole rows move: the second column follows its first.
  EXPECT_EQ(m.GetItemText(0, 1), u"4");
  // All nine texts differ, so a descending sort must give exactly the reverse of this ascending
  // column.
  const auto first = Column(m, 1);
  ASSERT_TRUE(m.SortByColumn(0));
  auto reversed = first;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(Column(m, 1), reversed);
  EXPECT_FALSE(m.sortAscending);
}

// The second click must sort the rows again, not just flip them. The rows m, z, a, q are refilled
// unsorted after an ascending sort. Sorting them descending gives z, q, m, a. Reversing the
// inserted order would give q, a, z, m instead.
TEST(ListSort, RefilledRowsAreSortedNotJustReversed) {
  CListCtrlData m = Texts({u"b", u"a", u"c"});
  ASSERT_TRUE(m.SortByColumn(0));  // ascending
  m.RemoveAllRows();
  for (const char16_t* t : {u"m", u"z", u"a", u"q"}) m.InsertItem(t, -1, 0, 0);
  ASSERT_TRUE(m.SortByColumn(0));
  EXPECT_EQ(Column(m, 0), (std::vector<std::u16string>{u"z", u"q", u"m", u"a"}));
  EXPECT_FALSE(m.sortAscending);
}

TEST(ListSort, RefusedSortKeepsColumnAndDirection) {
  CListCtrlData m = Texts({u"b", u"a"});
  m.ownerMode = 1;
  // Adds columns 2 to 10, so that hidden column 9 exists.
  for (int i = 2; i < 11; ++i) m.AddColumn(u"k", 0, -1, false, 0, 0);
  ASSERT_TRUE(m.SortByColumn(1));  // sorts by hidden column 9, arrow on 1
  EXPECT_EQ(m.sortColumn, 1);
  m.sortOnClick = false;
  // With sortOnClick off, the click is refused, and sortColumn and sortAscending keep their
  // values. Column 40 does not exist and is refused as well.
  EXPECT_FALSE(m.SortByColumn(1));
  EXPECT_EQ(m.sortColumn, 1) << "the arrow stays on the visible column";
  EXPECT_TRUE(m.sortAscending);
  m.sortOnClick = true;
  EXPECT_FALSE(m.SortByColumn(40));
  EXPECT_EQ(m.sortColumn, 1);
}

TEST(ListSort, OwnerModeSortsColumnOneByNine) {
  CListCtrlData m;
  m.ownerMode = 1;
  // Only columns 0 to 2 get a width; columns 3 to 10 are 0 wide.
  for (int i = 0; i < 11; ++i) m.AddColumn(u"c", i < 3 ? 50 : 0, -1, false, 0, 0);
  const char16_t* shown[] = {u"Ann", u"Bob", u"Cid"};
  const char16_t* keys[] = {u"3", u"1", u"2"};
  for (int i = 0; i < 3; ++i) {
    m.InsertItem(u"", -1, 0, 0);
    m.SetCellText(i, 1, shown[i]);
    m.SetCellText(i, 9, keys[i]);
  }
  // The keys in column 9 are 3, 1 and 2 for Ann, Bob and Cid. Ascending they give Bob, Cid, Ann,
  // and the second click gives Ann, Cid, Bob.
  ASSERT_TRUE(m.SortByColumn(1));
  EXPECT_EQ(Column(m, 1), (std::vector<std::u16string>{u"Bob", u"Cid", u"Ann"}));
  EXPECT_EQ(m.sortColumn, 1);
  ASSERT_TRUE(m.SortByColumn(1));
  EXPECT_EQ(Column(m, 1), (std::vector<std::u16string>{u"Ann", u"Cid", u"Bob"}));
}

// The participant list shows names in column 1 and sorts them by the hidden
// key column 9 (column 2 by 10). A column dragged elsewhere in the header
// keeps its own key, and the column dragged into its old place sorts by its
// own texts.
TEST(ListSort, DraggedColumnsKeepTheirSortKeys) {
  CListCtrlData m;
  m.ownerMode = 1;
  for (int i = 0; i < 11; ++i) m.AddColumn(u"c", i < 4 ? 50 : 0, -1, false, 0, 0);
  struct Row {
    const char16_t *name, *nameKey, *role, *roleKey, *third;
  } const rows[] = {{u"Ann", u"3", u"teacher", u"1", u"y"},
                    {u"Bob", u"1", u"guest", u"3", u"z"},
                    {u"Cid", u"2", u"student", u"2", u"x"}};
  for (int i = 0; i < 3; ++i) {
    m.InsertItem(u"", -1, 0, 0);
    m.SetCellText(i, 1, rows[i].name);
    m.SetCellText(i, 9, rows[i].nameKey);
    m.SetCellText(i, 2, rows[i].role);
    m.SetCellText(i, 10, rows[i].roleKey);
    m.SetCellText(i, 3, rows[i].third);
  }
  // Names to the front: positions 0..3 now hold columns 1, 0, 2, 3.
  ASSERT_TRUE(m.MoveColumn(1, 0));
  ASSERT_EQ(m.ColumnIndex(0), 1);
  // SortByColumn is given a header position here. Position 0 now shows column 1, so column 9's
  // keys put the names in order.
  ASSERT_TRUE(m.SortByColumn(0));
  EXPECT_EQ(Column(m, 1), (std::vector<std::u16string>{u"Bob", u"Cid", u"Ann"})) << "by the names' key column 9";
  EXPECT_EQ(m.sortColumn, 1) << "the arrow stays on the names";
  // The third column dragged to position 1, where the names stood: it sorts
  // by its own texts, not by a key column.
  ASSERT_TRUE(m.MoveColumn(3, 1));
  ASSERT_EQ(m.ColumnIndex(1), 3);
  ASSERT_TRUE(m.SortByColumn(1));
  // The third column's own texts y, z, x give the order x, y, z.
  EXPECT_EQ(Column(m, 3), (std::vector<std::u16string>{u"x", u"y", u"z"}));
  EXPECT_EQ(m.sortColumn, 3);
  // The roles, now at position 3, sort by column 10; a second click reverses.
  ASSERT_EQ(m.ColumnIndex(3), 2);
  ASSERT_TRUE(m.SortByColumn(3));
  // Column 10's role keys are 1, 3 and 2 for teacher, guest and student, so ascending gives
  // teacher, student, guest.
  EXPECT_EQ(Column(m, 2), (std::vector<std::u16string>{u"teacher", u"student", u"guest"}));
  EXPECT_EQ(m.sortColumn, 2);
  ASSERT_TRUE(m.SortByColumn(3));
  EXPECT_EQ(Column(m, 2), (std::vector<std::u16string>{u"guest", u"student", u"teacher"}));
  EXPECT_FALSE(m.sortAscending);
  // Type-to-find searches the sorted column wherever it stands.
  EXPECT_EQ(m.TypeToFind(u'S', 1000), 1);
}

// The rows stay in insertion order: Alpha 0, beta 1, Bravo 2, Bat 3, Carl 4. Gaps of 300 ms and
// 200 ms between keys extend the search text. Gaps of 1700 ms and 1000 ms start a new search.
TEST(ListTypeToFind, KeysOnTheClock) {
  CListCtrlData m = Texts({u"Alpha", u"beta", u"Bravo", u"Bat", u"Carl"});
  struct {
    char16_t key;
    std::uint64_t at;
    int found;
    const char16_t* text;
  } const steps[] = {
      {u'B', 1000, 1, u"B"},                                                    // first row starting with b, any case
      {u'B', 1300, 2, u"B"},                                                    // same letter quickly: the next one
      {u'B', 1600, 3, u"B"},   {u'B', 1900, 1, u"B"},                           // wraps to the top
      {u'R', 2100, 2, u"BR"},                                                   // appended: "br"
      {u'A', 2300, 2, u"BRA"},                                                  // the focus row still matches: stays
      {u'C', 4000, 4, u"C"},                                                    // after a pause a new search
      {u'A', 5000, 0, u"A"},   {u'Q', 6000, -1, u"Q"}, {u'1', 7000, -1, u"Q"},  // not a letter: ignored
  };
  for (const auto& s : steps) {
    EXPECT_EQ(m.TypeToFind(s.key, s.at), s.found) << static_cast<char>(s.key) << " at " << s.at;
    EXPECT_EQ(m.SearchText(), s.text);
    // The selection is checked only when a row was found. A miss (-1) leaves it unchecked.
    if (s.found >= 0) {
      EXPECT_EQ(m.Selection(), std::set<int>{s.found});
    }
  }
}

}  // namespace
}  // namespace listctrl
