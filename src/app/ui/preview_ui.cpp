// The preview pane: reloading the current entry at the display zoom, the offsets that centre it,
// the zoom field and the output-folder browser.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>

#include "app/ui/result_preview.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "imaging/preview.h"
#include "platform/stretch.h"
#include "widgets/image_view.h"
#include "widgets/path_text.h"
#include "widgets/prompts.h"

namespace tessaly {

std::string TfrmMain::currentEntry() const {
  const QListWidgetItem* item = listPane().lstFiles()->currentItem();
  return item ? PathBytes(item->text()) : std::string();
}

float TfrmMain::displayScale() const {
  return DisplayScaleFromText(previewPane().edtDispZoom()->text().toStdString());
}

void TfrmMain::recomputeOffsets() {
  const QWidget* box = previewPane().scrlbxPreview()->viewport();
  pictureOffsetX = PictureOffset(box->width(), previewPicture_.width());
  pictureOffsetY = PictureOffset(box->height(), previewPicture_.height());
  previewPane().imgPre()->setOrigin(pictureOffsetX, pictureOffsetY);
}

void TfrmMain::showPreview() { previewPane().imgPre()->setPicture(previewPicture_); }

void TfrmMain::setPreviewScrollRange(int w, int h) {
  previewPane().imgPre()->setMinimumSize(std::max(w, 0), std::max(h, 0));
  recomputeOffsets();
}

void TfrmMain::ReloadPreview() {
  const std::string path = currentEntry();
  if (path.empty()) return;
  Bitmap loaded;
  LoadBitmapByExt(path, loaded, outputOptions_);  // an unknown extension leaves it empty
  if (auto* width = findChild<QLineEdit*>(QStringLiteral("edtWidth")))
    width->setText(QString::number(loaded.width()));
  if (auto* height = findChild<QLineEdit*>(QStringLiteral("edtHeight")))
    height->setText(QString::number(loaded.height()));
  previewPane().edtSize()->setText(
      QStringLiteral("%1 X %2").arg(loaded.width()).arg(loaded.height()));
  previewPane().edtFileSize()->setText(QString::fromStdString(FormatFileSize(FileSizeBytes(path))));
  loaded.SetPixelFormat(PixelFormat::pf24bit);

  const float scale = displayScale();
  const int shownWidth = ShownSize(loaded.width(), scale);
  const int shownHeight = ShownSize(loaded.height(), scale);
  previewPicture_ = shownWidth > 0 && shownHeight > 0
                        ? StretchBitmap(loaded, shownWidth, shownHeight)
                        : Bitmap();
  previewPane().imgPre()->setPicture(previewPicture_);
  setPreviewScrollRange(shownWidth, shownHeight);
  for (TabListener* listener : listeners_) listener->previewReloaded();
  resultPreview_->pictureReloaded();
}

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
  if (!folder.isEmpty()) outputRow().edtSaveDir()->setText(folder);
}

void TfrmMain::scrlbxPreviewResize() {
  recomputeOffsets();
  emit scrollBoxResized();
}

}  // namespace tessaly
