// The colour tab on the main window: its controls, the two operations in preview and run.
#include "operations/ui/colour_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <initializer_list>

#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "support/support.h"
#include "ui/fake_prompts.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A 6 × 4 white picture with one pixel of (254, 255, 255) and one black pixel.
Bitmap Sample() {
  Bitmap b;
  b.SetSize(6, 4);
  // One step away from white in the red channel only, so a replacement of white that matched
  // loosely instead of exactly would change this pixel and be noticed.
  SetPixelColor(b, 1, 1, RGB(254, 255, 255));
  SetPixelColor(b, 4, 2, clBlack);
  return b;
}

class ColourTabTest : public test::TabTest {
 protected:
  // Can be looked up in an initializer because main belongs to the base class and is already
  // built. SetUp then stops the test if the tab was not found.
  ColourTab* tab = main.findChild<ColourTab*>("ColourTab");

  void SetUp() override {
    test::TabTest::SetUp();
    ASSERT_TRUE(tab);
  }
  // Reads a result back from the output folder, so the format and pixels checked are those stored
  // in the file, not those held in memory during the run.
  Bitmap Output(const std::string& name) {
    Bitmap b;
    LoadBitmapByExt(data.file("out/" + name), b, OutputOptions{});
    return b;
  }
};

TEST_F(ColourTabTest, ControlsStartAsDesigned) {
  QWidget* page = main.page(ColourTab::kPageIndex);
  EXPECT_EQ(page->objectName(), "tsColour");
  // Finding each control by its object name and comparing it with the member ties the two
  // together: renaming either one alone fails here.
  EXPECT_EQ(page->findChild<QRadioButton*>("rbColorBit"), tab->rbColorBit);
  EXPECT_EQ(page->findChild<QComboBox*>("clrbxOrg"), tab->clrbxOrg);
  EXPECT_EQ(page->findChild<QComboBox*>("clrbxNew"), tab->clrbxNew);
  EXPECT_EQ(page->findChild<QPushButton*>("btnColorGo"), tab->btnColorGo);
  EXPECT_TRUE(tab->rbColorBit->isChecked());
  EXPECT_FALSE(tab->rbColorChange->isChecked());
  EXPECT_EQ(tab->rbColorBit->text(), QString::fromUtf8("降低颜色位数到："));
  EXPECT_EQ(tab->rbColorChange->text(), QString::fromUtf8("修改背景颜色："));
  EXPECT_EQ(tab->lblChangeTo->text(), QString::fromUtf8("修改为："));
  EXPECT_EQ(tab->btnColor->text(), QString::fromUtf8("颜色预览"));
  EXPECT_EQ(tab->btnColorGo->text(), QString::fromUtf8("开始"));
  EXPECT_TRUE(tab->btnColorGo->isDefault());  // the tab's default button
  const QStringList items = {"1 Bit", "4 Bit", "8 Bit", "16 Bit", "24 Bit", "32 Bit"};
  ASSERT_EQ(tab->cbbColorBit->count(), items.size());
  for (int i = 0; i < items.size(); ++i) EXPECT_EQ(tab->cbbColorBit->itemText(i), items[i]);
  // No depth is chosen at the start. The index counts from 0, so the tests below use 0 for "1 Bit"
  // and 2 for "8 Bit".
  EXPECT_EQ(tab->cbbColorBit->currentIndex(), -1);
  EXPECT_TRUE(tab->cbbColorBit->isEnabled());
  for (QComboBox* picker : {tab->clrbxOrg, tab->clrbxNew}) {
    EXPECT_FALSE(picker->isEnabled());
    ASSERT_EQ(picker->count(), 50);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(SelectedColor(picker), clBlack);
    EXPECT_EQ(picker->itemText(15), "clWhite");
    EXPECT_EQ(picker->itemText(24), "clBtnFace");
    EXPECT_EQ(picker->itemText(49), "clWindowText");
  }
}

