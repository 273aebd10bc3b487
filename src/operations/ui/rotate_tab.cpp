/*
 * Lets the user pick one of five turns or flips, preview it and run it over the file list. The tab
 * is also the dialog provider of its own jobs: makeJob() puts it into the job's context, through
 * which its two choosers can be asked about a file. Each chooser looks at the mode buttons and
 * either returns the index it was given or goes on to the free ChooseRotation(), which shows the
 * dialog.
 */
#include "operations/ui/rotate_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "widgets/guard.h"
#include "widgets/image_view.h"
#include "widgets/prompts.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "dialogs/ui/rotaview.h"
#include "operations/ui/batch_run.h"

namespace tessaly {

int ChooseRotation(TabHost& main, int current, const std::string& sourcePath, const Bitmap* thumbnail) {
  // A fresh dialog for every file: nothing of one file's choice stays in it.
  TfrmRotaView dialog(main.dialogParent());
  dialog.rotationIndex = current;
  dialog.sourcePath = sourcePath;
  dialog.output = main.outputOptions();
  // Without a thumbnail the dialog has only the source path to work from, so the fields above are
  // set first. If reading the file throws, the exception leaves here before the dialog is shown.
  if (thumbnail) dialog.ShowThumbnails(ThumbnailsOf(*thumbnail));
  else dialog.BuildThumbnails();
  main.prompts().execDialog(dialog);  // a close without a choice leaves the index passed in
  return dialog.rotationIndex;
}

RotateTab::RotateTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  setObjectName("RotateTab");
  build();
  connectHandlers();
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

void RotateTab::build() {
  QWidget* page = main_.page(kPageIndex);
  lblRotaDirection = MakeLabel(page, "lblRotaDirection", "旋转方向：");
  cbbRota = Named(new QComboBox(page), "cbbRota");
  cbbRota->addItems({U("左转90度"), U("右转90度"), U("旋转180度"), U("水平翻转"), U("垂直翻转")});
  // Adding items to an empty combo box selects the first one. Index -1 undoes that, so no
  // transform is chosen until the user or the settings pick one.
  cbbRota->setCurrentIndex(-1);
  // The two mode buttons exclude each other through their shared parent, this panel.
  pnlRotaMode = Named(new QWidget(page), "pnlRotaMode");
  rbRotaAuto = Named(new QRadioButton(U("自动旋转"), pnlRotaMode), "rbRotaAuto");
  rbRotaAuto->setChecked(true);
  rbRotaMan = Named(new QRadioButton(U("人工确认"), pnlRotaMode), "rbRotaMan");
  auto* modes = new QHBoxLayout(pnlRotaMode);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->addWidget(rbRotaAuto);
  modes->addWidget(rbRotaMan);
  btnRotaPre = Named(new QPushButton(U("旋转预览"), page), "btnRotaPre");
  btnRotaGo = Named(new QPushButton(U("开始"), page), "btnRotaGo");
  new DefaultButtonKeys(page, btnRotaGo);  // Enter in the list or a mode button starts the run

  auto* column = new QVBoxLayout(page);
  column->addLayout(ControlRow({lblRotaDirection, cbbRota, pnlRotaMode}));
  column->addLayout(ControlRow({btnRotaPre, btnRotaGo}));
  column->addStretch();
}

void RotateTab::connectHandlers() {
  auto guarded = [this](void (RotateTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  connect(btnRotaPre, &QPushButton::clicked, this, guarded(&RotateTab::btnRotaPreClick));
  connect(btnRotaGo, &QPushButton::clicked, this, guarded(&RotateTab::btnRotaGoClick));
}

void RotateTab::btnRotaPreClick() {
  // Declared outside the factory so that the button stays disabled until this method returns,
  // through the transform as well. Inside the lambda it would be enabled again as soon as the job
  // was made.
  std::unique_ptr<DisabledWhileAlive> off;
  RunJobPreview(
      main_, {},
      [&] {
        off = std::make_unique<DisabledWhileAlive>(btnRotaPre);
        return makeJob();
      },
      [&](const BatchJob& job) {
        Bitmap& picture = main_.previewPicture();
        picture = TransformPicture(picture, ParamsOf<RotateJob>(job).index);
        // The scroll ranges follow the new size; the picture offsets stay where they were.
        main_.previewView().setMinimumSize(picture.width(), picture.height());
      });
}

// The tessaly:: prefix is needed: inside the class the plain name finds this member, which hides
// the free function.
int RotateTab::ChooseRotation(int current, const std::string& sourcePath) {
  // The mode is looked at for every file, so switching it during a run takes effect.
  return rbRotaMan->isChecked() ? tessaly::ChooseRotation(main_, current, sourcePath) : current;
}

// Like ChooseRotation(), but the dialog shows the reduced picture passed in instead of building
// its pictures from the source.
int RotateTab::ChooseShownRotation(int current, const std::string& sourcePath, const Bitmap& thumbnail) {
  return rbRotaMan->isChecked() ? tessaly::ChooseRotation(main_, current, sourcePath, &thumbnail) : current;
}

// The context holds a plain pointer to this tab, so the tab has to outlive the job.
std::unique_ptr<BatchJob> RotateTab::makeJob() {
  return MakeTabJob(main_, "rotate", [this](JobContext& context) { context.dialogs = this; });
}

void RotateTab::btnRotaGoClick() {
  RunTabBatch(main_, btnRotaGo, "rotate", [this] { return makeJob(); });
}

}  // namespace tessaly
