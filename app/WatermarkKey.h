#pragma once
// The built-in key of the recordings' watermark, apart from every other key
// of the program. The settings file may name another (keys/watermark); the
// build enciphers the watermark with this one.
inline constexpr const char* kDefaultWatermarkKey = "Lm-Wmark-Key-128";
