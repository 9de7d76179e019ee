/*
 * Builds and reads the byte records of page drawings. Each Set method overwrites record_ with a
 * kind byte and its fields, written little-endian by PutU8, PutU16 and PutU32. Each Get method
 * checks the record's length before reading the same fields back at fixed offsets with U8, I16 and
 * I32. A line record is 15 bytes, an eraser 9 and a mark 5, and those are the shortest records
 * their decoders accept. A text record's two lengths are checked in turn before any string is
 * read.
 */
#include "module/DocumentManager/CPageDraw.h"

#include "platform/Text.h"

namespace DocumentManager {
namespace {

void PutU8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

// Low byte first, so 0x1234 is written as 0x34, 0x12.
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint8_t U8(const std::string& in, size_t at) { return static_cast<uint8_t>(in[at]); }

// Joins the pair low byte first and reads it as signed, so bytes 0xFF, 0xFF give -1. The caller
// must have checked that at + 1 lies inside the string.
int16_t I16(const std::string& in, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(U8(in, at) | (U8(in, at + 1) << 8)));
}

int32_t I32(const std::string& in, size_t at) {
  uint32_t v = 0;
  // Walks from the highest byte down, shifting each one in below the last, so the byte at at + 3
  // ends in the top eight bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | U8(in, at + static_cast<size_t>(i));
  return static_cast<int32_t>(v);
}

}  // namespace

size_t Utf8PrefixLength(const std::string& utf8, size_t limit) {
  if (utf8.size() <= limit) return utf8.size();
  size_t n = limit;
  // Step back over continuation bytes to the start of the character that
  // would be cut, and cut before it.
  while (n > 0 && (static_cast<uint8_t>(utf8[n]) & 0xC0) == 0x80) --n;
  // With limit 4 and "ab" followed by a three-byte character (five bytes), n steps from 4 back
  // over two continuation bytes to the lead byte at 2, so the prefix is "ab".
  return n;
}

std::string CPageDraw::SetText(const std::u16string& text, const std::u16string& face, uint8_t size, int32_t colour,
                               int16_t startX, int16_t startY, int16_t endX, int16_t endY) {
  std::string t = platform::utf16_to_utf8(text);
  std::string f = platform::utf16_to_utf8(face);
  // The cut is made in UTF-8 bytes after conversion, so each length written below reads back in
  // GetText as a non-negative signed number.
  t.resize(Utf8PrefixLength(t, PAGE_DRAW_TEXT_MAX));
  f.resize(Utf8PrefixLength(f, PAGE_DRAW_FACE_MAX));
  record_.assign(1, static_cast<char>(PAGE_DRAW_TEXT));
  PutU16(record_, static_cast<uint16_t>(t.size()));
  record_ += t;
  PutU8(record_, static_cast<uint8_t>(f.size()));
  record_ += f;
  PutU8(record_, size);
  PutU32(record_, static_cast<uint32_t>(colour));
  PutU16(record_, static_cast<uint16_t>(startX));
  PutU16(record_, static_cast<uint16_t>(startY));
  PutU16(record_, static_cast<uint16_t>(endX));
  PutU16(record_, static_cast<uint16_t>(endY));
  return record_;
}

std::string CPageDraw::SetLine(bool transparent, uint8_t width, int32_t colour, int16_t startX, int16_t startY,
                               int16_t endX, int16_t endY) {
  record_.assign(1, static_cast<char>(PAGE_DRAW_LINE));
  PutU8(record_, transparent ? 1 : 0);
  PutU8(record_, width);
  PutU32(record_, static_cast<uint32_t>(colour));
  PutU16(record_, static_cast<uint16_t>(startX));
  PutU16(record_, static_cast<uint16_t>(startY));
  PutU16(record_, static_cast<uint16_t>(endX));
  PutU16(record_, static_cast<uint16_t>(endY));
  return record_;
}

std::string CPageDraw::SetEraser(int16_t startX, int16_t startY, int16_t endX, int16_t endY) {
  record_.assign(1, static_cast<char>(PAGE_DRAW_ERASER));
  PutU16(record_, static_cast<uint16_t>(startX));
  PutU16(record_, static_cast<uint16_t>(startY));
  PutU16(record_, static_cast<uint16_t>(endX));
  PutU16(record_, static_cast<uint16_t>(endY));
  return record_;
}

std::string CPageDraw::SetMark(int16_t x, int16_t y) {
  record_.assign(1, static_cast<char>(PAGE_DRAW_MARK));
  PutU16(record_, static_cast<uint16_t>(x));
  PutU16(record_, static_cast<uint16_t>(y));
  return record_;
}

bool CPageDraw::GetText(std::u16string& text, std::u16string& face, uint8_t& size, int32_t& colour, int16_t& startX,
                        int16_t& startY, int16_t& endX, int16_t& endY) const {
  const std::string& r = record_;
  // For text "hi" and face "Arial" the record is 24 bytes: n = 2, textEnd = 5, faceStart = 6,
  // faceEnd = 11, and 11 + 13 = 24 passes the last check.
  if (r.size() < 3) return false;
  const int16_t n = I16(r, 1);
  // A negative value means the stored length is above 32767, which SetText never writes.
  if (n < 0) return false;
  const size_t textEnd = 3 + static_cast<size_t>(n);
  if (textEnd >= r.size()) return false;  // the face length must follow inside
  const int8_t m = static_cast<int8_t>(U8(r, textEnd));
  // The face length is read as signed, so a length above 127 is refused, matching
  // PAGE_DRAW_FACE_MAX.
  if (m < 0) return false;
  const size_t faceStart = textEnd + 1;
  const size_t faceEnd = faceStart + static_cast<size_t>(m);
  // The size byte, the colour and the four positions: 13 bytes.
  if (faceEnd + 13 > r.size()) return false;
  // Strings are converted only after every bound has passed, so a refused record leaves all the
  // outputs as they were.
  text = platform::utf8_to_utf16(std::string_view(r).substr(3, static_cast<size_t>(n)));
  face = platform::utf8_to_utf16(std::string_view(r).substr(faceStart, static_cast<size_t>(m)));
  size = U8(r, faceEnd);
  colour = I32(r, faceEnd + 1);
  startX = I16(r, faceEnd + 5);
  startY = I16(r, faceEnd + 7);
  endX = I16(r, faceEnd + 9);
  endY = I16(r, faceEnd + 11);
  return true;
}

bool CPageDraw::GetLine(bool& transparent, uint8_t& width, int32_t& colour, int16_t& startX, int16_t& startY,
                        int16_t& endX, int16_t& endY) const {
  // 1 kind + 1 flag + 1 width + 4 colour + 8 positions = 15 bytes.
  if (record_.size() < 15) return false;
  transparent = U8(record_, 1) != 0;
  width = U8(record_, 2);
  colour = I32(record_, 3);
  startX = I16(record_, 7);
  startY = I16(record_, 9);
  endX = I16(record_, 11);
  endY = I16(record_, 13);
  return true;
}

bool CPageDraw::GetEraser(int16_t& startX, int16_t& startY, int16_t& endX, int16_t& endY) const {
  if (record_.size() < 9) return false;
  startX = I16(record_, 1);
  startY = I16(record_, 3);
  endX = I16(record_, 5);
  endY = I16(record_, 7);
  return true;
}

bool CPageDraw::GetMark(int16_t& x, int16_t& y) const {
  if (record_.size() < 5) return false;
  x = I16(record_, 1);
  y = I16(record_, 3);
  return true;
}

}  // namespace DocumentManager
