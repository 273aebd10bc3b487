#pragma once
// Every message box, question, chooser and modal dialog of the window goes through this interface,
// so tests replace it with a scripted fake and never block on a modal window. All texts arrive
// already translated by the caller.
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/color.h"

class QDialog;
class QWidget;

namespace tessaly {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A failed check: error icon, OK, title = the main window's caption.
  virtual void message(const QString& text) = 0;
  // A confirmation: question icon, Yes and No, `defaultButton` the one Enter presses; returns
  // true for Yes.
  enum class DefaultButton { Yes, No };
  virtual bool question(const QString& text, DefaultButton defaultButton) = 0;
  // The application's error box: stop icon, title = the application title.
  virtual void errorBox(const QString& text) = 0;
  // The box at the end of a run that has something to tell: `summary` on top and `details` (the
  // failed files, the replaced outputs) in a scrollable, selectable text under it.
  virtual void runReport(const QString& summary, const QString& details) = 0;
  // The folder browser, opened in `startFolder`; returns the chosen folder or "" on cancel.
  virtual QString chooseFolder(const QString& title, const QString& startFolder) = 0;
  // The open dialog with several files allowed (existing files only); empty on cancel.
  virtual QStringList openFiles(const QString& title, const QString& filter) = 0;
  // The open dialog for one existing file; "" on cancel.
  virtual QString openFile(const QString& title, const QString& filter) = 0;
  // The font dialog, which also offers the colour; false on cancel (arguments unchanged then).
  virtual bool chooseFont(QFont& font, tessaly::Color& color) = 0;
  // The colour dialog; false on cancel (argument unchanged then).
  virtual bool chooseColor(tessaly::Color& color) = 0;
  // Shows a modal dialog (TfrmPre, TfrmRotaView) and returns its result; fakes drive the dialog
  // and close it instead of blocking.
  virtual int execDialog(QDialog& dialog) = 0;
  // A one-line text asked for (a preset's name): `label` above an edit holding `initial`;
  // returns the text as typed, or a null QString on cancel.
  virtual QString askText(const QString& label, const QString& initial) = 0;
};

// The real dialogs of Qt. `owner` is the main window: its caption titles the message boxes.
class QtPrompts : public Prompts {
 public:
  explicit QtPrompts(QWidget* owner) : owner_(owner) {}
  void message(const QString& text) override;
  bool question(const QString& text, DefaultButton defaultButton) override;
  void errorBox(const QString& text) override;
  void runReport(const QString& summary, const QString& details) override;
  QString chooseFolder(const QString& title, const QString& startFolder) override;
  QStringList openFiles(const QString& title, const QString& filter) override;
  QString openFile(const QString& title, const QString& filter) override;
  bool chooseFont(QFont& font, tessaly::Color& color) override;
  bool chooseColor(tessaly::Color& color) override;
  int execDialog(QDialog& dialog) override;
  QString askText(const QString& label, const QString& initial) override;

 private:
  QWidget* owner_;
};

// An open dialog's filter list ("Description (*.a;*.b);;…") in the form QFileDialog reads: Qt
// splits the patterns in the parentheses at spaces only, so "*.jpg;*.png" would be one pattern
// that no file matches; each ";" there becomes a space. Descriptions stay as they are.
QString QtNameFilters(const QString& filter);

// The open dialogs' picture entries: "所有图片" translated by `translate` with every pattern the
// program reads, and the entries of the formats beyond JPEG, PNG and BMP (WebP, TIFF, GIF, HEIC
// and AVIF), each of the form "Description (*.a;*.b)" and joined by ";;".
QString AllPicturesFilter(const std::function<QString(const char*)>& translate);
QString MoreFormatFilters(const std::function<QString(const char*)>& translate);

// Where a folder browser opens: `folder` when it names an existing folder, else the user's home
// folder.
QString BrowseStartFolder(const QString& folder);

// The application title, also the title of the application's error boxes.
inline const char* const kApplicationTitle = "Korvane images batch process";
// The maker's web site, named in the watermark's design text and on the about page.
inline constexpr const char* kMakerSite = "http://www.korvane.example/";

}  // namespace tessaly
