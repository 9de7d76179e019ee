#include "app/XmlScanner.h"

namespace {
int Len(std::u16string_view s) { return static_cast<int>(s.size()); }

bool StartsStartTag(char16_t c) {
  return c == u':' || c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c > 96;
}
}  // namespace

std::u16string_view XmlScanner::TagName(std::u16string_view text, int tagStart) {
  int i = tagStart + 1;
  if (i < Len(text) && (text[i] == u'/' || text[i] == u'?')) ++i;
  int from = i;
  while (i < Len(text) && !IsSpace(text[i]) && text[i] != u'/' && text[i] != u'>') ++i;
  return text.substr(from, i - from);
}

int XmlScanner::Finish(XmlNode& node, int type, int end) {
  node.type = type;
  node.length = end - node.start;
  next_ = end;
  return type;
}

int XmlScanner::Fail(XmlNode& node, const char16_t* name) {
  error_ = {name, nullptr, nodeStart_};
  // Resume behind the next ">", or before the next "<".
  int i = nodeStart_ + 1;
  while (i < Len(text_) && text_[i] != u'>' && text_[i] != u'<') ++i;
  next_ = i < Len(text_) && text_[i] == u'>' ? i + 1 : i;
  node.type = xmlnode::kError;
  node.length = next_ - node.start;
  return xmlnode::kError;
}

int XmlScanner::Unterminated(XmlNode& node, const char16_t* type) {
  error_ = {u"unterminated_tag_syntax", type, nodeStart_};
  next_ = Len(text_);
  node.type = xmlnode::kError;
  node.length = next_ - node.start;
  return xmlnode::kError;
}

int XmlScanner::FindEnd(int from, std::u16string_view ending) const {
  int tail = Len(ending) - 1;  // characters that must stand before the ">"
  for (int i = from; i < Len(text_); ++i) {
    if (text_[i] != u'>' || i - tail < from) continue;
    if (text_.substr(i - tail, tail) == ending.substr(0, tail)) return i + 1;
  }
  return -1;
}

int XmlScanner::FindQuotedEnd(int from) const {
  char16_t quote = 0;
  for (int i = from; i < Len(text_); ++i) {
    char16_t c = text_[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'>') {
      return i + 1;
    }
  }
  return -1;
}

int XmlScanner::ParseNode(XmlNode& node) {
  node = XmlNode{};
  error_ = XmlScanError{};
  int pos = next_;
  node.start = pos;
  nodeStart_ = pos;
  if (pos >= Len(text_)) {
    node.type = xmlnode::kEnd;
    return xmlnode::kEnd;
  }
  if (text_[pos] != u'<') {
    int i = pos;
    while (i < Len(text_) && IsSpace(text_[i])) ++i;
    if (i == Len(text_) || text_[i] == u'<') return Finish(node, xmlnode::kWhitespace, i);
    while (i < Len(text_) && text_[i] != u'<') ++i;
    return Finish(node, xmlnode::kText, i);
  }
  int p = pos + 1;
  if (p >= Len(text_)) return Unterminated(node, u"tag");
  char16_t c = text_[p];
  if (c == u'!') return ScanDeclaration(node);
  if (c == u'/') {
    for (int i = p + 1; i < Len(text_); ++i)
      if (text_[i] == u'>') return Finish(node, xmlnode::kEndTag, i + 1);
    return Unterminated(node, u"end_tag");
  }
  if (c == u'?') {
    int end = FindEnd(p + 1, u"?>");
    if (end < 0) return Unterminated(node, u"processing_instruction");
    return Finish(node, xmlnode::kProcessingInstruction, end);
  }
  if (StartsStartTag(c)) return ScanStartTag(node, p);
  return Fail(node, u"first_tag_syntax");
}

int XmlScanner::ScanStartTag(XmlNode& node, int from) {
  int i = from + Len(TagName(text_, node.start));
  bool afterEquals = false;
  bool inUnquotedValue = false;  // the last characters belong to an unquoted value
  while (i < Len(text_)) {
    char16_t c = text_[i];
    if (c == u'>') {
      node.empty = i > from && text_[i - 1] == u'/' && !inUnquotedValue;
      return Finish(node, xmlnode::kElement, i + 1);
    }
    if (IsSpace(c)) {
      inUnquotedValue = false;
      ++i;
      continue;
    }
    if (afterEquals) {
      afterEquals = false;
      if (c == u'"' || c == u'\'') {
        int close = static_cast<int>(text_.find(c, i + 1));
        if (close < 0) break;
        i = close + 1;
        continue;
      }
      inUnquotedValue = true;
      ++i;
      continue;
    }
    if (c == u'=') {
      afterEquals = true;
      inUnquotedValue = false;
    }
    ++i;
  }
  return Unterminated(node, u"start_tag");
}

