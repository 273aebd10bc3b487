#pragma once
// File-size reduction: every picture is encoded again as a baseline JPEG at a chosen quality of the
// IJG scale, whatever its format was, and written under the source's name with the extension "jpg".
#include <cstdint>
#include <string>

#include "operations/batch_job.h"
#include "platform/bitmap.h"

namespace tessaly {

struct FileSizeParams {
  int quality = 100;  // 1 ... 100 on the IJG scale
  // A JPEG source is re-encoded from its coefficients (RequantizeJpeg) where that can be done.
  bool requantize = false;
};

// The output name of a file-size run: `fileName` with everything after its last "." replaced by
// "jpg" (x.y.png gives x.y.jpg, a.JPEG gives a.jpg); a name without "." gets ".jpg" appended.
std::string JpegOutputName(const std::string& fileName);
// The output folder text as typed + "/" + JpegOutputName of the source's file name.
std::string JpegOutputPath(const std::string& folderText, const std::string& source);

// The preview's round trip: encodes `picture` (any format, taken as 24 bit) at `quality` into the
// temporary file "jpegtmp.jpg" in `cacheFolder` (the program's cache folder) — or, when that
// cannot be created, a temporary file of the system's temporary folder — reads it back into `picture`, sets `encodedBytes` to the
// file's size and removes the file in every case. Throws FileError when no temporary file can be
// written, ImageReadError when the file cannot be read back.
void JpegPreviewRoundTrip(Bitmap& picture, int quality, const std::string& cacheFolder,
                          int64_t& encodedBytes);

// The preview's round trip of the JPEG file `source` re-encoded from its coefficients at
// `quality`: `picture` receives the decoded result and `encodedBytes` its size, as
// JpegPreviewRoundTrip gives them. False, leaving both alone, where the file cannot be re-encoded
// that way (not a JPEG of YCbCr or grey, or one turned upright on load under `options`). Throws
// ImageReadError for a file that does not decode, FileError for one that cannot be read.
bool RequantizedPreview(const std::string& source, int quality, Bitmap& picture,
                        int64_t& encodedBytes, const OutputOptions& options);

// The start button's work per file: load by extension, 24 bit, JPEG at the run's quality under
// JpegOutputPath (or the coefficients re-encoded, see FileSizeParams::requantize). A file of an
// unknown extension writes nothing.
class FileSizeJob : public BatchJob {
 public:
  explicit FileSizeJob(const FileSizeParams& params) : params_(params) {}
  // The values the job was made with (a tab's preview shows them on the shown picture).
  const FileSizeParams& params() const { return params_; }
  // Throws ImageReadError for a file that cannot be decoded, FileError for a failed write.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  // A recipe step before others: the picture as the JPEG of its quality gives it back.
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  int quality() const { return params_.quality; }
  // A JPEG is decoded and encoded again in bands: the codecs' buffers and a band of rows.
  uint64_t WorkingSet(const PictureHeader& header) const override;

  // The pictures kept for the next file, counted by the run's memory budget.
  uint64_t KeptBytes() const override { return picture_.HeldBytes(); }
  void GiveBackKept() override {
    picture_ = Bitmap();
  }

 private:
  FileSizeParams params_;
  Bitmap picture_;  // the loaded picture, emptied before each file
};

}  // namespace tessaly