TEST_F(ColourTabTest, SwatchesShowTheColourAndSystemColoursTheDesktopsButKeepTheCode) {
  // The pixel at (8, 6) is the middle of the 16 × 12 swatch, clear of anything drawn along its
  // edge.
  const QImage red = tab->clrbxOrg->itemIcon(9).pixmap(16, 12).toImage();
  EXPECT_EQ(red.pixelColor(8, 6), QColor(255, 0, 0));
  const QImage sky = tab->clrbxOrg->itemIcon(17).pixmap(16, 12).toImage();
  EXPECT_EQ(sky.pixelColor(8, 6), QColor(166, 202, 240));
  EXPECT_EQ(SwatchColor(0x8000000F), QApplication::palette().color(QPalette::Active, QPalette::Button));
  EXPECT_EQ(SwatchColor(0x80000005), QApplication::palette().color(QPalette::Active, QPalette::Base));
  tab->clrbxOrg->setCurrentIndex(24);
  // Item 24 is clBtnFace. The swatch is painted in the palette's button colour, yet the selection
  // must return the system code and not the colour it resolves to.
  EXPECT_EQ(SelectedColor(tab->clrbxOrg), 0x8000000Fu);
  tab->clrbxOrg->setCurrentIndex(-1);
  // With no item selected the picker still returns a value, and it differs from clBlack, the first
  // item.
  EXPECT_EQ(SelectedColor(tab->clrbxOrg), 0xFF000000u);
}

TEST_F(ColourTabTest, RadioButtonsSwitchTheControls) {
  // click() acts like the user and emits clicked, which setChecked() would not do.
  tab->rbColorChange->click();
  EXPECT_TRUE(tab->clrbxOrg->isEnabled());
  EXPECT_TRUE(tab->clrbxNew->isEnabled());
  EXPECT_FALSE(tab->cbbColorBit->isEnabled());
  tab->rbColorBit->click();
  EXPECT_FALSE(tab->clrbxOrg->isEnabled());
  EXPECT_FALSE(tab->clrbxNew->isEnabled());
  EXPECT_TRUE(tab->cbbColorBit->isEnabled());
}

TEST(ColourTabSettings, StoredChoicesRunTheRadioHandlers) {
  test::TempDir program;
  // Written before the window is built, because the stored values are applied during construction.
  // ColorOrg=15 and ColorNew=9 are list positions, which come out below as clWhite and clRed.
  test::WriteTextFile(program.file("tessaly.dat"),
                      "[Common]\nUseColorBit=0\nUseColorChange=1\nColorBit=2\nColorOrg=15\nColorNew=9\n");
  test::FakePrompts prompts;
  TfrmMain main{program.path(), &prompts};
  auto* tab = main.findChild<ColourTab*>("ColourTab");
  ASSERT_TRUE(tab);
  EXPECT_TRUE(tab->rbColorChange->isChecked());
  // The design state is the opposite, with the pickers disabled and the depth list enabled, so
  // this shows that restoring the radio buttons also switched the controls.
  EXPECT_TRUE(tab->clrbxOrg->isEnabled());
  EXPECT_FALSE(tab->cbbColorBit->isEnabled());
  EXPECT_EQ(tab->cbbColorBit->currentIndex(), 2);
  EXPECT_EQ(SelectedColor(tab->clrbxOrg), clWhite);
  EXPECT_EQ(SelectedColor(tab->clrbxNew), clRed);
}

TEST_F(ColourTabTest, PreviewReducesOrReplacesAndKeepsTheSize) {
  AddPicture("a.bmp", Sample());
  // The preview button works on the picture already shown, so it has to be loaded first; without
  // this step the click is refused, as a later test checks.
  main.ReloadPreview();
  tab->cbbColorBit->setCurrentIndex(0);
  tab->btnColor->click();
  EXPECT_EQ(main.previewPicture().format(), PixelFormat::pf1bit);
  EXPECT_EQ(main.previewPicture().width(), 6);
  EXPECT_EQ(main.previewPicture().height(), 4);
  EXPECT_EQ(PixelColor(main.previewPicture(), 4, 2), clBlack);

  tab->rbColorChange->click();
  tab->clrbxOrg->setCurrentIndex(15);  // clWhite
  tab->clrbxNew->setCurrentIndex(9);   // clRed
  tab->btnColor->click();              // reloaded first: the 1-bit result does not carry over
  const Bitmap& shown = main.previewPicture();
  // Back at 24 bits, and the near-white pixel below is intact, which a picture already reduced to
  // 1 bit could not give.
  EXPECT_EQ(shown.format(), PixelFormat::pf24bit);
  EXPECT_EQ(PixelColor(shown, 0, 0), clRed);
  EXPECT_EQ(PixelColor(shown, 1, 1), RGB(254, 255, 255));
  EXPECT_EQ(PixelColor(shown, 4, 2), clBlack);
  EXPECT_TRUE(prompts.silent());
}