int XmlScanner::ScanDeclaration(XmlNode& node) {
  int p = node.start + 2;
  if (p >= Len(text_)) return Unterminated(node, u"tag");
  char16_t c = text_[p];
  if (c == u'-') {
    if (p + 1 >= Len(text_)) return Unterminated(node, u"comment");
    if (text_[p + 1] != u'-') return Fail(node, u"comment_tag_syntax");
    int end = FindEnd(p + 2, u"-->");
    if (end < 0) return Unterminated(node, u"comment");
    return Finish(node, xmlnode::kComment, end);
  }
  if (c == u'[') {
    if (p + 1 >= Len(text_)) return Unterminated(node, u"cdata_section");
    if (text_[p + 1] != u'C') return Fail(node, u"cdata_section_syntax");
    int end = FindEnd(p + 2, u"]]>");
    if (end < 0) return Unterminated(node, u"cdata_section");
    return Finish(node, xmlnode::kCData, end);
  }
  if (c == u'D') return ScanDocType(node, p + 1);
  return Fail(node, u"exclamation_tag_syntax");
}

int XmlScanner::ScanDocType(XmlNode& node, int from) {
  int i = from;
  while (i < Len(text_)) {
    char16_t c = text_[i];
    if (c == u'>') return Finish(node, xmlnode::kDocType, i + 1);
    if (c != u'<') {
      ++i;
      continue;
    }
    int end;
    if (i + 1 < Len(text_) && text_[i + 1] == u'!') {
      char16_t d = i + 2 < Len(text_) ? text_[i + 2] : 0;
      if (d == u'-' && i + 3 < Len(text_) && text_[i + 3] == u'-') {
        end = FindEnd(i + 4, u"-->");
      } else if (d == u'A' || d == u'E' || d == u'N') {
        end = FindQuotedEnd(i + 3);
      } else if (d == 0) {
        end = -1;
      } else {
        return Fail(node, u"doctype_tag_syntax");
      }
    } else {
      end = FindQuotedEnd(i + 1);
    }
    if (end < 0) break;
    i = end;
  }
  return Unterminated(node, u"document_type");
}

namespace {

enum class TokenKind { kEnd, kQuoted, kRun, kStop };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  int start = 0;
  int end = 0;
  char16_t stop = 0;
};

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

// Reads attribute tokens the way the scanner delimits the tag, so an edit
// never lands inside what the scanner takes as a quoted span (nor leaves one
// it took as quoted outside). A quote opens a span only where a value starts;
// elsewhere it is an ordinary character. Before "=" a run stops at
// whitespace, "/", "=", ">" or "?"; a value runs on to whitespace or ">",
// so that it may hold "/" and "=". Inside a value an "=" starts a value
// again: a quote right behind it (spaces allowed) opens a span that ends the
// value, and a value left at such an "=" carries on over the spaces.
Token ReadValue(std::u16string_view text, int i, Token t) {
  int n = Len(text);
  bool reopened = false;  // the last character was an "=" starting a value
  for (++i; i < n && text[i] != u'>'; ++i) {
    char16_t c = text[i];
    if (XmlScanner::IsSpace(c)) {
      if (!reopened) break;
      int j = i;
      while (j < n && XmlScanner::IsSpace(text[j])) ++j;
      if (j == n || text[j] == u'>') break;
      i = j;
      c = text[i];
    }
    if (reopened && IsQuote(c)) {
      int close = static_cast<int>(text.find(c, i + 1));
      t.end = close < 0 ? n : close + 1;
      return t;
    }
    reopened = !reopened && c == u'=';
  }
  t.end = i;
  return t;
}

