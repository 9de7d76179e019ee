/*
 * Converts between plain text and XML markup. EscapeText turns markup characters into references,
 * optionally keeping an "&" that already starts a well-formed reference and optionally escaping
 * quotes. UnescapeText turns numeric and named references back into characters and copies anything
 * it cannot decode as written. EncodeCDataSection wraps text in CDATA sections. Named references
 * go through LookupEntity, a binary search of a sorted table by lowered name, and DecodeReference
 * picks the numeric or the named path.
 */
#include "app/XmlText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// One row of kEntities: a lowered ASCII name and its code point. The rows must stay in ascending
// byte order of name, because LookupEntity searches them with std::lower_bound; a row out of order
// can make lookups miss.
struct Entity {
  const char* name;
  uint32_t code;
};

// The character references of HTML 4.01 plus "apos", lowered. Of the pairs
// that differ only in letter case (Eacute/eacute, Sigma/sigma, ...) the small
// letter is kept: a lowered lookup can find only one of them.
constexpr Entity kEntities[] = {
    {"aacute", 225},  {"acirc", 226},   {"acute", 180},   {"aelig", 230},   {"agrave", 224},  {"alefsym", 8501},
    {"alpha", 945},   {"amp", 38},      {"and", 8743},    {"ang", 8736},    {"apos", 39},     {"aring", 229},
    {"asymp", 8776},  {"atilde", 227},  {"auml", 228},    {"bdquo", 8222},  {"beta", 946},    {"brvbar", 166},
    {"bull", 8226},   {"cap", 8745},    {"ccedil", 231},  {"cedil", 184},   {"cent", 162},    {"chi", 967},
    {"circ", 710},    {"clubs", 9827},  {"cong", 8773},   {"copy", 169},    {"crarr", 8629},  {"cup", 8746},
    {"curren", 164},  {"dagger", 8224}, {"darr", 8595},   {"deg", 176},     {"delta", 948},   {"diams", 9830},
    {"divide", 247},  {"eacute", 233},  {"ecirc", 234},   {"egrave", 232},  {"empty", 8709},  {"emsp", 8195},
    {"ensp", 8194},   {"epsilon", 949}, {"equiv", 8801},  {"eta", 951},     {"eth", 240},     {"euml", 235},
    {"euro", 8364},   {"exist", 8707},  {"fnof", 402},    {"forall", 8704}, {"frac12", 189},  {"frac14", 188},
    {"frac34", 190},  {"frasl", 8260},  {"gamma", 947},   {"ge", 8805},     {"gt", 62},       {"harr", 8596},
    {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237},  {"icirc", 238},   {"iexcl", 161},   {"igrave", 236},
    {"image", 8465},  {"infin", 8734},  {"int", 8747},    {"iota", 953},    {"iquest", 191},  {"isin", 8712},
    {"iuml", 239},    {"kappa", 954},   {"lambda", 955},  {"lang", 9001},   {"laquo", 171},   {"larr", 8592},
    {"lceil", 8968},  {"ldquo", 8220},  {"le", 8804},     {"lfloor", 8970}, {"lowast", 8727}, {"loz", 9674},
    {"lrm", 8206},    {"lsaquo", 8249}, {"lsquo", 8216},  {"lt", 60},       {"macr", 175},    {"mdash", 8212},
    {"micro", 181},   {"middot", 183},  {"minus", 8722},  {"mu", 956},      {"nabla", 8711},  {"nbsp", 160},
    {"ndash", 8211},  {"ne", 8800},     {"ni", 8715},     {"not", 172},     {"notin", 8713},  {"nsub", 8836},
    {"ntilde", 241},  {"nu", 957},      {"oacute", 243},  {"ocirc", 244},   {"oelig", 339},   {"ograve", 242},
    {"oline", 8254},  {"omega", 969},   {"omicron", 959}, {"oplus", 8853},  {"or", 8744},     {"ordf", 170},
    {"ordm", 186},    {"oslash", 248},  {"otilde", 245},  {"otimes", 8855}, {"ouml", 246},    {"para", 182},
    {"part", 8706},   {"permil", 8240}, {"perp", 8869},   {"phi", 966},     {"pi", 960},      {"piv", 982},
    {"plusmn", 177},  {"pound", 163},   {"prime", 8242},  {"prod", 8719},   {"prop", 8733},   {"psi", 968},
    {"quot", 34},     {"radic", 8730},  {"rang", 9002},   {"raquo", 187},   {"rarr", 8594},   {"rceil", 8969},
    {"rdquo", 8221},  {"real", 8476},   {"reg", 174},     {"rfloor", 8971}, {"rho", 961},     {"rlm", 8207},
    {"rsaquo", 8250}, {"rsquo", 8217},  {"sbquo", 8218},  {"scaron", 353},  {"sdot", 8901},   {"sect", 167},
    {"shy", 173},     {"sigma", 963},   {"sigmaf", 962},  {"sim", 8764},    {"spades", 9824}, {"sub", 8834},
    {"sube", 8838},   {"sum", 8721},    {"sup", 8835},    {"sup1", 185},    {"sup2", 178},    {"sup3", 179},
    {"supe", 8839},   {"szlig", 223},   {"tau", 964},     {"there4", 8756}, {"theta", 952},   {"thetasym", 977},
    {"thinsp", 8201}, {"thorn", 254},   {"tilde", 732},   {"times", 215},   {"trade", 8482},  {"uacute", 250},
    {"uarr", 8593},   {"ucirc", 251},   {"ugrave", 249},  {"uml", 168},     {"upsih", 978},   {"upsilon", 965},
    {"uuml", 252},    {"weierp", 8472}, {"xi", 958},      {"yacute", 253},  {"yen", 165},     {"yuml", 255},
    {"zeta", 950},    {"zwj", 8205},    {"zwnj", 8204},
};

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Returns -1 for a character that is not a hex digit; DecodeReference's hex loop stops at the
// first such character.
int HexValue(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// True when the "&" at `amp` is followed by a name-start character and then name characters up to
// a ";". For example "&amp;" and "&#;" pass, while "& b", "&;" and "&x" without a ";" fail. Unlike
// UnescapeText, there is no length limit here.
bool StartsReference(std::u16string_view text, size_t amp) {
  size_t i = amp + 1;
  if (i >= text.size()) return false;
  char16_t c = text[i];
  if (!(c == u'#' || c == u':' || c == u'_' || IsAsciiLetter(c) || c > 127)) return false;
  for (++i; i < text.size(); ++i) {
    c = text[i];
    if (c == u';') return true;
    if (!(c == u'-' || c == u'.' || IsDigit(c) || c == u':' || IsAsciiLetter(c) || c == u'_' || c > 127)) return false;
  }
  return false;
}

// Code points above 0xFFFF become a surrogate pair. For example, 0x1F600 minus 0x10000 is 0xF600,
// giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00. Callers pass only values up to 0x10FFFF.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Code point of the reference between "&" and ";", 0 when it names nothing.
uint32_t DecodeReference(std::u16string_view ref) {
  // Numeric form. Digits are read up to the first non-digit and anything after them is ignored, so
  // "#12ab" yields 12. A form with no digits, such as "#x", yields 0 and is treated as no
  // reference, as is "#0".
  if (!ref.empty() && ref[0] == u'#') {
    uint64_t value = 0;
    size_t i = 1;
    if (i < ref.size() && (ref[i] == u'x' || ref[i] == u'X')) {
      for (++i; i < ref.size() && HexValue(ref[i]) >= 0; ++i) value = value * 16 + HexValue(ref[i]);
    } else {
      for (; i < ref.size() && IsDigit(ref[i]); ++i) value = value * 10 + (ref[i] - u'0');
    }
    // Beyond Unicode or a lone surrogate half cannot be stored as UTF-16 text.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return static_cast<uint32_t>(value);
  }
  return LookupEntity(ref);
}

}  // namespace

