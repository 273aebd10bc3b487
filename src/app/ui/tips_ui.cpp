#include "app/ui/tips_ui.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QHostAddress>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/ini_file.h"
#include "app/tips.h"
#include "widgets/guard.h"
#include "app/ui/tbmain.h"
#include "platform/file_write.h"

namespace tessaly {

namespace {

std::string& TipsAddress() {
  static std::string address = kTipsAddress;
  return address;
}

// Turns a release of the mouse over lblTips into lblTipsClick.
class TipsClickFilter : public QObject {
 public:
  TipsClickFilter(TfrmMain& main) : QObject(&main), main_(main) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      Guarded(main_, [this] { lblTipsClick(main_); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TfrmMain& main_;
};

constexpr char kDownloadName[] = "tipsDownload";

// The system's proxy settings, except that this machine itself is always reached directly.
class TipsProxyFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    const QString host = query.peerHostName();
    QHostAddress address;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        (address.setAddress(host) && address.isLoopback())) {
      return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
    return systemProxyForQuery(query);
  }
};

// The network access of every download, kept for the life of the program: destroying a manager
// waits for its connection thread, which a server sending an endless header keeps busy for a while.
QNetworkAccessManager* tipsNetwork = nullptr;

QNetworkAccessManager& TipsNetwork() {
  if (!tipsNetwork) {
    tipsNetwork = new QNetworkAccessManager(QCoreApplication::instance());
    tipsNetwork->setProxyFactory(new TipsProxyFactory);  // the manager owns it
  }
  return *tipsNetwork;
}

// One download: the reply, its deadline and the body collected so far.
class TipsFetch : public QObject {
 public:
  using Done = std::function<void(const std::string&)>;

  TipsFetch(QObject* parent, const std::string& address, Done done, int timeoutMs)
      : QObject(parent), done_(std::move(done)) {
    setObjectName(QLatin1String(kDownloadName));
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!IsWebLink(address) || !url.isValid() || url.host().isEmpty()) {
      // Nothing to fetch: end on the next turn of the message queue, as a download would.
      QTimer::singleShot(0, this, [this] { finish(); });
      return;
    }
    manager_ = &TipsNetwork();
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { cutShort(); });
    deadline_.start(timeoutMs);
    get(url);
  }

 private:
  // Asks for `url`; redirects are followed here, one request after the other, under the one
  // deadline of the whole download.
  void get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "URLCheck");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    body_ = TipsBody();
    reply_ = manager_->get(request);
    reply_->setParent(this);  // ends with the download (a window that closes aborts it)
    // Qt keeps no more of the body than the limit and a little; the socket waits meanwhile.
    reply_->setReadBufferSize(qint64(kTipsBodyLimit) + 1);
    connect(reply_, &QNetworkReply::readyRead, this, [this] { readBody(); });
    connect(reply_, &QNetworkReply::finished, this, [this] { replyFinished(); });
  }

  // Ends the download now, without waiting for the reply to acknowledge (a connection busy
  // with an endless header may take its time to notice).
  void cutShort() {
    outcome_.cut = true;
    if (reply_ && reply_->isRunning()) reply_->abort();
    finish();
  }

  void readBody() {
    while (!outcome_.cut && !finished_ && reply_->bytesAvailable() > 0) {
      const QByteArray piece = reply_->read(qint64(16) << 10);
      if (piece.isEmpty()) break;
      if (!body_.Append(piece.constData(), size_t(piece.size()))) cutShort();
    }
  }

  void replyFinished() {
    if (finished_) return;
    if (!outcome_.cut) readBody();
    if (finished_) return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant location = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!outcome_.cut && status >= 300 && status < 400 && location.isValid()) {
      const QUrl target = reply_->url().resolved(location.toUrl());
      reply_->deleteLater();
      reply_ = nullptr;
      if (!MayFollowRedirect(target.toString().toStdString(), ++redirects_)) {
        outcome_.cut = true;
        finish();
        return;
      }
      get(target);
      return;
    }
    finish();
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    deadline_.stop();
    if (reply_ && !outcome_.cut) {
      const QNetworkReply::NetworkError e = reply_->error();
      // An error status (404, 500) still is the server's page, read to its end.
      const bool statusError =
          (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
          (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
      outcome_.answered = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
                          (e == QNetworkReply::NoError || statusError);
    }
    const std::string content = TipsFileContent(outcome_, body_);
    setObjectName(QString());  // no longer running
    Done done = std::move(done_);
    deleteLater();
    if (done) done(content);
  }

  QNetworkAccessManager* manager_ = nullptr;
  Done done_;
  QNetworkReply* reply_ = nullptr;  // the request under way
  QTimer deadline_;
  TipsBody body_;
  TipsOutcome outcome_;
  int redirects_ = 0;
  bool finished_ = false;
};

