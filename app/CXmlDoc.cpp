/*
 * Keeps XML text in doc_ beside a flat array of element records indexed by int, record 0 standing
 * for the document itself; each record holds its offset and length in the text and its parent,
 * first-child and sibling links. Parsing runs XmlScanner over the text and builds records, noting
 * problems in flags and, unless disabled, in result_. A cursor of three indices (parent_, main_,
 * child_) is moved by the Find, Enter and Leave calls and picks the element that attribute, text
 * and add calls act on. Every edit rewrites doc_ through ReplaceText, which shifts the offsets of
 * all records behind the change; removed records are flagged released and not reused until the
 * text is parsed anew.
 */
#include "app/CXmlDoc.h"

#include <tuple>
#include <utility>
#include <vector>

#include "app/XmlScanner.h"
#include "app/XmlText.h"

namespace {

// Offsets and lengths are kept as int throughout, so sizes are narrowed here.
int Len(std::u16string_view s) { return static_cast<int>(s.size()); }

// Digits and the minus sign are ASCII, so widening each char gives the same text: -42 becomes
// u"-42".
std::u16string Decimal(int64_t n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Characters that may follow a tag name in a search path: "user[2]" and "user/x" match the tag
// "user", "username" does not.
bool IsNameContinuation(char16_t c) { return c == u' ' || c == u'=' || c == u'/' || c == u'[' || c == u']'; }

bool IsDigits(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// A non-empty name with no bracket, slash, equals sign, at sign, quote or whitespace.
bool IsPlainName(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c == u'[' || c == u']' || c == u'/' || c == u'=' || c == u'@' || c == u'"' || c == u'\'' ||
        XmlScanner::IsSpace(c))
      return false;
  return true;
}

// What may stand in brackets: a number, "@name", "@name=value" (quoted or
// not) or an element name.
bool IsValidPredicate(std::u16string_view p) {
  if (IsDigits(p) || IsPlainName(p)) return true;
  if (p.empty() || p[0] != u'@') return false;
  size_t eq = p.find(u'=');
  // For "@id=5", eq is 3 and the name checked is "id"; a bare "@" leaves an empty name and fails.
  if (!IsPlainName(p.substr(1, eq == std::u16string_view::npos ? std::u16string_view::npos : eq - 1))) return false;
  if (eq == std::u16string_view::npos) return true;
  std::u16string_view v = p.substr(eq + 1);
  // A quoted value needs its closing quote: "@a='x'" passes, "@a='x" fails.
  if (!v.empty() && (v[0] == u'"' || v[0] == u'\'')) return v.size() >= 2 && v.back() == v[0];
  return true;
}

// Rejects a lone or doubled slash and a trailing slash, and checks each bracketed predicate; an
// opening bracket without a closing one fails.
bool IsValidPath(std::u16string_view name) {
  if (name == u"/" || name == u"//" || name.back() == u'/') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != u'[') continue;
    size_t close = name.find(u']', i + 1);
    if (close == std::u16string_view::npos) return false;
    if (!IsValidPredicate(name.substr(i + 1, close - i - 1))) return false;
    // Scanning resumes after the closing bracket, so brackets do not nest.
    i = close;
  }
  return true;
}

}  // namespace

CXmlDoc::CXmlDoc() { SetDocument(); }
// A scratch document records no results, as it only serves to test markup.
CXmlDoc::CXmlDoc(ScratchTag) {
  recordResults_ = false;
  SetDocument();
}
CXmlDoc::~CXmlDoc() = default;
CXmlDoc::CXmlDoc(const CXmlDoc& other) { *this = other; }
CXmlDoc& CXmlDoc::operator=(const CXmlDoc& other) = default;

// The empty text yields no root element, so this returns false with the records left empty.
bool CXmlDoc::SetDocument() {
  doc_.clear();
  result_.clear();
  return ParseDocument();
}

bool CXmlDoc::SetDocument(std::u16string_view text) {
  doc_.assign(text);
  result_.clear();
  return ParseDocument();
}

// Well-formed means no syntax flag and exactly one top-level element.
bool CXmlDoc::IsWellFormed() const {
  const XmlElementRecord& doc = Rec(0);
  return !doc.Has(xmlflags::kDocIllFormed) && doc.firstChild != 0 && Rec(doc.firstChild).nextSibling == 0;
}

// Record 0 is the document, not an element, and released records stay out.
bool CXmlDoc::IsElement(int pos) const { return pos > 0 && pos < nextFree_ && !Rec(pos).Has(xmlflags::kReleased); }

