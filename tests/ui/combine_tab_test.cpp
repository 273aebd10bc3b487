/*
 * Drives the combine tab through a real main window with scripted prompts, checking both its
 * preview and its batch run. The fixture builds the window on a temporary folder, sets the preview
 * zoom to 50 and records when the preview button is enabled or disabled. Tests add pictures to the
 * list, fill in the background, position and output folder, and click. They then look at the
 * prompts, the preview picture and the output folder. Since a reloaded preview is half size and a
 * combined one is full size, the width tells which of the two is shown.
 */
#include "operations/ui/combine_tab.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "widgets/image_view.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "operations/ui/watermark_tab.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

using test::TempDir;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Shared by the preview and start tests, as both buttons must refuse a missing background with the
// same words.
const char* const kNoBackground = "请选择合成用的背景图片文件后再试!";

// Records the enabled state of a widget at each change.
class EnabledRecorder : public QObject {
 public:
  std::vector<bool> states;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends EnabledChange after the state has changed, so isEnabled() gives the new value. A
    // button disabled for the work and then enabled again leaves {false, true}.
    if (event->type() == QEvent::EnabledChange)
      states.push_back(static_cast<QWidget*>(watched)->isEnabled());
    // The event is only observed; returning true would keep it from the widget.
    return false;
  }
};

class CombineTabTest : public testing::Test {
 protected:
  void SetUp() override {
    main = std::make_unique<TfrmMain>(dir.path(), &prompts);
    tab = main->findChild<CombineTab*>();
    ASSERT_NE(tab, nullptr);
    std::filesystem::create_directory(dir.file("out"));
    main->previewPane().edtDispZoom()->setText("50");
    // Drops whatever was recorded while the window was set up, so the tests can require silent
    // prompts or an exact list.
    prompts.clearRecords();
    tab->btnCombinePre->installEventFilter(&recorder);
  }
  void TearDown() override { tab->btnCombinePre->removeEventFilter(&recorder); }

  // Writes the picture in the format its extension names, lists it by full path and makes it the
  // current row, which is the one ReloadPreview loads. Sources lie beside the output folder, not
  // in it, so the tests can check that folder for being empty.
  void AddEntry(const std::string& name, const Bitmap& picture) {
    SaveBitmapByExt(picture, LowerExt(name), dir.file(name));
    main->listPane().lstFiles()->addItem(Q(dir.file(name)));
    main->listPane().lstFiles()->setCurrentRow(main->listPane().lstFiles()->count() - 1);
  }

  // Members are destroyed in reverse order, so the window goes first, while the prompts, recorder
  // and folder it was using still exist. Keep main below them.
  TempDir dir;
  test::FakePrompts prompts;
  EnabledRecorder recorder;
  std::unique_ptr<TfrmMain> main;
  CombineTab* tab = nullptr;
};

TEST_F(CombineTabTest, ControlsAtDesignValues) {
  EXPECT_EQ(tab->edtCombinePic->parent(), main->page(8));
  EXPECT_EQ(main->findChild<QLineEdit*>("edtCombinePic"), tab->edtCombinePic);
  EXPECT_EQ(tab->lblCombinePic->text(), U("背景图文件："));
  EXPECT_EQ(tab->edtCombinePic->text(), "");
  EXPECT_EQ(tab->edtCombinePic->toolTip(), U("图片不能太大，长宽(像素)相乘不能超过17000。"));
  EXPECT_EQ(tab->btnCombineFile->toolTip(), U("请选择水印图片"));
  EXPECT_TRUE(tab->btnCombineFile->autoRaise());
  EXPECT_EQ(tab->lblCombinePos->text(), U("位置："));
  EXPECT_EQ(tab->edtCombineX->text(), "100");
  EXPECT_EQ(tab->lblCombineBy->text(), "X");
  EXPECT_EQ(tab->edtCombineY->text(), "100");
  EXPECT_EQ(tab->lblCombinePixels->text(), U("像素"));
  EXPECT_EQ(tab->btnCombinePre->text(), U("合成预览"));
  EXPECT_EQ(tab->btnCombineGo->text(), U("开始"));
}

