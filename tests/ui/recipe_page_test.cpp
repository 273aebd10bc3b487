// The recipe page: steps added from the tab shown last or from the list of operations, moved,
// edited and removed; presets saved, loaded, renamed and deleted through the prompts; a step in a
// confirmation mode asking about each file.
#include "app/ui/recipe_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QTabWidget>
#include <filesystem>
#include <vector>

#include "app/operation_registry.h"
#include "dialogs/ui/preview.h"
#include "imaging/image_file.h"
#include "operations/crop.h"
#include "operations/rotate.h"
#include "operations/ui/batch_run.h"
#include "support/support.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> Operations(const Recipe& recipe) {
  std::vector<std::string> names;
  for (const RecipeStep& step : recipe.steps) names.push_back(step.operation);
  return names;
}

struct RecipePageTest : testing::Test {
  test::WindowFixture w;
  RecipePage& page = *w.main->findChild<RecipePage*>();

  void AddChosen(const char* operation) {
    page.cbbStepOperation->setCurrentText(QString::fromLatin1(operation));
    page.btnAddChosen->click();
  }
  // Scripts the edit dialog to hold `lines` and be accepted.
  void EditTo(const QString& lines) {
    w.prompts.dialogScripts.push_back([lines](QDialog& dialog) {
      dialog.findChild<QPlainTextEdit*>(QStringLiteral("edtStepValues"))->setPlainText(lines);
      return int(QDialog::Accepted);
    });
  }
};

TEST_F(RecipePageTest, StepsAreAddedMovedEditedAndRemoved) {
  // The tab shown last gives the operation and the values its controls hold.
  w.main->show();
  w.main->pgcOperations->setCurrentIndex(PageOfOperation("resize"));
  QApplication::processEvents();
  EXPECT_EQ(page.lastOperation(), "resize");
  w.main->writeSetting("UsePercent", "1");
  w.main->writeSetting("ZoomPercent", "25");
  w.main->pgcOperations->setCurrentIndex(kRecipePage);
  page.btnAddCurrent->click();
  ASSERT_EQ(page.recipe().steps.size(), 1u);
  EXPECT_EQ(page.recipe().steps[0], StepFromSettings("resize", w.main->settingsNow()));
  EXPECT_NE(page.lstSteps->item(0)->text().indexOf("ZoomPercent=25"), -1);
  // The list's operation comes with its design values.
  AddChosen("crop");
  AddChosen("watermark");
  EXPECT_EQ(Operations(page.recipe()), (std::vector<std::string>{"resize", "crop", "watermark"}));
  EXPECT_TRUE(page.recipe().steps[1].values.empty());
  EXPECT_EQ(page.lstSteps->currentRow(), 2);

  page.lstSteps->setCurrentRow(1);
  page.btnStepUp->click();
  EXPECT_EQ(Operations(page.recipe()), (std::vector<std::string>{"crop", "resize", "watermark"}));
  EXPECT_EQ(page.lstSteps->currentRow(), 0);
  page.btnStepUp->click();  // the first stays first
  page.btnStepDown->click();
  page.btnStepDown->click();
  EXPECT_EQ(Operations(page.recipe()), (std::vector<std::string>{"resize", "watermark", "crop"}));
  page.btnStepDown->click();  // the last stays last
  EXPECT_EQ(page.lstSteps->currentRow(), 2);

  // Edited as key=value lines, read as a recipe file's step is.
  EditTo("UseCutFix=1\nCutWidth=5\n");
  page.btnEditStep->click();
  EXPECT_EQ(page.recipe().steps[2].values, (Values{{"UseCutFix", "1"}, {"CutWidth", "5"}}));
  // A wrong key is refused with its reason and the step stays as it was.
  EditTo("CutWidth=7\nZoomPercent=5\n");
  page.btnEditStep->click();
  ASSERT_EQ(w.prompts.errors.size(), 1);
  EXPECT_NE(w.prompts.errors[0].indexOf("ZoomPercent"), -1) << w.prompts.errors[0].toStdString();
  EXPECT_EQ(page.recipe().steps[2].values, (Values{{"UseCutFix", "1"}, {"CutWidth", "5"}}));
  // A cancelled dialog changes nothing.
  page.btnEditStep->click();
  EXPECT_EQ(page.recipe().steps[2].values, (Values{{"UseCutFix", "1"}, {"CutWidth", "5"}}));

  page.lstSteps->setCurrentRow(0);
  page.btnRemoveStep->click();
  EXPECT_EQ(Operations(page.recipe()), (std::vector<std::string>{"watermark", "crop"}));
  EXPECT_EQ(page.lstSteps->count(), 2);
  // Without a chosen step the user is told so.
  page.lstSteps->setCurrentRow(-1);
  page.btnRemoveStep->click();
  EXPECT_EQ(w.prompts.messages.size(), 1);
  EXPECT_EQ(page.recipe().steps.size(), 2u);
}

