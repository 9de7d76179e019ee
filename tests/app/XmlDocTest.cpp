// CXmlDoc: tolerant parsing, navigation, escaping and editing.
#include "app/CXmlDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/XmlScanner.h"
#include "app/XmlText.h"
#include "platform/Text.h"

namespace {

std::u16string U(std::string_view s) { return platform::utf8_to_utf16(s); }
std::string N(std::u16string_view s) { return platform::utf16_to_utf8(s); }

// The element tree as "a(b,c(d))" with "!" behind an unended element.
std::string DumpLevel(CXmlDoc& d) {
  std::string out;
  // FindElement with no name steps to the next sibling at the current level. EnterElement descends
  // into the current element and LeaveElement comes back, so the recursion mirrors the tree.
  while (d.FindElement()) {
    if (!out.empty()) out += ",";
    int pos = d.GetMainPosition();
    out += N(d.GetTagName(pos));
    std::string inner;
    if (d.EnterElement()) {
      inner = DumpLevel(d);
      d.LeaveElement();
    }
    // Parentheses are added only for an element that has children.
    if (!inner.empty()) out += "(" + inner + ")";
  }
  return out;
}

std::string Dump(CXmlDoc& d) {
  // Position 0,0,0 lies before the root. It is set again afterwards so the caller's next search
  // starts from the top.
  d.SetPosition(0, 0, 0);
  std::string s = DumpLevel(d);
  d.SetPosition(0, 0, 0);
  return s;
}

// Tag names with their text and the "x" attribute, in document order: what a
// fresh parse of the text must also give after any edit.
std::string DumpContent(CXmlDoc& d, bool top = true) {
  // Only the outermost call resets the position; recursive calls keep the one set by EnterElement.
  if (top) d.SetPosition(0, 0, 0);
  std::string out;
  while (d.FindElement()) {
    int pos = d.GetMainPosition();
    // Each element adds its tag, its x attribute and its text, closed by "/". Comparing this dump
    // for an edited document and for a fresh parse of its text checks the edited records against
    // the text.
    out += "<" + N(d.GetTagName(pos)) + " x=" + N(d.GetAttribute(pos, u"x")) + ">" + N(d.GetElementText(pos));
    if (d.EnterElement()) {
      out += DumpContent(d, false);
      d.LeaveElement();
    }
    out += "/";
  }
  return out;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  // Reads the command's standard output to the end; the result is an empty string if the pipe
  // cannot be opened.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

struct ParseCase {
  const char* text;
  bool wellFormed;
  const char* tree;
  const char* results;  // the result text after the parse
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, TreeResultsAndWellFormedness) {
  const ParseCase& c = GetParam();
  CXmlDoc d;
  // SetDocument returns whether the text is well-formed, but it builds a tree either way.
  EXPECT_EQ(d.SetDocument(U(c.text)), c.wellFormed);
  EXPECT_EQ(Dump(d), c.tree);
  EXPECT_EQ(N(d.GetResult()), c.results);
  EXPECT_EQ(N(d.GetDocument()), c.text) << "parsing never changes the text";
}

// In "<a><b></a>" the unended b has offset 3, where "<b>" starts, and offset2 7, one past the "<"
// of "</a>" at 6. With two unended tags the innermost is reported first, and both share offset2
// 14. The children of an unended tag become its following siblings, as in a(b,c,d). An unquoted
// value swallows "/", so "<a x=b/>" leaves a unended, with offset2 8, the text's length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        ParseCase{"<a><b/>t</a>", true, "a(b)", ""}, ParseCase{"text before <a/> after", true, "a", ""},
        ParseCase{"<a><b></a>", false, "a(b)", "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>"},
        ParseCase{"<a><b><c/><d></a>", false, "a(b,c,d)",
                  "<unended_start_tag tagname=\"d\" offset=\"10\" offset2=\"14\"/>"
                  "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"14\"/>"},
        ParseCase{"<a></b></a>", false, "a", "<lone_end_tag tagname=\"b\" offset=\"3\"/>"},
        ParseCase{"<a/><b/>", false, "a,b", "<root_has_sibling/>"}, ParseCase{"", false, "", "<no_root_element/>"},
        ParseCase{"just text", false, "", "<no_root_element/>"},
        ParseCase{"<a>< b/></a>", false, "a", "<first_tag_syntax offset=\"3\"/>"},
        ParseCase{"<a><!x></a>", false, "a", "<exclamation_tag_syntax offset=\"3\"/>"},
        ParseCase{"<a><!-x--></a>", false, "a", "<comment_tag_syntax offset=\"3\"/>"},
        ParseCase{"<a><![X[y]]></a>", false, "a", "<cdata_section_syntax offset=\"3\"/>"},
        // The scanner resumes before the next "<", which is itself bad.
        ParseCase{"<!DOCTYPE a [<!FOO>]><a/>", false, "a",
                  "<doctype_tag_syntax offset=\"0\"/><exclamation_tag_syntax offset=\"13\"/>"},
        ParseCase{"<a><b", false, "a",
                  "<unterminated_tag_syntax type=\"start_tag\" offset=\"3\"/>"
                  "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"5\"/>"},
        ParseCase{"<a/><!-- x", false, "a", "<unterminated_tag_syntax type=\"comment\" offset=\"4\"/>"},
        ParseCase{"<a x='>'/>", true, "a", ""},
        ParseCase{"<a x=b/>", false, "a", "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"8\"/>"},
        ParseCase{"<?xml version='1.0'?>\r\n<!DOCTYPE a [<!ELEMENT a ANY><!-- > --><!ATTLIST a b CDATA '>'>]>\r\n"
                  "<!-- c --><a><![CDATA[<x>]]><?pi x?></a>",
                  true, "a", ""}));

