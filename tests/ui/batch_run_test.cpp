// The shared start-button sequence, driven with a throwaway tab operation that copies pictures.
#include "operations/ui/batch_run.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "widgets/guard.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "platform/errors.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Copies each picture by loading and saving it by its extension; a hook runs inside each file so a
// test can click, edit the list or look at the window in the middle of the run.
class CopyJob : public BatchJob {
 public:
  std::function<void(int index, const std::string& source)> during;
  std::vector<std::string>* handled = nullptr;
  std::function<void()> prepare;

  void Prepare() override {
    if (prepare) prepare();
  }
  void HandleFile(const std::string& source, const std::string& outputFolder) override {
    Bitmap picture;
    LoadBitmapByExt(source, picture, OutputOptions{});
    if (during) during(index_, source);
    SaveBitmapByExt(picture, LowerExt(source), OutputPath(outputFolder, source, OutputOptions{}));
    if (handled) handled->push_back(source);
    ++index_;
  }

 private:
  int index_ = 0;
};

class BatchRunTest : public testing::Test {
 protected:
  test::TempDir program;
  test::TempDir data;
  test::FakePrompts prompts;
  TfrmMain main{program.path(), &prompts};
  QPushButton* start = nullptr;
  std::vector<std::string> handled;
  int jobsMade = 0;

  void SetUp() override {
    start = new QPushButton("go", main.page(1));
    fs::create_directory(data.file("in"));
    fs::create_directory(data.file("out"));
    main.outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("out")));
  }

  void AddPictures(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string path = data.file("in/p" + std::to_string(i) + ".png");
      SaveBitmapByExt(test::MakePattern(3 + i, 2), ".png", path);
      main.listPane().lstFiles()->addItem(QString::fromStdString(path));
    }
  }
  std::string In(int i) const { return data.file("in/p" + std::to_string(i) + ".png"); }
  bool Written(int i) const { return fs::exists(data.file("out/p" + std::to_string(i) + ".png")); }

  // Runs the sequence with a copy job that `configure` may adjust; through the handler guard, as a
  // click would.
  void Run(const std::function<void(CopyJob&)>& configure = {}, QPushButton* button = nullptr) {
    Guarded(main, [&] {
      RunBatch(main, button ? button : start, [&]() -> std::unique_ptr<BatchJob> {
        ++jobsMade;
        auto job = std::make_unique<CopyJob>();
        job->handled = &handled;
        if (configure) configure(*job);
        return job;
      });
    });
  }

  bool Idle() const {
    return !main.statusPane().btnStop()->isEnabled() && start->isEnabled() &&
           !QApplication::overrideCursor();
  }
};

TEST_F(BatchRunTest, HandlesEveryEntryInOrderAndCounts) {
  AddPictures(3);
  main.stopBatch = true;  // a stop left from an earlier run is reset by the start
  bool busySeen = false;
  Run([&](CopyJob& job) {
    job.during = [&](int, const std::string&) {
      busySeen = main.statusPane().btnStop()->isEnabled() && !start->isEnabled() &&
                 QApplication::overrideCursor() &&
                 QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
  });
  EXPECT_TRUE(busySeen);
  EXPECT_EQ(handled, (std::vector<std::string>{In(0), In(1), In(2)}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Written(i));
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "3");
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(prompts.silent());
}

// The checks come before the tab's own part and the busy state; each focuses its control.
TEST_F(BatchRunTest, ChecksShowTheirMessageAndFocusTheirControl) {
  const struct {
    bool emptyFolder;
    int entries;
    const char* message;
    const char* focus;
  } cases[] = {
      {true, 2, "Please select the directory for saving the processed picture and try again!",
       "edtSaveDir"},
      {true, 0, "Please select the directory for saving the processed picture and try again!",
       "edtSaveDir"},
      {false, 0, "No picture files, please try again after searching!", "btnSearch"},
  };
  for (const auto& c : cases) {
    main.listPane().lstFiles()->clear();
    AddPictures(c.entries);
    main.outputRow().edtSaveDir()->setText(
        c.emptyFolder ? "" : QString::fromStdString(data.file("out")));
    main.statusPane().lblChangeCount()->setText("5");
    prompts.clearRecords();
    jobsMade = 0;
    Run();
    EXPECT_EQ(prompts.messages, QStringList{c.message});
    ASSERT_TRUE(main.focusWidget());
    EXPECT_EQ(main.focusWidget()->objectName(), c.focus);
    EXPECT_EQ(jobsMade, 0);
    EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "5");
    EXPECT_TRUE(Idle());
  }
}

