// Calling plugins by name: every control type's table, names to ids through
// the class chain, calls with their results, and the refusals.
#include <map>
#include <set>

#include "ControlFixture.h"
#include "uiengine/duDispatch.h"

namespace {

// Builds one control of every type and wraps the name lookup and the call entry point, so each
// case reads as a plugin name plus an id.
class DispatchTest : public ControlTest {
 protected:
  // Every control's name is its tag, so Get(tag) finds it. All controls overlap at the origin
  // except the edit, which sits 30 pixels down.
  duWindow* BuildAll() {
    return Build("<button name=\"button\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<checkbox name=\"checkbox\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<radio name=\"radio\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<static name=\"static\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<tabbutton name=\"tabbutton\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<layout name=\"layout\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<grouppanel name=\"grouppanel\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<impanelnode name=\"impanelnode\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<splitter name=\"splitter\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<slider name=\"slider\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<progress name=\"progress\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<hwndobj name=\"hwndobj\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<edit name=\"edit\" left=\"0\" top=\"30\" width=\"40\" height=\"20\"/>"
                 "<scrollbar name=\"scrollbar\" left=\"0\" top=\"0\" width=\"10\" height=\"60\"/>"
                 "<listbox name=\"listbox\" left=\"0\" top=\"0\" width=\"40\" height=\"60\"/>"
                 "<listboxex name=\"listboxex\" left=\"0\" top=\"0\" width=\"40\" height=\"60\"/>"
                 "<combobox name=\"combobox\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<menubar name=\"menubar\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
                 "<tabctrl name=\"tabctrl\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>");
  }
  // The arguments are taken by value, so their storage lives until duInvoke returns. A null out
  // means no result is asked for.
  HRESULT Call(const char16_t* plugin, DISPID id, std::uint32_t flags, std::vector<duValue> args,
               duValue* out = nullptr) {
    return duInvoke(Get(plugin), id, flags, args.data(), static_cast<int>(args.size()), out);
  }
  // A failed lookup is recorded with the name but does not stop the test. The id returned is
  // whatever the lookup wrote, or 0 if it wrote nothing.
  DISPID Id(const char16_t* plugin, const char16_t* name) {
    DISPID id = 0;
    EXPECT_EQ(duGetIDsOfNames(Get(plugin), &name, 1, &id), S_OK) << platform::utf16_to_utf8(name);
    return id;
  }
};

TEST_F(DispatchTest, EveryControlTypeHasItsRowsAndChain) {
  ASSERT_NE(BuildAll(), nullptr);
  struct Case {
    const char16_t* plugin;
    int rows;
    int chain;  // tables searched, the plugin's own first
  };
  // "w" is the window itself. The edit is the only case with three tables in its chain; every
  // other chain has two.
  const Case cases[] = {
      {u"w", 33, 2},          {u"hwndobj", 9, 2},   {u"edit", 14, 3},     {u"button", 19, 2},
      {u"checkbox", 21, 2},   {u"radio", 25, 2},    {u"static", 0, 2},    {u"tabbutton", 23, 2},
      {u"listbox", 23, 2},    {u"listboxex", 10, 2}, {u"scrollbar", 20, 2}, {u"combobox", 16, 2},
      {u"menubar", 13, 2},    {u"layout", 11, 2},   {u"grouppanel", 8, 2}, {u"impanelnode", 6, 2},
      {u"splitter", 15, 2},   {u"tabctrl", 26, 2},  {u"slider", 15, 2},   {u"progress", 14, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.plugin));
    ASSERT_NE(Get(c.plugin), nullptr);
    const duDispatchTable* table = duGetDispatchTable(Get(c.plugin));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(duDispatchRowCount(table), c.rows);
    // Walk the chain: every id names one operation, except a row that
    // overrides a base row of the same name and kind; every property is its
    // get row followed by its put row.
    std::map<DISPID, std::set<std::pair<std::u16string, std::uint32_t>>> seen;
    int tables = 0;
    const duDispatchTable* last = nullptr;
    // A table whose base is null, or whose base function returns null, ends the chain.
    for (const duDispatchTable* t = table; t != nullptr; t = t->base != nullptr ? t->base() : nullptr) {
      ++tables;
      last = t;
      // Each table's rows end at a row whose kind is 0.
      for (const duDispatchEntry* row = t->rows; row->kind != 0; ++row) {
        SCOPED_TRACE(platform::utf16_to_utf8(row->name));
        // A put row is filed under the get kind. A property's get/put pair, or an override with
        // the same name and kind, therefore adds nothing new to the id's set.
        seen[row->id].insert({row->name, row->kind == DISPATCH_PROPERTYPUT ? DISPATCH_PROPERTYGET : row->kind});
        // A get row must be followed directly by its put row: same id and name, exactly one
        // argument, of the type the get returns.
        if (row->kind == DISPATCH_PROPERTYGET) {
          EXPECT_EQ(row[1].kind, DISPATCH_PROPERTYPUT);
          EXPECT_EQ(row[1].id, row->id);
          EXPECT_EQ(std::u16string(row[1].name), row->name);
          ASSERT_NE(row->returnType, nullptr);
          EXPECT_EQ(row[1].argCount, 1u);
          EXPECT_EQ(row[1].argTypes[0], *row->returnType);
        }
        EXPECT_LE(row->argCount, static_cast<std::uint32_t>(kMaxDispatchArgs));
      }
    }
    EXPECT_EQ(tables, c.chain);
    // Whatever the chain's length, its last table must have 61 rows.
    EXPECT_EQ(duDispatchRowCount(last), 61);  // duPlugin's, which ends every chain
    // An id that collected two (name, kind) pairs anywhere in the chain is used for two different
    // operations.
    for (const auto& [id, users] : seen) EXPECT_EQ(users.size(), 1u) << "id " << id << " has two meanings";
  }
}

