#pragma once
// Turning and mirroring JPEG files without decoding them: the compressed blocks are moved, so the
// picture loses nothing, where the picture's size lets every block move whole.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/photo_data.h"

namespace tessaly {

// The JPEG data `jpeg` turned or mirrored by `orientation` (1 … 8, as OrientBitmap turns a
// picture), block by block, with no marker of the source kept. Empty when the transform cannot
// be done exactly (a partial block would have to move to the picture's left or top edge) or the
// data is no JPEG the transform can read. `width`, `height` receive the result's size.
std::vector<uint8_t> LosslessJpegTransform(const std::vector<uint8_t>& jpeg, int orientation,
                                           int& width, int& height);

// The orientation that does the transform of the rotate tab's `index` (kTurnLeft … kFlipVertical),
// or 0 for an index without a transform.
int OrientationOfTurn(int index);

// Writes the JPEG file `source`, turned upright where it is stored sideways (while the job's
// output `options` say so) and then turned by `orientation`, to `path` without re-encoding it, taking over
// its photo data as SaveBitmapByExt does. False, writing nothing, when the file is no JPEG or its
// size needs a partial block moved; the caller then turns the decoded picture. Throws FileError
// when the source cannot be read or the output cannot be written.
bool SaveLosslessJpegTurn(const std::string& source, int orientation, const std::string& path,
                          const OutputOptions& options);

}  // namespace tessaly
