#pragma once
// The program's own XML reader and writer. The document is kept as one UTF-16
// text with an array of element records beside it; navigation moves three
// cursors over the records and every edit changes the text in place, so the
// text can always be saved exactly as it stands. Parsing is tolerant: damage
// is recorded in the result text and only the well-formedness result tells.
//
// Not thread-safe: one object is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "app/XmlElementArray.h"

// Flags of AddElement, SetElementText and SetAttribute.
namespace xmladd {
inline constexpr unsigned kCData = 0x1;  // text as a CDATA section
inline constexpr unsigned kNoLineBreak = 0x2;
inline constexpr unsigned kSpaceBeforeSlash = 0x4;  // " />" instead of "/>"
inline constexpr unsigned kKeepReferences = 0x8;
inline constexpr unsigned kStartTagOnly = 0x10;
inline constexpr unsigned kInsertBefore = 0x2000;
inline constexpr unsigned kChild = 0x4000;
}  // namespace xmladd

// Byte-order mark of the file a document was read from.
namespace xmldocflags {
inline constexpr uint32_t kUtf16Le = 1;
inline constexpr uint32_t kUtf8Bom = 4;
inline constexpr uint32_t kUtf16Be = 128;
}  // namespace xmldocflags

// Kinds of a result record: which attributes carry its value and numbers.
namespace xmlresult {
inline constexpr unsigned kCount = 0x1;
inline constexpr unsigned kType = 0x2;
inline constexpr unsigned kN = 0x4;
inline constexpr unsigned kEncoding = 0x8;
inline constexpr unsigned kLength = 0x10;
inline constexpr unsigned kModify = 0x20;
inline constexpr unsigned kMsg = 0x40;
}  // namespace xmlresult

class CXmlDoc {
 public:
  CXmlDoc();
  ~CXmlDoc();
  CXmlDoc(const CXmlDoc& other);
  CXmlDoc& operator=(const CXmlDoc& other);

  // Files. LoadFile is true only when the file was read and is well formed.
  bool LoadFile(const std::filesystem::path& path);
  bool SaveFile(const std::filesystem::path& path);
  // Permission bits of a file that SaveFile creates (default 0666 before the
  // umask). With `force` an existing file is also given these bits.
  void SetFileMode(unsigned mode, bool force) {
    fileMode_ = mode;
    forceFileMode_ = force;
  }

  bool SetDocument();
  bool SetDocument(std::u16string_view text);
  const std::u16string& GetDocument() const { return doc_; }
  const std::u16string& GetResult() const { return result_; }
  uint32_t GetDocFlags() const { return docFlags_; }
  bool IsWellFormed() const;

  // Cursors.
  bool SetPosition(int parent, int main, int child);
  void ResetMainPosition() { SetPosition(parent_, 0, 0); }
  int GetParentPosition() const { return parent_; }
  int GetMainPosition() const { return main_; }
  int GetChildPosition() const { return child_; }
  bool FindElement(std::u16string_view name = {});
  bool FindChildElement(std::u16string_view name = {});
  bool EnterElement();
  bool LeaveElement();
  bool SavePosition(std::u16string_view name);
  bool RestorePosition(std::u16string_view name);

  // Reading.
  std::u16string GetAttribute(int pos, std::u16string_view name) const;
  std::u16string GetMainAttribute(std::u16string_view name) const { return GetAttribute(main_, name); }
  std::u16string GetChildAttribute(std::u16string_view name) const { return GetAttribute(child_, name); }
  std::u16string GetElementText(int pos) const;
  std::u16string GetMainElementText() const { return GetElementText(main_); }
  std::u16string GetTagName(int pos) const;
  std::u16string GetElementPath(int pos) const;
  std::u16string GetErrorText() const;
  // Raw markup between the start and end tag, and of the whole element with
  // the whitespace after it.
  std::u16string GetElementContent(int pos) const;
  std::u16string GetSubDocument(int pos) const;
  // The n-th attribute (from 0): its name, and with GetAttributeAt its
  // decoded value. Empty name when there are fewer.
  std::u16string GetAttributeName(int pos, int n) const;
  std::u16string GetAttributeAt(int pos, int n, std::u16string& value) const;

  // Node navigation below the parent, over text, comments, CDATA sections,
  // processing instructions, document types and lone end tags as well as
  // elements (types of XmlScanner.h; mask 0 takes any). An element found
  // becomes the main position.
  bool FindNode(int typeMask = 0);
  int GetNodeType() const { return nodeType_ == kRemovedNode ? 0 : nodeType_; }
  // "#text", "#cdata-section", "#comment", a processing instruction's
  // target, a document type's name, or an element's tag.
  std::u16string GetNodeName() const;
  // Removes the current node; an element as RemoveElement does.
  bool RemoveNode();
  // Inserts a node after the current one: an element (text = its name, an
  // empty element), text (escaped), a CDATA section (refused when the text
  // holds "]]>"), a processing instruction, a comment, a document type
  // (raw) or a lone end tag (text = its name).
  bool AddNode(int type, std::u16string_view text);

