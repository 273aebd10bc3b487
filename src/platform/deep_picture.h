#pragma once
// A picture of 16 bits a sample, as 16-bit PNG and TIFF files store it, for the operations that
// move pixels without changing them (turns, mirror images, cuts): they keep every sample, and the
// file is written back in its own depth and layout.
#include <cstdint>
#include <vector>

namespace tessaly {

struct DeepPicture {
  int width = 0;
  int height = 0;
  bool grey = false;   // the file stored grey: it is written back as grey
  bool alpha = false;  // the file stored transparency: it is written back with an alpha channel
  std::vector<uint16_t> rgba;  // R, G, B, A samples (alpha 65535 where opaque), rows top-down
};

// A 16-bit sample as the nearest 8-bit one (65535 → 255, 32896 → 128), never merely its high
// byte.
constexpr uint8_t RoundSampleTo8(unsigned value) { return uint8_t((value * 255u + 32767u) / 65535u); }

// The picture's pixels as R, G, B, A bytes, each sample rounded to 8 bits.
std::vector<uint8_t> RoundedRgba(const DeepPicture& picture);

// Turns or mirrors the picture by an EXIF orientation, as OrientBitmap does.
void OrientDeep(DeepPicture& picture, int orientation);

// The rectangle of `width` × `height` pixels whose top-left corner is the picture's (x, y), into
// `cut`: opaque white where it lies off the picture.
void CutDeep(const DeepPicture& picture, int x, int y, int width, int height, DeepPicture& cut);

}  // namespace tessaly
