/*
 * Builds the page on which each listed picture is pasted onto one background picture, and answers
 * its three buttons. The constructor creates the controls, connects them and registers the job
 * maker with the host. Both the preview and the start button get their values through makeJob(),
 * so they read the same declared parameters. The preview then composes one picture here in memory,
 * while the start button hands the whole list to RunTabBatch.
 */
#include "operations/ui/combine_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "widgets/guard.h"
#include "widgets/prompts.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "imaging/image_file.h"
#include "operations/ui/batch_run.h"
#include "operations/ui/watermark_tab.h"
#include "platform/kit_image.h"
#include "platform/numbers.h"

namespace tessaly {

// build() has to run before connectHandlers(), which uses the button pointers as signal senders;
// until then they are null.
CombineTab::CombineTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  build();
  connectHandlers();
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

void CombineTab::build() {
  QWidget* page = main_.page(kPageIndex);
  auto* outer = new QVBoxLayout(page);

  auto* fileRow = new QHBoxLayout;
  lblCombinePic = MakeLabel(page, "lblCombinePic", "背景图文件：");
  edtCombinePic = Named(new QLineEdit(page), "edtCombinePic");
  edtCombinePic->setToolTip(U("图片不能太大，长宽(像素)相乘不能超过17000。"));
  btnCombineFile = Named(new QToolButton(page), "btnCombineFile");
  btnCombineFile->setText(QStringLiteral("..."));
  btnCombineFile->setAutoRaise(true);  // a flat speed button
  btnCombineFile->setToolTip(U("请选择水印图片"));
  fileRow->addWidget(lblCombinePic);
  fileRow->addWidget(edtCombinePic, 1);
  fileRow->addWidget(btnCombineFile);
  outer->addLayout(fileRow);

  auto* placeRow = new QHBoxLayout;
  lblCombinePos = MakeLabel(page, "lblCombinePos", "位置：");
  edtCombineX = Named(new QLineEdit(QStringLiteral("100"), page), "edtCombineX");
  lblCombineBy = MakeLabel(page, "lblCombineBy", "X");
  edtCombineY = Named(new QLineEdit(QStringLiteral("100"), page), "edtCombineY");
  lblCombinePixels = MakeLabel(page, "lblCombinePixels", "像素");
  for (QLineEdit* number : {edtCombineX, edtCombineY}) number->setMaximumWidth(60);
  placeRow->addWidget(lblCombinePos);
  placeRow->addWidget(edtCombineX);
  placeRow->addWidget(lblCombineBy);
  placeRow->addWidget(edtCombineY);
  placeRow->addWidget(lblCombinePixels);
  placeRow->addStretch(1);
  outer->addLayout(placeRow);

  auto* buttonRow = new QHBoxLayout;
  btnCombinePre = Named(new QPushButton(U("合成预览"), page), "btnCombinePre");
  btnCombineGo = Named(new QPushButton(U("开始"), page), "btnCombineGo");
  buttonRow->addStretch(1);
  buttonRow->addWidget(btnCombinePre);
  buttonRow->addWidget(btnCombineGo);
  outer->addLayout(buttonRow);
  outer->addStretch(1);
}

void CombineTab::connectHandlers() {
  // Wraps a handler so that it runs inside Guarded. The inner lambda copies the member pointer
  // because it outlives this call and runs at each click.
  auto guarded = [this](void (CombineTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  connect(btnCombineFile, &QToolButton::clicked, this, guarded(&CombineTab::btnCombineFileClick));
  connect(btnCombinePre, &QPushButton::clicked, this, guarded(&CombineTab::btnCombinePreClick));
  connect(btnCombineGo, &QPushButton::clicked, this, guarded(&CombineTab::btnCombineGoClick));
}

void CombineTab::btnCombineFileClick() {
  const QString path =
      main_.prompts().openFile(main_.msg("请选择需要合成的背景图片文件"), PictureFileFilter(main_));
  // A cancelled dialog gives an empty path, and the file chosen earlier then stays in the field.
  if (!path.isEmpty()) edtCombinePic->setText(path);  // the picture is not checked
}

// Tests only that the field has text. A path that cannot be loaded passes here and shows up in the
// preview as an invalid background.
bool CombineTab::backgroundChosen() {
  if (!edtCombinePic->text().isEmpty()) return true;
  main_.prompts().message(U(kNoBackgroundMessage));
  edtCombinePic->setFocus();
  return false;
}

// No fill function is passed, since everything this operation needs from the tab is in its
// controls.
std::unique_ptr<BatchJob> CombineTab::makeJob() { return MakeTabJob(main_, "combine"); }

void CombineTab::btnCombinePreClick() {
  // Disabled once the checks have passed, enabled again at the end however the preview ends.
  std::optional<DisabledWhileAlive> busy;
  // The callbacks capture locals by reference, which holds only because RunJobPreview calls them
  // before it returns. Checks come first, then the job, then the drawing.
  RunJobPreview(
      main_,
      [this] {
        if (!backgroundChosen()) return false;
        if (main_.outputFolder().text().isEmpty()) {
          main_.prompts().message(main_.msg(
              "Please select the directory for saving the processed picture and try again!"));
          main_.outputFolder().setFocus();
          return false;
        }
        return true;
      },
      [&] {
        // Placed in the job step, so a failed first check never disables the button.
        busy.emplace(btnCombinePre);
        return makeJob();
      },
      [&](const BatchJob& job) {
        const CombineParams& params = ParamsOf<CombineJob>(job);
        KitImage background;
        LoadKitByExt(params.background, background, main_.outputOptions());
        if (!background.valid()) return;  // the reloaded picture stays as it is
        KitImage picture;
        LoadKitByExt(main_.currentEntry(), picture, main_.outputOptions());
        // The listed picture is drawn into the background, so the result has the background's
        // size: a 300 x 200 picture on an 800 x 600 background gives an 800 x 600 preview.
        CombineOnto(background, picture, params.x, params.y);
        // The combination is shown at full size, with scroll ranges of the background.
        Bitmap& preview = main_.previewPicture();
        // Drops the reloaded picture first, so that none of its pixels or its size carry over into
        // the new canvas.
        preview = Bitmap();
        preview.SetSize(background.width(), background.height());
        DrawOnto(background, preview);
        main_.setPreviewScrollRange(background.width(), background.height());
      });
}

void CombineTab::btnCombineGoClick() {
  // The name must be the one makeJob() passes to MakeTabJob, so that the run and its job belong to
  // the same operation.
  RunTabBatch(main_, btnCombineGo, "combine", [this] { return makeJob(); });
}

}  // namespace tessaly
