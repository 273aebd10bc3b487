// The window's runs, automatic and in a confirmation mode, are handled by a confined worker
// process: a decoder that misbehaves on a marked file (the runner's test variant as the worker,
// tests/support/hostile_decoder.h) cannot read outside the run's folders, write outside its output
// folder, open a socket or start a program; the run ends at that file and the error box names it
// and the refusal, as for any file that fails. With the sandbox off the same file is handled. A
// worker that crashes ends the run naming the file it crashed on; the window goes on.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/ui/tbmain.h"
#include "dialogs/ui/preview.h"
#include "imaging/image_file.h"
#include "operations/ui/batch_run.h"
#include "platform/sandbox.h"
#include "support/hostile_runs.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class WindowSandboxTest : public testing::TestWithParam<test::MisdeedCase> {
 protected:
  void SetUp() override {
    fs::create_directory(run.file("in"));
    fs::create_directory(run.file("out"));
    test::WriteTextFile(JoinPath(program.path(), "tessaly.dat"),
                        "[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=10\n"
                        "ZoomHeight=10\nActiveIndex=3\nCutAuto=0\nCutWidth=4\nCutHeight=4\n");
    SetRunWorkerProgram(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch-hostile");
    SetBatchWorkers(1);  // the window's order: the file after the hostile one is not started
  }
  void TearDown() override {
    SetRunWorkerProgram("");
    SetRunSandbox(true);
    SetBatchWorkers(0);
  }
  // Runs the resize tab's start button over `files`, or (`manual`) the crop tab's in its
  // confirmation mode; the prompts keep what it showed.
  void Start(const std::vector<std::string>& files, bool manual = false) {
    TfrmMain main(program.path(), &prompts);
    main.outputRow().edtSaveDir()->setText(QString::fromStdString(run.file("out")));
    main.listPane().lstFiles()->clear();
    for (const std::string& file : files) main.listPane().lstFiles()->addItem(QString::fromStdString(file));
    auto* start = main.findChild<QPushButton*>(manual ? "btnCutGo" : "btnZoomGo");
    ASSERT_TRUE(start);
    start->click();
  }

  test::TempDir program, run, outside;
  test::FakePrompts prompts;
};

TEST_P(WindowSandboxTest, AHostileFileEndsTheRunConfinedAndIsHandledWithoutTheSandbox) {
  const auto& [misdeed, sandbox] = GetParam();
  SetRunSandbox(sandbox);
  const test::HostileFile hostileFile = test::WriteHostileFile(run.file("in/hostile.bmp"), misdeed, outside.path());
  const std::string& hostile = hostileFile.path;
  const std::string before = run.file("in/before.bmp");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", before);

  Start({before, hostile});
  EXPECT_TRUE(fs::exists(run.file("out/before.bmp")));
  if (sandbox && LandlockAbi() > 0) {
    ASSERT_EQ(prompts.errors.size(), 1) << prompts.messages.join("; ").toStdString();
    const std::string error = prompts.errors.front().toStdString();
    EXPECT_EQ(error.rfind(hostile + ": " + test::RefusalText(misdeed), 0), 0u) << error;
    EXPECT_FALSE(fs::exists(run.file("out/hostile.bmp")));
    if (misdeed.writes) {
      EXPECT_FALSE(fs::exists(hostileFile.target));
    }
    EXPECT_EQ(LastRunConfinement().rfind("confined: Landlock", 0), 0u) << LastRunConfinement();
  } else if (!sandbox) {
    EXPECT_TRUE(prompts.silent()) << prompts.errors.join("; ").toStdString();
    EXPECT_TRUE(fs::exists(run.file("out/hostile.bmp")));
    EXPECT_EQ(test::Planted(hostileFile), misdeed.writes);
    EXPECT_EQ(LastRunConfinement().rfind("not confined", 0), 0u) << LastRunConfinement();
  }
}

INSTANTIATE_TEST_SUITE_P(Misdeeds, WindowSandboxTest, test::MisdeedCases(), test::MisdeedCaseName);

// The crop tab's confirmation mode goes through the same worker, which asks the window about each
// file with the picture it decoded: the misdeed happens in the worker, never in the window (whose
// own decoders could not read the marked file at all), and a confined run ends at the hostile
// file before its dialog.
class WindowManualSandboxTest : public WindowSandboxTest {};

