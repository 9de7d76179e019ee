#pragma once
// One drawing on a document page (a text, a line segment, an eraser stroke or
// a mark stamp) as the packed byte record that the store keeps per page and
// replays on the whiteboard. The first byte is the kind; integers are
// little-endian and unaligned.
//
// Records arrive from other participants through the classroom server, so the
// decoders treat them as outside bytes: a record that is too short, or whose
// length fields point past its end, is refused (false) and never read past.
#include <cstdint>
#include <string>

namespace DocumentManager {

enum : uint8_t {
  PAGE_DRAW_TEXT = 1,
  PAGE_DRAW_LINE = 2,
  PAGE_DRAW_ERASER = 3,
  PAGE_DRAW_MARK = 4,
};

// The widest text and face a record can carry: the text length is read back
// as a signed 16-bit number and the face length as a signed 8-bit number.
inline constexpr size_t PAGE_DRAW_TEXT_MAX = 32767;
inline constexpr size_t PAGE_DRAW_FACE_MAX = 127;

class CPageDraw {
 public:
  CPageDraw() = default;
  explicit CPageDraw(std::string bytes) : record_(std::move(bytes)) {}
  CPageDraw(const CPageDraw&) = default;
  CPageDraw& operator=(const CPageDraw&) = default;
  CPageDraw& operator=(std::string bytes) {
    record_ = std::move(bytes);
    return *this;
  }
  virtual ~CPageDraw() = default;

  // The kind byte, 0 for the empty record.
  uint8_t GetKind() const { return record_.empty() ? 0 : static_cast<uint8_t>(record_[0]); }
  const std::string& Bytes() const { return record_; }

  // Each setter replaces the whole record and returns a copy of it. A text or
  // face longer than the record can hold is cut at the last whole UTF-8
  // character that fits.
  std::string SetText(const std::u16string& text, const std::u16string& face, uint8_t size, int32_t colour,
                      int16_t startX, int16_t startY, int16_t endX, int16_t endY);
  std::string SetLine(bool transparent, uint8_t width, int32_t colour, int16_t startX, int16_t startY, int16_t endX,
                      int16_t endY);
  std::string SetEraser(int16_t startX, int16_t startY, int16_t endX, int16_t endY);
  std::string SetMark(int16_t x, int16_t y);

  // The decoders do not look at the kind byte (callers switch on GetKind
  // first). False, with the outputs untouched, when the record is too short.
  bool GetText(std::u16string& text, std::u16string& face, uint8_t& size, int32_t& colour, int16_t& startX,
               int16_t& startY, int16_t& endX, int16_t& endY) const;
  bool GetLine(bool& transparent, uint8_t& width, int32_t& colour, int16_t& startX, int16_t& startY, int16_t& endX,
               int16_t& endY) const;
  bool GetEraser(int16_t& startX, int16_t& startY, int16_t& endX, int16_t& endY) const;
  bool GetMark(int16_t& x, int16_t& y) const;

 private:
  std::string record_;
};

// The longest prefix of `utf8` of at most `limit` bytes that ends on a
// character boundary.
size_t Utf8PrefixLength(const std::string& utf8, size_t limit);

}  // namespace DocumentManager
