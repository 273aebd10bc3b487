/*
 * Turns settings kept as texts into ready picture jobs, and describes the settings of each
 * operation in tables. One table of operations, built on first use, ties a name and a page to its
 * parameters, the extra keys it reads and the function that makes its job. MakeJob calls that
 * function, which reads its values through Reader; a value that cannot be used is thrown as
 * ReadFailure and comes back as the problem of a MadeJob without a job. Reader refuses a key its
 * operation does not declare, so tables and making functions must change together.
 * WhyNothingIsWritten checks the same tables for values that would leave a run without output.
 */
#include "app/operation_registry.h"

#include <algorithm>
#include <stdexcept>

#include "app/language.h"
#include "app/output_settings.h"
#include "imaging/image_file.h"
#include "imaging/photo_data.h"
#include "imaging/preview.h"
#include "operations/combine.h"
#include "operations/filesize.h"
#include "operations/outline.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "operations/sharpen.h"
#include "operations/straighten.h"
#include "operations/watermark.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

// The base answer accepts the offer unchanged: the corner of the requested cut and the offered
// name go straight back, so a class that does not override this confirms each file as proposed.
CropConfirmAnswer JobDialogs::ConfirmCrop(const CropConfirmRequest& request) {
  return {request.rect.x, request.rect.y, request.offeredName};
}

// Handing back the current index keeps the turn the settings chose.
int JobDialogs::ChooseRotation(int current, const std::string&) { return current; }

// Same answer as ChooseRotation; the picture passed along is ignored here.
int JobDialogs::ChooseShownRotation(int current, const std::string&, const Bitmap&) { return current; }

// The mode fixed when the job was made stays in force unless an override returns another one.
ColourMode JobDialogs::ColourModeNow(ColourMode chosen) { return chosen; }

namespace {

// A value that could not be read: ends the making of a job as a problem naming its key.
struct ReadFailure {
  // The struct has no base class, so a handler for std::exception does not see it: it has to be
  // caught by its own type, as MakeJob and MakeResize do.
  JobProblem problem;
};

// The settings of one operation, read as its tab reads its controls: only the keys the operation
// declares, numbers with the class library's conversion errors.
class Reader {
 public:
  // Both arguments are kept as references, so a Reader must not outlive them. The making functions
  // use it as a local, and the callbacks they store in a job capture the dialogs pointer instead
  // of the Reader.
  Reader(const Operation& operation, const JobContext& context)
      : operation_(operation), context_(context) {}

  // Looks the key up in the operation's own list before touching the values. The list holds the
  // keys of its parameters plus its extra reads, so a making function that starts using a new key
  // needs that key in the table first.
  const std::string& Text(const char* key) const {
    const bool declared = std::any_of(operation_.keys.begin(), operation_.keys.end(),
                                      [key](const char* k) { return SameName(k, key); });
    // An undeclared key is a mistake in the program, not in the settings, so it is a logic_error:
    // MakeJob does not catch it and it reaches the caller instead of becoming a JobProblem.
    if (!declared) {
      throw std::logic_error(std::string("the ") + operation_.name + " operation reads " + key +
                             " without declaring it");
    }
    return context_.values.Text(key);
  }
  // Runs `read` and returns what it gives. The key is passed separately because `read` may convert
  // a text that did not come straight from that key, as the canvas sizes in MakeResize do.
  template <class F>
  auto Converted(const char* key, const char* note, F read) const {
    try {
      return read();
    } catch (const ConversionError& error) {
      // The problem carries the converter's own message. A null note is replaced by an empty text,
      // since most callers give none.
      throw ReadFailure{{JobProblem::Kind::kConversion, key, error.what(), note ? note : ""}};
    }
  }
  // A number typed into an edit; a text that is none is a conversion problem.
  int Int(const char* key, const char* note = nullptr) const {
    // The lookup happens inside the lambda, but its logic_error for an undeclared key still passes
    // through, because Converted handles ConversionError and nothing else.
    return Converted(key, note, [&] { return StrToInt(Text(key)); });
  }
  // The text is converted at the precision of StrToFloat and then narrowed to float, which is what
  // the job parameters take.
  float Float(const char* key, const char* note = nullptr) const {
    return Converted(key, note, [&] { return float(StrToFloat(Text(key))); });
  }
  // An integer key (a check box, a radio button, an item index): always a number.
  int Number(const char* key) const { return StrToInt(Text(key)); }
  // Any number other than 0 counts as on, so 2 or -1 switches a box on just as 1 does.
  bool On(const char* key) const { return Number(key) != 0; }

  // Ends the making of the job with a message of the operation's own, not one from a converter. It
  // does not return, and callers rely on that: the code after a Check assumes the tested condition
  // is false.
  [[noreturn]] void Check(const char* key, const char* message) const {
    throw ReadFailure{{JobProblem::Kind::kCheck, key, message, ""}};
  }

  // Lets helpers such as Chooser reach the dialogs with the Reader as their one source.
  const JobContext& context() const { return context_; }

