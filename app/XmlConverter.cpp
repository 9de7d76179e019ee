/*
 * Converts XML bytes between their declared encoding and UTF-16 with iconv. A declared name is
 * lower-cased and binary-searched in an alias table to get a code page number. A second table
 * gives the name iconv expects for that number, and unknown names fall back to the ANSI code page.
 * XmlConverter keeps only the resolved code page and opens a fresh iconv descriptor, through the
 * Iconv wrapper, for each conversion. RunIconv then converts in chunks and substitutes a
 * replacement for input it cannot convert. Losses are recorded in lost_ by FromUtf16 only.
 */
#include "app/XmlConverter.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iterator>

// char16_t text is passed to iconv as raw bytes under the name UTF-16LE. ToUtf16 also copies
// iconv's bytes straight into char16_t units. Both match only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "UTF-16 text is handed to iconv as UTF-16LE");

namespace {

// One alias to code-page entry. name must be lower-case ASCII, because CodePageFromName lowers its
// input before comparing.
struct EncodingName {
  const char* name;
  int32_t codePage;
};

// The encoding names the reader accepts, lower-case, sorted.
constexpr EncodingName kEncodingNames[] = {
    {"_iso-2022-jp", 50221},
    {"_iso-2022-jp$sio", 50222},
    {"ansi_x3.4-1968", 20127},
    {"ansi_x3.4-1986", 20127},
    {"arabic", 28596},
    {"ascii", 20127},
    {"asmo-708", 708},
    {"big5", 950},
    {"big5-hkscs", 950},
    {"ccsid00858", 858},
    {"chinese", 936},
    {"cn-big5", 950},
    {"cn-gb", 936},
    {"codepage437", 437},
    {"cp-gr", 869},
    {"cp-is", 861},
    {"cp00858", 858},
    {"cp1125", 1125},
    {"cp1133", 1133},
    {"cp1200", 1200},
    {"cp12000", 12000},
    {"cp12001", 12001},
    {"cp1201", 1201},
    {"cp1250", 1250},
    {"cp1251", 1251},
    {"cp1252", 1252},
    {"cp1253", 1253},
    {"cp1254", 1254},
    {"cp1255", 1255},
    {"cp1256", 1256},
    {"cp1256 ", 1256},
    {"cp1257", 1257},
    {"cp1258", 1258},
    {"cp1361", 1361},
    {"cp154", 154},
    {"cp367", 20127},
    {"cp437", 437},
    {"cp500", 775},
    {"cp50221", 50221},
    {"cp51932", 51932},
    {"cp65001", 65001},
    {"cp737", 737},
    {"cp775", 775},
    {"cp819", 28591},
    {"cp850", 850},
    {"cp852", 852},
    {"cp853", 853},
    {"cp855", 855},
    {"cp857", 857},
    {"cp858", 858},
    {"cp860", 860},
    {"cp861", 861},
    {"cp862", 862},
    {"cp863", 863},
    {"cp864", 864},
    {"cp865", 865},
    {"cp866", 866},
    {"cp869", 869},
    {"cp874", 874},
    {"cp932", 932},
    {"cp936", 936},
    {"cp949", 949},
    {"cp950", 950},
    {"csascii", 20127},
    {"csbig5", 950},
    {"cseuckr", 51949},
    {"cseucpkdfmtjapanese", 20932},
    {"csgb2312", 936},
    {"csgb231280", 936},
    {"csibm500", 775},
    {"csibm855", 855},
    {"csibm857", 857},
    {"csibm860", 860},
    {"csibm861", 861},
    {"csibm863", 863},
    {"csibm864", 864},
    {"csibm865", 865},
    {"csibm866", 866},
    {"csibm869", 869},
    {"csiso2022jp", 50221},
    {"csiso2022kr", 50225},
    {"csiso58gb231280", 936},
    {"csisolatin1", 28591},
    {"csisolatin2", 28592},
    {"csisolatin3", 28593},
    {"csisolatin4", 28594},
    {"csisolatin5", 28595},
    {"csisolatinarabic", 28596},
    {"csisolatincyrillic", 28595},
    {"csisolatingreek", 28597},
    {"csisolatinhebrew", 28598},
    {"cskoi8r", 20866},
    {"csksc56011987", 949},
    {"csmacintosh", 10000},
    {"cspc775baltic", 775},
    {"cspc8", 437},
    {"cspc850multilingual", 850},
    {"cspc862latinhebrew", 862},
    {"cspc8codepage437", 437},
    {"cspcp852", 852},
    {"csptcp154", 154},
    {"csshiftjis", 932},
    {"csunicode11utf7", 65000},
    {"cswindows31j", 932},
    {"cyrillic", 28595},
    {"cyrillic-asian", 154},
    {"dos-720", 720},
    {"dos-862", 862},
    {"dos-874", 874},
    {"ebcdic-cp-be", 775},
    {"ebcdic-cp-ch", 775},
    {"ecma-114", 28596},
    {"ecma-118", 28597},
    {"elot_928", 28597},
    {"euc-cn", 51936},
    {"euc-jp", 20932},
    {"euc-kr", 51949},
    {"extended_unix_code_packed_format_for_japanese", 20932},
    {"gb18030", 54936},
    {"gb2312", 936},
    {"gb2312-80", 936},
    {"gb231280", 936},
    {"gb_2312-80", 936},
    {"gbk", 936},
    {"greek", 28597},
    {"greek8", 28597},
    {"hebrew", 28598},
    {"hz-gb-2312", 52936},
    {"ibm-cp1133", 1133},
    {"ibm00858", 858},
    {"ibm367", 20127},
    {"ibm437", 437},
    {"ibm737", 737},
    {"ibm775", 775},
    {"ibm819", 28591},
    {"ibm850", 850},
    {"ibm852", 852},
    {"ibm855", 855},
    {"ibm857", 857},
    {"ibm860", 860},
    {"ibm861", 861},
    {"ibm862", 862},
    {"ibm863", 863},
    {"ibm864", 864},
    {"ibm865", 865},
    {"ibm866", 866},
    {"ibm869", 869},
    {"iso-2022-jp", 50220},
    {"iso-2022-jp-ms", 50221},
    {"iso-2022-kr", 50225},
    {"iso-4873:1986", 54936},
    {"iso-8859-1", 28591},
    {"iso-8859-11", 874},
    {"iso-8859-13", 28603},
    {"iso-8859-15", 28605},
    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},
    {"iso-8859-8-i", 38598},
    {"iso-8859-9", 28599},
    {"iso-ir-100", 28591},
    {"iso-ir-101", 28592},
    {"iso-ir-109", 28593},
    {"iso-ir-110", 28594},
    {"iso-ir-126", 28597},
    {"iso-ir-127", 28596},
    {"iso-ir-138", 28598},
    {"iso-ir-144", 28595},
    {"iso-ir-148", 28599},
    {"iso-ir-149", 949},
    {"iso-ir-58", 936},
    {"iso-ir-6", 20127},
    {"iso-ir-6us", 20127},
    {"iso2022-jp-ms", 50221},
    {"iso2022-kr", 50225},
    {"iso646-us", 20127},
    {"iso8859-1", 28591},
    {"iso8859-13", 28603},
    {"iso8859-15", 28605},
    {"iso8859-2", 28592},
    {"iso8859-3", 28593},
    {"iso8859-4", 28594},
    {"iso8859-5", 28595},
    {"iso8859-6", 28596},
    {"iso8859-7", 28597},
    {"iso8859-8", 28598},
    {"iso8859-8-i", 38598},
    {"iso8859-9", 28599},
    {"iso_646.irv:1991", 20127},
    {"iso_8859-1", 28591},
    {"iso_8859-15", 28605},
    {"iso_8859-1:1987", 28591},
    {"iso_8859-2", 28592},
    {"iso_8859-2:1987", 28592},
    {"iso_8859-3", 28593},
    {"iso_8859-3:1988", 28593},
    {"iso_8859-4", 28594},
    {"iso_8859-4:1988", 28594},
    {"iso_8859-5", 28595},
    {"iso_8859-5:1988", 28595},
    {"iso_8859-6", 28596},
    {"iso_8859-6:1987", 28596},
    {"iso_8859-7", 28597},
    {"iso_8859-7:1987", 28597},
    {"iso_8859-8", 28598},
    {"iso_8859-8:1988", 28598},
    {"iso_8859-9", 28599},
    {"iso_8859-9:1989", 28599},
    {"johab", 1361},
    {"koi", 20866},
    {"koi8", 20866},
    {"koi8-r", 20866},
    {"koi8-ru", 21866},
    {"koi8-u", 21866},
    {"koi8r", 20866},
    {"korean", 949},
    {"ks-c-5601", 949},
    {"ks-c5601", 949},
    {"ks_c_5601", 949},
    {"ks_c_5601-1987", 949},
    {"ks_c_5601-1989", 949},
    {"ks_c_5601_1987", 949},
    {"ksc5601", 949},
    {"ksc_5601", 949},
    {"l1", 28591},
    {"l2", 28592},
    {"l3", 28593},
    {"l4", 28594},
    {"l5", 28599},
    {"l9", 28605},
    {"latin-9", 28605},
    {"latin1", 28591},
    {"latin2", 28592},
    {"latin3", 28593},
    {"latin4", 28594},
    {"latin5", 28599},
    {"latin9", 28605},
    {"logical", 38598},
    {"mac", 10000},
    {"macintosh", 10000},
    {"ms-ansi", 1252},
    {"ms-arab", 1256},
    {"ms-cyrl", 1251},
    {"ms-ee", 1250},
    {"ms-greek", 1253},
    {"ms-hebr", 1255},
    {"ms-turk", 1254},
    {"ms50221", 50221},
    {"ms51932", 51932},
    {"ms932", 932},
    {"ms936", 936},
    {"ms_kanji", 932},
    {"pc-multilingual-850+euro", 858},
    {"pt154", 154},
    {"ptcp154", 154},
    {"shifft_jis", 932},
    {"shifft_jis-ms", 932},
    {"shift-jis", 932},
    {"shift_jis", 932},
    {"sjis", 932},
    {"sjis-ms", 932},
    {"sjis-open", 932},
    {"sjis-win", 932},
    {"tis-620", 874},
    {"ucs-2", 1200},
    {"ucs-2be", 1201},
    {"ucs-2le", 1200},
    {"uhc", 949},
    {"unicode", 1200},
    {"unicode-1-1-utf-7", 65000},
    {"unicode-1-1-utf-8", 65001},
    {"unicode-2-0-utf-8", 65001},
    {"unicodefffe", 1201},
    {"us", 20127},
    {"us-ascii", 20127},
    {"utf-16", 1200},
    {"utf-16be", 1201},
    {"utf-16le", 1200},
    {"utf-32", 12000},
    {"utf-32be", 12001},
    {"utf-32le", 12000},
    {"utf-7", 65000},
    {"utf-8", 65001},
    {"utf16", 1200},
    {"utf16be", 1201},
    {"utf16le", 1200},
    {"utf32", 12000},
    {"utf32be", 12001},
    {"utf32le", 12000},
    {"utf8", 65001},
    {"visual", 28598},
    {"winbaltrim", 1257},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"windows-31j", 932},
    {"windows-50221", 50221},
    {"windows-51932", 51932},
    {"windows-874", 874},
    {"windows-932", 932},
    {"windows-936", 936},
    {"x-ansi", 1252},
    {"x-chinese-cns", 20000},
    {"x-chinese-eten", 20002},
    {"x-chinese_cns", 20000},
    {"x-cp1250", 1250},
    {"x-cp1251", 1251},
    {"x-cp20001", 20001},
    {"x-cp20003", 20003},
    {"x-cp20004", 20004},
    {"x-cp20005", 20005},
    {"x-cp20261", 20261},
    {"x-cp20269", 20269},
    {"x-cp20936", 20936},
    {"x-cp20949", 20949},
    {"x-cp50227", 50227},
    {"x-euc", 51932},
    {"x-euc-cn", 51936},
    {"x-euc-jp", 51932},
    {"x-europa", 29001},
    {"x-ia5", 20105},
    {"x-ia5-german", 20106},
    {"x-ia5-norwegian", 20108},
    {"x-ia5-swedish", 20107},
    {"x-iscii-as", 57006},
    {"x-iscii-be", 57003},
    {"x-iscii-de", 57002},
    {"x-iscii-gu", 57010},
    {"x-iscii-ka", 57008},
    {"x-iscii-ma", 57009},
    {"x-iscii-or", 57007},
    {"x-iscii-pa", 57011},
    {"x-iscii-ta", 57004},
    {"x-iscii-te", 57005},
    {"x-mac-arabic", 10004},
    {"x-mac-ce", 10029},
    {"x-mac-chinesesimp", 10008},
    {"x-mac-chinesetrad", 10002},
    {"x-mac-croatian", 10082},
    {"x-mac-cyrillic", 10007},
    {"x-mac-greek", 10006},
    {"x-mac-hebrew", 10005},
    {"x-mac-icelandic", 10079},
    {"x-mac-japanese", 10001},
    {"x-mac-korean", 10003},
    {"x-mac-romanian", 10010},
    {"x-mac-thai", 10021},
    {"x-mac-turkish", 10081},
    {"x-mac-ukrainian", 10017},
    {"x-ms-cp932", 932},
    {"x-sjis", 932},
    {"x-unicode-2-0-utf-7", 65000},
    {"x-unicode-2-0-utf-8", 65001},
    {"x-x-big5", 950},
    {"x_chinese-eten", 20002},
};