void CXmlDoc::AddOwnResult(std::u16string_view name, const char16_t* value, int64_t n, int64_t n2, unsigned kind) {
  if (recordResults_) AddResult(result_, name, value, n, n2, kind);
}

// ---------------------------------------------------------------- parsing

bool CXmlDoc::ParseDocument() {
  parent_ = main_ = child_ = 0;
  nodeType_ = nodeOffset_ = nodeLength_ = 0;
  // Saved positions name record indices that the new parse reuses, so they are dropped.
  namedPositions_.clear();
  nextFree_ = 1;
  released_ = 0;
  // Starts with one record per 64 characters plus 8: 6400 characters reserve 108; the array only
  // grows.
  int want = Len(doc_) / 64 + 8;
  if (elements_.Size() < want) elements_.Resize(want);
  Rec(0) = XmlElementRecord{};
  if (!doc_.empty()) ParseElements(0, 0, -1, 0);
  Rec(0).length = Len(doc_);
  if (Rec(0).firstChild == 0)
    AddOwnResult(u"no_root_element");
  else if (Rec(Rec(0).firstChild).nextSibling != 0)
    AddOwnResult(u"root_has_sibling");
  parent_ = main_ = child_ = 0;
  return IsWellFormed();
}

int CXmlDoc::NewRecord() {
  // Grows by half plus one: 8 records become 13, then 20.
  if (nextFree_ >= elements_.Size()) elements_.Resize(elements_.Size() + elements_.Size() / 2 + 1);
  int index = nextFree_++;
  Rec(index) = XmlElementRecord{};
  return index;
}

// Builds the records of the text from `from` up to `to` (-1: its end) under
// `root`, the top-level ones linked before `next` (0: at the end).
void CXmlDoc::ParseElements(int root, int from, int to, int next) {
  std::vector<int> open;  // indices of open start tags, innermost last
  // Records parsed under `root` sit one level below it; under the document they start at level 0.
  int rootLevel = root == 0 ? 0 : Rec(root).Level() + 1;
  if (to < 0) to = Len(doc_);
  XmlScanner scanner(doc_, from);
  XmlNode node;
  for (;;) {
    // Only nodes starting before `to` belong to the range being parsed.
    if (scanner.Next() >= to) break;
    int type = scanner.ParseNode(node);
    if (type == xmlnode::kEnd) break;
    int current = open.empty() ? root : open.back();
    if (type == xmlnode::kElement) {
      int index = NewRecord();
      // Top-level records go before `next`; nested ones are appended under their open parent.
      LinkBefore(current, index, open.empty() ? next : 0);
      XmlElementRecord& r = Rec(index);
      r.SetLevel(rootLevel + static_cast<int>(open.size()));
      r.start = node.start;
      r.SetStartTagLen(node.length);
      r.length = node.length;
      // A self-closing element has no content, so it never becomes a parent.
      if (!node.empty) open.push_back(index);
    } else if (type == xmlnode::kEndTag) {
      std::u16string_view name = XmlScanner::TagName(doc_, node.start);
      int match = static_cast<int>(open.size()) - 1;
      while (match >= 0 && XmlScanner::TagName(doc_, Rec(open[match]).start) != name) --match;
      // A lone end tag is skipped; only the flags and a result note it.
      if (match < 0) {
        AddOwnResult(u"lone_end_tag", std::u16string(name).c_str(), node.start);
        Rec(0).Set(xmlflags::kDocIllFormed);
        Rec(current).Set(xmlflags::kIllFormedContent);
        continue;
      }
      // For "<a><b></a>" the end tag matches a while b is still open above it: b is unended, its
      // content moved out under a, then a closes, and the document is marked ill-formed.
      if (match < static_cast<int>(open.size()) - 1) Rec(0).Set(xmlflags::kDocIllFormed);
      while (static_cast<int>(open.size()) - 1 > match) {
        UnendElement(open.back(), node.start + 1);
        open.pop_back();
      }
      CloseElement(open.back(), node.start, node.length);
      open.pop_back();
    } else if (type == xmlnode::kError) {
      Rec(0).Set(xmlflags::kDocIllFormed);
      Rec(current).Set(xmlflags::kIllFormedContent);
      const XmlScanError& e = scanner.Error();
      if (e.type)
        AddOwnResult(e.name, e.type, e.offset, -1, xmlresult::kType);
      else
        AddOwnResult(e.name, nullptr, e.offset);
    }
  }
  // Whatever is still open at the end of the range is unended, innermost first.
  if (!open.empty()) Rec(0).Set(xmlflags::kDocIllFormed);
  while (!open.empty()) {
    UnendElement(open.back(), to);
    open.pop_back();
  }
}

