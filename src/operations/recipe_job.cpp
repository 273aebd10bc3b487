#include "operations/recipe_job.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "imaging/output_names.h"
#include "imaging/photo_data.h"
#include "operations/colour.h"
#include "operations/crop.h"
#include "operations/each_frame.h"
#include "operations/filesize.h"
#include "operations/resize.h"
#include "operations/sharpen.h"
#include "operations/watermark.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/kit_image.h"
#include "platform/png_codec.h"
#include "platform/stretch.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

bool IsJpegExt(const std::string& ext) { return ext == ".jpg" || ext == ".jpeg"; }

// The rows of a picture passed from step to step, top-down, each asked for once.
class RowSource {
 public:
  virtual ~RowSource() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // The next row (B, G, R, 3 × width bytes), valid until the next call.
  virtual const uint8_t* Next() = 0;
  // Reads what the file has left, so a file damaged below the rows a step used still fails as
  // its whole decode does.
  virtual void Drain() = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
};

// The decoded rows of a JPEG (its whole picture, or the part a first crop needs).
class DecodedRows : public RowSource {
 public:
  // `started`: the reader's scan was started; otherwise no row is read.
  DecodedRows(JpegRowReader& reader, bool started) : reader_(reader) {
    if (!started) return;
    width_ = reader.width();
    height_ = reader.height();
    row_.resize(size_t(width_) * 3);
  }
  const uint8_t* Next() override {
    uint8_t* rows[1] = {row_.data()};
    reader_.ReadRows(rows, 1);
    ++read_;
    return row_.data();
  }
  void Drain() override {
    while (read_ < height_) Next();
  }
  int read() const { return read_; }

 private:
  JpegRowReader& reader_;
  std::vector<uint8_t> row_;
  int read_ = 0;
};

// A crop of the rows of `in`, which start at (inLeft, inTop) of a picture of pictureWidth ×
// pictureHeight: the pixels a cut of the whole picture holds, white off the picture.
class CutRows : public RowSource {
 public:
  CutRows(RowSource& in, int inLeft, int inTop, int pictureWidth, int pictureHeight, const CropRect& cut)
      : in_(in), inLeft_(inLeft), nextIn_(inTop), cut_(cut) {
    width_ = cut.width;
    height_ = cut.height;
    x0_ = int(std::clamp<int64_t>(cut.x, 0, pictureWidth));
    x1_ = int(std::clamp<int64_t>(int64_t(cut.x) + cut.width, 0, pictureWidth));
    y0_ = int(std::clamp<int64_t>(cut.y, 0, pictureHeight));
    y1_ = int(std::clamp<int64_t>(int64_t(cut.y) + cut.height, 0, pictureHeight));
    row_.assign(size_t(cut.width) * 3, 0xFF);
  }
  const uint8_t* Next() override {
    const int64_t y = int64_t(cut_.y) + emitted_++;
    if (x0_ >= x1_ || y < y0_ || y >= y1_) {
      std::fill(row_.begin(), row_.end(), uint8_t(0xFF));
      return row_.data();
    }
    while (nextIn_ < y) {  // rows above the cut
      in_.Next();
      ++nextIn_;
    }
    const uint8_t* source = in_.Next();
    ++nextIn_;
    std::memcpy(row_.data() + size_t(int64_t(x0_) - cut_.x) * 3, source + size_t(x0_ - inLeft_) * 3,
                size_t(x1_ - x0_) * 3);
    return row_.data();
  }
  void Drain() override { in_.Drain(); }

 private:
  RowSource& in_;
  int inLeft_;
  int64_t nextIn_;  // the picture row `in` gives next
  CropRect cut_;
  int x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  int emitted_ = 0;
  std::vector<uint8_t> row_;
};

