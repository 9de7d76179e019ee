// Files and encodings of CXmlDoc: marks, declarations, the UTF-8 test,
// code pages (checked against the iconv tool) and the atomic save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/CXmlDoc.h"
#include "app/XmlConverter.h"
#include "app/XmlFile.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// U and N convert between the UTF-8 used for literals and the UTF-16 strings CXmlDoc takes and
// returns; N also makes load logs printable in failure messages.
std::u16string U(std::string_view s) { return platform::utf8_to_utf16(s); }
std::string N(std::u16string_view s) { return platform::utf16_to_utf8(s); }

class XmlFileTest : public ::testing::Test {
 protected:
  // The stream opens in binary mode, so bytes land unchanged, which the byte-identical comparisons
  // depend on; the temporary stream is closed at the end of the statement, so the file is complete
  // before the path is returned.
  fs::path Write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Converts with the iconv tool, the reference for our code-page tables.
  std::string Iconv(const std::string& utf8, const char* to) {
    fs::path in = Write("iconv-in", utf8);
    fs::path out = dir_ / "iconv-out";
    // Every call writes the same iconv-out file, so each result overwrites the last; a non-zero
    // exit is recorded as a failure together with the command, and the test goes on with whatever
    // Read returns.
    std::string cmd = "iconv -f UTF-8 -t " + std::string(to) + " '" + in.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return Read(out);
  }

  // made_ must stay declared before dir_: members are built in declaration order, and dir_ is
  // initialised from made_.path().
  const TempDir made_{"lumora-xmlfile"};
  const fs::path dir_ = made_.path();
};

const char kChinese[] = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文

TEST_F(XmlFileTest, EachByteOrderMarkIsKeptOnSave) {
  std::string body = std::string("<a>") + kChinese + "</a>";
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t flag;
  } cases[] = {
      {"utf8bom", "\xEF\xBB\xBF" + body, xmldocflags::kUtf8Bom},
      {"utf16le", "\xFF\xFE" + Iconv(body, "UTF-16LE"), xmldocflags::kUtf16Le},
      {"utf16be", "\xFE\xFF" + Iconv(body, "UTF-16BE"), xmldocflags::kUtf16Be},
  };
  for (const Case& c : cases) {
    fs::path p = Write(c.name, c.bytes);
    CXmlDoc d;
    // The load log is appended to the failure, so a refused load shows its reason.
    ASSERT_TRUE(d.LoadFile(p)) << c.name << N(d.GetResult());
    EXPECT_EQ(d.GetDocFlags(), c.flag);
    ASSERT_TRUE(d.FindElement(u"a"));
    EXPECT_EQ(N(d.GetMainElementText()), kChinese);
    EXPECT_NE(d.GetResult().find(u"<bom/>"), std::u16string::npos);
    fs::path out = dir_ / (std::string(c.name) + ".out");
    ASSERT_TRUE(d.SaveFile(out));
    // Whole-file equality requires the save to write the same mark again and to re-encode in the
    // same byte order.
    EXPECT_EQ(Read(out), c.bytes) << c.name;
  }
}

TEST_F(XmlFileTest, DeclaredGb2312IsReadAndWrittenBackByteIdentical) {
  std::string utf8 =
      std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<a k=\"") + kChinese + "\">" + kChinese + "</a>\r\n";
  // The GB2312 bytes come from iconv, not from the code under test; ASSERT_NE makes sure the
  // conversion changed something, since ASCII-only text would prove nothing.
  std::string gb = Iconv(utf8, "GB2312");
  ASSERT_NE(gb, utf8);
  fs::path p = Write("gb.xml", gb);
  CXmlDoc d;
  ASSERT_TRUE(d.LoadFile(p)) << N(d.GetResult());
  // The decoded document keeps the declaration naming GB2312 and the CRLF line ends.
  EXPECT_EQ(N(d.GetDocument()), utf8);
  // rfind(x, 0) == 0 is a starts-with test: the log must begin with the read record, whose length
  // is the file's byte count, gb.size(); later records are not checked.
  EXPECT_EQ(N(d.GetResult()).rfind("<read encoding=\"GB2312\" length=\"" + std::to_string(gb.size()) + "\"/>", 0), 0u);
  ASSERT_TRUE(d.SaveFile(dir_ / "gb.out"));
  // The save re-encodes to the declared GB2312 and must reproduce the file byte for byte.
  EXPECT_EQ(Read(dir_ / "gb.out"), gb);
}

