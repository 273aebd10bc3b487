#pragma once
// The combine tab (page 8): every listed picture pasted onto one background picture at (X, Y),
// with a preview that shows the combination at full size.
#include <QObject>
#include <memory>

#include "app/operation_registry.h"
#include "operations/batch_job.h"
#include "operations/combine.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tessaly {

class TabHost;

class CombineTab : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageIndex = PageOfOperation("combine");

  // Builds the tab's controls into its page of `main` and connects them through the guard.
  explicit CombineTab(TabHost& main);

  // The job of the start button and of the preview, from the declared parameters: nullptr after
  // the missing-background message (edtCombinePic focused) or after naming an X or Y that is not
  // a whole number.
  std::unique_ptr<BatchJob> makeJob();

 public slots:
  void btnCombineFileClick();
  void btnCombinePreClick();
  void btnCombineGoClick();

 public:
  QLabel* lblCombinePic = nullptr;
  QLineEdit* edtCombinePic = nullptr;
  QToolButton* btnCombineFile = nullptr;
  QLabel* lblCombinePos = nullptr;
  QLineEdit* edtCombineX = nullptr;
  QLabel* lblCombineBy = nullptr;
  QLineEdit* edtCombineY = nullptr;
  QLabel* lblCombinePixels = nullptr;
  QPushButton* btnCombinePre = nullptr;
  QPushButton* btnCombineGo = nullptr;

 private:
  void build();
  void connectHandlers();
  // The missing-background check of both buttons; false after its message.
  bool backgroundChosen();

  TabHost& main_;
};

}  // namespace tessaly
