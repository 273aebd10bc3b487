/*
 * Routes picture decoding through one ConfinedDecoder shared by the process while at least one
 * WindowDecoder exists. The first constructor installs it with SetDecoderElsewhere and the last
 * destructor takes it out. Its callbacks can run on another thread, so the cursor is left alone
 * there and notices are queued to the application's thread before they touch a window.
 */
#include "app/ui/window_decoder.h"

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <atomic>
#include <cstdio>

#include "app/picture_decoder.h"
#include "app/ui/status_line.h"
#include "app/ui/tbmain.h"
#include "operations/ui/batch_run.h"

namespace tessaly {

namespace {

std::atomic<int> deadlineMs{30000};

// One decoder for the process, installed while a window lives; the window made last is told.
int windows = 0;
WindowDecoder* told = nullptr;

bool OnWindowThread() { return qApp && QThread::currentThread() == qApp->thread(); }

ConfinedDecoder& TheDecoder() {
  // The decoder is never deleted, so its callbacks and the installed pointer stay valid until the
  // process ends.
  static ConfinedDecoder* decoder = [] {
    auto* made = new ConfinedDecoder([] {
      DecoderSetup setup;
      setup.program = RunWorkerProgram();
      setup.sandbox = RunSandbox();
      setup.deadlineMs = deadlineMs.load();
      return setup;
    });
    // Only the window's own thread waits with the busy cursor; the result preview's thread
    // waits unseen.
    made->waiting = [](bool waiting) {
      if (!OnWindowThread()) return;
      if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
      else QApplication::restoreOverrideCursor();
    };
    made->notConfined = [](const std::string& text) {
      const QString said = QString::fromStdString(text);
      auto tell = [said] {
        // The pointer is read when the message is delivered, not when it is queued, so a window
        // closed in between is skipped.
        if (told) told->tell(told->main().msg("Pictures shown in the window: %1").arg(said));
      };
      if (OnWindowThread()) tell();
      else if (qApp) QMetaObject::invokeMethod(qApp, tell, Qt::QueuedConnection);
    };
    return made;
  }();
  return *decoder;
}

}  // namespace

void SetPictureDecodeDeadline(int milliseconds) { deadlineMs = milliseconds > 0 ? milliseconds : 30000; }

WindowDecoder::WindowDecoder(TfrmMain& main) : QObject(&main), main_(main) {
  if (windows++ == 0) SetDecoderElsewhere(&TheDecoder());
  told = this;
}

WindowDecoder::~WindowDecoder() {
  // If an older window outlives the newest, told stays null and notices go nowhere until another
  // window is made.
  if (told == this) told = nullptr;
  if (--windows == 0) SetDecoderElsewhere(nullptr);
}

std::string WindowDecoder::lastConfinement() const { return TheDecoder().lastConfinement(); }

void WindowDecoder::tell(const QString& text) {
  if (!notice_.isEmpty()) return;  // said once
  notice_ = text;
  std::fprintf(stderr, "tessaly: %s\n", notice_.toStdString().c_str());
  main_.statusLine().label()->setText(notice_);
}

}  // namespace tessaly
