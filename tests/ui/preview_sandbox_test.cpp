// The pictures the window decodes for itself — the preview pane, the tabs' preview buttons, the
// dialogs' pictures, the result preview — are decoded by a confined process of their own: a decoder that misbehaves
// on a marked file (the runner's test variant as the decoder, tests/support/hostile_decoder.h)
// cannot read outside, write, open a socket or start a program, and the preview shows the refusal
// as its error; with the sandbox off the same file is shown. A decoder that crashes or hangs is a
// preview error naming the file, never the window's end; a decoder that cannot start leaves the
// preview working, decoded in the window, and the window says so once. Honest pictures come back
// from the decoder exactly as decoding in the window gives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/ui/preview_pane.h"
#include "app/ui/result_preview.h"
#include "app/ui/status_line.h"
#include "app/ui/tbmain.h"
#include "app/ui/window_decoder.h"
#include "dialogs/preview.h"
#include "dialogs/rotaview.h"
#include "imaging/decoding_elsewhere.h"
#include "imaging/image_file.h"
#include "operations/ui/batch_run.h"
#include "operations/ui/resize_tab.h"
#include "platform/errors.h"
#include "platform/sandbox.h"
#include "support/hostile_runs.h"
#include "support/photo_tags.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class PreviewDecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(run.file("in"));
    SetRunWorkerProgram(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch-hostile");
  }
  void TearDown() override {
    SetRunWorkerProgram("");
    SetRunSandbox(true);
    SetPictureDecodeDeadline(0);
  }
  // The window with `files` listed, the first one current.
  std::unique_ptr<TfrmMain> Window(const std::vector<std::string>& files) {
    auto main = std::make_unique<TfrmMain>(program.path(), &prompts);
    QListWidget& list = *main->listPane().lstFiles();
    list.clear();
    for (const std::string& file : files) list.addItem(QString::fromStdString(file));
    list.setCurrentRow(0);
    return main;
  }
  // A double-click on the current entry, as the user loads the preview.
  static void DoubleClick(TfrmMain& main) {
    QListWidget& list = *main.listPane().lstFiles();
    emit list.itemDoubleClicked(list.currentItem());
  }
  static std::string Shown(TfrmMain& main) { return main.previewPane().edtSize()->text().toStdString(); }

  test::TempDir program, run, outside;
  test::FakePrompts prompts;
};

class PreviewSandboxTest : public PreviewDecoderTest,
                           public testing::WithParamInterface<test::MisdeedCase> {};