struct IconvName {
  int32_t codePage;
  const char* iconv;
};

// Maps a code page to iconv's name, searched linearly, so order does not matter here. Several
// pages share one name, such as 50220 to 50222. Alias-table pages missing here, such as 20000,
// give nullptr from IconvNameForCodePage, and Supported then reports false.
constexpr IconvName kIconvNames[] = {
    {437, "CP437"},         {708, "ASMO-708"},      {737, "CP737"},          {775, "CP775"},
    {850, "CP850"},         {852, "CP852"},         {855, "CP855"},          {857, "CP857"},
    {858, "CP858"},         {860, "CP860"},         {861, "CP861"},          {862, "CP862"},
    {863, "CP863"},         {864, "CP864"},         {865, "CP865"},          {866, "CP866"},
    {869, "CP869"},         {874, "CP874"},         {154, "PT154"},          {932, "CP932"},
    {936, "CP936"},         {949, "CP949"},         {950, "CP950"},          {1125, "CP1125"},
    {1133, "CP1133"},       {1200, "UTF-16LE"},     {1201, "UTF-16BE"},      {1250, "CP1250"},
    {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},        {1254, "CP1254"},
    {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},        {1258, "CP1258"},
    {1361, "JOHAB"},        {10000, "MACINTOSH"},   {10007, "MAC-CYRILLIC"}, {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},    {20127, "ASCII"},       {20866, "KOI8-R"},       {20932, "EUC-JP"},
    {21866, "KOI8-U"},      {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},  {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},  {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP"},  {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"}, {51932, "EUC-JP"},      {51936, "EUC-CN"},       {51949, "EUC-KR"},
    {54936, "GB18030"},     {65000, "UTF-7"},       {65001, "UTF-8"},        {65005, "UTF-32LE"},
};

