// What a screen reader finds in the window: on every page, every control a user can operate has
// a name of its own, fields are tied to their visible labels, and Tab follows the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <filesystem>

#include "app/operation_registry.h"
#include "ui/window_fixture.h"

namespace tessaly {
namespace {

bool Interactive(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QListWidget*>(w);
}

// The names found for the window's interactive controls on the current page, "object: name".
QStringList UnnamedControls(TfrmMain& main) {
  QStringList unnamed;
  for (QWidget* w : main.findChildren<QWidget*>()) {
    if (!Interactive(w) || !w->isVisible()) continue;
    // A combo box's own edit and a scroll bar are parts of their control.
    if (qobject_cast<QComboBox*>(w->parentWidget()) ||
        qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
      continue;
    if (w->objectName().isEmpty() && qobject_cast<QAbstractSlider*>(w) &&
        !qobject_cast<QAbstractSlider*>(w)->inherits("QSlider"))
      continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
    // A name of its own: not empty, not a bare "..." or sign, not a combo box's current value,
    // not the title of the frame around it.
    const auto* combo = qobject_cast<QComboBox*>(w);
    const auto* frame = qobject_cast<QGroupBox*>(w->parentWidget());
    const bool own = !name.isEmpty() && name != "..." && name != "+" && name != "-" &&
                     !(combo && name == combo->currentText() && w->accessibleName().isEmpty()) &&
                     !(frame && name == frame->title());
    if (!own) {
      unnamed << QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName() +
                     " in " + (w->parentWidget() ? w->parentWidget()->objectName() : QString()) +
                     ": '" + name + "'";
    }
  }
  return unnamed;
}

TEST(Accessibility, EveryControlOnEveryPageHasANameOfItsOwn) {
  test::TempDir program;
  // The catalogs the build made: the names are read in English, as a new user hears them.
  std::filesystem::copy(std::filesystem::path(TESSALY_BINARY_DIR) / "locale",
                        std::filesystem::path(program.path()) / "locale",
                        std::filesystem::copy_options::recursive);
  test::FakePrompts prompts;
  TfrmMain main(program.path(), &prompts);
  main.show();
  QTabWidget* pages = main.pgcOperations;
  for (int i = 0; i < pages->count(); ++i) {
    if (!pages->isTabVisible(i)) continue;
    pages->setCurrentIndex(i);
    QApplication::processEvents();
    const QStringList unnamed = UnnamedControls(main);
    EXPECT_TRUE(unnamed.isEmpty()) << "page " << i << " (" << pages->tabText(i).toStdString()
                                   << "): " << unnamed.join("; ").toStdString();
  }
}

TEST(Accessibility, FieldsAreTiedToTheirLabelsAndHiddenPagesAreOutOfReach) {
  test::WindowFixture w;
  TfrmMain& main = *w.main;
  auto* folder = main.searchPane().edtFolder();
  EXPECT_EQ(main.searchPane().lblFolder()->buddy(), folder);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(folder);
  ASSERT_TRUE(face);
  bool labelled = false;
  for (const auto& relation : face->relations(QAccessible::AllRelations))
    labelled = labelled || relation.first->object() == main.searchPane().lblFolder();
  EXPECT_TRUE(labelled);
  // Ctrl+Tab from the page before a hidden one goes past it.
  QTabWidget* pages = main.pgcOperations;
  const int straighten = PageOfOperation("straighten");
  ASSERT_FALSE(pages->isTabVisible(straighten));
  pages->setCurrentIndex(straighten - 1);
  QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
  QApplication::sendEvent(pages, &ctrlTab);
  EXPECT_EQ(pages->currentIndex(), straighten + 1);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(pages->tabBar(), &left);
  EXPECT_EQ(pages->currentIndex(), straighten - 1);
}

// Tab goes from the tab bar to the page's own controls, and only then to the shared rows.
TEST(Accessibility, TabFollowsThePage) {
  test::WindowFixture w;
  TfrmMain& main = *w.main;
  QWidget* bar = main.pgcOperations->tabBar();
  QWidget* page = main.pgcOperations->currentWidget();
  QWidget* next = bar->nextInFocusChain();
  while (next && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
  ASSERT_TRUE(next);
  EXPECT_TRUE(page->isAncestorOf(next)) << next->objectName().toStdString();
  // The shared rows come after every page's controls.
  bool pagesDone = false;
  for (QWidget* x = bar->nextInFocusChain(); x && x != &main; x = x->nextInFocusChain()) {
    if (x == main.outputRow().edtSaveDir()) pagesDone = true;
    if (pagesDone && x->focusPolicy() != Qt::NoFocus && !x->objectName().isEmpty() &&
        !bar->isAncestorOf(x)) {
      EXPECT_FALSE(main.pgcOperations->isAncestorOf(x)) << x->objectName().toStdString();
    }
  }
  EXPECT_TRUE(pagesDone);
}

}  // namespace
}  // namespace tessaly