// The rows of `in` area-averaged to `size`, placed on `canvas` (none: width 0): the pixels the
// resize tab's banded path writes.
class StretchedRows : public RowSource {
 public:
  StretchedRows(RowSource& in, Size size, const BandCanvas& canvas)
      : in_(in), size_(size), canvas_(canvas) {
    const bool onCanvas = canvas.width > 0;
    width_ = onCanvas ? canvas.width : size.width;
    height_ = onCanvas ? canvas.height : size.height;
    row_.resize(size_t(width_) * 3);
    if (onCanvas) {
      for (int x = 0; x < width_; ++x) {
        row_[3 * size_t(x)] = BlueOf(canvas.color);
        row_[3 * size_t(x) + 1] = GreenOf(canvas.color);
        row_[3 * size_t(x) + 2] = RedOf(canvas.color);
      }
      fill_ = row_;
    }
    unchanged_ = in.width() == size.width && in.height() == size.height;
    if (!unchanged_) {
      stretcher_ = std::make_unique<RowStretcher>(in.width(), in.height(), size.width, size.height);
      ring_.resize(size_t(stretcher_->MaxRows()));
      for (auto& slot : ring_) slot.resize(size_t(in.width()) * 3);
    }
  }
  const uint8_t* Next() override {
    const int y = emitted_++;
    const bool onCanvas = canvas_.width > 0;
    const int py = y - (onCanvas ? canvas_.top : 0);
    uint8_t* picture = row_.data() + size_t(onCanvas ? canvas_.left : 0) * 3;
    if (py < 0 || py >= size_.height) return fill_.data();
    if (unchanged_) {
      std::memcpy(picture, in_.Next(), size_t(size_.width) * 3);
      return row_.data();
    }
    const int first = stretcher_->FirstRow(py), count = stretcher_->RowCount(py);
    for (; decoded_ < first + count; ++decoded_) {
      std::memcpy(ring_[size_t(decoded_) % ring_.size()].data(), in_.Next(), size_t(in_.width()) * 3);
    }
    rows_.resize(size_t(count));
    for (int k = 0; k < count; ++k) rows_[size_t(k)] = ring_[size_t(first + k) % ring_.size()].data();
    stretcher_->Row(py, rows_.data(), picture);
    return row_.data();
  }
  void Drain() override { in_.Drain(); }

 private:
  RowSource& in_;
  Size size_;
  BandCanvas canvas_;
  bool unchanged_ = false;
  std::unique_ptr<RowStretcher> stretcher_;
  std::vector<std::vector<uint8_t>> ring_;
  std::vector<const uint8_t*> rows_;
  std::vector<uint8_t> row_, fill_;
  int decoded_ = 0;
  int emitted_ = 0;
};

// The rows of `in` with the watermark drawn on them, a band of rows at a time.
class WatermarkedRows : public RowSource {
 public:
  WatermarkedRows(RowSource& in, const PreparedWatermark& watermark) : in_(in), watermark_(watermark) {
    width_ = in.width();
    height_ = in.height();
    band_ = KitImage::Create(width_, kBand, 24);
  }
  const uint8_t* Next() override {
    if (inBand_ == filled_) {
      bandTop_ += filled_;
      filled_ = std::min(kBand, height_ - bandTop_);
      for (int k = 0; k < filled_; ++k) std::memcpy(band_.Row(k), in_.Next(), size_t(width_) * 3);
      watermark_.ApplyToBand(band_, bandTop_, width_, height_);
      inBand_ = 0;
    }
    return band_.Row(inBand_++);
  }
  void Drain() override { in_.Drain(); }

 private:
  static constexpr int kBand = 16;
  RowSource& in_;
  const PreparedWatermark& watermark_;
  KitImage band_;
  int bandTop_ = 0, filled_ = 0, inBand_ = 0;
};

// The rows of `in` in the colours the colour step gives them.
class ColouredRows : public RowSource {
 public:
  ColouredRows(RowSource& in, ColourMode mode, const ColourParams& params) : in_(in), colours_(mode, params) {
    width_ = in.width();
    height_ = in.height();
    row_.resize(size_t(width_) * 3);
  }
  const uint8_t* Next() override {
    std::memcpy(row_.data(), in_.Next(), row_.size());
    colours_.Apply(row_.data(), width_);
    return row_.data();
  }
  void Drain() override { in_.Drain(); }

 private:
  RowSource& in_;
  ColourRows colours_;
  std::vector<uint8_t> row_;
};