TEST(XmlDocFind, NamesArePathsButFindTheNextSibling) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<r><a n='1'/><b/><a n='2'/><A/></r>"));
  struct Case {
    const char16_t* name;
    const char* found;  // "n" of the element found from the start, or "-"
  } cases[] = {
      {u"a", "1"},   {u"a[2]", "1"}, {u"a[@n='2']", "1"}, {u"a/b", "1"}, {u"b", ""},  {u"A", ""},   {u"/a", "-"},
      {u"//a", "-"}, {u"a[", "-"},   {u"a/", "-"},        {u"/", "-"},   {u"c", "-"}, {u"ab", "-"},
  };
  // Each name is searched from the start of r's children. The table shows that a name with a
  // predicate or with further steps finds the first a (n='1'), so only the first step's name
  // counts, while a leading "/", an empty step or an open "[" finds nothing. Names match exactly:
  // "A" finds <A/>, "b" finds an element without n, and "ab" finds nothing.
  for (const Case& c : cases) {
    d.SetPosition(0, 0, 0);
    ASSERT_TRUE(d.FindElement(u"r"));
    ASSERT_TRUE(d.EnterElement());
    bool found = d.FindElement(c.name);
    EXPECT_EQ(found ? N(d.GetMainAttribute(u"n")) : "-", c.found) << N(c.name);
  }
  // The walk goes on from the current element.
  d.SetPosition(0, 0, 0);
  d.FindElement(u"r");
  d.EnterElement();
  ASSERT_TRUE(d.FindElement(u"a"));
  // The second search starts after the first a and finds the one with n='2'.
  ASSERT_TRUE(d.FindElement(u"a"));
  EXPECT_EQ(d.GetMainAttribute(u"n"), u"2");
  EXPECT_FALSE(d.FindElement(u"a"));
  EXPECT_EQ(d.GetMainAttribute(u"n"), u"2") << "a failed find moves nothing";
}

TEST(XmlDocFind, ChildCursorAndLeavingAtTheTop) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<r><a/><b/></r>"));
  // At the top there is no level to leave and no current element to enter.
  EXPECT_FALSE(d.LeaveElement());
  EXPECT_FALSE(d.EnterElement()) << "no current element";
  // With no current element, FindChildElement first makes the root current and then searches its
  // children.
  ASSERT_TRUE(d.FindChildElement(u"b")) << "finds the root first";
  EXPECT_EQ(d.GetTagName(d.GetMainPosition()), u"r");
  EXPECT_EQ(d.GetTagName(d.GetChildPosition()), u"b");
  // Child searches go on from after the child position, so a, which lies before b, is not found.
  EXPECT_FALSE(d.FindChildElement(u"a")) << "a lies before the child position";
  EXPECT_EQ(d.GetElementPath(d.GetChildPosition()), u"/r/b");
}

