// The preview pane: reloading the current entry at the display zoom, the offsets that centre it,
// the zoom field and the output-folder browser.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <optional>

#include "app/ui/result_preview.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "imaging/preview.h"
#include "platform/errors.h"
#include "platform/stretch.h"
#include "widgets/image_view.h"
#include "widgets/path_text.h"
#include "widgets/prompts.h"

namespace tessaly {

// An empty string means no current item; ReloadPreview takes it as nothing to load.
std::string TfrmMain::currentEntry() const {
  const QListWidgetItem* item = listPane().lstFiles()->currentItem();
  return item ? PathBytes(item->text()) : std::string();
}

// Reads the field's text afresh on each call and throws ConversionError when it is no number.
float TfrmMain::displayScale() const {
  return DisplayScaleFromText(previewPane().edtDispZoom()->text().toStdString());
}

// The offsets depend on both the viewport and previewPicture_, so this has to run again after
// either changes: setPreviewScrollRange calls it for a new picture, scrlbxPreviewResize for a new
// box size.
void TfrmMain::recomputeOffsets() {
  const QWidget* box = previewPane().scrlbxPreview()->viewport();
  pictureOffsetX = PictureOffset(box->width(), previewPicture_.width());
  pictureOffsetY = PictureOffset(box->height(), previewPicture_.height());
  previewPane().imgPre()->setOrigin(pictureOffsetX, pictureOffsetY);
}

void TfrmMain::showPreview() { previewPane().imgPre()->setPicture(previewPicture_); }

void TfrmMain::setPreviewScrollRange(int w, int h) {
  // The minimum size makes the scroll bars appear; a negative size counts as 0.
  previewPane().imgPre()->setMinimumSize(std::max(w, 0), std::max(h, 0));
  recomputeOffsets();
}

void TfrmMain::ReloadPreview() {
  const std::string path = currentEntry();
  if (path.empty()) return;
  // The picture comes reduced to the zoom (the window's decoder process reduces it, so only the
  // shown pixels travel). A zoom that is no number still shows the sizes before its error.
  std::optional<float> scale;
  try {
    scale = displayScale();
  } catch (const ConversionError&) {
  }
  int width = 0, height = 0;
  Bitmap shown;
  if (scale) {
    // width and height come back through the references as the full picture's size, not the
    // reduced one's: ShownSize applies the zoom to them below.
    shown = LoadPreviewPicture(path, *scale, outputOptions_, width, height);
  } else {
    Bitmap loaded;
    LoadBitmapByExt(path, loaded, outputOptions_);  // an unknown extension leaves it empty
    width = loaded.width();
    height = loaded.height();
  }
  // These two fields are looked up by object name anywhere in the window and skipped when absent.
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("edtWidth"))) edit->setText(QString::number(width));
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("edtHeight"))) edit->setText(QString::number(height));
  previewPane().edtSize()->setText(QStringLiteral("%1 X %2").arg(width).arg(height));
  previewPane().edtFileSize()->setText(QString::fromStdString(FormatFileSize(FileSizeBytes(path))));
  // With a bad zoom the function ends here: the size fields already show the new file, while the
  // old picture, its scroll range and the listeners stay untouched.
  if (!scale) scale = displayScale();  // throws the zoom's error

  const int shownWidth = ShownSize(width, *scale);
  const int shownHeight = ShownSize(height, *scale);
  // The picture must be stored before the scroll range is set, because recomputeOffsets measures
  // previewPicture_. Listeners come last, so they find picture, range and offsets in step.
  previewPicture_ = std::move(shown);
  previewPane().imgPre()->setPicture(previewPicture_);
  setPreviewScrollRange(shownWidth, shownHeight);
  for (TabListener* listener : listeners_) listener->previewReloaded();
  resultPreview_->pictureReloaded();
}

// Follows the same order as ReloadPreview with an empty picture, and tells the same listeners, so
// they can drop what they took from the old one.
void TfrmMain::clearPreview() {
  previewPicture_ = Bitmap();
  previewPane().imgPre()->setPicture(previewPicture_);
  setPreviewScrollRange(0, 0);
  previewPane().edtSize()->clear();
  previewPane().edtFileSize()->clear();
  for (TabListener* listener : listeners_) listener->previewReloaded();
  resultPreview_->pictureReloaded();
}

void TfrmMain::lstFilesDblClick() { ReloadPreview(); }

void TfrmMain::edtDispZoomChange() { ReloadPreview(); }

void TfrmMain::btnSaveDirBrowseClick() {
  const QString folder =
      prompts().chooseFolder(msg("Please select the directory to save the processed picture"),
                             BrowseStartFolder(outputRow().edtSaveDir()->text()));
  // An empty answer means no folder was chosen and leaves the field as it is.
  if (!folder.isEmpty()) outputRow().edtSaveDir()->setText(folder);
}

void TfrmMain::scrlbxPreviewResize() {
  // The offsets are renewed before the signal, so its receivers read the new ones.
  recomputeOffsets();
  emit scrollBoxResized();
}

}  // namespace tessaly