TEST_F(XmlFileTest, InvalidUtf8WithoutDeclarationFallsBackToTheAnsiCodePage) {
  // As the "detected" row of LoadRecordsTable shows, a leading space is what brings
  // <utf8_detection/> into the log.
  std::string utf8 = std::string(" <a>") + kChinese + "</a>";
  std::string gbk = Iconv(utf8, "CP936");
  // The bytes must really fail the UTF-8 test, or the load would never take the fallback path.
  ASSERT_FALSE(IsValidUtf8(gbk));
  fs::path p = Write("ansi.xml", gbk);
  CXmlDoc d;
  ASSERT_TRUE(d.LoadFile(p)) << N(d.GetResult());
  EXPECT_EQ(N(d.GetDocument()), utf8);
  // The read record names no encoding, and the converted length is 10 UTF-16 units: 4 for " <a>",
  // 2 for the two characters, 4 for "</a>".
  EXPECT_EQ(N(d.GetResult()), "<read encoding=\"\" length=\"" + std::to_string(gbk.size()) +
                                  "\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"10\"/>");
  ASSERT_TRUE(d.SaveFile(dir_ / "ansi.out"));
  // The fallback code page is not kept for the save: the text is written as UTF-8.
  EXPECT_EQ(Read(dir_ / "ansi.out"), utf8) << "saved back as UTF-8 without mark";
}

TEST_F(XmlFileTest, LoadRecordsTable) {
  struct Case {
    const char* name;
    std::string bytes;
    bool wellFormed;
    const char* results;
  } cases[] = {
      {"plain", "<a/>", true,
       "<read encoding=\"UTF-8\" length=\"4\"/><converted_to encoding=\"UTF-16\" length=\"4\"/>"},
      {"detected", " <a/>", true,
       "<read encoding=\"UTF-8\" length=\"5\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"5\"/>"},
      {"empty", "", false, "<read encoding=\"\" length=\"0\"/><no_root_element/>"},
      {"nuls", std::string("<\0a\0/\0>\0", 8), true,
       "<read encoding=\"UTF-8\" length=\"8\"/><nulls_removed count=\"4\"/>"
       "<converted_to encoding=\"UTF-16\" length=\"4\"/>"},
  };
  for (const Case& c : cases) {
    CXmlDoc d;
    // For "nuls", 8 bytes with 4 NULs removed leave the 4 characters of "<a/>"; for "empty", the
    // log stops at no_root_element with no conversion record and LoadFile returns false.
    EXPECT_EQ(d.LoadFile(Write(c.name, c.bytes)), c.wellFormed) << c.name;
    EXPECT_EQ(N(d.GetResult()), c.results) << c.name;
  }
}

