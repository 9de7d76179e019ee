#pragma once
// The element records of an XML document, kept in fixed segments so that a
// record never moves once created and growing never copies a full segment.

#include <cstdint>
#include <memory>
#include <vector>

namespace xmlflags {
inline constexpr uint32_t kReleased = 0x20000;
inline constexpr uint32_t kFirstChild = 0x80000;
inline constexpr uint32_t kUnended = 0x100000;
inline constexpr uint32_t kIllFormedContent = 0x200000;
inline constexpr uint32_t kDocIllFormed = 0x800000;
}  // namespace xmlflags

struct XmlElementRecord {
  int32_t start = 0;
  int32_t length = 0;
  uint32_t tagLengths = 0;  // low 22 bits start tag, high 10 bits end tag
  uint32_t levelFlags = 0;  // low 16 bits level, high 16 bits flags
  int32_t parent = 0;
  int32_t firstChild = 0;
  int32_t nextSibling = 0;
  int32_t prevSibling = 0;  // the first child points at the last child

  int StartTagLen() const { return static_cast<int>(tagLengths & 0x3FFFFF); }
  int EndTagLen() const { return static_cast<int>(tagLengths >> 22); }
  void SetStartTagLen(int n) { tagLengths = (tagLengths & ~0x3FFFFFu) | (static_cast<uint32_t>(n) & 0x3FFFFF); }
  // End tags longer than the 10-bit field can say are cut; only "is there an
  // end tag" and the lengths of the program's own short names matter.
  void SetEndTagLen(int n) {
    uint32_t v = n > 0x3FF ? 0x3FF : static_cast<uint32_t>(n);
    tagLengths = (tagLengths & 0x3FFFFF) | (v << 22);
  }
  int Level() const { return static_cast<int>(levelFlags & 0xFFFF); }
  void SetLevel(int level) { levelFlags = (levelFlags & 0xFFFF0000u) | (static_cast<uint32_t>(level) & 0xFFFF); }
  uint32_t Flags() const { return levelFlags & 0xFFFF0000u; }
  bool Has(uint32_t flag) const { return (levelFlags & flag) != 0; }
  void Set(uint32_t flag) { levelFlags |= flag; }
  void Clear(uint32_t flag) { levelFlags &= ~flag; }
  int End() const { return start + length; }
  bool IsEmptyElement() const { return length == StartTagLen(); }
};

class XmlElementArray {
 public:
  static constexpr int kSegmentBits = 16;
  static constexpr int kSegmentSize = 1 << kSegmentBits;

  XmlElementArray() = default;
  XmlElementArray(const XmlElementArray& other);
  XmlElementArray& operator=(const XmlElementArray& other);

  int Size() const { return size_; }
  void Resize(int newSize);  // only grows
  XmlElementRecord& operator[](int i) { return segments_[i >> kSegmentBits][i & (kSegmentSize - 1)]; }
  const XmlElementRecord& operator[](int i) const { return segments_[i >> kSegmentBits][i & (kSegmentSize - 1)]; }

 private:
  int SegmentLength(int segment) const;

  int size_ = 0;
  std::vector<std::unique_ptr<XmlElementRecord[]>> segments_;
};