TEST(XmlDocText, UnescapeTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&amp", "&amp"},
      {"&amp;amp;", "&amp;"},
      {"&foo;", "&foo;"},
      {"&#0;", "&#0;"},
      {"&#x110000;", "&#x110000;"},
      {"&eacute;&Eacute;", "\xC3\xA9\xC3\xA9"},
      {"&apos;&quot;&lt;&gt;", "'\"<>"},
      {"&verylongname;", "&verylongname;"},
      {"a & b;", "a & b;"},
  };
  // Numeric references decode in decimal or in hex (x or X), including a code point beyond 16
  // bits. A reference without ";", with an unknown name, for 0, or above 0x10FFFF is left as
  // written, and "&amp;amp;" is unescaped once. eacute and Eacute give the same bytes, as the
  // lower-case rule in the entity test requires.
  for (const auto& c : cases) EXPECT_EQ(N(UnescapeText(U(c.in))), c.out) << c.in;
}

TEST(XmlDocText, EscapeKeepsReferencesOnlyWhenAsked) {
  // Flag 0 escapes only &, < and >; kEscapeQuotes also escapes both quote marks.
  EXPECT_EQ(EscapeText(u"a&b<c>\"'", 0), u"a&amp;b&lt;c&gt;\"'");
  EXPECT_EQ(EscapeText(u"a&b<c>\"'", kEscapeQuotes), u"a&amp;b&lt;c&gt;&quot;&apos;");
  // kEscapeKeepReferences leaves complete references alone but still escapes a "&" that starts
  // none, such as "& " and "&x" without ";".
  EXPECT_EQ(EscapeText(u"&amp; &#65; & &x", kEscapeKeepReferences), u"&amp; &#65; &amp; &amp;x");
}

// Every HTML 4.01 name resolves as Python's table says; of two names that
// differ only in case, the lower-case one wins.
TEST(XmlDocText, EntityNamesMatchPythonsTable) {
  // The reference table comes from python3's html.entities, printed as one "name code" line per
  // entry.
  std::string table = RunCommand(
      "/usr/bin/python3 -c \"import html.entities as h\n"
      "for n,c in h.name2codepoint.items(): print(n, c)\"");
  std::map<std::string, std::pair<std::string, int>> byLower;
  std::map<std::string, int> all;
  size_t pos = 0;
  while (pos < table.size()) {
    size_t nl = table.find('\n', pos);
    std::string line = table.substr(pos, nl - pos);
    // The last line may lack a newline: find then gives npos, substr takes the rest, and pos ends
    // the loop.
    pos = nl == std::string::npos ? table.size() : nl + 1;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    all[line.substr(0, sp)] = std::stoi(line.substr(sp + 1));
  }
  // The HTML 4.01 table holds 252 names; any other count means the printed table is not the
  // expected one.
  ASSERT_EQ(all.size(), 252u);
  for (const auto& [name, code] : all) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // For example, with both eacute and Eacute present, Eacute expects the code point of eacute; a
    // name with no lower-case twin expects its own code point.
    int expected = all.count(lower) ? all[lower] : code;
    EXPECT_EQ(static_cast<int>(LookupEntity(U(name))), expected) << name;
  }
  // apos resolves even though the HTML 4.01 table lacks it; an unknown name gives 0.
  EXPECT_EQ(LookupEntity(u"apos"), U'\'');
  EXPECT_EQ(LookupEntity(u"nosuch"), 0u);
}

TEST(XmlDocEdit, AttributeValuesAreEscapedAndReadBack) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<r a='1' b=2 />"));
  ASSERT_TRUE(d.FindElement());
  std::u16string nasty = u"x&y<z\"q'w>";
  // A new attribute goes at the end in double quotes, with all five special characters escaped.
  // Existing values are rewritten in double quotes, the " />" spacing is kept, and the getter
  // returns the value unescaped.
  ASSERT_TRUE(d.SetMainAttribute(u"c", nasty));
  ASSERT_TRUE(d.SetMainAttribute(u"a", u"one"));
  ASSERT_TRUE(d.SetMainAttribute(u"b", u"two"));
  EXPECT_EQ(d.GetDocument(), u"<r a=\"one\" b=\"two\" c=\"x&amp;y&lt;z&quot;q&apos;w&gt;\" />");
  EXPECT_EQ(d.GetMainAttribute(u"c"), nasty);
  EXPECT_EQ(d.GetMainAttribute(u"missing"), u"");
  // Position 0 names no element, so the setter fails.
  EXPECT_FALSE(d.SetAttribute(0, u"a", u"v"));
}