TEST_F(ColourTabTest, PreviewWithNothingSelectedLeavesThePicture) {
  AddPicture("a.png", Sample());
  main.ReloadPreview();
  // The depth radio button is checked but its list is still at -1, so there is no depth to reduce
  // to and the 24-bit picture stays as it was.
  tab->btnColor->click();
  EXPECT_EQ(main.previewPicture().format(), PixelFormat::pf24bit);
  EXPECT_EQ(PixelColor(main.previewPicture(), 1, 1), RGB(254, 255, 255));
}

TEST_F(ColourTabTest, PreviewOfAnEmptyPictureIsRefused) {
  AddPicture("a.png", Sample());
  // The file is in the list, but ReloadPreview was not called, so there is no preview picture to
  // work on.
  tab->btnColor->click();
  ASSERT_EQ(prompts.messages.size(), 1);
  EXPECT_TRUE(prompts.messages[0].startsWith("Picture is empty"));
  EXPECT_TRUE(main.previewPicture().empty());
}

TEST_F(ColourTabTest, StartWritesEveryFileInItsOwnFormat) {
  AddPicture("a.bmp", Sample());
  AddPicture("b.png", Sample());
  AddPicture("c.jpg", Sample());
  tab->cbbColorBit->setCurrentIndex(2);
  tab->btnColorGo->click();
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "3");
  EXPECT_EQ(Output("a.bmp").format(), PixelFormat::pf8bit);  // a BMP keeps the reduced depth
  EXPECT_EQ(Output("b.png").format(), PixelFormat::pf8bit);  // a palette PNG
  // JPEG has no palette format and is lossy, so only the size is compared.
  EXPECT_EQ(Output("c.jpg").width(), 6);
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_TRUE(tab->btnColorGo->isEnabled());

  // The second run overwrites the same output names. It starts from the listed source files and
  // not from the 8-bit results, so a.bmp comes out at 24 bits.
  tab->rbColorChange->click();
  tab->clrbxOrg->setCurrentIndex(15);
  tab->clrbxNew->setCurrentIndex(12);  // clBlue
  tab->btnColorGo->click();
  const Bitmap a = Output("a.bmp");
  EXPECT_EQ(a.format(), PixelFormat::pf24bit);
  EXPECT_EQ(PixelColor(a, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(PixelColor(a, 1, 1), RGB(254, 255, 255));
}

TEST_F(ColourTabTest, EnterInTheTabsControlsPressesTheStartButton) {
  AddPicture("a.bmp", Sample());
  tab->cbbColorBit->setCurrentIndex(2);
  // The element type is spelled out because the two pointers have different types, from which no
  // common list type can be deduced.
  for (QWidget* control : std::initializer_list<QWidget*>{tab->cbbColorBit, tab->rbColorBit}) {
    // Clears the result of the round before, so the file found below must come from this key
    // press. In the first round there is nothing to remove, which is not an error.
    fs::remove(data.file("out/a.bmp"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once and returns after it is handled, so the whole run is over
    // when the next line looks for the file.
    QApplication::sendEvent(control, &press);
    ASSERT_TRUE(fs::exists(data.file("out/a.bmp"))) << control->objectName().toStdString();
    EXPECT_EQ(Output("a.bmp").format(), PixelFormat::pf8bit);
  }
  EXPECT_TRUE(prompts.silent());
}

TEST_F(ColourTabTest, WithNeitherOperationChosenEveryPictureIsWrittenUnchanged) {
  AddPicture("a.bmp", Sample());
  // A depth is chosen on purpose: it must have no effect while its radio button is off.
  tab->cbbColorBit->setCurrentIndex(0);
  // Only the settings file can leave both buttons unchecked.
  tab->rbColorBit->setAutoExclusive(false);
  // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
  // lifted for this one step and then restored.
  tab->rbColorBit->setChecked(false);
  tab->rbColorBit->setAutoExclusive(true);
  tab->btnColorGo->click();
  const Bitmap a = Output("a.bmp");
  EXPECT_EQ(a.format(), PixelFormat::pf24bit);
  EXPECT_EQ(PixelColor(a, 1, 1), RGB(254, 255, 255));
  main.ReloadPreview();
  tab->btnColor->click();
  EXPECT_EQ(main.previewPicture().format(), PixelFormat::pf24bit);
}

}  // namespace
}  // namespace tessaly