// A declared Windows code page that iconv cannot convert is refused on load
// and on save with its reason, never read or written as GBK.
TEST_F(XmlFileTest, DeclaredCodePagesWithoutAConverterAreRefused) {
  // Each name must be in the table (asserted next), because unknown names take the ANSI fallback
  // instead, as the no-such case at the end shows.
  for (const char* name : {"x-iscii-de", "x-europa", "hz-gb-2312"}) {
    SCOPED_TRACE(name);
    ASSERT_GT(CodePageFromName(U(name)), 0);
    // The body holds bytes above 0x7F, so a load that decoded them under some other code page
    // would yield text; the checks require an empty document instead.
    const std::string bytes = std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?><a>\xB0\xA1</a>";
    CXmlDoc d;
    // Loading <old/> first shows that a refused load clears the previous document.
    ASSERT_TRUE(d.SetDocument(u"<old/>"));
    EXPECT_FALSE(d.LoadFile(Write("declared.xml", bytes)));
    EXPECT_EQ(d.GetDocument(), u"");
    EXPECT_NE(N(d.GetResult()).find(std::string("<unsupported_encoding encoding=\"") + name + "\""), std::string::npos)
        << N(d.GetResult());

    CXmlDoc made;
    ASSERT_TRUE(made.SetDocument(U(std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?><a>x</a>")));
    EXPECT_FALSE(made.SaveFile(dir_ / "made.xml"));
    // The refused save creates no file at all.
    EXPECT_FALSE(fs::exists(dir_ / "made.xml"));
    EXPECT_NE(N(made.GetResult()).find("<unsupported_encoding"), std::string::npos);
  }
  // Names the table does not know still mean the ANSI code page.
  CXmlDoc d;
  EXPECT_TRUE(d.LoadFile(Write("unknown.xml", "<?xml version=\"1.0\" encoding=\"no-such\"?><a>\xD6\xD0</a>")));
  EXPECT_NE(N(d.GetDocument()).find("<a>\xE4\xB8\xAD</a>"), std::string::npos) << N(d.GetDocument());
}

TEST_F(XmlFileTest, MissingFileLeavesAnEmptyDocument) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<old/>"));
  // The earlier <old/> is cleared, and the log starts with a file_error record carrying the system
  // message and errno value 2.
  EXPECT_FALSE(d.LoadFile(dir_ / "missing.xml"));
  EXPECT_EQ(d.GetDocument(), u"");
  EXPECT_FALSE(d.FindElement());
  EXPECT_EQ(N(d.GetResult()).rfind("<file_error msg=\"No such file or directory\" n=\"2\"/>", 0), 0u)
      << N(d.GetResult());
}

TEST_F(XmlFileTest, SaveReplacesTheFileAtomicallyAndKeepsItsMode) {
  fs::path p = Write("keep.xml", "<old/>");
  // 0640 differs from what a freshly created file would usually get, so the check after saving
  // shows that the mode is carried over to the replacing file.
  chmod(p.c_str(), 0640);
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(u"<new/>"));
  ASSERT_TRUE(d.SaveFile(p));
  EXPECT_EQ(Read(p), "<new/>");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int files = 0;
  // Counts entries whose name starts with '.', the form a leftover temporary file is expected to
  // take.
  for (const auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0) << "no temporary file is left behind";

  // After SetFileMode, a new file such as private.xml must get exactly 0600.
  d.SetFileMode(0600, true);
  ASSERT_TRUE(d.SaveFile(dir_ / "private.xml"));
  ASSERT_EQ(stat((dir_ / "private.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A save into a missing directory fails and logs file_error; it does not create the directory.
  EXPECT_FALSE(d.SaveFile(dir_ / "no-such-dir" / "x.xml"));
  EXPECT_NE(d.GetResult().find(u"file_error"), std::u16string::npos);
}

TEST_F(XmlFileTest, UnmappableCharactersAreReportedOnSave) {
  CXmlDoc d;
  ASSERT_TRUE(d.SetDocument(U("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xC3\xA9\xE4\xB8\xAD</a>")));
  ASSERT_TRUE(d.SaveFile(dir_ / "latin1.xml"));
  // The body holds one character Latin-1 can encode and one it cannot: the first becomes a single
  // byte, the second '?', and the save still succeeds.
  EXPECT_EQ(Read(dir_ / "latin1.xml"), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xE9?</a>");
  EXPECT_NE(d.GetResult().find(u"<conversion_loss/>"), std::u16string::npos);
}

// The name is returned as written, case kept; <?XML and single quotes are accepted only at the
// very start, and an HTML charset counts only inside head.
TEST(XmlEncoding, DeclaredEncodingTable) {
  struct Case {
    const char* text;
    const char* encoding;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?><a/>", "gb2312"},
      {"<?XML encoding='Big5' ?><a/>", "Big5"},
      {"<?xml version=\"1.0\"?><a/>", ""},
      {" <?xml encoding='x'?><a/>", ""},
      {"<a/><?xml encoding='x'?>", ""},
      {"<html><head><title>t</title><meta http-equiv=\"content-type\" content=\"text/html; charset=shift_jis\">",
       "shift_jis"},
      {"<html><head></head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=x\">", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(N(GetDeclaredEncoding(U(c.text))), c.encoding) << c.text;
}

// Both "UTF-8" and "utf8" map to 65001 and a trailing space is tolerated; the empty name gives 0
// and unknown names give -1.
TEST(XmlEncoding, CodePageNamesTable) {
  struct Case {
    const char16_t* name;
    int32_t codePage;
  } cases[] = {
      {u"", 0},           {u"UTF-8", 65001},      {u"utf8", 65001},
      {u"GB2312", 936},   {u"gbk", 936},          {u"UTF-32BE", 65005},
      {u"utf-32", 12000}, {u"cp1256 ", 1256},     {u"Shift_JIS", 932},
      {u"latin1", 28591}, {u"x-mac-thai", 10021}, {u"nonsense", -1},
      {u"\u4E2D", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePageFromName(c.name), c.codePage) << N(c.name);
  // A 100-letter name is refused with -1 like any unknown one.
  EXPECT_EQ(CodePageFromName(std::u16string(100, u'a')), -1);
}

// Rejected: a truncated sequence, a lead byte followed by ASCII, a lone continuation byte and a
// 5-byte form; the empty string counts as valid.
TEST(XmlEncoding, Utf8TestTable) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain ascii", true},
      {"\xE4\xB8\xAD", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE4\xB8", false},
      {"\xC3(", false},
      {"\xD6\xD0\xCE\xC4", false} /* GBK, high bits all set */,
      {"\xF8\x80\x80\x80\x80", false},
      {"\x80", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
}

}  // namespace