TEST_F(DispatchTest, NamesToIdsThroughTheChain) {
  ASSERT_NE(BuildAll(), nullptr);
  struct Case {
    const char16_t* plugin;
    const char16_t* name;
    HRESULT hr;
    DISPID id;
  };
  // In these cases, ids 0xE00 and above come from the base table, and small ids come from each
  // class's own rows.
  const Case cases[] = {
      {u"button", u"name", S_OK, 0xE00},  // found in the base after the button's own rows
      {u"button", u"Name", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},  // letter case counts
      {u"button", u"text", S_OK, 0xE02},
      {u"button", u"ResizeByText", S_OK, 9},
      {u"edit", u"resid", S_OK, 5},
      {u"edit", u"Attach", S_OK, 1},
      {u"edit", u"textcolor", S_OK, 11},
      {u"edit", u"GetType", S_OK, 0xE09},
      {u"listbox", u"GetItemIconHeight", S_OK, 21},
      {u"menubar", u"Redraw", S_OK, 0xE32},
      {u"tabctrl", u"nextbuttonstyle", S_OK, 13},
      {u"tabctrl", u"GetSelTab", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},  // not offered to scripts
      {u"w", u"maskcolor", S_OK, 20},
      {u"static", u"alpha", S_OK, 0xE36},
      {u"static", u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.plugin) + "." + platform::utf16_to_utf8(c.name));
    // The id starts at 12345, so a failed lookup that left it unwritten would show. Failures must
    // write DISPID_UNKNOWN.
    DISPID id = 12345;
    EXPECT_EQ(duGetIDsOfNames(Get(c.plugin), &c.name, 1, &id), c.hr);
    EXPECT_EQ(id, c.id);
  }
  // The button's `text` is its own row, not the base's.
  const duDispatchTable* button = duGetDispatchTable(Get(u"button"));
  // Here the button's own table has text as its first row. Base ids such as 0xE00 for name still
  // resolve through the chain.
  EXPECT_EQ(std::u16string(button->rows[0].name), u"text");
}

TEST_F(DispatchTest, SeveralNamesAreAllResolvedOrTheCallFails) {
  ASSERT_NE(BuildAll(), nullptr);
  const char16_t* good[] = {u"name", u"visible", u"checked"};
  DISPID ids[3] = {7, 7, 7};
  EXPECT_EQ(duGetIDsOfNames(Get(u"checkbox"), good, 3, ids), S_OK);
  EXPECT_EQ((std::vector<DISPID>(ids, ids + 3)), (std::vector<DISPID>{0xE00, 0xE04, 1}));
  const char16_t* mixed[] = {u"name", u"nothing", u"checked"};
  DISPID mixedIds[3] = {7, 7, 7};
  // One unknown name fails the whole call, yet the other names still get their ids and the unknown
  // one gets DISPID_UNKNOWN.
  EXPECT_EQ(duGetIDsOfNames(Get(u"checkbox"), mixed, 3, mixedIds), DISP_E_UNKNOWNNAME);
  EXPECT_EQ((std::vector<DISPID>(mixedIds, mixedIds + 3)), (std::vector<DISPID>{0xE00, DISPID_UNKNOWN, 1}));
  // With a count of zero, no names are read and the call succeeds.
  EXPECT_EQ(duGetIDsOfNames(Get(u"checkbox"), mixed, 0, mixedIds), S_OK);
}

