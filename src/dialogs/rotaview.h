#pragma once
// The rotation chooser's thumbnails: one file reduced by a whole-number factor, and the five
// transforms of the rotate tab applied to it, so the chooser shows exactly what a run writes.
#include <array>
#include <string>

#include "operations/rotate.h"
#include "platform/bitmap.h"

namespace tessaly {

// The size of each of the chooser's six images; larger thumbnails are cut off at the right and
// bottom.
constexpr int kRotaImageWidth = 203;
constexpr int kRotaImageHeight = 177;

// The reduction factor of a width × height picture: the larger of width div 203 and
// height div 177 (whole numbers, truncated). 0 for a picture smaller than an image both ways.
int ThumbnailFactor(int width, int height);

// The thumbnail of `picture` (any format): a 24-bit picture of (W div f) × (H div f) in which
// each pixel averages the source pixels it covers; for f = 0 or 1 the picture at its own size.
// An empty picture gives an empty thumbnail.
Bitmap MakeThumbnail(const Bitmap& picture);

// What the chooser's six images show.
struct RotaThumbnails {
  Bitmap original;                                    // imgOriginal: the thumbnail itself
  std::array<Bitmap, kTransformCount> transformed;    // imgLeft90 … imgFlipVertical: TransformPicture 0 … 4
};

// What the chooser shows for `thumbnail` (MakeThumbnail of a file's picture, perhaps made in
// another process): it and its five transforms.
RotaThumbnails ThumbnailsOf(Bitmap thumbnail);

// The thumbnails of the file at `path`, read by its lower-cased extension and turned upright as
// `options` say (any other extension, or an empty path, gives six empty pictures). Throws
// ImageReadError / FileError when the file cannot be read.
RotaThumbnails BuildRotaThumbnails(const std::string& path, const OutputOptions& options);

}  // namespace tessaly
