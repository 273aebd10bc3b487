#pragma once
// "-" as the runner's FILE: one picture read from standard input. It has no name, so its format
// is told by its first bytes; it is put in a staging folder inside the output file's folder under
// the output file's name with that format's extension, so that the run names, writes and reports
// its output as for any file, and the staging folder is removed when the run is over.
#include <cstddef>
#include <string>

namespace tessaly {

// The extension of the picture format whose signature `bytes` begin with (".jpg", ".png",
// ".gif", ".bmp", ".tif", ".webp", ".heic", ".avif"); "" when none this program reads.
std::string PictureExtensionOfBytes(const unsigned char* bytes, size_t size);

class StdinPicture {
 public:
  // Copies what `fd` holds to "<folder of outputFile>/.tessaly-stdin-…/<stem><extension>" (a
  // staging folder a later run removes if this process is killed, see MakeStagingFolder),
  // stem being the output file's name without its extension. Throws FileError when the folder
  // cannot be made or written, the input is empty, or its first bytes are no picture format this
  // program reads.
  StdinPicture(int fd, const std::string& outputFile);
  ~StdinPicture();  // removes the staged copy and its folder
  StdinPicture(const StdinPicture&) = delete;
  StdinPicture& operator=(const StdinPicture&) = delete;

  const std::string& path() const { return path_; }  // the staged copy

 private:
  void Remove();
  std::string folder_;
  std::string path_;
};

}  // namespace tessaly