// Shows a random tip of the list read from the tips file; an empty list changes nothing.
void ShowRandomTip(TfrmMain& main) {
  if (main.tipsList.isEmpty()) return;
  const QString& line = main.tipsList[std::rand() % main.tipsList.size()];
  Tip tip = SplitTip(line.toStdString());
  main.lblTips->setText(QString::fromStdString(TipCaption(tip.text)));
  main.lblTips->setToolTip(QString::fromStdString(tip.text));
  main.tipLink = tip.link;
}

// The end of the first tick's download: the tips file is replaced (emptied when the download
// failed), read, and a tip shown.
void TipsDownloaded(TfrmMain& main, const std::string& content) {
  const std::string path = JoinPath(main.folders().cache, kTipsFileName);
  WriteFileAtomic(path, content.data(), content.size());
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    main.tipsList.clear();
    for (const std::string& line : ReadTipsFile(path)) main.tipsList << QString::fromStdString(line);
  }
  ShowRandomTip(main);
}

}  // namespace

void FetchTips(QObject* parent, const std::string& address,
               std::function<void(const std::string& content)> done, int timeoutMs) {
  new TipsFetch(parent, address, std::move(done), timeoutMs);
}

bool TipsDownloadRunning(const TfrmMain& main) {
  return main.findChild<QObject*>(QLatin1String(kDownloadName), Qt::FindDirectChildrenOnly) != nullptr;
}

void SetTipsAddress(const std::string& address) { TipsAddress() = address; }

void StartTips(TfrmMain& main) {
  TfrmMain* window = &main;
  QObject::connect(main.tmrTips, &QTimer::timeout, window,
                   [window] { Guarded(*window, [window] { tmrTipsTimer(*window); }); });
  main.lblTips->installEventFilter(new TipsClickFilter(main));
  main.lblTips->setCursor(Qt::PointingHandCursor);
  // The tip reads as a link: underlined, in the window's Chinese face at 13 pixels.
  QFont font(QString::fromUtf8("宋体"));
  font.setPixelSize(13);
  font.setUnderline(true);
  main.lblTips->setFont(font);
}

namespace {

// The tips of a tips file kept from an earlier download, read once while the download is off.
void ReadKeptTips(TfrmMain& main) {
  if (main.keptTipsRead) return;
  main.keptTipsRead = true;
  const std::string path = JoinPath(main.folders().cache, kTipsFileName);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return;
  try {
    main.tipsList.clear();
    for (const std::string& line : ReadTipsFile(path)) main.tipsList << QString::fromStdString(line);
  } catch (...) {
    // A kept file that cannot be read shows no tips; nothing was asked of the user.
  }
}

}  // namespace

void ShowTipsSettings(TfrmMain& main, const TipsSettings& settings) {
  main.chkDownloadTips->setChecked(settings.download);
  main.edtTipsAddress->setText(
      QString::fromStdString(settings.address.empty() ? TipsAddress() : settings.address));
}

TipsSettings TipsSettingsOfWindow(const TfrmMain& main) {
  TipsSettings settings;
  settings.download = main.chkDownloadTips->isChecked();
  settings.address = main.edtTipsAddress->text().trimmed().toStdString();
  if (settings.address == kTipsAddress) settings.address.clear();
  return settings;
}

void tmrTipsTimer(TfrmMain& main) {
  if (!main.tipsLoaded && !main.chkDownloadTips->isChecked()) {
    ReadKeptTips(main);
    ShowRandomTip(main);
    return;
  }
  if (!main.tipsLoaded) {
    main.tipsLoaded = true;
    TfrmMain* window = &main;
    const std::string address = main.edtTipsAddress->text().trimmed().toStdString();
    FetchTips(window, address, [window](const std::string& content) {
      Guarded(*window, [window, &content] { TipsDownloaded(*window, content); });
    });
    return;
  }
  ShowRandomTip(main);
}

void lblTipsClick(TfrmMain& main) {
  // Only web addresses are handed to the browser; a tips file could name any other scheme.
  if (main.tipLink.empty() || !IsWebLink(main.tipLink)) return;
  QDesktopServices::openUrl(QUrl(QString::fromStdString(main.tipLink)));
}

void EndTipsDownloads() {
  if (!tipsNetwork) return;
  // Closing the kept connections waits for the connection thread to let go of them.
  tipsNetwork->clearConnectionCache();
  delete tipsNetwork;
  tipsNetwork = nullptr;
}

}  // namespace tessaly