// The rows of `in` sharpened: each output row once the rows of the kernel's reach below it have
// come in.
class SharpenedRows : public RowSource {
 public:
  SharpenedRows(RowSource& in, const SharpenParams& params) : in_(in), rows_(params, in.width(), in.height(), 3) {
    width_ = in.width();
    height_ = in.height();
  }
  const uint8_t* Next() override {
    if (next_ == done_.size()) {
      // The rows a Push completes stay valid only until the next one: they are kept here.
      size_t count = 0;
      while (count == 0) {
        count = size_t(rows_.Push(in_.Next()));
      }
      done_.resize(count);
      for (size_t k = 0; k < count; ++k) {
        const uint8_t* row = rows_.Row(rows_.firstDone() + int(k));
        done_[k].assign(row, row + size_t(width_) * 3);
      }
      next_ = 0;
    }
    return done_[next_++].data();
  }
  void Drain() override { in_.Drain(); }

 private:
  RowSource& in_;
  SharpenRows rows_;
  std::vector<std::vector<uint8_t>> done_;
  size_t next_ = 0;
};

// The bytes per pixel of a row that a step holds in bands: a crop or a colour step one row, a
// watermark its band of 16, a sharpen step the rows of its kernel's reach with their blur and the
// rows it hands on, a resize (whose ring depends on the scale) up to 64 rows.
double StepRowBytes(const RecipeStepJob& step) {
  if (step.operation == "crop" || step.operation == "colour") return 3.0 * 2.0;
  if (step.operation == "watermark") return 3.0 * 17.0;
  if (step.operation == "sharpen") {
    const double reach = double(SharpenKernel(static_cast<const SharpenJob&>(*step.job).params().radius).size());
    return reach * (3.0 + 12.0 + 3.0);
  }
  return 3.0 * 64.0;
}

// The colour mode a colour step applies to the next file.
ColourMode ModeOf(const ColourJob& job) {
  return job.params().currentMode ? job.params().currentMode() : job.params().mode;
}

// The options of a step's run on a lossless copy: written as the copy's own format under its own
// name, nothing turned, no photo data, always replaced.
OutputOptions CopyOptions(OutputOptions options) {
  options.uprightOnLoad = false;
  options.keepPhotoData = false;
  options.keepFileDates = false;
  options.losslessJpegTurns = false;
  options.nameClash = NameClash::kReplace;
  options.outputFormat = OutputFormat::kSame;
  options.shrinkOnLoad = false;
  options.nameTemplate.clear();
  options.keepFolderTree = false;
  options.requantizeJpeg = false;
  options.losslessJpegCrop = 0;
  return options;
}

}  // namespace

RecipeJob::RecipeJob(std::vector<RecipeStepJob> steps) : steps_(std::move(steps)) {}

RecipeJob::~RecipeJob() {
  if (scratch_.empty()) return;
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
}

void RecipeJob::Prepare() {
  for (RecipeStepJob& step : steps_) step.job->Prepare();
}

int RecipeJob::FinalJpegQuality() const {
  if (steps_.size() < 2 || steps_.back().operation != "filesize") return 0;
  return static_cast<const FileSizeJob&>(*steps_.back().job).quality();
}

void RecipeJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  lastInBands_ = false;
  if (steps_.size() == 1) {
    BatchJob& only = *steps_[0].job;
    only.ClearQuietSkip();
    only.HandleFile(source, outputFolder);
    if (!only.quietSkip().empty()) SkipQuietly(only.quietSkip());
    return;
  }
  if (!IsKnownExt(ExtractFileExt(source))) return;  // no codec reads it: nothing is written
  // Every frame through the steps, unless the last step makes a JPEG of one picture.
  if (FinalJpegQuality() == 0 && HandleEachFrame(*this, source, outputFolder)) return;
  if (BandsFit(source)) {
    lastInBands_ = true;
    RunInBands(source, outputFolder);
    return;
  }
  if (HandleKeepingAlpha(source, outputFolder)) return;
  LoadBitmapByExt(source, picture_, output());
  if (picture_.empty()) return;
  const int finalQuality = FinalJpegQuality();
  if (!ApplySteps(source, outputFolder, finalQuality > 0 ? steps_.size() - 1 : steps_.size())) return;
  if (finalQuality > 0) {
    picture_.SetPixelFormat(PixelFormat::pf24bit);
    SaveJpegFrom(picture_, outputFolder + "/" + OutputFileNameAs(source, ".jpg"), finalQuality, source, output());
  } else {
    SaveBitmapByExt(picture_, OutputExt(source, output()), OutputPath(outputFolder, source, output()), source, output());
  }
}

