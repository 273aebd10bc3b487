#include "operations/resize.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "imaging/photo_data.h"
#include "operations/each_frame.h"
#include "platform/orient.h"
#include "platform/jpeg_codec.h"
#include "platform/errors.h"
#include "platform/stretch.h"

namespace tessaly {

namespace {

// Why a picture of `width` × `height` gives no output: its resized size has no pixels.
std::string NoPixelsReason(int width, int height) {
  return "not written: resized, the " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
         " picture would be less than one pixel wide or high";
}

// A scaled picture larger than this many bytes of 24-bit pixels is refused before allocating,
// the same bound the decoders keep.
constexpr long double kMaxPixelBytes = 1024.0L * 1024.0L * 1024.0L;

// Clamps a truncated side length into the range of a 32-bit side; sides of zero or less stay
// zero or less (the caller writes nothing for them).
int Side(long double value) {
  if (std::isnan(value)) return 0;
  if (value > 2147483647.0L) return 2147483647;
  if (value < -2147483647.0L) return -2147483647;
  return int(value);
}

// Truncates both sides toward zero and refuses sizes whose pixels could not be held, before
// anything is allocated.
Size CheckedSize(long double width, long double height) {
  const long double w = std::trunc(width), h = std::trunc(height);
  if (w >= 1 && h >= 1 && w * h * 3 > kMaxPixelBytes) {
    char text[96];
    std::snprintf(text, sizeof text, "the picture is too large (%.0Lf \u00d7 %.0Lf)", w, h);
    throw ImageReadError(text);
  }
  return {Side(w), Side(h)};
}

// Stretches the whole of `source` onto a `size` picture, or empties `target` for no pixels.
void StretchInto(const Bitmap& source, Bitmap& target, Size size) {
  if (size.width <= 0 || size.height <= 0 || source.empty()) {
    target = Bitmap();
    return;
  }
  StretchBitmapInto(source, size.width, size.height, target);
}

}  // namespace

Size PercentSize(Size source, float percent) {
  // Left to right, as written: size times percent (exact), then times 0.01.
  return CheckedSize((long double)source.width * percent * 0.01L,
                     (long double)source.height * percent * 0.01L);
}

Size ExactSize(Size source, int width, int height, int kind) {
  if (kind == kZoomByWidth && source.width > 0) {
    const float factor = float((long double)width / (long double)source.width);
    return CheckedSize(width, (long double)source.height * (long double)factor);
  }
  if (kind == kZoomByHeight && source.height > 0) {
    const float factor = float((long double)height / (long double)source.height);
    return CheckedSize((long double)source.width * (long double)factor, height);
  }
  return CheckedSize(width, height);
}

void ZoomByPercent(const Bitmap& source, Bitmap& target, float percent) {
  StretchInto(source, target, PercentSize({source.width(), source.height()}, percent));
}

void ZoomToSize(const Bitmap& source, Bitmap& target, int width, int height, int kind) {
  StretchInto(source, target, ExactSize({source.width(), source.height()}, width, height, kind));
}

bool CanvasFits(Size picture, Size canvas) {
  return canvas.width >= picture.width && canvas.height >= picture.height;
}

Size CanvasOffset(Size picture, Size canvas, int position) {
  const int dx = canvas.width - picture.width;
  const int dy = canvas.height - picture.height;
  switch (position) {
    case kCanvasCentre: return {dx / 2, dy / 2};
    case kCanvasRightMiddle: return {dx, dy / 2};
    case kCanvasLeftMiddle: return {0, dy / 2};
    case kCanvasBottomRight: return {dx, dy};
    case kCanvasBottomLeft: return {0, dy};
    case kCanvasTopRight: return {dx, 0};
    case kCanvasTopMiddle: return {dx / 2, 0};
    case kCanvasBottomMiddle: return {dx / 2, dy};
    default: return {0, 0};  // top-left, also for a position the list does not hold
  }
}

void PlaceOnCanvas(const Bitmap& scaled, Bitmap& result, const ResizeParams& params) {
  const Size picture{scaled.width(), scaled.height()};
  const Size canvas{params.canvasWidth, params.canvasHeight};
  if (!params.useCanvas || !CanvasFits(picture, canvas) || scaled.empty()) {
    result = scaled;
    return;
  }
  CheckedSize(canvas.width, canvas.height);
  result = Bitmap();  // 24 bit
  result.SetSize(canvas.width, canvas.height);
  const uint8_t b = BlueOf(params.canvasColor), g = GreenOf(params.canvasColor),
                r = RedOf(params.canvasColor);
  for (int y = 0; y < canvas.height; ++y) {
    uint8_t* row = result.ScanLine(y);
    for (int x = 0; x < canvas.width; ++x) {
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
    }
  }
  Bitmap converted;
  const Bitmap* copy = &scaled;
  if (scaled.format() != PixelFormat::pf24bit) {
    converted = scaled;
    converted.SetPixelFormat(PixelFormat::pf24bit);
    copy = &converted;
  }
  const Size at = CanvasOffset(picture, canvas, params.canvasPos);
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(result.ScanLine(at.height + y) + size_t(at.width) * 3, copy->ScanLine(y),
                size_t(picture.width) * 3);
  }
}