TEST_P(PreviewSandboxTest, AHostileFileIsRefusedConfinedAndShownWithoutTheSandbox) {
  const auto& [misdeed, sandbox] = GetParam();
  SetRunSandbox(sandbox);
  const test::HostileFile hostile = test::WriteHostileFile(run.file("in/hostile.bmp"), misdeed, outside.path());
  const auto main = Window({hostile.path});
  DoubleClick(*main);
  const std::string confinement = main->windowDecoder().lastConfinement();
  if (sandbox && LandlockAbi() > 0) {
    ASSERT_EQ(prompts.errors.size(), 1u) << prompts.messages.join("; ").toStdString();
    const std::string error = prompts.errors.front().toStdString();
    EXPECT_NE(error.find(test::RefusalText(misdeed)), std::string::npos) << error;
    EXPECT_TRUE(main->previewPicture().empty());
    EXPECT_FALSE(test::Planted(hostile));
    if (misdeed.writes) {
      EXPECT_FALSE(fs::exists(hostile.target));
    }
    EXPECT_EQ(confinement.rfind("confined: Landlock", 0), 0u) << confinement;
  } else if (!sandbox) {
    // The marked file decodes as a 2 × 2 picture once its misdeed worked.
    EXPECT_TRUE(prompts.silent()) << prompts.errors.join("; ").toStdString();
    EXPECT_EQ(Shown(*main), "2 X 2");
    EXPECT_EQ(test::Planted(hostile), misdeed.writes);
    EXPECT_EQ(confinement.rfind("not confined", 0), 0u) << confinement;
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the busy cursor is gone again
}

INSTANTIATE_TEST_SUITE_P(Misdeeds, PreviewSandboxTest, test::MisdeedCases(), test::MisdeedCaseName);

// The result preview makes its result as the start button's run does: a confined worker process
// handles the entry, and the window's decoder reads the file it wrote.
TEST_P(PreviewSandboxTest, TheResultPreviewOfAHostileFileIsRefusedConfined) {
  const auto& [misdeed, sandbox] = GetParam();
  SetRunSandbox(sandbox);
  test::WriteTextFile(JoinPath(program.path(), "tessaly.dat"),
                      "[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=10\nZoomHeight=10\n");
  const test::HostileFile hostile = test::WriteHostileFile(run.file("in/hostile.bmp"), misdeed, outside.path());
  const auto main = Window({hostile.path});
  main->pgcOperations->setCurrentIndex(ResizeTab::kPageIndex);
  main->previewPane().chkResult()->setChecked(true);
  ResultPreview& result = main->resultPreview();
  QElapsedTimer clock;
  clock.start();
  result.checkNow();
  while (!result.ready() && clock.elapsed() < 20000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    result.checkNow();
  }
  ASSERT_TRUE(result.ready());
  const std::string info = result.infoText().toStdString();
  if (sandbox && LandlockAbi() > 0) {
    EXPECT_EQ(info.rfind("No result: ", 0), 0u) << info;
    EXPECT_NE(info.find(test::RefusalText(misdeed)), std::string::npos) << info;
    EXPECT_FALSE(test::Planted(hostile));
  } else if (!sandbox) {
    EXPECT_EQ(info.rfind("Result: 1 × 1 pixels", 0), 0u) << info;  // the 2 × 2 picture at half
    EXPECT_EQ(test::Planted(hostile), misdeed.writes);
  }
}

// Closing the window while the result preview's worker is caught in a decoder ends that worker:
// the window closes instead of waiting for a file that never finishes.
TEST_F(PreviewDecoderTest, ClosingTheWindowEndsAResultPreviewCaughtInADecoder) {
  test::WriteTextFile(JoinPath(program.path(), "tessaly.dat"),
                      "[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=10\nZoomHeight=10\n");
  const std::string hang = run.file("in/hang.bmp");
  test::WriteTextFile(hang, "TESSALY-HOSTILE hang\n");
  auto main = Window({hang});
  main->pgcOperations->setCurrentIndex(ResizeTab::kPageIndex);
  main->previewPane().chkResult()->setChecked(true);
  main->resultPreview().checkNow();
  ASSERT_FALSE(main->resultPreview().ready());  // its worker never ends on its own
  QElapsedTimer clock;
  clock.start();
  main.reset();
  EXPECT_LT(clock.elapsed(), 20000);
}

// Every way the window decodes a file goes through the decoder: a tab's preview button reloads
// the file (here changed on disk since it was shown), the dialogs load their own pictures.
TEST_F(PreviewDecoderTest, TabPreviewsAndDialogPicturesAreDecodedConfined) {
  if (LandlockAbi() <= 0) GTEST_SKIP() << "no Landlock in this kernel";
  const std::string entry = run.file("in/entry.bmp");
  SaveBitmapByExt(test::MakePattern(8, 6), ".bmp", entry);
  const auto main = Window({entry});
  DoubleClick(*main);
  ASSERT_EQ(Shown(*main), "8 X 6");
  const test::Misdeed read{"ReadOutside", "read", false};
  test::WriteHostileFile(entry, read, outside.path());

  main->findChild<QPushButton*>("btnRotaPre")->click();
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_NE(prompts.errors.front().toStdString().find(test::RefusalText(read)), std::string::npos)
      << prompts.errors.front().toStdString();
  for (const auto& load : std::vector<std::function<void()>>{
           [&] { BuildRotaThumbnails(entry, OutputOptions{}); },     // the rotation chooser
           [&] { LoadShownPicture(entry, 0.5f, OutputOptions{}); }}) {  // the crop confirmation
    try {
      load();
      ADD_FAILURE() << "the hostile file was decoded";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(test::RefusalText(read)), std::string::npos) << error.what();
    }
  }
  // The combine and outline previews and the watermark pictures load kit pictures, which say why
  // they could not.
  KitImage picture;
  EXPECT_FALSE(LoadKitByExt(entry, picture, OutputOptions{}));
  EXPECT_NE(picture.loadError().find(test::RefusalText(read)), std::string::npos) << picture.loadError();
}

