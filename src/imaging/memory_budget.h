#pragma once
// The memory a run may use: an estimate of each file's working set from its header, before
// anything is decoded, and a budget that workers wait for instead of over-committing.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "imaging/photo_data.h"
#include "platform/errors.h"

namespace tessaly {

// A file whose working set could never fit the run's memory limit:
// "the picture (32000 × 32000) needs 9.2 GB, more than the memory limit of 7.5 GB".
class MemoryLimitError : public ImageReadError {
 public:
  using ImageReadError::ImageReadError;
};

// What a picture file's header tells before it is decoded.
struct PictureHeader {
  int width = 0;
  int height = 0;
  // The peak of the decode itself: the decoded pixels in the format the codec gives, the file's
  // bytes where the codec holds them, and the codec's own buffers (a progressive JPEG keeps all
  // its coefficients).
  uint64_t decodeBytes = 0;
  // The peak of a decode in bands of rows (a JPEG): the codec's own buffers and a progressive
  // file's coefficients, without the decoded pixels. 0 for formats only decoded whole and
  // for a JPEG turned upright on load.
  uint64_t bandDecodeBytes = 0;
  // A JPEG stored in grey, which the operations drawing on palette pictures handle whole.
  bool grey = false;
};

// The header of picture data of the format `extension` names (".jpg", ".jpeg", ".png", ".bmp",
// ".webp", ".tif", ".tiff", ".gif", ".heic", ".heif", ".avif", compared without case); `fileSize`
// is the whole file's size. Nothing for other extensions or data whose header cannot be read (the
// decode then reports what is wrong).
std::optional<PictureHeader> PictureHeaderOf(const std::string& extension, const uint8_t* data,
                                             size_t size, uint64_t fileSize);
// The same for the file at `path`, by its extension, reading only the start of the file, as the
// job's output `options` load it (a JPEG turned upright on load is held whole, no band decode).
// Nothing as above, and for a file that cannot be opened.
std::optional<PictureHeader> ReadPictureHeader(const std::string& path, const OutputOptions& options);

// The working set of one file: its decode and `copies` further 24-bit pictures of its size (the
// operation's converted picture and its result), at least one. A job whose result is larger than
// its source passes more.
uint64_t WorkingSetBytes(const PictureHeader& header, double copies = 2.0);
// The working set of one file decoded in bands of rows: its band decode (bandDecodeBytes) and
// `heldBytes` beside it (the rows the operation holds and the encoder's buffers), saturated.
uint64_t BandWorkingSetBytes(const PictureHeader& header, double heldBytes);
// The rows a JPEG encoder holds for output rows of `width` pixels: sixteen rows of blocks of
// each component, with room for its work buffers.
double JpegEncoderBytes(double width);

// A size for messages: "9.2 GB", "640.0 MB", "12.0 KB", "512 B" (units of 1024).
std::string MemoryText(uint64_t bytes);

// The default budget of a run: three quarters of the memory the system reports available, and
// no more than the process may still take under its memory cgroup (three quarters of what is
// left below memory.max) and its address-space limit (half of what is left, since threads and
// the allocator reserve address space beyond what they use). At least 64 MiB.
uint64_t DefaultMemoryLimit();

// The address space this process may still map under its limit (RLIMIT_AS, as "ulimit -v" sets
// it), or nothing when it has none.
std::optional<uint64_t> AddressSpaceLeft();

// Raises the decoders' picture limit (MaxDecodedPictureBytes) to `limit` while the object lives,
// so a picture that fits the run's budget is not refused by the default cap.
class DecodeLimitScope {
 public:
  explicit DecodeLimitScope(uint64_t limit);
  ~DecodeLimitScope();
  DecodeLimitScope(const DecodeLimitScope&) = delete;
  DecodeLimitScope& operator=(const DecodeLimitScope&) = delete;

 private:
  uint64_t previous_;
};

// Memory shared by the workers of a run. A worker reserves a file's working set before decoding
// it and gives it back when the file is done; requests are served in the order they were made,
// so a large file is handled (alone if need be) once the memory before it is free, and is never
// starved by smaller ones. Safe to use from any thread.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t limit);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  uint64_t limit() const { return limit_; }
  uint64_t inUse() const;
  // What the run holds for its whole length (HoldForRun), out of reach of every file.
  uint64_t heldForRun() const;
  // The number of requests waiting for their turn or for memory now.
  size_t waiting() const;

  // A reservation; gives its bytes back when destroyed.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation();
    // False for the empty reservation of a wait that was stopped.
    explicit operator bool() const { return budget_ != nullptr; }
    uint64_t bytes() const { return bytes_; }
    // Gives back all but `bytes` of the reservation (what a worker keeps between files).
    void ShrinkTo(uint64_t bytes);

   private:
    friend class MemoryBudget;
    Reservation(MemoryBudget* budget, uint64_t bytes, bool forRun = false)
        : budget_(budget), bytes_(bytes), forRun_(forRun) {}
    MemoryBudget* budget_ = nullptr;
    uint64_t bytes_ = 0;
    bool forRun_ = false;  // made by HoldForRun
  };

  // Memory the run holds from its start to its end beside its files (a picture the workers
  // share, loaded once): taken at once, it lowers what every file's reservation may take, so a
  // file that no longer fits is refused instead of waiting for memory that never comes back.
  // Throws MemoryLimitError "<what> needs …, more than the memory limit of …" when `bytes` do
  // not fit beside what the run holds already (call it before the files' reservations).
  Reservation HoldForRun(uint64_t bytes, const std::string& what);

  // Waits until `bytes` fit beside the reservations held now and every earlier request has been
  // served. `stopped` is asked every tenth of a second while waiting; when it returns true the
  // wait ends with an empty reservation. Throws MemoryLimitError "the picture (W × H) needs …,
  // more than the memory limit of …" when `bytes` exceed the whole limit (`header` names the
  // picture in that message).
  //
  // `kept`: what the worker holds from its last file (counted until now); its buffers serve the
  // new file, so when `bytes` fit at once with them counted as the worker's own, the kept bytes
  // become part of the new reservation. When the request would wait, `giveBack` frees the kept
  // buffers and `kept` is released first, so memory a worker only keeps never holds up another.
  Reservation Reserve(const PictureHeader& header, uint64_t bytes, const std::function<bool()>& stopped,
                      Reservation* kept, const std::function<void()>& giveBack);
  Reservation Reserve(const PictureHeader& header, uint64_t bytes,
                      const std::function<bool()>& stopped = {}) {
    return Reserve(header, bytes, stopped, nullptr, {});
  }

 private:
  void Release(uint64_t bytes, bool forRun);

  const uint64_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t used_ = 0;
  uint64_t forRun_ = 0;      // the part of used_ held for the whole run
  std::string forRunWhat_;   // what it is, for messages
  uint64_t nextTicket_ = 0;  // the number the next request gets
  uint64_t serving_ = 0;     // the number of the request whose turn it is
};

// The message of a file that can never fit: "the picture (W × H) needs 9.2 GB, more than the
// memory limit of 7.5 GB".
std::string NeedsMoreThanLimitMessage(const PictureHeader& header, uint64_t bytes, uint64_t limit);

}  // namespace tessaly
