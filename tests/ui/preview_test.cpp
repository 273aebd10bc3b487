// The preview pane: reloading the current entry at the display zoom, sizes, offsets, errors.
#include <gtest/gtest.h>

#include "operations/ui/crop_tab.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <filesystem>
#include <QListWidget>
#include <QScrollArea>
#include <QToolButton>

#include "widgets/image_view.h"
#include "widgets/updown.h"
#include "imaging/image_file.h"
#include "support/photo_tags.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

using test::WindowFixture;

// Runs the preview pane of a real main window against pictures written to a temporary folder. A
// test makes a file the list's entry and triggers a reload through Show, the list's signal, a zoom
// change or ReloadPreview. It then reads back the size fields, the shown bitmap, the offsets or
// the recorded errors. The reload reads the current entry and the zoom text, so both have to be in
// place before it runs. Two further suites check the bitmap to QImage conversion and the image
// view without a window.
class WindowPreviewTest : public ::testing::Test {
 protected:
  // Writes a w × h pattern picture under `name` and returns its path.
  QString Picture(const std::string& name, int width, int height) {
    // The extension in `name` picks the format, so a test chooses the codec through the file name
    // alone.
    const std::string path = files.file(name);
    SaveBitmapByExt(test::MakePattern(width, height), LowerExt(path), path);
    return QString::fromStdString(path);
  }
  // Calls the double-click handler directly, without the list's signal. The reload is done when
  // this returns, so tests can check its results at once.
  void Show(const QString& entry) {
    w.SetList({entry});
    w.main->lstFilesDblClick();
  }
  // Members are destroyed in reverse order, so the window goes before the folder that holds its
  // pictures.
  test::TempDir files;
  WindowFixture w;
};

TEST_F(WindowPreviewTest, APhotoStoredSidewaysIsShownUpright) {
  const QString phone = Picture("phone.jpg", 48, 32);
  test::PhotoTagsSpec tags;
  // Orientation 6 marks a picture stored on its side, so the 48 × 32 file is described as 32 X 48
  // once it is turned.
  tags.orientation = 6;
  test::WritePhotoTags(phone.toStdString(), tags);
  Show(phone);
  EXPECT_EQ(w.main->previewPane().edtSize()->text(), "32 X 48");
  OutputOptions stored;
  // With turning switched off the size field gives the stored size. The entry is shown again
  // because the new options have to be applied by a load.
  stored.uprightOnLoad = false;
  w.main->setOutputOptions(stored);
  Show(phone);
  EXPECT_EQ(w.main->previewPane().edtSize()->text(), "48 X 32");
}

TEST_F(WindowPreviewTest, ZoomTable) {
  const QString wide = Picture("p.bmp", 100, 80);
  struct Case {
    const char* zoom;
    // The expected size of the shown bitmap. A zero in either means that it must be empty, and
    // then the other number is not compared.
    int width, height;
  };
  // Empty text counts as 50, and above 100 the picture keeps its full size. Products are
  // truncated: 0.29 as a 32-bit float lies just below 0.29, so 100 gives 28, and 80 × 0.29 = 23.2
  // gives 23. At 0.5 the height is 80 × 0.005 = 0.4, which becomes 0 and leaves no picture.
  const Case cases[] = {
      {"50", 50, 40}, {"", 50, 40},  {"29", 28, 23}, {"0", 1, 0},    {"-5", 1, 0},
      {"0.5", 1, 0},  {"150", 100, 80}, {"100", 100, 80}, {"10", 10, 8},
  };
  w.SetList({wide});
  for (const Case& c : cases) {
    w.main->previewPane().edtDispZoom()->setText(c.zoom);  // every change reloads
    // The pane starts at 50, and setting the text it already holds emits no change signal, so the
    // first row depends on this call. For the other rows it repeats the reload, which must give
    // the same result.
    w.main->ReloadPreview();
    const bool empty = c.width == 0 || c.height == 0;
    EXPECT_EQ(w.main->previewPicture().empty(), empty) << c.zoom;
    if (!empty) {
      EXPECT_EQ(w.main->previewPicture().width(), c.width) << c.zoom;
      EXPECT_EQ(w.main->previewPicture().height(), c.height) << c.zoom;
    }
    // The size field describes the file, so it stays the same at each zoom, even when nothing is
    // shown.
    EXPECT_EQ(w.main->previewPane().edtSize()->text(), "100 X 80");
  }
  EXPECT_TRUE(w.prompts.errors.isEmpty());
}