 private:
  const Operation& operation_;
  const JobContext& context_;
};

// Wraps a finished job as a success: the problem and the write-back list stay as a new MadeJob has
// them. MakeResize fills its MadeJob by hand because it may have texts to write back.
MadeJob Made(std::unique_ptr<BatchJob> job) {
  MadeJob made;
  made.job = std::move(job);
  return made;
}

// The watermark font as the window holds it after loading the settings file: the stored family
// and size in points, regular, without styles.
FontDescription StoredWatermarkFont(const Reader& read) {
  // The size is stored as a whole number of points; double is what the two font functions below
  // are given.
  const double points = read.Number("WaterFontSize");
  FontDescription font = MakeFontDescription(read.Text("WaterFontName"), points);
  // The pixel height is set here from the points, replacing whatever MakeFontDescription put
  // there.
  font.pixelHeight = PixelHeightFromPoints(points);
  return font;
}

// Checks run from cheap to costly: the empty text, then the picture file, then the characters
// against the fonts. The first failure ends the making, so one problem is reported at a time.
MadeJob MakeWatermark(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  const bool text = read.On("UseWaterText");
  const bool picture = read.On("UseWaterImage");
  // An empty text matters only when the text is to be drawn; a picture watermark may leave the
  // field blank.
  if (text && read.Text("WaterText").empty()) {
    read.Check("WaterText", "Please enter the watermark text and try again!");
  }
  if (picture) {
    // The cases for a missing and a too large file need no break, because Check throws. If Check
    // ever returned, a missing file would run on into the message for a large one.
    switch (CheckWatermarkPictureFile(read.Text("WaterImage"))) {
      case WatermarkPictureCheck::kMissing:
        read.Check("WaterImage", "Watermark image file does not exist, please re-select and try again!");
      case WatermarkPictureCheck::kTooLarge:
        read.Check("WaterImage", "Watermark image is too large, please try again after re-select!");
      case WatermarkPictureCheck::kAccepted:
        break;
    }
  }
  WatermarkParams params;
  // Text wins when both switches are on, although the picture file has been checked as well by
  // then. With both off the kind is kWatermarkNone and the job is still made.
  params.kind = text ? kWatermarkText : picture ? kWatermarkPicture : kWatermarkNone;
  params.text = read.Text("WaterText");
  // A font handed over in the context takes precedence, and the stored family and size are then
  // not read at all. Without one the font is built from the settings.
  params.font = context.watermarkFont ? *context.watermarkFont : StoredWatermarkFont(read);
  params.color = static_cast<Color>(read.Number("WaterFontColor"));
  params.picturePath = read.Text("WaterImage");
  params.position = read.Number("WaterPosition");
  // WaterX is read before WaterY, so when both hold bad texts the problem names WaterX.
  params.marginX = read.Int("WaterX");
  params.marginY = read.Int("WaterY");
  // A character no installed font has stops the run before its first file, naming it.
  const std::vector<char32_t> undrawable = UndrawableWatermarkCharacters(params);
  // The test takes the whole parameter set, so it has to come after the fields above are filled
  // in.
  if (!undrawable.empty()) {
    std::string message = LookupMessage(kUndrawableWatermarkText);
    const size_t at = message.find("%1");
    // The two characters of the %1 mark give way to the names of the characters. A translated
    // message without the mark is shown as it is, which is why the position is tested first.
    if (at != std::string::npos) message.replace(at, 2, CodePointNames(undrawable));
    read.Check("WaterText", message.c_str());
  }
  return Made(std::make_unique<WatermarkJob>(params));
}

// Catches its own ReadFailure instead of leaving it to MakeJob: the canvas texts to write back
// must be returned together with the problem, and MakeJob's handler starts from an empty MadeJob.
MadeJob MakeResize(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  MadeJob made;
  // An empty canvas size takes the text of its size field before any number is read; the
  // window's fields show it afterwards.
  std::string canvasWidth = read.Text("CanvasWidth");
  std::string canvasHeight = read.Text("CanvasHeight");
  // With CanvasWidth empty and ZoomWidth 800, the canvas text becomes 800 and the pair
  // CanvasWidth, 800 is noted for writing back. This happens whether or not the canvas is switched
  // on, and an empty ZoomWidth is copied as empty.
  if (canvasWidth.empty()) {
    canvasWidth = read.Text("ZoomWidth");
    made.writeBack.emplace_back("CanvasWidth", canvasWidth);
  }
  // The height is filled in on its own, so one canvas field may be typed and the other taken over.
  if (canvasHeight.empty()) {
    canvasHeight = read.Text("ZoomHeight");
    made.writeBack.emplace_back("CanvasHeight", canvasHeight);
  }
  try {
    ResizeParams p;
    p.usePercent = read.On("UsePercent");
    p.useExact = read.On("UseExact");
    // A field of the mode not chosen is greyed out and its value unused: it is never read, so it
    // can never be the reason a run fails.
    const bool exact = p.useExact && !p.usePercent;
    // Percent wins when both switches are on: with UsePercent=1 and UseExact=1, `exact` is false
    // and neither size field is read. With both off, no size and no percentage is read.
    if (exact) {
      p.width = read.Int("ZoomWidth");
      p.height = read.Int("ZoomHeight");
    }
    if (p.usePercent) p.percent = read.Float("ZoomPercent");
    p.kind = read.Number("ZoomType");
    p.useCanvas = read.On("CanvasUse");
    if (p.useCanvas) {
      // The local text is converted, not the stored one, which may still be empty. A failure is
      // reported under CanvasWidth even when the text was taken over from ZoomWidth.
      p.canvasWidth = read.Converted("CanvasWidth", nullptr, [&] { return StrToInt(canvasWidth); });
      p.canvasHeight =
          read.Converted("CanvasHeight", nullptr, [&] { return StrToInt(canvasHeight); });
    }
    p.canvasPos = read.Number("CanvasPos");
    p.canvasColor = context.canvasColor;
    // This option is copied into the parameters at construction; MakeJob hands the full output
    // options to the job afterwards.
    p.shrinkOnLoad = context.output.shrinkOnLoad;
    // The job is created as the last step of the block, so a failure in any read above leaves
    // made.job empty.
    made.job = std::make_unique<ResizeJob>(p);
  } catch (const ReadFailure& failure) {
    // The write-back list gathered before the failure stays in `made` next to the problem, unless
    // the preview rule below clears it.
    made.problem = failure.problem;
    // A preview reads the size numbers before it fills the canvas fields.
    const bool sizeNumber = failure.problem.key != "CanvasWidth" && failure.problem.key != "CanvasHeight";
    // Say the exact mode is on, ZoomWidth is abc and CanvasWidth is empty. The failure names
    // ZoomWidth, so a preview drops the copied abc, while a run keeps it and the canvas field
    // shows it. A failure naming CanvasWidth or CanvasHeight keeps the list in both cases.
    if (context.preview && sizeNumber) made.writeBack.clear();
  }
  return made;
}

MadeJob MakeFileSize(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  FileSizeParams p;
  p.quality = read.Number("JpegQuality");
  // The quality comes from the operation's own key, but requantizing is an output option shared
  // through the context.
  p.requantize = context.output.requantizeJpeg;
  return Made(std::make_unique<FileSizeJob>(p));
}

// Reads the start position in both modes and then one pair of sizes, chosen by UseCutFix.
// UseCutOffset is declared for the other radio button but not consulted here.
MadeJob MakeCrop(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  CropParams p;
  p.fixedSize = read.On("UseCutFix");
  p.cutX = read.Int("CutX");
  p.cutY = read.Int("CutY");
  // Only the size fields of the chosen mode are read: the other pair is greyed out and unused.
  if (p.fixedSize) {
    p.cutWidth = read.Int("CutWidth");
    p.cutHeight = read.Int("CutHeight");
  } else {
    // In this mode the cut is the picture's size less these two amounts, so 0 is an ordinary value
    // and their table entries carry no rule against it.
    p.widthOff = read.Int("CutWidthOffset");
    p.heightOff = read.Int("CutHeightOffset");
  }
  p.percent = read.On("UseCutPercent");
  // DispZoom is not a parameter of the crop table; it is allowed because the operation lists it
  // among its extra reads. The note goes into the problem to explain why a display setting can
  // stop a crop.
  p.scale = read.Converted("DispZoom", "the crop tab cuts at the display scale",
                           [&] { return DisplayScaleFromText(read.Text("DispZoom")); });
  p.lossless = LosslessCrop(context.output.losslessJpegCrop);
  // The callback is set when CutAuto is off and there are dialogs to ask. Otherwise it stays empty
  // and the cut goes ahead without a question.
  if (!read.On("CutAuto") && context.dialogs) {
    JobDialogs* dialogs = context.dialogs;
    // The raw pointer is copied into the callback, so the dialogs must live as long as the job.
    // Capturing `context` by reference would tie the job to an object that may be gone once it
    // runs.
    p.confirm = [dialogs](const CropConfirmRequest& request) { return dialogs->ConfirmCrop(request); };
  }
  return Made(std::make_unique<CropJob>(std::move(p)));
}

// The turn's chooser of a run in the confirmation mode (`modeKey` off): the window's, asked for
// every file. An automatic run (a recipe's automatic step beside a confirming one) asks nothing.
RotationChooser Chooser(const Reader& read, const char* modeKey) {
  const JobContext& context = read.context();
  // An empty chooser means that nobody is asked. The dialogs are tested first, so without them the
  // mode key is not read.
  if (!context.dialogs || read.On(modeKey)) return {};
  JobDialogs* dialogs = context.dialogs;
  // Holds the dialogs by pointer, as the crop's confirmation does, and with the same demand on
  // their lifetime.
  return [dialogs](int current, const std::string& source) {
    return dialogs->ChooseRotation(current, source);
  };
}

MadeJob MakeRotate(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  RotateParams params;
  params.index = read.Number("RotateIndex");
  // A negative index such as -1 means no direction is chosen. That stops an automatic run, but a
  // confirming one may go on, as its chooser can supply the turn, and a preview goes on without a
  // message.
  if (params.index < 0 && read.On("RotateAuto") && !context.preview) {
    read.Check("RotateIndex", "Please select the rotation direction and try again!");
  }
  params.choose = Chooser(read, "RotateAuto");
  return Made(std::make_unique<RotateJob>(std::move(params)));
}

// Shares RotateParams and Chooser with MakeRotate but does not test for a negative index. An
// AdjustIndex outside its range is reported by WhyNothingIsWritten through the rule in its table
// entry.
MadeJob MakeStraighten(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  RotateParams params;
  params.index = read.Number("AdjustIndex");
  params.choose = Chooser(read, "AdjustAuto");
  return Made(std::make_unique<StraightenJob>(std::move(params)));
}

MadeJob MakeColour(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  ColourParams p;
  // The depth switch is tested first, so it wins when both are on; with both off the mode is
  // kNone.
  p.mode = read.On("UseColorBit")      ? ColourMode::kDepth
           : read.On("UseColorChange") ? ColourMode::kReplace
                                       : ColourMode::kNone;
  p.depthIndex = read.Number("ColorBit");
  // The stored number is an index into the named colours, not a colour value, unlike
  // WaterFontColor.
  p.from = NamedColorAt(read.Number("ColorOrg"));
  p.to = NamedColorAt(read.Number("ColorNew"));
  if (JobDialogs* dialogs = context.dialogs) {
    // The mode is copied out because `p` is moved into the job below; the callback keeps its own
    // copy to offer the dialogs each time it is called.
    const ColourMode chosen = p.mode;
    p.currentMode = [dialogs, chosen] { return dialogs->ColourModeNow(chosen); };
  }
  return Made(std::make_unique<ColourJob>(std::move(p)));
}

MadeJob MakeOutline(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  OutlineParams p;
  p.margin = read.Int("OutlineEdge");
  // Going through Converted turns a colour text that does not parse into a problem naming
  // OutlineColor. OutlineEdge is read earlier and so is reported first when both are bad.
  p.background = read.Converted("OutlineColor", nullptr,
                                [&] { return ParseOutlineColor(read.Text("OutlineColor")); });
  return Made(std::make_unique<OutlineJob>(p));
}

MadeJob MakeCombine(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  // Comes before the coordinates are read, so a missing background is reported ahead of a bad
  // CombineX or CombineY. The table's default is empty, so untouched settings end here.
  if (read.Text("CombineBackFile").empty()) {
    read.Check("CombineBackFile", kNoBackgroundMessage);
  }
  CombineParams params;
  params.background = read.Text("CombineBackFile");
  params.x = read.Int("CombineX");
  params.y = read.Int("CombineY");
  return Made(std::make_unique<CombineJob>(params));
}

// The three keys are declared by SharpenParameters, which is defined with the operation and not in
// the tables below. Renaming one there without changing it here makes Reader throw a logic_error.
MadeJob MakeSharpen(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  SharpenParams params;
  params.amount = read.Number("SharpenAmount");
  params.radius = read.Number("SharpenRadius");
  params.threshold = read.Number("SharpenThreshold");
  return Made(std::make_unique<SharpenJob>(params));
}

using K = SettingKind;
using A = SettingApply;
using T = ParamType;
using W = WritesNothing::Rule;

constexpr const char* kWaterTextDefault = "Korvane Studio(http://www.korvane.example/)";
// The font a new window's watermark font has: the platform's default font as Qt gives it without
// a desktop's own choice.
constexpr const char* kPlatformFontName = "Sans Serif";
// Kept as text because designValue takes text. It is the size before any settings are applied,
// while the stored default of WaterFontSize is 12.
constexpr const char* kPlatformFontSize = "9";

// Designated initializers must follow the order in which Parameter declares its fields; a field
// left out keeps its default. For a choice, `high` has to stay one below the number of choices:
// WaterPosition has seven, so it runs from 0 to 6, and 2 is top-right. WaterTrans is declared here
// although MakeWatermark does not read it.
std::vector<Parameter> WatermarkParameters() {
  return {
      {.key = "UseWaterText", .defaultValue = "1", .apply = A::Radio, .control = "rbText",
       .partner = "rbImage", .type = T::kBoolean, .caption = "水印文字：",
       .description = "draws the watermark text (UseWaterImage=1 draws the picture instead)",
       .position = 4},
      {.key = "UseWaterImage", .apply = A::Radio, .control = "rbImage", .partner = "rbText",
       .type = T::kBoolean, .caption = "水印图片：",
       .description = "draws the watermark picture WaterImage", .position = 5},
      {.key = "WaterText", .kind = K::Text, .defaultValue = kWaterTextDefault,
       .control = "edtWaterText", .type = T::kText, .caption = "水印文字：",
       .description = "the text drawn on every picture", .position = 6},
      {.key = "WaterImage", .kind = K::Text, .defaultValue = "", .control = "edtWaterImage",
       .type = T::kFile, .caption = "水印图片：",
       .description = "the picture drawn on every picture (its width x height at most 17000)",
       .position = 7},
      {.key = "WaterPosition", .apply = A::ItemIndex, .control = "cbbPos", .low = 0, .high = 6,
       .type = T::kChoice,
       .choices = {"bottom-right", "bottom-left", "top-right", "top-left", "bottom-middle",
                   "top-middle", "middle"},
       .caption = "位置：", .description = "where the watermark goes", .position = 8},
      {.key = "WaterX", .kind = K::Text, .defaultValue = "10", .control = "edtX",
       .type = T::kInteger, .caption = "X：",
       .description = "pixels between the watermark and the left or right edge", .position = 9},
      {.key = "WaterY", .kind = K::Text, .defaultValue = "10", .control = "edtY",
       .type = T::kInteger, .caption = "Y：",
       .description = "pixels between the watermark and the top or bottom edge", .position = 10},
      {.key = "WaterTrans", .kind = K::Text, .defaultValue = "50", .apply = A::EditTextThenSpin,
       .control = "edtTrans", .partner = "udTrans", .designValue = "1", .low = 0, .high = 100,
       .type = T::kInteger, .caption = "透明度：",
       .description = "transparency field kept in the file; the watermark is drawn opaque",
       .position = 11},
      {.key = "WaterFontName", .kind = K::Text, .defaultValue = "宋体", .apply = A::FontName,
       .control = "watermarkFont", .designValue = kPlatformFontName, .type = T::kFont,
       .caption = "设置字体", .description = "font family of the watermark text",
       .position = 12},
      {.key = "WaterFontSize", .defaultValue = "12", .apply = A::FontSize,
       .control = "watermarkFont", .designValue = kPlatformFontSize, .type = T::kInteger, .caption = "设置字体",
       .description = "size of the watermark text in points", .position = 13},
      {.key = "WaterFontColor", .apply = A::FontColor, .control = "watermarkFont",
       .type = T::kColour, .caption = "设置字体",
       .description = "colour of the watermark text, 0x00BBGGRR (0 black, 255 red)",
       .position = 14},
  };
}

std::vector<Parameter> ResizeParameters() {
  // Holds under the same condition as `exact` in MakeResize: UseExact on and UsePercent off. Both
  // size fields share it, so with UseExact=1, UsePercent=0 and ZoomWidth=0 the answer is that
  // ZoomWidth is '0', not above 0. In percent mode the same 0 is passed over.
  const WritesNothing exactSize = {.rule = W::kNotAboveZero, .whenOn = {"UseExact"},
                                   .whenOff = {"UsePercent"}};
  return {
      {.key = "UsePercent", .defaultValue = "1", .apply = A::Radio, .control = "rbPer",
       .partner = "rbExact", .type = T::kBoolean, .caption = "百分比缩放：",
       .description = "scales by ZoomPercent (UseExact=1 scales to the exact size instead)",
       .position = 17},
      {.key = "UseExact", .apply = A::Radio, .control = "rbExact", .partner = "rbPer",
       .type = T::kBoolean, .caption = "精确缩放：",
       .description = "scales to ZoomWidth x ZoomHeight as ZoomType says", .position = 18},
      {.key = "ZoomWidth", .kind = K::Text, .defaultValue = "", .control = "edtWidth",
       .type = T::kInteger, .caption = "宽度：",
       .description = "width of the exact size in pixels (read in percent mode too)",
       .position = 19, .writesNothing = exactSize, .mayBeEmpty = true},
      {.key = "ZoomHeight", .kind = K::Text, .defaultValue = "", .control = "edtHeight",
       .type = T::kInteger, .caption = "高度：",
       .description = "height of the exact size in pixels (read in percent mode too)",
       .position = 20, .writesNothing = exactSize, .mayBeEmpty = true},
      {.key = "ZoomPercent", .kind = K::Text, .defaultValue = "100",
       .apply = A::EditTextThenSpin, .control = "edtPer", .partner = "udZoom",
       .designValue = "1", .low = 1, .high = 100, .keepsTextAboveRange = true, .aboveZero = true,
       .type = T::kDecimal, .caption = "百分比缩放：",
       .description = "the new size in per cent of the old (above 100 enlarges)",
       .position = 21,
       .writesNothing = {.rule = W::kNotAboveZero, .whenOn = {"UsePercent"}}},
      {.key = "CanvasWidth", .kind = K::Text, .defaultValue = "", .control = "edtCvWidth",
       .type = T::kInteger, .caption = "画布宽度：",
       .description = "canvas width in pixels; empty takes ZoomWidth", .position = 22,
       .mayBeEmpty = true},
      {.key = "CanvasHeight", .kind = K::Text, .defaultValue = "", .control = "edtCvHeight",
       .type = T::kInteger, .caption = "画布高度：",
       .description = "canvas height in pixels; empty takes ZoomHeight", .position = 23,
       .mayBeEmpty = true},
      {.key = "CanvasPos", .apply = A::ItemIndex, .control = "cmbCvPos", .low = 0, .high = 8,
       .type = T::kChoice,
       .choices = {"centre", "right-middle", "left-middle", "bottom-right", "bottom-left",
                   "top-right", "top-left", "top-middle", "bottom-middle"},
       .caption = "图像在画布位置：", .description = "where the scaled picture sits on the canvas",
       .position = 24},
      {.key = "ZoomType", .apply = A::ItemIndex, .control = "cmbZoomType", .low = 0, .high = 2,
       .type = T::kChoice, .choices = {"exact", "by-width", "by-height"},
       .caption = "精确缩放类型：",
       .description = "the exact size as given, or by width or height keeping proportions",
       .position = 26},
      {.key = "CanvasUse", .apply = A::CheckBox, .control = "chkCanvas", .type = T::kBoolean,
       .caption = "调整画布大小",
       .description = "places the scaled picture on a canvas of CanvasWidth x CanvasHeight",
       .position = 27},
  };
}

// Position 25 lies between CanvasPos at 24 and ZoomType at 26 in the resize table: the positions
// are one numbering across the operations, so a new entry must not reuse a number from another
// table.
std::vector<Parameter> FileSizeParameters() {
  return {
      {.key = "JpegQuality", .defaultValue = "100", .apply = A::TrackBar, .control = "tbQuality",
       .low = 1, .high = 100, .type = T::kInteger,
       .caption = "<<文件大小越小  |  图片质量越好>>",
       .description = "JPEG quality the pictures are encoded at (smaller files below)",
       .position = 25},
  };
}

std::vector<Parameter> CropParameters() {
  // Given to CutWidth and CutHeight, the pair MakeCrop reads when UseCutFix is on. With the
  // offsets in use a 0 in these fields is of no consequence, and the rule does not apply.
  const WritesNothing fixedSize = {.rule = W::kNotAboveZero, .whenOn = {"UseCutFix"}};
  return {
      {.key = "CutWidth", .kind = K::Text, .defaultValue = "100", .control = "edtCutWidth",
       .designValue = "500", .type = T::kInteger, .caption = "固定宽与高度：",
       .description = "width of the fixed cut in pixels (or per cent)", .position = 28,
       .writesNothing = fixedSize},
      {.key = "CutHeight", .kind = K::Text, .defaultValue = "100", .control = "edtCutHeight",
       .designValue = "500", .type = T::kInteger, .caption = "固定宽与高度：",
       .description = "height of the fixed cut in pixels (or per cent)", .position = 29,
       .writesNothing = fixedSize},
      {.key = "CutX", .kind = K::Text, .control = "edtCutX", .type = T::kInteger,
       .caption = "截取开始位置：", .description = "left edge of the cut in pixels (or per cent)",
       .position = 30},
      {.key = "CutY", .kind = K::Text, .control = "edtCutY", .type = T::kInteger,
       .caption = "截取开始位置：", .description = "top edge of the cut in pixels (or per cent)",
       .position = 31},
      {.key = "CutWidthOffset", .kind = K::Text, .control = "edtWidthOff", .type = T::kInteger,
       .caption = "宽与高度减少：",
       .description = "pixels (or per cent) the width is reduced by", .position = 32},
      {.key = "CutHeightOffset", .kind = K::Text, .control = "edtHeightOff",
       .type = T::kInteger, .caption = "宽与高度减少：",
       .description = "pixels (or per cent) the height is reduced by", .position = 33},
      {.key = "UseCutFix", .defaultValue = "1", .apply = A::Radio, .control = "rbCutFix",
       .partner = "rbCutOffset", .type = T::kBoolean, .caption = "固定宽与高度：",
       .description = "cuts CutWidth x CutHeight (else the size reduced by the offsets)",
       .position = 34},
      {.key = "UseCutOffset", .apply = A::Radio, .control = "rbCutOffset", .partner = "rbCutFix",
       .type = T::kBoolean, .caption = "宽与高度减少：",
       .description = "cuts the size reduced by CutWidthOffset x CutHeightOffset",
       .position = 35},
      {.key = "UseCutPercent", .apply = A::CheckBox, .control = "chkPercent",
       .type = T::kBoolean, .caption = "使用百分比数据",
       .description = "reads the cut's numbers as per cent of the picture's size",
       .position = 36},
      {.key = "CutAuto", .defaultValue = "1", .apply = A::RadioAutoElseMan,
       .control = "rbCutAuto", .partner = "rbCutMan", .type = T::kBoolean,
       .caption = "自动截取",
       .description = "cuts without asking (0 confirms each file; the runner runs it as 1)",
       .position = 37},
  };
}

// The designValue -1 stands for no choice and lies below `low`. No writesNothing rule is attached,
// as MakeRotate itself rejects a negative index in an automatic run.
std::vector<Parameter> RotateParameters() {
  return {
      {.key = "RotateIndex", .apply = A::ItemIndex, .control = "cbbRota", .designValue = "-1",
       .low = 0, .high = 4, .type = T::kChoice,
       .choices = {"left", "right", "half", "flip-horizontal", "flip-vertical"},
       .caption = "旋转方向：",
       .description = "quarter turn left or right, half turn, or a mirror image",
       .position = 43},
      {.key = "RotateAuto", .defaultValue = "1", .apply = A::RadioAutoElseMan,
       .control = "rbRotaAuto", .partner = "rbRotaMan", .type = T::kBoolean,
       .caption = "自动旋转",
       .description = "turns without asking (0 asks for each file; the runner runs it as 1)",
       .position = 44},
  };
}

// The AdjustIndex rule has no switches, so it applies in every mode. The word in `nothing`
// completes its message: an index of -1 or 2 gives "AdjustIndex chooses no correction".
std::vector<Parameter> StraightenParameters() {
  return {
      {.key = "AdjustIndex", .apply = A::ItemIndex, .control = "cbbAdjust", .designValue = "-1",
       .low = 0, .high = 1, .type = T::kChoice, .choices = {"horizontal", "vertical"},
       .caption = "校正方向：", .description = "the correction made", .position = 45,
       .writesNothing = {.rule = W::kOutsideRange, .nothing = "correction"}},
      {.key = "AdjustAuto", .defaultValue = "1", .apply = A::RadioAutoElseMan,
       .control = "rbAdjAuto", .partner = "rbAdjMan", .type = T::kBoolean,
       .caption = "自动校正",
       .description = "corrects without asking (0 asks for each file; the runner runs it as 1)",
       .position = 46},
  };
}

// The colour pickers' items: the 50 named colours in their fixed order.
std::vector<const char*> ColourNames() {
  std::vector<const char*> names;
  // The order of this list matters, as a stored ColorOrg or ColorNew is a position in it. Pointers
  // to the names are kept, not copies.
  for (const NamedColor& colour : NamedColors()) names.push_back(colour.name);
  return names;
}

// The two pickers have `high` written out as 49 while their choices come from ColourNames, so a
// change to the number of named colours has to be made in both places.
std::vector<Parameter> ColourParameters() {
  return {
      {.key = "UseColorBit", .defaultValue = "1", .apply = A::Radio, .control = "rbColorBit",
       .partner = "rbColorChange", .type = T::kBoolean, .caption = "降低颜色位数到：",
       .description = "reduces the colour depth to ColorBit", .position = 38},
      {.key = "UseColorChange", .apply = A::Radio, .control = "rbColorChange",
       .partner = "rbColorBit", .type = T::kBoolean, .caption = "修改背景颜色：",
       .description = "replaces the colour ColorOrg by ColorNew", .position = 39},
      {.key = "ColorBit", .apply = A::ItemIndex, .control = "cbbColorBit", .designValue = "-1",
       .low = 0, .high = 5, .type = T::kChoice,
       .choices = {"1-bit", "4-bit", "8-bit", "16-bit", "24-bit", "32-bit"},
       .caption = "降低颜色位数到：", .description = "the colour depth pictures are reduced to",
       .position = 40},
      {.key = "ColorOrg", .apply = A::ItemIndex, .control = "clrbxOrg", .low = 0, .high = 49,
       .type = T::kChoice, .choices = ColourNames(), .caption = "修改背景颜色：",
       .description = "the colour replaced, one of the pickers' 50 colours", .position = 41},
      {.key = "ColorNew", .apply = A::ItemIndex, .control = "clrbxNew", .low = 0, .high = 49,
       .type = T::kChoice, .choices = ColourNames(), .caption = "修改为：",
       .description = "the colour put in its place", .position = 42},
  };
}

// OutlineColor is a colour kept as text and parsed when the job is made, so a bad one becomes a
// problem of that job. WaterFontColor has the same type but is read as a plain number.
std::vector<Parameter> OutlineParameters() {
  return {
      {.key = "OutlineColor", .kind = K::Text, .defaultValue = "0xFFFFFF",
       .control = "edtOutColor", .type = T::kColour, .caption = "背景颜色：",
       .description = "the background colour cut away around the content", .position = 47},
      {.key = "OutlineEdge", .kind = K::Text, .control = "edtOutEdge", .designValue = "3",
       .type = T::kInteger, .caption = "无效边距：",
       .description = "pixels of background kept around the content", .position = 48},
  };
}

std::vector<Parameter> CombineParameters() {
  return {
      {.key = "CombineBackFile", .kind = K::Text, .defaultValue = "", .control = "edtCombinePic",
       .type = T::kFile, .caption = "背景图片：",
       .description = "the background picture each picture is pasted onto", .position = 49},
      {.key = "CombineX", .kind = K::Text, .defaultValue = "100", .control = "edtCombineX",
       .type = T::kInteger, .caption = "X：",
       .description = "left edge of the picture on the background in pixels", .position = 50},
      {.key = "CombineY", .kind = K::Text, .defaultValue = "100", .control = "edtCombineY",
       .type = T::kInteger, .caption = "Y：",
       .description = "top edge of the picture on the background in pixels", .position = 51},
  };
}

// The operations with their keys filled in from their parameters and reads.
std::vector<Operation> Declared(std::vector<Operation> operations) {
  // The loop takes each operation by reference, since it fills the keys in place; a copy would
  // leave the returned list without them.
  for (Operation& operation : operations) {
    for (const Parameter& p : operation.params) operation.keys.push_back(p.key);
    // These are keys an operation uses but does not own, such as DispZoom for the crop.
    // Reader.Text accepts them, while the parameter lists do not show them.
    for (const char* key : operation.reads) operation.keys.push_back(key);
  }
  return operations;
}

const std::vector<Operation>& DeclaredOperations() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together. The list is const and is not rebuilt, so pointers to its operations and parameters
  // stay valid until the program ends. The short entries go by field order: name, page, title,
  // parameters, extra reads, automatic key, making function.
  static const std::vector<Operation> operations = Declared({
      {"watermark", PageOfOperation("watermark"), "text or picture watermark",
       WatermarkParameters(), {}, nullptr, &MakeWatermark},
      {"resize", PageOfOperation("resize"), "resize and canvas", ResizeParameters(), {}, nullptr,
       &MakeResize},
      {"filesize", PageOfOperation("filesize"), "file-size reduction (JPEG)",
       FileSizeParameters(), {}, nullptr, &MakeFileSize},
      {"crop", PageOfOperation("crop"), "crop", CropParameters(), {"DispZoom"}, "CutAuto",
       &MakeCrop},
      {"rotate", PageOfOperation("rotate"), "rotate and flip", RotateParameters(), {},
       "RotateAuto", &MakeRotate},
      {"straighten", PageOfOperation("straighten"), "straighten (a hidden page)",
       StraightenParameters(), {}, "AdjustAuto", &MakeStraighten},
      {"colour", PageOfOperation("colour"), "colour depth and colour replacement",
       ColourParameters(), {}, nullptr, &MakeColour},
      {"outline", PageOfOperation("outline"), "outline crop", OutlineParameters(), {}, nullptr,
       &MakeOutline},
      {"combine", PageOfOperation("combine"), "combine onto a background", CombineParameters(),
       {}, nullptr, &MakeCombine},
      {.name = "sharpen", .page = PageOfOperation("sharpen"), .title = "sharpen (unsharp mask)",
       .params = SharpenParameters(), .reads = {}, .autoKey = nullptr, .make = &MakeSharpen,
       .caption = "锐化"},
  });
  return operations;
}

}  // namespace