bool RecipeJob::ApplyToPicture(Bitmap& picture, const std::string& source) {
  for (RecipeStepJob& step : steps_) {
    if (!step.job->ApplyToPicture(picture, source)) return false;
  }
  return true;
}

bool RecipeJob::ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) {
  std::vector<uint8_t> pixels = rgba;
  int w = width, h = height;
  for (RecipeStepJob& step : steps_) {
    if (!step.job->ApplyToRgba(pixels, w, h)) return false;
    if (pixels.empty()) break;
  }
  rgba = std::move(pixels);
  width = w, height = h;
  return true;
}

bool RecipeJob::StepLeftPicture(size_t index, bool empty) {
  const BatchJob& step = *steps_[index].job;
  const std::string label = "step " + std::to_string(index + 1) + " (" + steps_[index].operation + ")";
  if (!step.quietSkip().empty()) SkipQuietly(label + ": " + step.quietSkip());
  if (!empty) return true;
  if (quietSkip().empty()) SkipQuietly("not written: " + label + " leaves no picture");
  return false;
}

bool RecipeJob::ApplySteps(const std::string& source, const std::string& outputFolder, size_t stepCount) {
  for (size_t i = 0; i < stepCount; ++i) {
    BatchJob& step = *steps_[i].job;
    step.ClearQuietSkip();
    if (!step.ApplyToPicture(picture_, source)) RunOnCopy(i, outputFolder);
    if (!StepLeftPicture(i, picture_.empty())) return false;
  }
  return true;
}

bool RecipeJob::HandleKeepingAlpha(const std::string& source, const std::string& outputFolder) {
  const std::string outputExt = OutputExt(source, output());
  if (!output().keepLayout || !HoldsAlpha(outputExt) || FinalJpegQuality() > 0) return false;
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (!LoadRgbaByExt(source, rgba, width, height, output())) return false;  // no transparency
  for (size_t i = 0; i < steps_.size(); ++i) {
    BatchJob& step = *steps_[i].job;
    step.ClearQuietSkip();
    if (!step.ApplyToRgba(rgba, width, height)) {
      // A step that draws runs as its tab on an RGBA copy, which keeps alpha as that tab does.
      RunOnCopy(
          i, outputFolder, [&](const std::string& copy) { WritePngRgbaFile(width, height, rgba.data(), copy); },
          [&](const std::string& written) {
            rgba.clear();
            width = height = 0;
            if (written.empty() || LoadRgbaByExt(written, rgba, width, height, output())) return;
            Bitmap opaque;
            LoadBitmapByExt(written, opaque, output());
            width = opaque.width(), height = opaque.height();
            rgba.reserve(size_t(width) * size_t(height) * 4);
            for (int y = 0; y < height; ++y)
              for (int x = 0; x < width; ++x) {
                const Color c = PixelColor(opaque, x, y);
                rgba.insert(rgba.end(), {RedOf(c), GreenOf(c), BlueOf(c), 255});
              }
          });
    }
    if (!StepLeftPicture(i, rgba.empty() || width <= 0 || height <= 0)) return true;
  }
  SaveRgbaByExt(width, height, rgba, outputExt, OutputPath(outputFolder, source, output()), source, output());
  return true;
}

void RecipeJob::RunOnCopy(size_t index, const std::string& outputFolder) {
  RunOnCopy(
      index, outputFolder, [&](const std::string& copy) { SaveBitmapByExt(picture_, ".png", copy); },
      [&](const std::string& written) {
        picture_ = Bitmap();
        if (!written.empty()) LoadBitmapByExt(written, picture_, output());
      });
}

