/*
 * Puts the window's prompts on screen with Qt's modal dialogs and turns their results into plain
 * values, with a cancel kept apart from a real answer. Error texts and run reports go to the
 * standard error before their box opens, because exec blocks until the user closes it. File
 * choosers first pass the caller's filter through the conversion to Qt's form. Colours cross
 * between the program's packed type and QColor at the edges, and a caller's font or colour is
 * written only once the choice is accepted.
 */
#include "widgets/prompts.h"

#include <QInputDialog>
#include <QLineEdit>

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "imaging/image_file.h"
#include "platform/utf8.h"
#include "widgets/run_report_dialog.h"

namespace tessaly {
namespace {

QColor ToQColor(Color c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
Color FromQColor(const QColor& c) { return RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

// Reads the caption at each call, so a box carries the title the window has at that moment.
QString OwnerCaption(QWidget* owner) {
  return owner ? owner->windowTitle() : QString::fromUtf8(kApplicationTitle);
}

// An error's text also goes to the standard error, so the terminal or the session's log of a window
// started from there keeps what went wrong after the box is gone.
void LogError(const QString& text) {
  // Names in it are shown escaped: a control byte in a file name cannot drive the terminal.
  std::fprintf(stderr, "tessaly: %s\n", EscapedForTerminal(text.toLocal8Bit().toStdString()).c_str());
}

}  // namespace

// Splitting at ";;" comes first, so the separators between entries are never touched. For example,
// "Photos (*.jpg;*.png);;BMP (*.bmp)" becomes "Photos (*.jpg *.png);;BMP (*.bmp)". An entry that
// does not end in ")" passes through unchanged.
QString QtNameFilters(const QString& filter) {
  QStringList filters = filter.split(QStringLiteral(";;"));
  for (QString& one : filters) {
    if (!one.endsWith(QLatin1Char(')'))) continue;
    // The last "(" opens the patterns, so a description with parentheses of its own, as in "Raw
    // (a;b) (*.x;*.y)", keeps its ";".
    const qsizetype open = one.lastIndexOf(QLatin1Char('('));
    if (open < 0) continue;
    for (qsizetype i = open + 1; i < one.size() - 1; ++i)
      if (one[i] == QLatin1Char(';')) one[i] = QLatin1Char(' ');
  }
  return filters.join(QStringLiteral(";;"));
}

QString AllPicturesFilter(const std::function<QString(const char*)>& translate) {
  return translate("所有图片") + QStringLiteral(" (") + QString::fromStdString(PicturePatterns()) +
         QStringLiteral(")");
}

QString MoreFormatFilters(const std::function<QString(const char*)>& translate) {
  return translate("WebP Image File (*.webp)") + QStringLiteral(";;") +
         translate("TIFF Image File (*.tif;*.tiff)") + QStringLiteral(";;") +
         translate("GIF Image File (*.gif)") + QStringLiteral(";;") +
         translate("HEIC and AVIF Image File (*.heic;*.heif;*.avif)");
}

void QtPrompts::message(const QString& text) {
  LogError(text);
  QMessageBox box(QMessageBox::Critical, OwnerCaption(owner_), text, QMessageBox::Ok, owner_);
  box.exec();
}

QString QtPrompts::askText(const QString& label, const QString& initial) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(owner_, OwnerCaption(owner_), label, QLineEdit::Normal, initial, &ok);
  // Null is reserved for cancel: an accepted empty edit must come back empty but not null, so
  // callers have to test isNull, not isEmpty.
  return ok ? (text.isNull() ? QString(QLatin1String("")) : text) : QString();
}

bool QtPrompts::question(const QString& text, DefaultButton defaultButton) {
  QMessageBox box(QMessageBox::Question, OwnerCaption(owner_), text,
                  QMessageBox::Yes | QMessageBox::No, owner_);
  box.setDefaultButton(defaultButton == DefaultButton::No ? QMessageBox::No : QMessageBox::Yes);
  // Any result other than Yes counts as No, including a box that is dismissed without an answer.
  return box.exec() == QMessageBox::Yes;
}

void QtPrompts::errorBox(const QString& text) {
  LogError(text);
  // The application's box: the stop icon and the application title, not the window caption.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok,
                  owner_);
  box.exec();
}

void QtPrompts::runReport(const QString& summary, const QString& details) {
  LogError(summary + QLatin1Char('\n') + details);
  RunReportDialog box(QString::fromUtf8(kApplicationTitle), summary, details, owner_);
  box.exec();
}

QString BrowseStartFolder(const QString& folder) {
  const QFileInfo info(folder);
  // A path that names a regular file or nothing at all fails isDir and falls back to the home
  // folder. A relative folder is made absolute against the current directory.
  return !folder.isEmpty() && info.isDir() ? info.absoluteFilePath() : QDir::homePath();
}

QString QtPrompts::chooseFolder(const QString& title, const QString& startFolder) {
  return QFileDialog::getExistingDirectory(owner_, title, startFolder, QFileDialog::ShowDirsOnly);
}

// The names come back as Qt gives them, with bytes that are not UTF-8 already replaced;
// PathsShownAs is what finds the real paths again.
QStringList QtPrompts::openFiles(const QString& title, const QString& filter) {
  QFileDialog dialog(owner_, title, QString(), QtNameFilters(filter));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // Hidden is added to the flags already set; setting it alone would drop the ones that list files
  // and folders.
  dialog.setFilter(dialog.filter() | QDir::Hidden);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString QtPrompts::openFile(const QString& title, const QString& filter) {
  QFileDialog dialog(owner_, title, QString(), QtNameFilters(filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setFilter(dialog.filter() | QDir::Hidden);
  // The empty check guards first(), which must not be called on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool QtPrompts::chooseFont(QFont& font, Color& color) {
  // Qt's font dialog has no colour, so this one puts a colour button under it.
  QDialog dialog(owner_);
  dialog.setWindowTitle(QFontDialog::tr("Select Font"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* fonts = new QFontDialog(font, &dialog);
  // The outer dialog has the OK and Cancel that count, so the inner one shows none. A native font
  // dialog is a window of its own and could not sit in this layout.
  fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  // A QFontDialog is a top-level window by default, even with a parent; plain widget flags make it
  // an embedded child.
  fonts->setWindowFlags(Qt::Widget);
  layout->addWidget(fonts);
  // A working copy: the swatch changes only this, so Cancel leaves the caller's colour alone. The
  // lambdas hold it by reference, which works because exec returns before this function's locals
  // go.
  QColor chosen = ToQColor(color);
  auto* row = new QHBoxLayout;
  auto* swatch = new QPushButton(QColorDialog::tr("Select Color"), &dialog);
  auto paintSwatch = [&] { swatch->setStyleSheet(QString("background-color:%1").arg(chosen.name())); };
  paintSwatch();
  QObject::connect(swatch, &QPushButton::clicked, &dialog, [&] {
    QColor c = QColorDialog::getColor(chosen, &dialog);
    // Cancelling the colour dialog gives an invalid colour, and the earlier choice then stays.
    if (c.isValid()) {
      chosen = c;
      paintSwatch();
    }
  });
  row->addWidget(swatch);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  row->addWidget(buttons);
  layout->addLayout(row);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Both results are read while `dialog` still lives, since it owns `fonts` and deletes it on
  // return.
  font = fonts->currentFont();
  color = FromQColor(chosen);
  return true;
}

bool QtPrompts::chooseColor(Color& color) {
  QColor c = QColorDialog::getColor(ToQColor(color), owner_);
  // An invalid colour means cancel. Converting it anyway would overwrite the caller's colour with
  // black.
  if (!c.isValid()) return false;
  color = FromQColor(c);
  return true;
}

int QtPrompts::execDialog(QDialog& dialog) { return dialog.exec(); }

}  // namespace tessaly
