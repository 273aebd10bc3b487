#pragma once
// The watermark tab (page 0): a text or a small picture put onto every listed picture at one of
// seven positions, with a preview that can save the previewed picture.
#include <QFont>
#include <QObject>
#include <QString>
#include <memory>

#include "app/operation_registry.h"
#include "operations/batch_job.h"
#include "operations/watermark.h"
#include "platform/color.h"
#include "platform/text_render.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tessaly {

class TabHost;
class UpDown;

// The font description the kit draws with for a window font: face, pixel height
// (round(points × 96 / 72), or the font's pixel size when it was given in pixels), weight,
// italic, underline and strike-out.
FontDescription WatermarkFontDescription(const QFont& font);

// The open-picture dialog's filter, shared with the combine tab; its first entry's description goes
// through the catalog like every other text the window shows.
QString PictureFileFilter(const TabHost& main);

class WatermarkTab : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageIndex = PageOfOperation("watermark");

  // Builds the tab's controls into its page of `main` and connects them through the guard.
  explicit WatermarkTab(TabHost& main);

  // The job of the start button and of the preview, from the declared parameters: nullptr after
  // a failed check (its message shown, its control focused) or after naming margins that are not
  // whole numbers; throws the codec's error for a watermark picture that cannot be decoded.
  std::unique_ptr<BatchJob> makeJob();

  // The watermark picture check: false after its message (path empty or missing, more than 32000
  // pixels) with edtWaterImage focused. Throws the codec's error for an undecodable picture.
  bool CheckWatermarkPicture(const QString& path);

 public slots:
  void rbTextClick();
  void rbImageClick();
  void btnFontClick();
  void btnWaterImageClick();
  void btnPreClick();
  void btnGoClick();

 public:
  QRadioButton* rbText = nullptr;
  QLineEdit* edtWaterText = nullptr;
  QPushButton* btnFont = nullptr;
  QRadioButton* rbImage = nullptr;
  QLineEdit* edtWaterImage = nullptr;
  QToolButton* btnWaterImage = nullptr;
  QLabel* lblWaterPos = nullptr;
  QComboBox* cbbPos = nullptr;
  QLabel* lblWaterMargin = nullptr;
  QLineEdit* edtX = nullptr;
  QLabel* lblWaterMarginBy = nullptr;
  QLineEdit* edtY = nullptr;
  QLabel* lblWaterMarginPixels = nullptr;
  QCheckBox* chkSave = nullptr;
  QPushButton* btnPre = nullptr;
  QPushButton* btnGo = nullptr;
  QLabel* lblTrans = nullptr;
  QLineEdit* edtTrans = nullptr;
  UpDown* udTrans = nullptr;

  // The font the watermark text is drawn in (the platform's default font until the settings or
  // the font dialog give another) and its colour.
  QFont watermarkFont;
  Color watermarkColor = clBlack;

 private:
  void build();
  void connectHandlers();
  // The preview's checks before the empty-picture check, in order; false after a message.
  bool previewChecks();

  TabHost& main_;
  // The font dialog's own font until its first confirmation; from then on the dialog opens with
  // the watermark font itself.
  QFont dialogFont_;
  Color dialogColor_ = clBlack;
  bool fontConfirmed_ = false;
};

}  // namespace tessaly
