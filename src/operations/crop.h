#pragma once
// Cutting one rectangle out of each picture. The rectangle's numbers are measured on the
// previewed picture, that is in pixels of the picture shown at the display scale; the batch
// converts them to the file's own pixels. Parts of the rectangle that lie outside the picture
// come out white (and opaque for PNG).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/jpeg_bands.h"
#include "imaging/lossless_crop.h"
#include "operations/batch_job.h"
#include "platform/bitmap.h"
#include "platform/jpeg_codec.h"

namespace tessaly {

// A rectangle: top-left corner and size, in whatever pixels the caller says.
struct CropRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CropRect&) const = default;
};

// What a manual-mode run hands the confirmation step for one file: the rectangle in preview
// pixels, the display scale, the source's full path and the output name offered for editing
// (EditableOutputName of the name the run gives it). `shown`, when set, is the picture at the
// display scale decoded elsewhere (by the run's confined worker process), so the dialog shows it
// instead of reading the file itself. `nameAsked` false: the name typed is not used (a recipe's
// step on an intermediate picture; the recipe names the output). `output`: the job's output
// options, which the picture is loaded with.
struct CropConfirmRequest {
  CropRect rect;
  float scale = 0.5f;
  std::string sourcePath;
  std::string offeredName;
  const Bitmap* shown = nullptr;
  bool nameAsked = true;
  OutputOptions output;
};

// What comes back: the box position in preview pixels (the size stays) and the output file name
// as typed (TypedOutputName puts it where the run's names go).
struct CropConfirmAnswer {
  int x = 0, y = 0;
  std::string fileName;
};

// The confirmation step of manual mode; the window shows its dialog here. Empty = automatic.
using CropConfirm = std::function<CropConfirmAnswer(const CropConfirmRequest&)>;

struct CropParams {
  int cutX = 0, cutY = 0;              // start position (edtCutX, edtCutY)
  int cutWidth = 500, cutHeight = 500; // fixed size (edtCutWidth, edtCutHeight)
  int widthOff = 0, heightOff = 0;     // reduction (edtWidthOff, edtHeightOff)
  bool fixedSize = true;               // rbCutFix; otherwise the picture's size reduced
  bool percent = false;                // chkPercent: all six numbers are percentages
  float scale = 0.5f;                  // display scale, 0.01 … 1
  CropConfirm confirm;                 // manual mode; empty in automatic mode
  // A JPEG written as JPEG is cut from its compressed blocks where this allows (LosslessJpegCrop).
  LosslessCrop lossless = LosslessCrop::kOff;
};

// The rectangle in preview pixels for a reference size refWidth × refHeight: percentages are
// taken of the reference size in 32-bit integer arithmetic (quotient truncated toward zero);
// fixed mode gives cutWidth × cutHeight, reduce mode the reference size less the reductions;
// the top-left corner is (cutX, cutY) in both modes.
CropRect FormCropRect(const CropParams& params, int refWidth, int refHeight);
// Refuses cuts beyond what the decoders accept, before they are allocated: ImageReadError "the
// picture is too large (W × H)".
void CheckCutSize(const CropRect& rect);

// A picture length at the display scale: length × scale, the product taken exactly in double
// precision and truncated toward zero (the size the preview shows).
int ScaledLength(int length, float scale);

// Preview pixels to file pixels: each number divided by `scale` in extended precision and
// truncated toward zero (kept within 32 bits).
CropRect ToFilePixels(const CropRect& rect, float scale);

// A new 24-bit picture of the rectangle's size holding the block of `source` (any format) whose
// top-left corner is (rect.x, rect.y); what lies outside `source` is white. An empty rectangle
// (width or height 0 or less) gives an empty picture. Throws ImageReadError
// "the picture is too large (W × H)" for a rectangle beyond the decoder's limit.
// `source` may be a part of a larger picture whose top-left pixel is the picture's
// (sourceLeft, sourceTop); the rectangle is in the picture's coordinates.
Bitmap CutBitmap(const Bitmap& source, const CropRect& rect, int sourceLeft = 0, int sourceTop = 0);
// The same into `cut`, reusing its storage (a run keeps one cut per worker).
void CutBitmapInto(const Bitmap& source, const CropRect& rect, int sourceLeft, int sourceTop,
                   Bitmap& cut);