char32_t LookupEntity(std::u16string_view name) {
  // At most 9 characters fit the buffer, which leaves its terminating zero in place. Any non-ASCII
  // character rejects the name. Lowering maps "Eacute" to "eacute", so both spellings find 233.
  if (name.empty() || name.size() > 9) return 0;
  char lowered[10] = {};
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c >= 128) return 0;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    lowered[i] = static_cast<char>(c);
  }
  std::string_view key(lowered, name.size());
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), key,
                             [](const Entity& e, std::string_view k) { return std::string_view(e.name) < k; });
  if (it == std::end(kEntities) || std::string_view(it->name) != key) return 0;
  return it->code;
}

// The reserve adds about a tenth of the length for the longer replacements. With flags 0,
// "a&amp;b" becomes "a&amp;amp;b"; with kEscapeKeepReferences it stays "a&amp;b". "<" and ">" are
// escaped regardless of the flags.
std::u16string EscapeText(std::u16string_view text, unsigned flags) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 10 + 7);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'&':
        if ((flags & kEscapeKeepReferences) && StartsReference(text, i))
          out.push_back(c);
        else
          out.append(u"&amp;");
        break;
      case u'<':
        out.append(u"&lt;");
        break;
      case u'>':
        out.append(u"&gt;");
        break;
      case u'"':
        if (flags & kEscapeQuotes)
          out.append(u"&quot;");
        else
          out.push_back(c);
        break;
      case u'\'':
        if (flags & kEscapeQuotes)
          out.append(u"&apos;");
        else
          out.push_back(c);
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::u16string UnescapeText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'&') {
      out.push_back(c);
      continue;
    }
    // A reference is 1 to 9 ASCII characters between "&" and ";".
    size_t semi = std::u16string_view::npos;
    // The ";" must come within 10 characters of the "&", so a name of 1 to 9 characters fits. "&;"
    // finds no ";" because of the j > i+1 check. A non-ASCII character ends the search.
    for (size_t j = i + 1; j < text.size() && j <= i + 10; ++j) {
      if (text[j] == u';') {
        if (j > i + 1) semi = j;
        break;
      }
      if (text[j] >= 128) break;
    }
    uint32_t cp = semi == std::u16string_view::npos ? 0 : DecodeReference(text.substr(i + 1, semi - i - 1));
    // An undecodable reference copies only the "&". Scanning resumes right after it, so the rest
    // of the reference is copied literally as ordinary text.
    if (cp == 0) {
      out.push_back(c);
      continue;
    }
    AppendCodePoint(out, cp);
    // The loop's ++i then steps past the ";". For "&amp;x", i goes from 0 to 4, and the next
    // character read is "x".
    i = semi;
  }
  return out;
}

std::u16string EncodeCDataSection(std::u16string_view text) {
  std::u16string out = u"<![CDATA[";
  size_t from = 0;
  // Each "]]>" is split after its "]]": the first section ends with "]]" and the next starts with
  // ">". For example "a]]>b" gives "<![CDATA[a]]]]><![CDATA[>b]]>". Empty text gives
  // "<![CDATA[]]>".
  for (size_t pos; (pos = text.find(u"]]>", from)) != std::u16string_view::npos; from = pos + 2) {
    out.append(text.substr(from, pos + 2 - from));
    out.append(u"]]><![CDATA[");
  }
  out.append(text.substr(from));
  out.append(u"]]>");
  return out;
}