TEST_F(WindowPreviewTest, ReloadDescribesTheFileAndReducesByAreaAverage) {
  const QString path = Picture("q.png", 4, 2);
  w.main->previewPane().edtDispZoom()->setText("50");
  // Set beforehand so that the check for false further down proves that the reload cleared it.
  w.main->findChild<CropTab*>()->rectShown = true;
  Show(path);
  TfrmMain& m = *w.main;
  EXPECT_EQ(m.previewPane().edtSize()->text(), "4 X 2");
  EXPECT_EQ(m.previewPane().edtFileSize()->text().toStdString(),
            std::to_string(std::filesystem::file_size(path.toStdString())) + " B");
  const Bitmap& shown = m.previewPicture();
  ASSERT_EQ(shown.width(), 2);
  ASSERT_EQ(shown.height(), 1);
  // Each shown pixel is the mean of a 2 × 2 block of the file's picture.
  const Bitmap source = test::MakePattern(4, 2);
  for (int x = 0; x < 2; ++x) {
    int sum = 0;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) sum += RedOf(PixelColor(source, 2 * x + dx, dy));
    // The tolerance of one level allows the mean to be rounded either way.
    EXPECT_NEAR(RedOf(PixelColor(shown, x, 0)), sum / 4.0, 1.0) << x;
  }
  EXPECT_FALSE(m.findChild<CropTab*>()->rectShown);
  // A preview result never survives a reload.
  SetPixelColor(m.previewPicture(), 0, 0, clRed);
  m.ReloadPreview();
  EXPECT_NE(PixelColor(m.previewPicture(), 0, 0), clRed);
}

TEST_F(WindowPreviewTest, UnknownExtensionEmptiesThePicture) {
  // A picture is shown first, so that an empty one afterwards is the effect of the second entry.
  Show(Picture("p.bmp", 20, 20));
  ASSERT_FALSE(w.main->previewPicture().empty());
  // 1536 bytes are 1.5 × 1024, hence the 1.5 KB below: the size on disk is still given for a file
  // that cannot be shown as a picture.
  test::WriteTextFile(files.file("anim.pcx"), std::string(1536, 'G'));
  Show(QString::fromStdString(files.file("anim.pcx")));
  EXPECT_TRUE(w.main->previewPicture().empty());
  EXPECT_EQ(w.main->previewPane().edtSize()->text(), "0 X 0");
  EXPECT_EQ(w.main->previewPane().edtFileSize()->text(), "1.5 KB");
  EXPECT_TRUE(w.prompts.errors.isEmpty());
}

TEST_F(WindowPreviewTest, NoCurrentEntryChangesNothing) {
  Show(Picture("p.bmp", 20, 10));
  SetPixelColor(w.main->previewPicture(), 0, 0, clRed);  // an earlier preview's result
  // The red pixel and this text act as markers: a reload that went ahead without an entry would
  // overwrite them.
  w.main->previewPane().edtSize()->setText("kept");
  w.main->listPane().lstFiles()->clear();
  w.main->ReloadPreview();
  EXPECT_EQ(w.main->previewPicture().width(), 10);
  EXPECT_EQ(PixelColor(w.main->previewPicture(), 0, 0), clRed);
  EXPECT_EQ(w.main->previewPane().edtSize()->text(), "kept");
}

