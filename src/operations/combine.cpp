#include "operations/combine.h"

#include "imaging/image_file.h"
#include "platform/errors.h"
#include "platform/kit_ops.h"

namespace tessaly {

int CombineOutputType(const std::string& backgroundPath, const KitImage& background) {
  if (!background.valid()) return kKitNone;
  // A chosen output format holds for the combined pictures too.
  if (const std::string chosen = ChosenOutputExt(); !chosen.empty()) return KitTypeByExt(chosen);
  const int named = KitTypeByExt(LowerExt(backgroundPath));
  // A background whose extension names no format is written in the format its content had, so
  // no output file is ever left empty.
  return named != kKitNone ? named : background.sourceType();
}

void CombineOnto(KitImage& result, const KitImage& picture, int x, int y) {
  PasteWithAlpha(result, picture, x, y);
}

void CombineJob::Prepare() {
  background_.Empty();
  LoadKitByExt(params_.background, background_);
  outputType_ = CombineOutputType(params_.background, background_);
  prepared_ = true;
}

void CombineJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  if (!prepared_) Prepare();
  if (!background_.valid()) {  // no background: nothing is written, the entry still counts
    SkipQuietly("not written: the background picture \"" + params_.background +
                "\" cannot be read: " + background_.loadError());
    return;
  }
  result_ = background_;  // a fresh copy for every file: pixels, alpha, transparency
  if (LoadKitByExt(source, picture_)) {
    CombineOnto(result_, picture_, params_.x, params_.y);
  } else {
    SkipQuietly("written as the background alone: " + picture_.loadError());
  }
  const std::string target = OutputPath(outputFolder, source);
  if (!SaveKitPicture(result_, target, outputType_, source)) {
    throw FileError("Cannot write the picture to \"" + target + "\".");
  }
}

}  // namespace tessaly
