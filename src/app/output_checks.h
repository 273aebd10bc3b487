#pragma once
// Whether outputs an earlier run wrote are still as it wrote them, asked of the file system on
// several threads while the caller goes on (reading the rest of a long log). With the file
// system's cache cold each look takes several microseconds of the kernel's time, so a million of
// them are spread over a few threads and overlap with the reading.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaly {

class OutputChecks {
 public:
  // Up to `threads` helpers; when none can start, Check looks on the calling thread.
  explicit OutputChecks(size_t threads);
  ~OutputChecks();
  OutputChecks(const OutputChecks&) = delete;
  OutputChecks& operator=(const OutputChecks&) = delete;

  // Queues a look at `path`: is it a regular file of `size` bytes? `id` (below 2^31) names the
  // answer. Waits while many looks are queued, so the paths queued stay few.
  void Check(uint32_t id, std::string path, uint64_t size);
  // Waits for every look; each answer is an id, with kAsWritten set when the file is as written.
  static constexpr uint32_t kAsWritten = 0x80000000u;
  std::vector<uint32_t> Finish();

 private:
  struct Look {
    uint32_t id;
    uint64_t size;
    std::string path;
  };
  using Batch = std::vector<Look>;
  void Work();
  static void Answer(const Batch& batch, std::vector<uint32_t>& answers);
  void Queue(Batch batch);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queued_;
  bool finished_ = false;
  Batch filling_;
  std::vector<uint32_t> answers_;
};

}  // namespace tessaly
