// Node navigation and the raw-markup readers of CXmlDoc.
#include "app/CXmlDoc.h"

#include "app/XmlScanner.h"
#include "app/XmlText.h"

namespace {
// Returns the view's size as an int, because the offsets and lengths held in the element records
// are ints.
int Len(std::u16string_view s) { return static_cast<int>(s.size()); }
}  // namespace

// The content runs from the end of the start tag to the start of the end tag; when that span is
// not positive, the result is empty.
std::u16string CXmlDoc::GetElementContent(int pos) const {
  if (!IsElement(pos)) return {};
  const XmlElementRecord& r = Rec(pos);
  int from = r.start + r.StartTagLen();
  int to = r.End() - r.EndTagLen();
  return to > from ? doc_.substr(from, to - from) : std::u16string();
}

// The whitespace after the element is included only when it runs to the end of the document or up
// to a '<'. For example, "<a/>\n<b/>" gives "<a/>\n", but "<a/>  x" gives just "<a/>", so the
// blanks that begin the following text stay with it.
std::u16string CXmlDoc::GetSubDocument(int pos) const {
  if (!IsElement(pos)) return {};
  const XmlElementRecord& r = Rec(pos);
  int to = r.End();
  int i = to;
  while (i < Len(doc_) && XmlScanner::IsSpace(doc_[i])) ++i;
  if (i == Len(doc_) || doc_[i] == u'<') to = i;
  return doc_.substr(r.start, to - r.start);
}

std::u16string CXmlDoc::GetAttributeName(int pos, int n) const {
  std::u16string value;
  return GetAttributeAt(pos, n, value);
}

// The value is cleared first, so on every failure both the returned name and the value are empty.
std::u16string CXmlDoc::GetAttributeAt(int pos, int n, std::u16string& value) const {
  value.clear();
  std::u16string_view name, raw;
  if (!IsElement(pos) || n < 0 || !NthAttribute(doc_, Rec(pos).start, n, name, raw)) return {};
  value = UnescapeText(raw);
  return std::u16string(name);
}

// The scan starts after the current non-element node. After RemoveNode it starts at the gap the
// node left, since the length is then 0. Failing those, it starts after the main element, then
// just inside the parent's start tag, then at the start of the document. It stops at the parent's
// end tag or the end of the text.
bool CXmlDoc::FindNode(int typeMask) {
  if (parent_ && Rec(parent_).IsEmptyElement()) return false;
  int from;
  if (nodeType_ == kRemovedNode || nodeLength_ > 0)
    from = nodeOffset_ + nodeLength_;
  else if (main_)
    from = Rec(main_).End();
  else if (parent_)
    from = Rec(parent_).start + Rec(parent_).StartTagLen();
  else
    from = 0;
  int to = parent_ ? Rec(parent_).End() - Rec(parent_).EndTagLen() : Len(doc_);
  XmlScanner scanner(doc_, from);
  XmlNode node;
  // Each node is parsed in turn until one starts at or after `to`, which keeps the parent's own
  // end tag out of the scan.
  while (scanner.Next() < to) {
    int type = scanner.ParseNode(node);
    if (type == xmlnode::kEnd || node.start >= to) return false;
    if (type == xmlnode::kError) continue;
    if (type == xmlnode::kElement) {
      // A scanned start tag counts as a node only if one of the parent's child records starts at
      // the same offset.
      int e = Rec(parent_).firstChild;
      while (e && Rec(e).start != node.start) e = Rec(e).nextSibling;
      if (!e) continue;  // a start tag the parse could not place
      if (typeMask == 0 || (typeMask & xmlnode::kElement)) {
        main_ = e;
        child_ = 0;
        nodeType_ = xmlnode::kElement;
        // The node length is set to 0, so the next call resumes after this element's End rather
        // than after a node span.
        nodeOffset_ = nodeLength_ = 0;
        return true;
      }
      // When elements are not wanted, scanning restarts after this element, so nodes nested inside
      // it are never reported as nodes of this parent.
      scanner = XmlScanner(doc_, Rec(e).End());
      continue;
    }
    if (type == xmlnode::kEndTag) type = xmlnode::kLoneEndTag;  // the parent's own lies at `to`
    if (typeMask == 0 || (type & typeMask)) {
      nodeType_ = type;
      nodeOffset_ = node.start;
      nodeLength_ = node.length;
      return true;
    }
  }
  return false;
}

