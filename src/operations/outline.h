#pragma once
// The outline-crop tab's operations: trimming a uniform border of one background colour. The
// background colour is typed as text or picked from the preview; every pixel whose grey value lies
// in a band around the background's brightness is background, the rest is content, and the
// smallest box holding all content (inside an ignored margin) is what remains.
#include <optional>
#include <string>

#include "operations/batch_job.h"
#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/kit_image.h"

namespace tessaly {

// The grey values that count as background, both ends included.
struct GreyBand {
  int low = 0;
  int high = 0;
  bool contains(int grey) const { return grey >= low && grey <= high; }
};

// The band of a background colour: Y = trunc(0.299 R + 0.587 G + 0.114 B), then
// trunc(Y − 0.03 Y) … trunc(Y + 0.03 Y), all in extended precision (white gives 246 … 261).
GreyBand BackgroundBand(Color background);

// The background colour of a colour text: blanks and control characters are trimmed; a text that
// begins with "0x" keeps only the six characters after it (as "0x00" + those six, so "0x00FFFFFF"
// is 0x0000FFFF); then a colour name (the 50 picker names, clNone, clDefault; without regard to
// case) or a whole number ("$FFFFFF", "0XFFFFFF", "xFF", "16777215"). Throws ConversionError
// "'<text>' is not a valid integer value" for anything else.
Color ParseOutlineColor(const std::string& text);

// A box of pixels, all four edges included.
struct ContentBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool operator==(const ContentBox&) const = default;
};

// The smallest box holding every content pixel (grey value outside `band`, the kit's grey values)
// of the inner region of `picture`: columns m … w − 1 − m and rows m … h − 1 − m (rows from the
// top). The outer `margin` pixels on every side are never read. Four scans find the bottom, top,
// left and right edge, each stopping at its first content pixel, so a wide uniform border costs
// only its own strips. Returns nothing for an invalid picture, a negative margin, an empty inner
// region or an inner region without content.
std::optional<ContentBox> FindContentBox(const KitImage& picture, int margin, const GreyBand& band);

// The box measured on the full-size picture, placed on the same picture shown at `scale` (the
// display zoom) and `shownWidth` × `shownHeight`: left and top truncated, width and height rounded
// up so that no content is cut, then kept inside the shown picture.
ContentBox ScaleBoxToPreview(const ContentBox& box, float scale, int shownWidth, int shownHeight);

// The colour of the previewed picture's pixel (x, y) in picture coordinates; 0xFFFFFFFF outside it.
Color PickColor(const Bitmap& picture, int x, int y);
// The text a picked colour gives the colour field: its name when it has one ("clWhite"), else "0x"
// and six hexadecimal digits ("0x302010" for R 16, G 32, B 48; "0xFFFFFF" for 0xFFFFFFFF).
std::string PickedColorText(Color value);

struct OutlineParams {
  int margin = 0;
  Color background = clWhite;
};

// The outline-crop start button for one file: reads it with the kit (its extension's format first,
// then by content), trims it to its content box and writes it with the kit in that format (for an
// unknown extension, in the format the content had), keeping depth, palette, alpha and transparent
// colour. A picture without a content box is written untrimmed; a file the kit cannot read is not
// written. Throws FileError when the result cannot be written.
class OutlineJob : public BatchJob {
 public:
  explicit OutlineJob(const OutlineParams& params)
      : params_(params), margin_(params.margin), band_(BackgroundBand(params.background)) {}
  // The values the job was made with (a tab's preview shows them on the shown picture).
  const OutlineParams& params() const { return params_; }
  void HandleFile(const std::string& source, const std::string& outputFolder) override;

  // The pictures kept for the next file, counted by the run's memory budget.
  uint64_t KeptBytes() const override { return source_.HeldBytes() + result_.HeldBytes(); }
  void GiveBackKept() override {
    source_ = KitImage();
    result_ = KitImage();
  }

 private:
  void WriteBoxAsJpeg(const std::string& source, const std::string& target, const ContentBox& box) const;

  OutlineParams params_;
  int margin_;
  GreyBand band_;
  KitImage source_;
  KitImage result_;
};

}  // namespace tessaly
