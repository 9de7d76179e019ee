#pragma once
// Splits document text into nodes: tags, text, whitespace, comments, CDATA
// sections, processing instructions and document types. Tolerant: a syntax
// error is reported and scanning resumes behind it.

#include <string_view>

namespace xmlnode {
inline constexpr int kEndTag = 0;
inline constexpr int kElement = 1;
inline constexpr int kText = 2;
inline constexpr int kWhitespace = 4;
inline constexpr int kCData = 8;
inline constexpr int kProcessingInstruction = 16;
inline constexpr int kComment = 32;
inline constexpr int kDocType = 64;
inline constexpr int kLoneEndTag = 128;
inline constexpr int kError = -1;
inline constexpr int kEnd = -2;
}  // namespace xmlnode

struct XmlNode {
  int type = xmlnode::kEnd;
  int start = 0;
  int length = 0;
  bool empty = false;  // a start tag closed by "/>"
};

// The record a syntax error leaves: its name, for an unterminated tag the
// kind of tag, and the offset of the node.
struct XmlScanError {
  const char16_t* name = nullptr;
  const char16_t* type = nullptr;
  int offset = -1;
};

class XmlScanner {
 public:
  XmlScanner(std::u16string_view text, int from) : text_(text), next_(from) {}

  // Scans the node at the next offset; returns its type (also in node.type).
  int ParseNode(XmlNode& node);
  const XmlScanError& Error() const { return error_; }
  int Next() const { return next_; }

  // The name of a tag starting at `tagStart` ("<", "</" or "<?").
  static std::u16string_view TagName(std::u16string_view text, int tagStart);
  static bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

 private:
  int Fail(XmlNode& node, const char16_t* name);
  int Unterminated(XmlNode& node, const char16_t* type);
  int Finish(XmlNode& node, int type, int end);
  int ScanStartTag(XmlNode& node, int from);
  int ScanDeclaration(XmlNode& node);
  int ScanDocType(XmlNode& node, int from);
  int FindEnd(int from, std::u16string_view ending) const;  // offset after the ending, or -1
  int FindQuotedEnd(int from) const;                        // ">" outside quotes, or -1

  std::u16string_view text_;
  int next_;
  int nodeStart_ = 0;
  XmlScanError error_;
};

// Where an attribute of a start tag is, or where a new one would go.
struct XmlAttributeSpot {
  bool found = false;
  int nameStart = 0;
  int valueStart = 0;  // with the quotes when quoted
  int valueEnd = 0;
  bool quoted = false;
  int insertAt = 0;  // just after the last token before "/", ">" or "?"
};

// Looks for attribute `name` (whole, case-sensitive unless `ignoreCase`) in
// the tag starting at `tagStart`.
XmlAttributeSpot FindAttribute(std::u16string_view text, int tagStart, std::u16string_view name,
                               bool ignoreCase = false);
// The value of a found attribute without its quotes.
std::u16string_view AttributeValue(std::u16string_view text, const XmlAttributeSpot& spot);

// The n-th attribute (from 0) of the tag starting at `tagStart`: its name and
// its value as written (quotes removed). False when there are fewer.
bool NthAttribute(std::u16string_view text, int tagStart, int n, std::u16string_view& name, std::u16string_view& value);
