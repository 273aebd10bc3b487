#pragma once
// The window's pictures decoded by a confined process of their own. The window holds everything
// its user can reach; a hostile picture decoded there could read their keys, write their files,
// connect out and start programs. So each file the window decodes (the preview pane, the tabs'
// preview buttons, the dialogs, the watermark and background pictures) goes to a new
// `tessaly-batch --decode` process instead: the window opens the file and passes it open, the
// process confines itself so that it can read that one file (and the system's libraries) and
// write nothing, decodes it with the same code and hands the picture back in a memory file.
//
// The request is NUL-ended fields on the decoder's standard input: "kind" (bitmap, preview,
// kit, rgba, requantized, save), "path", "code", "quality", "scale", "sandbox", "limit", the output options as the
// worker job has them and, to save, "extension", "target" and "picture" LENGTH with the picture's
// bytes; the file is descriptor 3, the folder a save writes in descriptor 4. The reply on its
// standard output: "confined" DESCRIPTION COMPLETE, then "picture" LENGTH or "error" KIND
// MESSAGE; the picture's LENGTH bytes themselves (picture_wire.h) are written into a memory file
// the window hands over as descriptor 5, since a photo's pixels would take many turns through a
// pipe.
//
// A decoder that crashes, hangs past the deadline or sends back nonsense gives an ImageReadError
// naming the file; the window goes on. Where the program cannot be started the file is decoded in
// the window as before, and the window is told once.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/decoding_elsewhere.h"

namespace tessaly {

// tessaly-batch --decode: reads the request from `in` to its end, confines itself (unless the
// request says not to), decodes the file open on `file` and writes the reply to `out`. Returns
// the exit status: 0 after a reply (a picture that could not be read is a reply), 2 when the
// request could not be read.
int RunPictureDecoder(int in, int out, int file);

// How the window starts its decoder processes; asked again at every file.
struct DecoderSetup {
  std::string program;   // tessaly-batch or its test variant
  bool sandbox = true;   // false: the process decodes unconfined (tessaly --no-sandbox)
  int deadlineMs = 30000;
};

// The window's side: an installed DecoderElsewhere that starts one decoder process per file.
// Safe to use from several threads at once.
class ConfinedDecoder : public DecoderElsewhere {
 public:
  explicit ConfinedDecoder(std::function<DecoderSetup()> setup);

  void LoadBitmap(const std::string& path, Bitmap& bitmap, const OutputOptions& options) override;
  bool LoadKit(const std::string& path, int code, KitImage& picture, const OutputOptions& options) override;
  bool LoadRgba(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
                const OutputOptions& options) override;
  Bitmap LoadPreview(const std::string& path, float scale, const OutputOptions& options, int& width,
                     int& height) override;
  bool LoadRequantized(const std::string& path, int quality, Bitmap& picture, int64_t& encodedBytes,
                       const OutputOptions& options) override;
  // The decoder process writes the file: it may then also write in the folder of `path`.
  void SaveFrom(const Bitmap& bitmap, const std::string& extension, const std::string& path,
                const std::string& source, const OutputOptions& options) override;

  // Called with true before the window waits for a decoder and with false after (a busy cursor).
  std::function<void(bool waiting)> waiting;
  // Called each time a file is decoded less than confined while the sandbox is on: the kernel
  // lacks Landlock or seccomp, or the decoder could not be started and the file was decoded in
  // the window. The text says what is not confined.
  std::function<void(const std::string& text)> notConfined;

  // What the last decoder said of its confinement ("confined: Landlock …", "not confined (the
  // sandbox is off)"), or why the file was decoded in the window; "" before any.
  std::string lastConfinement() const;

 private:
  struct Reply;
  // Has the file decoded as `kind` asks under the output `options`; false when no decoder process
  // could be started (the caller decodes here then). Throws what the decoder's reply says, and
  // ImageReadError when the decoder ended, hung or replied nonsense.
  // `folder`, when not -1, is a folder the decoder may write in (descriptor 4 there).
  bool Exchange(const std::string& kind, const std::string& path, const std::string& fields,
                const OutputOptions& options, Reply& reply, int folder = -1);
  void Said(const std::string& confinement, bool complete, bool sandbox);
  // Maps `size` bytes of the memory file `fd` into `reply`; false when it cannot.
  static bool Map(int fd, size_t size, Reply& reply);

  std::function<DecoderSetup()> setup_;
  mutable std::mutex mutex_;
  std::string lastConfinement_;
};

}  // namespace tessaly
