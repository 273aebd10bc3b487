/*
 * Drives the watermark tab of a real main window through its widgets and checks the preview, the
 * output folder and the recorded prompts. The fixture builds the window over a temporary folder
 * with fake prompts, which take their answers from lists the tests fill before a click and record
 * what was asked. ShowEntry and UsePicture bring the window into the state a preview or a batch
 * run needs. Preview tests read the picture the window holds, while save and batch tests load the
 * written files back. Records add up within a test until they are cleared, so their counts can
 * cover several clicks.
 */
#include "operations/ui/watermark_tab.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "app/ui/tbmain.h"
#include "widgets/updown.h"
#include "imaging/image_file.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

using test::TempDir;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The fake prompts, also remembering the font and colour each font dialog opened with.
class FontRecordingPrompts : public test::FakePrompts {
 public:
  // Records first and asks the base class afterwards, because both arguments are references
  // through which the chosen font and colour come back.
  bool chooseFont(QFont& font, Color& color) override {
    openedFonts.push_back(font);
    openedColors.push_back(color);
    return FakePrompts::chooseFont(font, color);
  }
  // The two lists grow together, so the same index in both belongs to the same dialog.
  std::vector<QFont> openedFonts;
  std::vector<Color> openedColors;
};

class WatermarkTabTest : public testing::Test {
 protected:
  void SetUp() override {
    main = std::make_unique<TfrmMain>(dir.path(), &prompts);
    tab = main->findChild<WatermarkTab*>();
    // The tests use this pointer without checking it, so a missing tab has to stop them here.
    ASSERT_NE(tab, nullptr);
    std::filesystem::create_directory(dir.file("out"));
    // At 100 percent one preview pixel is one picture pixel, so tests can compare positions
    // directly; those that need a reduced preview set 50 themselves.
    main->previewPane().edtDispZoom()->setText("100");
    // Drops anything recorded while the window was being built, so tests count only their own
    // prompts.
    prompts.clearRecords();
  }

  // Puts a picture file in the list, makes it current and previews it.
  void ShowEntry(const std::string& name, const Bitmap& picture) {
    // The extension in the name chooses the file format, so a test that compares exact pixels
    // should pass a lossless one such as .png or .bmp.
    SaveBitmapByExt(picture, LowerExt(name), dir.file(name));
    main->listPane().lstFiles()->addItem(QString::fromStdString(dir.file(name)));
    // The new entry is the last row, and it has to be current before the preview is reloaded.
    main->listPane().lstFiles()->setCurrentRow(main->listPane().lstFiles()->count() - 1);
    main->ReloadPreview();
  }

  // A 2 × 2 red watermark picture.
  std::string RedMark() {
    Bitmap mark;
    mark.SetSize(2, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) SetPixelColor(mark, x, y, clRed);
    // PNG is lossless, so the mark is still exactly clRed after loading.
    SaveBitmapByExt(mark, ".png", dir.file("mark.png"));
    return dir.file("mark.png");
  }

  void UsePicture(const std::string& path) {
    // A click is used because setChecked would not emit the clicked signal.
    tab->rbImage->click();
    tab->edtWaterImage->setText(QString::fromStdString(path));
    // Top left with both margins at 0 puts the mark's corner at pixel (0, 0), which keeps the
    // expected positions simple.
    tab->cbbPos->setCurrentIndex(kPosTopLeft);
    tab->edtX->setText("0");
    tab->edtY->setText("0");
  }

  // Members are destroyed in reverse order, so the window goes before the prompts it points to and
  // before its folder is removed.
  TempDir dir;
  FontRecordingPrompts prompts;
  std::unique_ptr<TfrmMain> main;
  // Belongs to the window, so it has to be looked up again whenever `main` is replaced.
  WatermarkTab* tab = nullptr;
};

