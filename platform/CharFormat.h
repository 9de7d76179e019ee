#pragma once
// The rich-edit character format: which attributes of a run of text are
// valid (mask), the effects that are on, the height in twips (1/20 point),
// the colour 0x00BBGGRR and the face name, 32 UTF-16 units with the
// terminating zero. The chat converts its font to and from this record.
#include <cstdint>

inline constexpr int LF_FACESIZE = 32;

// Effect bits, the same in dwMask and dwEffects.
inline constexpr uint32_t CFM_BOLD = 0x00000001;
inline constexpr uint32_t CFM_ITALIC = 0x00000002;
inline constexpr uint32_t CFM_UNDERLINE = 0x00000004;
inline constexpr uint32_t CFM_STRIKEOUT = 0x00000008;
inline constexpr uint32_t CFE_BOLD = CFM_BOLD;
inline constexpr uint32_t CFE_ITALIC = CFM_ITALIC;
inline constexpr uint32_t CFE_UNDERLINE = CFM_UNDERLINE;
inline constexpr uint32_t CFE_STRIKEOUT = CFM_STRIKEOUT;
// Mask bits of the other attributes.
inline constexpr uint32_t CFM_CHARSET = 0x08000000;
inline constexpr uint32_t CFM_OFFSET = 0x10000000;
inline constexpr uint32_t CFM_FACE = 0x20000000;
inline constexpr uint32_t CFM_COLOR = 0x40000000;
inline constexpr uint32_t CFM_SIZE = 0x80000000;

struct CHARFORMATW {
  uint32_t cbSize = sizeof(CHARFORMATW);
  uint32_t dwMask = 0;
  uint32_t dwEffects = 0;
  int32_t yHeight = 0;
  int32_t yOffset = 0;
  uint32_t crTextColor = 0;
  uint8_t bCharSet = 0;
  uint8_t bPitchAndFamily = 0;
  char16_t szFaceName[LF_FACESIZE] = {};
};