  // Editing.
  bool SetAttribute(int pos, std::u16string_view name, std::u16string_view value, unsigned flags = 0);
  bool SetAttributeInt(int pos, std::u16string_view name, int value, unsigned flags = 0);
  bool SetMainAttribute(std::u16string_view name, std::u16string_view value) {
    return SetAttribute(main_, name, value, 0);
  }
  bool SetMainAttributeInt(std::u16string_view name, int value) { return SetAttributeInt(main_, name, value, 0); }
  // Takes attribute `name` (with the blanks before it) out of the element's
  // start tag; false when the element has none.
  bool RemoveAttribute(int pos, std::u16string_view name);
  bool RemoveMainAttribute(std::u16string_view name) { return RemoveAttribute(main_, name); }
  bool SetChildAttribute(std::u16string_view name, std::u16string_view value) {
    return SetAttribute(child_, name, value, 0);
  }
  bool SetChildAttributeInt(std::u16string_view name, int value) { return SetAttributeInt(child_, name, value, 0); }
  bool SetElementText(int pos, std::u16string_view text, unsigned flags = 0);
  bool SetElementTextInt(int pos, int value, unsigned flags = 0);
  bool SetMainElementText(std::u16string_view text, unsigned flags = 0) { return SetElementText(main_, text, flags); }
  // An empty text adds an empty element.
  bool AddElement(std::u16string_view name, std::u16string_view text = {}, unsigned flags = 0);
  bool AddElementInt(std::u16string_view name, int value, unsigned flags = 0);
  bool AddChildElement(std::u16string_view name, std::u16string_view text = {}, unsigned flags = 0) {
    return AddElement(name, text, flags | xmladd::kChild);
  }
  bool RemoveElement();
  bool RemoveChildElement();
  // Parses a markup fragment (elements and text, without damage) and inserts
  // it where AddElement would (kChild: under the main element); the first
  // element of it becomes current.
  bool AddSubDocument(std::u16string_view markup, unsigned flags = 0);
  // Replaces the content of the main element by a markup fragment; false
  // when the fragment is damaged.
  bool SetElementContent(std::u16string_view markup);

  // Appends (or with kModify changes) a record of a result text. Values
  // nullptr and numbers -1 are left out. Nothing is added past 1000 units.
  static void AddResult(std::u16string& results, std::u16string_view name, const char16_t* value = nullptr,
                        int64_t n = -1, int64_t n2 = -1, unsigned kind = 0);

 private:
  struct Position {
    int parent, main, child;
  };
  struct ScratchTag {};
  // After RemoveNode: no current node, node navigation resumes where it was.
  static constexpr int kRemovedNode = 256;
  // A document that keeps no result records of its own: the result texts
  // themselves are edited through one.
  explicit CXmlDoc(ScratchTag);

  XmlElementRecord& Rec(int i) { return elements_[i]; }
  const XmlElementRecord& Rec(int i) const { return elements_[i]; }
  bool IsElement(int pos) const;
  bool ParseDocument();
  void ParseElements(int root, int from, int to, int next);
  bool InsertMarkup(std::u16string_view markup, unsigned flags, int& parent, int& next, int& newStart);
  static bool IsCleanFragment(std::u16string_view markup);
  void CloseElement(int index, int endTagStart, int endTagLength);
  void UnendElement(int index, int offset2);
  int NewRecord();
  void LinkBefore(int parent, int index, int next);
  void Unlink(int index);
  void ReleaseTree(int index);
  void ShiftLevels(int index, int delta);
  int FindSibling(int from, std::u16string_view name) const;
  std::pair<int, int> EmptyTagSlashes(int pos) const;
  void ReplaceText(int edited, int offset, int removeLength, std::u16string_view insert);
  bool RemoveAt(int index);
  void AddOwnResult(std::u16string_view name, const char16_t* value = nullptr, int64_t n = -1, int64_t n2 = -1,
                    unsigned kind = 0);

  std::u16string doc_;
  std::u16string result_;
  int parent_ = 0;
  int main_ = 0;
  int child_ = 0;
  int nextFree_ = 1;
  int released_ = 0;
  int nodeType_ = 0;
  int nodeOffset_ = 0;
  int nodeLength_ = 0;
  uint32_t docFlags_ = 0;
  std::map<std::u16string, Position, std::less<>> namedPositions_;
  XmlElementArray elements_;
  bool recordResults_ = true;  // off for the scratch documents that edit result texts
  unsigned fileMode_ = 0666;
  bool forceFileMode_ = false;
};
