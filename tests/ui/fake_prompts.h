#pragma once
// A scripted stand-in for the window's prompts: answers come from queues filled by the test, and
// every text shown is recorded. Nothing ever blocks. When a queue is empty the prompt behaves as a
// cancel (questions: `defaultAnswer`), so a test only scripts what it expects to be asked.
#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "widgets/prompts.h"

namespace tessaly::test {

class FakePrompts : public Prompts {
 public:
  // ---- answers, taken front first ----
  std::deque<bool> questionAnswers;          // Yes = true
  bool defaultAnswer = false;                // when questionAnswers is empty
  std::deque<QString> folders;               // chooseFolder; "" = cancel
  std::deque<QStringList> fileLists;         // openFiles; empty = cancel
  std::deque<QString> files;                 // openFile; "" = cancel
  std::deque<std::optional<std::pair<QFont, Color>>> fonts;  // chooseFont; nullopt = cancel
  std::deque<std::optional<Color>> colors;   // chooseColor; nullopt = cancel
  // execDialog: each script drives the dialog (sets its controls, calls its handlers) and returns
  // the dialog's result; with no script left the dialog is rejected.
  std::deque<std::function<int(QDialog&)>> dialogScripts;
  std::deque<QString> texts;                 // askText; a null QString (or none left) = cancel

  // Runs after each message, question or error box is recorded (for example to set a stop flag
  // or to check the window's state at that moment).
  std::function<void(const QString&)> onMessage;
  std::function<void(const QString&)> onQuestion;
  std::function<void(const QString&)> onError;

  // ---- what was shown, in order ----
  QStringList messages;        // message()
  QStringList questions;       // question()
  std::vector<DefaultButton> questionDefaults;  // the default button of each question
  QStringList errors;          // errorBox()
  QStringList reports;         // runReport(): the summary, a line feed, the details
  QStringList folderTitles;    // chooseFolder()
  QStringList folderStarts;    // chooseFolder(): the folder each browser opened in
  QStringList openTitles;      // openFiles() and openFile()
  QStringList openFilters;     // openFiles() and openFile()
  QStringList askedTexts;      // askText(): the label of each
  int fontDialogs = 0;
  int colorDialogs = 0;
  int dialogsShown = 0;

  // Everything recorded so far, emptied (queues are kept).
  void clearRecords() {
    messages.clear();
    questions.clear();
    questionDefaults.clear();
    errors.clear();
    reports.clear();
    folderTitles.clear();
    folderStarts.clear();
    openTitles.clear();
    openFilters.clear();
    fontDialogs = colorDialogs = dialogsShown = 0;
  }
  // Nothing at all was shown.
  bool silent() const {
    return messages.isEmpty() && questions.isEmpty() && errors.isEmpty() && reports.isEmpty() &&
           folderTitles.isEmpty() && openTitles.isEmpty() && fontDialogs == 0 &&
           colorDialogs == 0 && dialogsShown == 0;
  }

  QString askText(const QString& label, const QString&) override {
    askedTexts << label;
    if (texts.empty()) return {};
    QString text = texts.front();
    texts.pop_front();
    return text;
  }
  void message(const QString& text) override {
    messages << text;
    if (onMessage) onMessage(text);
  }
  bool question(const QString& text, DefaultButton defaultButton) override {
    questions << text;
    questionDefaults.push_back(defaultButton);
    if (onQuestion) onQuestion(text);
    return Take(questionAnswers, defaultAnswer);
  }
  void errorBox(const QString& text) override {
    errors << text;
    if (onError) onError(text);
  }
  void runReport(const QString& summary, const QString& details) override {
    reports << summary + QLatin1Char('\n') + details;
  }
  QString chooseFolder(const QString& title, const QString& startFolder) override {
    folderTitles << title;
    folderStarts << startFolder;
    return Take(folders, QString());
  }
  QStringList openFiles(const QString& title, const QString& filter) override {
    openTitles << title;
    openFilters << filter;
    return Take(fileLists, QStringList());
  }
  QString openFile(const QString& title, const QString& filter) override {
    openTitles << title;
    openFilters << filter;
    return Take(files, QString());
  }
  bool chooseFont(QFont& font, Color& color) override {
    ++fontDialogs;
    auto answer = Take(fonts, std::optional<std::pair<QFont, Color>>());
    if (!answer) return false;
    font = answer->first;
    color = answer->second;
    return true;
  }
  bool chooseColor(Color& color) override {
    ++colorDialogs;
    auto answer = Take(colors, std::optional<Color>());
    if (!answer) return false;
    color = *answer;
    return true;
  }
  int execDialog(QDialog& dialog) override {
    ++dialogsShown;
    if (dialogScripts.empty()) return QDialog::Rejected;
    auto script = std::move(dialogScripts.front());
    dialogScripts.pop_front();
    const int result = script(dialog);
    dialog.setResult(result);
    return result;
  }

 private:
  template <class T>
  static T Take(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

}  // namespace tessaly::test