const std::vector<Operation>& Operations() { return DeclaredOperations(); }

// The comparison is exact, capitals included: "Crop" finds nothing. The result is nullptr for an
// unknown name, so callers must test it.
const Operation* FindOperation(const std::string& name) {
  for (const Operation& operation : Operations()) {
    if (name == operation.name) return &operation;
  }
  return nullptr;
}

// Gives the first operation in table order with that page, or nullptr when no operation has it.
const Operation* OperationOfPage(int page) {
  for (const Operation& operation : Operations()) {
    if (operation.page == page) return &operation;
  }
  return nullptr;
}

std::string OperationNames() {
  std::string names;
  for (const Operation& operation : Operations()) {
    // The separator goes in front of each name but the first, giving "watermark, resize, filesize"
    // and so on in table order, with no comma at the end.
    if (!names.empty()) names += ", ";
    names += operation.name;
  }
  return names;
}

// Groups come in a fixed order: the window's keys, one group per operation in table order, then
// the output options.
std::vector<ParameterGroup> ParameterGroups() {
  std::vector<ParameterGroup> groups;
  auto add = [&groups](std::string name, std::string title, const std::vector<Parameter>& params) {
    ParameterGroup group{std::move(name), std::move(title), {}};
    // Stores the address of the caller's element, not a copy. Each list passed to `add` must
    // therefore outlive the returned groups; a temporary vector would leave them pointing at freed
    // memory.
    for (const Parameter& p : params) group.params.push_back(&p);
    groups.push_back(std::move(group));
  };
  add("window", "the file search, the output folder, the preview and the page", WindowKeys());
  for (const Operation& operation : Operations()) add(operation.name, operation.title, operation.params);
  add("output", "output options of every tab", OutputParameters());
  return groups;
}

