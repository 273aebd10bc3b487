#pragma once
// Combining: every list picture pasted onto one background picture at a fixed position, each
// result written with the background's size and format under the list file's name.
#include <memory>
#include <string>
#include <vector>

#include "operations/batch_job.h"
#include "platform/kit_image.h"

namespace tessaly {

// The combine tab's check when no background picture is chosen, shown as it stands in every
// interface language; the start button's check and the preview's both say it.
inline constexpr const char* kNoBackgroundMessage = "请选择合成用的背景图片文件后再试!";

struct CombineParams {
  std::string background;  // path of the background picture
  int x = 100;             // column of the pasted picture's left edge; may be negative
  int y = 100;             // row of its top edge (rows from the top); may be negative
};

// The format a result on `background` (loaded from `backgroundPath`) is written in: the output
// format `options` choose, else the one the background's extension names, else the one its
// content had; kKitNone for an unloaded background.
int CombineOutputType(const std::string& backgroundPath, const KitImage& background,
                      const OutputOptions& options);

// Pastes `picture` onto `result` with its top-left pixel at (x, y), clipped to `result`: pixels
// of the picture's transparent colour or with alpha 0 leave the background, partly transparent
// ones are blended by their alpha, all others replace it. An invalid picture changes nothing.
void CombineOnto(KitImage& result, const KitImage& picture, int x, int y);

// The start button's work: the background loaded once (Prepare), then per file a fresh copy of it
// with the list picture pasted, written under the list file's name in the background's format
// (JPEG at quality 90). A list file that cannot be loaded still gives the plain background copy;
// a background that cannot be loaded writes nothing for any file.
class CombineJob : public BatchJob {
 public:
  explicit CombineJob(const CombineParams& params) : params_(params) {}
  // The values the job was made with (a tab's preview shows them on the shown picture).
  const CombineParams& params() const { return params_; }
  void Prepare() override;
  // Throws FileError when the result cannot be written.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  // A JPEG list file on a background written as JPEG takes a few rows of each; other files their
  // decoded picture and a copy of the background.
  uint64_t WorkingSet(const PictureHeader& header) const override;

  // The pictures kept for the next file, counted by the run's memory budget (the background the
  // workers share is the job's own, for every file).
  uint64_t KeptBytes() const override { return result_.HeldBytes() + picture_.HeldBytes(); }
  void GiveBackKept() override {
    result_ = KitImage();
    picture_ = KitImage();
  }
  // The background the workers share, held from Prepare to the end of the run.
  SharedMemory HeldForRun() const override;

 private:
  // True when results are written as JPEG from a background of plain 24-bit pixels: a JPEG list
  // file is then pasted row by row as it is decoded.
  bool WritesInBands() const;
  // Writes the background with the JPEG `source` pasted, decoding and encoding a row at a time.
  // False, writing nothing, when the list file does not decode as a JPEG to its end: the whole
  // picture's path then gives the background alone (or the picture its content names).
  bool CombineInBands(const std::string& source, const std::string& target);

  CombineParams params_;
  bool prepared_ = false;
  // Loaded once: the jobs of a run's workers share one picture of an unchanged file.
  std::shared_ptr<const KitImage> background_ = std::make_shared<const KitImage>();
  int outputType_ = kKitNone;
  KitImage result_;   // the background copy of the current file
  KitImage picture_;  // the current list file
  std::vector<uint8_t> listRow_, outRow_;  // one decoded list row, one written row
};

}  // namespace tessaly
