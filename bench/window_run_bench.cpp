// 200 photos of 3000 × 2000 resized by 50 %: the window's start button at its default workers
// against tessaly-batch on the same files, and the longest time the window's thread went without
// running its timer (ticking every 5 ms) during the window's run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/tbmain.h"
#include "bench_pictures.h"
#include "imaging/image_file.h"
#include "operations/ui/batch_run.h"
#include "operations/ui/resize_tab.h"
#include "window_app.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPhotos = 200;

// Built on the first call and left on disk afterwards, so a later run of the program finds the
// photos already there.
const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / "tessaly-window-run-bench";
    fs::create_directories(path / "in");
    const fs::path first = path / "in" / "photo_0.jpg";
    // Only existence is tested, so a changed source picture takes effect only once the old folder
    // is deleted.
    if (!fs::exists(first))
      tessaly::SaveBitmapByExt(tessaly::bench::Photo3000x2000(), ".jpg", first.string());
    // One encode and 199 byte copies give every file the same decoding cost.
    for (int i = 1; i < kPhotos; ++i) {
      const fs::path copy = path / "in" / ("photo_" + std::to_string(i) + ".jpg");
      if (!fs::exists(copy)) fs::copy_file(first, copy);
    }
    return path;
  }();
  return folder;
}

std::vector<std::string> Photos() {
  std::vector<std::string> photos;
  for (int i = 0; i < kPhotos; ++i)
    photos.push_back((Folder() / "in" / ("photo_" + std::to_string(i) + ".jpg")).string());
  return photos;
}

// Emptying the folder first means that what it holds afterwards comes from the latest iteration
// alone.
fs::path FreshOutput(const char* name) {
  const fs::path out = Folder() / name;
  fs::remove_all(out);
  fs::create_directories(out);
  return out;
}

// The window's start button on the resize tab, 50 %, every usable core.
void BM_WindowResize200(benchmark::State& state) {
  tessaly::bench::EnsureApplication();
  const auto program = fs::temp_directory_path() / "tessaly-window-run-bench-program";
  fs::create_directories(program);
  tessaly::bench::SilentPrompts prompts;
  auto main = std::make_unique<tessaly::TfrmMain>(program.string(), &prompts);
  auto* tab = main->findChild<tessaly::ResizeTab*>("ResizeTab");
  tab->rbPer->setChecked(true);
  tab->edtPer->setText("50");
  // The same width and height as in the settings text of BM_RunnerResize200, so both runs start
  // from equal values.
  tab->edtWidth->setText("10");
  tab->edtHeight->setText("10");
  for (const std::string& photo : Photos())
    main->listPane().lstFiles()->addItem(QString::fromStdString(photo));
  main->show();
  QApplication::processEvents();
  // Kept across the iterations and not reset, so the counter reports the worst gap of them all.
  qint64 longestGapNs = 0;
  for (auto _ : state) {
    // Deleting up to 200 earlier results is kept out of the measured time.
    state.PauseTiming();
    main->outputRow().edtSaveDir()->setText(QString::fromStdString(FreshOutput("window").string()));
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    // Zero is the clock's start, so the wait before the first tick counts as a gap too.
    qint64 lastTick = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longestGapNs = std::max(longestGapNs, now - lastTick);
      lastTick = now;
    });
    ticks.start();
    // The timer can fire only while the click's handler lets this thread process events; a handler
    // that blocks shows up as one long gap.
    tab->btnZoomGo->click();
    ticks.stop();
    // Closes the stretch after the last tick. With ticks at 5, 10 and 48 ms and a return at 60 ms
    // the gaps are 5, 5, 38 and 12, so 38 is kept; with no tick the whole run is the gap.
    longestGapNs = std::max(longestGapNs, clock.nsecsElapsed() - lastTick);
  }
  state.counters["workers"] = double(tessaly::BatchWorkers());
  state.counters["longest_gap_ms"] = double(longestGapNs) / 1e6;
  state.counters["written"] = double(std::distance(fs::directory_iterator(Folder() / "window"),
                                                   fs::directory_iterator()));
}
// Wall time, because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_WindowResize200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// tessaly-batch on the same files with the same settings, its default workers.
void BM_RunnerResize200(benchmark::State& state) {
  const fs::path settings = Folder() / "resize.dat";
  // The temporary stream closes at the end of this statement, so the settings are on disk before
  // the command starts.
  std::ofstream(settings) << "[Common]\nUsePercent=1\nUseExact=0\nZoomPercent=50\nZoomWidth=10\nZoomHeight=10\n";
  const fs::path runner = fs::read_symlink("/proc/self/exe").parent_path() / "tessaly-batch";
  std::string command = "'" + runner.string() + "' --quiet --tab resize --settings '" +
                        settings.string() + "' --out '" + (Folder() / "runner").string() + "'";
  for (const std::string& photo : Photos()) command += " '" + photo + "'";
  for (auto _ : state) {
    state.PauseTiming();
    FreshOutput("runner");
    state.ResumeTiming();
    // Waits for the child process, so the time includes starting the shell and the runner.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("tessaly-batch failed");
      break;
    }
  }
  state.counters["written"] = double(std::distance(fs::directory_iterator(Folder() / "runner"),
                                                   fs::directory_iterator()));
}
BENCHMARK(BM_RunnerResize200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
