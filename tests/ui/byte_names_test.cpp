// Names that are not UTF-8 in the window: found, shown, previewed, run, deleted and dropped with
// their exact bytes, and two names that differ only in such bytes stay two entries.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QUrl>
#include <filesystem>
#include <set>
#include <string>

#include "app/ini_file.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "operations/ui/resize_tab.h"
#include "platform/color.h"
#include "support/support.h"
#include "ui/fake_prompts.h"
#include "ui/window_fixture.h"
#include "widgets/list_rows.h"
#include "widgets/path_text.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(PathTextTest, EveryNameComesBackAsItsBytes) {
  const struct {
    std::string bytes;
    std::u16string text;
  } kCases[] = {
      {"a.jpg", u"a.jpg"},
      {"caf\xC3\xA9.jpg", u"caf\u00E9.jpg"},                 // UTF-8
      {"a\xE9.jpg", u"a\xDCE9.jpg"},                          // Latin-1
      {"a\xEF\xBF\xBD.jpg", u"a\uFFFD.jpg"},                  // a real U+FFFD
      {"\xF0\x9F\x98\x80\xFF", u"\U0001F600\xDCFF"},          // beyond the BMP, then a stray byte
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                // an encoded surrogate is no UTF-8
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                          // nor an overlong "/"
  };
  for (const auto& c : kCases) {
    const QString text = PathText(c.bytes);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())), c.text)
        << c.bytes;
    EXPECT_EQ(PathBytes(text), c.bytes);
    // The same form as the settings file's texts, so a folder field round-trips through either.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())),
              Utf16FromSettingsBytes(c.bytes));
  }
  EXPECT_EQ(ShownPathText(PathText("a\xE9\xF0\x9F\x98\x80.jpg")), QString::fromUtf8("a\xEF\xBF\xBD\xF0\x9F\x98\x80.jpg"));
  // A dropped file's address keeps the bytes its percent escapes stand for.
  EXPECT_EQ(PathBytes(PathTextOfLocalFile(QUrl::fromEncoded("file:///tmp/d%E9/a%E9%20b.jpg"))),
            "/tmp/d\xE9/a\xE9 b.jpg");
  EXPECT_EQ(PathBytes(PathTextOfLocalFile(QUrl::fromLocalFile(QString::fromUtf8("/tmp/caf\xC3\xA9 #1.jpg")))),
            "/tmp/caf\xC3\xA9 #1.jpg");
}

// A folder (itself named in Latin-1) with a Latin-1 name beside the name with a real U+FFFD, two
// small JPEGs of different colours.
class ByteNamesTest : public test::TabTest {
 protected:
  ResizeTab* tab = main.findChild<ResizeTab*>("ResizeTab");
  const std::string folder = data.file("in\xE9");
  const std::string out = data.file("out\xE9");
  const std::string latin1 = folder + "/a\xE9.jpg";
  const std::string replacement = folder + "/a\xEF\xBF\xBD.jpg";

  void SetUp() override {
    TabTest::SetUp();
    ASSERT_TRUE(tab);
    fs::create_directory(folder);
    fs::create_directory(out);
    SaveBitmapByExt(test::MakeSolid(3, 2, RGB(255, 0, 0)), ".jpg", latin1);
    SaveBitmapByExt(test::MakeSolid(5, 4, RGB(0, 0, 255)), ".jpg", replacement);
    main.searchPane().chkSub()->setChecked(false);
    main.searchPane().edtFolder()->setText(PathText(folder));
    main.searchPane().edtFileType()->setText("*.jpg");
    main.outputRow().edtSaveDir()->setText(PathText(out));
  }
  std::set<std::string> ListedBytes() const {
    std::set<std::string> listed;
    for (int i = 0; i < main.listPane().lstFiles()->count(); ++i)
      listed.insert(PathBytes(main.listPane().lstFiles()->item(i)->text()));
    return listed;
  }
  int RowOf(const std::string& path) const {
    for (int i = 0; i < main.listPane().lstFiles()->count(); ++i)
      if (PathBytes(main.listPane().lstFiles()->item(i)->text()) == path) return i;
    return -1;
  }
  static Color CornerOf(const std::string& path) {
    Bitmap picture;
    LoadBitmapByExt(path, picture, OutputOptions{});
    return picture.width() > 0 ? PixelColor(picture, 0, 0) : Color(0);
  }
};

