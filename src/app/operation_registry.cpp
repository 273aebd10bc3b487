#include "app/operation_registry.h"

#include <algorithm>
#include <stdexcept>

#include "imaging/image_file.h"
#include "imaging/photo_data.h"
#include "imaging/preview.h"
#include "operations/combine.h"
#include "operations/filesize.h"
#include "operations/outline.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "operations/straighten.h"
#include "operations/watermark.h"
#include "platform/errors.h"
#include "platform/numbers.h"

namespace tessaly {

CropConfirmAnswer JobDialogs::ConfirmCrop(const CropConfirmRequest& request) {
  return {request.rect.x, request.rect.y, ExtractFileName(request.sourcePath)};
}

int JobDialogs::ChooseRotation(int current, const std::string&) { return current; }

ColourMode JobDialogs::ColourModeNow(ColourMode chosen) { return chosen; }

namespace {

// A value that could not be read: ends the making of a job as a problem naming its key.
struct ReadFailure {
  JobProblem problem;
};

// The settings of one operation, read as its tab reads its controls: only the keys the operation
// declares, numbers with the class library's conversion errors.
class Reader {
 public:
  Reader(const Operation& operation, const JobContext& context)
      : operation_(operation), context_(context) {}

  const std::string& Text(const char* key) const {
    const bool declared = std::any_of(operation_.keys.begin(), operation_.keys.end(),
                                      [key](const char* k) { return SameName(k, key); });
    if (!declared) {
      throw std::logic_error(std::string("the ") + operation_.name + " operation reads " + key +
                             " without declaring it");
    }
    return context_.values.Text(key);
  }
  template <class F>
  auto Converted(const char* key, const char* note, F read) const {
    try {
      return read();
    } catch (const ConversionError& error) {
      throw ReadFailure{{JobProblem::Kind::kConversion, key, error.what(), note ? note : ""}};
    }
  }
  // A number typed into an edit; a text that is none is a conversion problem.
  int Int(const char* key, const char* note = nullptr) const {
    return Converted(key, note, [&] { return StrToInt(Text(key)); });
  }
  float Float(const char* key, const char* note = nullptr) const {
    return Converted(key, note, [&] { return float(StrToFloat(Text(key))); });
  }
  // An integer key (a check box, a radio button, an item index): always a number.
  int Number(const char* key) const { return StrToInt(Text(key)); }
  bool On(const char* key) const { return Number(key) != 0; }

  [[noreturn]] void Check(const char* key, const char* message) const {
    throw ReadFailure{{JobProblem::Kind::kCheck, key, message, ""}};
  }

  const JobContext& context() const { return context_; }

 private:
  const Operation& operation_;
  const JobContext& context_;
};

MadeJob Made(std::unique_ptr<BatchJob> job) {
  MadeJob made;
  made.job = std::move(job);
  return made;
}

// The watermark font as the window holds it after loading the settings file: the stored family
// and size in points, regular, without styles.
FontDescription StoredWatermarkFont(const Reader& read) {
  const double points = read.Number("WaterFontSize");
  FontDescription font = MakeFontDescription(read.Text("WaterFontName"), points);
  font.pixelHeight = PixelHeightFromPoints(points);
  return font;
}

MadeJob MakeWatermark(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  const bool text = read.On("UseWaterText");
  const bool picture = read.On("UseWaterImage");
  if (text && read.Text("WaterText").empty()) {
    read.Check("WaterText", "Please enter the watermark text and try again!");
  }
  if (picture) {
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
  params.kind = text ? kWatermarkText : picture ? kWatermarkPicture : kWatermarkNone;
  params.text = read.Text("WaterText");
  params.font = context.watermarkFont ? *context.watermarkFont : StoredWatermarkFont(read);
  params.color = static_cast<Color>(read.Number("WaterFontColor"));
  params.picturePath = read.Text("WaterImage");
  params.position = read.Number("WaterPosition");
  params.marginX = read.Int("WaterX");
  params.marginY = read.Int("WaterY");
  return Made(std::make_unique<WatermarkJob>(params));
}

MadeJob MakeResize(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  MadeJob made;
  // An empty canvas size takes the text of its size field before any number is read; the
  // window's fields show it afterwards.
  std::string canvasWidth = read.Text("CanvasWidth");
  std::string canvasHeight = read.Text("CanvasHeight");
  if (canvasWidth.empty()) {
    canvasWidth = read.Text("ZoomWidth");
    made.writeBack.emplace_back("CanvasWidth", canvasWidth);
  }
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
    if (exact) {
      p.width = read.Int("ZoomWidth");
      p.height = read.Int("ZoomHeight");
    }
    if (p.usePercent) p.percent = read.Float("ZoomPercent");
    p.kind = read.Number("ZoomType");
    p.useCanvas = read.On("CanvasUse");
    if (p.useCanvas) {
      p.canvasWidth = read.Converted("CanvasWidth", nullptr, [&] { return StrToInt(canvasWidth); });
      p.canvasHeight =
          read.Converted("CanvasHeight", nullptr, [&] { return StrToInt(canvasHeight); });
    }
    p.canvasPos = read.Number("CanvasPos");
    p.canvasColor = context.canvasColor;
    p.shrinkOnLoad = ActiveOutputOptions().shrinkOnLoad;
    made.job = std::make_unique<ResizeJob>(p);
  } catch (const ReadFailure& failure) {
    made.problem = failure.problem;
  }
  return made;
}

MadeJob MakeFileSize(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  FileSizeParams p;
  p.quality = read.Number("JpegQuality");
  p.requantize = ActiveOutputOptions().requantizeJpeg;
  return Made(std::make_unique<FileSizeJob>(p));
}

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
    p.widthOff = read.Int("CutWidthOffset");
    p.heightOff = read.Int("CutHeightOffset");
  }
  p.percent = read.On("UseCutPercent");
  p.scale = read.Converted("DispZoom", "the crop tab cuts at the display scale",
                           [&] { return DisplayScaleFromText(read.Text("DispZoom")); });
  p.lossless = LosslessCrop(ActiveOutputOptions().losslessJpegCrop);
  if (!read.On("CutAuto") && context.dialogs) {
    JobDialogs* dialogs = context.dialogs;
    p.confirm = [dialogs](const CropConfirmRequest& request) { return dialogs->ConfirmCrop(request); };
  }
  return Made(std::make_unique<CropJob>(std::move(p)));
}

