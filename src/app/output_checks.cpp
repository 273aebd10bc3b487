/*
 * Compares files on disk with their expected sizes, in batches handed from the calling thread to
 * helper threads. Check fills a batch, Queue passes it on through a bounded queue under mutex_,
 * and Work gathers answers in a vector of its own, merged into answers_ as it ends. The answers
 * therefore come in no set order and are matched by id. Finish belongs after the last Check.
 */
#include "app/output_checks.h"

#include <sys/stat.h>

#include <system_error>

namespace tessaly {

namespace {

constexpr size_t kLooksABatch = 1024;
constexpr size_t kBatchesQueued = 64;  // paths held waiting: about 64 K

}  // namespace

OutputChecks::OutputChecks(size_t threads) {
  filling_.reserve(kLooksABatch);
  for (size_t i = 0; i < threads; ++i) {
    try {
      helpers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers; with none the caller looks itself
    }
  }
}

OutputChecks::~OutputChecks() {
  if (!finished_) Finish();
}

void OutputChecks::Check(uint32_t id, std::string path, uint64_t size) {
  filling_.push_back({id, size, std::move(path)});
  if (filling_.size() < kLooksABatch) return;
  Queue(std::move(filling_));
  filling_.clear();
  filling_.reserve(kLooksABatch);
}

void OutputChecks::Queue(Batch batch) {
  if (helpers_.empty()) {
    Answer(batch, answers_);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // This wait and the helpers' share one condition variable, so notify_all is needed: a single
  // wake could reach a thread whose condition is still false.
  changed_.wait(lock, [this] { return queued_.size() < kBatchesQueued; });
  queued_.push_back(std::move(batch));
  changed_.notify_all();
}

void OutputChecks::Answer(const Batch& batch, std::vector<uint32_t>& answers) {
  for (const Look& look : batch) {
    struct stat info {};
    const bool asWritten = ::stat(look.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                           uint64_t(info.st_size) == look.size;
    // Id 5 gives 0x80000005 for a match and plain 5 otherwise, also when stat fails.
    answers.push_back(look.id | (asWritten ? kAsWritten : 0));
  }
}

void OutputChecks::Work() {
  std::vector<uint32_t> answers;
  for (;;) {
    Batch batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !queued_.empty() || finished_; });
      // finished_ alone does not end the loop; batches still queued are taken first.
      if (queued_.empty()) break;
      batch = std::move(queued_.front());
      queued_.pop_front();
      changed_.notify_all();
    }
    Answer(batch, answers);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<uint32_t> OutputChecks::Finish() {
  if (!filling_.empty()) Queue(std::move(filling_));
  filling_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  helpers_.clear();
  return std::move(answers_);
}

}  // namespace tessaly
