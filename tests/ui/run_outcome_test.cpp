// How a start button's run ends, as the user sees it: what was written, what the boxes and the
// status line say when files fail, and the outputs one source replaced for another.
#include "operations/ui/run_outcome.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <filesystem>

#include "app/ui/status_line.h"
#include "operations/ui/batch_run.h"
#include "operations/ui/resize_tab.h"
#include "support/frame_fixtures.h"
#include "support/photo_tags.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class RunOutcomeTest : public test::TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    tab = main.findChild<ResizeTab*>();
    ASSERT_TRUE(tab);
  }
  // A good picture or a damaged file in the list, in list order.
  void Good(const std::string& name) { AddPicture(name, test::MakePattern(8, 6)); }
  void Damaged(const std::string& name) {
    test::WriteTextFile(data.file(name), "not a picture");
    main.listPane().lstFiles()->addItem(QString::fromStdString(data.file(name)));
  }
  bool Out(const std::string& name) const { return fs::exists(data.file("out/" + name)); }
  QString StatusText() { return main.statusLine().label()->text(); }

  ResizeTab* tab = nullptr;
};

// A fresh settings file leaves the exact width and height empty; in percent mode they are greyed
// out and never read, so a newcomer's first run writes the list.
TEST_F(RunOutcomeTest, AFreshSettingsFileResizesByPercentage) {
  ASSERT_TRUE(tab->rbPer->isChecked());
  ASSERT_TRUE(tab->edtWidth->text().isEmpty());
  ASSERT_TRUE(tab->edtHeight->text().isEmpty());
  tab->edtPer->setText("50");
  Good("a.bmp");
  Good("b.png");
  tab->btnZoomGo->click();
  EXPECT_TRUE(prompts.silent()) << prompts.errors.join("\n").toStdString();
  EXPECT_TRUE(Out("a.bmp"));
  EXPECT_TRUE(Out("b.png"));
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  EXPECT_TRUE(StatusText().startsWith("Done: 2 written, 0 skipped, 0 failed in "))
      << StatusText().toStdString();
}

// An empty field of the mode that uses it stops the run before it starts and names the field.
TEST_F(RunOutcomeTest, AnEmptyFieldOfTheChosenModeIsNamed) {
  Good("a.bmp");
  tab->rbExact->click();
  tab->edtWidth->setText("");
  tab->edtHeight->setText("4");
  tab->btnZoomGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].endsWith("'' is not a valid integer value"))
      << prompts.errors[0].toStdString();
  EXPECT_NE(prompts.errors[0], "'' is not a valid integer value");  // the field is named
  EXPECT_FALSE(Out("a.bmp"));
}

// The design: the first damaged file ends the run, and the box says so with the counts.
TEST_F(RunOutcomeTest, ADamagedFileEndsTheRunAndTheBoxSaysSo) {
  SetBatchWorkers(1);  // one file at a time, so what "the files in hand" are is known
  const auto everyCore = qScopeGuard([] { SetBatchWorkers(0); });
  tab->edtPer->setText("50");
  Good("a.bmp");
  Good("b.bmp");
  Damaged("c.jpg");
  Good("d.bmp");
  Good("e.bmp");
  tab->btnZoomGo->click();
  EXPECT_TRUE(Out("a.bmp") && Out("b.bmp"));
  EXPECT_FALSE(Out("d.bmp") || Out("e.bmp"));
  ASSERT_EQ(prompts.errors.size(), 1);
  const QString box = prompts.errors[0];
  EXPECT_TRUE(box.startsWith(QString::fromStdString(data.file("c.jpg")) + ": Cannot read the JPEG"))
      << box.toStdString();
  EXPECT_TRUE(
      box.contains("The run stopped at this file: 2 files were written, 3 were not handled."))
      << box.toStdString();
  EXPECT_TRUE(prompts.reports.isEmpty());
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  EXPECT_EQ(StatusText(), "Stopped after 3 of 5");
}

// "Go on": every good file is written and one box at the end names each failed file with its
// reason and counts them.
TEST_F(RunOutcomeTest, GoingOnWritesEveryGoodFileAndNamesTheBadOnes) {
  OutputOptions options = main.outputOptions();
  options.goOnAfterFailure = true;
  main.setOutputOptions(options);
  for (const size_t workers : {size_t(1), size_t(3)}) {
    SetBatchWorkers(workers);
    const auto everyCore = qScopeGuard([] { SetBatchWorkers(0); });
    fs::remove_all(data.file("out"));
    fs::create_directory(data.file("out"));
    main.listPane().lstFiles()->clear();
    prompts.clearRecords();
    tab->edtPer->setText("50");
    Good("a.bmp");
    Damaged("b.jpg");
    Good("c.png");
    Good("d.bmp");
    Damaged("e.png");
    Good("f.bmp");
    tab->btnZoomGo->click();
    for (const char* good : {"a.bmp", "c.png", "d.bmp", "f.bmp"}) EXPECT_TRUE(Out(good)) << good;
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
    ASSERT_EQ(prompts.reports.size(), 1) << workers;
    const QString box = prompts.reports[0];
    EXPECT_TRUE(box.startsWith("The run is done: 4 written, 0 skipped, 2 failed.\n"))
        << box.toStdString();
    EXPECT_TRUE(
        box.contains(QString::fromStdString(data.file("b.jpg")) + ": Cannot read the JPEG picture"))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromStdString(data.file("e.png")) +
                             ": The file being readed is not a valid"))
        << box.toStdString();
    EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "4");
    EXPECT_TRUE(StatusText().startsWith("Done: 4 written, 0 skipped, 2 failed in "))
        << StatusText().toStdString();
  }
}