// An attribute taken out goes with the blanks before it; the records of the
// elements after it follow, and a missing one changes nothing.
TEST(XmlDocEdit, AttributesAreTakenOutWithTheirBlanks) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<r>\r\n<u name=\"a\" len=\"7\"\r\n  keep='x' last='2'/>\r\n<v len=\"1\"/>\r\n</r>"));
  d.FindElement();
  d.EnterElement();
  ASSERT_TRUE(d.FindElement(u"u"));
  // Removal takes the blank before the attribute with it. A second removal, or a prefix of a name
  // such as "nam", finds nothing.
  EXPECT_TRUE(d.RemoveMainAttribute(u"len"));
  EXPECT_FALSE(d.RemoveMainAttribute(u"len"));
  EXPECT_FALSE(d.RemoveMainAttribute(u"nam"));
  EXPECT_TRUE(d.RemoveMainAttribute(u"last"));
  EXPECT_EQ(d.GetMainAttribute(u"keep"), u"x");
  ASSERT_TRUE(d.FindElement(u"v"));
  // v lies after the shortened u, so finding and editing it checks that its record moved back with
  // the text.
  EXPECT_TRUE(d.RemoveMainAttribute(u"len"));
  ASSERT_TRUE(d.SetMainAttribute(u"n", u"1"));
  EXPECT_EQ(d.GetDocument(), u"<r>\r\n<u name=\"a\"\r\n  keep='x'/>\r\n<v n=\"1\"/>\r\n</r>");
  EXPECT_FALSE(d.RemoveAttribute(0, u"len"));
  CXmlDoc fresh;
  ASSERT_TRUE(fresh.SetDocument(d.GetDocument()));
  EXPECT_EQ(DumpContent(d), DumpContent(fresh));
}

TEST(XmlDocEdit, ElementText) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<r><k/><p><c/></p><t>old</t><m> x <!--c--><![CDATA[<y>]]> &lt;z</m></r>"));
  d.FindElement();
  d.EnterElement();
  ASSERT_TRUE(d.FindElement(u"k"));
  // An empty element is opened into a start tag and an end tag to hold the escaped text.
  ASSERT_TRUE(d.SetMainElementText(u"a<b"));
  ASSERT_TRUE(d.FindElement(u"p"));
  EXPECT_FALSE(d.SetMainElementText(u"v")) << "an element with children keeps them";
  ASSERT_TRUE(d.FindElement(u"t"));
  // Empty text keeps both tags.
  ASSERT_TRUE(d.SetMainElementText(u""));
  ASSERT_TRUE(d.FindElement(u"m"));
  // The text read back leaves out the comment, takes the CDATA content as it is, and unescapes
  // references.
  EXPECT_EQ(d.GetMainElementText(), u" x <y> <z");
  EXPECT_EQ(d.GetDocument(), u"<r><k>a&lt;b</k><p><c/></p><t></t><m> x <!--c--><![CDATA[<y>]]> &lt;z</m></r>");
  EXPECT_EQ(DumpContent(d), "<r x=><k x=>a<b/<p x=><c x=>//<t x=>/<m x=> x <y> <z//");
}

TEST(XmlDocEdit, AddingElementsWritesOneLineEach) {
  CXmlDoc d;
  // On an empty document the first AddElement makes the root. Here each add writes its element on
  // its own line, ending with "\r\n".
  ASSERT_TRUE(d.AddElement(u"config"));
  ASSERT_TRUE(d.AddChildElement(u"a"));
  ASSERT_TRUE(d.AddChildElement(u"b", u"t&"));
  EXPECT_EQ(d.GetDocument(), u"<config>\r\n<a/>\r\n<b>t&amp;</b>\r\n</config>\r\n");
  EXPECT_TRUE(d.IsWellFormed());

  CXmlDoc e;
  ASSERT_TRUE(e.SetDocument(u"<p></p>"));
  // Children are added only under a current element.
  EXPECT_FALSE(e.AddChildElement(u"c")) << "no current element";
  e.FindElement();
  ASSERT_TRUE(e.AddChildElement(u"c"));
  EXPECT_EQ(e.GetDocument(), u"<p>\r\n<c/>\r\n</p>");
  // A start tag alone cannot hold text, so this add is refused.
  EXPECT_FALSE(e.AddElement(u"s", u"text", xmladd::kStartTagOnly));
}