Token ReadToken(std::u16string_view text, int i, bool afterEquals) {
  int n = Len(text);
  while (i < n && XmlScanner::IsSpace(text[i])) ++i;
  Token t;
  t.start = i;
  if (i >= n) {
    t.end = i;
    return t;
  }
  char16_t c = text[i];
  if (afterEquals && IsQuote(c)) {
    int close = static_cast<int>(text.find(c, i + 1));
    t.kind = TokenKind::kQuoted;
    t.end = close < 0 ? n : close + 1;
    return t;
  }
  auto isStop = [afterEquals](char16_t ch) {
    if (XmlScanner::IsSpace(ch) || ch == u'>') return true;
    return !afterEquals && (ch == u'/' || ch == u'=' || ch == u'?');
  };
  if (isStop(c)) {
    t.kind = TokenKind::kStop;
    t.stop = c;
    t.end = i + 1;
    return t;
  }
  t.kind = TokenKind::kRun;
  if (afterEquals) return ReadValue(text, i, t);
  while (i < n && !isStop(text[i])) ++i;
  t.end = i;
  return t;
}

bool SameName(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (ignoreCase) {
      if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
      if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    }
    if (x != y) return false;
  }
  return true;
}

// Where the tag name ends, as the scanner delimits it. A name may hold "?",
// "=" and quotes; reading it as attribute tokens instead would set an
// attribute inside it, renaming the element and possibly opening a quote
// that runs on over the markup after the tag.
int NameEnd(std::u16string_view text, int tagStart) {
  int i = tagStart + 1;
  if (i < Len(text) && (text[i] == u'/' || text[i] == u'?')) ++i;
  return i + Len(XmlScanner::TagName(text, tagStart));
}

// Hands each named value of the start tag at tagStart to onPair until it
// returns true. Returns where an attribute may be added: behind the last
// token before "/", ">" or "?".
template <class OnPair>
int WalkAttributes(std::u16string_view text, int tagStart, OnPair onPair) {
  int lastEnd = NameEnd(text, tagStart);
  bool valueNext = false;  // an "=" went before, so the scanner reads a value
  bool named = false;
  Token nameToken;
  for (;;) {
    Token t = ReadToken(text, lastEnd, valueNext);
    if (t.kind == TokenKind::kEnd || (t.kind == TokenKind::kStop && t.stop != u'=')) return lastEnd;
    lastEnd = t.end;
    if (t.kind == TokenKind::kStop) {  // "=", perhaps a stray one
      valueNext = true;
      continue;
    }
    if (!valueNext) {
      nameToken = t;
      named = true;
      continue;
    }
    if (named && onPair(nameToken, t)) return lastEnd;
    named = false;
    valueNext = false;
  }
}

}  // namespace

XmlAttributeSpot FindAttribute(std::u16string_view text, int tagStart, std::u16string_view name, bool ignoreCase) {
  XmlAttributeSpot spot;
  spot.insertAt = WalkAttributes(text, tagStart, [&](const Token& nameToken, const Token& value) {
    if (!SameName(text.substr(nameToken.start, nameToken.end - nameToken.start), name, ignoreCase)) return false;
    spot.found = true;
    spot.nameStart = nameToken.start;
    spot.valueStart = value.start;
    spot.valueEnd = value.end;
    spot.quoted = value.kind == TokenKind::kQuoted;
    return true;
  });
  return spot;
}

std::u16string_view AttributeValue(std::u16string_view text, const XmlAttributeSpot& spot) {
  if (!spot.found) return {};
  int from = spot.valueStart, to = spot.valueEnd;
  if (spot.quoted) {
    ++from;
    // A value left open at the end of the text has no closing quote.
    if (to > from && text[to - 1] == text[spot.valueStart]) --to;
  }
  return text.substr(from, to > from ? to - from : 0);
}

bool NthAttribute(std::u16string_view text, int tagStart, int n, std::u16string_view& name,
                  std::u16string_view& value) {
  bool found = false;
  WalkAttributes(text, tagStart, [&](const Token& nameToken, const Token& v) {
    if (n-- != 0) return false;
    name = text.substr(nameToken.start, nameToken.end - nameToken.start);
    XmlAttributeSpot spot;
    spot.found = true;
    spot.valueStart = v.start;
    spot.valueEnd = v.end;
    spot.quoted = v.kind == TokenKind::kQuoted;
    value = AttributeValue(text, spot);
    found = true;
    return true;
  });
  return found;
}
