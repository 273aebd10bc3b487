#include "operations/ui/rotate_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ui/guard.h"
#include "app/ui/image_view.h"
#include "app/ui/prompts.h"
#include "app/ui/tbmain.h"
#include "dialogs/ui/rotaview.h"
#include "operations/ui/batch_run.h"

namespace tessaly {

namespace {

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Disables a preview button for as long as its preview runs, whatever ends it.
class ButtonOff {
 public:
  explicit ButtonOff(QPushButton* button) : button_(button) { button_->setEnabled(false); }
  ~ButtonOff() { button_->setEnabled(true); }
  ButtonOff(const ButtonOff&) = delete;
  ButtonOff& operator=(const ButtonOff&) = delete;

 private:
  QPushButton* button_;
};

}  // namespace

int ChooseRotation(TfrmMain& main, int current, const std::string& sourcePath) {
  // A fresh dialog for every file: nothing of one file's choice stays in it.
  TfrmRotaView dialog(&main);
  dialog.rotationIndex = current;
  dialog.sourcePath = sourcePath;
  dialog.BuildThumbnails();
  main.prompts().execDialog(dialog);  // a close without a choice leaves the index passed in
  return dialog.rotationIndex;
}

RotateTab::RotateTab(TfrmMain& main) : QObject(&main), main_(main) {
  setObjectName("RotateTab");
  build();
  connectHandlers();
}

void RotateTab::build() {
  QWidget* page = main_.page(kPageIndex);
  lbl13 = Named(new QLabel(QString::fromUtf8("旋转方向："), page), "lbl13");
  cbbRota = Named(new QComboBox(page), "cbbRota");
  cbbRota->addItems({QString::fromUtf8("左转90度"), QString::fromUtf8("右转90度"),
                     QString::fromUtf8("旋转180度"), QString::fromUtf8("水平翻转"),
                     QString::fromUtf8("垂直翻转")});
  cbbRota->setCurrentIndex(-1);
  pnl3 = Named(new QWidget(page), "pnl3");
  rbRotaAuto = Named(new QRadioButton(QString::fromUtf8("自动旋转"), pnl3), "rbRotaAuto");
  rbRotaAuto->setChecked(true);
  rbRotaMan = Named(new QRadioButton(QString::fromUtf8("人工确认"), pnl3), "rbRotaMan");
  auto* modes = new QHBoxLayout(pnl3);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->addWidget(rbRotaAuto);
  modes->addWidget(rbRotaMan);
  btnRotaPre = Named(new QPushButton(QString::fromUtf8("旋转预览"), page), "btnRotaPre");
  btnRotaGo = Named(new QPushButton(QString::fromUtf8("开始"), page), "btnRotaGo");
  btnRotaGo->setDefault(true);

  auto* choice = new QHBoxLayout;
  choice->addWidget(lbl13);
  choice->addWidget(cbbRota);
  choice->addWidget(pnl3);
  choice->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnRotaPre);
  buttons->addWidget(btnRotaGo);
  buttons->addStretch();
  auto* column = new QVBoxLayout(page);
  column->addLayout(choice);
  column->addLayout(buttons);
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
  std::unique_ptr<ButtonOff> off;
  RunPreview(
      main_, {}, [&] { off = std::make_unique<ButtonOff>(btnRotaPre); },
      [&] {
        Bitmap& picture = main_.previewPicture();
        picture = TransformPicture(picture, cbbRota->currentIndex());
        // The scroll ranges follow the new size; the picture offsets stay where they were.
        main_.imgPre->setMinimumSize(picture.width(), picture.height());
      });
}

std::unique_ptr<BatchJob> RotateTab::makeJob() {
  RotateParams params;
  params.index = cbbRota->currentIndex();
  if (params.index < 0 && !rbRotaMan->isChecked()) {
    main_.prompts().message(main_.msg("Please select the rotation direction and try again!"));
    cbbRota->setFocus();
    return nullptr;
  }
  // The mode is looked at for every file, so switching it during a run takes effect.
  params.choose = [this](int current, const std::string& source) {
    return rbRotaMan->isChecked() ? ChooseRotation(main_, current, source) : current;
  };
  return std::make_unique<RotateJob>(std::move(params));
}

void RotateTab::btnRotaGoClick() {
  RunBatch(main_, btnRotaGo, [this] { return makeJob(); });
}

}  // namespace tessaly
