#include "operations/combine.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "platform/jpeg_codec.h"
#include "platform/errors.h"
#include "platform/kit_ops.h"

namespace tessaly {

int CombineOutputType(const std::string& backgroundPath, const KitImage& background,
                      const OutputOptions& options) {
  if (!background.valid()) return kKitNone;
  // A chosen output format holds for the combined pictures too.
  if (const std::string chosen = ChosenOutputExt(options); !chosen.empty()) return KitTypeByExt(chosen);
  const int named = KitTypeByExt(LowerExt(backgroundPath));
  // A background whose extension names no format is written in the format its content had, so
  // no output file is ever left empty.
  return named != kKitNone ? named : background.sourceType();
}

void CombineOnto(KitImage& result, const KitImage& picture, int x, int y) {
  PasteWithAlpha(result, picture, x, y);
}

bool CombineJob::WritesInBands() const {
  return background_->valid() && background_->bitsPerPixel() == 24 && !background_->hasAlpha() &&
         SavedAsJpeg(outputType_);
}

bool CombineJob::CombineInBands(const std::string& source, const std::string& target) {
  // Any failure to read the list file hands it to the whole picture's path; a failed write does not.
  bool readFailed = false;
  auto read = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      readFailed = true;
      throw;
    }
  };
  try {
    std::unique_ptr<JpegRowReader> reader;
    read([&] {
      reader = std::make_unique<JpegRowReader>(source);
      reader->Start();
    });
    const int width = background_->width(), height = background_->height();
    const int left = params_.x, top = params_.y;
    const int x0 = std::max(0, left), y0 = std::max(0, top);
    const int x1 = int(std::min<long long>(width, (long long)left + reader->width()));
    const int y1 = int(std::min<long long>(height, (long long)top + reader->height()));
    listRow_.resize(size_t(reader->width()) * 3);
    outRow_.resize(size_t(width) * 3);
    uint8_t* listRow = listRow_.data();
    int decoded = 0;  // list rows read so far
    auto readListRow = [&] {
      read([&] { reader->ReadRows(&listRow, 1); });
      ++decoded;
    };
    WriteJpegInBands(source, target, width, height, output().jpegQuality, output(),
                     [&](JpegRowWriter& writer) {
      for (int y = 0; y < height; ++y) {
        const uint8_t* row = background_->Row(y);
        if (y >= y0 && y < y1 && x0 < x1) {
          while (decoded <= y - top) readListRow();
          std::memcpy(outRow_.data(), row, size_t(width) * 3);
          std::memcpy(outRow_.data() + size_t(x0) * 3, listRow + size_t(x0 - left) * 3, size_t(x1 - x0) * 3);
          row = outRow_.data();
        }
        writer.WriteRows(&row, 1);
      }
      // The rest of the list file is read too, so a damaged end is found before the result is
      // written, as it is when the picture is loaded whole.
      while (decoded < reader->height()) readListRow();
    }, BandColours::kMayAdd);  // the background may be coloured
    return true;
  } catch (...) {
    if (readFailed) return false;
    throw;
  }
}

namespace {

// The background the jobs of a run share: the workers' jobs are prepared one after the other, and
// each takes the picture the one before loaded while that is still held and the file is unchanged.
struct SharedBackground {
  std::mutex mutex;
  std::string path;
  bool upright = false;
  std::filesystem::file_time_type time;
  uintmax_t size = 0;
  std::weak_ptr<const KitImage> picture;
};

SharedBackground& TheSharedBackground() {
  static SharedBackground shared;
  return shared;
}

// The loaded picture follows the job's choice of turning photos upright as they load, so the
// shared one is kept per choice.
std::shared_ptr<const KitImage> LoadBackground(const std::string& path, const OutputOptions& options) {
  const bool upright = options.uprightOnLoad;
  std::error_code timeError, sizeError;
  const auto time = std::filesystem::last_write_time(path, timeError);
  const uintmax_t size = std::filesystem::file_size(path, sizeError);
  const bool known = !timeError && !sizeError;
  SharedBackground& shared = TheSharedBackground();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (known && shared.path == path && shared.upright == upright && shared.time == time && shared.size == size) {
    if (std::shared_ptr<const KitImage> held = shared.picture.lock()) return held;
  }
  auto loaded = std::make_shared<KitImage>();
  LoadKitByExt(path, *loaded, options);
  if (known) {
    shared.path = path;
    shared.upright = upright;
    shared.time = time;
    shared.size = size;
    shared.picture = loaded;
  }
  return loaded;
}

}  // namespace

void CombineJob::Prepare() {
  background_.reset();
  background_ = LoadBackground(params_.background, output());
  outputType_ = CombineOutputType(params_.background, *background_, output());
  prepared_ = true;
}

void CombineJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  if (!prepared_) Prepare();
  if (!background_->valid()) {  // no background: nothing is written, the entry still counts
    SkipQuietly("not written: the background picture \"" + params_.background +
                "\" cannot be read: " + background_->loadError());
    return;
  }
  const std::string target = OutputPath(outputFolder, source, output());
  if (WritesInBands() && MayTakeJpegBands(source, output()) &&
      CombineInBands(source, target)) {
    return;
  }
  result_ = *background_;  // a fresh copy for every file: pixels, alpha, transparency
  if (LoadKitByExt(source, picture_, output())) {
    CombineOnto(result_, picture_, params_.x, params_.y);
  } else {
    SkipQuietly("written as the background alone: " + picture_.loadError());
  }
  if (!SaveKitPicture(result_, target, outputType_, source, output())) {
    throw FileError("Cannot write the picture to \"" + target + "\".");
  }
}

BatchJob::SharedMemory CombineJob::HeldForRun() const {
  if (!background_->valid()) return {};
  return {background_->HeldBytes(), "the background picture (" + std::to_string(background_->width()) +
                                        " \xC3\x97 " + std::to_string(background_->height()) + ")"};
}

uint64_t CombineJob::WorkingSet(const PictureHeader& header) const {
  const double backgroundRow = double(std::max(1, background_->width())) * 3.0;
  if (header.bandDecodeBytes > 0 && WritesInBands()) {
    return BandWorkingSetBytes(header, double(std::max(1, header.width)) * 3.0 + backgroundRow +
                                           JpegEncoderBytes(background_->width()));
  }
  // The decoded list picture and the result, a copy of the background with its alpha plane.
  const double result = double(background_->height()) *
                        (double(background_->stride()) + (background_->hasAlpha() ? background_->width() : 0));
  const double bytes = double(header.decodeBytes) + result + double(header.width) * double(header.height) * 3.0;
  return bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
}

}  // namespace tessaly