TEST_F(BatchRunTest, BlankFolderTextPassesTheCheck) {
  AddPictures(1);
  main.outputRow().edtSaveDir()->setText(" ");
  Run([&](CopyJob& job) { job.during = [](int, const std::string&) {}; });
  EXPECT_EQ(jobsMade, 1);
  EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(BatchRunTest, TabChecksAndConversionErrorsStartNothing) {
  AddPictures(2);
  main.statusPane().lblChangeCount()->setText("5");
  // A tab's failed check: it has shown its own message, the run does nothing more.
  Guarded(main, [&] { RunBatch(main, start, [] { return std::unique_ptr<BatchJob>(); }); });
  // A field that is not a number: the conversion error reaches the error box.
  Guarded(main, [&] {
    RunBatch(main, start, []() -> std::unique_ptr<BatchJob> {
      throw ConversionError("'abc' is not a valid integer value");
    });
  });
  EXPECT_EQ(prompts.errors, QStringList{"'abc' is not a valid integer value"});
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "5");
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(fs::is_empty(data.file("out")));
}

TEST_F(BatchRunTest, StopDuringFileKLetsKFinishAndBeCounted) {
  AddPictures(4);
  Run([&](CopyJob& job) {
    job.during = [&](int index, const std::string&) {
      if (index == 1) main.statusPane().btnStop()->click();
    };
  });
  EXPECT_EQ(handled.size(), 2u);
  EXPECT_TRUE(Written(1));
  EXPECT_FALSE(Written(2));
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(prompts.silent());
}

TEST_F(BatchRunTest, StopBeforeTheFirstFileKeepsThePreviousCount) {
  AddPictures(3);
  main.statusPane().lblChangeCount()->setText("7");
  // The click arrives through the message queue before the first file.
  QTimer::singleShot(0, &main, [&] { main.statusPane().btnStop()->click(); });
  Run();
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "7");
  EXPECT_TRUE(Idle());
}

TEST_F(BatchRunTest, MessageQueueRunsBeforeEachFile) {
  AddPictures(4);
  int delivered = 0;
  std::vector<int> seenAtFile;
  Run([&](CopyJob& job) {
    job.during = [&](int, const std::string&) {
      seenAtFile.push_back(delivered);
      // Delivered by the queue step of the next file, not later.
      QTimer::singleShot(0, &main, [&] { ++delivered; });
    };
  });
  EXPECT_EQ(seenAtFile, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(BatchRunTest, ErrorEndsTheRunAndNamesTheFile) {
  AddPictures(4);
  test::WriteTextFile(In(2), "not a picture");
  bool idleAtReport = false;
  prompts.onError = [&](const QString&) { idleAtReport = Idle(); };
  Run();
  EXPECT_EQ(handled.size(), 2u);
  EXPECT_TRUE(Written(0));
  EXPECT_TRUE(Written(1));
  EXPECT_FALSE(Written(3));
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].startsWith(QString::fromStdString(In(2)) + ": "))
      << prompts.errors[0].toStdString();
  EXPECT_TRUE(idleAtReport);
  EXPECT_TRUE(Idle());
}

// The window uses the run's memory estimate for its one file at a time: a picture whose header
// claims more than the machine could ever hold ends the run before anything of it is decoded.
TEST_F(BatchRunTest, AFileThatCouldNeverFitEndsTheRunNamingWhatItNeeds) {
  AddPictures(3);
  // A BMP header claiming 2 000 000 000 × 2 000 000 000 pixels, stored over the middle picture.
  const std::vector<uint8_t> bmp = test::BmpClaiming(2000000000, 2000000000, 8, 1);
  const std::string huge = data.file("in/huge.bmp");
  std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
  main.listPane().lstFiles()->insertItem(1, QString::fromStdString(huge));
  Run();
  EXPECT_EQ(handled.size(), 1u);
  EXPECT_FALSE(fs::exists(data.file("out/huge.bmp")));
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].startsWith(QString::fromStdString(huge) + ": the picture ("))
      << prompts.errors[0].toStdString();
  EXPECT_TRUE(prompts.errors[0].contains("more than the memory limit of")) << prompts.errors[0].toStdString();
  EXPECT_TRUE(Idle());
}

TEST_F(BatchRunTest, VanishedSourceEndsTheRunAndNamesIt) {
  AddPictures(3);
  fs::remove(In(1));
  Run();
  EXPECT_EQ(handled, (std::vector<std::string>{In(0)}));
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "1");
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].startsWith(QString::fromStdString(In(1)) + ": "));
  EXPECT_TRUE(Idle());
}

TEST_F(BatchRunTest, MissingOutputFolderEndsAtTheFirstFile) {
  AddPictures(3);
  main.outputRow().edtSaveDir()->setText(QString::fromStdString(data.file("missing")));
  main.statusPane().lblChangeCount()->setText("9");
  Run();
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "9");
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].startsWith(QString::fromStdString(In(0)) + ": "));
  EXPECT_TRUE(prompts.errors[0].contains(QString::fromStdString(data.file("missing"))));
  EXPECT_TRUE(Idle());
}

