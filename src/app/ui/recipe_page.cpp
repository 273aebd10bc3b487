/*
 * Edits one recipe, an ordered list of steps plus optional output values, and saves, loads or runs
 * it. recipe_ is the state behind the page: handlers change it and then call showSteps, which
 * rebuilds the list from it, so list rows and step indexes must keep matching. Edited text goes
 * through ParseRecipe before it is stored, so a refused edit leaves recipe_ alone. Presets are
 * named entries in one folder, listed again after a save, rename or delete. The start button and
 * the result preview both work from the same recipe_.
 */
#include "app/ui/recipe_page.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/operation_registry.h"
#include "app/ui/language_ui.h"
#include "app/ui/tbmain.h"
#include "operations/ui/batch_run.h"
#include "widgets/guard.h"

namespace tessaly {

namespace {

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// "UsePercent=0, ZoomWidth=640".
QString ValuesText(const KeyValues& values) {
  QStringList texts;
  for (const auto& [key, value] : values) texts << Utf8(key + "=" + value);
  return texts.join(QStringLiteral(", "));
}

// One KEY=VALUE a line, as the edit dialogs show them.
std::string ValueLines(const KeyValues& values) {
  std::string lines;
  // Each pair ends with a newline, so the lines can be edited and then put under a section heading
  // as they are.
  for (const auto& [key, value] : values) lines += key + "=" + value + "\n";
  return lines;
}

// "2. resize: UsePercent=0, ZoomWidth=640": a step as its row in the list.
QString StepRow(size_t index, const RecipeStep& step) {
  QString row = QString::number(index + 1) + QStringLiteral(". ") + Utf8(step.operation);
  // A step without values shows no colon: index 2 with operation resize gives "3. resize".
  if (!step.values.empty()) row += QStringLiteral(": ") + ValuesText(step.values);
  return row;
}

}  // namespace

// Being a child of the page, this object is deleted along with it.
RecipePage::RecipePage(TfrmMain& main) : QObject(main.page(kRecipePage)), main_(main) {
  QWidget* page = main.page(kRecipePage);
  auto* layout = new QGridLayout(page);
  auto button = [&](QPushButton*& field, const char* name, const char* text, void (RecipePage::*handler)()) {
    field = new QPushButton(QString::fromUtf8(text), page);
    field->setObjectName(QString::fromLatin1(name));
    // The handlers catch nothing themselves; what ParseRecipe or the preset functions throw goes
    // out to Guarded. The slot captures the handler by value, since the constructor's locals are
    // gone by the time of a click.
    connect(field, &QPushButton::clicked, this, [this, handler] { Guarded(main_, [this, handler] { (this->*handler)(); }); });
    return field;
  };
  // The page is as low as every tab's: the list beside two columns of step buttons, the preset
  // row and the start button under them.
  layout->setContentsMargins(4, 4, 4, 2);
  layout->setSpacing(2);
  lstSteps = new QListWidget(page);
  lstSteps->setObjectName(QStringLiteral("lstSteps"));
  lstSteps->setAccessibleName(QString::fromUtf8("配方的步骤"));
  layout->addWidget(lstSteps, 0, 0, 4, 1);
  cbbStepOperation = new QComboBox(page);
  cbbStepOperation->setObjectName(QStringLiteral("cbbStepOperation"));
  cbbStepOperation->setAccessibleName(QString::fromUtf8("要添加的操作"));
  // The item text is the operation's name itself, and btnAddChosenClick stores it in the step, so
  // a caption put here instead would end up in the recipe.
  for (const Operation& operation : Operations()) cbbStepOperation->addItem(QString::fromLatin1(operation.name));
  layout->addWidget(button(btnAddCurrent, "btnAddCurrent", "添加当前页", &RecipePage::btnAddCurrentClick), 0, 1);
  layout->addWidget(button(btnEditStep, "btnEditStep", "编辑步骤…", &RecipePage::btnEditStepClick), 0, 2);
  layout->addWidget(cbbStepOperation, 1, 1);
  layout->addWidget(button(btnAddChosen, "btnAddChosen", "添加所选操作", &RecipePage::btnAddChosenClick), 1, 2);
  layout->addWidget(button(btnStepUp, "btnStepUp", "上移", &RecipePage::btnStepUpClick), 2, 1);
  layout->addWidget(button(btnStepDown, "btnStepDown", "下移", &RecipePage::btnStepDownClick), 2, 2);
  layout->addWidget(button(btnRemoveStep, "btnRemoveStep", "删除步骤", &RecipePage::btnRemoveStepClick), 3, 1);
  layout->addWidget(button(btnEditOutput, "btnEditOutput", "编辑输出…", &RecipePage::btnEditOutputClick), 3, 2);

  auto* presets = new QHBoxLayout;
  presets->setSpacing(2);
  auto* lblPresets = new QLabel(QString::fromUtf8("预设："), page);
  cbbPresets = new QComboBox(page);
  cbbPresets->setObjectName(QStringLiteral("cbbPresets"));
  cbbPresets->setMinimumContentsLength(10);
  lblPresets->setBuddy(cbbPresets);
  presets->addWidget(lblPresets);
  presets->addWidget(cbbPresets, 1);
  presets->addWidget(button(btnLoadPreset, "btnLoadPreset", "载入", &RecipePage::btnLoadPresetClick));
  presets->addWidget(button(btnSavePreset, "btnSavePreset", "保存…", &RecipePage::btnSavePresetClick));
  presets->addWidget(button(btnRenamePreset, "btnRenamePreset", "重命名…", &RecipePage::btnRenamePresetClick));
  presets->addWidget(button(btnDeletePreset, "btnDeletePreset", "删除预设", &RecipePage::btnDeletePresetClick));
  presets->addSpacing(8);
  presets->addWidget(button(btnRecipeGo, "btnRecipeGo", "开始处理", &RecipePage::btnRecipeGoClick));
  layout->addLayout(presets, 4, 0, 1, 3);
  // Extra width goes to the list; the two button columns keep their size.
  layout->setColumnStretch(0, 1);

  // "Add the current tab" takes the operation tab the user looked at last: its page was shown
  // last (also when the settings chose it at start, which no tab change announces).
  for (const Operation& operation : Operations()) main.page(operation.page)->installEventFilter(this);
  // The result preview shows the chosen picture as the recipe writes it.
  main.addStartJob(kRecipePage, [this] { return MakeRecipePreviewJob(main_, recipe_); });
  fillPresets("");
  showSteps(-1);
}

// Notes which operation page was shown last and passes the event on, so the page still handles it.
// btnAddCurrentClick depends on this, because the recipe page itself is in front when that button
// is pressed.
bool RecipePage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    for (const Operation& operation : Operations()) {
      if (watched == main_.page(operation.page)) lastOperation_ = operation.name;
    }
  }
  return QObject::eventFilter(watched, event);
}

