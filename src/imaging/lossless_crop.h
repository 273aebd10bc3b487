#pragma once
// Cutting a rectangle out of a JPEG file without decoding it: the compressed blocks inside the
// rectangle are copied into a new file, so the cut loses nothing. Blocks move whole, so the
// rectangle's top-left corner must lie on the grid of the file's blocks (8 pixels, or 16 in a
// direction where the colour is subsampled); its right and bottom edges may fall anywhere.
#include <string>

#include "imaging/photo_data.h"

namespace tessaly {

// How a crop may take the compressed blocks (the output option LosslessJpegCrop).
enum class LosslessCrop {
  kOff = 0,
  kOnGrid = 1,     // only a rectangle whose corner lies on the grid
  kMoveToGrid = 2  // the corner moved up and left onto the grid, the rectangle growing by as much
};

// A rectangle in a JPEG's pixels.
struct BlockCut {
  int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle the blocks of a picture stored in blocks of `gridX` × `gridY` pixels give for
// `wanted` under `mode`: the same, or with its corner moved onto the grid; none (width 0) when
// the mode does not allow it, the rectangle is empty or it does not lie wholly inside the
// `width` × `height` picture (the parts outside come out white, which blocks cannot give).
BlockCut BlockCutFor(const BlockCut& wanted, int width, int height, int gridX, int gridY,
                     LosslessCrop mode);

// Writes the rectangle `wanted` of the JPEG file `source` to `path` by copying its blocks, with
// the source's photo data as SaveBitmapByExt says under the job's output `options`; `outputWidth`, `outputHeight` give the size
// written. False, writing nothing, when BlockCutFor gives none or the file is no JPEG the
// transform reads; the caller then cuts the decoded picture. Throws FileError when the source
// cannot be read or the output cannot be written.
bool SaveLosslessJpegCrop(const std::string& source, const BlockCut& wanted, LosslessCrop mode,
                          const std::string& path, const OutputOptions& options);

}  // namespace tessaly
