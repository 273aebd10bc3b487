#pragma once
// The rotate-and-flip tab (page tsRotate): one of five exact transforms, previewed on the previewed
// picture and run over the file list, in the confirmation mode with the rotation chooser for
// every file.
#include <QObject>
#include <memory>

#include "app/operation_registry.h"
#include <string>

#include "operations/batch_job.h"
#include "operations/rotate.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace tessaly {

class TabHost;

// Shows the rotation chooser for one file of a run (`current` passed in, the index it holds when
// closed returned). Shared by the rotate and straighten tabs and a recipe's steps. `thumbnail`,
// when given, is the file's picture reduced (decoded by the run's worker process); without it the
// file is read here, and what reading it throws is thrown.
int ChooseRotation(TabHost& main, int current, const std::string& sourcePath,
                   const Bitmap* thumbnail = nullptr);

class RotateTab : public QObject, public JobDialogs {
  Q_OBJECT
 public:
  // The page index of the rotate tab in pgcOperations.
  static constexpr int kPageIndex = PageOfOperation("rotate");

  // Builds the tab's controls into page 4 of `main`.
  explicit RotateTab(TabHost& main);

  // The start button's own part: the selected transform, read once, and the chooser that asks
  // for every file while rbRotaMan is checked. With no transform selected outside the
  // confirmation mode: the message, the focus on cbbRota, and nullptr.
  std::unique_ptr<BatchJob> makeJob();
  // The chooser of one file while the tab is in manual mode; `current` otherwise.
  int ChooseRotation(int current, const std::string& sourcePath) override;
  int ChooseShownRotation(int current, const std::string& sourcePath, const Bitmap& thumbnail) override;

  QLabel* lblRotaDirection;
  QComboBox* cbbRota;
  QWidget* pnlRotaMode;
  QRadioButton* rbRotaAuto;
  QRadioButton* rbRotaMan;
  QPushButton* btnRotaPre;
  QPushButton* btnRotaGo;

 public slots:
  void btnRotaPreClick();
  void btnRotaGoClick();

 private:
  void build();
  void connectHandlers();

  TabHost& main_;
};

}  // namespace tessaly
