// The window's worker process: the job it is handed reads back exactly (names as bytes, the
// font, the output options), a job that is not one is refused, a run reports each file's start
// and end, a failing one with its reason, and a manual mode's questions reach the window with
// the pixels the worker decoded and come back as its answers.
#include "app/batch_worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_table.h"
#include "dialogs/preview.h"
#include "dialogs/rotaview.h"
#include "imaging/image_file.h"
#include "operations/rotate.h"
#include "platform/errors.h"
#include "support/support.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(WorkerJobTest, ReadsBackExactly) {
  WorkerJob job;
  job.operation = "watermark";
  job.values = {{"WaterText", "line one\nline two\t\"quoted\""}, {"SaveNewDir", "/tmp/a b"}};
  job.output.keepPhotoData = false;
  job.output.jpegQuality = 77;
  job.output.nameTemplate = "{name}-{counter:3}";
  job.output.keepFolderTree = true;
  job.canvasColor = 0x123456;
  job.watermarkFont = MakeFontDescription("DejaVu Sans", 10.5, true);
  job.watermarkFont->underline = true;
  job.outputFolder = "/tmp/out";
  job.entries = {"/tmp/in/a.jpg", std::string("/tmp/in/\xff\xfe name.png"), "-"};
  job.workers = 5;
  job.sandbox = false;
  job.stopAtFailure = false;
  job.catalogs = "/usr/share/tessaly";
  job.language = "zh_cn";

  const WorkerJob back = DecodeWorkerJob(EncodeWorkerJob(job));
  EXPECT_EQ(back.operation, job.operation);
  EXPECT_EQ(back.values, job.values);
  EXPECT_EQ(back.output, job.output);
  EXPECT_EQ(back.canvasColor, job.canvasColor);
  ASSERT_TRUE(back.watermarkFont);
  EXPECT_EQ(back.watermarkFont->face, "DejaVu Sans");
  EXPECT_EQ(back.watermarkFont->pointSize, 10.5);
  EXPECT_EQ(back.watermarkFont->pixelHeight, job.watermarkFont->pixelHeight);
  EXPECT_EQ(back.watermarkFont->weight, 700);
  EXPECT_TRUE(back.watermarkFont->underline);
  EXPECT_FALSE(back.watermarkFont->italic);
  EXPECT_EQ(back.outputFolder, job.outputFolder);
  EXPECT_EQ(back.entries, job.entries);
  EXPECT_EQ(back.workers, 5u);
  EXPECT_FALSE(back.sandbox);
  EXPECT_FALSE(back.stopAtFailure);
  EXPECT_EQ(back.catalogs, job.catalogs);
  EXPECT_EQ(back.language, job.language);
  EXPECT_FALSE(DecodeWorkerJob(EncodeWorkerJob(WorkerJob{})).watermarkFont);
}

TEST(WorkerJobTest, InputThatIsNoJobIsRefused) {
  for (const std::string& bytes : {std::string("tab\0resize", 10), std::string("bogus\0x\0", 8),
                                   std::string("workers\0many\0", 13)}) {
    EXPECT_THROW(DecodeWorkerJob(bytes), ConversionError) << bytes;
  }
}

// The records a worker wrote, as fields.
std::vector<std::string> RecordFields(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(got));
  std::vector<std::string> fields;
  for (size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
    fields.push_back(bytes.substr(at, end - at));
  }
  return fields;
}

// A resize to half size with the other design values, written into `outputFolder`.
WorkerJob HalfSizeJob(const std::string& outputFolder) {
  WorkerJob job;
  job.operation = "resize";
  const SettingsValues values = SettingsValues::Design("");
  for (const SettingRow& row : SettingsTable()) job.values.emplace_back(row.key, values.Text(row.key));
  for (auto& [key, value] : job.values) {
    if (key == "ZoomWidth" || key == "ZoomHeight") value = "4";
    if (key == "ZoomPercent") value = "50";
  }
  job.outputFolder = outputFolder;
  return job;
}

