#pragma once
// What a photo carries besides its pixels — EXIF, XMP and IPTC tags, its colour profile and its
// resolution — read from a source file and written into the files made from it, and the output
// options that decide what is kept, how output names that meet are settled and which JPEG
// quality the tabs write.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/jpeg_codec.h"

namespace tessaly {

// What happens when an output file of the same name exists already.
enum class NameClash : int {
  kReplace = 0,  // the later file replaces the earlier one
  kSkip = 1,     // the file is not written
  kNumber = 2,   // " (2)", " (3)" … is put before the extension
};

// The format every tab but the file-size tab writes: the source's own (a HEIC or AVIF source as
// JPEG), or one chosen for every file.
enum class OutputFormat : int { kSame = 0, kJpeg = 1, kPng = 2, kWebp = 3, kTiff = 4 };

// The choices of the "Output options" settings section. The defaults keep the program's
// pixels and names as they have always been, except that photos are turned upright on load and
// keep their data.
struct OutputOptions {
  bool uprightOnLoad = true;       // a JPEG's EXIF orientation is applied when it is loaded
  bool keepPhotoData = true;       // EXIF, XMP and IPTC go into the written files; off strips them
  bool keepFileDates = false;      // a written file gets its source's modification time
  bool losslessJpegTurns = false;  // JPEG turns and flips without re-encoding where possible
  NameClash nameClash = NameClash::kReplace;
  int jpegQuality = 90;            // JPEG quality of every tab but the file-size tab's
  OutputFormat outputFormat = OutputFormat::kSame;  // the output name takes its extension
  // A JPEG resized to half or less is decoded at libjpeg's largest scale (1/2, 1/4, 1/8) that
  // still holds the result, and the area average does the rest: faster, but no longer the exact
  // average of the full picture.
  bool shrinkOnLoad = false;
  // The file-size tab re-encodes a JPEG from its DCT coefficients: no decode to pixels, faster and
  // with less loss, keeping the source's subsampling and grey; other files take the pixel path.
  bool requantizeJpeg = false;
  // Transparency is kept where the output format holds it (the rotate, crop, resize and
  // watermark tabs, PNG, WebP, TIFF and GIF sources and outputs); off, alpha is composited over
  // white as it always was.
  bool keepLayout = false;
  // A JPEG crop written as JPEG moves compressed blocks where it can: never (0), when the
  // rectangle's corner lies on the block grid (1), or with the corner moved up and left onto it,
  // the rectangle growing by as much (2).
  int losslessJpegCrop = 0;
  // The output name without its extension, with fields ({name}, {counter:3}, {date:%Y/%m} …;
  // output_names.h); empty: the source's own name, as always.
  std::string nameTemplate;
  // Each output goes to the folders its source has under the run's search folder (or under the
  // common folder of the listed files), made below the output folder as needed.
  bool keepFolderTree = false;
  // The window's runs end at the first file that fails (the design), or go on past it and name
  // every failed file at the end. The command-line runner always goes on.
  bool goOnAfterFailure = false;

