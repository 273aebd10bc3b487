#include "operations/ui/straighten_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "widgets/guard.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "operations/ui/batch_run.h"
#include "operations/ui/crop_tab.h"
#include "operations/ui/rotate_tab.h"

namespace tessaly {

StraightenTab::StraightenTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  setObjectName("StraightenTab");
  build();
  connectHandlers();
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
}

void StraightenTab::build() {
  QWidget* page = main_.page(kPageIndex);
  lblAdjustDirection = MakeLabel(page, "lblAdjustDirection", "校正方向：");
  cbbAdjust = Named(new QComboBox(page), "cbbAdjust");
  cbbAdjust->addItems({U("水平校正"), U("垂直校正")});
  cbbAdjust->setCurrentIndex(-1);
  pnlAdjMode = Named(new QWidget(page), "pnlAdjMode");
  rbAdjAuto = Named(new QRadioButton(U("自动校正"), pnlAdjMode), "rbAdjAuto");
  rbAdjAuto->setChecked(true);
  rbAdjMan = Named(new QRadioButton(U("人工确认"), pnlAdjMode), "rbAdjMan");
  auto* modes = new QHBoxLayout(pnlAdjMode);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->addWidget(rbAdjAuto);
  modes->addWidget(rbAdjMan);
  btnAdjPre = Named(new QPushButton(U("校正预览"), page), "btnAdjPre");
  btnAdjGo = Named(new QPushButton(U("开始"), page), "btnAdjGo");
  new DefaultButtonKeys(page, btnAdjGo);  // Enter in the list or a mode button starts the run

  // The longer English captions of this page do not fit beside the list, so the mode buttons get
  // a row of their own.
  auto* column = new QVBoxLayout(page);
  column->addLayout(ControlRow({lblAdjustDirection, cbbAdjust}));
  column->addLayout(ControlRow({pnlAdjMode}));
  column->addLayout(ControlRow({btnAdjPre, btnAdjGo}));
  column->addStretch();
}

void StraightenTab::connectHandlers() {
  auto guarded = [this](void (StraightenTab::*handler)()) {
    return [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); };
  };
  // Only a choice of the user counts as a change: the settings file setting the index at
  // start-up shows nothing.
  connect(cbbAdjust, &QComboBox::activated, this, guarded(&StraightenTab::cbbAdjustChange));
  connect(btnAdjPre, &QPushButton::clicked, this, guarded(&StraightenTab::btnAdjPreClick));
  connect(btnAdjGo, &QPushButton::clicked, this, guarded(&StraightenTab::btnAdjGoClick));
}

void StraightenTab::cbbAdjustChange() {
  if (auto* crop = main_.page(CropTab::kPageIndex)->findChild<CropTab*>()) crop->btnPrePosClick();
}

void StraightenTab::btnAdjPreClick() {
  std::unique_ptr<DisabledWhileAlive> off;
  RunJobPreview(
      main_, {},
      [&] {
        off = std::make_unique<DisabledWhileAlive>(btnAdjPre);
        return makeJob();
      },
      [&](const BatchJob& job) {
        Bitmap& picture = main_.previewPicture();
        StraightenPreview(picture, ParamsOf<StraightenJob>(job).index);
        main_.setPreviewScrollRange(picture.width(), picture.height());
      });
}

int StraightenTab::ChooseRotation(int current, const std::string& sourcePath) {
  // The mode is looked at for every file, so switching it during a run takes effect.
  return rbAdjMan->isChecked() ? tessaly::ChooseRotation(main_, current, sourcePath) : current;
}

int StraightenTab::ChooseShownRotation(int current, const std::string& sourcePath, const Bitmap& thumbnail) {
  return rbAdjMan->isChecked() ? tessaly::ChooseRotation(main_, current, sourcePath, &thumbnail) : current;
}

std::unique_ptr<BatchJob> StraightenTab::makeJob() {
  return MakeTabJob(main_, "straighten", [this](JobContext& context) { context.dialogs = this; });
}

void StraightenTab::btnAdjGoClick() {
  RunTabBatch(main_, btnAdjGo, "straighten", [this] { return makeJob(); });
}

}  // namespace tessaly