TEST(WorkerRunRecordsTest, EachFileStartsAndEndsAndAFailureStopsTheRest) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", dir.file("a.bmp"));
  test::WriteTextFile(dir.file("b.bmp"), "not a picture");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", dir.file("c.bmp"));
  WorkerJob job = HalfSizeJob(dir.file("out"));
  job.entries = {dir.file("a.bmp"), dir.file("b.bmp"), dir.file("c.bmp")};
  job.sandbox = false;  // this test's own process must stay as it is
  const std::string bytes = EncodeWorkerJob(job);

  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::write(in[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(in[1]);
  EXPECT_EQ(RunBatchWorker(in[0], out[1]), 0);
  ::close(in[0]);
  ::close(out[1]);
  const std::vector<std::string> fields = RecordFields(out[0]);
  ::close(out[0]);
  const std::vector<std::string> expected = {
      "confined", "not confined (the sandbox is off)", "0",
      "start", "0", "end", "0", "handled", "", dir.file("out/a.bmp"), "",
      "start", "1", "end", "1", "failed", "Bitmap image is not valid: not a BMP file", "", ""};
  std::string all;
  for (const std::string& field : fields) all += field + "|";
  // The file after the failed one is not started.
  EXPECT_EQ(fields, expected) << all;
  EXPECT_TRUE(fs::exists(dir.file("out/a.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("out/c.bmp")));
}

// A later source that writes an earlier one's output says which one it replaced; the same source
// listed twice replaces nothing of another's.
TEST(WorkerRunRecordsTest, AnOutputReplacedInTheRunNamesTheEntryItWasWrittenFor) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  fs::create_directory(dir.file("more"));
  for (const char* name : {"a.bmp", "more/a.bmp", "b.bmp"}) SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", dir.file(name));
  WorkerJob job = HalfSizeJob(dir.file("out"));
  job.entries = {dir.file("a.bmp"), dir.file("b.bmp"), dir.file("more/a.bmp"), dir.file("b.bmp")};
  job.sandbox = false;
  WorkerProcess worker(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch", job);
  std::vector<EntryResult> results(job.entries.size());
  WorkerEvents events;
  events.ended = [&](size_t index, const EntryResult& result) { results.at(index) = result; };
  const WorkerEnd end = worker.Follow(events, {});
  EXPECT_TRUE(end.problem.empty()) << end.problem;
  for (const EntryResult& result : results) EXPECT_EQ(result.status, EntryStatus::kHandled) << result.error;
  EXPECT_EQ(results[0].replacedOutputOf, std::nullopt);
  EXPECT_EQ(results[1].replacedOutputOf, std::nullopt);
  EXPECT_EQ(results[2].replacedOutputOf, std::optional<size_t>(0));
  EXPECT_EQ(results[2].output, dir.file("out/a.bmp"));
  EXPECT_EQ(results[3].replacedOutputOf, std::nullopt);  // b.bmp again
}

// ---- a manual mode's questions, through the worker program ----

class WorkerAskTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir.file("out"));
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) SaveBitmapByExt(source, ".bmp", dir.file(name));
  }
  // The job of operation `name` over the three files, `set` over the design values, asking.
  WorkerJob Job(const char* name, const std::vector<std::pair<std::string, std::string>>& set) {
    WorkerJob job;
    job.operation = name;
    const SettingsValues values = SettingsValues::Design("");
    for (const SettingRow& row : SettingsTable()) job.values.emplace_back(row.key, values.Text(row.key));
    for (auto& [key, value] : job.values) {
      for (const auto& [setKey, setValue] : set) {
        if (key == setKey) value = setValue;
      }
    }
    job.outputFolder = dir.file("out");
    job.entries = {dir.file("a.bmp"), dir.file("b.bmp"), dir.file("c.bmp")};
    job.answers = kWorkerAnswersFd;
    return job;
  }
  // Runs `job` in the worker program, answering its questions with `answers` in turn; the
  // questions and the ends are kept.
  void Run(const WorkerJob& job, std::vector<WorkerAnswer> answers) {
    WorkerProcess worker(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch", job);
    WorkerEvents events;
    events.asked = [&](const WorkerAsk& ask) {
      asks.push_back(ask);
      if (answers.empty()) return WorkerAnswer{true, {}, 0};
      WorkerAnswer answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    events.ended = [&](size_t index, const EntryResult& result) { ends.emplace_back(index, result.status); };
    end = worker.Follow(events, {});
  }

  test::TempDir dir;
  const Bitmap source = test::MakePattern(8, 6);
  std::vector<WorkerAsk> asks;
  std::vector<std::pair<size_t, EntryStatus>> ends;
  WorkerEnd end;
};

// The worker decodes the picture the dialog shows and sends it with the box and the name offered;
// the answer's box and name are what it cuts and writes; "stop" leaves that file and the rest
// not started. The sandbox is on: the questions work confined.
TEST_F(WorkerAskTest, ACropAsksWithThePicturesPixelsAndWritesTheAnswer) {
  Run(Job("crop", {{"CutAuto", "0"}, {"DispZoom", "50"}, {"CutX", "1"}, {"CutY", "0"}, {"CutWidth", "2"},
                   {"CutHeight", "2"}}),
      {WorkerAnswer{false, {2, 1, "typed.bmp"}, 0}, WorkerAnswer{false, {0, 0, "b.bmp"}, 0},
       WorkerAnswer{true, {}, 0}});
  EXPECT_TRUE(end.problem.empty()) << end.problem;
  ASSERT_EQ(asks.size(), 3u);
  const WorkerAsk& first = asks[0];
  EXPECT_EQ(first.kind, WorkerAsk::Kind::kCrop);
  EXPECT_EQ(first.index, 0u);
  EXPECT_EQ(first.source, dir.file("a.bmp"));
  EXPECT_EQ(first.crop.rect, (CropRect{1, 0, 2, 2}));
  EXPECT_FLOAT_EQ(first.crop.scale, 0.5f);
  EXPECT_EQ(first.crop.offeredName, "a.bmp");
  EXPECT_TRUE(first.crop.nameAsked);
  EXPECT_TRUE(test::SamePixels(first.picture, LoadShownPicture(dir.file("a.bmp"), 0.5f, OutputOptions{})));
  EXPECT_EQ(asks[2].index, 2u);
  EXPECT_EQ(ends, (std::vector<std::pair<size_t, EntryStatus>>{
                      {0, EntryStatus::kHandled}, {1, EntryStatus::kHandled}, {2, EntryStatus::kNotStarted}}));
  // The box moved to (2, 1) preview pixels: the cut of 4 × 4 file pixels starts at (4, 2).
  Bitmap typed;
  LoadBitmapByExt(dir.file("out/typed.bmp"), typed, OutputOptions{});
  ASSERT_EQ(typed.width(), 4);
  EXPECT_EQ(PixelColor(typed, 0, 0), PixelColor(source, 4, 2));
  EXPECT_TRUE(fs::exists(dir.file("out/b.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("out/a.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("out/c.bmp")));
}

TEST_F(WorkerAskTest, TheRotationChooserGetsTheThumbnailAndItsChoiceCarriesOn) {
  Run(Job("rotate", {{"RotateAuto", "0"}, {"RotateIndex", std::to_string(kTurnHalf)}}),
      {WorkerAnswer{false, {}, kTurnHalf}, WorkerAnswer{false, {}, kTurnLeft}});
  ASSERT_EQ(asks.size(), 3u);  // the third question has no answer left: "stop"
  EXPECT_EQ(asks[0].kind, WorkerAsk::Kind::kRotation);
  EXPECT_EQ(asks[0].current, kTurnHalf);
  EXPECT_EQ(asks[1].current, kTurnHalf);
  EXPECT_TRUE(test::SamePixels(asks[0].picture, MakeThumbnail(source)));
  Bitmap written;
  LoadBitmapByExt(dir.file("out/b.bmp"), written, OutputOptions{});
  EXPECT_TRUE(test::SamePixels(written, TransformPicture(source, kTurnLeft)));
  EXPECT_TRUE(fs::exists(dir.file("out/a.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("out/c.bmp")));
  EXPECT_EQ(ends.back(), (std::pair<size_t, EntryStatus>{2, EntryStatus::kNotStarted}));
}

// Without answers asked for (the runner, or a window's automatic run) the manual modes run as
// automatic and nothing is asked.
TEST_F(WorkerAskTest, AJobThatDoesNotAskRunsAsAutomatic) {
  WorkerJob job = Job("rotate", {{"RotateAuto", "0"}, {"RotateIndex", std::to_string(kTurnLeft)}});
  job.answers = -1;
  Run(job, {});
  EXPECT_TRUE(asks.empty());
  EXPECT_EQ(ends.size(), 3u);
  EXPECT_TRUE(fs::exists(dir.file("out/c.bmp")));
}

// A worker whose question holds bytes that are no picture (a hostile decoder could send anything)
// is ended; the window never sees the question.
TEST_F(WorkerAskTest, AQuestionWhosePixelsAreNotItsPictureEndsTheWorker) {
  const std::string fake = dir.file("fake-worker");
  test::WriteTextFile(fake,
                      "#!/bin/sh\ncat > /dev/null\n"
                      "printf 'start\\0000\\000ask\\0000\\000crop\\000/x.bmp\\0007\\0000\\0000\\0001\\0001\\000"
                      "0.5\\000x.bmp\\0001\\0003\\000abc'\nexec sleep 30\n");
  fs::permissions(fake, fs::perms::owner_all);
  WorkerProcess worker(fake, Job("crop", {{"CutAuto", "0"}}));
  WorkerEvents events;
  events.asked = [&](const WorkerAsk& ask) {
    asks.push_back(ask);
    return WorkerAnswer{};
  };
  const WorkerEnd end = worker.Follow(events, {});
  EXPECT_TRUE(asks.empty());
  EXPECT_EQ(end.problem, "the run's worker process sent what is not a record; it was ended");
  EXPECT_EQ(end.unfinished, std::vector<size_t>{0});
}

}  // namespace
}  // namespace tessaly
