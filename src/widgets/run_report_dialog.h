#pragma once
// The box at the end of a run with something to tell: a summary line and, under it, the list of
// failed files and replaced outputs in a read-only text that scrolls and can be selected and
// copied (a message box would grow past the screen with a thousand files).
#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace tessaly {

class RunReportDialog : public QDialog {
  Q_OBJECT
 public:
  RunReportDialog(const QString& title, const QString& summary, const QString& details,
                  QWidget* owner);

  QLabel* summaryLabel() const { return summary_; }
  QPlainTextEdit* detailsText() const { return details_; }

 private:
  QLabel* summary_;
  QPlainTextEdit* details_;
};

}  // namespace tessaly