// Goes through the parameters in table order and returns the first reason found as a sentence, or
// an empty string when no rule applies. It reads the values directly, without Reader, and makes no
// job.
std::string WhyNothingIsWritten(const Operation& operation, const SettingsValues& values) {
  // The same test as Reader::On: anything but 0 is on.
  auto on = [&values](const char* key) { return StrToInt(values.Text(key)) != 0; };
  for (const Parameter& p : operation.params) {
    const WritesNothing& rule = p.writesNothing;
    if (rule.rule == WritesNothing::Rule::kNever) continue;
    // For an empty list all_of is true, so a rule without whenOn, such as that of AdjustIndex, is
    // not held back here.
    if (!std::all_of(rule.whenOn.begin(), rule.whenOn.end(), on)) continue;
    // For an empty list any_of is false, so a rule without whenOff goes on to the test of its
    // value. For ZoomWidth, UsePercent=1 ends the check at this point.
    if (std::any_of(rule.whenOff.begin(), rule.whenOff.end(), on)) continue;
    const std::string& text = values.Text(p.key);
    const std::string is = std::string(p.key) + " is '" + text + "', not above 0";
    if (rule.rule == WritesNothing::Rule::kOutsideRange) {
      const int index = StrToInt(text);
      // Both ends belong to the range: with low 0 and high 1, the indexes 0 and 1 pass while -1
      // and 2 are reported.
      if (index < p.low || index > p.high) return std::string(p.key) + " chooses no " + rule.nothing;
      continue;
    }
    // A text that is no number is left to the making of the job, which names that problem.
    if (p.type == ParamType::kDecimal) {
      long double number = 0;
      // Decimal fields are read as decimals so that 0.5 per cent counts as above 0. Written as
      // !(number > 0), the test would also report a value that is not a number at all.
      if (TryStrToFloat(text, number) && !(number > 0)) return is;
    } else {
      int number = 0;
      // Whole-number fields are reported from 0 downwards: a CutWidth of 0 or -5 gives a reason, 1
      // does not.
      if (TryStrToInt(text, number) && number <= 0) return is;
    }
  }
  return {};
}

// The single way from an operation to a job. ReadFailure ends here and becomes a returned problem;
// other exceptions, such as the logic_error for an undeclared key, go on to the caller.
MadeJob MakeJob(const Operation& operation, const JobContext& context) {
  try {
    MadeJob made = operation.make(operation, context);
    // The job may be missing even without an exception, as MakeResize returns its problem in the
    // normal way, so the pointer is tested before use. Setting the output options here spares each
    // making function from doing it.
    if (made.job) made.job->SetOutputOptions(context.output);
    return made;
  } catch (const ReadFailure& failure) {
    // Starts from a new MadeJob, so a failed making returns the problem with no job and nothing to
    // write back.
    MadeJob made;
    made.problem = failure.problem;
    return made;
  }
}

}  // namespace tessaly