TEST_F(WatermarkTabTest, ControlsAtDesignValues) {
  EXPECT_EQ(tab->rbText->parent(), main->page(0));
  // findChild goes by the object name, so this fixes the name as well as the pointer.
  EXPECT_EQ(main->findChild<QRadioButton*>("rbText"), tab->rbText);
  EXPECT_EQ(tab->rbText->text(), U("水印文字："));
  EXPECT_TRUE(tab->rbText->isChecked());
  EXPECT_EQ(tab->rbImage->text(), U("水印图片："));
  EXPECT_FALSE(tab->rbImage->isChecked());
  EXPECT_EQ(tab->btnFont->text(), U("设置字体"));
  EXPECT_EQ(tab->edtWaterText->text(), QStringLiteral("Korvane Studio(%1)").arg(TfrmMain::kMakerSite));
  EXPECT_TRUE(tab->edtWaterText->isEnabled());
  EXPECT_FALSE(tab->edtWaterImage->isEnabled());
  EXPECT_FALSE(tab->btnWaterImage->isEnabled());
  EXPECT_EQ(tab->edtWaterImage->toolTip(), U("图片不能太大，长宽(像素)相乘不能超过17000。"));
  EXPECT_EQ(tab->btnWaterImage->toolTip(), U("请选择水印图片"));
  EXPECT_TRUE(tab->btnWaterImage->autoRaise());
  EXPECT_EQ(tab->lblWaterPos->text(), U("位置："));
  // The order counts: the tests choose a position by passing a kPos constant as the index, so
  // moving an item would change what an index means.
  const char* items[] = {"右下角", "左下角", "右上角", "左上角", "下中间", "上中间", "中间"};
  ASSERT_EQ(tab->cbbPos->count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(tab->cbbPos->itemText(i), U(items[i]));
  EXPECT_EQ(tab->cbbPos->currentIndex(), 0);
  EXPECT_EQ(tab->lblWaterMargin->text(), U("边距："));
  EXPECT_EQ(tab->edtX->text(), "10");
  EXPECT_EQ(tab->lblWaterMarginBy->text(), "X");
  EXPECT_EQ(tab->edtY->text(), "10");
  EXPECT_EQ(tab->lblWaterMarginPixels->text(), U("像素"));
  EXPECT_EQ(tab->chkSave->text(), U("提示保存"));
  EXPECT_FALSE(tab->chkSave->isChecked());
  EXPECT_EQ(tab->chkSave->toolTip(), U("提示是否需要保存预览水印时的图片"));
  EXPECT_EQ(tab->btnPre->text(), U("预览水印"));
  EXPECT_EQ(tab->btnGo->text(), U("开始"));
  // The transparency trio exists, hidden.
  EXPECT_EQ(tab->lblTrans->text(), U("透明度(%)："));
  EXPECT_EQ(tab->edtTrans->text(), "1");
  EXPECT_EQ(tab->edtTrans->toolTip(), U("透明度最大值不能超过100"));
  EXPECT_EQ(main->findChild<UpDown*>("udTrans"), tab->udTrans);
  // isHidden tells whether the widget itself was hidden. isVisible would not do, as it is also
  // false for any child of a window that is not shown.
  for (QWidget* w : std::initializer_list<QWidget*>{tab->lblTrans, tab->edtTrans, tab->udTrans})
    EXPECT_TRUE(w->isHidden());
}

TEST_F(WatermarkTabTest, RadioButtonsEnableTheirControls) {
  // Both directions are tested, since each button has to enable its own controls and disable those
  // of the other.
  tab->rbImage->click();
  EXPECT_FALSE(tab->edtWaterText->isEnabled());
  EXPECT_FALSE(tab->btnFont->isEnabled());
  EXPECT_TRUE(tab->edtWaterImage->isEnabled());
  EXPECT_TRUE(tab->btnWaterImage->isEnabled());
  tab->rbText->click();
  EXPECT_TRUE(tab->edtWaterText->isEnabled());
  EXPECT_TRUE(tab->btnFont->isEnabled());
  EXPECT_FALSE(tab->edtWaterImage->isEnabled());
  EXPECT_FALSE(tab->btnWaterImage->isEnabled());
}

TEST_F(WatermarkTabTest, FontDialogBecomesTheWatermarkFont) {
  // A font restored from the settings file is not what the dialog first shows.
  tab->watermarkFont = QFont("DejaVu Serif", 20);
  // An empty optional is the cancel answer of the font dialog.
  prompts.fonts.push_back(std::nullopt);  // cancel: nothing changes
  tab->btnFont->click();
  ASSERT_EQ(prompts.openedFonts.size(), 1u);
  EXPECT_EQ(prompts.openedFonts[0].family(), U("宋体"));
  // The dialog's font is given in points, so it is converted before it is compared with the 13
  // pixels expected.
  EXPECT_EQ(PixelHeightFromPoints(prompts.openedFonts[0].pointSizeF()), 13);
  EXPECT_EQ(tab->watermarkFont.family(), "DejaVu Serif");

  QFont chosen("DejaVu Sans", 14);
  chosen.setBold(true);
  prompts.fonts.push_back(std::make_pair(chosen, RGB(255, 0, 0)));
  tab->btnFont->click();
  EXPECT_EQ(tab->watermarkFont, chosen);
  EXPECT_EQ(tab->watermarkColor, RGB(255, 0, 0));

  // From then on the dialog opens with the watermark font and its colour.
  tab->watermarkFont.setItalic(true);
  // No answer is queued for this third dialog; only what it opens with matters.
  tab->btnFont->click();
  ASSERT_EQ(prompts.openedFonts.size(), 3u);
  EXPECT_EQ(prompts.openedFonts[2], tab->watermarkFont);
  EXPECT_EQ(prompts.openedColors[2], RGB(255, 0, 0));
}

TEST(WatermarkFont, DescriptionOfAWindowFont) {
  QFont font("DejaVu Sans", 12);
  font.setBold(true);
  font.setUnderline(true);
  const FontDescription d = WatermarkFontDescription(font);
  EXPECT_EQ(d.face, "DejaVu Sans");
  // 12 points at 96 dots per inch are 12 × 96 / 72 = 16 pixels.
  EXPECT_EQ(d.pixelHeight, 16);
  EXPECT_EQ(d.weight, 700);
  EXPECT_TRUE(d.underline);
  EXPECT_FALSE(d.italic);
  QFont pixels("DejaVu Sans");
  // A font sized in pixels has no point size, Qt reports -1 for it, so the height has to be taken
  // from the pixel size.
  pixels.setPixelSize(13);
  EXPECT_EQ(WatermarkFontDescription(pixels).pixelHeight, 13);
}

TEST_F(WatermarkTabTest, PickingTheWatermarkPicture) {
  tab->rbImage->click();
  // The two pictures sit on either side of the limit: 160 × 200 = 32000 pixels is accepted and 3 ×
  // 10667 = 32001 is refused.
  SaveBitmapByExt(test::MakePattern(160, 200), ".png", dir.file("ok.png"));
  SaveBitmapByExt(test::MakePattern(3, 10667), ".png", dir.file("big.png"));
  // One answer for each of the three clicks, in this order; the empty one stands for a cancelled
  // dialog.
  prompts.files = {QString::fromStdString(dir.file("ok.png")), QString::fromStdString(dir.file("big.png")),
                   QString()};
  tab->btnWaterImage->click();
  ASSERT_EQ(prompts.openTitles.size(), 1);
  EXPECT_EQ(prompts.openTitles[0], U("请选择需要增加水印的文件 - 添加文件"));
  EXPECT_EQ(prompts.openFilters[0], PictureFileFilter(*main));
  EXPECT_TRUE(prompts.openFilters[0].startsWith(U("所有图片 (")));
  EXPECT_EQ(tab->edtWaterImage->text().toStdString(), dir.file("ok.png"));
  EXPECT_TRUE(prompts.messages.isEmpty());

  tab->btnWaterImage->click();  // too large: refused, the field keeps its text
  EXPECT_EQ(prompts.messages, QStringList{"Watermark image is too large, please try again after re-select!"});
  EXPECT_EQ(tab->edtWaterImage->text().toStdString(), dir.file("ok.png"));

  tab->btnWaterImage->click();  // cancelled
  EXPECT_EQ(prompts.messages.size(), 1);
  EXPECT_EQ(tab->edtWaterImage->text().toStdString(), dir.file("ok.png"));
}

TEST_F(WatermarkTabTest, CheckWatermarkPictureMessages) {
  // An empty path is treated like a file that does not exist, so the two calls leave the same
  // message twice.
  EXPECT_FALSE(tab->CheckWatermarkPicture(""));
  EXPECT_FALSE(tab->CheckWatermarkPicture(QString::fromStdString(dir.file("none.png"))));
  EXPECT_EQ(prompts.messages,
            QStringList(2, "Watermark image file does not exist, please re-select and try again!"));
  // Exactly 32000 pixels still passes, and a picture that passes adds no message.
  SaveBitmapByExt(test::MakePattern(160, 200), ".bmp", dir.file("exact.bmp"));
  EXPECT_TRUE(tab->CheckWatermarkPicture(QString::fromStdString(dir.file("exact.bmp"))));
  EXPECT_EQ(prompts.messages.size(), 2);
}

// The preview's checks, in order: each case fails only at its own step.
TEST_F(WatermarkTabTest, PreviewChecksInOrder) {
  const struct {
    const char* name;
    bool picture;      // picture watermark (else text)
    bool goodInput;    // text typed / picture exists
    bool saveDir;      // an output folder is given
    const char* message;
  } cases[] = {
      {"empty text", false, false, false, "Please enter the watermark text and try again!"},
      {"missing picture", true, false, false,
       "Watermark image file does not exist, please re-select and try again!"},
      {"no output folder", false, true, false,
       "Please select the directory for saving the processed picture and try again!"},
      {"nothing previewed", true, true, true,
       "Picture is empty, you can not preview! Please double-click the list on the left and try "
       "again!"},
  };
  // The mark lies in the fixture's folder, which outlives the folder made for each round.
  const std::string mark = RedMark();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir program;  // a fresh window each time, with no settings of the one before
    main = std::make_unique<TfrmMain>(program.path(), &prompts);
    // The assignment above destroyed the earlier window and its tab, so the old pointer must not
    // be used any more.
    tab = main->findChild<WatermarkTab*>();
    prompts.clearRecords();
    if (c.picture) {
      tab->rbImage->click();
      // A bad picture is given as an empty path, which reaches the message about a missing file.
      tab->edtWaterImage->setText(c.goodInput ? QString::fromStdString(mark) : QString());
    } else {
      tab->edtWaterText->setText(c.goodInput ? "mark" : "");
    }
    main->outputRow().edtSaveDir()->setText(c.saveDir ? QString::fromStdString(dir.file("out"))
                                                      : QString());
    tab->btnPre->click();
    // Comparing the whole list also proves that the check stopped there, since a later step would
    // have added its own message.
    EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(c.message)});
    EXPECT_TRUE(prompts.questions.isEmpty());
    // `program` is removed at the end of the round, while the fixture's pointer would keep the
    // window alive beyond it, so the window is closed first.
    main.reset();
  }
}

