// File search over a folder of 20 000 files (half JPEG, half PNG names) with two patterns,
// against a bare listing of the same folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "widgets/prompts.h"
#include "app/ui/tbmain.h"
#include "files/search.h"
#include "window_app.h"

namespace {

constexpr int kFiles = 20000;

// The folder, made once for all benchmarks of this file.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string path = (std::filesystem::temp_directory_path() / "tessaly-search-bench").string();
    std::filesystem::create_directories(path);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = path + "/photo_" + std::to_string(i) + (i % 2 ? ".png" : ".jpg");
      if (FILE* f = std::fopen(name.c_str(), "a")) std::fclose(f);
    }
    return path;
  }();
  return folder;
}

// The bare listing: every entry's name and type, nothing else.
void BM_BareListing(benchmark::State& state) {
  const std::string& folder = Folder();
  for (auto _ : state) {
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    while (dirent* e = readdir(dir)) count += e->d_type == DT_REG;
    closedir(dir);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BareListing)->Unit(benchmark::kMillisecond);

// The bare listing with each entry's attributes, sizes and times (what the search reads when a
// filter is on).
void BM_BareListingWithStat(benchmark::State& state) {
  const std::string& folder = Folder();
  for (auto _ : state) {
    int64_t total = 0;
    DIR* dir = opendir(folder.c_str());
    const int fd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
      struct stat st {};
      if (fstatat(fd, e->d_name, &st, 0) == 0) total += st.st_size;
    }
    closedir(dir);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_BareListingWithStat)->Unit(benchmark::kMillisecond);

// The core search, two patterns (two listings of the folder), no filter.
void BM_SearchCoreTwoPatterns(benchmark::State& state) {
  const std::string& folder = Folder();
  for (auto _ : state) {
    size_t found = 0;
    for (const char* pattern : {"*.jpg", "*.png"})
      tessaly::SearchFolder(folder, "", pattern, {}, [] { return true; },
                            [&](const std::string&) { ++found; });
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SearchCoreTwoPatterns)->Unit(benchmark::kMillisecond);

// The same with the folder read once for both patterns, as the window's search does.
void BM_SearchCoreTwoPatternsOneListing(benchmark::State& state) {
  const std::string& folder = Folder();
  for (auto _ : state) {
    size_t found = 0;
    tessaly::ListingCache cache;
    for (const char* pattern : {"*.jpg", "*.png"})
      tessaly::SearchFolder(folder, "", pattern, {}, [] { return true; },
                            [&](const std::string&) { ++found; }, &cache);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SearchCoreTwoPatternsOneListing)->Unit(benchmark::kMillisecond);

// A shown main window with a program folder of its own, for the window benchmarks.
std::unique_ptr<tessaly::TfrmMain> ShownWindow(tessaly::bench::SilentPrompts& prompts) {
  tessaly::bench::EnsureApplication();
  const std::filesystem::path programDir =
      std::filesystem::temp_directory_path() / "tessaly-search-bench-program";
  std::filesystem::create_directories(programDir);
  auto main = std::make_unique<tessaly::TfrmMain>(programDir.string(), &prompts);
  main->show();
  QApplication::processEvents();
  return main;
}

// The window's search button: message queue, list filling, width measure, counters — the shown
// window on the offscreen platform. Argument 1 adds the list's one layout after the search.
void SearchWindow(benchmark::State& state, const std::string& folderText) {
  tessaly::bench::SilentPrompts prompts;
  auto main = ShownWindow(prompts);
  main->searchPane().chkSub()->setChecked(false);
  main->searchPane().edtFolder()->setText(QString::fromStdString(folderText));
  main->searchPane().edtFileType()->setText("*.jpg;*.png");
  for (auto _ : state) {
    main->btnSearchClick();
    if (state.range(0)) QApplication::processEvents();  // the list lays out its rows once
    if (main->listPane().lstFiles()->count() != kFiles)
      state.SkipWithError("not every file was listed");
  }
  main.reset();
}

void BM_SearchWindowTwoPatterns(benchmark::State& state) { SearchWindow(state, Folder()); }
BENCHMARK(BM_SearchWindowTwoPatterns)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same folder through a longer folder text (".." and the folder's name again), so that every
// entry is wider than the list: each one may be the widest, and most are exactly as wide as the
// widest so far.
void BM_SearchWindowWideEntries(benchmark::State& state) {
  const std::filesystem::path folder(Folder());
  SearchWindow(state, Folder() + "/../" + folder.filename().string());
}
BENCHMARK(BM_SearchWindowWideEntries)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the file list itself costs a search of that folder: clearing the last result and filling
// in the same 20 000 texts in one batch (item creation and deletion, no listing, no measuring).
// Argument 1 adds the list's one layout, as above.
void BM_ListClearAndFill(benchmark::State& state) {
  tessaly::bench::SilentPrompts prompts;
  auto main = ShownWindow(prompts);
  QStringList texts;
  const QString folder = QString::fromStdString(Folder());
  for (int i = 0; i < kFiles; ++i)
    texts.append(folder + "/photo_" + QString::number(i) + (i % 2 ? ".png" : ".jpg"));
  for (auto _ : state) {
    main->listPane().lstFiles()->clear();
    main->listPane().lstFiles()->addItems(texts);
    if (state.range(0)) QApplication::processEvents();
  }
  main.reset();
}
BENCHMARK(BM_ListClearAndFill)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
