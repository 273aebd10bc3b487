/*
 * Builds the report box in its constructor: the summary label, the details text and an OK button
 * that accepts the dialog. Empty details hide the text field and make the box lower.
 */
#include "widgets/run_report_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/window_font.h"

namespace tessaly {

RunReportDialog::RunReportDialog(const QString& title, const QString& summary,
                                 const QString& details, QWidget* owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("dlgRunReport"));
  setWindowTitle(title);
  setFont(WindowFont());
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(summary, this);
  summary_->setObjectName(QStringLiteral("lblRunSummary"));
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(summary_);
  details_ = new QPlainTextEdit(details, this);
  details_->setObjectName(QStringLiteral("edtRunDetails"));
  details_->setReadOnly(true);
  // Each line of the details stays on one row, and long paths scroll sideways instead of wrapping.
  details_->setLineWrapMode(QPlainTextEdit::NoWrap);
  details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  details_->setAccessibleName(summary);
  // The field is created even when hidden, so detailsText() never returns null.
  details_->setVisible(!details.isEmpty());
  summary_->setBuddy(details_);
  // Stretch 1 gives the extra height to the details when the box is enlarged.
  layout->addWidget(details_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  // Enter closes the box through OK.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  resize(640, details.isEmpty() ? 120 : 360);
}

}  // namespace tessaly