// The preview draws on the previewed picture through the kit and leaves it in imgPre.
TEST_F(WatermarkTabTest, PreviewDrawsTheWatermark) {
  const Bitmap picture = test::MakePattern(8, 6);
  ShowEntry("p.png", picture);
  UsePicture(RedMark());
  // A left margin of 3 puts the 2 × 2 mark on columns 3 and 4 and rows 0 and 1, so columns 2 and 5
  // below have to keep the picture's colours.
  tab->edtX->setText("3");
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  tab->btnPre->click();
  tab->btnPre->click();  // twice: applied once, on the reloaded picture
  EXPECT_TRUE(prompts.silent());
  const Bitmap& shown = main->previewPicture();
  ASSERT_EQ(shown.width(), 8);
  EXPECT_EQ(PixelColor(shown, 3, 0), clRed);
  EXPECT_EQ(PixelColor(shown, 4, 1), clRed);
  EXPECT_EQ(PixelColor(shown, 2, 0), PixelColor(picture, 2, 0));
  EXPECT_EQ(PixelColor(shown, 5, 0), PixelColor(picture, 5, 0));
  // Without the save box a preview leaves no file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

TEST_F(WatermarkTabTest, PreviewMarginsCountInPreviewPixels) {
  ShowEntry("p.png", test::MakePattern(20, 10));
  main->previewPane().edtDispZoom()->setText("50");
  // The new zoom takes effect with the reload, which turns 20 × 10 into 10 × 5.
  main->ReloadPreview();
  UsePicture(RedMark());
  tab->cbbPos->setCurrentIndex(kPosBottomRight);
  tab->edtX->setText("1");
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  tab->btnPre->click();
  const Bitmap& shown = main->previewPicture();
  ASSERT_EQ(shown.width(), 10);
  ASSERT_EQ(shown.height(), 5);
  EXPECT_EQ(PixelColor(shown, 7, 4), clRed);  // W − w − mx = 10 − 2 − 1, H − h − my = 5 − 2 − 0
  EXPECT_EQ(PixelColor(shown, 7, 3), clRed);
  // The mark covers columns 7 and 8, so column 9 is the margin of one pixel.
  EXPECT_NE(PixelColor(shown, 9, 4), clRed);
}

TEST_F(WatermarkTabTest, SavePromptYesWritesThePreviewedPicture) {
  ShowEntry("p.png", test::MakePattern(20, 10));
  main->previewPane().edtDispZoom()->setText("50");
  main->ReloadPreview();
  UsePicture(RedMark());
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  tab->chkSave->setChecked(true);
  // The answer has to be queued before the click, because the question is asked while the click is
  // being handled.
  prompts.questionAnswers = {true};
  tab->btnPre->click();
  EXPECT_EQ(prompts.questions, QStringList{"Whether to save the current watermark picture?"});
  Bitmap written;
  // The file is written to the output folder under the name of the list entry.
  LoadBitmapByExt(dir.file("out/p.png"), written, OutputOptions{});
  ASSERT_EQ(written.width(), 10);  // the preview's reduced size
  ASSERT_EQ(written.height(), 5);
  EXPECT_EQ(PixelColor(written, 0, 0), clRed);
}

TEST_F(WatermarkTabTest, SavePromptNoOrUncheckedWritesNothing) {
  ShowEntry("p.png", test::MakePattern(20, 10));
  UsePicture(RedMark());
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  tab->btnPre->click();  // unchecked: no question
  EXPECT_TRUE(prompts.questions.isEmpty());
  tab->chkSave->setChecked(true);
  prompts.questionAnswers = {false};
  tab->btnPre->click();
  EXPECT_EQ(prompts.questions.size(), 1);
  // Covers both clicks: neither the unchecked box nor the answer no may leave a file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

TEST_F(WatermarkTabTest, NeitherKindPreviewsUnchangedAndStillAsks) {
  const Bitmap picture = test::MakePattern(8, 6);
  ShowEntry("p.bmp", picture);
  // A checked radio button in an exclusive group cannot be unchecked, so the exclusiveness is
  // lifted for the moment it takes to clear it.
  tab->rbText->setAutoExclusive(false);
  tab->rbText->setChecked(false);
  tab->rbText->setAutoExclusive(true);
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  tab->chkSave->setChecked(true);
  prompts.questionAnswers = {true};
  // With neither kind chosen, the checks for the text and for the picture do not apply, and the
  // preview goes on to the save question.
  tab->btnPre->click();
  EXPECT_EQ(prompts.questions.size(), 1);
  Bitmap written;
  LoadBitmapByExt(dir.file("out/p.bmp"), written, OutputOptions{});
  ASSERT_EQ(written.width(), 8);
  // BMP is lossless, so the unchanged picture can be compared exactly.
  EXPECT_EQ(PixelColor(written, 3, 3), PixelColor(picture, 3, 3));
}

TEST_F(WatermarkTabTest, StartButtonRunsTheBatch) {
  SaveBitmapByExt(test::MakePattern(8, 6), ".jpg", dir.file("a.jpg"));
  SaveBitmapByExt(test::MakePattern(8, 6), ".png", dir.file("b.png"));
  // The batch works on the list itself, so no entry has to be made current or previewed.
  main->listPane().lstFiles()->addItem(QString::fromStdString(dir.file("a.jpg")));
  main->listPane().lstFiles()->addItem(QString::fromStdString(dir.file("b.png")));
  UsePicture(RedMark());
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  tab->btnGo->click();
  EXPECT_TRUE(prompts.silent());
  // The run is over when click returns, so the count can be read at once.
  EXPECT_EQ(main->statusPane().lblChangeCount()->text(), "2");
  // The button has to be usable again for the next run.
  EXPECT_TRUE(tab->btnGo->isEnabled());
  Bitmap b;
  LoadBitmapByExt(dir.file("out/b.png"), b, OutputOptions{});
  // Exact colours are checked in the PNG only, since JPEG changes them slightly; for the other
  // file it is enough that it exists.
  EXPECT_EQ(PixelColor(b, 1, 1), clRed);
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/a.jpg")));
}

TEST_F(WatermarkTabTest, StartButtonChecks) {
  SaveBitmapByExt(test::MakePattern(8, 6), ".png", dir.file("b.png"));
  main->listPane().lstFiles()->addItem(QString::fromStdString(dir.file("b.png")));
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  tab->edtWaterText->setText("");
  tab->btnGo->click();
  EXPECT_EQ(prompts.messages, QStringList{"Please enter the watermark text and try again!"});

  prompts.clearRecords();
  tab->edtWaterText->setText("mark");
  // A margin that is no number is reported as an error quoting the typed text, not as one of the
  // tab's messages.
  tab->edtX->setText("abc");
  tab->btnGo->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("abc"));

  prompts.clearRecords();
  // This also sets the margins back to 0, so the bad margin from the step before cannot fail
  // first.
  UsePicture(dir.file("none.png"));
  tab->btnGo->click();
  EXPECT_EQ(prompts.messages,
            QStringList{"Watermark image file does not exist, please re-select and try again!"});

  // A watermark picture its codec cannot decode: the codec's error, nothing done.
  prompts.clearRecords();
  // The file exists, so it passes the check for a missing picture and fails only when it is
  // decoded.
  test::WriteTextFile(dir.file("bad.png"), "not a picture");
  UsePicture(dir.file("bad.png"));
  tab->btnGo->click();
  EXPECT_TRUE(prompts.messages.isEmpty());
  EXPECT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
  EXPECT_EQ(main->statusPane().lblChangeCount()->text(), "0");
}

TEST_F(WatermarkTabTest, UndecodableWatermarkPictureStopsThePreview) {
  ShowEntry("p.png", test::MakePattern(8, 6));
  test::WriteTextFile(dir.file("bad.png"), "not a picture");
  UsePicture(dir.file("bad.png"));
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  // Asking is switched on and a yes is ready, so an empty list of questions proves that the
  // preview stopped before the save step.
  tab->chkSave->setChecked(true);
  prompts.questionAnswers = {true};
  tab->btnPre->click();
  EXPECT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.questions.isEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

TEST_F(WatermarkTabTest, TextWatermarkRunWithTheChosenFont) {
  SaveBitmapByExt(test::MakePattern(80, 40), ".png", dir.file("t.png"));
  main->listPane().lstFiles()->addItem(QString::fromStdString(dir.file("t.png")));
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  prompts.fonts.push_back(std::make_pair(QFont("DejaVu Sans", 12), RGB(0, 0, 255)));
  tab->btnFont->click();
  tab->edtWaterText->setText(U("水印 100%"));
  tab->btnGo->click();
  EXPECT_TRUE(prompts.errors.isEmpty());
  Bitmap out;
  LoadBitmapByExt(dir.file("out/t.png"), out, OutputOptions{});
  const Bitmap original = test::MakePattern(80, 40);
  int changed = 0;
  // Each comparison adds 0 or 1, which counts the pixels the text has changed.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) changed += PixelColor(out, x, y) != PixelColor(original, x, y);
  // The exact number depends on the installed fonts and their rendering, so only a low bound out
  // of 3200 pixels is asked for.
  EXPECT_GT(changed, 20);
}

// The preview draws shaped text and fallback fonts with the core's own layout, the pixels the
// runner writes; a character no installed font has is named before anything is drawn.
TEST_F(WatermarkTabTest, ShapedTextPreviewsAsTheCoreDrawsItAndUndrawableTextIsNamed) {
  const Bitmap picture = test::MakePattern(240, 50);
  ShowEntry("p.png", picture);
  main->outputRow().edtSaveDir()->setText(QString::fromStdString(dir.file("out")));
  prompts.fonts.push_back(std::make_pair(QFont("DejaVu Sans", 15), clBlack));
  tab->btnFont->click();
  const char* text = "Studio สวัสดี مرحبا 水印";
  tab->edtWaterText->setText(U(text));
  prompts.clearRecords();
  tab->btnPre->click();
  EXPECT_TRUE(prompts.silent());
  // The expected picture is made without the window. Position and margins keep the defaults of
  // WatermarkParams, so these have to agree with the tab's untouched controls, and the font and
  // colour with those chosen above.
  WatermarkParams params;
  params.text = text;
  params.font = MakeFontDescription("DejaVu Sans", 15);
  KitImage expected = KitImage::FromBitmap(picture);
  PreparedWatermark(params, OutputOptions{}).ApplyTo(expected);
  const Bitmap& shown = main->previewPicture();
  int changed = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 240; ++x) {
      // Stops at the first differing pixel, where an EXPECT could report up to 12,000 of them.
      ASSERT_EQ(PixelColor(shown, x, y), expected.PixelColor(x, y)) << x << "," << y;
      changed += PixelColor(shown, x, y) != PixelColor(picture, x, y);
    }
  // Guards against an empty comparison: had neither side drawn any text, the pixels would be equal
  // too.
  EXPECT_GT(changed, 200);

  // The preview and the batch run have to refuse the text in the same way.
  for (QPushButton* button : {tab->btnPre, tab->btnGo}) {
    prompts.clearRecords();
    main->ReloadPreview();
    // U+0378 is not assigned to a character in Unicode, so installed fonts are not expected to
    // have it.
    tab->edtWaterText->setText(U("Studio \u0378"));
    // The focus starts on another control, so finding it on the text field afterwards shows that
    // the refusal moved it there.
    tab->btnFont->setFocus();
    button->click();
    EXPECT_EQ(prompts.messages,
              QStringList{"No installed font can draw these characters of the watermark text: U+0378"});
    EXPECT_TRUE(prompts.errors.isEmpty());
    ASSERT_TRUE(main->focusWidget());
    EXPECT_EQ(main->focusWidget(), tab->edtWaterText);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
  }
}

}  // namespace
}  // namespace tessaly
