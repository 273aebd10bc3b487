// Every operation page at the window's design size, in the authored Chinese and in the shipped
// English catalog: no caption may be cut off or run past the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <filesystem>

#include "app/language.h"
#include "app/ui/tbmain.h"
#include "support/support.h"
#include "ui/fake_prompts.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

struct PageLayoutCase {
  int page;
  bool english;
};

class PageLayoutTest : public testing::TestWithParam<PageLayoutCase> {};

// The visible captions of `page` that are narrower than their text or stick out of the page.
QStringList CutCaptions(QWidget* page) {
  QStringList cut;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = button->text();
    }
    if (text.isEmpty() || !w->isVisible()) continue;
    const int right = w->mapTo(page, QPoint(w->width(), 0)).x();
    if (w->width() < w->sizeHint().width() || right > page->width()) {
      cut << w->objectName() + " \"" + text + "\"";
    }
  }
  return cut;
}

TEST_P(PageLayoutTest, NoCaptionIsCutOff) {
  test::TempDir program;
  if (GetParam().english) {
    fs::copy(fs::path(TESSALY_BINARY_DIR) / "locale", fs::path(program.path()) / "locale",
             fs::copy_options::recursive);
  }
  test::FakePrompts prompts;
  TfrmMain main{program.path(), &prompts};
  main.show();
  main.pgcOperations->setCurrentIndex(GetParam().page);  // the hidden straighten page too
  QApplication::processEvents();
  QWidget* page = main.page(GetParam().page);
  EXPECT_EQ(main.pgcOperations->tabText(0), GetParam().english ? "Watermark" : QString::fromUtf8("批量水印"));
  EXPECT_EQ(CutCaptions(page).join(", ").toStdString(), "") << "page " << GetParam().page;
  UseLanguage(program.path(), "none");  // the catalog is global: later tests start without it
}

std::vector<PageLayoutCase> AllOperationPages() {
  std::vector<PageLayoutCase> cases;
  for (int page = 0; page <= 8; ++page) {
    cases.push_back({page, false});
    cases.push_back({page, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(OperationPages, PageLayoutTest, testing::ValuesIn(AllOperationPages()));

}  // namespace
}  // namespace tessaly