namespace {

// Scales `work` to `size` as a 24-bit picture and places it on the canvas, the result in `work`;
// `scaled` is scratch storage. A 24-bit picture that keeps its size is not copied: averaging over
// areas of one pixel gives each pixel back as it was, so the picture itself is the scaled one.
void ScaleAndPlace(Bitmap& work, Bitmap& scaled, Size size, const ResizeParams& params) {
  if (!work.empty() && work.format() == PixelFormat::pf24bit && size.width == work.width() &&
      size.height == work.height()) {
    std::swap(work, scaled);
  } else {
    StretchInto(work, scaled, size);
  }
  const Size canvas{params.canvasWidth, params.canvasHeight};
  if (params.useCanvas && !scaled.empty() && CanvasFits({scaled.width(), scaled.height()}, canvas)) {
    PlaceOnCanvas(scaled, work, params);
  } else {
    std::swap(work, scaled);  // what PlaceOnCanvas would copy
  }
}

}  // namespace

void ApplyResize(Bitmap& work, Bitmap& scaled, const ResizeParams& params) {
  // Averaging mixes a transparent colour into its neighbours: the clear pixels are white first.
  WhitenTransparentColour(work);
  if (work.format() != PixelFormat::pf24bit) work.SetPixelFormat(PixelFormat::pf24bit);
  const Size picture{work.width(), work.height()};
  if (params.usePercent) {
    ScaleAndPlace(work, scaled, PercentSize(picture, params.percent), params);
  } else if (params.useExact) {
    ScaleAndPlace(work, scaled, ExactSize(picture, params.width, params.height, params.kind), params);
  } else {
    scaled = Bitmap();  // no mode chosen: there is no scaled picture
    PlaceOnCanvas(scaled, work, params);
  }
}

BandCanvas ResizeJob::CanvasFor(Size size) const {
  BandCanvas canvas;
  const Size canvasSize{params_.canvasWidth, params_.canvasHeight};
  if (params_.useCanvas && CanvasFits(size, canvasSize)) {
    CheckedSize(canvasSize.width, canvasSize.height);
    const Size at = CanvasOffset(size, canvasSize, params_.canvasPos);
    canvas = {canvasSize.width, canvasSize.height, at.width, at.height, params_.canvasColor};
  }
  return canvas;
}