  bool operator==(const OutputOptions&) const = default;
};

// Resolution of a picture as its file states it.
struct Resolution {
  enum Unit : int { kNone = 0, kAspect, kPerInch, kPerCm, kPerMetre };
  Unit unit = kNone;  // kNone: the file says nothing beyond the default
  uint32_t x = 0;
  uint32_t y = 0;
  bool known() const { return unit != kNone && x > 0 && y > 0; }
};

// The EXIF, XMP and IPTC tags of a source, held by the metadata library (opaque here).
struct PhotoTags;

struct PhotoData {
  int orientation = 1;           // EXIF orientation 1 … 8 (1 when missing or out of range)
  std::vector<uint8_t> icc;      // the colour profile, empty when there is none
  Resolution resolution;
  std::shared_ptr<const PhotoTags> tags;  // null when the file has no tag at all
  // What could not be taken over, for the user ("the colour profile is incomplete …").
  std::vector<std::string> warnings;
};

// The photo data of the file at `path`, recognised by its content (JPEG, PNG, BMP, WebP, TIFF,
// HEIC or AVIF). A JPEG's profile is put together from its parts by their numbers; an incomplete
// or inconsistent one is left out with a warning. The orientation of a HEIC or AVIF file is 1:
// its decoder turns the picture as the file says. Never throws: an unreadable file or a damaged
// block gives what could be read (nothing at worst); anything but a regular file (a pipe, a
// device) gives nothing and is not opened.
PhotoData ReadPhotoData(const std::string& path);

// The date and time `data` says the photo was taken (EXIF DateTimeOriginal, else
// DateTimeDigitized), as the camera's clock gave it; false when it says none that is valid.
bool PhotoDateTaken(const PhotoData& data, struct tm& taken);

// ReadPhotoData(path), remembered per thread for the file last asked about while it is
// unchanged, so loading and saving one file read it once.
std::shared_ptr<const PhotoData> SourcePhotoData(const std::string& path);

enum class PhotoFormat { kBmp, kJpeg, kPng, kWebp, kTiff };

// True when writing `data` into a `format` file changes the file: a colour profile (JPEG, PNG,
// WebP, TIFF) of RGB pixels, a resolution (not WebP), or tags the options keep
// (`keepPhotoData`; JPEG, PNG, WebP, TIFF).
bool CarriesPhotoData(const PhotoData& data, PhotoFormat format, const OutputOptions& options);

// What EmbedPhotoData puts into a JPEG of `width` × `height`, for an encoder to write in the
// file's header as it goes: the JFIF density (none when the source states no resolution) and the
// EXIF, XMP and IPTC segments (when the options keep photo data), then the colour profile's
// segments.
JpegHeaderData JpegPhotoHeader(const PhotoData& data, int width, int height,
                               const OutputOptions& options);

// Puts `data` into `encoded`, a complete file of `format` as our encoders (or the lossless JPEG
// transform) write it, for a picture of `width` × `height`: the colour profile (JPEG APP2, PNG
// iCCP, WebP ICCP, TIFF tag 34675) byte for byte when it describes RGB pixels (the written
// pixels are RGB: a CMYK or grey profile no longer fits them), the resolution (JFIF density, PNG
// pHYs, BMP pixels per metre, TIFF resolution tags) and, when the options keep photo data, EXIF
// (APP1 / eXIf / EXIF / IFD), XMP (APP1 / iTXt / XMP / tag 700) and IPTC (APP13, TIFF; PNG and
// WebP hold none) with the orientation set to 1 (kept as stored when the options do not turn
// pictures upright), the pixel dimensions set to the new size and the embedded thumbnail removed.
// Blocks too large for their container are left out. Never throws beyond std::bad_alloc.
void EmbedPhotoData(std::vector<uint8_t>& encoded, PhotoFormat format, const PhotoData& data,
                    int width, int height, const OutputOptions& options);

// The path a result meant for `path` is written to under `policy`: `path` itself, "" when it
// exists and is skipped, or the first of "name (2).ext", "name (3).ext" … that does not exist.
std::string ResolveOutputTarget(const std::string& path, NameClash policy);

// While an object of this class lives (one run), numbering goes on from the number the last output
// of the same name took instead of trying " (2)", " (3)" … again each time: one check per file.
// Process-wide (the workers of a run share it); a second object while one lives changes nothing.
struct NumberCounters;
class NumberingRun {
 public:
  NumberingRun();
  ~NumberingRun();
  NumberingRun(const NumberingRun&) = delete;
  NumberingRun& operator=(const NumberingRun&) = delete;

 private:
  NumberCounters* counters_;
};

// The outputs the name policy kept on the calling thread (ResolveOutputTarget gave "" for them:
// a file of that name existed and nothing was written) while an object of this class lives there,
// in order, so a runner learns why an entry wrote nothing. Objects may nest; the innermost one
// collects.
class KeptOutputs {
 public:
  KeptOutputs();
  ~KeptOutputs();
  KeptOutputs(const KeptOutputs&) = delete;
  KeptOutputs& operator=(const KeptOutputs&) = delete;
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  friend std::string ResolveOutputTarget(const std::string& path, NameClash policy);
  std::vector<std::string> paths_;
  KeptOutputs* outer_;
};

// `stem` (a file name without its extension) without the " (N)" endings the numbering policy
// adds, however many: outputs named from stems with the same result may meet. Case is kept.
std::string WithoutNumbering(std::string stem);

// Gives `target` the modification time of `source` (its access time becomes now). Throws
// FileError naming the target when that fails.
void CopyFileDates(const std::string& source, const std::string& target);

}  // namespace tessaly