std::string RecipePage::presetFolder() const { return RecipePresetFolder(main_.folders()); }

void RecipePage::fillPresets(const std::string& current) {
  cbbPresets->clear();
  for (const std::string& name : RecipePresetNames(presetFolder())) cbbPresets->addItem(Utf8(name));
  // findText gives -1 for a name that is not listed, which leaves the box without a choice;
  // chosenPreset then asks for one.
  cbbPresets->setCurrentIndex(cbbPresets->findText(Utf8(current)));
}

// Steps take rows 0 to n-1, and the output values, if there are some, take row n: with two steps
// the output is row 2. `selected` is a row in that numbering, and one outside the list, such as
// -1, selects nothing.
void RecipePage::showSteps(int selected) {
  lstSteps->clear();
  for (size_t i = 0; i < recipe_.steps.size(); ++i) lstSteps->addItem(StepRow(i, recipe_.steps[i]));
  if (!recipe_.output.empty()) lstSteps->addItem(main_.msg("Output: %1").arg(ValuesText(recipe_.output)));
  if (selected >= 0 && selected < lstSteps->count()) lstSteps->setCurrentRow(selected);
}

// Returns the chosen step's index, or -1 after telling the user to choose one. The output row lies
// past the last step and so counts as no step.
int RecipePage::selectedStep() const {
  const int row = lstSteps->currentRow();
  if (row >= 0 && row < int(recipe_.steps.size())) return row;
  main_.prompts().message(main_.msg("Choose a step in the list first!"));
  return -1;
}

