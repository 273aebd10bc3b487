#include "imaging/lossless_turn.h"

#include <turbojpeg.h>

#include <memory>

#include "imaging/image_file.h"
#include "imaging/photo_data.h"
#include "platform/file_write.h"
#include "platform/orient.h"

namespace tessaly {

namespace {

int OperationOf(int orientation) {
  switch (orientation) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return TJXOP_NONE;
  }
}

// This thread's TurboJPEG transform handle, made at the first call; null when TurboJPEG
// cannot make one.
tjhandle JpegTransformer() {
  struct Handle {
    tjhandle handle = tjInitTransform();
    ~Handle() {
      if (handle) tjDestroy(handle);
    }
  };
  thread_local Handle transformer;
  return transformer.handle;
}

}  // namespace

std::vector<uint8_t> LosslessJpegTransform(const std::vector<uint8_t>& jpeg, int orientation,
                                           int& width, int& height) {
  tjhandle transformer = JpegTransformer();
  if (!transformer || jpeg.empty() || jpeg.size() > 0xFFFFFFFFul) return {};
  tjtransform transform{};
  transform.op = OperationOf(orientation);
  transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const int failed = tjTransform(transformer, jpeg.data(), (unsigned long)jpeg.size(), 1,
                                 &out, &outSize, &transform, 0);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (failed || !out || outSize == 0) return {};
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(transformer, out, outSize, &width, &height, &subsampling,
                          &colourspace) != 0) {
    return {};
  }
  return std::vector<uint8_t>(out, out + outSize);
}

int OrientationOfTurn(int index) {
  switch (index) {
    case 0: return 8;  // a quarter turn counter-clockwise
    case 1: return 6;  // a quarter turn clockwise
    case 2: return 3;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
  }
}

bool SaveLosslessJpegTurn(const std::string& source, int orientation, const std::string& path,
                          const OutputOptions& options) {
  const std::vector<uint8_t> jpeg = ReadWholeFile(source);
  const std::shared_ptr<const PhotoData> data = SourcePhotoData(source);
  const int stored = options.uprightOnLoad ? data->orientation : 1;
  int width = 0, height = 0;
  std::vector<uint8_t> turned =
      LosslessJpegTransform(jpeg, CombineOrientations(stored, orientation), width, height);
  if (turned.empty()) return false;
  SaveEncodedFrom(std::move(turned), PhotoFormat::kJpeg, width, height, path, source, options);
  return true;
}

}  // namespace tessaly