// The watermark tab's preview saves the picture shown with the entry's photo data, which is read
// by the decoder process too: it writes the file in the output folder it is handed, the name
// policy and the tags as a save in the window gives them.
TEST_F(PreviewDecoderTest, ASaveMadeFromAnEntryReadsItsPhotoDataInTheDecoder) {
  SetRunWorkerProgram(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch");
  const std::string source = run.file("in/photo.jpg");
  SaveBitmapByExt(test::MakePhoto(20, 10), ".jpg", source);
  test::PhotoTagsSpec tags;
  tags.dateTaken = "2024:05:06 07:08:09";
  test::WritePhotoTags(source, tags);
  fs::create_directory(run.file("out"));
  const auto main = Window({source});
  DecoderElsewhere* elsewhere = ActiveDecoderElsewhere();
  ASSERT_TRUE(elsewhere);
  OutputOptions numbered;
  numbered.nameClash = NameClash::kNumber;
  const Bitmap shown = test::MakePattern(10, 5);
  elsewhere->SaveFrom(shown, ".jpg", run.file("out/photo.jpg"), source, numbered);
  elsewhere->SaveFrom(shown, ".jpg", run.file("out/photo.jpg"), source, numbered);  // numbered, as here
  EXPECT_EQ(test::ReadPhotoTags(run.file("out/photo.jpg")).dateTaken, "2024:05:06 07:08:09");
  EXPECT_EQ(test::ReadPhotoTags(run.file("out/photo (2).jpg")).dateTaken, "2024:05:06 07:08:09");
  EXPECT_EQ(main->windowDecoder().lastConfinement().rfind(LandlockAbi() > 0 ? "confined: Landlock" : "files not confined", 0), 0u)
      << main->windowDecoder().lastConfinement();
  EXPECT_THROW(elsewhere->SaveFrom(shown, ".jpg", run.file("no-folder/photo.jpg"), source, numbered), FileError);
}

TEST_F(PreviewDecoderTest, ADecoderThatCrashesOrHangsIsAPreviewErrorNamingTheFile) {
  const std::string crash = run.file("in/crash.bmp"), hang = run.file("in/hang.bmp");
  const std::string honest = run.file("in/honest.png");
  test::WriteTextFile(crash, "TESSALY-HOSTILE crash\n");
  test::WriteTextFile(hang, "TESSALY-HOSTILE hang\n");
  SaveBitmapByExt(test::MakePattern(8, 6), ".png", honest);
  SetPictureDecodeDeadline(300);
  const auto main = Window({crash, hang, honest});
  QListWidget& list = *main->listPane().lstFiles();

  DoubleClick(*main);
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0].toStdString(),
            "the picture's decoder process ended unexpectedly on \"" + crash + "\" (signal 9, Killed)");
  list.setCurrentRow(1);
  DoubleClick(*main);
  ASSERT_EQ(prompts.errors.size(), 2u);
  EXPECT_EQ(prompts.errors[1].toStdString(),
            "the picture's decoder did not finish within 0.3 seconds and was stopped on \"" + hang + "\"");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The window goes on: the next file is shown.
  list.setCurrentRow(2);
  DoubleClick(*main);
  EXPECT_EQ(prompts.errors.size(), 2u);
  EXPECT_EQ(Shown(*main), "8 X 6");
}

TEST_F(PreviewDecoderTest, ADecoderThatCannotStartLeavesThePreviewWorkingAndIsSaidOnce) {
  SetRunWorkerProgram(run.file("no-such-decoder"));
  const std::string a = run.file("in/a.png"), b = run.file("in/b.bmp");
  SaveBitmapByExt(test::MakePattern(8, 6), ".png", a);
  SaveBitmapByExt(test::MakePattern(3, 2), ".bmp", b);
  const auto main = Window({a, b});
  DoubleClick(*main);
  EXPECT_TRUE(prompts.silent()) << prompts.errors.join("; ").toStdString();
  EXPECT_EQ(Shown(*main), "8 X 6");
  const QString notice = main->windowDecoder().notice();
  EXPECT_NE(notice.toStdString().find("not confined: cannot start \"" + run.file("no-such-decoder") + "\""),
            std::string::npos)
      << notice.toStdString();
  EXPECT_EQ(main->statusLine().label()->text(), notice);
  main->statusLine().label()->clear();
  main->listPane().lstFiles()->setCurrentRow(1);
  DoubleClick(*main);
  EXPECT_EQ(Shown(*main), "3 X 2");
  EXPECT_TRUE(main->statusLine().label()->text().isEmpty());  // said once
}

