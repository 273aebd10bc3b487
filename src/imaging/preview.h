#pragma once
// The arithmetic of the preview pane: display zoom, shown size, centring offsets, file sizes.
#include <cstdint>
#include <string>

#include "imaging/photo_data.h"
#include "platform/bitmap.h"

namespace tessaly {

// The display zoom factor of the zoom field's text: trimmed, "50" when empty, read as a decimal
// number, times 0.01, rounded to a 32-bit float, then clamped: below 0.01 (compared in double
// precision) gives 0.01f, above 1 gives 1. Throws ConversionError for a text that is not a number.
float DisplayScaleFromText(const std::string& text);

// A picture dimension shown at `scale`: size × scale taken exactly in double precision and
// truncated toward zero (29 % of 100 gives 28, since 0.29f is slightly below 0.29).
int ShownSize(int size, float scale);

// The file at `path` as the preview pane shows it: loaded as LoadBitmapByExt loads it under
// `options`, converted to 24 bit and reduced by area averaging to ShownSize of each side at
// `scale` (an empty picture when either is 0); `width` and `height` get the picture's own size (0
// for an extension no codec reads). With a decoder elsewhere installed (the window's) the file is
// decoded and reduced there, and only the reduced picture comes back. Throws as LoadBitmapByExt.
Bitmap LoadPreviewPicture(const std::string& path, float scale, const OutputOptions& options, int& width,
                          int& height);

// Where a picture of `shown` pixels starts inside a box of `box` pixels: (box div 2) − (shown div 2),
// 0 when that is negative.
int PictureOffset(int box, int shown);

// The size of the file at `path` in bytes (64-bit), or −1 when it cannot be opened for reading
// (or is not a regular file).
int64_t FileSizeBytes(const std::string& path);

// A file size for people: above 1 000 000 000 bytes in GB, above 1 000 000 in MB, above 1000 in
// KB (units of 1024, one decimal rounded to nearest with halves away from zero, the user's
// decimal separator), otherwise the byte count with " B" ("1000 B", "1.0 KB", "1.3 KB" for 1280,
// "-1 B").
std::string FormatFileSize(int64_t bytes);

}  // namespace tessaly