// After any series of edits the records must agree with a fresh parse.
TEST(XmlDocEdit, RecordsFollowEveryEdit) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<r>\r\n<a x='1'><b/></a>\r\n<c/>\r\n</r>"));
  d.FindElement(u"r");
  d.EnterElement();
  d.FindElement(u"a");
  ASSERT_TRUE(d.SetMainAttribute(u"x", u"longer value"));
  // The new child n becomes the child position, which SetChildAttribute then edits.
  ASSERT_TRUE(d.AddChildElement(u"n", u"v"));
  ASSERT_TRUE(d.SetChildAttribute(u"x", u"2"));
  d.FindElement(u"c");
  ASSERT_TRUE(d.AddChildElement(u"d"));
  // AddElement makes e current after c, so kInsertBefore puts f between c and e. Once b is
  // removed, this gives r(a(n),c(d),f,e).
  ASSERT_TRUE(d.AddElement(u"e", u"after c"));
  ASSERT_TRUE(d.AddElement(u"f", {}, xmladd::kInsertBefore));
  // ResetMainPosition goes back to before the first element of the current level, so the search
  // finds a again.
  d.ResetMainPosition();
  d.FindElement(u"a");
  d.EnterElement();
  d.FindElement(u"b");
  ASSERT_TRUE(d.RemoveElement());
  d.SetPosition(0, 0, 0);

  CXmlDoc fresh;
  ASSERT_TRUE(fresh.SetDocument(d.GetDocument())) << N(fresh.GetResult());
  EXPECT_EQ(DumpContent(d), DumpContent(fresh));
  EXPECT_EQ(Dump(d), "r(a(n),c(d),f,e)");
}

// A tag name runs to whitespace, "/" or ">", so it may hold "?", "=" and
// quotes. Attributes are looked for only behind the whole name: an attribute
// set inside it would rename the element and could open a quote that
// swallows the markup after it.
TEST(XmlDocEdit, AttributesGoBehindNamesHoldingStopCharacters) {
  struct Case {
    const char16_t* text;
    const char16_t* name;    // of the attribute set on the root's first child, or on a lone root
    const char16_t* before;  // its value before the edit
    const char16_t* edited;
    const char16_t* firstAttribute;  // name of attribute 0 after the edit
  };
  const Case cases[] = {
      {u"<r><a?b/><c x='2'/></r>", u"x", u"", u"<r><a?b x=\"v\"/><c x='2'/></r>", u"x"},
      {u"<r><a?b=\"1/><c x='2'/></r>", u"x", u"", u"<r><a?b=\"1 x=\"v\"/><c x='2'/></r>", u"x"},
      {u"<r><a=b=c/><c x='2'/></r>", u"b", u"", u"<r><a=b=c b=\"v\"/><c x='2'/></r>", u"b"},
      {u"<r><a=b=c d='1'/></r>", u"d", u"1", u"<r><a=b=c d=\"v\"/></r>", u"d"},
      {u"\u00cba?<a?\u00bf\u009d\u0098\u00dfa=\"1@gby/>", u"a", u"", nullptr, u"a"},
      // Quotes open a span only where the scanner reads a value.
      {u"<d x=y=\"><s\"/>", u"a", u"", u"<d x=y=\"><s\" a=\"v\"/>", u"x"},
      {u"<r><a x=y= \"q>\"/></r>", u"x", u"y= \"q>\"", u"<r><a x=\"v\"/></r>", u"x"},
      {u"<r><a =y/></a></r>", u"x", u"", u"<r><a =y/ x=\"v\"></a></r>", u"x"},
      {u"<r><a \"b>c\"</a></r>", u"x", u"", u"<r><a \"b x=\"v\">c\"</a></r>", u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.text));
    CXmlDoc d;
    ASSERT_TRUE(d.SetDocument(c.text)) << N(d.GetResult());
    std::string tree = Dump(d);
    ASSERT_TRUE(d.FindElement());
    ASSERT_TRUE(d.EnterElement());
    if (!d.FindElement()) d.LeaveElement();  // a lone root is edited itself
    std::u16string tag = d.GetTagName(d.GetMainPosition());
    EXPECT_EQ(d.GetMainAttribute(c.name), c.before);
    ASSERT_TRUE(d.SetMainAttribute(c.name, u"v"));
    // A null edited text skips the exact comparison, and the other checks still run.
    if (c.edited) {
      EXPECT_EQ(d.GetDocument(), c.edited);
    }
    // The tag name must stay unchanged, the new value must read back, attribute 0 must be as
    // listed, and a fresh parse of the result must give the same tree and content as the parse
    // before the edit.
    EXPECT_EQ(d.GetTagName(d.GetMainPosition()), tag);
    EXPECT_EQ(d.GetMainAttribute(c.name), u"v");
    EXPECT_EQ(d.GetAttributeName(d.GetMainPosition(), 0), c.firstAttribute);
    CXmlDoc fresh;
    EXPECT_TRUE(fresh.SetDocument(d.GetDocument())) << N(fresh.GetResult());
    EXPECT_EQ(Dump(fresh), tree);
    EXPECT_EQ(DumpContent(d), DumpContent(fresh));
  }
}