void RecipeJob::RunOnCopy(size_t index, const std::string& outputFolder,
                          const std::function<void(const std::string&)>& writeCopy,
                          const std::function<void(const std::string&)>& readBack) {
  // The copy and what the step writes beside it are no outputs of the run: the next file's copy
  // of the same name must not count as replacing one.
  const CommitLog scratchFiles;
  if (scratch_.empty()) {
    std::string pattern = outputFolder + "/.tessaly-steps-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      throw FileError("Cannot create a folder for the steps in \"" + outputFolder + "\".");
    }
    scratch_ = pattern;
  }
  const std::string copy = scratch_ + "/step.png", written = scratch_ + "/out";
  std::error_code error;
  fs::remove_all(written, error);
  fs::create_directory(written, error);
  writeCopy(copy);
  {
    // The step's own reads and every load and save under it follow the copy's options.
    BatchJob& step = *steps_[index].job;
    const OutputOptions copyOptions = CopyOptions(output());
    struct StepOptions {
      BatchJob& step;
      OutputOptions own;
      ~StepOptions() { step.SetOutputOptions(own); }
    } const restore{step, step.output()};
    step.SetOutputOptions(copyOptions);
    const NoNamePlanOnThisThread ownNames;
    step.HandleFile(copy, written);
  }
  std::string result;
  for (const auto& entry : fs::directory_iterator(written, error)) {
    if (!entry.is_regular_file()) continue;
    result = entry.path().string();
    break;
  }
  readBack(result);
  fs::remove_all(written, error);
  fs::remove(copy, error);
}

bool RecipeJob::StepsWorkInRows() const {
  const bool finalJpeg = FinalJpegQuality() > 0;
  // After a colour step that leaves fewer than 24 bits, a drawing step takes the nearest colours
  // of the reduced picture's palette: that picture is held whole.
  bool fewerBits = false;
  for (size_t i = 0; i < steps_.size(); ++i) {
    const std::string& name = steps_[i].operation;
    if (name == "crop") {
      if (static_cast<const CropJob&>(*steps_[i].job).params().confirm) return false;
    } else if (name == "watermark" || name == "colour") {
      if (fewerBits) return false;
      if (name == "colour") {
        const auto& colour = static_cast<const ColourJob&>(*steps_[i].job);
        fewerBits = ColourRows(ModeOf(colour), colour.params()).LeavesFewerBits();
      }
    } else if (!(name == "resize" || name == "sharpen" ||
                 (name == "filesize" && finalJpeg && i + 1 == steps_.size()))) {
      return false;
    }
  }
  return true;
}

bool RecipeJob::BandsFit(const std::string& source) const {
  if (!IsJpegExt(LowerExt(source)) || TurnedOnLoad(source, output())) return false;
  if (FinalJpegQuality() == 0 && !IsJpegOutputExt(OutputExt(source, output()))) return false;
  if (!StepsWorkInRows()) return false;
  const bool onPixels = std::any_of(steps_.begin(), steps_.end(), [](const RecipeStepJob& step) {
    return step.operation == "watermark" || step.operation == "colour" || step.operation == "sharpen";
  });
  if (onPixels) {
    // A grey JPEG is watermarked and recoloured on its palette picture, with its nearest colours,
    // and sharpened on its one channel.
    try {
      if (JpegRowReader(source).grey()) return false;
    } catch (const Error&) {
      return false;  // the whole-picture load names what is wrong
    }
  }
  return true;
}

