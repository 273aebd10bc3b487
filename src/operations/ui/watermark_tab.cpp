/*
 * Builds the watermark page and turns its controls into jobs that draw a text or a small picture
 * onto pictures. The constructor creates the controls, connects them and registers makeJob with
 * the host, so the start button, the preview and the host's result preview share one source of
 * jobs. The watermark font lives in a member instead of a control and is added when a job is made.
 * The preview runs its own checks first, draws into the host's preview bitmap in place, and may
 * then write that bitmap to the output folder.
 */
#include "operations/ui/watermark_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/guard.h"
#include "widgets/prompts.h"
#include "operations/ui/tab_host.h"
#include "widgets/updown.h"
#include "widgets/widget_util.h"
#include "imaging/decoding_elsewhere.h"
#include "imaging/image_file.h"
#include "operations/ui/batch_run.h"
#include "platform/kit_image.h"
#include "platform/numbers.h"

namespace tessaly {

namespace {

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text) {
  return Named(new QLineEdit(U(text), parent), name);
}

}  // namespace

FontDescription WatermarkFontDescription(const QFont& font) {
  double points = font.pointSizeF();
  int pixels = 0;
  if (points > 0) {
    pixels = PixelHeightFromPoints(points);
  } else {  // a font given in pixels
    pixels = font.pixelSize();
    points = pixels * 72.0 / 96.0;
  }
  // The `false` for bold is only a placeholder: the exact weight is assigned below, so light or
  // semi-bold faces keep theirs. The pixel height is assigned there too, which keeps a font given
  // in pixels at exactly its own size.
  FontDescription description = MakeFontDescription(font.family().toStdString(), points, false,
                                                    font.italic(), font.underline(),
                                                    font.strikeOut());
  description.pixelHeight = pixels;
  description.weight = font.weight();
  return description;
}

// Qt splits a dialog filter at each ";;", so every entry needs one before the next.
QString PictureFileFilter(const TabHost& main) {
  const auto translate = [&main](const char* text) { return main.msg(text); };
  return AllPicturesFilter(translate) + QStringLiteral(";;") +
         QStringLiteral("JPEG Image File (*.jpg *.jpeg)") + QStringLiteral(";;") +
         QStringLiteral("Bitmaps File (*.bmp)") + QStringLiteral(";;") +
         QStringLiteral("PNG Image File (*.png)") + QStringLiteral(";;") + MoreFormatFilters(translate);
}

// The page is the QObject parent, so the tab is destroyed with it. build() has to come before
// connectHandlers(), which connects the controls it creates.
WatermarkTab::WatermarkTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  // The font dialog's initial font: "宋体" with a character height of 13 pixels (9.75 points).
  dialogFont_ = QFont(U("宋体"));
  dialogFont_.setPointSizeF(9.75);
  build();
  connectHandlers();
  // The host keeps this callback and calls it later, so it captures the tab itself and reads the
  // controls at the time of each call.
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