TEST_F(WindowPreviewTest, DecodeErrorReachesTheGuardAndKeepsThePicture) {
  Show(Picture("good.bmp", 20, 10));
  test::WriteTextFile(files.file("bad.jpg"), "not a jpeg at all");
  w.SetList({QString::fromStdString(files.file("bad.jpg"))});
  // Goes through the widget's signal instead of the direct call in Show, so the way from the slot
  // to the error prompt is covered too.
  emit w.main->listPane().lstFiles()->itemDoubleClicked(w.main->listPane().lstFiles()->item(0));
  ASSERT_EQ(w.prompts.errors.size(), 1);
  EXPECT_FALSE(w.prompts.errors[0].isEmpty());
  // 10 is the width of good.bmp at 50 %, so the failed decode left the shown picture alone.
  EXPECT_EQ(w.main->previewPicture().width(), 10);
}

TEST_F(WindowPreviewTest, ZoomThatIsNoNumberFailsOncePerChange) {
  Show(Picture("first.bmp", 20, 10));
  w.SetList({Picture("second.bmp", 30, 16)});
  // The new entry has not been loaded yet, so this change of text is what starts the reload.
  w.main->previewPane().edtDispZoom()->setText("abc");
  EXPECT_EQ(w.prompts.errors, (QStringList{"'abc' is not a valid floating point value"}));
  // The size fields already describe the new entry; the picture is still the old one.
  EXPECT_EQ(w.main->previewPane().edtSize()->text(), "30 X 16");
  // second.bmp would be 15 wide at 50 % and 30 at full size, so 10 can only come from first.bmp.
  EXPECT_EQ(w.main->previewPicture().width(), 10);
  w.main->previewPane().edtDispZoom()->setText("abcd");
  EXPECT_EQ(w.prompts.errors.size(), 2);
}

TEST_F(WindowPreviewTest, SpinControlReloadsAtTheNewZoom) {
  w.SetList({Picture("p.bmp", 200, 100)});
  w.main->previewPane().udDispZoom()->upButton()->click();  // 50 → 51
  EXPECT_EQ(w.main->previewPane().edtDispZoom()->text(), "51");
  // 0.51 as a 32-bit float lies just below 0.51: 200 × 0.51f truncates to 101.
  EXPECT_EQ(w.main->previewPicture().width(), 101);
  w.main->previewPane().edtDispZoom()->setText("24");
  // The click counts on from the typed 24, not from the 51 it reached before, so the control
  // follows its edit.
  w.main->previewPane().udDispZoom()->upButton()->click();  // 25, exact as a float
  EXPECT_EQ(w.main->previewPicture().width(), 50);
}

TEST_F(WindowPreviewTest, OffsetsCentreThePictureInTheScrollBox) {
  TfrmMain& m = *w.main;
  m.show();
  m.previewPane().scrlbxPreview()->setFixedSize(536, 300);
  QApplication::processEvents();
  // The offsets below are worked out from this width, so the test stops here if a frame or scroll
  // bar takes part of it.
  ASSERT_EQ(m.previewPane().scrlbxPreview()->viewport()->width(), 536);
  int resized = 0;
  QObject::connect(&m, &TfrmMain::scrollBoxResized, [&] { ++resized; });
  Show(Picture("w600.bmp", 600, 100));  // shown 300 × 50
  // Half the box less half the picture: 268 − 150 = 118.
  EXPECT_EQ(m.pictureOffsetX, 118);
  EXPECT_EQ(m.pictureOffsetY, 150 - 25);
  Show(Picture("w1202.bmp", 1202, 100));  // shown 601 wide
  // 268 − 300 would be negative; a picture wider than the box starts at its left edge instead.
  EXPECT_EQ(m.pictureOffsetX, 0);
  QApplication::processEvents();
  // The picture is wider than the box: the scroll range follows it.
  EXPECT_GE(m.previewPane().imgPre()->width(), 601);
  m.previewPane().scrlbxPreview()->setFixedSize(700, 300);
  QApplication::processEvents();
  EXPECT_GT(resized, 0);
  // The halves are truncated separately: 700 / 2 − 601 / 2 = 350 − 300 = 50, while (700 − 601) / 2
  // would give 49. The new offset comes from the resize alone, with no reload in between.
  EXPECT_EQ(m.pictureOffsetX, 350 - 300);
}