TEST_F(RecipePageTest, PresetsAreSavedLoadedRenamedAndDeletedByName) {
  const std::string folder = RecipePresetFolder(w.main->folders());
  AddChosen("rotate");
  EditTo("RotateIndex=2\n");
  page.btnEditStep->click();
  AddChosen("resize");
  const Recipe made = page.recipe();

  w.prompts.texts.push_back("web");
  page.btnSavePreset->click();
  EXPECT_EQ(LoadRecipeFile(RecipePresetPath(folder, "web")), made);
  EXPECT_EQ(page.cbbPresets->currentText(), "web");

  // Saving over it asks first; No keeps the preset as it was.
  AddChosen("crop");
  w.prompts.texts.push_back("web");
  w.prompts.questionAnswers.push_back(false);
  page.btnSavePreset->click();
  EXPECT_EQ(w.prompts.questions.size(), 1);
  EXPECT_EQ(LoadRecipeFile(RecipePresetPath(folder, "web")), made);
  // A cancelled name saves nothing.
  page.btnSavePreset->click();
  EXPECT_EQ(RecipePresetNames(folder), (std::vector<std::string>{"web"}));

  // Loading replaces the list.
  page.btnLoadPreset->click();
  EXPECT_EQ(page.recipe(), made);
  EXPECT_EQ(page.lstSteps->count(), 2);

  w.prompts.texts.push_back("export");
  page.btnRenamePreset->click();
  EXPECT_EQ(RecipePresetNames(folder), (std::vector<std::string>{"export"}));
  EXPECT_EQ(page.cbbPresets->currentText(), "export");
  // A name the presets refuse is told, nothing renamed.
  w.prompts.texts.push_back(".hidden");
  page.btnRenamePreset->click();
  EXPECT_EQ(w.prompts.errors.size(), 1);
  EXPECT_EQ(RecipePresetNames(folder), (std::vector<std::string>{"export"}));

  // Deleting asks; No keeps it, Yes deletes it.
  page.btnDeletePreset->click();
  EXPECT_EQ(RecipePresetNames(folder), (std::vector<std::string>{"export"}));
  w.prompts.questionAnswers.push_back(true);
  page.btnDeletePreset->click();
  EXPECT_TRUE(RecipePresetNames(folder).empty());
  EXPECT_EQ(page.cbbPresets->count(), 0);
  // With no preset to choose, loading says so.
  w.prompts.clearRecords();
  page.btnLoadPreset->click();
  EXPECT_EQ(w.prompts.messages.size(), 1);
  EXPECT_EQ(page.recipe(), made);
}

// A preset's own output options are listed after its steps, edited as its steps are (the keys
// and values a recipe file accepts, refused with the reason otherwise) and saved with it.
TEST_F(RecipePageTest, APresetsOutputKeysAreShownEditedAndSaved) {
  const std::string folder = RecipePresetFolder(w.main->folders());
  Recipe stored;
  stored.steps.push_back({"resize", {{"ZoomPercent", "50"}}});
  stored.output = {{"OutputFormat", "3"}};
  SaveRecipePreset(stored, folder, "web");
  page.fillPresets("web");
  page.btnLoadPreset->click();
  ASSERT_EQ(page.lstSteps->count(), 2);
  EXPECT_NE(page.lstSteps->item(1)->text().indexOf("OutputFormat=3"), -1) << page.lstSteps->item(1)->text().toStdString();

  // The output row's edit opens the output options' lines.
  QString shown;
  w.prompts.dialogScripts.push_back([&shown](QDialog& dialog) {
    auto* edit = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edtStepValues"));
    shown = edit->toPlainText();
    edit->setPlainText("OutputFormat=2\nWriteJpegQuality=70\n");
    return int(QDialog::Accepted);
  });
  page.lstSteps->setCurrentRow(1);
  page.btnEditStep->click();
  EXPECT_EQ(shown, "OutputFormat=3\n");
  const Values edited = {{"OutputFormat", "2"}, {"WriteJpegQuality", "70"}};
  EXPECT_EQ(page.recipe().output, edited);
  EXPECT_NE(page.lstSteps->item(1)->text().indexOf("WriteJpegQuality=70"), -1);
  EXPECT_EQ(page.recipe().steps, stored.steps);

  // A key or value a recipe file refuses is named; the keys stay.
  for (const char* bad : {"Bogus=1\n", "OutputFormat=9\n", "WriteJpegQuality=abc\n"}) {
    w.prompts.clearRecords();
    EditTo(bad);
    page.btnEditOutput->click();
    ASSERT_EQ(w.prompts.errors.size(), 1) << bad;
    EXPECT_TRUE(w.prompts.errors[0].contains("[Output]")) << w.prompts.errors[0].toStdString();
    EXPECT_EQ(page.recipe().output, edited) << bad;
  }

  w.prompts.texts.push_back("web");
  w.prompts.questionAnswers.push_back(true);
  page.btnSavePreset->click();
  EXPECT_EQ(LoadRecipeFile(RecipePresetPath(folder, "web")).output, edited);

  // No lines: the recipe keeps the window's output options, and the row goes.
  EditTo("");
  page.btnEditOutput->click();
  EXPECT_TRUE(page.recipe().output.empty());
  EXPECT_EQ(page.lstSteps->count(), 1);
}