// Owns one iconv descriptor. iconv_open signals failure with (iconv_t)-1, which ok() tests, and
// the destructor closes only a valid descriptor. Copying is deleted so the descriptor is closed
// exactly once.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Falls back to the ANSI code page's name when codePage has no entry.
const char* IconvNameOrAnsi(int32_t codePage) {
  const char* name = IconvNameForCodePage(codePage);
  return name ? name : IconvNameForCodePage(kAnsiCodePage);
}

// Runs iconv over the whole input; at an input it cannot convert it appends
// the replacement, skips `skipUnits` bytes and carries on.
template <typename Out>
void RunIconv(iconv_t cd, const char* in, size_t inLeft, Out& out, const Out& replacement, size_t skip, bool& lost) {
  using Unit = typename Out::value_type;
  // iconv's signature takes a non-const input pointer, so the const has to go.
  char* inPtr = const_cast<char*>(in);
  Unit buffer[1024];
  for (;;) {
    char* outPtr = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    // When no input is left, the null arguments make this the flush form. Empty input therefore
    // produces only whatever a shift reset emits.
    size_t r = iconv(cd, inLeft ? &inPtr : nullptr, inLeft ? &inLeft : nullptr, &outPtr, &outLeft);
    // Output from a partly successful call is appended before the result is checked, so nothing
    // converted is lost on E2BIG or on an error.
    out.append(buffer, (sizeof buffer - outLeft) / sizeof(Unit));
    if (r != static_cast<size_t>(-1)) {
      // All input is consumed, so one more call writes any closing shift sequence before
      // returning.
      if (inLeft == 0) {
        // Flush the shift state of stateful encodings.
        outPtr = reinterpret_cast<char*>(buffer);
        outLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, (sizeof buffer - outLeft) / sizeof(Unit));
        return;
      }
      continue;
    }
    // E2BIG only means the 1024-unit buffer filled. Its contents are already appended, so the loop
    // resumes with an empty buffer.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: a unit that cannot be converted, or one cut by the end.
    lost = true;
    out.append(replacement);
    // min keeps the skip inside the input. For example, 1 byte left with skip 2 moves on by only
    // 1.
    size_t n = std::min(skip, inLeft);
    inPtr += n;
    inLeft -= n;
    // Resets the conversion state so that a shift state from before the bad input does not carry
    // over.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // When the bad unit was the last input, this returns without the closing flush.
    if (inLeft == 0) return;
  }
}

}  // namespace