// Returns an empty string after the message when no preset is chosen, so callers stop on empty
// without a message of their own.
std::string RecipePage::chosenPreset() {
  if (cbbPresets->currentIndex() >= 0) return cbbPresets->currentText().toStdString();
  main_.prompts().message(main_.msg("Choose a preset first!"));
  return {};
}

void RecipePage::btnAddCurrentClick() {
  // The values are taken from the settings as they stand now; later changes on the operation's tab
  // do not reach the step.
  recipe_.steps.push_back(StepFromSettings(lastOperation_, main_.settingsNow()));
  showSteps(int(recipe_.steps.size()) - 1);
}

void RecipePage::btnAddChosenClick() {
  // The step starts with no values, unlike one added from the current tab; btnEditStepClick can
  // fill them in.
  recipe_.steps.push_back(RecipeStep{cbbStepOperation->currentText().toStdString(), {}});
  showSteps(int(recipe_.steps.size()) - 1);
}

void RecipePage::btnRemoveStepClick() {
  const int step = selectedStep();
  if (step < 0) return;
  recipe_.steps.erase(recipe_.steps.begin() + step);
  // The selection stays at the same index, now the following step, or moves back if the last one
  // went: removing index 2 of three gives min(2, 1) = 1. Removing the sole step gives -1, no
  // selection.
  showSteps(std::min(step, int(recipe_.steps.size()) - 1));
}

void RecipePage::btnStepUpClick() {
  const int step = selectedStep();
  // Covers both -1, nothing chosen, and 0, the first step, which has nowhere to go.
  if (step <= 0) return;
  std::swap(recipe_.steps[size_t(step)], recipe_.steps[size_t(step - 1)]);
  showSteps(step - 1);
}

void RecipePage::btnStepDownClick() {
  const int step = selectedStep();
  // The limit is the number of steps, not of rows, so the last step cannot trade places with the
  // output row.
  if (step < 0 || step + 1 >= int(recipe_.steps.size())) return;
  std::swap(recipe_.steps[size_t(step)], recipe_.steps[size_t(step + 1)]);
  showSteps(step + 1);
}

// Shows the lines in a modal editor and returns the text, or nullopt on cancel. The two must stay
// distinct: accepted empty text means that all values were removed.
std::optional<std::string> RecipePage::editLines(const QString& title, const QString& label,
                                                 const std::string& lines) {
  QDialog dialog(&main_);
  dialog.setObjectName(QStringLiteral("dlgEditStep"));
  dialog.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(label, &dialog));
  auto* edit = new QPlainTextEdit(&dialog);
  edit->setObjectName(QStringLiteral("edtStepValues"));
  edit->setPlainText(Utf8(lines));
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  TranslateWidgetTree(dialog);  // an authored title
  if (main_.prompts().execDialog(dialog) != QDialog::Accepted) return std::nullopt;
  // The text is copied out before the dialog, a local that owns the editor, is destroyed.
  return edit->toPlainText().toStdString();
}

void RecipePage::btnEditStepClick() {
  // Must come before selectedStep, which would answer the output row with its "choose a step"
  // message.
  if (!recipe_.output.empty() && lstSteps->currentRow() == int(recipe_.steps.size())) {
    btnEditOutputClick();  // the output row
    return;
  }
  const int step = selectedStep();
  if (step < 0) return;
  // A reference into the vector: recipe_.steps must not grow or shrink until the edited step is
  // assigned below.
  RecipeStep& edited = recipe_.steps[size_t(step)];
  const std::optional<std::string> lines =
      editLines(Utf8(edited.operation), main_.msg("One setting a line, as KEY=VALUE:"), ValueLines(edited.values));
  if (!lines) return;
  // Read as a recipe file's step is, so a wrong key or value is refused with its line.
  const std::string text =
      "[Step " + std::to_string(step + 1) + "]\nOperation=" + edited.operation + "\n" + *lines + "\n";
  // For index 1 and operation resize the text begins "[Step 2]", then "Operation=resize", then the
  // edited lines. A throw here comes before the assignment, so the step keeps its old values.
  const Recipe read = ParseRecipe(text, main_.msg("the step").toStdString());
  edited = read.steps.at(0);
  showSteps(step);
}

