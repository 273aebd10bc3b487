#include "operations/filesize.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "imaging/decoding_elsewhere.h"
#include "imaging/image_file.h"
#include "imaging/jpeg_bands.h"
#include "imaging/preview.h"
#include "platform/errors.h"
#include "platform/bmp_rows.h"
#include "platform/file_write.h"
#include "platform/jpeg_codec.h"
#include "platform/jpeg_requantize.h"

namespace tessaly {

namespace {

constexpr const char* kPreviewFileName = "jpegtmp.jpg";

// Removes the preview's temporary file when the preview ends, however it ends.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(path_, ignored);
  }
  // Keeps the file: its new owner removes it.
  void release() { path_.clear(); }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Writes the encoded preview to "jpegtmp.jpg" in the cache folder; when that folder does not
// take it, to a file of our own in the system's temporary folder, so no file of the same name there
// is ever replaced. Returns the path written. Throws FileError when neither can be written.
std::string WritePreviewFile(const std::vector<uint8_t>& data, const std::string& cacheFolder) {
  const std::string beside = JoinFolder(cacheFolder, kPreviewFileName);
  try {
    WriteFileAtomic(beside, data);
    return beside;
  } catch (const FileError&) {
    std::error_code ec;
    std::string pattern =
        JoinFolder(std::filesystem::temp_directory_path(ec).string(), "jpegtmp-XXXXXX.jpg");
    const int fd = ec ? -1 : mkstemps(pattern.data(), 4);
    if (fd < 0) throw;  // the cache folder's error says what went wrong first
    close(fd);
    RemoveOnExit removeIfFailed(pattern);
    WriteFileAtomic(pattern, data);
    removeIfFailed.release();
    return pattern;
  }
}

// True for a JPEG source whose coefficients can be re-encoded as they are stored: one that is not
// turned upright on load.
bool RequantizableSource(const std::string& source, const OutputOptions& options) {
  return MayTakeJpegBands(source, ".jpg", options);  // the file-size tab always writes JPEG
}

}  // namespace

std::string JpegOutputName(const std::string& fileName) { return WithExtension(fileName, ".jpg"); }

std::string JpegOutputPath(const std::string& folderText, const std::string& source) {
  return folderText + "/" + OutputFileNameAs(source, ".jpg");
}

void JpegPreviewRoundTrip(Bitmap& picture, int quality, const std::string& cacheFolder,
                          int64_t& encodedBytes) {
  const std::vector<uint8_t> data = EncodeJpeg(picture, quality);
  const std::string path = WritePreviewFile(data, cacheFolder);
  RemoveOnExit remove(path);
  Bitmap decoded;
  ReadJpegFile(path, decoded);
  encodedBytes = FileSizeBytes(path);
  picture = std::move(decoded);
}

bool RequantizedPreview(const std::string& source, int quality, Bitmap& picture,
                        int64_t& encodedBytes, const OutputOptions& options) {
  if (!RequantizableSource(source, options)) return false;
  if (DecoderElsewhere* elsewhere = ActiveDecoderElsewhere()) {
    return elsewhere->LoadRequantized(source, quality, picture, encodedBytes, options);
  }
  const std::vector<uint8_t> file = ReadWholeFile(source);
  RequantizedJpeg result;
  if (!RequantizeJpeg(file.data(), file.size(), quality, result)) return false;
  DecodeJpeg(result.data.data(), result.data.size(), picture);
  picture.SetPixelFormat(PixelFormat::pf24bit);
  encodedBytes = int64_t(result.data.size());
  return true;
}

void FileSizeJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  // Nothing is decoded for an extension no codec reads, so there is no picture to encode.
  if (!IsKnownExt(ExtractFileExt(source))) return;
  if (params_.requantize && RequantizableSource(source, output())) {
    const std::vector<uint8_t> file = ReadWholeFile(source);
    RequantizedJpeg result;
    if (RequantizeJpeg(file.data(), file.size(), params_.quality, result)) {
      SaveEncodedFrom(std::move(result.data), PhotoFormat::kJpeg, result.width, result.height,
                      JpegOutputPath(outputFolder, source), source, output());
      return;
    }
  }
  if (MayTakeJpegBands(source, ".jpg", output())) {
    // Decoded and encoded again in bands of rows: the worker never holds the whole picture.
    JpegRowReader reader(source);
    reader.Start();
    WriteJpegInBands(source, JpegOutputPath(outputFolder, source), reader.width(), reader.height(),
                     params_.quality, output(), [&](JpegRowWriter& writer) {
                       StretchJpegRows(reader, reader.width(), reader.height(), BandCanvas{}, writer);
                     });
    return;
  }
  if (LowerExt(source) == ".bmp") {
    // An uncompressed 24-bit BMP is encoded a band of rows at a time as they are read.
    BmpRowReader reader(source);
    if (reader.streams()) {
      WriteJpegInBands(source, JpegOutputPath(outputFolder, source), reader.width(),
                       reader.height(), params_.quality, output(), [&](JpegRowWriter& writer) {
                         constexpr int kBand = 64;
                         const uint8_t* rows[kBand];
                         while (const int count = reader.ReadRows(kBand, rows)) {
                           writer.WriteRows(rows, count);
                         }
                       });
      return;
    }
  }
  LoadBitmapByExt(source, picture_, output());
  picture_.SetPixelFormat(PixelFormat::pf24bit);
  SaveJpegFrom(picture_, JpegOutputPath(outputFolder, source), params_.quality, source, output());
}

bool FileSizeJob::ApplyToPicture(Bitmap& picture, const std::string&) {
  if (picture.empty()) return true;
  picture.SetPixelFormat(PixelFormat::pf24bit);
  const std::vector<uint8_t> jpeg = EncodeJpeg(picture, params_.quality);
  DecodeJpeg(jpeg.data(), jpeg.size(), picture_);
  std::swap(picture, picture_);
  return true;
}

uint64_t FileSizeJob::WorkingSet(const PictureHeader& header) const {
  // Coefficients re-encoded are held whole beside the file and its result; a file that cannot
  // be re-encoded so takes the whole-picture path.
  if (params_.requantize) {
    return BatchJob::WorkingSet(header) + RequantizeWorkingBytes(header.width, header.height);
  }
  if (header.bandDecodeBytes == 0) return BatchJob::WorkingSet(header);
  // Sixteen rows in passing and the encoder's rows of blocks.
  return header.bandDecodeBytes + uint64_t(header.width) * 3 * (16 + 16 * 4);
}

}  // namespace tessaly