TEST_P(WindowManualSandboxTest, AHostileFileInAConfirmationModeEndsTheRunConfined) {
  const auto& [misdeed, sandbox] = GetParam();
  SetRunSandbox(sandbox);
  const test::HostileFile hostileFile = test::WriteHostileFile(run.file("in/hostile.bmp"), misdeed, outside.path());
  const std::string before = run.file("in/before.bmp");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", before);
  // Each dialog is left as it opens (the box where it is, the name offered); what it shows is kept.
  std::vector<QSize> shown;
  for (int i = 0; i < 2; ++i) {
    prompts.dialogScripts.push_back([&](QDialog& d) {
      const Bitmap& picture = dynamic_cast<TfrmPre&>(d).shownPicture();
      shown.emplace_back(picture.width(), picture.height());
      return int(QDialog::Accepted);
    });
  }
  Start({before, hostileFile.path}, /*manual=*/true);
  EXPECT_TRUE(fs::exists(run.file("out/before.bmp")));
  if (sandbox && LandlockAbi() > 0) {
    EXPECT_EQ(shown, std::vector<QSize>{QSize(4, 3)});  // the 8 × 6 file at the display scale
    ASSERT_EQ(prompts.errors.size(), 1) << prompts.messages.join("; ").toStdString();
    const std::string error = prompts.errors.front().toStdString();
    EXPECT_EQ(error.rfind(hostileFile.path + ": " + test::RefusalText(misdeed), 0), 0u) << error;
    EXPECT_FALSE(fs::exists(run.file("out/hostile.bmp")));
    if (misdeed.writes) { EXPECT_FALSE(fs::exists(hostileFile.target)); }
    EXPECT_EQ(LastRunConfinement().rfind("confined: Landlock", 0), 0u) << LastRunConfinement();
  } else if (!sandbox) {
    // The marked file decodes as 2 × 2 in the worker: its dialog shows that at the scale.
    EXPECT_EQ(shown, (std::vector<QSize>{QSize(4, 3), QSize(1, 1)}));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
    EXPECT_TRUE(fs::exists(run.file("out/hostile.bmp")));
    EXPECT_EQ(test::Planted(hostileFile), misdeed.writes);
  }
}

INSTANTIATE_TEST_SUITE_P(Misdeeds, WindowManualSandboxTest, test::MisdeedCases(), test::MisdeedCaseName);

class WindowWorkerTest : public WindowSandboxTest {};

TEST_F(WindowWorkerTest, AWorkerThatCrashesEndsTheRunNamingTheFileAndTheWindowGoesOn) {
  const std::string crash = run.file("in/crash.bmp");
  test::WriteTextFile(crash, "TESSALY-HOSTILE crash\n");
  const std::string before = run.file("in/before.bmp"), after = run.file("in/after.bmp");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", before);
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", after);
  Start({before, crash, after});
  ASSERT_EQ(prompts.errors.size(), 1);
  const std::string error = prompts.errors.front().toStdString();
  EXPECT_EQ(error.rfind(crash + ": the run's worker process ended unexpectedly (signal 9", 0), 0u) << error;
  EXPECT_TRUE(fs::exists(run.file("out/before.bmp")));
  EXPECT_FALSE(fs::exists(run.file("out/after.bmp")));
  // The next run starts a worker of its own.
  prompts.errors.clear();
  Start({after});
  EXPECT_TRUE(prompts.silent()) << prompts.errors.join("; ").toStdString();
  EXPECT_TRUE(fs::exists(run.file("out/after.bmp")));
}

TEST_F(WindowWorkerTest, AWorkerThatCannotStartIsAnErrorBoxNamingIt) {
  SetRunWorkerProgram(run.file("no-such-worker"));
  const std::string before = run.file("in/before.bmp");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", before);
  Start({before});
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_NE(prompts.errors.front().toStdString().find("Cannot start the worker \"" + run.file("no-such-worker") + "\""),
            std::string::npos)
      << prompts.errors.front().toStdString();
}

}  // namespace
}  // namespace tessaly