void CXmlDoc::CloseElement(int index, int endTagStart, int endTagLength) {
  XmlElementRecord& r = Rec(index);
  // Start 10 and an end tag at 30 of length 4 give length 24.
  r.length = endTagStart + endTagLength - r.start;
  r.SetEndTagLen(endTagLength);
}

// A start tag that is never closed keeps only its start tag; what was parsed
// as its content becomes its following siblings.
void CXmlDoc::UnendElement(int index, int offset2) {
  XmlElementRecord& r = Rec(index);
  r.Set(xmlflags::kUnended);
  r.length = r.StartTagLen();
  r.SetEndTagLen(0);
  int parent = r.parent;
  // With new records appended at the end, the element being unended is its parent's last child, so
  // its children can follow it directly: its nextSibling becomes its first child, and the parent's
  // back link to the last child moves to that child list's last entry.
  if (r.firstChild) {
    int first = r.firstChild;
    int last = Rec(first).prevSibling;
    int parentFirst = Rec(parent).firstChild;
    Rec(first).Clear(xmlflags::kFirstChild);
    Rec(first).prevSibling = index;
    r.nextSibling = first;
    Rec(parentFirst).prevSibling = last;
    r.firstChild = 0;
    // Each moved child and its whole subtree rise one level.
    for (int c = first; c; c = Rec(c).nextSibling) {
      Rec(c).parent = parent;
      ShiftLevels(c, -1);
    }
  }
  // The ill-formed content now lies in the parent, so the flag moves up.
  if (r.Has(xmlflags::kIllFormedContent)) {
    r.Clear(xmlflags::kIllFormedContent);
    Rec(parent).Set(xmlflags::kIllFormedContent);
  }
  AddOwnResult(u"unended_start_tag", std::u16string(XmlScanner::TagName(doc_, r.start)).c_str(), r.start, offset2);
}

// Walks the subtree with an explicit stack, so depth is not limited by the call stack.
void CXmlDoc::ShiftLevels(int index, int delta) {
  std::vector<int> todo{index};
  while (!todo.empty()) {
    int i = todo.back();
    todo.pop_back();
    Rec(i).SetLevel(Rec(i).Level() + delta);
    for (int c = Rec(i).firstChild; c; c = Rec(c).nextSibling) todo.push_back(c);
  }
}

// Links `index` under `parent` before `next`; next 0 makes it the last child.
void CXmlDoc::LinkBefore(int parent, int index, int next) {
  XmlElementRecord& n = Rec(index);
  // Siblings run forward to 0; backward, the first child's prevSibling holds the last child, which
  // makes appending constant time, and the first child carries kFirstChild because its prevSibling
  // is not a predecessor.
  int first = Rec(parent).firstChild;
  n.parent = parent;
  n.SetLevel(parent == 0 ? 0 : Rec(parent).Level() + 1);
  if (first == 0) {
    Rec(parent).firstChild = index;
    n.prevSibling = index;
    n.nextSibling = 0;
    n.Set(xmlflags::kFirstChild);
  } else if (next == 0) {
    int last = Rec(first).prevSibling;
    Rec(last).nextSibling = index;
    n.prevSibling = last;
    n.nextSibling = 0;
    Rec(first).prevSibling = index;
  } else if (next == first) {
    n.nextSibling = first;
    n.prevSibling = Rec(first).prevSibling;
    Rec(first).prevSibling = index;
    Rec(first).Clear(xmlflags::kFirstChild);
    n.Set(xmlflags::kFirstChild);
    Rec(parent).firstChild = index;
  } else {
    int before = Rec(next).prevSibling;
    Rec(before).nextSibling = index;
    n.prevSibling = before;
    n.nextSibling = next;
    Rec(next).prevSibling = index;
  }
}

void CXmlDoc::Unlink(int index) {
  XmlElementRecord& n = Rec(index);
  int parent = n.parent;
  int first = Rec(parent).firstChild;
  // Removing the first child: the next one inherits the back link and the flag, and a parent left
  // without children gets firstChild 0.
  if (index == first) {
    int next = n.nextSibling;
    Rec(parent).firstChild = next;
    if (next) {
      Rec(next).prevSibling = n.prevSibling;
      Rec(next).Set(xmlflags::kFirstChild);
    }
  } else {
    int before = n.prevSibling;
    Rec(before).nextSibling = n.nextSibling;
    // When the removed child was last, the first child's back link moves to its predecessor
    // instead.
    if (n.nextSibling)
      Rec(n.nextSibling).prevSibling = before;
    else
      Rec(first).prevSibling = before;
  }
  n.nextSibling = n.prevSibling = 0;
}

