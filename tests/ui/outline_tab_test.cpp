// The outline-crop tab on the main window: its controls, the colour pick on the preview, the
// trimmed preview and the run.
#include "operations/ui/outline_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "widgets/image_view.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "platform/kit_image.h"
#include "support/support.h"
#include "ui/fake_prompts.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A 100 × 80 white picture with a black rectangle from (10, 5) to (59, 44).
Bitmap Framed() {
  Bitmap b;
  b.SetSize(100, 80);
  // Both bounds are inclusive, so the rectangle is 59 - 10 + 1 = 50 wide and 44 - 5 + 1 = 40 high.
  // The ground around it is not painted: the tests rely on a freshly sized bitmap being white.
  for (int y = 5; y <= 44; ++y)
    for (int x = 10; x <= 59; ++x) SetPixelColor(b, x, y, clBlack);
  return b;
}

class OutlineTabTest : public test::TabTest {
 protected:
  // This runs after the base class is built, so main already exists. findChild gives null when no
  // child has this type and object name.
  OutlineTab* tab = main.findChild<OutlineTab*>("OutlineTab");

  void SetUp() override {
    test::TabTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can dereference
    // tab unchecked.
    ASSERT_TRUE(tab);
  }
  // A colour pick needs both steps: without a picture, or with another page current, a release
  // leaves the pick armed, as two tests below show.
  void ShowOnThisTab() {
    main.ReloadPreview();
    main.pgcOperations->setCurrentIndex(OutlineTab::kPageIndex);
  }
  // A release over the preview at picture point (x, y).
  void ReleaseAt(int x, int y) {
    // The signal is emitted directly, with no real mouse event. It carries preview coordinates, so
    // the picture's offset is added and the tests can speak in picture pixels.
    emit main.imageMouseUp(Qt::LeftButton, x + main.pictureOffsetX, y + main.pictureOffsetY);
  }
};

TEST_F(OutlineTabTest, ControlsStartAsDesigned) {
  QWidget* page = main.page(OutlineTab::kPageIndex);
  EXPECT_EQ(page->objectName(), "tsOutline");
  EXPECT_EQ(page->findChild<QLineEdit*>("edtOutColor"), tab->edtOutColor);
  EXPECT_EQ(page->findChild<QLineEdit*>("edtOutEdge"), tab->edtOutEdge);
  EXPECT_EQ(page->findChild<QPushButton*>("btnOutlineCut"), tab->btnOutlineCut);
  EXPECT_EQ(tab->edtOutColor->text(), "0xFFFFFF");
  EXPECT_EQ(tab->edtOutEdge->text(), "3");
  EXPECT_EQ(tab->lblOutColor->text(), QString::fromUtf8("背景颜色："));
  EXPECT_EQ(tab->lblOutEdge->text(), QString::fromUtf8("无效边距："));
  EXPECT_EQ(tab->lblOutEdgePixels->text(), QString::fromUtf8("像素"));
  EXPECT_EQ(tab->btnOutlinePre->text(), QString::fromUtf8("截取预览"));
  EXPECT_EQ(tab->btnGetColor->text(), QString::fromUtf8("获取颜色"));
  EXPECT_EQ(tab->btnOutlineCut->text(), QString::fromUtf8("开始"));
  EXPECT_TRUE(tab->btnOutlineCut->isDefault());  // the tab's default button
  EXPECT_FALSE(tab->pickingColor);
}

TEST_F(OutlineTabTest, PickWritesTheColourTextAndDisarms) {
  Bitmap b;
  b.SetSize(20, 10);
  // Three different channel values expose a swapped order: red 16 is 0x10, green 32 is 0x20, blue
  // 48 is 0x30, and with blue in the high byte the text becomes 0x302010.
  SetPixelColor(b, 3, 4, RGB(16, 32, 48));
  AddPicture("a.png", b);
  ShowOnThisTab();
  struct Case {
    int x, y;
    const char* text;
  };
  // On a 20 × 10 picture the valid points end at (19, 9), so x = 20, x = -1 and y = 10 lie just
  // outside and give 0xFFFFFF. A white pixel inside gives the name clWhite instead, which tells
  // the two outcomes apart.
  const Case cases[] = {{3, 4, "0x302010"}, {0, 0, "clWhite"}, {20, 2, "0xFFFFFF"}, {-1, 2, "0xFFFFFF"},
                        {5, 10, "0xFFFFFF"}};
  for (const Case& c : cases) {
    tab->edtOutColor->setText("unchanged");
    tab->btnGetColor->click();
    EXPECT_TRUE(tab->pickingColor);
    EXPECT_EQ(main.previewPane().imgPre()->cursor().shape(), Qt::CrossCursor);
    ReleaseAt(c.x, c.y);
    EXPECT_EQ(tab->edtOutColor->text(), c.text) << c.x << "," << c.y;
    EXPECT_FALSE(tab->pickingColor);
    EXPECT_FALSE(main.previewPane().imgPre()->testAttribute(Qt::WA_SetCursor));
  }
  // Not armed: a release picks nothing.
  ReleaseAt(3, 4);
  EXPECT_EQ(tab->edtOutColor->text(), "0xFFFFFF");
  EXPECT_TRUE(prompts.silent());
}

