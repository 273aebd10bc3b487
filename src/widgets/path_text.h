#pragma once
// File and folder names as the window's texts, losing nothing: a name whose bytes are not UTF-8
// (a Latin-1 name from an old disk) keeps each such byte as the lone surrogate U+DC00 + byte, the
// form the settings file's texts use, so the list and the folder fields give back the exact bytes.
#include <QString>
#include <QStringView>
#include <QUrl>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The text of a path's bytes: UTF-8 decoded, each byte that is not part of a UTF-8 sequence as
// U+DC00 + byte.
QString PathText(std::string_view bytes);
// The bytes of a text made by PathText (or typed): UTF-8, the lone surrogates U+DC80 … U+DCFF
// giving back the byte each stands for.
std::string PathBytes(QStringView text);
// The PathText of a local file's address (a dropped file): its percent-encoded bytes as they are,
// where QUrl::toLocalFile would turn bytes that are not UTF-8 into U+FFFD.
QString PathTextOfLocalFile(const QUrl& url);
// The paths a file dialog's choice stands for. Qt's file dialogs show and give back a name's bytes
// that are not UTF-8 as U+FFFD, a name that does not exist: such a path stands for every path
// that is shown as it (each folder level looked up in its parent); a path that exists, or one that
// nothing matches, is itself.
std::vector<std::string> PathsShownAs(const QString& path);
// `text` as it is shown: every lone surrogate becomes U+FFFD.
QString ShownPathText(const QString& text);

}  // namespace tessaly
