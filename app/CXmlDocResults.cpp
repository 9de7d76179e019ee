// The result records of parses, loads and saves, and their readable form.
#include "app/CXmlDoc.h"

namespace {

// Writes the digits as ASCII, then widens them one by one into UTF-16.
std::u16string Decimal(int64_t n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// When several kind bits are set, type wins over encoding and encoding over msg; with none of
// them, the value goes to "tagname".
const char16_t* ValueAttribute(unsigned kind) {
  if (kind & xmlresult::kType) return u"type";
  if (kind & xmlresult::kEncoding) return u"encoding";
  if (kind & xmlresult::kMsg) return u"msg";
  return u"tagname";
}

// The same precedence applies to the number: n, then count, then length, else "offset".
const char16_t* NumberAttribute(unsigned kind) {
  if (kind & xmlresult::kN) return u"n";
  if (kind & xmlresult::kCount) return u"count";
  if (kind & xmlresult::kLength) return u"length";
  return u"offset";
}

}  // namespace

// The result text is parsed as a scratch document and edited through the ordinary element calls.
// With kModify, the first record named `name` is updated in place. Otherwise the main position is
// moved to the last record, so AddElement appends after it.
void CXmlDoc::AddResult(std::u16string& results, std::u16string_view name, const char16_t* value, int64_t n, int64_t n2,
                        unsigned kind) {
  // The size is checked only before appending, so one record can carry the text past 1000 units.
  if (results.size() >= 1000) return;
  CXmlDoc scratch{ScratchTag{}};
  scratch.SetDocument(results);
  bool found = (kind & xmlresult::kModify) && scratch.FindElement(name);
  if (!found) {
    while (scratch.FindElement()) {
    }
    // If the append fails, `results` is left unchanged, because it is reassigned only at the end.
    if (!scratch.AddElement(name, {}, xmladd::kNoLineBreak)) return;
  }
  if (value) scratch.SetMainAttribute(ValueAttribute(kind), value);
  if (n != -1) scratch.SetMainAttribute(NumberAttribute(kind), Decimal(n));
  if (n2 != -1) scratch.SetMainAttribute(u"offset2", Decimal(n2));
  results = scratch.GetDocument();
}

// Walks the records in order and joins their readable parts with single spaces. All file records
// are told, but only the first parse record is. For example, "bom" followed by "read" with
// encoding UTF-8 and length 12 gives "BOM + UTF-8 length 12".
std::u16string CXmlDoc::GetErrorText() const {
  CXmlDoc records{ScratchTag{}};
  records.SetDocument(result_);
  std::u16string text;
  bool parseRecordSeen = false;
  auto add = [&text](std::u16string_view part) {
    if (part.empty()) return;
    if (!text.empty()) text += u' ';
    text += part;
  };
  while (records.FindElement()) {
    std::u16string name = records.GetTagName(records.GetMainPosition());
    auto attr = [&records](const char16_t* a) { return records.GetMainAttribute(a); };
    std::u16string part;
    bool isParseRecord = true;
    if (name == u"root_has_sibling")
      part = u"root element has sibling";
    else if (name == u"no_root_element")
      part = u"no root element";
    else if (name == u"lone_end_tag")
      part = u"lone end tag '" + attr(u"tagname") + u"' at offset " + attr(u"offset");
    else if (name == u"unended_start_tag")
      part = u"start tag '" + attr(u"tagname") + u"' at offset " + attr(u"offset") + u" expecting end tag at offset " +
             attr(u"offset2");
    else if (name == u"first_tag_syntax")
      part = u"tag syntax error at offset " + attr(u"offset") + u" expecting tag name / ! or ?";
    else if (name == u"exclamation_tag_syntax")
      part = u"tag syntax error at offset " + attr(u"offset") + u" expecting 'DOCTYPE' [ or -";
    else if (name == u"doctype_tag_syntax")
      part = u"tag syntax error at offset " + attr(u"offset") + u" expecting markup declaration";
    else if (name == u"comment_tag_syntax")
      part = u"tag syntax error at offset " + attr(u"offset") + u" expecting - to begin comment";
    else if (name == u"cdata_section_syntax")
      part = u"tag syntax error at offset " + attr(u"offset") + u" expecting 'CDATA'";
    else if (name == u"unterminated_tag_syntax")
      part = u"unterminated tag at offset " + attr(u"offset");
    else {
      // Any name that is not a parse-damage record is read as a load or save record, which may
      // carry an encoding and a length.
      isParseRecord = false;
      std::u16string encoding = attr(u"encoding");
      std::u16string sized = (encoding.empty() ? u"" : encoding + u" ") + u"length " + attr(u"length");
      if (name == u"file_error")
        part = attr(u"msg");
      else if (name == u"bom")
        part = u"BOM +";
      else if (name == u"read" || name == u"write")
        part = sized;
      else if (name == u"converted_to")
        part = u"to " + sized;
      else if (name == u"converted_from")
        part = sized + u" to";
      else if (name == u"nulls_removed")
        part = u"removed " + attr(u"count") + u" nulls";
      else if (name == u"conversion_loss")
        part = u"(chars lost in conversion!)";
      else if (name == u"utf8_detection")
        part = u"(used UTF-8 detection)";
      else if (name == u"endian_swap")
        part = u"endian swap";
    }
    if (isParseRecord) {
      if (parseRecordSeen) continue;  // only the first parse record is told
      parseRecordSeen = true;
    }
    // An unknown record name leaves the part empty, and `add` drops it without adding a space.
    add(part);
  }
  return text;
}