TEST_F(DispatchTest, CallsReachTheirOperationsWithTypedResults) {
  ASSERT_NE(BuildAll(), nullptr);
  duValue out;
  // Rename by put, read back by get. (The window's name registry is not
  // told: the plugin is still reached by its old name.)
  duPlugin* button = Get(u"button");
  // Unlike Call, this lambda always passes &out, so every call may write a result.
  auto call = [&](DISPID id, std::uint32_t flags, std::vector<duValue> args) {
    return duInvoke(button, id, flags, args.data(), static_cast<int>(args.size()), &out);
  };
  ASSERT_EQ(call(0xE00, DISPATCH_PROPERTYPUT, {duValue::String(u"ok")}), S_OK);
  EXPECT_EQ(std::u16string(button->name()), u"ok");
  EXPECT_EQ(call(0xE00, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(out.kind, duValueKind::String);
  EXPECT_EQ(out.s, u"ok");
  // 0xE04 is the visible property, as resolved in the previous test. It is read back as a Bool.
  EXPECT_EQ(call(0xE04, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Bool);
  EXPECT_TRUE(out.b);
  // Each put reaches its own setter.
  for (DISPID id : {2, 3, 4, 5}) ASSERT_EQ(call(id, DISPATCH_PROPERTYPUT, {duValue::Int(10 + id)}), S_OK);
  EXPECT_EQ(C<duButton>(u"button")->iconx(), 12);
  EXPECT_EQ(C<duButton>(u"button")->icony(), 13);
  EXPECT_EQ(C<duButton>(u"button")->iconwidth(), 14);
  EXPECT_EQ(C<duButton>(u"button")->iconheight(), 15);
  // The edit's own ids reach the edit, not its base's operations.
  ASSERT_EQ(Call(u"edit", Id(u"edit", u"resid"), DISPATCH_PROPERTYPUT, {duValue::Int(77)}), S_OK);
  EXPECT_EQ(C<duEdit>(u"edit")->resid(), 77);
  ASSERT_EQ(Call(u"edit", Id(u"edit", u"leftborder"), DISPATCH_PROPERTYPUT, {duValue::Int(6)}), S_OK);
  EXPECT_EQ(C<duEdit>(u"edit")->leftborder(), 6);
  // GetAttach returns a Handle. The resid check afterwards shows the method left the put value in
  // place.
  EXPECT_EQ(Call(u"edit", Id(u"edit", u"GetAttach"), DISPATCH_METHOD, {}, &out), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Handle);
  EXPECT_EQ(C<duEdit>(u"edit")->resid(), 77);
  // Pointer-sized handles keep their width.
  EXPECT_EQ(Call(u"static", 0xE07, DISPATCH_PROPERTYGET, {}, &out), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Handle);
  EXPECT_EQ(out.handle, reinterpret_cast<std::intptr_t>(host_));
  // Objects come back as plugins, held so that a removed one reads as null.
  EXPECT_EQ(Call(u"static", 0xE25, DISPATCH_METHOD, {}, &out), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Object);
  EXPECT_EQ(out.AsPlugin(), window_);
  // 0xE31 on the window looks up the child named by its string argument. After RemovePlugin
  // reports 1, the held result reads as null.
  EXPECT_EQ(Call(u"w", 0xE31, DISPATCH_METHOD, {duValue::String(u"slider")}, &out), S_OK);
  EXPECT_EQ(out.AsPlugin(), Get(u"slider"));
  ASSERT_EQ(window_->RemovePlugin(u"slider"), 1);
  EXPECT_EQ(out.AsPlugin(), nullptr);
  // Floats, booleans and the tab control's properties.
  ASSERT_EQ(Call(u"progress", 1, DISPATCH_PROPERTYPUT, {duValue::Float(0.25f)}), S_OK);
  EXPECT_EQ(Call(u"progress", 1, DISPATCH_PROPERTYGET, {}, &out), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Float);
  EXPECT_FLOAT_EQ(out.f, 0.25f);
  // Tab control ids 6, 3 and 13 take a bool, an int and a string. They are checked through
  // showprenextbutton, closebuttonwidth and nextbuttonstyle.
  ASSERT_EQ(Call(u"tabctrl", 6, DISPATCH_PROPERTYPUT, {duValue::Bool(true)}), S_OK);
  ASSERT_EQ(Call(u"tabctrl", 3, DISPATCH_PROPERTYPUT, {duValue::Int(9)}), S_OK);
  ASSERT_EQ(Call(u"tabctrl", 13, DISPATCH_PROPERTYPUT, {duValue::String(u"next")}), S_OK);
  EXPECT_TRUE(C<duTabCtrl>(u"tabctrl")->showprenextbutton());
  EXPECT_EQ(C<duTabCtrl>(u"tabctrl")->closebuttonwidth(), 9);
  EXPECT_EQ(std::u16string(C<duTabCtrl>(u"tabctrl")->nextbuttonstyle()), u"next");
  // A method with arguments and a result.
  EXPECT_EQ(Call(u"listbox", 2, DISPATCH_METHOD, {duValue::Int(-1), duValue::String(u"first")}, &out), S_OK);
  EXPECT_EQ(Call(u"listbox", 15, DISPATCH_METHOD, {duValue::Int(0)}, &out), S_OK);
  EXPECT_EQ(out.s, u"first");
  // A row without a result gives none even when asked for one.
  out = duValue::Int(5);
  // The put row has no result, so the Int 5 put in out beforehand is cleared to Empty.
  EXPECT_EQ(Call(u"tabctrl", 3, DISPATCH_PROPERTYPUT, {duValue::Int(1)}, &out), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Empty);
}

TEST_F(DispatchTest, RefusalsChangeNothing) {
  ASSERT_NE(BuildAll(), nullptr);
  struct Case {
    const char* what;
    const char16_t* plugin;
    DISPID id;
    std::uint32_t flags;
    std::vector<duValue> args;
    HRESULT hr;
  };
  // Covers ids missing from the chain, a base id that belongs to another class, wrong argument
  // counts, and wrong argument types.
  const Case cases[] = {
      {"unknown id", u"button", DISPID_UNKNOWN, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"id of no table", u"button", 0x777, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"base id of another class", u"button", 13, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
      {"two arguments to a get", u"button", 0xE00, DISPATCH_PROPERTYGET,
       {duValue::String(u"x"), duValue::String(u"y")}, DISP_E_BADPARAMCOUNT},
      {"put without its value", u"button", 0xE00, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT},
      {"method short of one", u"listbox", 2, DISPATCH_METHOD, {duValue::Int(0)}, DISP_E_BADPARAMCOUNT},
      {"number for a string", u"button", 0xE00, DISPATCH_PROPERTYPUT, {duValue::Int(3)}, DISP_E_TYPEMISMATCH},
      {"number for an object", u"tabbutton", 9, DISPATCH_PROPERTYPUT, {duValue::Int(1234)}, DISP_E_TYPEMISMATCH},
      {"string for a number", u"button", 2, DISPATCH_PROPERTYPUT, {duValue::String(u"5")}, DISP_E_TYPEMISMATCH},
      {"number for a handle", u"hwndobj", 1, DISPATCH_METHOD, {duValue::Int(99)}, DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // out starts as Int 42. A refused call must leave it untouched, and must leave the button
    // present with iconx still 0.
    duValue out = duValue::Int(42);
    EXPECT_EQ(Call(c.plugin, c.id, c.flags, c.args, &out), c.hr);
    EXPECT_EQ(out.kind, duValueKind::Int);
    EXPECT_NE(Get(u"button"), nullptr);
    EXPECT_EQ(C<duButton>(u"button")->iconx(), 0);
  }
  // A null plugin with no arguments and no result slot is refused with DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(duInvoke(static_cast<duPlugin*>(nullptr), 0xE00, DISPATCH_PROPERTYGET, nullptr, 0, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

}  // namespace
