#pragma once
// The colour tab (page tsColour): reducing every picture's colour depth, or replacing one exact colour
// by another, previewed on the previewed picture and run over the file list.
#include <QColor>
#include <QObject>
#include <memory>

#include "app/operation_registry.h"

#include "operations/batch_job.h"
#include "operations/colour.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tessaly {

class TabHost;

// The colour a picker's swatch shows for a colour value: the value itself, or for a system-colour
// code the matching colour of the desktop's palette (the value stays the code).
QColor SwatchColor(Color value);

// The value of a colour picker: its selected item's colour, 0xFF000000 when nothing is selected.
Color SelectedColor(const QComboBox* picker);

class ColourTab : public QObject, public JobDialogs {
  Q_OBJECT
 public:
  static constexpr int kPageIndex = PageOfOperation("colour");

  // Builds the tab's controls into page 6 of `main`.
  explicit ColourTab(TabHost& main);

  // The job of the start button and of the preview, from the declared parameters: the depth
  // item, the two colours and the chosen operation (no checks of its own).
  std::unique_ptr<BatchJob> makeJob();
  // The mode the radio buttons choose now.
  ColourMode ColourModeNow(ColourMode chosen) override;
  // The operation the radio buttons choose now.
  ColourMode chosenMode() const;

  QRadioButton* rbColorBit;
  QComboBox* cbbColorBit;
  QRadioButton* rbColorChange;
  QComboBox* clrbxOrg;
  QLabel* lblChangeTo;
  QComboBox* clrbxNew;
  QPushButton* btnColor;
  QPushButton* btnColorGo;

 public slots:
  void rbColorBitClick();
  void rbColorChangeClick();
  void btnColorClick();
  void btnColorGoClick();

 private:
  void build();
  void connectHandlers();
  QComboBox* makePicker(const char* name);

  TabHost& main_;
};

}  // namespace tessaly
