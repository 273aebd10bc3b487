// The list buttons All, None and Invert on 100 000 entries: each is one change of the selection,
// so each should take well under a tenth of a second. Invert starts from the hardest selection,
// every other entry (50 000 separate pieces).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QListWidget>
#include <filesystem>
#include <memory>

#include "app/ui/tbmain.h"
#include "window_app.h"

namespace {

constexpr int kEntries = 100000;

struct ListWindow {
  ListWindow() {
    tessaly::bench::EnsureApplication();
    const auto program = std::filesystem::temp_directory_path() / "tessaly-selection-bench-program";
    std::filesystem::create_directories(program);
    main = std::make_unique<tessaly::TfrmMain>(program.string(), &prompts);
    QStringList entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) entries << QStringLiteral("/photos/2026/holiday/IMG_%1.jpg").arg(i);
    main->listPane().lstFiles()->addItems(entries);
    main->show();
    QApplication::processEvents();
  }
  void SelectNone() { main->listPane().lstFiles()->clearSelection(); }
  void SelectEveryOther() {
    QItemSelection every;
    for (int i = 0; i < kEntries; i += 2)
      every.append(QItemSelectionRange(main->listPane().lstFiles()->model()->index(i, 0)));
    // Through the empty selection: the model compares nothing then (a direct change between two
    // selections of 50 000 runs takes the model seconds).
    main->listPane().lstFiles()->selectionModel()->clearSelection();
    main->listPane().lstFiles()->selectionModel()->select(every, QItemSelectionModel::Select);
  }
  tessaly::bench::SilentPrompts prompts;
  std::unique_ptr<tessaly::TfrmMain> main;
};

ListWindow& Window() {
  static ListWindow window;
  return window;
}

// One click of a list button (then the repaint), each time from the selection `prepare` makes.
void TimeButton(benchmark::State& state, void (ListWindow::*prepare)(),
                void (tessaly::TfrmMain::*click)()) {
  ListWindow& w = Window();
  for (auto _ : state) {
    state.PauseTiming();
    (w.*prepare)();
    state.ResumeTiming();
    ((*w.main).*click)();
    QApplication::processEvents();
  }
}

// From no selection to all of it.
void BM_SelectAll(benchmark::State& state) {
  TimeButton(state, &ListWindow::SelectNone, &tessaly::TfrmMain::btnSelAllClick);
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

// From every other entry selected to all of them.
void BM_SelectAllFromEveryOther(benchmark::State& state) {
  TimeButton(state, &ListWindow::SelectEveryOther, &tessaly::TfrmMain::btnSelAllClick);
}
BENCHMARK(BM_SelectAllFromEveryOther)->Unit(benchmark::kMillisecond);

// From every other entry selected to none.
void BM_SelectNoneFromEveryOther(benchmark::State& state) {
  TimeButton(state, &ListWindow::SelectEveryOther, &tessaly::TfrmMain::btnDeSelAllClick);
}
BENCHMARK(BM_SelectNoneFromEveryOther)->Unit(benchmark::kMillisecond);

// Every other entry selected, inverted: 50 000 pieces become the other 50 000.
void BM_InvertEveryOther(benchmark::State& state) {
  TimeButton(state, &ListWindow::SelectEveryOther, &tessaly::TfrmMain::btnInverseClick);
}
BENCHMARK(BM_InvertEveryOther)->Unit(benchmark::kMillisecond);

// All selected, inverted to none and back.
void BM_InvertAllTwice(benchmark::State& state) {
  ListWindow& w = Window();
  w.main->btnSelAllClick();
  for (auto _ : state) {
    w.main->btnInverseClick();
    w.main->btnInverseClick();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_InvertAllTwice)->Unit(benchmark::kMillisecond);

}  // namespace