void ResizeJob::ResizeInBands(const std::string& source, const std::string& target) {
  JpegRowReader reader(source);
  const Size picture{reader.pictureWidth(), reader.pictureHeight()};
  const Size size = ScaledSize(picture);
  if (size.width <= 0 || size.height <= 0) {
    // No picture to write; the file is still read to its end, so a damaged one is reported.
    reader.Start();
    std::vector<uint8_t> row(size_t(reader.width()) * 3);
    uint8_t* rows[1] = {row.data()};
    for (int y = 0; y < reader.height(); ++y) reader.ReadRows(rows, 1);
    SkipQuietly(NoPixelsReason(picture.width, picture.height));
    return;
  }
  const BandCanvas canvas = CanvasFor(size);
  reader.Start(params_.shrinkOnLoad ? JpegScaleFor(picture.width, picture.height, size.width, size.height)
                                    : 1);
  const int width = canvas.width > 0 ? canvas.width : size.width;
  const int height = canvas.width > 0 ? canvas.height : size.height;
  const int quality = output().jpegQuality;
  const bool greyCanvas = RedOf(canvas.color) == GreenOf(canvas.color) && GreenOf(canvas.color) == BlueOf(canvas.color);
  WriteJpegInBands(source, target, width, height, quality, output(), [&](JpegRowWriter& writer) {
    StretchJpegRows(reader, size.width, size.height, canvas, writer);
  }, canvas.width > 0 && !greyCanvas ? BandColours::kMayAdd : BandColours::kSource);
}

Size ResizeJob::ScaledSize(Size picture) const {
  if (params_.usePercent) return PercentSize(picture, params_.percent);
  if (params_.useExact) return ExactSize(picture, params_.width, params_.height, params_.kind);
  return {};
}

bool ResizeJob::ResizeShrunkWhole(const std::string& source, const std::string& target) {
  JpegRowReader reader(source);
  const int orientation = TurnedOnLoad(source, output()) ? SourcePhotoData(source)->orientation : 1;
  Size upright{reader.pictureWidth(), reader.pictureHeight()};
  if (OrientationSwapsSides(orientation)) std::swap(upright.width, upright.height);
  const Size size = ScaledSize(upright);
  if (size.width <= 0 || size.height <= 0) return false;
  // The scale is the same for the stored picture and its upright turn.
  reader.Start(JpegScaleFor(upright.width, upright.height, size.width, size.height));
  ReadJpegRowsInto(reader, picture_);
  OrientBitmap(picture_, orientation);
  ScaleAndPlace(picture_, scaled_, size, params_);
  SaveBitmapByExt(picture_, OutputExt(source, output()), target, source, output());
  return true;
}

bool ResizeJob::ResizeWithAlpha(const std::string& source, const std::string& target) {
  if (!output().keepLayout || !HoldsAlpha(OutputExt(source, output()))) return false;
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (!LoadRgbaByExt(source, rgba, width, height, output())) return false;
  const Size size = ScaledSize({width, height});
  if (size.width <= 0 || size.height <= 0) {
    SkipQuietly(NoPixelsReason(width, height));
    return true;
  }
  ScaleRgba(rgba, width, height, size);
  SaveRgbaByExt(width, height, rgba, OutputExt(source, output()), target, source, output());
  return true;
}

void ResizeJob::ScaleRgba(std::vector<uint8_t>& rgba, int& width, int& height, Size size) const {
  std::vector<uint8_t> scaled = StretchRgba(rgba, width, height, size.width, size.height);
  const BandCanvas canvas = CanvasFor(size);
  if (canvas.width <= 0) {
    rgba = std::move(scaled);
    width = size.width, height = size.height;
    return;
  }
  // The canvas is opaque in its own colour; the picture on it keeps its alpha.
  std::vector<uint8_t> placed(size_t(canvas.width) * size_t(canvas.height) * 4);
  for (size_t i = 0; i < placed.size(); i += 4) {
    placed[i] = RedOf(canvas.color), placed[i + 1] = GreenOf(canvas.color);
    placed[i + 2] = BlueOf(canvas.color), placed[i + 3] = 255;
  }
  for (int y = 0; y < size.height; ++y) {
    std::memcpy(placed.data() + (size_t(canvas.top + y) * size_t(canvas.width) + size_t(canvas.left)) * 4,
                scaled.data() + size_t(y) * size_t(size.width) * 4, size_t(size.width) * 4);
  }
  rgba = std::move(placed);
  width = canvas.width, height = canvas.height;
}