// With "Replace", two sources of one run that meet in one output name: the end box names the
// output and both sources, with the hint to the name options.
TEST_F(RunOutcomeTest, SameRunReplacementsAreNamed) {
  tab->edtPer->setText("50");
  fs::create_directory(data.file("more"));
  fs::create_directory(data.file("last"));
  Good("a.bmp");
  Good("b.bmp");
  Good("more/a.bmp");
  Good("b.bmp");  // the same source again replaces nothing of another's
  Good("last/a.bmp");
  tab->btnZoomGo->click();
  ASSERT_EQ(prompts.reports.size(), 1);
  const QString box = prompts.reports[0];
  EXPECT_TRUE(box.contains(QString::fromStdString(data.file("out/a.bmp")) + " \u2190 " +
                           QString::fromStdString(data.file("a.bmp")) + ", " +
                           QString::fromStdString(data.file("more/a.bmp")) + ", " +
                           QString::fromStdString(data.file("last/a.bmp"))))
      << box.toStdString();
  EXPECT_FALSE(box.contains(QString::fromStdString(data.file("out/b.bmp")))) << box.toStdString();
  EXPECT_TRUE(box.contains("Add a number to the name")) << box.toStdString();
}

// What a result lost of its source (an animation written as one PNG keeps its first frame) is
// named in the end box, as the runner names it: the worker's warnings reach the window.
TEST_F(RunOutcomeTest, WhatAResultLostIsNamedInTheEndBox) {
  tab->edtPer->setText("50");
  OutputOptions options = main.outputOptions();
  options.outputFormat = OutputFormat::kPng;
  main.setOutputOptions(options);
  Good("a.bmp");
  test::WriteBytesFile(data.file("moving.gif"), test::TwoFrameGif(8, 6));
  main.listPane().lstFiles()->addItem(QString::fromStdString(data.file("moving.gif")));
  tab->btnZoomGo->click();
  EXPECT_TRUE(Out("a.png") && Out("moving.png"));
  ASSERT_EQ(prompts.reports.size(), 1);
  const QString box = prompts.reports[0];
  EXPECT_TRUE(box.contains("Written with a warning:\n" + QString::fromStdString(data.file("moving.gif")) +
                           ": only the first frame was kept"))
      << box.toStdString();
  EXPECT_FALSE(box.contains(QString::fromStdString(data.file("a.bmp")))) << box.toStdString();
  EXPECT_TRUE(box.startsWith("The run is done: 2 written, 0 skipped, 0 failed.")) << box.toStdString();
}

// The run's own findings make the list: each output with its sources in the order they wrote it;
// the same source twice and entries that wrote nothing name nothing.
TEST(RunTexts, ReplacementsAreWhatTheRunFound) {
  const std::vector<std::string> entries = {"in/a.jpg", "x/a.jpg", "in/b.jpg", "y/a.jpg", "in/b.jpg", "z/b.jpg"};
  std::vector<EntryResult> results(entries.size(), EntryResult{EntryStatus::kHandled, ""});
  const char* outputs[] = {"out/a.jpg", "out/a.jpg", "out/b.jpg", "out/a.jpg", "out/b.jpg", ""};
  for (size_t i = 0; i < entries.size(); ++i) results[i].output = outputs[i];
  results[1].replacedOutputOf = 0;
  results[3].replacedOutputOf = 1;
  results[5].replacedOutputOf = 2;  // failed after its commit was taken back: no output
  const std::vector<SameRunReplacement> replaced = ReplacementsOfRun(entries, results);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].output, "out/a.jpg");
  EXPECT_EQ(replaced[0].sources, (std::vector<std::string>{"in/a.jpg", "x/a.jpg", "y/a.jpg"}));
}

// The end box lists the first thousand failed files and counts the rest.
TEST(RunTexts, TheListStopsAtAThousandAndCountsTheRest) {
  RunOutcome outcome;
  outcome.total = 1203;
  outcome.written = 200;
  for (int i = 0; i < 1003; ++i) outcome.failures.push_back({"/p/" + std::to_string(i), "bad"});
  const RunTexts texts([](const char* english) { return QString::fromUtf8(english); });
  const QStringList lines = texts.details(outcome).split('\n');
  ASSERT_EQ(lines.size(), 1 + 1000 + 1);
  EXPECT_EQ(lines[1], "/p/0: bad");
  EXPECT_EQ(lines[1000], "/p/999: bad");
  EXPECT_EQ(lines.last(), "… and 3 more.");
  EXPECT_EQ(texts.summary(outcome), "The run is done: 200 written, 0 skipped, 1003 failed.");
  outcome.stoppedByUser = true;
  EXPECT_EQ(texts.statusLine(outcome, 3), "Stopped after 1203 of 1203");
}

}  // namespace
}  // namespace tessaly