TEST_F(CombineTabTest, PickingTheBackgroundIsNotChecked) {
  // Answers are used in turn: first a file that does not exist, which the field takes as it is,
  // then a null string for a cancelled dialog, which must leave the field alone.
  prompts.files = {Q(dir.file("none.gif")), QString()};
  tab->btnCombineFile->click();
  ASSERT_EQ(prompts.openTitles.size(), 1);
  EXPECT_EQ(prompts.openTitles[0], U("请选择需要合成的背景图片文件"));
  EXPECT_EQ(prompts.openFilters[0], PictureFileFilter(*main));
  EXPECT_EQ(tab->edtCombinePic->text(), Q(dir.file("none.gif")));
  tab->btnCombineFile->click();  // cancelled
  EXPECT_EQ(tab->edtCombinePic->text(), Q(dir.file("none.gif")));
  EXPECT_TRUE(prompts.messages.isEmpty());
}

// The preview's checks, in order; the button is never left disabled.
TEST_F(CombineTabTest, PreviewChecksInOrder) {
  // Each case meets the conditions of the one before and fails at the next. bg.png is not created,
  // so the last case also shows that the empty preview is reported without any complaint about the
  // background file.
  const struct {
    const char* name;
    bool background, saveDir;
    const char* message;
  } cases[] = {
      {"no background", false, false, kNoBackground},
      {"no output folder", true, false,
       "Please select the directory for saving the processed picture and try again!"},
      {"nothing previewed", true, true,
       "Picture is empty, you can not preview! Please double-click the list on the left and try "
       "again!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.clearRecords();
    tab->edtCombinePic->setText(c.background ? Q(dir.file("bg.png")) : QString());
    main->outputRow().edtSaveDir()->setText(c.saveDir ? Q(dir.file("out")) : QString());
    tab->btnCombinePre->click();
    // Comparing the whole list shows that checking stops at the first failure: the first case
    // lacks all three things but gives one message.
    EXPECT_EQ(prompts.messages, QStringList{U(c.message)});
    EXPECT_TRUE(tab->btnCombinePre->isEnabled());
  }
}

TEST_F(CombineTabTest, PreviewShowsTheCombinationAtFullSize) {
  // A pattern rather than one plain colour, so that background pixels can be compared by position.
  const Bitmap background = test::MakePattern(30, 20);
  SaveBitmapByExt(background, ".bmp", dir.file("bg.bmp"));
  AddEntry("red.png", test::MakeSolid(4, 3, clRed));
  main->ReloadPreview();  // a zoomed-out preview first
  ASSERT_EQ(main->previewPicture().width(), 2);
  tab->edtCombinePic->setText(Q(dir.file("bg.bmp")));
  // The 4 × 3 picture at (28, -1) would cover columns 28 to 31 and rows -1 to 1. The 30 × 20
  // background cuts that to columns 28 and 29 and rows 0 and 1. The pixels checked below are two
  // opposite corners of that area and its neighbours to the left and underneath.
  tab->edtCombineX->setText("28");
  tab->edtCombineY->setText("-1");
  main->outputRow().edtSaveDir()->setText(Q(dir.file("out")));
  tab->btnCombinePre->click();
  EXPECT_TRUE(prompts.silent());
  const Bitmap& shown = main->previewPicture();
  ASSERT_EQ(shown.width(), 30);
  ASSERT_EQ(shown.height(), 20);
  EXPECT_EQ(PixelColor(shown, 28, 0), clRed);
  EXPECT_EQ(PixelColor(shown, 29, 1), clRed);
  EXPECT_EQ(PixelColor(shown, 27, 0), PixelColor(background, 27, 0));
  EXPECT_EQ(PixelColor(shown, 28, 2), PixelColor(background, 28, 2));
  // The view has to grow with the picture, or the full-size result would not fit in it.
  EXPECT_EQ(main->previewPane().imgPre()->minimumSize(), QSize(30, 20));
  EXPECT_EQ(main->previewPane().imgPre()->shownImage().size(), QSize(30, 20));
  EXPECT_EQ(recorder.states, (std::vector<bool>{false, true}));
  // A preview must leave the output folder untouched, although it insists that one is set.
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

TEST_F(CombineTabTest, PreviewWithoutLoadableBackgroundShowsTheReloadedPicture) {
  AddEntry("p.png", test::MakePattern(8, 6));
  main->ReloadPreview();
  test::WriteTextFile(dir.file("bg.jpg"), "not a picture");
  tab->edtCombinePic->setText(Q(dir.file("bg.jpg")));
  main->outputRow().edtSaveDir()->setText(Q(dir.file("out")));
  tab->btnCombinePre->click();
  EXPECT_TRUE(prompts.silent());
  // Half of 8, so this is the reloaded source picture and not a combination. An unreadable
  // background is passed over without a prompt.
  EXPECT_EQ(main->previewPicture().width(), 4);
  EXPECT_TRUE(tab->btnCombinePre->isEnabled());
}

TEST_F(CombineTabTest, PreviewWithBadPositionEnablesTheButtonAgain) {
  AddEntry("p.png", test::MakePattern(8, 6));
  main->ReloadPreview();
  SaveBitmapByExt(test::MakePattern(8, 6), ".png", dir.file("bg.png"));
  tab->edtCombinePic->setText(Q(dir.file("bg.png")));
  main->outputRow().edtSaveDir()->setText(Q(dir.file("out")));
  // Not a whole number, so reading the position fails after the button has been disabled. The
  // recorded states show that it is enabled again on this path too.
  tab->edtCombineY->setText("1.5");
  tab->btnCombinePre->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("1.5"));
  EXPECT_EQ(recorder.states, (std::vector<bool>{false, true}));
  EXPECT_EQ(main->previewPicture().width(), 4);  // nothing done
}

TEST_F(CombineTabTest, StartButtonRunsTheBatch) {
  // The background is a JPEG while the listed files are PNG and BMP, so the bytes read at the end
  // tell whose format the output takes.
  SaveBitmapByExt(test::MakePhoto(16, 12), ".jpg", dir.file("bg.jpg"));
  AddEntry("a.png", test::MakeSolid(2, 2, clRed));
  AddEntry("b.bmp", test::MakeSolid(2, 2, clRed));
  tab->edtCombinePic->setText(Q(dir.file("bg.jpg")));
  tab->edtCombineX->setText("0");
  tab->edtCombineY->setText("0");
  main->outputRow().edtSaveDir()->setText(Q(dir.file("out")));
  tab->btnCombineGo->click();
  EXPECT_TRUE(prompts.silent());
  EXPECT_EQ(main->statusPane().lblChangeCount()->text(), "2");
  EXPECT_TRUE(tab->btnCombineGo->isEnabled());
  std::ifstream in(dir.file("out/a.png"), std::ios::binary);
  // Zeroed first, so a missing or too short file gives a failed comparison instead of stray bytes.
  char magic[3] = {};
  in.read(magic, 3);
  EXPECT_EQ(std::string(magic, 3), "\xFF\xD8\xFF");  // JPEG data under the .png name
}

TEST_F(CombineTabTest, StartButtonChecks) {
  // With a picture listed and the output folder set, the background is the one thing lacking.
  AddEntry("a.png", test::MakeSolid(2, 2, clRed));
  main->outputRow().edtSaveDir()->setText(Q(dir.file("out")));
  tab->btnCombineGo->click();
  EXPECT_EQ(prompts.messages, QStringList{U(kNoBackground)});

  prompts.clearRecords();
  // This file is not created. While X is "x1" the single error is about the position; once X is
  // valid, the same missing file makes the run end silently with nothing written.
  tab->edtCombinePic->setText(Q(dir.file("bg.png")));
  tab->edtCombineX->setText("x1");
  tab->btnCombineGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("x1"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
  EXPECT_EQ(main->statusPane().lblChangeCount()->text(), "0");

  // A background that cannot be loaded: nothing written, nothing changed.
  prompts.clearRecords();
  tab->edtCombineX->setText("0");
  tab->btnCombineGo->click();
  EXPECT_TRUE(prompts.silent());
  EXPECT_EQ(main->statusPane().lblChangeCount()->text(), "0");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

}  // namespace
}  // namespace tessaly