TEST_F(ByteNamesTest, SearchListsBothNamesAndShowsThemReadably) {
  main.searchPane().btnSearch()->click();
  ASSERT_TRUE(prompts.silent()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(ListedBytes(), (std::set<std::string>{latin1, replacement}));
  EXPECT_EQ(main.statusPane().lblSrcCount()->text(), "2");
  // The list shows U+FFFD for the Latin-1 byte, not a lone surrogate.
  const int row = RowOf(latin1);
  ASSERT_GE(row, 0);
  QStyleOptionViewItem option;
  option.initFrom(main.listPane().lstFiles());
  QStyledItemDelegate& delegate =
      *static_cast<QStyledItemDelegate*>(main.listPane().lstFiles()->itemDelegate());
  struct Peek : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
  };
  static_cast<Peek&>(delegate).initStyleOption(&option,
                                               main.listPane().lstFiles()->model()->index(row, 0));
  EXPECT_EQ(option.text, ShownPathText(PathText(latin1)));
  EXPECT_TRUE(option.text.endsWith(QString::fromUtf8("/a\xEF\xBF\xBD.jpg")));
}

TEST_F(ByteNamesTest, PreviewRunAndDeleteUseTheExactBytes) {
  main.searchPane().btnSearch()->click();
  ASSERT_EQ(main.listPane().lstFiles()->count(), 2);

  main.listPane().lstFiles()->setCurrentRow(RowOf(latin1), QItemSelectionModel::NoUpdate);
  EXPECT_EQ(main.currentEntry(), latin1);
  main.ReloadPreview();
  EXPECT_EQ(main.previewPane().edtSize()->text(), "3 X 2");
  main.listPane().lstFiles()->setCurrentRow(RowOf(replacement), QItemSelectionModel::NoUpdate);
  main.ReloadPreview();
  EXPECT_EQ(main.previewPane().edtSize()->text(), "5 X 4");

  // A window run writes both into the output folder named in Latin-1, each under its own name.
  tab->rbPer->click();
  tab->edtPer->setText("200");
  tab->btnZoomGo->click();
  ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
  EXPECT_EQ(main.statusPane().lblChangeCount()->text(), "2");
  const std::string latin1Out = out + "/a\xE9.jpg";
  const std::string replacementOut = out + "/a\xEF\xBF\xBD.jpg";
  EXPECT_GT(RedOf(CornerOf(latin1Out)), 200);
  EXPECT_LT(BlueOf(CornerOf(latin1Out)), 60);
  EXPECT_GT(BlueOf(CornerOf(replacementOut)), 200);
  EXPECT_LT(RedOf(CornerOf(replacementOut)), 60);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);

  // Deleting the selected Latin-1 entry deletes that file only.
  main.listPane().lstFiles()->clearSelection();
  main.listPane().lstFiles()->item(RowOf(latin1))->setSelected(true);
  prompts.questionAnswers = {true};
  main.btnDelSelClick();
  EXPECT_FALSE(fs::exists(latin1));
  EXPECT_TRUE(fs::exists(replacement));
  EXPECT_EQ(ListedBytes(), (std::set<std::string>{replacement}));
}

TEST_F(ByteNamesTest, DroppedFilesAndFoldersKeepTheirBytes) {
  const QString file = PathTextOfLocalFile(
      QUrl::fromEncoded("file://" + QByteArray::fromStdString(latin1).toPercentEncoding("/")));
  ASSERT_EQ(PathBytes(file), latin1);
  main.lstFilesDragDrop({file});
  EXPECT_EQ(ListedBytes(), (std::set<std::string>{latin1}));
  // The dropped folder adds the other name only: the Latin-1 one is listed already.
  main.lstFilesDragDrop({PathText(folder)});
  EXPECT_EQ(ListedBytes(), (std::set<std::string>{latin1, replacement}));
  EXPECT_EQ(main.listPane().lstFiles()->count(), 2);
}

// The open dialog gives a Latin-1 name back with U+FFFD: the file it stands for is added.
TEST_F(ByteNamesTest, OpenDialogChoiceOfALatin1NameAddsThatFile) {
  fs::remove(replacement);
  const std::string other = folder + "/b.jpg";
  SaveBitmapByExt(test::MakeSolid(3, 2, RGB(0, 255, 0)), ".jpg", other);
  prompts.fileLists = {{QString::fromUtf8(latin1.c_str()), PathText(other),
                        QString::fromUtf8((folder + "/gone.jpg").c_str())}};
  main.btnAddClick();
  ASSERT_EQ(main.listPane().lstFiles()->count(), 3);
  EXPECT_EQ(PathBytes(main.listPane().lstFiles()->item(0)->text()), latin1);
  EXPECT_EQ(PathBytes(main.listPane().lstFiles()->item(1)->text()), other);
  EXPECT_EQ(main.listPane().lstFiles()->item(2)->text(),
            QString::fromUtf8((folder + "/gone.jpg").c_str()));  // as given
}

}  // namespace
}  // namespace tessaly
