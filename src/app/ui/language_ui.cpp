#include "app/ui/language_ui.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTranslator>
#include <functional>

#include "app/language.h"
#include "widgets/guard.h"
#include "app/ui/tbmain.h"

namespace tessaly {

namespace {

QString Translate(const QString& text) {
  if (text.isEmpty()) return text;
  return QString::fromStdString(LookupMessage(text.toStdString()));
}

// One text of one object. The authored text is remembered beside the translation shown, so a
// later pass translates the authored text again with the catalog then in use. A text that no
// longer is what this code showed was set since (by a handler, the settings, the user): an edit's
// text is then the user's and left alone; any other text becomes the new authored text.
void TranslateText(QObject& object, const char* slot, const QString& current, bool userText,
                   const std::function<void(const QString&)>& set) {
  const QByteArray authoredName = QByteArray("tessalyAuthored_") + slot;
  const QByteArray shownName = QByteArray("tessalyShown_") + slot;
  QVariant authored = object.property(authoredName.constData());
  QVariant shown = object.property(shownName.constData());
  QString source;
  if (authored.isValid() && shown.toString() == current) {
    source = authored.toString();
  } else if (authored.isValid() && userText) {
    return;
  } else {
    source = current;
  }
  QString translation = Translate(source);
  object.setProperty(authoredName.constData(), source);
  object.setProperty(shownName.constData(), translation);
  if (translation != current) set(translation);
}

void TranslateComboItems(QComboBox& combo) {
  QStringList current;
  for (int i = 0; i < combo.count(); ++i) current << combo.itemText(i);
  QVariant authored = combo.property("tessalyAuthored_items");
  QVariant shown = combo.property("tessalyShown_items");
  QStringList source =
      authored.isValid() && shown.toStringList() == current ? authored.toStringList() : current;
  QStringList translation;
  for (const QString& item : source) translation << Translate(item);
  combo.setProperty("tessalyAuthored_items", source);
  combo.setProperty("tessalyShown_items", translation);
  // Item by item, so the chosen index stays and no change handler runs.
  QSignalBlocker quiet(&combo);
  for (int i = 0; i < translation.size(); ++i) {
    if (combo.itemText(i) != translation[i]) combo.setItemText(i, translation[i]);
  }
}

void TranslateTabs(QTabWidget& tabs) {
  for (int i = 0; i < tabs.count(); ++i) {
    QByteArray text = "tab" + QByteArray::number(i);
    QByteArray tip = "tabTip" + QByteArray::number(i);
    TranslateText(tabs, text.constData(), tabs.tabText(i), false,
                  [&](const QString& t) { tabs.setTabText(i, t); });
    TranslateText(tabs, tip.constData(), tabs.tabToolTip(i), false,
                  [&](const QString& t) { tabs.setTabToolTip(i, t); });
  }
}

// Every text property of one widget. Fonts are never touched: family names stay as stored.
void TranslateWidget(QWidget& widget) {
  TranslateText(widget, "toolTip", widget.toolTip(), false,
                [&](const QString& t) { widget.setToolTip(t); });
  TranslateText(widget, "accessibleName", widget.accessibleName(), false,
                [&](const QString& t) { widget.setAccessibleName(t); });
  if (widget.isWindow() || !widget.windowTitle().isEmpty()) {
    TranslateText(widget, "windowTitle", widget.windowTitle(), false,
                  [&](const QString& t) { widget.setWindowTitle(t); });
  }
  if (auto* label = qobject_cast<QLabel*>(&widget)) {
    TranslateText(widget, "text", label->text(), false, [&](const QString& t) { label->setText(t); });
  } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
    TranslateText(widget, "text", button->text(), false,
                  [&](const QString& t) { button->setText(t); });
  } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
    TranslateText(widget, "title", group->title(), false,
                  [&](const QString& t) { group->setTitle(t); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
    TranslateText(widget, "text", edit->text(), true, [&](const QString& t) { edit->setText(t); });
    TranslateText(widget, "placeholder", edit->placeholderText(), false,
                  [&](const QString& t) { edit->setPlaceholderText(t); });
  } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
    // An editable combo's line edit is reached as a child; its items are the list's texts.
    TranslateComboItems(*combo);
  } else if (auto* tabs = qobject_cast<QTabWidget*>(&widget)) {
    TranslateTabs(*tabs);
  }
}

int IndexWithoutCase(const QStringList& list, const std::string& code) {
  QString wanted = QString::fromStdString(code);
  for (int i = 0; i < list.size(); ++i) {
    if (list[i].compare(wanted, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// The crop confirmation dialog is made after the window was translated (the runs create one per
// file), so it is translated with the catalog in use as it is shown. The rotation chooser keeps its
// texts as they stand: it is never translated.
class DialogTranslator : public QObject {
 public:
  explicit DialogTranslator(TfrmMain& main) : QObject(&main), main_(main) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      if (dialog && OwnedBy(*dialog) && dialog->objectName() == QLatin1String("frmPre")) {
        TranslateWidgetTree(*dialog);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // A dialog is a window of its own, so the owner is found along the parents, not the widgets.
  bool OwnedBy(const QObject& object) const {
    for (const QObject* p = object.parent(); p; p = p->parent()) {
      if (p == &main_) return true;
    }
    return false;
  }

  TfrmMain& main_;
};

void ChooseLanguageItem(TfrmMain& main, int index) {
  QSignalBlocker quiet(main.cbbLang);
  main.cbbLang->setCurrentIndex(index);
}

}  // namespace

void TranslateWidgetTree(QWidget& root) {
  TranslateWidget(root);
  // List boxes' entries are not touched: the file list holds paths, not texts of the window.
  for (QWidget* child : root.findChildren<QWidget*>()) TranslateWidget(*child);
}

void SetUpLanguage(TfrmMain& main) {
  const StateFolders& folders = main.folders();
  main.languageList.clear();
  for (const std::string& code : ListLanguages(folders.data)) {
    main.languageList << QString::fromStdString(code);
  }
  {
    QSignalBlocker quiet(main.cbbLang);
    main.cbbLang->addItems(main.languageList);
  }
  main.currentLanguage = ReadLanguage(folders.config);
  UseLanguage(folders.data, main.currentLanguage);
  UseQtLanguage(main.currentLanguage);
  TranslateWidgetTree(main);
  ChooseLanguageItem(main, IndexWithoutCase(main.languageList, main.currentLanguage));

  // Switching the language at run time, when there is a language to choose; only a choice by
  // the user runs the handler.
  main.cbbLang->setEnabled(!main.languageList.isEmpty());
  if (!main.cbbLang->property("tessalyLanguageConnected").toBool()) {
    main.cbbLang->setProperty("tessalyLanguageConnected", true);
    QCoreApplication::instance()->installEventFilter(new DialogTranslator(main));
    TfrmMain* window = &main;
    QObject::connect(main.cbbLang, &QComboBox::activated, window, [window](int index) {
      Guarded(*window, [window, index] { ChangeLanguage(*window, index); });
    });
  }
}

void ChangeLanguage(TfrmMain& main, int index) {
  if (index < 0 || index >= main.languageList.size()) return;
  main.currentLanguage = main.languageList[index].toStdString();
  {
    QSignalBlocker quiet(main.cbbLang);
    main.cbbLang->clear();
    main.cbbLang->addItems(main.languageList);
  }
  UseLanguage(main.folders().data, main.currentLanguage);
  UseQtLanguage(main.currentLanguage);
  TranslateWidgetTree(main);
  WriteLanguage(main.folders().config, main.currentLanguage);
  ChooseLanguageItem(main, index);
}

void UseQtLanguage(const std::string& code) {
  static QTranslator* translator = nullptr;
  if (translator) {
    QCoreApplication::removeTranslator(translator);
  } else {
    translator = new QTranslator(QCoreApplication::instance());
  }
  QString name = QString::fromStdString(code.empty() ? SystemLanguage() : code);
  // Our codes are lower case ("zh_cn"); a locale name has its territory in capitals.
  const qsizetype underscore = name.indexOf(QLatin1Char('_'));
  if (underscore >= 0) name = name.left(underscore + 1) + name.mid(underscore + 1).toUpper();
  if (translator->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}

}  // namespace tessaly
