// Reloading the preview of a 6000 × 4000 JPEG at zoom 50 against the bare decode of that file,
// with the window's decoder process confined, unconfined, and the file decoded in the window.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "widgets/prompts.h"
#include "app/ui/tbmain.h"
#include "app/ui/window_decoder.h"
#include "imaging/decoding_elsewhere.h"
#include "operations/ui/batch_run.h"
#include "imaging/image_file.h"
#include "platform/jpeg_codec.h"
#include "platform/stretch.h"
#include "window_app.h"

namespace {

// A smooth photo-like JPEG of width × height in the temporary folder (made once), so the decode
// costs what a camera picture costs; its detail scales with the size.
std::string PhotoFile(int width, int height) {
  const auto folder = std::filesystem::temp_directory_path() / "tessaly-preview-bench";
  std::filesystem::create_directories(folder);
  const std::string file =
      (folder / ("photo" + std::to_string(width) + "x" + std::to_string(height) + ".jpg")).string();
  if (!std::filesystem::exists(file)) {
    const int step = std::max(1, width / 250);
    tessaly::Bitmap photo;
    photo.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = photo.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        row[3 * x] = uint8_t((x / step + y / (step * 10 / 6)) & 0xFF);
        row[3 * x + 1] = uint8_t(((x * y) >> (step > 8 ? 12 : 9)) & 0xFF);
        row[3 * x + 2] = uint8_t((x / (step * 2 / 3 + 1)) ^ (y / (step * 2 / 3 + 1)));
      }
    }
    tessaly::WriteJpegFile(photo, file);
  }
  return file;
}

const std::string& PhotoPath() {
  static const std::string path = PhotoFile(6000, 4000);
  return path;
}

const std::string& SmallPhotoPath() {
  static const std::string path = PhotoFile(800, 600);
  return path;
}

void BM_BareJpegDecode(benchmark::State& state) {
  const std::string& path = PhotoPath();
  for (auto _ : state) {
    tessaly::Bitmap picture;
    tessaly::LoadBitmapByExt(path, picture, tessaly::OutputOptions{});
    benchmark::DoNotOptimize(picture.data());
  }
}
BENCHMARK(BM_BareJpegDecode)->Unit(benchmark::kMillisecond);

double ChildrenCpuMs() {
  rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The double click on the entry: decode, sizes, area-average reduction to half size, the
// conversion for the screen and the offsets. range(0): the 6000 × 4000 photo (0) or an 800 × 600
// one (1); range(1): decoded by the confined decoder process (0, the window's way), by that
// process unconfined (1, tessaly --no-sandbox), or in the window itself (2, the way before). The
// wall time is the latency the user waits; child_cpu_ms the decoder processes' processor time per
// reload, beside the window's own (CPU). Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N so that the three take turns on a loaded machine.
void BM_ReloadPreviewZoom50(benchmark::State& state) {
  tessaly::bench::EnsureApplication();
  const bool large = state.range(0) == 0;
  const std::string& path = large ? PhotoPath() : SmallPhotoPath();
  const auto programDir = std::filesystem::temp_directory_path() / "tessaly-preview-bench-program";
  std::filesystem::create_directories(programDir);
  tessaly::bench::SilentPrompts prompts;
  tessaly::SetRunSandbox(state.range(1) != 1);
  auto main = std::make_unique<tessaly::TfrmMain>(programDir.string(), &prompts);
  main->previewPane().edtDispZoom()->setText("50");
  main->listPane().lstFiles()->addItem(QString::fromStdString(path));
  main->listPane().lstFiles()->setCurrentRow(0);
  std::optional<tessaly::DecodeHere> inWindow;
  if (state.range(1) == 2) inWindow.emplace();
  const double childrenBefore = ChildrenCpuMs();
  for (auto _ : state) {
    main->ReloadPreview();
    benchmark::DoNotOptimize(main->previewPicture().data());
  }
  state.counters["child_cpu_ms"] = (ChildrenCpuMs() - childrenBefore) / double(state.iterations());
  if (main->previewPicture().width() != (large ? 3000 : 400)) state.SkipWithError("wrong shown size");
  if (state.range(1) == 0 && main->windowDecoder().lastConfinement().rfind("confined: Landlock", 0) != 0) {
    state.SkipWithError("the decoder was not confined");
  }
  inWindow.reset();
  main.reset();
  tessaly::SetRunSandbox(true);
}
BENCHMARK(BM_ReloadPreviewZoom50)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"small", "decoder"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