void RecipeJob::RunInBands(const std::string& source, const std::string& outputFolder) {
  JpegRowReader reader(source);
  const int pictureWidth = reader.pictureWidth(), pictureHeight = reader.pictureHeight();
  std::vector<std::unique_ptr<RowSource>> chain;
  std::unique_ptr<DecodedRows> decoded;
  size_t first = 0;
  // A first crop decodes only the part of the file its rectangle needs.
  if (steps_[0].operation == "crop") {
    const CropParams& params = static_cast<const CropJob&>(*steps_[0].job).params();
    const CropRect cut = ToFilePixels(
        FormCropRect(params, ScaledLength(pictureWidth, params.scale), ScaledLength(pictureHeight, params.scale)),
        params.scale);
    if (cut.width <= 0 || cut.height <= 0) return;  // nothing to write
    CheckCutSize(cut);
    const int64_t right = int64_t(cut.x) + cut.width, bottom = int64_t(cut.y) + cut.height;
    const Rect wanted{int(std::clamp<int64_t>(cut.x, 0, pictureWidth)), int(std::clamp<int64_t>(cut.y, 0, pictureHeight)),
                      int(std::clamp<int64_t>(right, 0, pictureWidth)), int(std::clamp<int64_t>(bottom, 0, pictureHeight))};
    const bool started = wanted.left < wanted.right && wanted.top < wanted.bottom && reader.StartPart(wanted);
    // A rectangle off the picture is white rows only: nothing is decoded.
    decoded = std::make_unique<DecodedRows>(reader, started);
    auto cutRows = std::make_unique<CutRows>(*decoded, started ? reader.left() : 0, started ? reader.top() : 0,
                                             started ? pictureWidth : 0, started ? pictureHeight : 0, cut);
    chain.push_back(std::move(cutRows));
    first = 1;
  } else {
    reader.Start();
    decoded = std::make_unique<DecodedRows>(reader, true);
  }
  auto last = [&]() -> RowSource& { return chain.empty() ? *decoded : *chain.back(); };
  const size_t end = FinalJpegQuality() > 0 ? steps_.size() - 1 : steps_.size();
  for (size_t i = first; i < end; ++i) {
    const std::string& name = steps_[i].operation;
    RowSource& in = last();
    if (name == "crop") {
      const CropParams& params = static_cast<const CropJob&>(*steps_[i].job).params();
      const CropRect cut = ToFilePixels(
          FormCropRect(params, ScaledLength(in.width(), params.scale), ScaledLength(in.height(), params.scale)),
          params.scale);
      if (cut.width <= 0 || cut.height <= 0) return;
      CheckCutSize(cut);
      auto cutRows = std::make_unique<CutRows>(in, 0, 0, in.width(), in.height(), cut);
        chain.push_back(std::move(cutRows));
    } else if (name == "resize") {
      const auto& resize = static_cast<const ResizeJob&>(*steps_[i].job);
      const Size size = resize.ScaledSize({in.width(), in.height()});
      if (size.width <= 0 || size.height <= 0) return;  // a target of no pixels is not a picture
      chain.push_back(std::make_unique<StretchedRows>(in, size, resize.CanvasFor(size)));
    } else if (name == "colour") {
      const auto& colour = static_cast<const ColourJob&>(*steps_[i].job);
      chain.push_back(std::make_unique<ColouredRows>(in, ModeOf(colour), colour.params()));
    } else if (name == "sharpen") {
      chain.push_back(std::make_unique<SharpenedRows>(in, static_cast<const SharpenJob&>(*steps_[i].job).params()));
    } else {
      auto& watermark = static_cast<WatermarkJob&>(*steps_[i].job);
      watermark.ClearQuietSkip();
      const PreparedWatermark& prepared = watermark.prepared();
      watermark.NoteMissingPicture();
      if (!watermark.quietSkip().empty()) {
        SkipQuietly("step " + std::to_string(i + 1) + " (watermark): " + watermark.quietSkip());
      }
      chain.push_back(std::make_unique<WatermarkedRows>(in, prepared));
    }
  }
  RowSource& out = last();
  const int finalQuality = FinalJpegQuality();
  const std::string target = finalQuality > 0 ? outputFolder + "/" + OutputFileNameAs(source, ".jpg")
                                               : OutputPath(outputFolder, source, output());
  const int quality = finalQuality > 0 ? finalQuality : output().jpegQuality;
  WriteJpegInBands(source, target, out.width(), out.height(), quality, output(), [&](JpegRowWriter& writer) {
    for (int y = 0; y < out.height(); ++y) {
      const uint8_t* row = out.Next();
      writer.WriteRows(&row, 1);
    }
    out.Drain();
  }, BandColours::kMayAdd);  // a step may add colour
}

uint64_t RecipeJob::WorkingSet(const PictureHeader& header) const {
  if (steps_.size() == 1) return steps_[0].job->WorkingSet(header);
  // The whole picture and the steps' copies of it, as the largest step estimates them.
  PictureHeader whole = header;
  whole.bandDecodeBytes = 0;
  uint64_t largest = BatchJob::WorkingSet(whole);
  for (const RecipeStepJob& step : steps_) largest = std::max(largest, step.job->WorkingSet(whole));
  const std::string written = ChosenOutputExt(output());
  const bool jpegOut = FinalJpegQuality() > 0 || written.empty() || written == ".jpg";
  if (header.bandDecodeBytes == 0 || header.grey || !jpegOut || !StepsWorkInRows()) {
    return largest + WorkingSetBytes(whole, 1.0);
  }
  // In bands: the rows each step holds (no wider than the source's) and the encoder's rows of
  // blocks.
  const double width = header.width;
  double rows = 0;
  for (const RecipeStepJob& step : steps_) rows += width * StepRowBytes(step);
  return BandWorkingSetBytes(header, rows + JpegEncoderBytes(width));
}

}  // namespace tessaly