int32_t CodePageFromName(std::u16string_view name) {
  if (name.empty()) return 0;
  // "UTF-32" in exactly this case is answered before lower-casing, as 65005, which kIconvNames
  // maps to UTF-32LE. Other cases of that name go through the table.
  if (name.substr(0, 6) == u"UTF-32") return 65005;
  // Long or non-ASCII names are rejected with -1 before any lookup.
  if (name.size() >= 100) return -1;
  std::string lowered;
  for (char16_t c : name) {
    if (c >= 128) return -1;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    lowered.push_back(static_cast<char>(c));
  }
  // lower_bound needs kEncodingNames sorted by byte order of name, so new aliases must be inserted
  // in order. For example, "UTF-8" becomes "utf-8" and finds 65001.
  auto it = std::lower_bound(std::begin(kEncodingNames), std::end(kEncodingNames), lowered,
                             [](const EncodingName& e, const std::string& k) { return e.name < k; });
  // lower_bound gives only the first entry not less than the key, so an exact comparison is still
  // needed.
  if (it == std::end(kEncodingNames) || lowered != it->name) return -1;
  return it->codePage;
}

const char* IconvNameForCodePage(int32_t codePage) {
  // 0 (an empty name, or an unknown one after the constructor) stands for the ANSI code page.
  if (codePage == 0) codePage = kAnsiCodePage;
  for (const auto& entry : kIconvNames)
    if (entry.codePage == codePage) return entry.iconv;
  return nullptr;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i++]);
    if (c < 0x80) continue;
    int follow;
    // The lead byte's bits give the count of following bytes. For example, C3 A9 passes with 1
    // following byte, and E4 needs 2. F8 and above are rejected, as is any 80 to BF in first
    // position via the 0x40 test below. C3 41 fails because 41 & C0 is 40, not 80.
    if (!(c & 0x20))
      follow = 1;
    else if (!(c & 0x10))
      follow = 2;
    else if (!(c & 0x08))
      follow = 3;
    else
      return false;
    // A following byte in first position, or a sequence cut by the end.
    if ((c & 0x40) == 0 || i + follow > bytes.size()) return false;
    // Following bytes are 10xxxxxx: a test of the high bit alone takes most
    // GBK text for UTF-8 and would turn it into replacement characters.
    for (int k = 0; k < follow; ++k)
      if ((static_cast<unsigned char>(bytes[i++]) & 0xC0) != 0x80) return false;
  }
  return true;
}