void RecipePage::btnEditOutputClick() {
  const std::optional<std::string> lines =
      editLines(QString::fromUtf8("输出选项"),
                main_.msg("One output option a line, as KEY=VALUE (the others as the output options say):"),
                ValueLines(recipe_.output));
  if (!lines) return;
  // Read as a recipe file's [Output] section is: an unknown key or a wrong value is refused with
  // its line, and the keys stay as they were.
  const Recipe read = ParseRecipe("[Output]\n" + *lines + "\n", main_.msg("the output options").toStdString());
  recipe_.output = read.output;
  // With its last value gone the output has no row, so nothing is selected; otherwise its row is
  // the one after the steps.
  showSteps(recipe_.output.empty() ? -1 : int(recipe_.steps.size()));
}

void RecipePage::btnSavePresetClick() {
  const QString name = main_.prompts().askText(main_.msg("The preset's name:"), cbbPresets->currentText());
  // A null answer ends the save; the test is not isEmpty, so an empty answer that is not null goes
  // on.
  if (name.isNull()) return;
  const std::string chosen = name.trimmed().toStdString();
  const std::string folder = presetFolder();
  for (const std::string& existing : RecipePresetNames(folder)) {
    // The question is asked only for an exact match with a listed name, and No is its default
    // button, so Enter does not replace the preset.
    if (existing == chosen &&
        !main_.prompts().question(main_.msg("The preset \"%1\" exists. Replace it?").arg(Utf8(chosen)),
                                  Prompts::DefaultButton::No)) {
      return;
    }
  }
  SaveRecipePreset(recipe_, folder, chosen);
  // Lists the folder again after saving, so that the new name is there to be selected.
  fillPresets(chosen);
}

void RecipePage::btnLoadPresetClick() {
  const std::string name = chosenPreset();
  if (name.empty()) return;
  // Steps and output are replaced together. If loading throws, the assignment does not happen and
  // the current recipe stays.
  recipe_ = LoadRecipeFile(RecipePresetPath(presetFolder(), name));
  showSteps(recipe_.steps.empty() ? -1 : 0);
}

void RecipePage::btnRenamePresetClick() {
  const std::string from = chosenPreset();
  if (from.empty()) return;
  const QString name = main_.prompts().askText(main_.msg("The preset's new name:"), Utf8(from));
  if (name.isNull()) return;
  const std::string to = name.trimmed().toStdString();
  // An unchanged name, also one that differs just by spaces around it, leaves nothing to rename.
  if (to == from) return;
  RenameRecipePreset(presetFolder(), from, to);
  fillPresets(to);
}

void RecipePage::btnDeletePresetClick() {
  const std::string name = chosenPreset();
  if (name.empty()) return;
  if (!main_.prompts().question(main_.msg("Delete the preset \"%1\"?").arg(Utf8(name)),
                                Prompts::DefaultButton::No)) {
    return;
  }
  DeleteRecipePreset(presetFolder(), name);
  // The deleted name is gone from the list, so no other preset is chosen in its place.
  fillPresets("");
}

void RecipePage::btnRecipeGoClick() {
  // Output values alone do not make a recipe that can run; at least one step is needed.
  if (recipe_.steps.empty()) {
    main_.prompts().message(main_.msg("The recipe has no steps. Add a step first!"));
    lstSteps->setFocus();
    return;
  }
  RunRecipeBatch(main_, btnRecipeGo, recipe_);
}

}  // namespace tessaly