bool ResizeJob::ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) {
  const Size size = ScaledSize({width, height});
  if (size.width <= 0 || size.height <= 0) {
    rgba.clear();
    width = height = 0;
    return true;
  }
  ScaleRgba(rgba, width, height, size);
  return true;
}

void ResizeJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  if (!IsKnownExt(ExtractFileExt(source))) return;  // no codec reads it: nothing is written
  if (HandleEachFrame(*this, source, outputFolder)) return;
  const std::string ext = LowerExt(source);
  const std::string outputExt = OutputExt(source, output());
  if (ResizeWithAlpha(source, OutputPath(outputFolder, source, output()))) return;
  if (ext == ".jpg" || ext == ".jpeg") {
    // A photo stored sideways is turned, and another format written, from a whole picture.
    if (MayTakeJpegBands(source, outputExt, output())) {
      ResizeInBands(source, OutputPath(outputFolder, source, output()));
      return;
    }
    if (params_.shrinkOnLoad && ResizeShrunkWhole(source, OutputPath(outputFolder, source, output()))) return;
  }
  LoadBitmapByExt(source, picture_, output());  // into the storage of the picture before
  if (picture_.empty()) return;
  const int width = picture_.width(), height = picture_.height();
  // With the source's layout kept, a palette picture stays one when every colour resized (and
  // the canvas's) is in its palette.
  const PixelFormat loadedFormat = picture_.format();
  std::vector<Color> palette;
  if (output().keepLayout && HasPalette(loadedFormat) && HoldsPalette(outputExt)) palette = picture_.palette;
  ApplyResize(picture_, scaled_, params_);
  if (picture_.empty()) return SkipQuietly(NoPixelsReason(width, height));  // no picture to write
  if (!palette.empty()) BackOntoPalette(picture_, loadedFormat, palette);
  SaveBitmapByExt(picture_, outputExt, OutputPath(outputFolder, source, output()), source, output());
}

bool ResizeJob::ApplyToPicture(Bitmap& picture, const std::string&) {
  if (!picture.empty()) ApplyResize(picture, scaled_, params_);
  return true;
}

uint64_t ResizeJob::WorkingSet(const PictureHeader& header) const {
  const double pixels = std::max(1.0, double(header.width) * double(header.height));
  double scaled = pixels;
  double width = header.width, height = header.height;
  if (params_.usePercent) {
    const double factor = std::max(0.0, double(params_.percent)) / 100.0;
    scaled = pixels * factor * factor;
    width *= factor;
    height *= factor;
  } else if (params_.useExact) {
    width = std::max(0.0, double(params_.width));
    height = std::max(0.0, double(params_.height));
    scaled = width * height;
  }
  const double canvas = params_.useCanvas ? std::max(0.0, double(params_.canvasWidth)) *
                                                std::max(0.0, double(params_.canvasHeight))
                                          : 0.0;
  if (header.bandDecodeBytes > 0) {
    // In bands: the source rows one output row is made of (a scaled side of at least one pixel,
    // plus one row for the overlap), a few output rows and the encoder's own buffers.
    const double sourceRows = double(header.height) / std::max(1.0, height) + 2.0;
    const double outWidth = std::max({width, 1.0, params_.useCanvas ? double(params_.canvasWidth) : 0.0});
    const double bytes = double(header.bandDecodeBytes) + sourceRows * double(header.width) * 3.0 +
                         outWidth * 3.0 * (2.0 + 16.0 * 4.0);
    return bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
  }
  // In 24-bit pictures of the source's size: the converted source, the scaled one, the canvas.
  return WorkingSetBytes(header, 1.0 + (scaled + canvas) / pixels);
}

}  // namespace tessaly
