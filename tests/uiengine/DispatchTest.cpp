// Calling plugins by name: every control type's table, names to ids through
// the class chain, calls with their results, and the refusals.
#include <map>
#include <set>

#include "ControlFixture.h"
#include "uiengine/duDispatch.h"
#include "uiengine/duFont.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "tests/support/Windows.h"

namespace {

class DispatchTest : public ControlTest {
 protected:
  duWindow* BuildAll() {
    return Build(
        "<button name=\"button\" left=\"0\" top=\"0\" width=\"40\" height=\"20\"/>"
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
  // Call copies the arguments into a vector so callers can pass braced lists. An empty list passes
  // a count of 0. The out parameter defaults to null for calls whose result the test ignores.
  HRESULT Call(const char16_t* plugin, DISPID id, std::uint32_t flags, std::vector<duValue> args,
               duValue* out = nullptr) {
    return duInvoke(Get(plugin), id, flags, args.data(), static_cast<int>(args.size()), out);
  }
  // Id resolves one name and records any failure together with the name in UTF-8. On failure it
  // returns whatever duGetIDsOfNames left in the id, which starts at 0.
  DISPID Id(const char16_t* plugin, const char16_t* name) {
    DISPID id = 0;
    EXPECT_EQ(duGetIDsOfNames(Get(plugin), &name, 1, &id), S_OK) << platform::utf16_to_utf8(name);
    return id;
  }
};

// For each control type, checks its own row count, how many tables its chain holds, and the layout
// rules every row in the chain must keep.
TEST_F(DispatchTest, EveryControlTypeHasItsRowsAndChain) {
  ASSERT_NE(BuildAll(), nullptr);
  struct Case {
    const char16_t* plugin;
    int rows;
    int chain;  // tables searched, the plugin's own first
  };
  // In this table, edit is the only plugin with three tables in its chain: its own, a middle table
  // that overrides rows such as focus, and the final 61-row table. static has no rows of its own,
  // so every lookup on it falls through to its base.
  const Case cases[] = {
      {u"w", 33, 2},          {u"hwndobj", 9, 2},   {u"edit", 14, 3},      {u"button", 19, 2},  {u"checkbox", 21, 2},
      {u"radio", 25, 2},      {u"static", 0, 2},    {u"tabbutton", 23, 2}, {u"listbox", 23, 2}, {u"listboxex", 10, 2},
      {u"scrollbar", 20, 2},  {u"combobox", 16, 2}, {u"menubar", 13, 2},   {u"layout", 11, 2},  {u"grouppanel", 8, 2},
      {u"impanelnode", 6, 2}, {u"splitter", 15, 2}, {u"tabctrl", 26, 2},   {u"slider", 15, 2},  {u"progress", 14, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.plugin));
    ASSERT_NE(Get(c.plugin), nullptr);
    // The table returned is the plugin's own, and it heads the chain that the loop below walks
    // through base().
    const duDispatchTable* table = duGetDispatchTable(Get(c.plugin));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(duDispatchRowCount(table), c.rows);
    // Walk the chain: every id names one operation, except a row that
    // overrides a base row of the same name and kind; every property is its
    // get row followed by its put row.
    std::map<DISPID, std::set<std::pair<std::u16string, std::uint32_t>>> seen;
    int tables = 0;
    const duDispatchTable* last = nullptr;
    // base is a function returning the next table. A null base ends the chain. Each row list ends
    // at a row whose kind is 0.
    for (const duDispatchTable* t = table; t != nullptr; t = t->base != nullptr ? t->base() : nullptr) {
      ++tables;
      last = t;
      for (const duDispatchEntry* row = t->rows; row->kind != 0; ++row) {
        SCOPED_TRACE(platform::utf16_to_utf8(row->name));
        // Put rows are recorded as get rows, so a property's get/put pair counts as one meaning.
        // An overriding row with the same name and kind adds nothing new to the set.
        seen[row->id].insert({row->name, row->kind == DISPATCH_PROPERTYPUT ? DISPATCH_PROPERTYGET : row->kind});
        // A get row must be followed at once by its put row, with the same id and name and a
        // single argument of the get's return type. If a get row came last, row[1] would be the
        // terminator of kind 0, so the first check fails instead of passing.
        if (row->kind == DISPATCH_PROPERTYGET) {
          EXPECT_EQ(row[1].kind, DISPATCH_PROPERTYPUT);
          EXPECT_EQ(row[1].id, row->id);
          EXPECT_EQ(std::u16string(row[1].name), row->name);
          ASSERT_NE(row->returnType, nullptr);
          EXPECT_EQ(row[1].argCount, 1u);
          EXPECT_EQ(row[1].argTypes[0], *row->returnType);
        }
        // No row may declare more arguments than kMaxDispatchArgs.
        EXPECT_LE(row->argCount, static_cast<std::uint32_t>(kMaxDispatchArgs));
      }
    }
    EXPECT_EQ(tables, c.chain);
    // last is the table where the walk stopped, so this checks that every chain ends in the same
    // 61-row table.
    EXPECT_EQ(duDispatchRowCount(last), 61);  // duPlugin's, which ends every chain
    // A set with two entries means one id is shared by rows that differ in name or kind, which a
    // caller holding only the id could not tell apart.
    for (const auto& [id, users] : seen) EXPECT_EQ(users.size(), 1u) << "id " << id << " has two meanings";
  }
}

// The first row of the chain with this id: its kind and the table it is in
// (0 the object's own, 1 its base, ...).
std::pair<std::uint32_t, int> RowOf(const duDispatchTable* table, DISPID id) {
  // depth grows by one with each step to a base table, so the pair returned names the first table,
  // counting from the object's own, that holds the id.
  int depth = 0;
  for (const duDispatchTable* t = table; t != nullptr; t = t->base != nullptr ? t->base() : nullptr, ++depth)
    for (const duDispatchEntry* row = t->rows; row->kind != 0; ++row)
      if (row->id == id) return {row->kind, depth};
  // Returned when no table holds the id. DISPID_UNKNOWN is in no table, so every failed lookup
  // below expects exactly this pair.
  return {0, -1};
}

// Name lookup takes the first matching row in the chain and compares names with their exact letter
// case.
TEST_F(DispatchTest, NamesToIdsThroughTheChain) {
  ASSERT_NE(BuildAll(), nullptr);
  struct Case {
    const char16_t* plugin;
    const char16_t* name;
    HRESULT hr;
    DISPID id;
    std::uint32_t kind;
    int depth;
  };
  // Short names for the two kinds used in the table below. Put rows never show up here because
  // RowOf stops at a property's get row, which comes first.
  constexpr std::uint32_t M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET;
  // The depth column shows overrides. For example, edit's focus is found at depth 1 in the middle
  // table, while GetType is only in the final table, at depth 2. The empty name fails like any
  // other unknown name.
  const Case cases[] = {
      {u"button", u"name", S_OK, 0xE00, G, 1},                          // found in the base after the button's own rows
      {u"button", u"Name", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN, 0, -1},  // letter case counts
      {u"button", u"text", S_OK, 0xE02, G, 0},                          // the button's own row
      {u"button", u"ResizeByText", S_OK, 9, M, 0},
      {u"edit", u"resid", S_OK, 5, G, 0},
      {u"edit", u"Attach", S_OK, 1, M, 1},
      {u"edit", u"textcolor", S_OK, 11, G, 0},
      {u"edit", u"focus", S_OK, 0xE05, G, 1},  // duHwndObj's override
      {u"edit", u"GetType", S_OK, 0xE09, M, 2},
      {u"listbox", u"GetItemIconHeight", S_OK, 21, M, 0},
      {u"listbox", u"Resize", S_OK, 0xE33, M, 0},
      {u"menubar", u"Redraw", S_OK, 0xE32, M, 0},
      {u"tabctrl", u"nextbuttonstyle", S_OK, 13, G, 0},
      {u"tabctrl", u"GetSelTab", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN, 0, -1},  // not offered to scripts
      {u"w", u"maskcolor", S_OK, 20, G, 0},
      {u"w", u"alpha", S_OK, 0xE36, G, 0},
      {u"static", u"alpha", S_OK, 0xE36, G, 1},
      {u"static", u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.plugin) + "." + platform::utf16_to_utf8(c.name));
    // The id starts at a value no case expects, so a failed lookup must actively write
    // DISPID_UNKNOWN rather than leave the slot untouched.
    DISPID id = 12345;
    EXPECT_EQ(duGetIDsOfNames(Get(c.plugin), &c.name, 1, &id), c.hr);
    EXPECT_EQ(id, c.id);
    // Maps the returned id back to a row, confirming it leads to the expected kind at the expected
    // depth and not to some other table's row.
    EXPECT_EQ(RowOf(duGetDispatchTable(Get(c.plugin)), id), std::make_pair(c.kind, c.depth));
  }
}

// With several names, every slot is filled. An unknown name gets DISPID_UNKNOWN and makes the
// whole call fail, but the other names are still resolved.
TEST_F(DispatchTest, SeveralNamesAreAllResolvedOrTheCallFails) {
  ASSERT_NE(BuildAll(), nullptr);
  const char16_t* good[] = {u"name", u"visible", u"checked"};
  // Every slot is preset to 7 so that a slot the call never wrote would show up.
  DISPID ids[3] = {7, 7, 7};
  EXPECT_EQ(duGetIDsOfNames(Get(u"checkbox"), good, 3, ids), S_OK);
  EXPECT_EQ((std::vector<DISPID>(ids, ids + 3)), (std::vector<DISPID>{0xE00, 0xE04, 1}));
  const char16_t* mixed[] = {u"name", u"nothing", u"checked"};
  DISPID mixedIds[3] = {7, 7, 7};
  EXPECT_EQ(duGetIDsOfNames(Get(u"checkbox"), mixed, 3, mixedIds), DISP_E_UNKNOWNNAME);
  // The name after the unknown one still gets its id (1 for checked), so the lookup does not stop
  // at the first failure.
  EXPECT_EQ((std::vector<DISPID>(mixedIds, mixedIds + 3)), (std::vector<DISPID>{0xE00, DISPID_UNKNOWN, 1}));
  // A request for zero names succeeds.
  EXPECT_EQ(duGetIDsOfNames(Get(u"checkbox"), mixed, 0, mixedIds), S_OK);
}

TEST_F(DispatchTest, CallsReachTheirOperationsWithTypedResults) {
  ASSERT_NE(BuildAll(), nullptr);
  duValue out;
  // Rename by put, read back by get. (The window's name registry is not
  // told: the plugin is still reached by its old name.)
  duPlugin* button = Get(u"button");
  // The lambda writes into the shared out, so each check reads the result of the call just before
  // it.
  auto call = [&](DISPID id, std::uint32_t flags, std::vector<duValue> args) {
    return duInvoke(button, id, flags, args.data(), static_cast<int>(args.size()), &out);
  };
  ASSERT_EQ(call(0xE00, DISPATCH_PROPERTYPUT, {duValue::String(u"ok")}), S_OK);
  EXPECT_EQ(std::u16string(button->name()), u"ok");
  EXPECT_EQ(call(0xE00, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(out.kind, duValueKind::String);
  EXPECT_EQ(out.s, u"ok");
  // 0xE04 is the id of visible, as the lookup test shows for checkbox. The freshly built button
  // reads true, returned as Bool rather than Int.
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
  // GetAttach returns a Handle value, and resid still reads 77 afterwards, so the method call left
  // the property alone.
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
  // Id 0xE31 takes a plugin name and returns that plugin. RemovePlugin must report 1 before out is
  // read again, so the null result comes from the removal itself.
  EXPECT_EQ(Call(u"w", 0xE31, DISPATCH_METHOD, {duValue::String(u"slider")}, &out), S_OK);
  EXPECT_EQ(out.AsPlugin(), Get(u"slider"));
  ASSERT_EQ(window_->RemovePlugin(u"slider"), 1);
  EXPECT_EQ(out.AsPlugin(), nullptr);
  // Floats, booleans and the tab control's properties.
  ASSERT_EQ(Call(u"progress", 1, DISPATCH_PROPERTYPUT, {duValue::Float(0.25f)}), S_OK);
  EXPECT_EQ(Call(u"progress", 1, DISPATCH_PROPERTYGET, {}, &out), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Float);
  EXPECT_FLOAT_EQ(out.f, 0.25f);
  // One put each of Bool, Int and String, checked through the tab control's own getters. Id 13 is
  // nextbuttonstyle, as the lookup test shows.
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
  EXPECT_EQ(Call(u"tabctrl", 3, DISPATCH_PROPERTYPUT, {duValue::Int(1)}, &out), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Empty);
}

// Each refusal must return its error without writing out or changing any control.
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
  const Case cases[] = {
      {"unknown id", u"button", DISPID_UNKNOWN, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"id of no table", u"button", 0x777, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"base id of another class", u"button", 13, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
      {"two arguments to a get",
       u"button",
       0xE00,
       DISPATCH_PROPERTYGET,
       {duValue::String(u"x"), duValue::String(u"y")},
       DISP_E_BADPARAMCOUNT},
      {"put without its value", u"button", 0xE00, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT},
      {"method short of one", u"listbox", 2, DISPATCH_METHOD, {duValue::Int(0)}, DISP_E_BADPARAMCOUNT},
      {"number for a string", u"button", 0xE00, DISPATCH_PROPERTYPUT, {duValue::Int(3)}, DISP_E_TYPEMISMATCH},
      {"number for an object", u"tabbutton", 9, DISPATCH_PROPERTYPUT, {duValue::Int(1234)}, DISP_E_TYPEMISMATCH},
      {"string for a number", u"button", 2, DISPATCH_PROPERTYPUT, {duValue::String(u"5")}, DISP_E_TYPEMISMATCH},
      {"number for a handle", u"hwndobj", 1, DISPATCH_METHOD, {duValue::Int(99)}, DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // out starts as Int 42. If its kind is still Int after the call, the refusal happened before
    // any result was written.
    duValue out = duValue::Int(42);
    EXPECT_EQ(Call(c.plugin, c.id, c.flags, c.args, &out), c.hr);
    EXPECT_EQ(out.kind, duValueKind::Int);
    EXPECT_NE(Get(u"button"), nullptr);
    // The "string for a number" case targets id 2, the iconx setter, so iconx staying 0 shows the
    // type check ran before the setter.
    EXPECT_EQ(C<duButton>(u"button")->iconx(), 0);
  }
  // A null plugin is refused with member-not-found, with null arguments and a null out.
  EXPECT_EQ(duInvoke(static_cast<duPlugin*>(nullptr), 0xE00, DISPATCH_PROPERTYGET, nullptr, 0, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

// The engine's own classes: resources, styles and the two managers.
TEST_F(DispatchTest, EngineObjectsHaveTheirTablesAndCalls) {
  // Copies a picture into the skin as pic.png, so that the LoadFile call below has a real file to
  // read.
  skin_.CopyFile(test_support::ProductSkinFile("images/tab_close.png"), "pic.png");
  // The second argument declares the resources. The style "mixed" holds an image style and then a
  // rect style, which are indices 0 and 1 in the cases below.
  ASSERT_NE(Build("<static name=\"s\" left=\"0\" top=\"0\" width=\"10\" height=\"10\"/>",
                  "<dsfont><font name=\"f\" fontface=\"DejaVu Sans\" height=\"12\" weight=\"400\"/></dsfont>"
                  "<dscursor><cursor name=\"hand\" value=\"\"/></dscursor>"
                  "<dsrgn><rgn name=\"round\" type=\"roundrect\" roundx=\"4\" roundy=\"4\"/></dsrgn>"
                  "<dsstyle><style name=\"label\"><text state=\"all\" font=\"f\" textcolor=\"RGB(0,0,0)\"/></style>"
                  "<style name=\"mixed\"><image state=\"all\" picfile=\"pic\"/>"
                  "<rect state=\"all\" fillcolor=\"RGB(1,2,3)\"/></style></dsstyle>"),
            nullptr);
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager->duGetResManager();
  auto* group = static_cast<duStyleGroup*>(res->duGetResObj(u"label", DU_RES_STYLEGROUP));
  auto* mixed = static_cast<duStyleGroup*>(res->duGetResObj(u"mixed", DU_RES_STYLEGROUP));
  ASSERT_NE(group, nullptr);
  ASSERT_NE(mixed, nullptr);
  // Pictures are not loaded with this skin: one is made and handed over.
  duResBase* picture = res->duCreateResObj(u"pic", DU_RES_IMAGE);
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(res->duAddResObj(picture));
  struct Case {
    const char* what;
    duValue object;
    int rows;
    int baseRows;  // -1: no base
  };
  // The two managers have no base table. All resource kinds share a base of 3 rows, and all style
  // kinds share one of 15 rows.
  const Case cases[] = {
      {"window manager", duValue::WindowManager(manager), 23, -1},
      {"resource manager", duValue::ResManager(res), 7, -1},
      {"font", duValue::Resource(res->duGetResObj(u"f", DU_RES_FONT)), 16, 3},
      {"image", duValue::Resource(res->duGetResObj(u"pic", DU_RES_IMAGE)), 11, 3},
      {"cursor", duValue::Resource(res->duGetResObj(u"hand", DU_RES_CURSOR)), 6, 3},
      {"region", duValue::Resource(res->duGetResObj(u"round", DU_RES_RGN)), 8, 3},
      {"style group", duValue::Resource(group), 5, 3},
      {"text style", duValue::Style(group->GetStyleByIndex(0)), 12, 15},
      {"image style", duValue::Style(mixed->GetStyleByIndex(0)), 21, 15},
      {"rect style", duValue::Style(mixed->GetStyleByIndex(1)), 17, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each wrapper must produce an Object value with a concrete object kind, or duGetDispatchTable
    // could not choose a table.
    ASSERT_EQ(c.object.kind, duValueKind::Object);
    ASSERT_NE(c.object.objectKind, duObjectKind::None);
    const duDispatchTable* table = duGetDispatchTable(c.object);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(duDispatchRowCount(table), c.rows);
    // Only the first base is checked by count; the walk below still covers the whole chain for
    // shared ids.
    const duDispatchTable* base = table->base != nullptr ? table->base() : nullptr;
    EXPECT_EQ(base != nullptr ? duDispatchRowCount(base) : -1, c.baseRows);
    std::map<DISPID, std::set<std::pair<std::u16string, std::uint32_t>>> seen;
    for (const duDispatchTable* t = table; t != nullptr; t = t->base != nullptr ? t->base() : nullptr)
      for (const duDispatchEntry* row = t->rows; row->kind != 0; ++row)
        seen[row->id].insert({row->name, row->kind == DISPATCH_PROPERTYPUT ? DISPATCH_PROPERTYGET : row->kind});
    for (const auto& [id, users] : seen) EXPECT_EQ(users.size(), 1u) << "id " << id << " has two meanings";
  }

  duValue out;
  // Resolves the name on the same target it then invokes, so each id comes from that object's own
  // chain.
  auto call = [&](const duValue& target, const char16_t* name, std::uint32_t flags, std::vector<duValue> args) {
    DISPID id = 0;
    EXPECT_EQ(duGetIDsOfNames(target, &name, 1, &id), S_OK) << platform::utf16_to_utf8(name);
    return duInvoke(target, id, flags, args.data(), static_cast<int>(args.size()), &out);
  };
  const duValue font = duValue::Resource(res->duGetResObj(u"f", DU_RES_FONT));
  ASSERT_EQ(call(font, u"height", DISPATCH_PROPERTYPUT, {duValue::Int(15)}), S_OK);
  EXPECT_EQ(static_cast<duFont*>(font.AsResource())->height(), 15);
  // name is not a font row; the lookup finds it in the shared resource base.
  ASSERT_EQ(call(font, u"name", DISPATCH_PROPERTYGET, {}), S_OK);  // through duResBase
  EXPECT_EQ(out.s, u"f");
  ASSERT_EQ(call(font, u"GetType", DISPATCH_METHOD, {}), S_OK);
  EXPECT_EQ(out.i, DU_RES_FONT);
  // A folder is not an image file (and reading one used to throw).
  const duValue pic = duValue::Resource(res->duGetResObj(u"pic", DU_RES_IMAGE));
  // The skin path is a folder. LoadFile reports that as a false result while the call itself still
  // returns S_OK.
  ASSERT_EQ(call(pic, u"LoadFile", DISPATCH_METHOD, {duValue::String(manager->duGetSkinPath())}), S_OK);
  EXPECT_EQ(out.kind, duValueKind::Bool);
  EXPECT_FALSE(out.b);
  const std::u16string file = std::u16string(manager->duGetSkinPath()) + u"pic.png";
  ASSERT_EQ(call(pic, u"LoadFile", DISPATCH_METHOD, {duValue::String(file)}), S_OK);
  EXPECT_TRUE(out.b);
  ASSERT_EQ(call(pic, u"GetWidth", DISPATCH_METHOD, {}), S_OK);
  EXPECT_EQ(out.i, 36);
  const duValue image = duValue::Style(mixed->GetStyleByIndex(0));
  // Setting selectwidth leaves selectheight at 0, so the put reached only its own field.
  ASSERT_EQ(call(image, u"selectwidth", DISPATCH_PROPERTYPUT, {duValue::Int(7)}), S_OK);
  EXPECT_EQ(static_cast<duImageStyle*>(image.AsStyle())->selectwidth(), 7);
  EXPECT_EQ(static_cast<duImageStyle*>(image.AsStyle())->selectheight(), 0);
  // For 0x00345678 the result is 0x56, the byte in bits 8 to 15.
  ASSERT_EQ(call(duValue::WindowManager(manager), u"GetGreen", DISPATCH_METHOD, {duValue::Int(0x00345678)}), S_OK);
  EXPECT_EQ(out.i, 0x56);
  // The host handle passed in maps back to the window built on it.
  ASSERT_EQ(call(duValue::WindowManager(manager), u"duGetWindow", DISPATCH_METHOD,
                 {duValue::Handle(reinterpret_cast<std::intptr_t>(host_))}),
            S_OK);
  EXPECT_EQ(out.AsPlugin(), window_);
  // Looking up the style group by name and kind through a script returns the same object the test
  // fetched directly.
  ASSERT_EQ(call(duValue::ResManager(res), u"duGetResObj", DISPATCH_METHOD,
                 {duValue::String(u"label"), duValue::Int(DU_RES_STYLEGROUP)}),
            S_OK);
  EXPECT_EQ(out.AsResource(), group);

  // Ownership handed over by a script is refused when an owner already
  // holds the object; a new style is taken.
  const int styles = mixed->GetStyleCount();
  ASSERT_EQ(call(duValue::Resource(mixed), u"AddStyle", DISPATCH_METHOD, {duValue::Style(group->GetStyleByIndex(0))}),
            S_OK);
  EXPECT_EQ(mixed->GetStyleCount(), styles);
  // duCreateStyle returns a style with no owner, so adding it to mixed raises the count by one.
  ASSERT_EQ(call(duValue::ResManager(res), u"duCreateStyle", DISPATCH_METHOD, {duValue::Int(DU_STYLE_RECT)}), S_OK);
  ASSERT_NE(out.AsStyle(), nullptr);
  const duValue fresh = out;
  ASSERT_EQ(call(duValue::Resource(mixed), u"AddStyle", DISPATCH_METHOD, {fresh}), S_OK);
  EXPECT_EQ(mixed->GetStyleCount(), styles + 1);
  // The font is already in the resource manager, so adding it again returns false.
  ASSERT_EQ(call(duValue::ResManager(res), u"duAddResObj", DISPATCH_METHOD, {font}), S_OK);
  EXPECT_FALSE(out.b);
  // No script value becomes code.
  ASSERT_EQ(call(duValue::WindowManager(manager), u"duAddPlugin", DISPATCH_METHOD,
                 {duValue::String(u"mine"), duValue::Int(0x401000)}),
            S_OK);
  EXPECT_FALSE(out.b);
  EXPECT_EQ(manager->duGetPluginFactory(u"mine"), nullptr);
  // An object of another kind is refused where a plugin is expected.
  EXPECT_EQ(call(duValue::Plugin(window_), u"SetFocusPlugin", DISPATCH_METHOD, {font}), DISP_E_TYPEMISMATCH);
  // An empty value is not an object, so any call on it returns member-not-found.
  EXPECT_EQ(duInvoke(duValue{}, 1, DISPATCH_METHOD, nullptr, 0, &out), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
