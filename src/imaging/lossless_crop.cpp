#include "imaging/lossless_crop.h"

#include <turbojpeg.h>

#include <memory>
#include <vector>

#include "imaging/image_file.h"
#include "imaging/lossless_turn.h"
#include "platform/file_write.h"

namespace tessaly {

BlockCut BlockCutFor(const BlockCut& wanted, int width, int height, int gridX, int gridY,
                     LosslessCrop mode) {
  if (mode == LosslessCrop::kOff || wanted.width <= 0 || wanted.height <= 0 || gridX <= 0 ||
      gridY <= 0) {
    return {};
  }
  if (wanted.x < 0 || wanted.y < 0 || int64_t(wanted.x) + wanted.width > width ||
      int64_t(wanted.y) + wanted.height > height) {
    return {};
  }
  const int dx = wanted.x % gridX, dy = wanted.y % gridY;
  if ((dx != 0 || dy != 0) && mode != LosslessCrop::kMoveToGrid) return {};
  return {wanted.x - dx, wanted.y - dy, wanted.width + dx, wanted.height + dy};
}

bool SaveLosslessJpegCrop(const std::string& source, const BlockCut& wanted, LosslessCrop mode,
                          const std::string& path) {
  if (mode == LosslessCrop::kOff) return false;
  tjhandle transformer = JpegTransformer();
  const std::vector<uint8_t> jpeg = ReadWholeFile(source);
  if (!transformer || jpeg.empty() || jpeg.size() > 0xFFFFFFFFul) return false;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(transformer, jpeg.data(), (unsigned long)jpeg.size(), &width, &height,
                          &subsampling, &colourspace) != 0 ||
      subsampling < 0 || subsampling >= TJ_NUMSAMP) {
    return false;
  }
  const BlockCut cut = BlockCutFor(wanted, width, height, tjMCUWidth[subsampling],
                                   tjMCUHeight[subsampling], mode);
  if (cut.width <= 0) return false;
  tjtransform transform{};
  transform.op = TJXOP_NONE;
  transform.options = TJXOPT_CROP | TJXOPT_COPYNONE;
  transform.r = tjregion{cut.x, cut.y, cut.width, cut.height};
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const int failed = tjTransform(transformer, jpeg.data(), (unsigned long)jpeg.size(), 1, &out,
                                 &outSize, &transform, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (failed || !out || outSize == 0) return false;
  SaveEncodedFrom(std::vector<uint8_t>(out, out + outSize), PhotoFormat::kJpeg, cut.width,
                  cut.height, path, source);
  return true;
}

}  // namespace tessaly
