#pragma once
// The recipe page: a list of steps, each an operation with its own values, run on the listed
// files in one pass as tessaly-batch --recipe runs them. Steps are added from the operation tab
// shown last (with the values its controls hold) or from a list of operations (with their design
// values), removed, moved, and edited as key=value lines; the recipe's own output options (its
// [Output] keys, over the window's output options) are listed after the steps and edited the same
// way; the list is kept as a named preset beside the settings file, where the runner finds it by
// name too.
#include <QObject>
#include <optional>
#include <string>

#include "app/recipe.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace tessaly {

class TfrmMain;

class RecipePage : public QObject {
  Q_OBJECT
 public:
  // Builds the page's controls into the recipe page of `main`.
  explicit RecipePage(TfrmMain& main);

  // The recipe the list shows (with the [Output] keys of the preset loaded last).
  const Recipe& recipe() const { return recipe_; }
  // The operation tab shown last, whose values "add the current tab" takes.
  const std::string& lastOperation() const { return lastOperation_; }

  // ---- handlers (public so tests can run them) ----
  void btnAddCurrentClick();  // the last shown tab's operation with its controls' values
  void btnAddChosenClick();   // the operation chosen in cbbStepOperation with design values
  void btnRemoveStepClick();
  void btnStepUpClick();
  void btnStepDownClick();
  // The selected step's values as key=value lines in a dialog; OK takes them when they read as a
  // recipe file's step does, else the error box says why and the step stays. On the output row,
  // the output options' dialog.
  void btnEditStepClick();
  // The recipe's [Output] keys as key=value lines in a dialog; OK takes them when they read as a
  // recipe file's [Output] section does, else the error box says why and they stay.
  void btnEditOutputClick();
  void btnSavePresetClick();    // asks for a name (the chosen preset's by default)
  void btnLoadPresetClick();    // the preset chosen in cbbPresets replaces the list
  void btnRenamePresetClick();  // asks for the new name
  void btnDeletePresetClick();  // asks for confirmation
  void btnRecipeGoClick();      // runs the list on the listed files
  // Fills cbbPresets with the presets' names, choosing `current` when it is one.
  void fillPresets(const std::string& current);

  QListWidget* lstSteps = nullptr;
  QComboBox* cbbStepOperation = nullptr;
  QPushButton* btnAddCurrent = nullptr;
  QPushButton* btnAddChosen = nullptr;
  QPushButton* btnRemoveStep = nullptr;
  QPushButton* btnStepUp = nullptr;
  QPushButton* btnStepDown = nullptr;
  QPushButton* btnEditStep = nullptr;
  QPushButton* btnEditOutput = nullptr;
  QComboBox* cbbPresets = nullptr;
  QPushButton* btnSavePreset = nullptr;
  QPushButton* btnLoadPreset = nullptr;
  QPushButton* btnRenamePreset = nullptr;
  QPushButton* btnDeletePreset = nullptr;
  QPushButton* btnRecipeGo = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The steps, then (when the recipe has any) its [Output] keys on a row of their own.
  void showSteps(int selected);
  // A dialog titled `title` that edits `lines` under `label`; the text when OK was pressed.
  std::optional<std::string> editLines(const QString& title, const QString& label, const std::string& lines);
  int selectedStep() const;  // -1 when no step is selected (after a message)
  // The chosen preset's name; empty after a message when none is chosen.
  std::string chosenPreset();
  std::string presetFolder() const;

  TfrmMain& main_;
  Recipe recipe_;
  std::string lastOperation_ = "watermark";
};

}  // namespace tessaly