// What the decoder sends back is what decoding in the window gives: formats, palettes,
// transparency, alpha planes, the JPEG turned upright, the errors of a missing or broken file.
TEST_F(PreviewDecoderTest, HonestPicturesComeBackAsDecodingInTheWindowGivesThem) {
  SetRunWorkerProgram(std::string(TESSALY_BINARY_DIR) + "/tessaly-batch");
  Bitmap palette = test::MakePattern(5, 3);
  palette.SetPixelFormat(PixelFormat::pf8bit);
  palette.transparent = true;
  palette.transparentColor = palette.palette[2];
  const std::string gif = run.file("in/p.gif"), png = run.file("in/p.png"), bmp = run.file("in/p.bmp");
  const std::string jpeg = run.file("in/p.jpg"), tif = run.file("in/p.tif");
  SaveBitmapByExt(palette, ".gif", gif);
  SaveBitmapByExt(palette, ".png", png);
  SaveBitmapByExt(palette, ".bmp", bmp);
  SaveBitmapByExt(test::MakePhoto(33, 17), ".jpg", jpeg);
  test::PhotoTagsSpec sideways;
  sideways.orientation = 6;
  test::WritePhotoTags(jpeg, sideways);
  std::vector<uint8_t> rgba(4 * 4 * 3);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
  SaveRgbaByExt(4, 3, rgba, ".tif", tif, "", OutputOptions{});
  const std::string broken = run.file("in/broken.png"), missing = run.file("in/missing.jpg");
  test::WriteTextFile(broken, "not a picture");

  const auto main = Window({});
  for (const bool upright : {true, false})
  for (const std::string& file : {gif, png, bmp, jpeg, tif, broken, missing}) {
    SCOPED_TRACE(file + (upright ? " upright" : " as stored"));
    OutputOptions options;
    options.uprightOnLoad = upright;
    Bitmap elsewhere, here;
    std::string elsewhereError, hereError;
    try {
      LoadBitmapByExt(file, elsewhere, options);
    } catch (const std::exception& error) {
      elsewhereError = error.what();
    }
    KitImage kitElsewhere, kitHere;
    const bool loadedElsewhere = LoadKitByExt(file, kitElsewhere, options);
    std::vector<uint8_t> rgbaElsewhere, rgbaHere;
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    bool hasElsewhere = false, hasHere = false;
    try {
      hasElsewhere = LoadRgbaByExt(file, rgbaElsewhere, w1, h1, options);
    } catch (const std::exception&) {
    }
    {
      const DecodeHere here_;
      try {
        LoadBitmapByExt(file, here, options);
      } catch (const std::exception& error) {
        hereError = error.what();
      }
      EXPECT_EQ(LoadKitByExt(file, kitHere, options), loadedElsewhere);
      try {
        hasHere = LoadRgbaByExt(file, rgbaHere, w2, h2, options);
      } catch (const std::exception&) {
      }
    }
    EXPECT_EQ(elsewhereError, hereError);
    EXPECT_EQ(elsewhere.format(), here.format());
    EXPECT_EQ(elsewhere.palette, here.palette);
    EXPECT_EQ(elsewhere.transparent, here.transparent);
    EXPECT_EQ(elsewhere.transparentColor, here.transparentColor);
    EXPECT_TRUE(test::SamePixels(elsewhere, here));
    EXPECT_TRUE(test::SamePixels(kitElsewhere.pixels(), kitHere.pixels()));
    EXPECT_EQ(kitElsewhere.hasAlpha(), kitHere.hasAlpha());
    if (kitHere.hasAlpha()) {
      EXPECT_EQ(0, std::memcmp(kitElsewhere.AlphaRow(0), kitHere.AlphaRow(0),
                               size_t(kitHere.width()) * size_t(kitHere.height())));
    }
    EXPECT_EQ(kitElsewhere.sourceType(), kitHere.sourceType());
    EXPECT_EQ(kitElsewhere.webpLossless, kitHere.webpLossless);
    EXPECT_EQ(kitElsewhere.loadError(), kitHere.loadError());
    EXPECT_EQ(hasElsewhere, hasHere);
    EXPECT_EQ(rgbaElsewhere, rgbaHere);
    if (file == jpeg) {
      EXPECT_EQ(elsewhere.width(), upright ? 17 : 33);  // the options reach the decoder
    }
  }
  EXPECT_EQ(main->windowDecoder().lastConfinement().rfind(LandlockAbi() > 0 ? "confined: Landlock" : "files not confined", 0), 0u)
      << main->windowDecoder().lastConfinement();
}

}  // namespace
}  // namespace tessaly