TEST_F(RecipePageTest, StartWithoutStepsIsRefused) {
  page.btnRecipeGo->click();
  EXPECT_EQ(w.prompts.messages.size(), 1);
}

// A step in a confirmation mode asks about each file in the window as its tab does, through the
// worker: the crop dialog's box is where the recipe cuts and the steps after it work on the cut.
// Its name field is greyed and empty (not the intermediate copy's name), since the recipe names
// the outputs.
TEST_F(RecipePageTest, AStepInAConfirmationModeAsksAboutEachFileInTheWindow) {
  test::TempDir data;
  std::filesystem::create_directory(data.file("out"));
  const Bitmap source = test::MakePattern(8, 6);
  SaveBitmapByExt(source, ".bmp", data.file("a.bmp"));
  SaveBitmapByExt(source, ".bmp", data.file("b.bmp"));
  w.SetList({QString::fromStdString(data.file("a.bmp")), QString::fromStdString(data.file("b.bmp"))});
  w.main->outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("out")));
  const Recipe recipe = ParseRecipe("[Step 1]\nOperation=crop\nCutAuto=0\nDispZoom=100\nCutWidth=4\nCutHeight=3\n"
                                    "[Step 2]\nOperation=rotate\nRotateIndex=" + std::to_string(kTurnLeft) + "\n",
                                    "manual.ini");
  std::vector<bool> nameFields;
  QStringList names;
  w.prompts.dialogScripts.push_back([&](QDialog& d) {
    auto& pre = dynamic_cast<TfrmPre&>(d);
    nameFields.push_back(pre.edtFilename->isEnabled());
    names << pre.edtFilename->text();
    const int x = pre.box.boxX + 1, y = pre.box.boxY + 1;
    pre.imgPreMouseDown(Qt::LeftButton, x, y);
    pre.imgPreMouseMove(x + 2, y + 1);
    pre.imgPreMouseUp();
    return int(QDialog::Accepted);
  });
  w.prompts.dialogScripts.push_back([&](QDialog& d) {
    nameFields.push_back(dynamic_cast<TfrmPre&>(d).edtFilename->isEnabled());
    names << dynamic_cast<TfrmPre&>(d).edtFilename->text();
    return int(QDialog::Accepted);
  });
  RunRecipeBatch(*w.main, page.btnRecipeGo, recipe);
  EXPECT_TRUE(w.prompts.errors.isEmpty()) << w.prompts.errors.join("\n").toStdString();
  EXPECT_EQ(w.prompts.dialogsShown, 2);
  EXPECT_EQ(nameFields, (std::vector<bool>{false, false}));
  EXPECT_EQ(names, QStringList({"", ""}));
  Bitmap a, b;
  LoadBitmapByExt(data.file("out/a.bmp"), a, OutputOptions{});
  LoadBitmapByExt(data.file("out/b.bmp"), b, OutputOptions{});
  EXPECT_TRUE(test::SamePixels(a, TransformPicture(CutBitmap(source, {2, 1, 4, 3}), kTurnLeft)));
  EXPECT_TRUE(test::SamePixels(b, TransformPicture(CutBitmap(source, {0, 0, 4, 3}), kTurnLeft)));
}

}  // namespace
}  // namespace tessaly
