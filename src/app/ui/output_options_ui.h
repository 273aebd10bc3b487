#pragma once
// The "Output options" dialog opened beside the output folder: what every written file keeps and
// how names that meet are settled. One row per option in a form, so a new option is one more row.
#include <QDialog>

#include "imaging/photo_data.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QSpinBox;

namespace tessaly {

class OutputOptionsDialog : public QDialog {
 public:
  // Shows `options`; authored in Chinese like the window, translated as it is shown.
  explicit OutputOptionsDialog(const OutputOptions& options, QWidget* parent = nullptr);

  // The options as the controls now say.
  OutputOptions options() const;

  QCheckBox* chkUprightOnLoad = nullptr;
  QCheckBox* chkKeepPhotoData = nullptr;
  QCheckBox* chkKeepFileDates = nullptr;
  QCheckBox* chkLosslessTurns = nullptr;
  QCheckBox* chkShrinkOnLoad = nullptr;
  QCheckBox* chkRequantizeJpeg = nullptr;
  QCheckBox* chkKeepLayout = nullptr;
  QComboBox* cbbNameClash = nullptr;   // items in NameClash order
  QSpinBox* edtJpegQuality = nullptr;
  QComboBox* cbbOutputFormat = nullptr;  // items in OutputFormat order
  QComboBox* cbbLosslessCrop = nullptr;  // items in LosslessCrop order
  QComboBox* cbbOnFailure = nullptr;     // stop the run (0), go on (1)
  QLineEdit* edtNameTemplate = nullptr;  // empty: each source's own name
  QCheckBox* chkKeepFolderTree = nullptr;
  // The rows of choices; a new option adds its row here.
  QFormLayout* form = nullptr;
};

}  // namespace tessaly