TEST_F(OutlineTabTest, PickStaysArmedOnOtherTabs) {
  Bitmap b;
  b.SetSize(20, 10);
  SetPixelColor(b, 3, 4, RGB(16, 32, 48));
  AddPicture("a.png", b);
  main.ReloadPreview();
  main.pgcOperations->setCurrentIndex(1);
  tab->btnGetColor->click();
  // With page 1 current the release is ignored rather than used up, so the armed pick outlives the
  // change of tab and the reload below, then works on the next release.
  ReleaseAt(3, 4);
  EXPECT_EQ(tab->edtOutColor->text(), "0xFFFFFF");
  EXPECT_TRUE(tab->pickingColor);
  main.pgcOperations->setCurrentIndex(OutlineTab::kPageIndex);
  main.ReloadPreview();
  ReleaseAt(3, 4);
  EXPECT_EQ(tab->edtOutColor->text(), "0x302010");
  EXPECT_FALSE(tab->pickingColor);
}

TEST_F(OutlineTabTest, PickNeedsAPicture) {
  main.pgcOperations->setCurrentIndex(OutlineTab::kPageIndex);
  tab->btnGetColor->click();
  ReleaseAt(0, 0);
  EXPECT_EQ(tab->edtOutColor->text(), "0xFFFFFF");
  // The flag is the telling check, as the text would read 0xFFFFFF either way: a release outside a
  // loaded picture disarms, while one with no picture at all does not.
  EXPECT_TRUE(tab->pickingColor);
}

TEST_F(OutlineTabTest, PreviewTrimsAtTheDisplayZoom) {
  struct Case {
    const char* zoom;
    int width, height;
  };
  // The sizes are the 50 × 40 rectangle at the zoom: 50 % gives 25 × 20, and 25 % gives 12.5 × 10,
  // where 13 columns are expected.
  const Case cases[] = {{"100", 50, 40}, {"50", 25, 20}, {"25", 13, 10}};
  AddPicture("a.bmp", Framed());
  tab->edtOutEdge->setText("0");
  for (const Case& c : cases) {
    main.previewPane().edtDispZoom()->setText(c.zoom);
    main.ReloadPreview();
    tab->btnOutlinePre->click();
    const Bitmap& shown = main.previewPicture();
    EXPECT_EQ(shown.width(), c.width) << c.zoom;
    EXPECT_EQ(shown.height(), c.height) << c.zoom;
    EXPECT_EQ(main.previewPane().imgPre()->minimumWidth(), c.width) << c.zoom;
    EXPECT_TRUE(tab->btnOutlinePre->isEnabled());
  }
  // At full size the result is the black rectangle exactly.
  main.previewPane().edtDispZoom()->setText("100");
  // The pane still holds the 25 % result here. No reload comes between the new zoom and the click,
  // so the click itself has to load the picture again at 100.
  tab->btnOutlinePre->click();
  const Bitmap& shown = main.previewPicture();
  EXPECT_EQ(PixelColor(shown, 0, 0), clBlack);
  EXPECT_EQ(PixelColor(shown, 49, 39), clBlack);
  EXPECT_TRUE(prompts.silent());
}

TEST_F(OutlineTabTest, PreviewWithoutContentLeavesThePictureWhole) {
  Bitmap white;
  white.SetSize(30, 20);
  AddPicture("w.png", white);
  main.ReloadPreview();
  tab->btnOutlinePre->click();
  EXPECT_EQ(main.previewPicture().width(), 30);
  EXPECT_EQ(main.previewPicture().height(), 20);
  EXPECT_TRUE(prompts.silent());
}

TEST_F(OutlineTabTest, PreviewErrorsShowAndReenableTheButton) {
  struct Case {
    const char* color;
    const char* edge;
    const char* error;
  };
  const Case cases[] = {{"white", "0", "'white' is not a valid integer value"},
                        {"0xFFFFFF", "abc", "'abc' is not a valid integer value"},
                        {"$GG", "0", "'$GG' is not a valid integer value"}};
  AddPicture("a.png", Framed());
  main.ReloadPreview();
  for (const Case& c : cases) {
    prompts.clearRecords();
    tab->edtOutColor->setText(c.color);
    tab->edtOutEdge->setText(c.edge);
    tab->btnOutlinePre->click();
    ASSERT_EQ(prompts.errors.size(), 1) << c.color;
    EXPECT_EQ(prompts.errors[0], c.error);
    EXPECT_TRUE(tab->btnOutlinePre->isEnabled());
    EXPECT_EQ(main.previewPicture().width(), 100);  // reloaded, not trimmed
  }
}

