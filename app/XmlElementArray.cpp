/*
 * Grows and copies the segmented record array. An index splits into a segment number above bit 16
 * and an offset below it. Every segment but the last holds 65536 records, and the last is
 * allocated at exactly its used length.
 */
#include "app/XmlElementArray.h"

#include <algorithm>

int XmlElementArray::SegmentLength(int segment) const {
  // For size 70000 the last segment is 69999 >> 16 = 1, holding 70000 - 65536 = 4464 records; an
  // empty array has no last segment (-1).
  int last = size_ == 0 ? -1 : (size_ - 1) >> kSegmentBits;
  if (segment < last) return kSegmentSize;
  if (segment == last) return size_ - (segment << kSegmentBits);
  return 0;
}

void XmlElementArray::Resize(int newSize) {
  if (newSize <= size_) return;
  int oldSize = size_;
  int oldLast = oldSize == 0 ? -1 : (oldSize - 1) >> kSegmentBits;
  int newLast = (newSize - 1) >> kSegmentBits;
  if (newLast >= static_cast<int>(segments_.capacity())) segments_.reserve(2 * newLast + 4);
  segments_.resize(newLast + 1);
  for (int seg = std::max(oldLast, 0); seg <= newLast; ++seg) {
    int have = seg <= oldLast ? (seg < oldLast ? kSegmentSize : oldSize - (seg << kSegmentBits)) : 0;
    int want = seg < newLast ? kSegmentSize : newSize - (seg << kSegmentBits);
    if (want == have) continue;
    auto block = std::make_unique<XmlElementRecord[]>(want);  // value-initialised records
    if (have > 0) std::copy(segments_[seg].get(), segments_[seg].get() + have, block.get());
    segments_[seg] = std::move(block);
  }
  size_ = newSize;
}

XmlElementArray::XmlElementArray(const XmlElementArray& other) { *this = other; }

XmlElementArray& XmlElementArray::operator=(const XmlElementArray& other) {
  if (this == &other) return *this;
  // Emptying first makes Resize allocate every segment fresh at its exact length before the
  // records are copied in.
  segments_.clear();
  size_ = 0;
  Resize(other.size_);
  for (int seg = 0; seg < static_cast<int>(segments_.size()); ++seg)
    std::copy(other.segments_[seg].get(), other.segments_[seg].get() + SegmentLength(seg), segments_[seg].get());
  return *this;
}