void WatermarkTab::build() {
  QWidget* page = main_.page(kPageIndex);
  auto* outer = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  outer->addLayout(grid);

  rbText = Named(new QRadioButton(U("水印文字："), page), "rbText");
  // Both radio buttons are children of the same page, so Qt makes them exclusive. The picture
  // field and its button start disabled below to match this initial choice.
  rbText->setChecked(true);
  // The design text names the maker's web site; the settings file then restores the user's text.
  edtWaterText = Named(new QLineEdit(QStringLiteral("Korvane Studio(%1)")
                                         .arg(QString::fromLatin1(kMakerSite)),
                                     page),
                       "edtWaterText");
  btnFont = Named(new QPushButton(U("设置字体"), page), "btnFont");
  grid->addWidget(rbText, 0, 0);
  grid->addWidget(edtWaterText, 0, 1);
  grid->addWidget(btnFont, 0, 2);

  rbImage = Named(new QRadioButton(U("水印图片："), page), "rbImage");
  edtWaterImage = MakeEdit(page, "edtWaterImage", "");
  edtWaterImage->setToolTip(U("图片不能太大，长宽(像素)相乘不能超过17000。"));
  edtWaterImage->setEnabled(false);
  btnWaterImage = Named(new QToolButton(page), "btnWaterImage");
  btnWaterImage->setText(QStringLiteral("..."));
  btnWaterImage->setAutoRaise(true);  // a flat speed button
  btnWaterImage->setToolTip(U("请选择水印图片"));
  btnWaterImage->setEnabled(false);
  grid->addWidget(rbImage, 1, 0);
  grid->addWidget(edtWaterImage, 1, 1);
  grid->addWidget(btnWaterImage, 1, 2);

  auto* placeRow = new QHBoxLayout;
  lblWaterPos = MakeLabel(page, "lblWaterPos", "位置：");
  cbbPos = Named(new QComboBox(page), "cbbPos");
  // The item index is the stored position value, so the order must follow WatermarkPos: bottom
  // right is 0, bottom left 1, and so on to the middle, 6.
  for (const char* item : {"右下角", "左下角", "右上角", "左上角", "下中间", "上中间", "中间"})
    cbbPos->addItem(U(item));
  cbbPos->setCurrentIndex(kPosBottomRight);
  lblWaterMargin = MakeLabel(page, "lblWaterMargin", "边距：");
  edtX = MakeEdit(page, "edtX", "10");
  lblWaterMarginBy = MakeLabel(page, "lblWaterMarginBy", "X");
  edtY = MakeEdit(page, "edtY", "10");
  lblWaterMarginPixels = MakeLabel(page, "lblWaterMarginPixels", "像素");
  for (QLineEdit* margin : {edtX, edtY}) margin->setMaximumWidth(60);
  placeRow->addWidget(lblWaterPos);
  placeRow->addWidget(cbbPos);
  placeRow->addSpacing(12);
  placeRow->addWidget(lblWaterMargin);
  placeRow->addWidget(edtX);
  placeRow->addWidget(lblWaterMarginBy);
  placeRow->addWidget(edtY);
  placeRow->addWidget(lblWaterMarginPixels);
  placeRow->addStretch(1);
  outer->addLayout(placeRow);

  // The transparency trio is kept (the settings file stores it) but never shown: it takes no part
  // in drawing.
  lblTrans = MakeLabel(page, "lblTrans", "透明度(%)：");
  edtTrans = MakeEdit(page, "edtTrans", "1");
  edtTrans->setToolTip(U("透明度最大值不能超过100"));
  udTrans = new UpDown(edtTrans, 0, 100, 1, page);
  udTrans->setObjectName(QStringLiteral("udTrans"));
  for (QWidget* hidden : std::initializer_list<QWidget*>{lblTrans, edtTrans, udTrans}) hidden->hide();

  auto* buttonRow = new QHBoxLayout;
  chkSave = Named(new QCheckBox(U("提示保存"), page), "chkSave");
  chkSave->setToolTip(U("提示是否需要保存预览水印时的图片"));
  btnPre = Named(new QPushButton(U("预览水印"), page), "btnPre");
  btnGo = Named(new QPushButton(U("开始"), page), "btnGo");
  buttonRow->addWidget(chkSave);
  buttonRow->addStretch(1);
  buttonRow->addWidget(btnPre);
  buttonRow->addWidget(btnGo);
  outer->addLayout(buttonRow);
  outer->addStretch(1);
}

