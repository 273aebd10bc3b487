#pragma once
// The straighten page (tsStraighten, hidden, reached only as the stored active page): a preview that turns
// the previewed picture by 15°, and a start button that writes the rotate tab's exact transforms,
// with the rotation chooser for every file in the confirmation mode.
#include <QObject>
#include <memory>

#include "app/operation_registry.h"

#include "operations/batch_job.h"
#include "operations/straighten.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tessaly {

class TabHost;

class StraightenTab : public QObject, public JobDialogs {
  Q_OBJECT
 public:
  // The page index of the straighten page in pgcOperations.
  static constexpr int kPageIndex = PageOfOperation("straighten");

  // Builds the page's controls into page 5 of `main`.
  explicit StraightenTab(TabHost& main);

  // The start button's own part: the selected correction, read once, and the chooser that asks
  // for every file while rbAdjMan is checked. There are no checks of its own.
  std::unique_ptr<BatchJob> makeJob();
  // The chooser of one file while the tab is in manual mode; `current` otherwise.
  int ChooseRotation(int current, const std::string& sourcePath) override;
  int ChooseShownRotation(int current, const std::string& sourcePath, const Bitmap& thumbnail) override;

  QLabel* lblAdjustDirection;
  QComboBox* cbbAdjust;
  QWidget* pnlAdjMode;
  QRadioButton* rbAdjAuto;
  QRadioButton* rbAdjMan;
  QPushButton* btnAdjPre;
  QPushButton* btnAdjGo;

 public slots:
  // A choice in cbbAdjust (by the user) does what the crop tab's position preview does: reload
  // the picture and show the crop rectangle of the crop tab's edits on it.
  void cbbAdjustChange();
  void btnAdjPreClick();
  void btnAdjGoClick();

 private:
  void build();
  void connectHandlers();

  TabHost& main_;
};

}  // namespace tessaly
