#pragma once
// Sharpening by an unsharp mask: each channel value moves away from a Gaussian blur of its
// neighbourhood by a share of the difference, the usual step after a reduction. Colour pictures
// are sharpened channel by channel, grey ones on their one channel; an alpha plane is left as it
// is. JPEGs written as JPEG are handled in bands of rows, with the bytes the whole picture gives.
#include <cstdint>
#include <string>
#include <vector>

#include "operations/batch_job.h"
#include "operations/parameter.h"
#include "platform/bitmap.h"
#include "platform/kit_image.h"

namespace tessaly {

struct SharpenParams {
  int amount = 100;    // per cent of the difference from the blur added, 0 … 500
  int radius = 10;     // the blur's standard deviation in tenths of a pixel, 1 … 100
  int threshold = 0;   // differences below this (0 … 255) are left alone
};

// The parameters of the sharpen tab, in the settings section [Sharpen].
const std::vector<Parameter>& SharpenParameters();

// The blur's weights w[0 … 2r], symmetric around w[r]: round(4096 · exp(−i² / 2σ²)) for
// i = −r … r, σ = radius / 10, r = max(1, ceil(3σ)).
std::vector<int32_t> SharpenKernel(int radius);

// The unsharp mask of a picture given row by row from the top, `channels` bytes per pixel
// (3 for B, G, R; 1 for grey). Each output row is made from the input rows within the kernel's
// reach (edge rows and columns repeated beyond the picture) and handed on as soon as those have
// arrived, so a banded run holds only that many rows:
//   blur = round(Σᵢ Σⱼ w[i] w[j] p(x + i, y + j) / (Σ w)²)
//   out  = p when |p − blur| < threshold, else clamp(p + round((p − blur) · amount / 100))
// with halves rounded away from zero.
class SharpenRows {
 public:
  SharpenRows(const SharpenParams& params, int width, int height, int channels);
  // Takes the next input row (width × channels bytes). Returns how many output rows it
  // completed; they are Row(first) … Row(first + count − 1), valid until the next Push.
  int Push(const uint8_t* row);
  int firstDone() const { return firstDone_; }
  const uint8_t* Row(int y) const;

 private:
  int width_, height_, channels_, reach_;
  int32_t amount_, threshold_;
  std::vector<int32_t> kernel_;
  int64_t total_ = 0;                 // (Σ w)²
  std::vector<std::vector<uint8_t>> source_;  // the last rows given, by row % ring
  std::vector<std::vector<int32_t>> blurred_; // their horizontal blur, by row % ring
  std::vector<std::vector<uint8_t>> done_;    // the rows of the last Push's output
  std::vector<int64_t> column_;
  int ring_ = 1;
  int pushed_ = 0;
  int firstDone_ = 0;
  int nextOut_ = 0;
};

// Sharpens a 24-bit picture, or an 8-bit one whose palette is the 256 greys in order, in place.
// Other formats are made 24 bit first.
void SharpenBitmap(Bitmap& picture, const SharpenParams& params);
// Sharpens the kit picture's colours; its alpha plane and its size stay.
void SharpenPicture(KitImage& picture, const SharpenParams& params);

// The start button's work per file: load, sharpen, write in the format of the output name (the
// source's own unless the output options choose one). A picture that does not load is counted
// and not written.
class SharpenJob : public BatchJob {
 public:
  explicit SharpenJob(const SharpenParams& params) : params_(params) {}
  // The values the job was made with.
  const SharpenParams& params() const { return params_; }
  // Throws FileError for a failed write, ImageReadError for a JPEG that does not decode.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  // Sharpens `picture` in memory as a file's (the preview's picture, a recipe step, a frame).
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  // A JPEG written as JPEG takes the rows of the kernel's reach; other files their decode and a
  // sharpened copy's worth of rows.
  uint64_t WorkingSet(const PictureHeader& header) const override;

  // The pictures kept for the next file, counted by the run's memory budget.
  uint64_t KeptBytes() const override { return band_.capacity(); }
  void GiveBackKept() override {
    band_ = std::vector<uint8_t>();
  }

 private:
  void SharpenInBands(const std::string& source, const std::string& target);

  SharpenParams params_;
  KitImage picture_;
  std::vector<uint8_t> band_;  // decoded rows of one band
};

}  // namespace tessaly