void WatermarkTab::connectHandlers() {
  // Wraps a member function in a parameterless callable that runs it through Guarded; the
  // `checked` argument of clicked() is dropped.
  auto guarded = [this](void (WatermarkTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  // clicked() is emitted for user clicks but not for setChecked(), so code that sets a radio
  // button itself must also call its click handler to bring the enabled fields in line.
  connect(rbText, &QRadioButton::clicked, this, guarded(&WatermarkTab::rbTextClick));
  connect(rbImage, &QRadioButton::clicked, this, guarded(&WatermarkTab::rbImageClick));
  connect(btnFont, &QPushButton::clicked, this, guarded(&WatermarkTab::btnFontClick));
  connect(btnWaterImage, &QToolButton::clicked, this, guarded(&WatermarkTab::btnWaterImageClick));
  connect(btnPre, &QPushButton::clicked, this, guarded(&WatermarkTab::btnPreClick));
  connect(btnGo, &QPushButton::clicked, this, guarded(&WatermarkTab::btnGoClick));
}

void WatermarkTab::rbTextClick() {
  if (!rbText->isChecked()) return;
  edtWaterText->setEnabled(true);
  btnFont->setEnabled(true);
  edtWaterImage->setEnabled(false);
  btnWaterImage->setEnabled(false);
}

void WatermarkTab::rbImageClick() {
  if (!rbImage->isChecked()) return;
  edtWaterText->setEnabled(false);
  btnFont->setEnabled(false);
  edtWaterImage->setEnabled(true);
  btnWaterImage->setEnabled(true);
}

// The dialog edits local copies, so cancelling leaves the font, the colour and the confirmed flag
// as they were.
void WatermarkTab::btnFontClick() {
  // After the first confirmation the dialog and the watermark font are one font.
  QFont font = fontConfirmed_ ? watermarkFont : dialogFont_;
  Color color = fontConfirmed_ ? watermarkColor : dialogColor_;
  if (!main_.prompts().chooseFont(font, color)) return;
  watermarkFont = font;
  watermarkColor = color;
  fontConfirmed_ = true;
}

// The field changes only for an accepted picture; cancelling or a refused choice keeps the old
// path.
void WatermarkTab::btnWaterImageClick() {
  const QString path =
      main_.prompts().openFile(main_.msg("请选择需要增加水印的文件 - 添加文件"), PictureFileFilter(main_));
  if (path.isEmpty()) return;
  if (CheckWatermarkPicture(path)) edtWaterImage->setText(path);
}

// The limit is inclusive: 200 × 160 = 32000 pixels passes, 200 × 161 = 32200 does not. A decoding
// error is not caught here and leaves through the caller.
bool WatermarkTab::CheckWatermarkPicture(const QString& path) {
  switch (CheckWatermarkPictureFile(path.toStdString())) {
    case WatermarkPictureCheck::kMissing:
      main_.prompts().message(
          main_.msg("Watermark image file does not exist, please re-select and try again!"));
      edtWaterImage->setFocus();
      return false;
    case WatermarkPictureCheck::kTooLarge:
      main_.prompts().message(
          main_.msg("Watermark image is too large, please try again after re-select!"));
      edtWaterImage->setFocus();
      return false;
    case WatermarkPictureCheck::kAccepted:
      break;
  }
  return true;
}

std::unique_ptr<BatchJob> WatermarkTab::makeJob() {
  return MakeTabJob(main_, "watermark", [this](JobContext& context) {
    context.watermarkFont = WatermarkFontDescription(watermarkFont);
  });
}

// The checks stop at the first failure, so the user sees one message at a time. The output folder
// is required even when chkSave is off.
bool WatermarkTab::previewChecks() {
  if (rbText->isChecked() && edtWaterText->text().isEmpty()) {
    main_.prompts().message(main_.msg("Please enter the watermark text and try again!"));
    edtWaterText->setFocus();
    return false;
  }
  if (rbText->isChecked()) {
    // A character no installed font has is named before anything is drawn.
    WatermarkParams text;
    // `kind` keeps its default, kWatermarkText; with any other kind the search would return an
    // empty list.
    text.text = edtWaterText->text().toStdString();
    text.font = WatermarkFontDescription(watermarkFont);
    const std::vector<char32_t> undrawable = UndrawableWatermarkCharacters(text);
    if (!undrawable.empty()) {
      main_.prompts().message(main_.msg(kUndrawableWatermarkText)
                                  .arg(QString::fromStdString(CodePointNames(undrawable))));
      edtWaterText->setFocus();
      return false;
    }
  }
  if (rbImage->isChecked() && !CheckWatermarkPicture(edtWaterImage->text())) return false;
  if (main_.outputFolder().text().isEmpty()) {
    main_.prompts().message(
        main_.msg("Please select the directory for saving the processed picture and try again!"));
    main_.outputFolder().setFocus();
    return false;
  }
  return true;
}

// `shown` becomes true only inside the drawing callback, so a preview that stops before drawing
// never reaches the question about saving.
void WatermarkTab::btnPreClick() {
  bool shown = false;
  RunJobPreview(
      main_, [this] { return previewChecks(); }, [this] { return makeJob(); },
      [&](const BatchJob& job) {
        // The kit round trip: the previewed picture (display scale) becomes a kit picture, takes
        // the watermark with margins and sizes unscaled, and is drawn back in its own size.
        Bitmap& preview = main_.previewPicture();
        KitImage picture = KitImage::FromBitmap(preview);
        if (picture.valid()) {
          // Margins and font size are in pixels of the reduced preview: at a display scale of 0.5,
          // a margin of 10 covers what would be 20 pixels of the full picture.
          PreparedWatermark(ParamsOf<WatermarkJob>(job), job.output()).ApplyTo(picture);
          DrawOnto(picture, preview);
        }
        shown = true;
      });
  if (!shown || !chkSave->isChecked()) return;
  if (!main_.prompts().question(main_.msg("Whether to save the current watermark picture?"),
                                Prompts::DefaultButton::Yes)) return;
  // The previewed picture is written as shown, at display scale, under the entry's own name, with
  // the entry's photo data: read, like its pixels, by the window's confined decoder.
  const std::string entry = main_.currentEntry();
  // Taken once, so the target's name, its format and the writing itself all follow the same
  // options.
  const OutputOptions options = main_.outputOptions();
  const std::string target = OutputPath(main_.outputFolderPath(), entry, options);
  if (DecoderElsewhere* elsewhere = ActiveDecoderElsewhere()) {
    elsewhere->SaveFrom(main_.previewPicture(), OutputExt(entry, options), target, entry, options);
  } else {
    SaveBitmapByExt(main_.previewPicture(), OutputExt(entry, options), target, entry, options);
  }
}

// previewChecks() is not run here; a batch relies on the checks made while makeJob builds the job.
void WatermarkTab::btnGoClick() {
  RunTabBatch(main_, btnGo, "watermark", [this] { return makeJob(); });
}

}  // namespace tessaly