TEST(XmlDocEdit, OutputPassesXmllint) {
  CXmlDoc d;
  d.AddElement(u"config");
  d.SetMainAttribute(u"v", u"\"<&>'");
  d.AddChildElement(u"k", U("中文 & <stuff>"));
  d.AddChildElement(u"e");
  d.SetChildAttribute(u"q", u"'");
  std::string path = ::testing::TempDir() + "lint.xml";
  // The document is saved to disk so xmllint checks the file itself.
  ASSERT_TRUE(d.SaveFile(path));
  // Standard error is merged and the exit code echoed, so any complaint makes the output differ
  // from "rc=0"; the path is single-quoted for the shell.
  std::string out = RunCommand("xmllint --noout '" + path + "' 2>&1; echo rc=$?");
  EXPECT_EQ(out, "rc=0\n");
  std::remove(path.c_str());
}

TEST(XmlDocNodes, WalkRemoveAndAdd) {
  CXmlDoc d;
  ASSERT_TRUE(
      d.SetDocument(u"<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><r a='1' b=\"t&amp;\">"
                    u"hi<!--c--><![CDATA[d]]><e><f/></e> </r>"));
  std::string seen;
  while (d.FindNode()) seen += N(d.GetNodeName()) + ";";
  // At the top level the declaration is named xml and the DOCTYPE by its root name r, followed by
  // the element r; the nodes inside r are not visited here.
  EXPECT_EQ(seen, "xml;r;r;");
  d.SetPosition(0, 0, 0);
  d.FindElement(u"r");
  EXPECT_EQ(d.GetAttributeName(d.GetMainPosition(), 1), u"b");
  std::u16string value;
  // GetAttributeAt returns the name and fills in the unescaped value. Index 2 is past the last
  // attribute, so its name is empty.
  EXPECT_EQ(d.GetAttributeAt(d.GetMainPosition(), 1, value), u"b");
  EXPECT_EQ(value, u"t&");
  EXPECT_EQ(d.GetAttributeName(d.GetMainPosition(), 2), u"");
  d.EnterElement();
  seen.clear();
  while (d.FindNode()) seen += N(d.GetNodeName()) + ";";
  // Inside r, each text run, comment, CDATA section and element is a node, including the blank
  // after e.
  EXPECT_EQ(seen, "#text;#comment;#cdata-section;e;#text;");
  // The subdocument runs to the whitespace after the end tag; the content is only what lies
  // between the tags.
  EXPECT_EQ(d.GetSubDocument(d.GetMainPosition()), u"<e><f/></e> ");
  EXPECT_EQ(d.GetElementContent(d.GetMainPosition()), u"<f/>");

  // Remove the comment, add nodes after the text, and the records still agree.
  d.ResetMainPosition();
  ASSERT_TRUE(d.FindNode(xmlnode::kComment));
  ASSERT_TRUE(d.RemoveNode());
  ASSERT_TRUE(d.FindNode(xmlnode::kCData));
  // Each node added becomes current, so the text follows the new comment, and both come before e.
  ASSERT_TRUE(d.AddNode(xmlnode::kComment, u"new"));
  ASSERT_TRUE(d.AddNode(xmlnode::kText, u"<&>"));
  // CDATA cannot hold "]]>", so this add is refused.
  EXPECT_FALSE(d.AddNode(xmlnode::kCData, u"a]]>b"));
  ASSERT_TRUE(d.FindNode(xmlnode::kElement));
  EXPECT_EQ(d.GetTagName(d.GetMainPosition()), u"e");
  EXPECT_EQ(N(d.GetDocument()).substr(N(d.GetDocument()).find("hi")),
            "hi<![CDATA[d]]><!--new-->&lt;&amp;&gt;<e><f/></e> </r>");
  CXmlDoc fresh;
  ASSERT_TRUE(fresh.SetDocument(d.GetDocument()));
  EXPECT_EQ(DumpContent(d), DumpContent(fresh));
}

