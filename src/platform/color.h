#pragma once
// Colour values as 0x00BBGGRR (red in the low byte), system-colour codes as 0x80000000 + index.
#include <cstdint>

namespace tessaly {

using Color = uint32_t;

constexpr Color RGB(uint8_t r, uint8_t g, uint8_t b) {
  return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}
constexpr uint8_t RedOf(Color c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GreenOf(Color c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(Color c) { return uint8_t((c >> 16) & 0xFF); }

constexpr Color clBlack = 0x000000;
constexpr Color clWhite = 0xFFFFFF;
constexpr Color clRed = 0x0000FF;
constexpr Color clNone = 0x1FFFFFFF;
constexpr Color clDefault = 0x20000000;
constexpr Color kSystemColorBase = 0x80000000;

constexpr bool IsSystemColor(Color c) { return (c & 0xFF000000u) == kSystemColorBase; }

}  // namespace tessaly
