#pragma once
// The colour tab's operations: reducing a picture's colour depth to one of six pixel formats, and
// replacing one exact colour by another; the named colours both colour pickers list.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operations/batch_job.h"
#include "platform/bitmap.h"
#include "platform/color.h"

namespace tessaly {

// One named colour: its name as the pickers and colour texts show it, and its value (0x00BBGGRR,
// or 0x80000000 + the system colour number for the system colours).
struct NamedColor {
  const char* name;
  Color value;
};

// The 50 colours of the pickers in their fixed order: the 16 standard colours, four more, then the
// 30 system colours. A picker's stored item index refers to this order.
constexpr int kNamedColorCount = 50;
const std::array<NamedColor, kNamedColorCount>& NamedColors();

// What a colour picker with no item selected yields.
constexpr Color kNoColorSelected = 0xFF000000;

// The value of the picker item `index`, kNoColorSelected for an index outside 0 … 49.
Color NamedColorAt(int index);

// The value of a colour name: the 50 names, clNone and clDefault, compared without regard to case.
// Returns false for any other text.
bool IdentToColor(const std::string& name, Color& value);
// A colour value as text: its name when it is one of the named colours (clNone and clDefault
// included), otherwise "0x" and eight upper-case hexadecimal digits ("0x00302010").
std::string ColorToString(Color value);

// The items of the depth list, in order; the item index selects the target format.
constexpr std::array<const char*, 6> kDepthItems = {"1 Bit", "4 Bit", "8 Bit", "16 Bit", "24 Bit", "32 Bit"};

// The pixel format of depth item `index` (0 … 5: 1, 4, 8, 15 (5-5-5), 24, 32 bits). Returns false
// for any other index (nothing selected).
bool DepthFormat(int index, PixelFormat& format);

// Converts `picture` to the format of depth item `index`: 1 bit onto black and white, 4 bit onto
// the 16 standard colours, 8 bit onto the half-tone palette, each pixel to the nearest colour;
// 16 bit keeps the five high bits of each channel. Converting to the format the picture has changes
// nothing (a 1-bit picture of other colours is mapped onto black and white). An index outside
// 0 … 5 (nothing selected) leaves the picture unchanged.
void ReduceColorDepth(Bitmap& picture, int index);

// Sets every pixel whose red, green and blue bytes all equal the three low bytes of `from` to the
// three low bytes of `to`; no tolerance, and system-colour codes are compared by their bytes
// (clBtnFace, 0x8000000F, matches R 15, G 0, B 0). The picture goes through 24 bits and back to its
// own format (palette pictures get that format's standard palette back).
void ReplaceColor(Bitmap& picture, Color from, Color to);

// Which of the two operations a run applies.
enum class ColourMode { kNone, kDepth, kReplace };

struct ColourParams {
  ColourMode mode = ColourMode::kDepth;
  int depthIndex = -1;  // item of the depth list; -1 = nothing selected
  Color from = clBlack;
  Color to = clBlack;
  // Asked before every file when set (the window's radio buttons, which may change mid-run);
  // otherwise `mode` holds for the whole run.
  std::function<ColourMode()> currentMode;
};

// Applies the chosen operation of `params` to `picture` (kNone leaves it as it is).
void ApplyColour(Bitmap& picture, ColourMode mode, const ColourParams& params);

class DepthRows;
// The operation `mode` of `params` on the B, G, R rows of a 24-bit picture, one row at a time,
// with the colours ApplyColour gives the whole picture once it is widened to 24 bits again (as a
// JPEG is written): the replacement, or the nearest colours of the depth item.
class ColourRows {
 public:
  ColourRows(ColourMode mode, const ColourParams& params);
  ~ColourRows();
  ColourRows(const ColourRows&) = delete;
  ColourRows& operator=(const ColourRows&) = delete;
  void Apply(uint8_t* row, int width);
  // True when ApplyColour leaves the whole picture in fewer than 24 bits: what is drawn on it
  // later (a watermark, a replaced colour) takes the nearest colours of its palette, which rows of
  // 24 bits do not.
  bool LeavesFewerBits() const { return fewerBits_; }

 private:
  ColourMode mode_;
  Color from_, to_;
  std::unique_ptr<DepthRows> depth_;
  bool fewerBits_ = false;
};

// The colour tab's start button for one file: loads it by its extension, applies the operation and
// writes it with SaveBitmapByExt in the format of its extension (a BMP keeps the reduced depth).
class ColourJob : public BatchJob {
 public:
  explicit ColourJob(ColourParams params) : params_(std::move(params)) {}
  // The values the job was made with (a tab's preview shows them on the shown picture).
  const ColourParams& params() const { return params_; }
  // Throws FileError or ImageReadError for a file that cannot be read, FileError for a failed
  // write. An extension no codec reads writes nothing.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  // The chosen operation on `picture` in memory (a recipe step, a frame of an animation).
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  // The colour replacement and the reductions to 16, 24 or 32 bits on R, G, B, A pixels, their
  // alpha kept (clear pixels stay white underneath); false for a reduction to a palette of 1, 4
  // or 8 bits, which holds no transparency and so is made over white.
  bool ApplyToRgba(std::vector<uint8_t>& rgba, int& width, int& height) override;
  // A JPEG written as JPEG takes a band of rows; other files their decoded and converted pictures.
  uint64_t WorkingSet(const PictureHeader& header) const override;

  // The pictures kept for the next file, counted by the run's memory budget.
  uint64_t KeptBytes() const override { return picture_.HeldBytes() + band_.HeldBytes() + rows_.capacity(); }
  void GiveBackKept() override {
    picture_ = Bitmap();
    band_ = Bitmap();
    rows_ = std::vector<uint8_t>();
  }

 private:
  // Whether `mode` keeps transparency: everything but a reduction to a palette.
  bool KeepsAlpha(ColourMode mode) const;
  // The operation on the JPEG `source`, decoded, converted and encoded a band of rows at a time:
  // every pixel is converted on its own, so the file is the one the whole picture gives.
  void ColourInBands(const std::string& source, const std::string& target, ColourMode mode);

  ColourParams params_;
  Bitmap picture_;
  std::vector<uint8_t> rows_;  // the B, G, R rows of one band
  Bitmap band_;                // a band of a grey picture in the 8-bit format it decodes to
};

}  // namespace tessaly
