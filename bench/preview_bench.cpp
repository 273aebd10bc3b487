// Reloading the preview of a 6000 × 4000 JPEG at zoom 50 against the bare decode of that file.
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "widgets/prompts.h"
#include "app/ui/tbmain.h"
#include "imaging/image_file.h"
#include "platform/jpeg_codec.h"
#include "platform/stretch.h"
#include "window_app.h"

namespace {

const std::string& PhotoPath() {
  static const std::string path = [] {
    const auto folder = std::filesystem::temp_directory_path() / "tessaly-preview-bench";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "photo6000x4000.jpg").string();
    if (!std::filesystem::exists(file)) {
      // A smooth photo-like picture, so the decode costs what a camera picture costs.
      tessaly::Bitmap photo;
      photo.SetSize(6000, 4000);
      for (int y = 0; y < 4000; ++y) {
        uint8_t* row = photo.ScanLine(y);
        for (int x = 0; x < 6000; ++x) {
          row[3 * x] = uint8_t((x / 24 + y / 40) & 0xFF);
          row[3 * x + 1] = uint8_t(((x * y) >> 12) & 0xFF);
          row[3 * x + 2] = uint8_t((x / 16) ^ (y / 16));
        }
      }
      tessaly::WriteJpegFile(photo, file);
    }
    return file;
  }();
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

// The double click on the entry: decode, sizes, area-average reduction to 3000 × 2000, the
// conversion for the screen and the offsets.
void BM_ReloadPreviewZoom50(benchmark::State& state) {
  tessaly::bench::EnsureApplication();
  const std::string& path = PhotoPath();
  const auto programDir = std::filesystem::temp_directory_path() / "tessaly-preview-bench-program";
  std::filesystem::create_directories(programDir);
  tessaly::bench::SilentPrompts prompts;
  auto main = std::make_unique<tessaly::TfrmMain>(programDir.string(), &prompts);
  main->previewPane().edtDispZoom()->setText("50");
  main->listPane().lstFiles()->addItem(QString::fromStdString(path));
  main->listPane().lstFiles()->setCurrentRow(0);
  for (auto _ : state) {
    main->ReloadPreview();
    benchmark::DoNotOptimize(main->previewPicture().data());
  }
  if (main->previewPicture().width() != 3000) state.SkipWithError("wrong shown size");
  main.reset();
}
BENCHMARK(BM_ReloadPreviewZoom50)->Unit(benchmark::kMillisecond);

}  // namespace