// Children are pushed before their records are touched, since releasing a record overwrites its
// nextSibling with the released chain; each released record keeps only kReleased, losing level and
// flags.
void CXmlDoc::ReleaseTree(int index) {
  std::vector<int> todo{index};
  while (!todo.empty()) {
    int i = todo.back();
    todo.pop_back();
    for (int c = Rec(i).firstChild; c; c = Rec(c).nextSibling) todo.push_back(c);
    Rec(i).levelFlags = xmlflags::kReleased;
    Rec(i).firstChild = 0;
    Rec(i).nextSibling = released_;
    released_ = i;
  }
}

// ---------------------------------------------------------------- cursors

bool CXmlDoc::SetPosition(int parent, int main, int child) {
  auto valid = [this](int i) { return i == 0 || IsElement(i); };
  if (!valid(parent) || !valid(main) || !valid(child)) return false;
  parent_ = parent;
  main_ = main;
  child_ = child;
  nodeType_ = main ? xmlnode::kElement : 0;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

// Only the tag name at the start of `name` is compared; brackets and what follows are validated
// but not evaluated, so "user[@name=x]" matches the first user element whatever its name
// attribute. An empty name matches the first sibling; a name starting with a slash matches
// nothing.
int CXmlDoc::FindSibling(int from, std::u16string_view name) const {
  bool any = name.empty();
  if (!any && (!IsValidPath(name) || name[0] == u'/')) return 0;
  for (int i = from; i; i = Rec(i).nextSibling) {
    if (any) return i;
    std::u16string_view tag = XmlScanner::TagName(doc_, Rec(i).start);
    if (tag.empty() || name.substr(0, tag.size()) != tag) continue;
    if (name.size() == tag.size() || IsNameContinuation(name[tag.size()])) return i;
  }
  return 0;
}

bool CXmlDoc::FindElement(std::u16string_view name) {
  // Starts after the current main element, so repeated calls walk the siblings in order; with no
  // main it starts at the parent's first child.
  int from = main_ ? Rec(main_).nextSibling : Rec(parent_).firstChild;
  int found = FindSibling(from, name);
  if (!found) return false;
  main_ = found;
  parent_ = Rec(found).parent;
  child_ = 0;
  nodeType_ = xmlnode::kElement;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

bool CXmlDoc::FindChildElement(std::u16string_view name) {
  // With no main element, the first element at the main level is taken first.
  if (!main_ && !FindElement()) return false;
  int from = child_ ? Rec(child_).nextSibling : Rec(main_).firstChild;
  int found = FindSibling(from, name);
  if (!found) return false;
  child_ = found;
  main_ = Rec(found).parent;
  parent_ = Rec(main_).parent;
  nodeType_ = xmlnode::kElement;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

bool CXmlDoc::EnterElement() {
  if (!main_ || nodeType_ != xmlnode::kElement) return false;
  parent_ = main_;
  // The child becomes main; with no child, main is 0 and the next FindElement starts at the first
  // child.
  main_ = child_;
  child_ = 0;
  nodeType_ = main_ ? xmlnode::kElement : 0;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

// The inverse of EnterElement: main becomes the child and the parent becomes main.
bool CXmlDoc::LeaveElement() {
  if (!parent_) return false;
  child_ = main_;
  main_ = parent_;
  parent_ = Rec(main_).parent;
  nodeType_ = xmlnode::kElement;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

bool CXmlDoc::SavePosition(std::u16string_view name) {
  // Stores indices only; once an edit removes one of these elements, RestorePosition fails and
  // forgets the name.
  namedPositions_[std::u16string(name)] = Position{parent_, main_, child_};
  return true;
}

bool CXmlDoc::RestorePosition(std::u16string_view name) {
  auto it = namedPositions_.find(name);
  if (it == namedPositions_.end()) return false;
  Position p = it->second;
  if (!SetPosition(p.parent, p.main, p.child)) {  // it names a removed element
    namedPositions_.erase(it);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- reading

std::u16string CXmlDoc::GetAttribute(int pos, std::u16string_view name) const {
  // Needs a current element node as well as a live pos.
  if (!IsElement(pos) || nodeType_ != xmlnode::kElement) return {};
  XmlAttributeSpot spot = FindAttribute(doc_, Rec(pos).start, name);
  return UnescapeText(AttributeValue(doc_, spot));
}

std::u16string CXmlDoc::GetElementText(int pos) const {
  if (!IsElement(pos)) return {};
  const XmlElementRecord& r = Rec(pos);
  // An empty element, or one with child elements, gives no text.
  if (r.IsEmptyElement() || r.firstChild) return {};
  int from = r.start + r.StartTagLen();
  int to = r.End() - r.EndTagLen();
  std::u16string_view content = std::u16string_view(doc_).substr(from, to - from);
  // Content without markup is escaped text only; otherwise text nodes and CDATA sections are
  // joined and other node types skipped.
  if (content.find(u'<') == std::u16string_view::npos) return UnescapeText(content);
  std::u16string text;
  XmlScanner scanner(content, 0);
  XmlNode node;
  // A CDATA node spans "<![CDATA[" (9 characters) and "]]>" (3): "<![CDATA[a<b]]>" of length 15
  // gives "a<b".
  for (int type; (type = scanner.ParseNode(node)) != xmlnode::kEnd;) {
    if (type == xmlnode::kText)
      text += UnescapeText(content.substr(node.start, node.length));
    else if (type == xmlnode::kCData && node.length >= 12)
      text += content.substr(node.start + 9, node.length - 12);
  }
  return text;
}

std::u16string CXmlDoc::GetTagName(int pos) const {
  if (!IsElement(pos)) return {};
  return std::u16string(XmlScanner::TagName(doc_, Rec(pos).start));
}

std::u16string CXmlDoc::GetElementPath(int pos) const {
  std::u16string path;
  // Climbs until record 0, which is not an element, counting same-named earlier siblings at each
  // step: the third user under login_info gives "/config/login_info/user[3]", the first just
  // "/config/login_info/user".
  for (int i = pos; IsElement(i); i = Rec(i).parent) {
    std::u16string tag = GetTagName(i);
    int n = 1;
    for (int s = Rec(Rec(i).parent).firstChild; s && s != i; s = Rec(s).nextSibling)
      if (XmlScanner::TagName(doc_, Rec(s).start) == tag) ++n;
    std::u16string part = u"/" + tag;
    if (n > 1) part += u"[" + Decimal(n) + u"]";
    path.insert(0, part);
  }
  return path;
}

// ---------------------------------------------------------------- editing

// The "/" run that closes an empty element's start tag, as (offset, count):
// opening the element replaces all of it, or a second "/" would leave the
// start tag still ending in "/>".
std::pair<int, int> CXmlDoc::EmptyTagSlashes(int pos) const {
  const XmlElementRecord& r = Rec(pos);
  int nameEnd = r.start + 1 + Len(XmlScanner::TagName(doc_, r.start));
  int end = r.start + r.StartTagLen() - 1;  // the ">"
  int from = end;
  while (from - 1 >= nameEnd && doc_[from - 1] == u'/') --from;
  return {from, end - from};
}

// Replaces a range of the text and moves the records behind it: the edited
// element (the innermost one holding the edit) and its ancestors change
// length; its children after the edit, and the following siblings of it and
// of each ancestor, move with all their descendants.
void CXmlDoc::ReplaceText(int edited, int offset, int removeLength, std::u16string_view insert) {
  int diff = Len(insert) - removeLength;
  size_t newLength = doc_.size() + diff;
  // Grows the buffer by half plus 128 so that repeated small inserts do not reallocate each time.
  if (newLength > doc_.capacity()) doc_.reserve(newLength + newLength / 2 + 128);
  doc_.replace(offset, removeLength, insert);
  // Equal lengths move nothing.
  if (diff == 0) return;
  int limit = offset + removeLength;
  std::vector<int> moving;
  int first = Rec(edited).firstChild;
  if (first) {
    // Children lie wholly before or after the edit; walk back from the last.
    int c = Rec(first).prevSibling;
    for (;;) {
      // A child starting at or after the end of the removed range moves; the walk stops at the
      // first child before it.
      if (Rec(c).start < limit) break;
      moving.push_back(c);
      if (c == first) break;
      c = Rec(c).prevSibling;
    }
  }
  // Lengths change up to and including record 0. Inserting 5 characters inside E at offset 100: E
  // and every ancestor grow by 5, and E's children from offset 100 on plus the following siblings
  // of E and each ancestor shift by 5 with their subtrees.
  for (int i = edited;; i = Rec(i).parent) {
    Rec(i).length += diff;
    if (i == 0) break;
    for (int s = Rec(i).nextSibling; s; s = Rec(s).nextSibling) moving.push_back(s);
  }
  while (!moving.empty()) {
    int i = moving.back();
    moving.pop_back();
    Rec(i).start += diff;
    for (int c = Rec(i).firstChild; c; c = Rec(c).nextSibling) moving.push_back(c);
  }
}

bool CXmlDoc::SetAttribute(int pos, std::u16string_view name, std::u16string_view value, unsigned flags) {
  if (!IsElement(pos) || nodeType_ != xmlnode::kElement || name.empty()) return false;
  // Quotes are always escaped, since the value goes between double quotes; keeping references is
  // the caller's choice.
  std::u16string escaped = EscapeText(value, (flags & kEscapeKeepReferences) | kEscapeQuotes);
  XmlAttributeSpot spot = FindAttribute(doc_, Rec(pos).start, name);
  std::u16string insert;
  int offset, removeLength;
  // An existing value span is replaced by the new quoted value; a new attribute goes in where the
  // scan found room.
  if (spot.found) {
    insert = u"\"" + escaped + u"\"";
    offset = spot.valueStart;
    removeLength = spot.valueEnd - spot.valueStart;
  } else {
    insert = u" " + std::u16string(name) + u"=\"" + escaped + u"\"";
    offset = spot.insertAt;
    removeLength = 0;
  }
  // An attribute beyond the start tag (an unterminated tag) would land in content.
  if (offset + removeLength > Rec(pos).start + Rec(pos).StartTagLen()) return false;
  int diff = Len(insert) - removeLength;
  ReplaceText(pos, offset, removeLength, insert);
  // The start tag absorbs the whole change, for example 6 characters for a new x="1" with its
  // leading space.
  Rec(pos).SetStartTagLen(Rec(pos).StartTagLen() + diff);
  return true;
}

bool CXmlDoc::RemoveAttribute(int pos, std::u16string_view name) {
  if (!IsElement(pos) || nodeType_ != xmlnode::kElement || name.empty()) return false;
  const XmlAttributeSpot spot = FindAttribute(doc_, Rec(pos).start, name);
  if (!spot.found || spot.valueEnd > Rec(pos).start + Rec(pos).StartTagLen()) return false;
  int from = spot.nameStart;
  // Whitespace before the name goes too, so removing y from <a x="1" y="2"> leaves <a x="1">.
  while (from > Rec(pos).start &&
         (doc_[from - 1] == u' ' || doc_[from - 1] == u'\t' || doc_[from - 1] == u'\r' || doc_[from - 1] == u'\n'))
    --from;
  const int removed = spot.valueEnd - from;
  ReplaceText(pos, from, removed, u"");
  Rec(pos).SetStartTagLen(Rec(pos).StartTagLen() - removed);
  return true;
}

bool CXmlDoc::SetAttributeInt(int pos, std::u16string_view name, int value, unsigned flags) {
  return SetAttribute(pos, name, Decimal(value), flags);
}

bool CXmlDoc::SetElementText(int pos, std::u16string_view text, unsigned flags) {
  // Elements with child elements or without an end tag are refused.
  if (!IsElement(pos) || Rec(pos).firstChild || Rec(pos).Has(xmlflags::kUnended)) return false;
  std::u16string encoded =
      (flags & xmladd::kCData) ? EncodeCDataSection(text) : EscapeText(text, flags & kEscapeKeepReferences);
  XmlElementRecord& r = Rec(pos);
  // "<a/>" opens as "<a>text</a>": the slash becomes ">text</a" and the old ">" closes the end
  // tag, so the start tag loses the slash and the end tag is the name plus 3.
  if (r.IsEmptyElement()) {
    std::u16string tag = GetTagName(pos);
    auto [slash, count] = EmptyTagSlashes(pos);
    if (count == 0) return false;
    ReplaceText(pos, slash, count, u">" + encoded + u"</" + tag);
    Rec(pos).SetStartTagLen(Rec(pos).StartTagLen() - count);
    Rec(pos).SetEndTagLen(Len(tag) + 3);
  } else {
    int from = r.start + r.StartTagLen();
    int to = r.End() - r.EndTagLen();
    ReplaceText(pos, from, to - from, encoded);
  }
  // The old content is gone, and with it any ill-formed mark.
  Rec(pos).Clear(xmlflags::kIllFormedContent);
  return true;
}

bool CXmlDoc::SetElementTextInt(int pos, int value, unsigned flags) {
  return SetElementText(pos, Decimal(value), flags);
}

bool CXmlDoc::AddElementInt(std::u16string_view name, int value, unsigned flags) {
  return AddElement(name, Decimal(value), flags);
}

// Places new markup as AddElement does: after the main (child) position
// under its parent, or before it; opens an empty parent. Gives the parent,
// the record the new top-level records go before (0: at the end) and where
// the markup starts.
bool CXmlDoc::InsertMarkup(std::u16string_view markup, unsigned flags, int& parent, int& next, int& newStart) {
  bool asChild = flags & xmladd::kChild;
  bool lineBreak = !(flags & xmladd::kNoLineBreak);
  parent = asChild ? main_ : parent_;
  int previous = asChild ? child_ : main_;
  bool before = flags & xmladd::kInsertBefore;
  const XmlElementRecord& p = Rec(parent);
  // An unended element has no end tag to open, so it is not treated as empty.
  bool parentEmpty = parent != 0 && p.IsEmptyElement() && !p.Has(xmlflags::kUnended);

  int offset;
  // After the previous sibling or before it; without one, at the end or start of the parent's
  // content, or of the whole text at the top.
  if (previous) {
    offset = before ? Rec(previous).start : Rec(previous).End();
    next = before ? previous : Rec(previous).nextSibling;
  } else if (parent == 0) {
    offset = before ? 0 : Len(doc_);
    next = before ? p.firstChild : 0;
  } else {
    offset = before ? p.start + p.StartTagLen() : p.End() - p.EndTagLen();
    next = before ? p.firstChild : 0;
  }

  std::u16string insert;
  int removeLength = 0;
  if (parentEmpty) {
    // "<p/>" opens into "<p>", the new markup and "</p", closed by the old ">".
    std::u16string tag = GetTagName(parent);
    // With markup "<q/>" and line breaks, "<p/>" becomes "<p>\r\n<q/>\r\n</p>", and the new
    // element starts 3 characters after the slash.
    std::tie(offset, removeLength) = EmptyTagSlashes(parent);
    if (removeLength == 0) return false;
    insert = lineBreak ? u">\r\n" : u">";
    newStart = offset + Len(insert);
    insert += std::u16string(markup) + (lineBreak ? u"\r\n" : u"") + u"</" + tag;
  } else {
    if (lineBreak) {
      int i = offset;
      while (i < Len(doc_) && XmlScanner::IsSpace(doc_[i])) ++i;
      if (i == Len(doc_) || doc_[i] == u'<') offset = i;
    }
    // A parent like "<p></p>" gets a line break before the markup as well.
    bool emptyContent = parent != 0 && p.EndTagLen() > 0 && p.length == p.StartTagLen() + p.EndTagLen();
    if (emptyContent && lineBreak) insert = u"\r\n";
    newStart = offset + Len(insert);
    insert += markup;
    if (lineBreak) insert += u"\r\n";
  }

  ReplaceText(parent, offset, removeLength, insert);
  if (parentEmpty) {
    Rec(parent).SetStartTagLen(Rec(parent).StartTagLen() - removeLength);
    Rec(parent).SetEndTagLen(static_cast<int>(GetTagName(parent).size()) + 3);
  }
  return true;
}

bool CXmlDoc::AddElement(std::u16string_view name, std::u16string_view text, unsigned flags) {
  bool asChild = flags & xmladd::kChild;
  if (asChild && !main_) return false;
  // A start tag alone cannot carry text.
  if ((flags & xmladd::kStartTagOnly) && !text.empty()) return false;
  if (name.empty()) return false;

  std::u16string markup = u"<" + std::u16string(name);
  int startTagLength, endTagLength = 0;
  // Three forms: "<n>text</n>", a lone start tag "<n>", or an empty "<n/>" or "<n />".
  if (!text.empty()) {
    markup += u">";
    startTagLength = Len(markup);
    markup += (flags & xmladd::kCData) ? EncodeCDataSection(text) : EscapeText(text, flags & kEscapeKeepReferences);
    markup += u"</" + std::u16string(name) + u">";
    endTagLength = Len(name) + 3;
  } else if (flags & xmladd::kStartTagOnly) {
    markup += u">";
    startTagLength = Len(markup);
  } else {
    markup += (flags & xmladd::kSpaceBeforeSlash) ? u" />" : u"/>";
    startTagLength = Len(markup);
  }

  int parent, next, newStart;
  if (!InsertMarkup(markup, flags, parent, next, newStart)) return false;
  // The record is linked after ReplaceText, so the new element's start is not shifted by its own
  // insertion.
  int index = NewRecord();
  LinkBefore(parent, index, next);
  XmlElementRecord& r = Rec(index);
  r.start = newStart;
  r.length = Len(markup);
  r.SetStartTagLen(startTagLength);
  r.SetEndTagLen(endTagLength);
  // A lone start tag is marked unended, as a parsed one would be.
  if (flags & xmladd::kStartTagOnly) r.Set(xmlflags::kUnended);

  // The cursor moves onto the new element.
  if (asChild)
    child_ = index;
  else {
    main_ = index;
    child_ = 0;
  }
  nodeType_ = xmlnode::kElement;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

bool CXmlDoc::RemoveAt(int index) {
  if (!IsElement(index)) return false;
  const XmlElementRecord& r = Rec(index);
  int from = r.start;
  int to = r.End();
  // Trailing whitespace up to the next tag or the end goes with the element.
  int i = to;
  while (i < Len(doc_) && XmlScanner::IsSpace(doc_[i])) ++i;
  if (i == Len(doc_) || doc_[i] == u'<') to = i;
  int parent = r.parent;
  // Edited as the parent's change: the parent and its ancestors shrink and later siblings move
  // back; the removed element starts before the range end and stays put.
  ReplaceText(parent, from, to - from, {});
  Unlink(index);
  ReleaseTree(index);
  return true;
}

bool CXmlDoc::RemoveElement() {
  if (!main_) return false;
  // Main falls back to the previous sibling, or 0 for a first child, so a following FindElement
  // continues with the element after the removed one.
  int previous = Rec(main_).Has(xmlflags::kFirstChild) ? 0 : Rec(main_).prevSibling;
  if (!RemoveAt(main_)) return false;
  main_ = previous;
  child_ = 0;
  nodeType_ = main_ ? xmlnode::kElement : 0;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

bool CXmlDoc::RemoveChildElement() {
  if (!child_) return false;
  int previous = Rec(child_).Has(xmlflags::kFirstChild) ? 0 : Rec(child_).prevSibling;
  if (!RemoveAt(child_)) return false;
  child_ = previous;
  return true;
}

// A fragment may hold several elements and text, but no syntax error, no
// unended start tag and no stray end tag.
bool CXmlDoc::IsCleanFragment(std::u16string_view markup) {
  // Only syntax problems count: several top-level elements or none at all still pass, as
  // IsWellFormed is not asked.
  CXmlDoc scratch{ScratchTag{}};
  scratch.SetDocument(markup);
  return !scratch.Rec(0).Has(xmlflags::kDocIllFormed);
}

bool CXmlDoc::AddSubDocument(std::u16string_view markup, unsigned flags) {
  bool asChild = flags & xmladd::kChild;
  if ((asChild && !main_) || markup.empty() || !IsCleanFragment(markup)) return false;
  int parent, next, newStart;
  // Records created by the parse start at this index, the first being the fragment's first
  // top-level element.
  int firstNew = nextFree_;
  if (!InsertMarkup(markup, flags, parent, next, newStart)) return false;
  ParseElements(parent, newStart, newStart + Len(markup), next);
  // A fragment of text only creates no record, and the cursor keeps its element.
  if (nextFree_ > firstNew) {
    if (asChild)
      child_ = firstNew;
    else {
      main_ = firstNew;
      child_ = 0;
    }
  }
  nodeType_ = main_ ? xmlnode::kElement : 0;
  nodeOffset_ = nodeLength_ = 0;
  return true;
}

bool CXmlDoc::SetElementContent(std::u16string_view markup) {
  if (!main_ || Rec(main_).Has(xmlflags::kUnended) || !IsCleanFragment(markup)) return false;
  int e = main_;
  int from;
  if (Rec(e).IsEmptyElement()) {
    std::u16string tag = GetTagName(e);
    auto [slash, count] = EmptyTagSlashes(e);
    if (count == 0) return false;
    ReplaceText(e, slash, count, u">" + std::u16string(markup) + u"</" + tag);
    Rec(e).SetStartTagLen(Rec(e).StartTagLen() - count);
    Rec(e).SetEndTagLen(Len(tag) + 3);
    // The new content starts right after the inserted ">".
    from = slash + 1;
  } else {
    for (int c = Rec(e).firstChild; c;) {
      // Read before releasing, since ReleaseTree overwrites nextSibling.
      int following = Rec(c).nextSibling;
      ReleaseTree(c);
      c = following;
    }
    // The released children leave an empty list, so ParseElements appends the new ones from the
    // start.
    Rec(e).firstChild = 0;
    from = Rec(e).start + Rec(e).StartTagLen();
    int to = Rec(e).End() - Rec(e).EndTagLen();
    ReplaceText(e, from, to - from, markup);
  }
  // Parses only the new content's range into records under e.
  ParseElements(e, from, from + Len(markup), 0);
  Rec(e).Clear(xmlflags::kIllFormedContent);
  child_ = 0;
  return true;
}