std::u16string CXmlDoc::GetNodeName() const {
  std::u16string_view node = std::u16string_view(doc_).substr(nodeOffset_, nodeLength_);
  switch (nodeType_) {
    case xmlnode::kElement:
      return GetTagName(main_);
    case xmlnode::kText:
    case xmlnode::kWhitespace:
      return u"#text";
    case xmlnode::kCData:
      return u"#cdata-section";
    case xmlnode::kComment:
      return u"#comment";
    case xmlnode::kProcessingInstruction:
    case xmlnode::kLoneEndTag:
      return std::u16string(XmlScanner::TagName(node, 0));
    case xmlnode::kDocType: {
      // Nine is the length of "<!DOCTYPE". The name then runs to a blank, '[' or '>', so
      // "<!DOCTYPE html [" gives "html".
      size_t i = 9;  // after "<!DOCTYPE"
      while (i < node.size() && XmlScanner::IsSpace(node[i])) ++i;
      size_t j = i;
      while (j < node.size() && !XmlScanner::IsSpace(node[j]) && node[j] != u'[' && node[j] != u'>') ++j;
      return i < node.size() ? std::u16string(node.substr(i, j - i)) : std::u16string();
    }
    default:
      return {};
  }
}

// The node offset is kept, so a later FindNode or AddNode works from the gap the removed node
// leaves.
bool CXmlDoc::RemoveNode() {
  if (nodeType_ == xmlnode::kElement) return RemoveElement();
  if (nodeLength_ <= 0) return false;
  ReplaceText(parent_, nodeOffset_, nodeLength_, {});
  nodeType_ = kRemovedNode;
  nodeLength_ = 0;
  return true;
}

// The insertion point follows FindNode's order, except that with no current node and no main
// element the markup goes at the end of the parent's content. The new node becomes current, so
// repeated calls add nodes in order.
bool CXmlDoc::AddNode(int type, std::u16string_view text) {
  if (type == xmlnode::kElement) return AddElement(text, {}, xmladd::kNoLineBreak);
  std::u16string markup;
  switch (type) {
    case xmlnode::kText:
      markup = EscapeText(text, 0);
      break;
    case xmlnode::kCData:
      if (text.find(u"]]>") != std::u16string_view::npos) return false;
      markup = u"<![CDATA[" + std::u16string(text) + u"]]>";
      break;
    case xmlnode::kProcessingInstruction:
      markup = u"<?" + std::u16string(text) + u"?>";
      break;
    case xmlnode::kComment:
      markup = u"<!--" + std::u16string(text) + u"-->";
      break;
    case xmlnode::kDocType:
      markup = text;
      break;
    case xmlnode::kLoneEndTag:
      markup = u"</" + std::u16string(text) + u">";
      break;
    default:
      return false;
  }
  // Empty text for a text node or a document type gives nothing to insert and is refused.
  if (markup.empty()) return false;
  // A node inside an empty element would need it opened: not offered.
  if (parent_ && Rec(parent_).IsEmptyElement()) return false;
  int offset;
  if (nodeType_ == kRemovedNode || nodeLength_ > 0)
    offset = nodeOffset_ + nodeLength_;
  else if (main_)
    offset = Rec(main_).End();
  else
    offset = parent_ ? Rec(parent_).End() - Rec(parent_).EndTagLen() : Len(doc_);
  ReplaceText(parent_, offset, 0, markup);
  nodeType_ = type;
  nodeOffset_ = offset;
  nodeLength_ = Len(markup);
  return true;
}
