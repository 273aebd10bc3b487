// What keeping a photo's data costs per file, and what a lossless JPEG turn saves.
//
// BM_ResizeHalf/plain and /tagged resize one 3000 × 2000 JPEG by 50 % with the resize tab's job;
// the tagged source carries what a camera writes (EXIF with a thumbnail, XMP, IPTC and a colour
// profile), which the output takes over. Their difference is the cost of the data (target: at
// most 3 % of the resize); BM_ResizeHalfPaired measures it with the two alternated. BM_TurnJpeg/reencode and /lossless turn a 3008 × 2000 JPEG a quarter
// clockwise with the rotate tab's job, decoding and encoding again or moving its blocks.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "imaging/photo_data.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "platform/jpeg_codec.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the run, with an output folder inside, removed when the run ends.
struct RunFolder {
  std::string path;
  RunFolder() {
    const fs::path folder = fs::temp_directory_path() / ("tessaly-photo-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "out");
    path = folder.string();
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};
const std::string& Folder() {
  static const RunFolder folder;
  return folder.path;
}

// A JPEG of the shared photo, with a camera's tags when `tagged`.
std::string Source(const std::string& name, int width, int height, bool tagged) {
  const std::string path = Folder() + "/" + name;
  if (fs::exists(path)) return path;
  WriteJpegFile(width == bench::kPhotoWidth ? bench::Photo3000x2000() : bench::PhotoPicture(width, height),
                path, 90);
  if (!tagged) return path;
  ReadPhotoData(path);  // starts the metadata library as the program does
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Image.Make"] = "Bench camera";
  exif["Exif.Image.Model"] = "BC-1";
  exif["Exif.Image.Orientation"] = uint16_t(1);
  exif["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
  exif["Exif.Photo.PixelXDimension"] = uint32_t(width);
  exif["Exif.Photo.PixelYDimension"] = uint32_t(height);
  exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  const std::vector<uint8_t> thumb = EncodeJpeg(bench::PhotoPicture(160, 120), 80);
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), long(thumb.size()));
  image->xmpData()["Xmp.dc.title"] = "lang=x-default Harbour";
  image->xmpData()["Xmp.dc.subject"] = "harbour, dawn, boats";
  image->iptcData()["Iptc.Application2.Caption"] = "Boats in the harbour at dawn";
  std::vector<uint8_t> icc(3144, 0);  // the size of a common Adobe RGB profile
  icc[0] = 0, icc[1] = 0, icc[2] = 0x0C, icc[3] = 0x48;
  std::copy_n("acsp", 4, icc.begin() + 36);
  Exiv2::DataBuf profile(icc.data(), long(icc.size()));
  image->setIccProfile(profile, false);
  image->writeMetadata();
  return path;
}

void BM_ResizeHalf(benchmark::State& state) {
  const bool tagged = state.range(0) != 0;
  const std::string source = Source(tagged ? "tagged.jpg" : "plain.jpg", bench::kPhotoWidth,
                                    bench::kPhotoHeight, tagged);
  ResizeParams params;
  params.percent = 50;
  ResizeJob job(params);
  for (auto _ : state) job.HandleFile(source, Folder() + "/out");
  state.SetLabel(tagged ? "tagged" : "plain");
}
BENCHMARK(BM_ResizeHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tagged resize against the plain one, alternated file by file so that both meet the same
// load: extra_cpu_pct and extra_wall_pct are the medians, over the pairs, of the tagged file's
// extra time in per cent of the plain file's (the thread's processor time and the time on the
// clock, which includes the wait for the disk). Steadier on a busy machine than two separate runs.
void BM_ResizeHalfPaired(benchmark::State& state) {
  const std::string plain = Source("plain.jpg", bench::kPhotoWidth, bench::kPhotoHeight, false);
  const std::string tagged = Source("tagged.jpg", bench::kPhotoWidth, bench::kPhotoHeight, true);
  ResizeParams params;
  params.percent = 50;
  ResizeJob job(params);
  struct Times {
    double cpu, wall;
  };
  auto timed = [&](const std::string& source) {
    auto cpu = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double cpuStart = cpu();
    const auto wallStart = std::chrono::steady_clock::now();
    job.HandleFile(source, Folder() + "/out");
    return Times{cpu() - cpuStart,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count()};
  };
  std::vector<double> cpuRatios, wallRatios;
  bool taggedFirst = false;
  for (auto _ : state) {
    // Which one goes first alternates too, so neither always finds the caches warm.
    Times a{}, b{};
    if (taggedFirst) {
      b = timed(tagged), a = timed(plain);
    } else {
      a = timed(plain), b = timed(tagged);
    }
    taggedFirst = !taggedFirst;
    cpuRatios.push_back(b.cpu / a.cpu);
    wallRatios.push_back(b.wall / a.wall);
  }
  auto extraPercent = [](std::vector<double>& ratios) {
    if (ratios.empty()) return 0.0;
    std::nth_element(ratios.begin(), ratios.begin() + ptrdiff_t(ratios.size() / 2), ratios.end());
    return (ratios[ratios.size() / 2] - 1.0) * 100.0;
  };
  state.counters["extra_cpu_pct"] = extraPercent(cpuRatios);
  state.counters["extra_wall_pct"] = extraPercent(wallRatios);
}
BENCHMARK(BM_ResizeHalfPaired)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The data's own share of the tagged resize, steadier than the difference of two whole runs:
// reading the source's data and making the segments the encoder writes into the header of the
// 1500 × 1000 result as it streams it (/0), and, for the writes that take an encoded file (the
// lossless turn), putting them into a copy of an encoded result (/1).
void BM_KeepPhotoData(benchmark::State& state) {
  const bool embed = state.range(0) != 0;
  const std::string source = Source("tagged.jpg", bench::kPhotoWidth, bench::kPhotoHeight, true);
  const std::vector<uint8_t> result = EncodeJpeg(bench::PhotoPicture(1500, 1000), 90);
  for (auto _ : state) {
    const PhotoData data = ReadPhotoData(source);
    if (embed) {
      std::vector<uint8_t> bytes = result;
      EmbedPhotoData(bytes, PhotoFormat::kJpeg, data, 1500, 1000, OutputOptions{});
      benchmark::DoNotOptimize(bytes.data());
    } else {
      const JpegHeaderData header = JpegPhotoHeader(data, 1500, 1000, OutputOptions{});
      benchmark::DoNotOptimize(header.segments.data());
    }
  }
  state.SetLabel(embed ? "into an encoded file" : "header segments");
}
BENCHMARK(BM_KeepPhotoData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnJpeg(benchmark::State& state) {
  const bool lossless = state.range(0) != 0;
  const std::string source = Source("turn.jpg", 3008, 2000, true);
  OutputOptions options;
  options.losslessJpegTurns = lossless;
  RotateJob job(RotateParams{kTurnRight, {}});
  job.SetOutputOptions(options);
  for (auto _ : state) job.HandleFile(source, Folder() + "/out");
  state.SetLabel(lossless ? "lossless" : "reencode");
}
BENCHMARK(BM_TurnJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly
