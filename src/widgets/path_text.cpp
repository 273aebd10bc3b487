/*
 * Converts paths between bytes and QString, and finds the paths on disk behind a displayed name.
 * Valid UTF-8 takes Qt's converters; invalid bytes, or text holding surrogates, take the settings
 * mapping. PathsShownAs combines the helpers: it passes each folder entry through PathText and
 * ShownPathText and compares the result with the wanted part.
 */
#include "widgets/path_text.h"

#include <QByteArrayView>
#include <dirent.h>
#include <sys/stat.h>

#include "app/ini_file.h"

namespace tessaly {
namespace {

// A valid pair, as in an emoji, counts too, so true does not yet mean that a byte was undecodable.
bool HasSurrogate(QStringView text) {
  for (const QChar c : text)
    if (c.isSurrogate()) return true;
  return false;
}

}  // namespace

QString PathText(std::string_view bytes) {
  // Nearly every name is UTF-8: it takes Qt's fast decoder; the others the lossless mapping.
  const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
  if (view.isValidUtf8()) return QString::fromUtf8(view);
  const std::u16string utf16 = Utf16FromSettingsBytes(std::string(bytes));
  return QString::fromUtf16(utf16.data(), qsizetype(utf16.size()));
}

std::string PathBytes(QStringView text) {
  if (!HasSurrogate(text)) return text.toUtf8().toStdString();
  return SettingsBytesFromUtf16(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

QString PathTextOfLocalFile(const QUrl& url) {
  if (!url.host().isEmpty()) return url.toLocalFile();  // a path on another machine
  // The fully encoded path still holds the raw bytes: "%E9" becomes byte 0xE9, which PathText
  // keeps as U+DCE9.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return PathText(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::vector<std::string> PathsShownAs(const QString& path) {
  struct stat st {};
  const std::string given = PathBytes(path);
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  if (::lstat(given.c_str(), &st) == 0) return {given};
  if (!path.startsWith(QLatin1Char('/'))) return {};
  // The empty string stands for the root, so that joining gives "/name" and not "//name".
  std::vector<std::string> found{std::string()};
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    std::vector<std::string> next;
    for (const std::string& folder : found) {
      const std::string exact = folder + "/" + PathBytes(part);
      if (::lstat(exact.c_str(), &st) == 0) {
        next.push_back(exact);
        continue;
      }
      DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
      // A folder that cannot be opened drops out; the other candidates go on.
      if (!dir) continue;
      while (const dirent* entry = ::readdir(dir)) {
        // Several names can match, since bytes 0xE8 and 0xE9 both show as U+FFFD; each match is
        // followed at the next level.
        if (ShownPathText(PathText(entry->d_name)) == part) next.push_back(folder + "/" + entry->d_name);
      }
      ::closedir(dir);
    }
    found = std::move(next);
    if (found.empty()) return {given};
  }
  return found;
}

QString ShownPathText(const QString& text) {
  if (!HasSurrogate(text)) return text;
  QString shown = text;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) {
      ++i;
    } else if (shown[i].isSurrogate()) {
      shown[i] = QChar(QChar::ReplacementCharacter);
    }
  }
  return shown;
}

}  // namespace tessaly