XmlConverter::XmlConverter(std::u16string_view encoding) {
  codePage_ = CodePageFromName(encoding);
  // An unknown or malformed name (-1) becomes 0, so conversion uses the ANSI code page rather than
  // failing.
  if (codePage_ < 0) codePage_ = 0;
}

bool XmlConverter::Supported() const {
  const char* name = IconvNameForCodePage(codePage_);
  if (name == nullptr) return false;
  // Probes only the direction to UTF-16LE by opening and closing a throwaway descriptor. FromUtf16
  // relies on the same answer for the reverse direction.
  return Iconv("UTF-16LE", name).ok();
}

std::u16string XmlConverter::ToUtf16(std::string_view bytes) {
  std::u16string out;
  if (!Supported()) return out;
  Iconv cd("UTF-16LE", IconvNameOrAnsi(codePage_));
  if (!cd.ok()) return out;
  bool lost = false;
  RunIconv(cd.get(), bytes.data(), bytes.size(), out, std::u16string(1, u'\xFFFD'), 1, lost);
  return out;
}

std::string XmlConverter::FromUtf16(std::u16string_view text) {
  std::string out;
  if (!Supported()) {
    // An empty text loses nothing even when the encoding is unusable.
    lost_ = !text.empty();
    return out;
  }
  Iconv cd(IconvNameOrAnsi(codePage_), "UTF-16LE");
  if (!cd.ok()) {
    lost_ = !text.empty();
    return out;
  }
  // The input length is given in bytes (2 per unit). A unit that cannot be converted becomes "?"
  // and 2 bytes are skipped, so a surrogate pair can turn into two "?". RunIconv only ever sets
  // lost_ to true.
  RunIconv(cd.get(), reinterpret_cast<const char*>(text.data()), text.size() * 2, out, std::string("?"), 2, lost_);
  return out;
}