// The turn's chooser of a run: the window's, asked for every file.
RotationChooser Chooser(const JobContext& context) {
  if (!context.dialogs) return {};
  JobDialogs* dialogs = context.dialogs;
  return [dialogs](int current, const std::string& source) {
    return dialogs->ChooseRotation(current, source);
  };
}

MadeJob MakeRotate(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  RotateParams params;
  params.index = read.Number("RotateIndex");
  if (params.index < 0 && read.On("RotateAuto")) {
    read.Check("RotateIndex", "Please select the rotation direction and try again!");
  }
  params.choose = Chooser(context);
  return Made(std::make_unique<RotateJob>(std::move(params)));
}

MadeJob MakeStraighten(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  RotateParams params;
  params.index = read.Number("AdjustIndex");
  params.choose = Chooser(context);
  return Made(std::make_unique<StraightenJob>(std::move(params)));
}

MadeJob MakeColour(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  ColourParams p;
  p.mode = read.On("UseColorBit")      ? ColourMode::kDepth
           : read.On("UseColorChange") ? ColourMode::kReplace
                                       : ColourMode::kNone;
  p.depthIndex = read.Number("ColorBit");
  p.from = NamedColorAt(read.Number("ColorOrg"));
  p.to = NamedColorAt(read.Number("ColorNew"));
  if (JobDialogs* dialogs = context.dialogs) {
    const ColourMode chosen = p.mode;
    p.currentMode = [dialogs, chosen] { return dialogs->ColourModeNow(chosen); };
  }
  return Made(std::make_unique<ColourJob>(std::move(p)));
}

MadeJob MakeOutline(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  OutlineParams p;
  p.margin = read.Int("OutlineEdge");
  p.background = read.Converted("OutlineColor", nullptr,
                                [&] { return ParseOutlineColor(read.Text("OutlineColor")); });
  return Made(std::make_unique<OutlineJob>(p));
}

MadeJob MakeCombine(const Operation& self, const JobContext& context) {
  const Reader read(self, context);
  if (read.Text("CombineBackFile").empty()) {
    read.Check("CombineBackFile", "请选择合成用的背景图片文件后再试!");
  }
  CombineParams params;
  params.background = read.Text("CombineBackFile");
  params.x = read.Int("CombineX");
  params.y = read.Int("CombineY");
  return Made(std::make_unique<CombineJob>(params));
}

const std::vector<Operation> kOperations = {
    {"watermark", PageOfOperation("watermark"),
     {"UseWaterText", "UseWaterImage", "WaterText", "WaterImage", "WaterFontName", "WaterFontSize",
      "WaterFontColor", "WaterPosition", "WaterX", "WaterY"},
     nullptr, &MakeWatermark},
    {"resize", PageOfOperation("resize"),
     {"UsePercent", "UseExact", "ZoomWidth", "ZoomHeight", "ZoomPercent", "ZoomType", "CanvasUse",
      "CanvasWidth", "CanvasHeight", "CanvasPos"},
     nullptr, &MakeResize},
    {"filesize", PageOfOperation("filesize"), {"JpegQuality"}, nullptr, &MakeFileSize},
    {"crop", PageOfOperation("crop"),
     {"CutX", "CutY", "CutWidth", "CutHeight", "CutWidthOffset", "CutHeightOffset", "UseCutFix",
      "UseCutPercent", "DispZoom", "CutAuto"},
     "CutAuto", &MakeCrop},
    {"rotate", PageOfOperation("rotate"), {"RotateIndex", "RotateAuto"}, "RotateAuto", &MakeRotate},
    {"straighten", PageOfOperation("straighten"), {"AdjustIndex", "AdjustAuto"}, "AdjustAuto", &MakeStraighten},
    {"colour", PageOfOperation("colour"), {"UseColorBit", "UseColorChange", "ColorBit", "ColorOrg", "ColorNew"}, nullptr,
     &MakeColour},
    {"outline", PageOfOperation("outline"), {"OutlineEdge", "OutlineColor"}, nullptr, &MakeOutline},
    {"combine", PageOfOperation("combine"), {"CombineBackFile", "CombineX", "CombineY"}, nullptr, &MakeCombine},
};

}  // namespace

const std::vector<Operation>& Operations() { return kOperations; }

const Operation* FindOperation(const std::string& name) {
  for (const Operation& operation : kOperations) {
    if (name == operation.name) return &operation;
  }
  return nullptr;
}

const Operation* OperationOfPage(int page) {
  for (const Operation& operation : kOperations) {
    if (operation.page == page) return &operation;
  }
  return nullptr;
}

std::string OperationNames() {
  std::string names;
  for (const Operation& operation : kOperations) {
    if (!names.empty()) names += ", ";
    names += operation.name;
  }
  return names;
}

MadeJob MakeJob(const Operation& operation, const JobContext& context) {
  try {
    return operation.make(operation, context);
  } catch (const ReadFailure& failure) {
    MadeJob made;
    made.problem = failure.problem;
    return made;
  }
}

}  // namespace tessaly
