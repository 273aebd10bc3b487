#include "app/ui/result_preview.h"

#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <filesystem>

#include "app/output_settings.h"
#include "app/ui/tbmain.h"
#include "app/ui/window_decoder.h"
#include "imaging/image_file.h"
#include "imaging/preview.h"
#include "operations/ui/batch_run.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/stretch.h"
#include "widgets/image_view.h"

namespace tessaly {

namespace fs = std::filesystem;

struct ResultPreview::Outcome {
  Bitmap picture;
  uint64_t bytes = 0;
  std::string problem;     // why nothing was written
  std::string madeHere;    // why the result was made in the window, not by a worker process
};

namespace {

// The file a worker process, confined as the window's runs are, wrote for the one entry of
// `job`; "" with `problem` saying why there is none. Throws FileError when no worker starts. The
// worker is ended at once when `closing` holds (the window closes).
std::string WrittenByWorker(const std::string& program, const WorkerJob& job, std::string& problem,
                            const std::atomic<bool>& closing) {
  WorkerProcess worker(program, job);
  worker.EndAtOnceOnStop();
  EntryResult result;
  WorkerEvents events;
  events.ended = [&](size_t, const EntryResult& ended) { result = ended; };
  const WorkerEnd end = worker.Follow(events, [&closing] { return closing.load(); });
  if (!end.problem.empty()) problem = end.problem;  // the job was refused, or the worker ended
  else if (result.status == EntryStatus::kFailed) problem = result.error;
  else if (result.output.empty()) problem = result.error.empty() ? "nothing was written" : result.error;
  return problem.empty() ? result.output : std::string();
}

// The same made by `job` on this thread.
std::string WrittenHere(BatchJob& job, const std::string& entry, const std::string& folder,
                        std::string& problem) {
  job.Prepare();
  CommitLog written;
  job.HandleFile(entry, folder);
  if (written.paths().empty()) {
    problem = job.quietSkip().empty() ? "nothing was written" : job.quietSkip();
    return {};
  }
  return written.paths().back();
}

}  // namespace

ResultPreview::ResultPreview(TfrmMain& main, std::string workFolder)
    : QObject(&main), main_(main), workFolder_(std::move(workFolder)), timer_(new QTimer(this)) {
  // A quarter of a second: a setting typed or a slider dragged makes at most four results a
  // second, and the last value always makes one.
  timer_->setInterval(250);
  connect(timer_, &QTimer::timeout, this, &ResultPreview::checkNow);
}

ResultPreview::~ResultPreview() {
  closing_ = true;
  if (worker_.joinable()) worker_.join();
  std::error_code ignored;
  fs::remove_all(workFolder_, ignored);
}

void ResultPreview::addStartJob(int page, std::function<std::unique_ptr<BatchJob>()> makeJob) {
  makers_[page] = std::move(makeJob);
}

void ResultPreview::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (!shown_) {
    timer_->stop();
    showPicture();
    setInfo(QString());
    return;
  }
  timer_->start();
  checkNow();  // an earlier result still wanted is shown at once
  if (ready_) showResult();
}

void ResultPreview::pictureReloaded() {
  showingResult_ = false;  // the pane shows the picture again
  if (shown_ && ready_) showResult();
}

std::string ResultPreview::key() const {
  std::string k = std::to_string(main_.currentPage());
  k += '\n' + main_.currentEntry();
  const OutputSettings output = OutputSettings::Of(main_.outputOptions());
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    k += '\n';
    k += row.text ? output.Text(row.key) : std::to_string(output.Value(row.key));
  }
  return k;
}

void ResultPreview::checkNow() {
  if (!shown_) return;
  const auto maker = makers_.find(main_.currentPage());
  const std::string entry = main_.currentEntry();
  if (maker == makers_.end() || entry.empty()) {
    if (lastKey_ != "none") {
      lastKey_ = "none";
      ready_ = true;  // nothing to make: what is shown is what is set
      result_ = Bitmap();
      showPicture();
      setInfo(entry.empty() ? main_.msg("No result: no picture is chosen in the list.")
                            : main_.msg("No result: this page writes nothing."));
    }
    return;
  }
  PreviewJob made = MakePreviewJob(maker->second);
  const std::string k = key() + '\n' + made.description + '\n' + made.problem;
  if (k == lastKey_) return;
  if (busy_) {
    pending_ = true;  // made again once the result being made arrives
    return;
  }
  lastKey_ = k;
  ready_ = false;
  if (!made.job) {
    ready_ = true;
    result_ = Bitmap();
    resultBytes_ = 0;
    showPicture();
    setInfo(main_.msg("No result: %1").arg(main_.msg(made.problem.c_str())));
    return;
  }
  setInfo(main_.msg("Making the result…"));
  start(std::move(made), entry);
}

