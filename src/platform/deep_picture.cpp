/*
 * Rounds, turns and cuts pictures held as four interleaved 16-bit samples a pixel; turns and cuts
 * copy whole pixels, so their samples stay unchanged.
 */
#include "platform/deep_picture.h"

#include <algorithm>
#include <cstring>

#include "platform/orient.h"

namespace tessaly {

std::vector<uint8_t> RoundedRgba(const DeepPicture& picture) {
  std::vector<uint8_t> rgba(picture.rgba.size());
  std::transform(picture.rgba.begin(), picture.rgba.end(), rgba.begin(),
                 [](uint16_t v) { return RoundSampleTo8(v); });
  return rgba;
}

void OrientDeep(DeepPicture& picture, int orientation) {
  if (orientation < 2 || orientation > 8 || picture.width <= 0 || picture.height <= 0) return;
  const int w = picture.width, h = picture.height;
  const bool swap = OrientationSwapsSides(orientation);
  const int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<uint16_t> out(picture.rgba.size());
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      int sx = 0, sy = 0;
      // Works back from each target pixel to its source, so no target is missed; `out` is separate
      // because the source is still being read.
      OrientedSourcePixel(orientation, x, y, w, h, sx, sy);
      std::memcpy(&out[(size_t(y) * size_t(ow) + size_t(x)) * 4],
                  &picture.rgba[(size_t(sy) * size_t(w) + size_t(sx)) * 4], 4 * sizeof(uint16_t));
    }
  picture.rgba = std::move(out);
  picture.width = ow;
  picture.height = oh;
}

// `cut` must be another object than `picture`: its size and samples are overwritten before the
// source is read.
void CutDeep(const DeepPicture& picture, int x, int y, int width, int height, DeepPicture& cut) {
  cut.grey = picture.grey;
  cut.alpha = picture.alpha;
  cut.width = std::max(width, 0);
  cut.height = std::max(height, 0);
  cut.rgba.assign(size_t(cut.width) * size_t(cut.height) * 4, 0xFFFF);
  // Summed as long long so that x + width cannot overflow int. With x = -2, width = 5 and a
  // picture 10 wide, columns 0 to 2 land in cut columns 2 to 4.
  const int x0 = std::max(x, 0), x1 = std::min<long long>(picture.width, (long long)x + width);
  const int y0 = std::max(y, 0), y1 = std::min<long long>(picture.height, (long long)y + height);
  if (x0 >= x1 || y0 >= y1) return;
  for (int row = y0; row < y1; ++row) {
    std::memcpy(&cut.rgba[(size_t(row - y) * size_t(cut.width) + size_t(x0 - x)) * 4],
                &picture.rgba[(size_t(row) * size_t(picture.width) + size_t(x0)) * 4],
                size_t(x1 - x0) * 4 * sizeof(uint16_t));
  }
}

}  // namespace tessaly