TEST(XmlDocEdit, FragmentsAndContent) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<r><a/><z/></r>"));
  d.FindElement();
  d.EnterElement();
  d.FindElement(u"a");
  // The fragment goes after a, a line break is written before z, and the fragment's first element,
  // b, becomes current.
  ASSERT_TRUE(d.AddSubDocument(u"<b x='1'><c/></b>text<d/>"));
  EXPECT_EQ(d.GetTagName(d.GetMainPosition()), u"b");
  EXPECT_EQ(d.GetDocument(), u"<r><a/><b x='1'><c/></b>text<d/>\r\n<z/></r>");
  EXPECT_FALSE(d.AddSubDocument(u"<b><c></b>")) << "a damaged fragment changes nothing";
  ASSERT_TRUE(d.FindElement(u"z"));
  // Content is replaced as markup, so z gains two y children.
  ASSERT_TRUE(d.SetElementContent(u"<y/>t<y/>"));
  d.ResetMainPosition();
  ASSERT_TRUE(d.FindElement(u"b"));
  // Replacing b's content drops its c child; the reference stays as written in the text and is
  // unescaped on reading.
  ASSERT_TRUE(d.SetElementContent(u"plain &amp;"));
  EXPECT_EQ(d.GetMainElementText(), u"plain &");
  // Content with an unended tag is refused.
  EXPECT_FALSE(d.SetElementContent(u"<x>"));
  EXPECT_EQ(d.GetDocument(), u"<r><a/><b x='1'>plain &amp;</b>text<d/>\r\n<z><y/>t<y/></z></r>");
  EXPECT_EQ(Dump(d), "r(a,b,d,z(y,y))");
  CXmlDoc fresh;
  ASSERT_TRUE(fresh.SetDocument(d.GetDocument()));
  EXPECT_EQ(DumpContent(d), DumpContent(fresh));
}

TEST(XmlDocMisc, CopiesAreIndependent) {
  CXmlDoc a;
  ASSERT_TRUE(a.SetDocument(u"<r><x/></r>"));
  a.FindElement();
  // The copy keeps a's position on r, so AddChildElement adds under r in the copy only.
  CXmlDoc b = a;
  ASSERT_TRUE(b.AddChildElement(u"y"));
  EXPECT_EQ(a.GetDocument(), u"<r><x/></r>");
  EXPECT_EQ(Dump(b), "r(x,y)");
  EXPECT_EQ(Dump(a), "r(x)");
}

TEST(XmlDocMisc, ManyElementsGrowTheArray) {
  std::u16string text = u"<r>";
  // 70000 children, so the parse must grow the element records as it goes.
  for (int i = 0; i < 70000; ++i) text += u"<e/>";
  text += u"</r>";
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(text));
  d.FindElement();
  int n = 0;
  for (bool ok = d.FindChildElement(u"e"); ok; ok = d.FindChildElement(u"e")) ++n;
  EXPECT_EQ(n, 70000);
  // Each added child becomes the child position, so after 2000 adds it is on the last f.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(d.AddChildElement(u"f"));
  EXPECT_EQ(d.GetTagName(d.GetChildPosition()), u"f");
}

TEST(XmlDocMisc, ErrorTextTellsTheFirstParseRecord) {
  CXmlDoc d;
  d.SetDocument(u"<a></b><c></a>");
  // Only the first record is described, although c is also left unended.
  EXPECT_EQ(d.GetErrorText(), u"lone end tag 'b' at offset 3");
}

}  // namespace
