#pragma once
// The window's pictures are decoded by confined processes of their own (app/picture_decoder.h):
// while the window lives, every file it decodes — the preview pane's picture, the tabs' preview
// buttons, the dialogs, the watermark and background pictures — goes to `tessaly-batch --decode`
// (the run worker's program), confined unless the sandbox is off (tessaly --no-sandbox). The
// window shows a busy cursor while it waits, and says once, on the status line and the standard
// error, when a file was decoded less than confined (an older kernel, or a decoder that could not
// be started, after which the file is decoded in the window as before).
#include <QObject>
#include <QString>
#include <string>

namespace tessaly {

class TfrmMain;

class WindowDecoder : public QObject {
  Q_OBJECT
 public:
  explicit WindowDecoder(TfrmMain& main);
  ~WindowDecoder() override;

  // What the last decoder process said of its confinement, or why a file was decoded in the
  // window; "" before the first file.
  std::string lastConfinement() const;
  // What the window said about it, once; "" while every file was confined.
  QString notice() const { return notice_; }
  // Says `text` (what is not confined) on the status line and the standard error, the first time.
  void tell(const QString& text);
  TfrmMain& main() const { return main_; }

 private:
  TfrmMain& main_;
  QString notice_;
};

// How long the window waits for one file's decoder before it stops it (30 seconds unless set).
void SetPictureDecodeDeadline(int milliseconds);

}  // namespace tessaly