TEST_F(OutlineTabTest, RefusedPreviewLeavesItsButtonEnabledWhileTheMessageShows) {
  std::vector<bool> enabledAtMessage;
  // The callback runs while the message is being raised, which catches a button that is disabled
  // first and enabled again only afterwards. It holds the local vector by reference, so no message
  // may arrive after this body returns.
  prompts.onMessage = [&](const QString&) { enabledAtMessage.push_back(tab->btnOutlinePre->isEnabled()); };
  tab->btnOutlinePre->click();  // no picture
  AddPicture("a.png", Framed());
  main.listPane().lstFiles()->setCurrentRow(-1);
  tab->btnOutlinePre->click();  // no current entry
  ASSERT_EQ(enabledAtMessage.size(), 2u);
  EXPECT_TRUE(enabledAtMessage[0]);
  EXPECT_TRUE(enabledAtMessage[1]);
  EXPECT_TRUE(tab->btnOutlinePre->isEnabled());
}

TEST_F(OutlineTabTest, PreviewWithoutACurrentEntryOrPictureIsRefused) {
  AddPicture("a.png", Framed());
  tab->btnOutlinePre->click();  // nothing shown yet
  ASSERT_EQ(prompts.messages.size(), 1);
  EXPECT_TRUE(prompts.messages[0].startsWith("Picture is empty"));
  // From here the picture is loaded and just the current entry is missing, so the second refusal
  // has a different cause under the same text.
  main.ReloadPreview();
  main.listPane().lstFiles()->setCurrentItem(nullptr);
  ASSERT_TRUE(main.currentEntry().empty());
  tab->btnOutlinePre->click();
  ASSERT_EQ(prompts.messages.size(), 2);
  EXPECT_TRUE(prompts.messages[1].startsWith("Picture is empty"));
  EXPECT_EQ(main.previewPicture().width(), 100);
  EXPECT_TRUE(tab->btnOutlinePre->isEnabled());
}

TEST_F(OutlineTabTest, StartTrimsEveryReadableFile) {
  test::WriteTextFile(data.file("bad.png"), "not a picture");
  // Added straight to the list, ahead of the two pictures, so the run has to carry on past a
  // failure to reach them.
  main.listPane().lstFiles()->addItem(QString::fromStdString(data.file("bad.png")));
  AddPicture("a.bmp", Framed());
  AddPicture("b.png", Framed());
  tab->edtOutEdge->setText("0");
  tab->btnOutlineCut->click();
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");  // the unreadable file is skipped
  EXPECT_FALSE(fs::exists(data.file("out/bad.png")));
  for (const char* name : {"a.bmp", "b.png"}) {
    KitImage k;
    ASSERT_TRUE(k.Load(data.file(std::string("out/") + name), kKitNone)) << name;
    EXPECT_EQ(k.width(), 50) << name;
    EXPECT_EQ(k.height(), 40) << name;
  }
  EXPECT_TRUE(prompts.silent());
  EXPECT_TRUE(tab->btnOutlineCut->isEnabled());
}

// Presses `key` in `widget` as the keyboard does (an unused key goes on to the page).
void PressKey(QWidget* widget, int key) {
  // sendEvent delivers at once and leaves ownership with the caller, so the event can live on the
  // stack.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

TEST_F(OutlineTabTest, EnterInEitherFieldPressesTheStartButton) {
  AddPicture("a.png", Framed());
  tab->edtOutEdge->setText("0");
  const struct {
    QWidget* control;
    int key;
  } cases[] = {{tab->edtOutEdge, Qt::Key_Return}, {tab->edtOutColor, Qt::Key_Enter}};
  for (const auto& c : cases) {
    // Without the removal the second round would find the first round's file and pass without a
    // run.
    fs::remove(data.file("out/a.png"));
    PressKey(c.control, c.key);
    EXPECT_TRUE(fs::exists(data.file("out/a.png"))) << c.control->objectName().toStdString();
    EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "1");
  }
  fs::remove(data.file("out/a.png"));
  PressKey(tab->edtOutEdge, Qt::Key_Escape);
  EXPECT_FALSE(fs::exists(data.file("out/a.png")));
  EXPECT_TRUE(prompts.silent());
}

TEST_F(OutlineTabTest, EnterOnAFocusedPushButtonStartsNothing) {
  AddPicture("a.png", Framed());
  main.show();
  // A widget gets keyboard focus only in an active window; where the platform refuses that, the
  // test skips because its result would mean nothing.
  QApplication::setActiveWindow(&main);
  main.pgcOperations->setCurrentIndex(OutlineTab::kPageIndex);
  tab->btnGetColor->setFocus();
  if (QApplication::focusWidget() != tab->btnGetColor) GTEST_SKIP() << "no keyboard focus on this platform";
  PressKey(tab->btnGetColor, Qt::Key_Return);
  EXPECT_FALSE(fs::exists(data.file("out/a.png")));
}

TEST_F(OutlineTabTest, StartWithABadFieldRunsNothing) {
  AddPicture("a.png", Framed());
  tab->edtOutEdge->setText("3.5");
  tab->btnOutlineCut->click();
  ASSERT_EQ(prompts.errors.size(), 1);
  // The run's error may carry text before this, unlike the preview's, which is compared whole.
  EXPECT_TRUE(prompts.errors[0].endsWith("'3.5' is not a valid integer value"));
  EXPECT_FALSE(fs::exists(data.file("out/a.png")));
}

}  // namespace
}  // namespace tessaly