// The same for R, G, B, A pixels (rows top-down, 4 × width bytes): the block of the source
// colour and alpha values; outside the source white with alpha 255. `sourceHasAlpha` false
// makes every alpha 255. Returns rect.width × rect.height × 4 bytes (none for an empty rectangle).
std::vector<uint8_t> CutRgba(const uint8_t* rgba, int width, int height, bool sourceHasAlpha,
                             const CropRect& rect);
// The same into `cut`, reusing its storage.
void CutRgbaInto(const uint8_t* rgba, int width, int height, bool sourceHasAlpha,
                 const CropRect& rect, std::vector<uint8_t>& cut);

// The crop start button's work on one file.
class CropJob : public BatchJob {
 public:
  explicit CropJob(CropParams params);

  // Loads `source` by its extension, forms the rectangle on the picture's display-scale size,
  // asks the confirmation step in manual mode, converts to file pixels and writes the cut by the
  // source's lower-cased extension (".png" as an RGBA PNG from the file's own pixels, ".bmp" as
  // BMP, ".jpg"/".jpeg" as JPEG of quality 90) under the output name; other extensions and empty
  // rectangles write nothing. Throws ImageReadError / FileError from reading and writing, and
  // FileError when the confirmation step hands back an empty file name.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  // The automatic crop of a recipe step; a step that confirms each file has no such form.
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  // The automatic cut of R, G, B, A pixels; false with the confirmation, which asks.
  bool ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) override;

  // An automatic run writing JPEGs holds a band of rows of a JPEG and the encoder's rows of
  // blocks; otherwise the pictures of the whole path.
  uint64_t WorkingSet(const PictureHeader& header) const override;

  const CropParams& params() const { return params_; }

  // The pictures kept for the next file, counted by the run's memory budget.
  uint64_t KeptBytes() const override {
    return part_.bitmap.HeldBytes() + cut_.HeldBytes() + rows_.HeldBytes() + picture_.HeldBytes() +
           rgba_.capacity();
  }
  void GiveBackKept() override {
    part_ = JpegPart();
    cut_ = Bitmap();
    rows_ = BandScratch();
    picture_ = Bitmap();
    rgba_ = std::vector<uint8_t>();
  }

 private:
  // The manual mode's answer for `rect` (preview pixels) of `source`, its file name the output's
  // name under the output folder (TypedOutputName: in the planned folder, size fields open).
  // Throws FileError for an output name that is empty or not a name inside the output folder.
  CropConfirmAnswer Confirmed(const CropRect& rect, const std::string& source) const;
  // Writes the cut of a JPEG (stored upright, written as JPEG) from its compressed blocks where
  // the lossless mode allows; false otherwise. In manual mode `answered` receives the answer,
  // also when the blocks cannot give the cut.
  bool CutLosslessly(const std::string& source, const std::string& outputFolder,
                     std::optional<CropConfirmAnswer>& answered) const;
  // Cuts every frame of an animation (HandleEachFrame); in manual mode the answer is asked once
  // for the whole animation, kept in `answered`, and the result takes its name. False when the
  // file is cut as one picture.
  bool CutEveryFrame(const std::string& source, const std::string& outputFolder,
                     std::optional<CropConfirmAnswer>& answered);
  // The cut of a frame of `width` × `height` pixels, at the manual mode's answer while frames
  // are cut as it says.
  CropRect FrameCut(int width, int height) const;

  CropParams params_;
  // An automatic run's JPEG part and cut, and the rows of a cut written in bands, reused from one
  // file to the next.
  JpegPart part_;
  Bitmap cut_;
  BandScratch rows_;
  // The decoded picture and the RGBA cut of the whole-picture path, reused the same way.
  Bitmap picture_;
  std::vector<uint8_t> rgba_;
  std::vector<Color> palette_;  // a palette source's palette, while its layout is kept
  std::optional<CropConfirmAnswer> framesAnswer_;  // the answer every frame is cut at
};

}  // namespace tessaly