TEST_F(BatchRunTest, PreparationErrorHandlesNoEntry) {
  AddPictures(2);
  Run([&](CopyJob& job) { job.prepare = [] { throw ImageReadError("watermark unreadable"); }; });
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(prompts.errors, QStringList{"watermark unreadable"});
  EXPECT_TRUE(Idle());
}

TEST_F(BatchRunTest, ShortenedListEndsTheRunAndAddedEntriesAreNotHandled) {
  AddPictures(4);
  Run([&](CopyJob& job) {
    job.during = [&](int index, const std::string&) {
      if (index == 0) {
        delete main.listPane().lstFiles()->takeItem(3);
        delete main.listPane().lstFiles()->takeItem(2);
      }
    };
  });
  EXPECT_EQ(handled, (std::vector<std::string>{In(0), In(1)}));
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_TRUE(Idle());

  handled.clear();
  Run([&](CopyJob& job) {
    job.during = [&](int index, const std::string&) {
      if (index == 0) main.listPane().lstFiles()->addItem(QString::fromStdString(In(0)));
    };
  });
  EXPECT_EQ(handled.size(), 2u);
}

// A second start button pressed during a run runs to its end inside the first one's queue step;
// it resets the stop flag, and at its end disables btnStop and re-enables only its own button.
TEST_F(BatchRunTest, NestedRunCompletesInsideTheOuterRun) {
  AddPictures(3);
  auto* other = new QPushButton("other", main.page(2));
  std::vector<std::string> inner;
  bool outerDisabledAfterInner = false, stopDisabledAfterInner = false;
  QObject::connect(other, &QPushButton::clicked, &main, [&] {
    Guarded(main, [&] {
      RunBatch(main, other, [&]() -> std::unique_ptr<BatchJob> {
        auto job = std::make_unique<CopyJob>();
        job->handled = &inner;
        return job;
      });
    });
    outerDisabledAfterInner = !start->isEnabled();
    stopDisabledAfterInner = !main.statusPane().btnStop()->isEnabled();
  });
  Run([&](CopyJob& job) {
    job.during = [&](int index, const std::string&) {
      if (index == 0) {
        main.stopBatch = true;  // the inner start resets it
        QTimer::singleShot(0, other, [other] { other->click(); });
      }
    };
  });
  EXPECT_EQ(inner.size(), 3u);
  EXPECT_EQ(handled.size(), 3u);
  EXPECT_TRUE(outerDisabledAfterInner);
  EXPECT_TRUE(stopDisabledAfterInner);
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "3");
  EXPECT_TRUE(other->isEnabled());
  EXPECT_TRUE(Idle());
}

TEST_F(BatchRunTest, PreviewSequenceChecksThenReadsThenReloads) {
  std::vector<std::string> steps;
  // Empty previewed picture: the message, focus on the list, nothing read or applied.
  Guarded(main, [&] {
    RunPreview(main, {}, [&] { steps.push_back("read"); }, [&] { steps.push_back("apply"); });
  });
  EXPECT_EQ(prompts.messages,
            QStringList{"Picture is empty, you can not preview! Please double-click the list on the "
                        "left and try again!"});
  ASSERT_TRUE(main.focusWidget());
  EXPECT_EQ(main.focusWidget()->objectName(), "lstFiles");
  EXPECT_TRUE(steps.empty());

  // A first check that fails stops before everything else.
  prompts.clearRecords();
  Guarded(main, [&] {
    RunPreview(main, [] { return false; }, [&] { steps.push_back("read"); }, {});
  });
  EXPECT_TRUE(prompts.silent());
  EXPECT_TRUE(steps.empty());

  AddPictures(1);
  main.listPane().lstFiles()->setCurrentRow(0);
  main.ReloadPreview();
  main.previewPicture().SetSize(7, 7);  // an earlier preview result
  // Reading fails: nothing is reloaded, the previewed picture stays as it was.
  Guarded(main, [&] {
    RunPreview(main, {}, [] { throw ConversionError("'x' is not a valid integer value"); }, {});
  });
  EXPECT_EQ(main.previewPicture().width(), 7);
  EXPECT_EQ(prompts.errors, QStringList{"'x' is not a valid integer value"});

  int widthAtApply = 0;
  Guarded(main, [&] {
    RunPreview(main, {}, {}, [&] { widthAtApply = main.previewPicture().width(); });
  });
  EXPECT_EQ(widthAtApply, 1);  // reloaded first: p0 is 3 wide, at the default zoom of 50 that is 1
}

}  // namespace
}  // namespace tessaly