TEST_F(WindowPreviewTest, ThePictureIsDrawnAtTheOffsets) {
  TfrmMain& m = *w.main;
  m.show();
  m.previewPane().scrlbxPreview()->setFixedSize(400, 300);
  QApplication::processEvents();
  Bitmap solid;
  solid.SetSize(100, 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) SetPixelColor(solid, x, y, RGB(10, 200, 30));
  // The bitmap is put in place directly, with no file or zoom involved, so the test has to set the
  // scroll range and show it itself.
  m.previewPicture() = solid;
  m.setPreviewScrollRange(100, 50);
  m.showPreview();
  ASSERT_EQ(m.pictureOffsetX, 150);
  ASSERT_EQ(m.pictureOffsetY, 125);
  const QImage shown = m.previewPane().imgPre()->grab().toImage();
  // The picture covers columns 150 to 249 and rows 125 to 174. Two opposite corners must have its
  // colour, and the pixels one column outside them must not.
  EXPECT_EQ(QColor(shown.pixel(150, 125)), QColor(10, 200, 30));
  EXPECT_EQ(QColor(shown.pixel(249, 174)), QColor(10, 200, 30));
  EXPECT_NE(QColor(shown.pixel(149, 125)), QColor(10, 200, 30));
  EXPECT_NE(QColor(shown.pixel(250, 174)), QColor(10, 200, 30));
}

TEST(BitmapToQImageTest, EveryPixelFormatShowsItsColours) {
  // Five pixels do not fill a byte at 1 bit, nor a multiple of four bytes at 8 or 24 bits, so a
  // mistake in the row length would show up.
  Bitmap picture = test::MakePattern(5, 3);
  for (PixelFormat format : {PixelFormat::pf24bit, PixelFormat::pf32bit, PixelFormat::pf8bit,
                             PixelFormat::pf1bit}) {
    Bitmap converted = picture;
    converted.SetPixelFormat(format);
    const QImage image = BitmapToQImage(converted);
    ASSERT_EQ(image.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // Compared with the converted bitmap and not with the source, since the formats with few
        // colours may have changed them already.
        const Color c = PixelColor(converted, x, y);
        EXPECT_EQ(QColor(image.pixel(x, y)), QColor(RedOf(c), GreenOf(c), BlueOf(c))) << int(format);
      }
  }
  EXPECT_TRUE(BitmapToQImage(Bitmap()).isNull());
}

// A picture of the size already shown replaces it entirely, while a copy of the shown image taken
// before keeps the old pixels.
TEST(ImageViewTest, SameSizedPictureReplacesTheShownOne) {
  ImageView view;
  const Bitmap first = test::MakePattern(4, 3);
  Bitmap second = first;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixelColor(second, x, y, RGB(uint8_t(10 * x), 200, uint8_t(50 * y)));
  view.setPicture(first);
  // QImage copies share their pixels until one is written to, so a view that redrew in place
  // without detaching would change this copy as well.
  const QImage held = view.shownImage();
  view.setPicture(second);
  // Setting the same picture again must leave it as it is.
  view.setPicture(second);
  EXPECT_EQ(view.shownImage(), BitmapToQImage(second));
  EXPECT_EQ(held, BitmapToQImage(first));
  view.setPicture(Bitmap());
  EXPECT_TRUE(view.shownImage().isNull());
}

TEST_F(WindowPreviewTest, ImageMouseEventsArriveInControlCoordinates) {
  TfrmMain& m = *w.main;
  QList<QPoint> downs;
  QObject::connect(&m, &TfrmMain::imageMouseDown,
                   [&](Qt::MouseButton button, int x, int y) {
                     if (button == Qt::LeftButton) downs << QPoint(x, y);
                   });
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), QPointF(12, 34), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the list of presses can be checked without running
  // the event loop.
  QApplication::sendEvent(m.previewPane().imgPre(), &press);
  EXPECT_EQ(downs, (QList<QPoint>{QPoint(12, 34)}));
}

}  // namespace
}  // namespace tessaly
