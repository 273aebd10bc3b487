#pragma once
// Small pixel helpers shared by the kit's sources (not part of the kit's interface).
#include <cstdint>

#include "platform/color.h"

namespace tessaly::kit {

// The palette index of pixel x in a row of `bits` (1, 4, 8) bits per pixel, high bits first.
inline int IndexAt(const uint8_t* row, int x, int bits) {
  if (bits == 8) return row[x];
  const unsigned bit = unsigned(x) * unsigned(bits);
  return (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1);
}

// Stores palette index `index` as pixel x of a row of `bits` bits per pixel.
inline void SetIndexAt(uint8_t* row, int x, int bits, int index) {
  if (bits == 8) {
    row[x] = uint8_t(index);
    return;
  }
  const unsigned bit = unsigned(x) * unsigned(bits);
  const int shift = 8 - bits - int(bit % 8);
  const uint8_t mask = uint8_t(((1 << bits) - 1) << shift);
  row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((index << shift) & mask));
}

// (under × (255 − a) + over × a) div 255 per channel.
inline uint8_t BlendChannel(int under, int over, int a) {
  return uint8_t((under * (255 - a) + over * a) / 255);
}
inline Color Blend(Color under, Color over, int a) {
  return RGB(BlendChannel(RedOf(under), RedOf(over), a), BlendChannel(GreenOf(under), GreenOf(over), a),
             BlendChannel(BlueOf(under), BlueOf(over), a));
}

// Draws a colour of alpha `a` (1 … 255) onto a pixel that is not opaque (alpha `under` below
// 255) by the "over" rule: the pixel becomes a + under × (255 − a) / 255 opaque, and each channel
// the mean of the drawn and the old colour weighted by their shares of that, rounded. Over alpha
// 0 the drawn colour and its alpha are taken as they are. Opaque pixels keep their callers' blend.
struct OverResult {
  uint8_t b, g, r, alpha;
};
inline OverResult OverTranslucent(int underB, int underG, int underR, int under, int overB, int overG,
                                  int overR, int a) {
  const int drawn = a * 255, kept = under * (255 - a), total = drawn + kept;  // total > 0
  auto channel = [&](int old, int over) { return uint8_t((over * drawn + old * kept + total / 2) / total); };
  return {channel(underB, overB), channel(underG, overG), channel(underR, overR), uint8_t((total + 127) / 255)};
}

}  // namespace tessaly::kit
