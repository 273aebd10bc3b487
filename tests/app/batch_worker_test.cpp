// The window's worker process: the job it is handed reads back exactly (names as bytes, the
// font, the output options), a job that is not one is refused, and a run reports each file's
// start and end, a failing one with its reason.
#include "app/batch_worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_table.h"
#include "imaging/image_file.h"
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
  for (const std::string bytes : {std::string("tab\0resize", 10), std::string("bogus\0x\0", 8),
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

TEST(WorkerRunRecordsTest, EachFileStartsAndEndsAndAFailureStopsTheRest) {
  test::TempDir dir;
  fs::create_directory(dir.file("out"));
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", dir.file("a.bmp"));
  test::WriteTextFile(dir.file("b.bmp"), "not a picture");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", dir.file("c.bmp"));
  WorkerJob job;
  job.operation = "resize";
  const SettingsValues values = SettingsValues::Design("");
  for (const SettingRow& row : SettingsTable()) job.values.emplace_back(row.key, values.Text(row.key));
  for (auto& [key, value] : job.values) {
    if (key == "ZoomWidth" || key == "ZoomHeight") value = "4";
    if (key == "ZoomPercent") value = "50";
  }
  job.outputFolder = dir.file("out");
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
      "start", "0", "end", "0", "handled", "", dir.file("out/a.bmp"),
      "start", "1", "end", "1", "failed", "Bitmap image is not valid: not a BMP file", ""};
  std::string all;
  for (const std::string& field : fields) all += field + "|";
  // The file after the failed one is not started.
  EXPECT_EQ(fields, expected) << all;
  EXPECT_TRUE(fs::exists(dir.file("out/a.bmp")));
  EXPECT_FALSE(fs::exists(dir.file("out/c.bmp")));
}

}  // namespace
}  // namespace tessaly
