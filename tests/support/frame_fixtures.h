#pragma once
// Files of more than one picture: animated GIF and WebP, multi-page TIFF.
#include <cstdint>
#include <vector>

namespace tessaly::test {

// A GIF of two `width` × `height` frames (the first red, the second blue), a tenth of a second each.
std::vector<uint8_t> TwoFrameGif(int width, int height);
// An animated WebP of two lossless frames (red, then blue).
std::vector<uint8_t> TwoFrameWebp(int width, int height);
// A TIFF of a red page, with `thumbnail` a reduced copy of it after it, and with `secondPage` a
// blue page after those.
std::vector<uint8_t> MultiPageTiff(int width, int height, bool secondPage, bool thumbnail);

}  // namespace tessaly::test
