#pragma once
// Text and picture watermarks: where the watermark goes for each of the seven positions, the
// watermark prepared once per preview or run (text measured and rendered, picture loaded), and
// the start button's work per file. The tab's preview and start button share all of it.
#include <memory>
#include <string>
#include <vector>

#include "operations/batch_job.h"
#include "platform/color.h"
#include "platform/kit_image.h"
#include "platform/text_render.h"

namespace tessaly {

// The positions of the position list, by item index.
enum WatermarkPos : int {
  kPosBottomRight = 0,
  kPosBottomLeft = 1,
  kPosTopRight = 2,
  kPosTopLeft = 3,
  kPosBottomMiddle = 4,
  kPosTopMiddle = 5,
  kPosMiddle = 6,
};

// What is drawn: the tab's two radio buttons, or neither (a settings file with both off), in
// which case pictures are written back unchanged.
enum WatermarkKind : int { kWatermarkNone = 0, kWatermarkText = 1, kWatermarkPicture = 2 };

// The longest watermark text: the text field's capacity. Longer texts are cut.
constexpr int kMaxWatermarkText = 4095;

// The largest watermark picture, in pixels (width × height); the field's hint names a smaller
// number, this is the limit that is checked.
constexpr long long kMaxWatermarkPixels = 32000;

struct WatermarkPoint {
  int x = 0;
  int y = 0;
  bool operator==(const WatermarkPoint&) const = default;
};

struct WatermarkParams {
  int kind = kWatermarkText;
  std::string text;          // UTF-8, as typed
  FontDescription font;      // the watermark font
  Color color = clBlack;     // the font's colour; only its low three bytes count
  std::string picturePath;   // the watermark picture
  int position = kPosBottomRight;
  int marginX = 10;          // mx, may be negative
  int marginY = 10;          // my, may be negative
};

// The text anchor (x, y) for a text box of tw × th on a W × H picture with margins mx, my: the
// text's horizontal centre and its bottom row (rows from the top). The middle positions subtract
// tw div 2 from a centre, so their text stands left of (and, for kPosMiddle, above) the middle;
// stored settings rely on exactly these places. Returns false for an unknown position.
bool TextAnchor(int position, int W, int H, int tw, int th, int mx, int my, WatermarkPoint& anchor);

// The top-left corner (L, T) of a w × h watermark picture on a W × H picture with margins mx, my
// (rows from the top). The middle positions are centred with mx moving them left; kPosMiddle
// stands above the middle line. Returns false for an unknown position.
bool PicturePlacement(int position, int W, int H, int w, int h, int mx, int my,
                      WatermarkPoint& corner);

// `text` cut to at most kMaxWatermarkText characters (whole UTF-8 sequences are kept).
std::string CutWatermarkText(const std::string& text);

// For a text watermark, the characters of its (cut) text that no installed font can draw, each
// once in the order of the text; empty otherwise. The preview and the start button check them
// before drawing.
std::vector<char32_t> UndrawableWatermarkCharacters(const WatermarkParams& params);

// The message of that check, a catalog key; %1 stands for the characters' code points
// (CodePointNames).
constexpr const char* kUndrawableWatermarkText =
    "No installed font can draw these characters of the watermark text: %1";

// The outcome of the watermark picture check before a preview or run.
enum class WatermarkPictureCheck { kAccepted, kMissing, kTooLarge };

// Checks the watermark picture at `path`: kMissing when the path is empty or names no file;
// kTooLarge when the picture, read by its extension, has more than kMaxWatermarkPixels pixels
// (an extension no codec reads gives 0 pixels and is accepted). Throws ImageReadError naming the
// file and the decoder's reason when it cannot be decoded by its extension, FileError naming it
// when it cannot be read.
WatermarkPictureCheck CheckWatermarkPictureFile(const std::string& path);

// The watermark ready to be drawn on many pictures: the text measured and rendered once, or the
// watermark picture loaded once.
class PreparedWatermark {
 public:
  // Text: cuts, measures and renders `params.text`. Picture: loads `params.picturePath` as a kit
  // picture by its extension, the content deciding when that fails; a picture that cannot be
  // loaded at all draws nothing; a photo is turned upright as `options` say. Never throws for bad
  // files; throws UndrawableTextError for a text with characters no installed font has.
  PreparedWatermark(const WatermarkParams& params, const OutputOptions& options);

  // Draws the watermark onto `picture` at the position and margins of the params, using the
  // picture's own size. Nothing happens to an invalid picture or for an unknown position.
  void ApplyTo(KitImage& picture) const;

  // Draws the part of the watermark that falls on rows bandTop … bandTop + band.height() − 1 of
  // a pictureWidth × pictureHeight picture onto `band`, a 24-bit picture of those rows (band
  // rows below the picture's last row may be drawn on; they are never written). Each row comes
  // out as ApplyTo makes it on the whole picture.
  void ApplyToBand(KitImage& band, int bandTop, int pictureWidth, int pictureHeight) const;

  // The measured text (tw, th); 0 × 0 for a picture watermark.
  const TextSize& textSize() const { return textSize_; }
  // The loaded watermark picture (invalid for a text watermark).
  const KitImage& picture() const { return picture_; }

 private:
  WatermarkParams params_;
  TextSize textSize_;
  TextMask mask_;
  KitImage picture_;
};

// The start button's work per file: load the file as a kit picture by its extension (the content
// deciding when that fails), draw the watermark, and write it under its own name in the format its
// extension names (JPEG at quality 90); a file of an extension that names no format is written in
// the format its content had. A file that cannot be loaded is not written.
class WatermarkJob : public BatchJob {
 public:
  explicit WatermarkJob(const WatermarkParams& params) : params_(params) {}
  // The values the job was made with (a tab's preview shows them on the shown picture).
  const WatermarkParams& params() const { return params_; }
  // Measures the text or loads the watermark picture, once per run.
  void Prepare() override;
  // Throws FileError when the result cannot be written.
  void HandleFile(const std::string& source, const std::string& outputFolder) override;
  bool ApplyToPicture(Bitmap& picture, const std::string& source) override;
  const PreparedWatermark& prepared();
  // Notes (as a quiet skip) that the watermark picture cannot be read, so files go without it.
  void NoteMissingPicture();
  // A colour JPEG written as JPEG holds a band of rows and the encoder's rows of blocks;
  // everything else the pictures of the whole path.
  uint64_t WorkingSet(const PictureHeader& header) const override;

  // The pictures kept for the next file, counted by the run's memory budget (the prepared
  // watermark serves every file).
  uint64_t KeptBytes() const override { return work_.HeldBytes() + band_.HeldBytes(); }
  void GiveBackKept() override {
    work_ = KitImage();
    band_ = KitImage();
  }

 private:
  // A colour JPEG written as JPEG: decoded, watermarked and encoded in bands of rows. False,
  // having done nothing, for files the whole-picture path handles.
  bool WatermarkInBands(const std::string& source, const std::string& target);
  // Notes a file written without the picture watermark, which could not be loaded.

  WatermarkParams params_;
  std::unique_ptr<PreparedWatermark> watermark_;
  KitImage work_;  // the loaded file, reused for every entry
  KitImage band_;  // the rows of a file watermarked in bands
};

}  // namespace tessaly