void ResultPreview::start(PreviewJob made, const std::string& entry) {
  busy_ = true;
  const unsigned generation = ++generation_;
  std::shared_ptr<BatchJob> job(std::move(made.job));
  const std::string folder = workFolder_ + "/" + std::to_string(generation);
  // The result is made as the start button's run makes it: by a worker process, confined, so
  // that the entry is decoded, handled and written where a hostile file reaches nothing.
  std::optional<WorkerJob> worker;
  if (made.worker) worker = PreviewWorkerJob(main_, std::move(*made.worker), job->output(), entry, folder);
  const std::string program = RunWorkerProgram();
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this, generation, job, worker, entry, folder, program] {
    auto outcome = std::make_shared<Outcome>();
    try {
      std::error_code ignored;
      fs::remove_all(workFolder_, ignored);
      fs::create_directories(folder);
      std::string path;
      bool made = false;
      if (worker) {
        try {
          path = WrittenByWorker(program, *worker, outcome->problem, closing_);
          made = true;
        } catch (const FileError& error) {
          outcome->madeHere = error.what();  // no worker starts: made here, as before
        }
      }
      if (!made) path = WrittenHere(*job, entry, folder, outcome->problem);
      if (!path.empty()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) outcome->bytes = uint64_t(st.st_size);
        // Decoded by the window's decoder process, as every picture the window shows.
        LoadBitmapByExt(path, outcome->picture, job->output());
      }
    } catch (const std::exception& error) {
      outcome->problem = error.what();
    }
    QMetaObject::invokeMethod(
        this, [this, generation, outcome] { finished(generation, outcome); }, Qt::QueuedConnection);
  });
}

void ResultPreview::finished(unsigned generation, const std::shared_ptr<Outcome>& outcome) {
  if (worker_.joinable()) worker_.join();
  busy_ = false;
  if (!outcome->madeHere.empty() && RunSandbox()) {
    main_.windowDecoder().tell(main_.msg("The result preview is made in the window, not confined: %1")
                                   .arg(QString::fromStdString(outcome->madeHere)));
  }
  if (pending_ || generation != generation_) {
    // Something changed while it was made: this result is not the one wanted any more.
    pending_ = false;
    lastKey_.clear();
    checkNow();
    return;
  }
  result_ = std::move(outcome->picture);
  resultBytes_ = outcome->bytes;
  ready_ = true;
  if (!outcome->problem.empty() || result_.empty()) {
    result_ = Bitmap();
    resultBytes_ = 0;
    showPicture();
    setInfo(main_.msg("No result: %1").arg(QString::fromStdString(outcome->problem)));
  } else {
    setInfo(main_.msg("Result: %1 × %2 pixels, %3")
                .arg(result_.width())
                .arg(result_.height())
                .arg(QString::fromStdString(FormatFileSize(int64_t(resultBytes_)))));
    if (shown_) showResult();
  }
  emit resultShown();
}

namespace {

// The scroll box's place, kept while its picture is changed.
struct ScrollPlace {
  explicit ScrollPlace(QScrollArea& box)
      : box_(box), x_(box.horizontalScrollBar()->value()), y_(box.verticalScrollBar()->value()) {}
  void restore() const {
    box_.horizontalScrollBar()->setValue(x_);
    box_.verticalScrollBar()->setValue(y_);
  }
  QScrollArea& box_;
  int x_, y_;
};

}  // namespace

void ResultPreview::showResult() {
  if (result_.empty()) return;
  float scale = 1;
  try {
    scale = main_.displayScale();
  } catch (const std::exception&) {
    return;  // the zoom field holds no number: the picture stays as it is
  }
  const int w = ShownSize(result_.width(), scale), h = ShownSize(result_.height(), scale);
  if (w <= 0 || h <= 0) return;
  Bitmap shown = StretchBitmap(result_, w, h);
  shown.SetPixelFormat(PixelFormat::pf24bit);
  QScrollArea& box = *main_.previewPane().scrlbxPreview();
  const ScrollPlace place(box);
  ImageView& view = main_.previewView();
  view.setPicture(shown);
  view.setMinimumSize(w, h);
  view.setOrigin(PictureOffset(box.viewport()->width(), w),
                 PictureOffset(box.viewport()->height(), h));
  showingResult_ = true;
  place.restore();
  QTimer::singleShot(0, this, [place] { place.restore(); });
}

void ResultPreview::showPicture() {
  if (!showingResult_) return;
  showingResult_ = false;
  QScrollArea& box = *main_.previewPane().scrlbxPreview();
  const ScrollPlace place(box);
  main_.showPreview();
  main_.setPreviewScrollRange(main_.previewPicture().width(), main_.previewPicture().height());
  place.restore();
  QTimer::singleShot(0, this, [place] { place.restore(); });
}

void ResultPreview::setInfo(const QString& text) {
  info_ = text;
  main_.previewPane().lblResult()->setText(text);
}

}  // namespace tessaly
