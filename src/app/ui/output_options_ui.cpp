/*
 * Fills a dialog from an OutputOptions value, reads the controls back into a new one, and lets the
 * main window replace its own options with the result. The constructor and options() are a pair: a
 * choice set in the one must be read in the other, and the combo boxes carry their values as item
 * indexes, so both depend on item order. btnOutputOptionsClick works on a copy and repeats build,
 * translate, show, read and check until the name template passes or the dialog is cancelled.
 * outputOptions_ changes after that loop, not during it.
 */
#include "app/ui/output_options_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "imaging/output_names.h"
#include "platform/errors.h"
#include "app/ui/language_ui.h"
#include "app/ui/tbmain.h"
#include "widgets/guard.h"
#include "widgets/prompts.h"
#include "widgets/widget_util.h"
#include "widgets/window_font.h"

namespace tessaly {

OutputOptionsDialog::OutputOptionsDialog(const OutputOptions& o, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgOutputOptions"));
  setWindowTitle(U("输出选项"));
  // A dialog is a window of its own and takes the application's font, not its owner's.
  setFont(WindowFont());
  auto* layout = new QVBoxLayout(this);
  // Each call appends its box to the layout at once, so the order of the calls is the order on
  // screen; chkKeepFolderTree, made after the form is added, therefore stands below it.
  auto check = [&](const char* name, const char* caption, bool on) {
    auto* box = Named(new QCheckBox(U(caption), this), name);
    box->setChecked(on);
    layout->addWidget(box);
    return box;
  };
  chkUprightOnLoad = check("chkUprightOnLoad", "按照片的方向信息摆正照片", o.uprightOnLoad);
  chkKeepPhotoData = check("chkKeepPhotoData", "保留照片信息（EXIF、XMP、IPTC）", o.keepPhotoData);
  chkKeepFileDates = check("chkKeepFileDates", "保留源文件的修改时间", o.keepFileDates);
  chkLosslessTurns = check("chkLosslessTurns", "JPEG 无损旋转和翻转", o.losslessJpegTurns);
  chkShrinkOnLoad = check("chkShrinkOnLoad", "缩小 JPEG 时按缩小比例解码（更快，但不是全部像素的精确平均）",
                          o.shrinkOnLoad);
  chkRequantizeJpeg = check("chkRequantizeJpeg",
                            "压缩 JPEG 时直接重新量化其 DCT 系数（不解码像素：更快，损失更少）",
                            o.requantizeJpeg);
  chkKeepLayout = check("chkKeepLayout", "保留源文件的透明度、位深和布局（调色板、灰度、色度抽样）", o.keepLayout);

  form = new QFormLayout;
  cbbNameClash = Named(new QComboBox(this), "cbbNameClash");
  // options() casts the index back to NameClash, so an item put in the middle would shift the
  // meaning of those after it.
  cbbNameClash->addItems({U("替换已有文件"), U("跳过该文件"), U("在文件名后加编号 (2)、(3)…")});
  cbbNameClash->setCurrentIndex(int(o.nameClash));
  form->addRow(MakeLabel(this, "lblNameClash", "输出文件已存在时："), cbbNameClash);
  edtJpegQuality = Named(new QSpinBox(this), "edtJpegQuality");
  // The range has to come before the value: a new QSpinBox ends at 99, so a quality of 100 set
  // first would be cut to 99.
  edtJpegQuality->setRange(1, 100);
  edtJpegQuality->setValue(o.jpegQuality);
  form->addRow(MakeLabel(this, "lblJpegQuality", "JPEG 质量："), edtJpegQuality);
  cbbOutputFormat = Named(new QComboBox(this), "cbbOutputFormat");
  cbbOutputFormat->addItems({U("与源文件相同"), QStringLiteral("JPEG"), QStringLiteral("PNG"),
                             QStringLiteral("WebP"), QStringLiteral("TIFF")});
  cbbOutputFormat->setCurrentIndex(int(o.outputFormat));
  form->addRow(MakeLabel(this, "lblOutputFormat", "输出格式："), cbbOutputFormat);
  cbbLosslessCrop = Named(new QComboBox(this), "cbbLosslessCrop");
  cbbLosslessCrop->addItems({U("不使用"), U("裁剪框的左上角在块边界上时"),
                             U("把裁剪框的左上角移到块边界上")});
  // This option is kept as a plain index, so it needs no cast. An index past the last item leaves
  // the box with no selection.
  cbbLosslessCrop->setCurrentIndex(o.losslessJpegCrop);
  form->addRow(MakeLabel(this, "lblLosslessCrop", "JPEG 无损裁剪："), cbbLosslessCrop);
  cbbOnFailure = Named(new QComboBox(this), "cbbOnFailure");
  cbbOnFailure->addItems({U("停止处理"), U("继续处理其余文件")});
  cbbOnFailure->setCurrentIndex(o.goOnAfterFailure ? 1 : 0);
  form->addRow(MakeLabel(this, "lblOnFailure", "文件处理失败时："), cbbOnFailure);
  edtNameTemplate = Named(new QLineEdit(QString::fromStdString(o.nameTemplate), this), "edtNameTemplate");
  edtNameTemplate->setPlaceholderText(U("{name}"));
  edtNameTemplate->setToolTip(
      U("输出文件名（不含扩展名）：{name} 源文件名，{ext} 源扩展名，{counter:3:1} 编号（位数、起始值），"
        "{date:%Y-%m-%d} 拍摄日期（无则为修改日期），{width} {height} 结果尺寸，{folder} 所在文件夹名；"
        "“/” 建立子文件夹。留空则使用源文件名。"));
  form->addRow(MakeLabel(this, "lblNameTemplate", "输出文件名模板："), edtNameTemplate);
  layout->addLayout(form);
  chkKeepFolderTree = check("chkKeepFolderTree", "保留文件夹结构（相对于搜索文件夹或所列文件的共同文件夹）",
                            o.keepFolderTree);
  layout->addWidget(MakeLabel(this, "lblAlwaysKept", "颜色配置文件和分辨率总是保留。"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = Named(new QPushButton(U("确定"), this), "btnOutputOk");
  auto* cancel = Named(new QPushButton(U("取消"), this), "btnOutputCancel");
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

OutputOptions OutputOptionsDialog::options() const {
  // An option without a control does not survive the dialog: it comes back as a fresh
  // OutputOptions holds it, not as the constructor was given it.
  OutputOptions o;
  o.uprightOnLoad = chkUprightOnLoad->isChecked();
  o.keepPhotoData = chkKeepPhotoData->isChecked();
  o.keepFileDates = chkKeepFileDates->isChecked();
  o.losslessJpegTurns = chkLosslessTurns->isChecked();
  o.shrinkOnLoad = chkShrinkOnLoad->isChecked();
  o.requantizeJpeg = chkRequantizeJpeg->isChecked();
  o.keepLayout = chkKeepLayout->isChecked();
  // currentIndex() is -1 when nothing is selected, as after a stored 7 in this box of three; max
  // turns that into 0, the first item.
  o.losslessJpegCrop = std::max(0, cbbLosslessCrop->currentIndex());
  o.nameClash = NameClash(std::max(0, cbbNameClash->currentIndex()));
  o.jpegQuality = edtJpegQuality->value();
  o.goOnAfterFailure = cbbOnFailure->currentIndex() == 1;
  o.outputFormat = OutputFormat(std::max(0, cbbOutputFormat->currentIndex()));
  o.nameTemplate = edtNameTemplate->text().toStdString();
  o.keepFolderTree = chkKeepFolderTree->isChecked();
  return o;
}

void TfrmMain::btnOutputOptionsClick() {
  OutputOptions chosen = outputOptions_;
  // A name template that is wrong is named and shown again with the other choices as made.
  for (;;) {
    OutputOptionsDialog dialog(chosen, this);
    TranslateWidgetTree(dialog);
    // Cancelling drops the copy, including choices accepted on an earlier pass whose template was
    // refused.
    if (prompts().execDialog(dialog) != QDialog::Accepted) return;
    chosen = dialog.options();
    try {
      // An empty template stands for the source's own name, so it is not checked. If nothing is
      // thrown, the break leaves the loop; a ConversionError goes round again with `chosen`
      // filling the next dialog.
      if (!chosen.nameTemplate.empty()) CheckNameTemplate(chosen.nameTemplate);
      break;
    } catch (const ConversionError& error) {
      prompts().errorBox(QString::fromStdString(error.what()));
    }
  }
  outputOptions_ = chosen;
}

}  // namespace tessaly
