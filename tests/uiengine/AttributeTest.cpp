// Attribute values by type code, the element readers and writers, and the
// engine's small helpers.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <set>
#include <string>

#include "uiengine/duAttribute.h"

namespace {

// The element is always named "x"; with a null value it carries no attribute, which lets a test
// tell an element without the attribute from a missing element.
TiXmlElement Element(const std::string& name, const char* value) {
  TiXmlElement e("x");
  if (value != nullptr) e.SetAttribute(name, value);
  return e;
}

// before is the field's starting value, so a case shows whether conversion overwrote it: "abc"
// starting at 7 expects 0, so an unparsable int still writes zero.
struct DeclaredCase {
  int type;
  const char* text;
  long long before;
  long long expected;
};

TEST(DeclaredAttribute, NumbersColoursAndBooleansByTypeCode) {
  // For colours, missing channels become 0 and 300 wraps to 44 (300 - 256); ints take only the
  // leading digits, so "12abc" gives 12.
  const DeclaredCase cases[] = {
      {DU_ATTR_INT, "12abc", 7, 12},
      {DU_ATTR_INT, "abc", 7, 0},
      {DU_ATTR_INT, "-42", 7, -42},
      {DU_ATTR_COLOR, "RGB(300,0,16)", 1, RGB(44, 0, 16)},
      {DU_ATTR_COLOR, "RGB(10)", 1, RGB(10, 0, 0)},
      {DU_ATTR_COLOR, "RGB(10,20)", 1, RGB(10, 20, 0)},
      {DU_ATTR_BOOL, "true", 0, 1},
      {DU_ATTR_BOOL, "false", 1, 0},
      {DU_ATTR_BOOL, "TRUE", 0, 0},  // declared booleans are case-sensitive
      {DU_ATTR_BOOL, "yes", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " code " + std::to_string(c.type));
    // Each type code gets a field of the type it writes, since ConvertAttributeText writes through
    // an untyped pointer.
    if (c.type == DU_ATTR_COLOR) {
      COLORREF field = static_cast<COLORREF>(c.before);
      ConvertAttributeText(c.type, c.text, &field);
      EXPECT_EQ(field, static_cast<COLORREF>(c.expected));
    } else {
      int field = static_cast<int>(c.before);
      ConvertAttributeText(c.type, c.text, &field);
      EXPECT_EQ(field, c.expected);
    }
  }
  float f = 0;
  ConvertAttributeText(DU_ATTR_FLOAT, "37.5", &f);
  EXPECT_FLOAT_EQ(f, 37.5f);
  double d = 0;
  ConvertAttributeText(DU_ATTR_DOUBLE, "-2.25", &d);
  EXPECT_DOUBLE_EQ(d, -2.25);
}

TEST(DeclaredAttribute, StringsKeep127UnitsAndTypeCodesAreChecked) {
  char16_t field[kNameCapacity];
  // 200 units go in and 127 stay, leaving room for the terminator.
  ConvertAttributeText(DU_ATTR_STRING, std::string(200, 'a'), field);
  EXPECT_EQ(NameView(field), std::u16string(127, u'a'));
  ConvertAttributeText(DU_ATTR_IMAGE, "\xE4\xBD\xA0\xE5\xA5\xBD", field);  // UTF-8 text becomes UTF-16
  EXPECT_EQ(NameView(field), u"\u4F60\u597D");

  // The gaps at 7 and 10 to 15 are refused just like the out-of-range 0, 22 and -1.
  for (int code : {1, 2, 3, 4, 5, 6, 8, 9, 16, 17, 18, 19, 20, 21}) EXPECT_TRUE(IsAttributeTypeAccepted(code)) << code;
  for (int code : {0, 7, 10, 11, 12, 13, 14, 15, 22, -1}) EXPECT_FALSE(IsAttributeTypeAccepted(code)) << code;
}

TEST(ElementReaders, DefaultsApplyOnlyWithoutAnElement) {
  TiXmlElement none("x");
  // A present element without the attribute gives the reader's own zero, not the caller's default;
  // only a null element takes the default.
  EXPECT_EQ(IntAttribute(&none, "a", 255), 0);
  EXPECT_EQ(IntAttribute(nullptr, "a", 255), 255);
  EXPECT_EQ(ColorAttribute(&none, "c", 0), RGB(255, 255, 255));
  auto red = Element("c", "RGB(10)");
  // This reader fills missing channels with 255, unlike ConvertAttributeText, which fills them
  // with 0.
  EXPECT_EQ(ColorAttribute(&red, "c", 0), RGB(10, 255, 255));
  EXPECT_EQ(ColorAttribute(nullptr, "c", 0x123456), 0x123456u);

  int b = 5;
  auto upper = Element("b", "TRUE");
  BoolAttribute(&upper, "b", &b, 0);
  EXPECT_EQ(b, 1);  // the engine's own reader ignores letter case
  auto other = Element("b", "on");
  BoolAttribute(&other, "b", &b, 0);
  EXPECT_EQ(b, 1);
  BoolAttribute(nullptr, "b", &b, 0);
  EXPECT_EQ(b, 0);
  BoolAttribute(&other, "b", nullptr, 0);  // no crash

  auto state = Element("s", "CheckedOver");
  EXPECT_EQ(StateAttribute(&state, "s", 9), DU_STATE_CHECKEDOVER);
  auto bad = Element("s", "hovering");
  // An unknown state name gives 0, not the default 9.
  EXPECT_EQ(StateAttribute(&bad, "s", 9), 0);
  EXPECT_EQ(StateAttribute(&none, "s", 9), 0);
  EXPECT_EQ(StateAttribute(nullptr, "s", 9), 9);
}

TEST(ElementReaders, StringAttributeCutsAndReportsFullLength) {
  auto e = Element("n", std::string(200, 'z').c_str());
  char16_t buffer[kNameCapacity] = u"keep";
  // The return value is the attribute's full length, 200, even though the buffer keeps 127.
  EXPECT_EQ(StringAttribute(&e, "n", buffer, kNameCapacity, nullptr), 200);
  EXPECT_EQ(NameView(buffer).size(), 127u);
  char16_t untouched[8] = u"keep";
  // A missing attribute returns 0 and leaves the buffer as it was; the default is copied only for
  // a null element, returning its length 4.
  EXPECT_EQ(StringAttribute(&e, "missing", untouched, 8, u"dflt"), 0);
  EXPECT_EQ(std::u16string(untouched), u"keep");
  EXPECT_EQ(StringAttribute(nullptr, "n", untouched, 8, u"dflt"), 4);
  EXPECT_EQ(std::u16string(untouched), u"dflt");
  // A null buffer returns 0 instead of the length.
  EXPECT_EQ(StringAttribute(&e, "n", nullptr, 8, nullptr), 0);
  EXPECT_EQ(WideAttribute(&e, "missing", u"d"), u"");
  EXPECT_EQ(WideAttribute(nullptr, "missing", u"d"), u"d");
}

// Any nonzero bool writes "true", floats get six decimals, and a null string writes an empty
// value; an empty name or a null element must simply not crash.
TEST(ElementWriters, WriteTheTextsTheReadersRead) {
  TiXmlElement e("x");
  SetIntAttribute(&e, "i", -5);
  SetBoolAttribute(&e, "b", 3);
  SetColorAttribute(&e, "c", RGB(1, 2, 3));
  SetFloatAttribute(&e, "f", 1.5f);
  SetStringAttribute(&e, "s", nullptr);
  SetIntAttribute(&e, "", 1);
  SetIntAttribute(nullptr, "i", 1);
  EXPECT_STREQ(e.Attribute("i"), "-5");
  EXPECT_STREQ(e.Attribute("b"), "true");
  EXPECT_STREQ(e.Attribute("c"), "RGB(1,2,3)");
  EXPECT_STREQ(e.Attribute("f"), "1.500000");
  EXPECT_STREQ(e.Attribute("s"), "");
}

TEST(Helpers, StyleRectPlacement) {
  const RECT ref{0, 0, 100, 20};
  struct Case {
    int l, t, r, b, w, h;
    RECT expected;
  } cases[] = {
      {-20, 0, 0, 0, 16, 0, {80, 0, 96, 20}},
      {-10, 0, 0, 0, 8, 0, {90, 0, 98, 20}},
      {0, 0, 0, 0, 0, 0, {0, 0, 100, 20}},
      {0, -6, 0, 0, 0, 0, {0, 14, 100, 20}},
      {5, 5, -5, -5, 0, 0, {5, 5, 95, 15}},
      {100, 20, 0, 0, 0, 0, {0, 0, 100, 20}},  // zero size becomes the reference
  };
  for (const auto& c : cases) {
    RECT out{};
    // Negative left and top count back from the reference's right and bottom: -20 with width 16
    // gives 80 to 96, -6 gives top 14. Positive values inset: 5, 5, -5, -5 gives 5, 5, 95, 15.
    StyleRect(c.l, c.t, c.r, c.b, c.w, c.h, &ref, &out);
    EXPECT_EQ(out.left, c.expected.left);
    EXPECT_EQ(out.top, c.expected.top);
    EXPECT_EQ(out.right, c.expected.right);
    EXPECT_EQ(out.bottom, c.expected.bottom);
  }
  // The reference rectangle is read only.
  EXPECT_EQ(ref.right, 100);
  // Null rectangles must be ignored without a crash.
  StyleRect(0, 0, 0, 0, 0, 0, nullptr, nullptr);
}

TEST(Helpers, ImageTypesStatesAndCheckedStates) {
  // Extensions match without regard to case, jpeg and jpg share one type, and a bare "png" with no
  // dot has no type.
  EXPECT_EQ(ImageTypeFromFileName(u"a/b.PNG"), DU_IMAGE_PNG);
  EXPECT_EQ(ImageTypeFromFileName(u"x.jpeg"), DU_IMAGE_JPG);
  EXPECT_EQ(ImageTypeFromFileName(u"x.Jpg"), DU_IMAGE_JPG);
  EXPECT_EQ(ImageTypeFromFileName(u"x.ico"), DU_IMAGE_ICO);
  EXPECT_EQ(ImageTypeFromFileName(u"x.tga"), DU_IMAGE_NONE);
  EXPECT_EQ(ImageTypeFromFileName(u"png"), DU_IMAGE_NONE);
  EXPECT_EQ(ImageTypeFromFileName(nullptr), DU_IMAGE_NONE);
  EXPECT_EQ(StateFromName(u"ALL"), DU_STATE_ALL);
  // Composite names such as normalall resolve to the union of the five basic state bits, 0x1F.
  EXPECT_EQ(StateFromName(u"normalall"), 0x1F);
  // Only the checked-state bits count; the five basic bits alone are not checked.
  EXPECT_EQ(IsCheckedState(0x0100), 1);
  EXPECT_EQ(IsCheckedState(0x2000), 1);
  EXPECT_EQ(IsCheckedState(0x001F), 0);
}

TEST(Helpers, RandomNamesDifferWithinOneSecond) {
  std::set<std::u16string> names;
  // Twenty names are drawn well within one second, so any seed that repeated within a second would
  // produce duplicates and shrink the set below 20.
  for (int i = 0; i < 20; ++i) {
    std::u16string n = RandomName();
    ASSERT_EQ(n.size(), 100u);
    for (char16_t c : n) ASSERT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
    names.insert(n);
  }
  EXPECT_EQ(names.size(), 20u);
}

TEST(Helpers, DebugLogCutsTheMessageAt511) {
  std::u16string last;
  SetDebugSink([&](std::u16string_view line) { last = line; });
  std::string message(600, 'm');
  DebugLog(u"%s", message.c_str());
  // The sink is cleared before any assertion, so a failing one cannot return while the lambda
  // still refers to this local.
  SetDebugSink(nullptr);
  ASSERT_FALSE(last.empty());
  size_t close = last.find(u']');
  ASSERT_NE(close, std::u16string::npos);
  EXPECT_EQ(last[0], u'[');
  // Everything after the bracketed prefix is exactly 511 of the 600 characters.
  EXPECT_EQ(last.substr(close + 1), std::u16string(511, u'm'));
}

}  // namespace
