#pragma once
// Translating the main window with the message catalogs, and the language list cbbLang.
#include <string>

class QWidget;

namespace tessaly {

class TfrmMain;

// The start-up language steps: lists the catalogs into cbbLang, reads the stored code into
// main.currentLanguage, uses it, translates every text of the window and chooses the matching
// cbbLang item (compared without case). Also enables cbbLang (when there is a language) and
// connects its change handler, which switches the language at run time and stores it, and
// translates the crop confirmation and rotation chooser dialogs as they are shown. No throw.
void SetUpLanguage(TfrmMain& main);

// Translates every text of `root` and its children (captions, tooltips, edit texts, list items,
// tab captions, window titles, file-dialog filters) with the catalog in use. The authored texts
// are remembered on first sight, so calling it again after UseLanguage retranslates.
void TranslateWidgetTree(QWidget& root);

// cbbLang's change handler: uses the language at `index` of the list, retranslates the window,
// stores the code with WriteLanguage and chooses the same position again.
void ChangeLanguage(TfrmMain& main, int index);

// Qt's own texts (the buttons of message boxes, the file, colour and font dialogs) follow the
// interface language `code` (empty: the system's), from the qtbase catalogs installed with Qt;
// they stay English for a language Qt has no catalog of. SetUpLanguage and ChangeLanguage call it.
void UseQtLanguage(const std::string& code);

}  // namespace tessaly
