/*
 * Offers a JPEG quality on a slider, shows what that quality does to the previewed picture
 * together with the resulting size, and starts the batch. The preview and the start button both go
 * through makeJob, so the slider is read the same way for each. The preview replaces the host's
 * picture in place and writes the size into a read-only field.
 */
#include "operations/ui/filesize_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "widgets/guard.h"
#include "operations/ui/tab_host.h"
#include "widgets/widget_util.h"
#include "imaging/photo_data.h"
#include "imaging/preview.h"
#include "platform/stretch.h"
#include "operations/ui/batch_run.h"

namespace tessaly {

// build comes first because the connections below need the two buttons it creates.
FileSizeTab::FileSizeTab(TabHost& main) : QObject(main.page(kPageIndex)), main_(main) {
  setObjectName("FileSizeTab");
  build();
  main_.addStartJob(kPageIndex, [this] { return makeJob(); });
  connect(btnSizePre, &QPushButton::clicked, this,
          [this] { Guarded(main_, [this] { btnSizePreClick(); }); });
  connect(btnSizeGo, &QPushButton::clicked, this,
          [this] { Guarded(main_, [this] { btnSizeGoClick(); }); });
}

void FileSizeTab::build() {
  QWidget* page = main_.page(kPageIndex);
  lblQualityScale = Named(new QLabel(QString::fromUtf8("<<文件大小越小  |  图片质量越好>>"), page), "lblQualityScale");
  tbQuality = Named(new QSlider(Qt::Horizontal, page), "tbQuality");
  // Set before the value: a new QSlider ends at 99, so a value of 100 would be cut to 99.
  tbQuality->setRange(1, 100);
  tbQuality->setValue(100);
  tbQuality->setPageStep(5);
  tbQuality->setTickInterval(2);
  tbQuality->setTickPosition(QSlider::TicksBelow);
  btnSizePre = Named(new QPushButton(QString::fromUtf8("预览效果"), page), "btnSizePre");
  lblSizeFile = Named(new QLabel(QString::fromUtf8("处理后文件大小："), page), "lblSizeFile");
  edtSizeFile = Named(new QLineEdit(page), "edtSizeFile");
  edtSizeFile->setReadOnly(true);
  QPalette face = edtSizeFile->palette();
  // Paints the field in the button colour, so it looks like a display and not like an input;
  // setReadOnly alone leaves the palette as it was.
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  edtSizeFile->setPalette(face);
  lblJpegOnlyNote = Named(new QLabel(QString::fromUtf8("注：图片内容越简单，效果越明显，\n"
                                              "   但结果只能保存为JPEG格式！"),
                            page),
                 "lblJpegOnlyNote");
  QPalette fuchsia = lblJpegOnlyNote->palette();
  fuchsia.setColor(QPalette::WindowText, QColor(255, 0, 255));
  lblJpegOnlyNote->setPalette(fuchsia);
  btnSizeGo = Named(new QPushButton(QString::fromUtf8("开始"), page), "btnSizeGo");

  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(6, 4, 6, 4);
  column->setSpacing(3);
  column->addWidget(lblQualityScale, 0, Qt::AlignHCenter);
  column->addWidget(tbQuality);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(btnSizePre);
  sizeRow->addWidget(lblSizeFile);
  sizeRow->addWidget(edtSizeFile, 1);
  column->addLayout(sizeRow);
  auto* noteRow = new QHBoxLayout;
  noteRow->addWidget(lblJpegOnlyNote, 1);
  noteRow->addWidget(btnSizeGo, 0, Qt::AlignBottom);
  column->addLayout(noteRow);
  column->addStretch();
}

std::unique_ptr<BatchJob> FileSizeTab::makeJob() { return MakeTabJob(main_, "filesize"); }

void FileSizeTab::btnSizePreClick() {
  RunJobPreview(main_, {}, [this] { return makeJob(); }, [this](const BatchJob& job) {
    const FileSizeParams& params = ParamsOf<FileSizeJob>(job);
    // Passed by reference to whichever of the two ways below is taken; the text field is filled
    // from it afterwards.
    int64_t bytes = -1;
    Bitmap& shown = main_.previewPicture();
    Bitmap requantized;
    // The entry is re-encoded only if the job asks for it, and a false result falls through to the
    // round trip. In the first way the result is stretched to the size the preview already has, so
    // the scroll range needs no change.
    if (params.requantize &&
        RequantizedPreview(main_.currentEntry(), params.quality, requantized, bytes, job.output())) {
      // The whole file's coefficients re-encoded, as the run writes it, shown at the display scale.
      shown = StretchBitmap(requantized, shown.width(), shown.height());
    } else {
      // This way gets only the previewed picture and not the file behind it; the picture is both
      // input and result.
      JpegPreviewRoundTrip(shown, params.quality, main_.folders().cache, bytes);
    }
    edtSizeFile->setText(QString::fromStdString(FormatFileSize(bytes)));
  });
}

void FileSizeTab::btnSizeGoClick() {
  RunTabBatch(main_, btnSizeGo, "filesize", [this] { return makeJob(); });
}

}  // namespace tessaly
