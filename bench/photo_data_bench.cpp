// What keeping a photo's data costs per file, and what a lossless JPEG turn saves.
//
// BM_ResizeHalf/plain and /tagged resize one 3000 × 2000 JPEG by 50 % with the resize tab's job;
// the tagged source carries what a camera writes (EXIF with a thumbnail, XMP, IPTC and a colour
// profile), which the output takes over. Their difference is the cost of the data (target: at
// most 3 % of the resize). BM_TurnJpeg/reencode and /lossless turn a 3008 × 2000 JPEG a quarter
// clockwise with the rotate tab's job, decoding and encoding again or moving its blocks.
#include <benchmark/benchmark.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <string>

#include "bench_pictures.h"
#include "imaging/photo_data.h"
#include "operations/resize.h"
#include "operations/rotate.h"
#include "platform/jpeg_codec.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the run, with an output folder inside.
const std::string& Folder() {
  static const std::string folder = [] {
    const fs::path path = fs::temp_directory_path() / ("tessaly-photo-bench-" + std::to_string(::getpid()));
    fs::create_directories(path / "out");
    return path.string();
  }();
  return folder;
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

// The data's own share of the tagged resize, steadier than the difference of two whole runs:
// reading the source's data and putting it into an encoded 1500 × 1000 result (a copy of the
// result is taken each time, as the in-memory path holds one).
void BM_KeepPhotoData(benchmark::State& state) {
  const std::string source = Source("tagged.jpg", bench::kPhotoWidth, bench::kPhotoHeight, true);
  const std::vector<uint8_t> result = EncodeJpeg(bench::PhotoPicture(1500, 1000), 90);
  for (auto _ : state) {
    const PhotoData data = ReadPhotoData(source);
    std::vector<uint8_t> bytes = result;
    EmbedPhotoData(bytes, PhotoFormat::kJpeg, data, 1500, 1000, true);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_KeepPhotoData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnJpeg(benchmark::State& state) {
  const bool lossless = state.range(0) != 0;
  const std::string source = Source("turn.jpg", 3008, 2000, true);
  OutputOptions options;
  options.losslessJpegTurns = lossless;
  SetActiveOutputOptions(options);
  RotateJob job(RotateParams{kTurnRight, {}});
  for (auto _ : state) job.HandleFile(source, Folder() + "/out");
  SetActiveOutputOptions(OutputOptions{});
  state.SetLabel(lossless ? "lossless" : "reencode");
}
BENCHMARK(BM_TurnJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly
