#include "app/ui/tips_ui.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "app/ini_file.h"
#include "app/tips.h"
#include "widgets/guard.h"
#include "app/ui/tbmain.h"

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

}  // namespace

void SetTipsAddress(const std::string& address) { TipsAddress() = address; }

void StartTips(TfrmMain& main) {
  TfrmMain* window = &main;
  QObject::connect(main.Timer1, &QTimer::timeout, window,
                   [window] { Guarded(*window, [window] { Timer1Timer(*window); }); });
  main.lblTips->installEventFilter(new TipsClickFilter(main));
  main.lblTips->setCursor(Qt::PointingHandCursor);
  // The tip reads as a link: underlined, in the window's Chinese face at 13 pixels.
  QFont font(QString::fromUtf8("宋体"));
  font.setPixelSize(13);
  font.setUnderline(true);
  main.lblTips->setFont(font);
}

void Timer1Timer(TfrmMain& main) {
  if (!main.tipsLoaded) {
    main.tipsLoaded = true;
    std::string path = JoinPath(main.folders().cache, kTipsFileName);
    DownloadTips(TipsAddress(), path);
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      main.tipsList.clear();
      for (const std::string& line : ReadTipsFile(path)) {
        main.tipsList << QString::fromStdString(line);
      }
    }
  }
  if (main.tipsList.isEmpty()) return;
  const QString& line = main.tipsList[std::rand() % main.tipsList.size()];
  Tip tip = SplitTip(line.toStdString());
  main.lblTips->setText(QString::fromStdString(TipCaption(tip.text)));
  main.lblTips->setToolTip(QString::fromStdString(tip.text));
  main.tipLink = tip.link;
}

void lblTipsClick(TfrmMain& main) {
  // Only web addresses are handed to the browser; a tips file could name any other scheme.
  if (main.tipLink.empty() || !IsWebLink(main.tipLink)) return;
  QDesktopServices::openUrl(QUrl(QString::fromStdString(main.tipLink)));
}

}  // namespace tessaly
