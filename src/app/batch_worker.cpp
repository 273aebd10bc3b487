#include "app/batch_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "app/batch_cli.h"
#include "app/language.h"
#include "app/operation_registry.h"
#include "app/recipe.h"
#include "app/output_settings.h"
#include "app/run_sandbox.h"
#include "app/settings_table.h"
#include "imaging/memory_budget.h"
#include "imaging/output_names.h"
#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"

extern char** environ;

namespace tessaly {

namespace {

// ---- the fields of both directions ----

void Field(std::string& bytes, const std::string& text) {
  bytes += text;
  bytes += '\0';
}

// The fields of `bytes`, each ended by a NUL (an unended tail is left out).
class Fields {
 public:
  explicit Fields(const std::string& bytes) : bytes_(bytes) {}
  bool more() const { return at_ < bytes_.size(); }
  std::string next() {
    const size_t end = bytes_.find('\0', at_);
    if (end == std::string::npos) throw ConversionError("the worker's job is cut short");
    std::string field = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return field;
  }
  long number() {
    const std::string text = next();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) throw ConversionError("the worker's job has '" + text + "' for a number");
    return value;
  }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

const char* StatusName(EntryStatus status) {
  switch (status) {
    case EntryStatus::kHandled: return "handled";
    case EntryStatus::kFailed: return "failed";
    case EntryStatus::kSkipped: return "skipped";
    case EntryStatus::kNotAPicture: return "not-a-picture";
    default: return "not-started";
  }
}

EntryStatus StatusOf(const std::string& name) {
  for (EntryStatus status : {EntryStatus::kHandled, EntryStatus::kFailed, EntryStatus::kSkipped,
                             EntryStatus::kNotAPicture}) {
    if (name == StatusName(status)) return status;
  }
  return EntryStatus::kNotStarted;
}

// ---- the worker's side ----

// The records to the window, one write each, from any worker thread.
class RecordWriter {
 public:
  explicit RecordWriter(int fd) : fd_(fd) {}
  void Write(std::initializer_list<std::string> fields) {
    std::string record;
    for (const std::string& field : fields) Field(record, field);
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t done = 0; done < record.size();) {
      const ssize_t written = ::write(fd_, record.data() + done, record.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // the window is gone; the run ends at the next stop check
      done += size_t(written);
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
};

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, size_t(got));
  }
  return bytes;
}

// The prepared jobs of the worker's run; a failure is the message for the window.
std::vector<std::unique_ptr<BatchJob>> MakeWorkerJobs(const Operation& operation,
                                                      const JobContext& context, size_t count,
                                                      std::string& problem) {
  std::vector<std::unique_ptr<BatchJob>> jobs;
  try {
    for (size_t i = 0; i < count; ++i) {
      MadeJob made = MakeJob(operation, context);
      if (made.problem) {
        problem = LookupMessage(made.problem->message);
        return {};
      }
      jobs.push_back(std::move(made.job));
    }
    for (auto& job : jobs) job->Prepare();
  } catch (const std::exception& error) {
    problem = error.what();
    return {};
  }
  return jobs;
}

// The prepared jobs of a recipe's run, one for each thread; a failure is the message for the window.
std::vector<std::unique_ptr<BatchJob>> MakeWorkerRecipeJobs(const Recipe& recipe, const JobContext& context,
                                                            size_t count, std::string& problem) {
  std::vector<std::unique_ptr<BatchJob>> jobs;
  try {
    for (size_t i = 0; i < count; ++i) jobs.push_back(MakeRecipeJob(recipe, context));
    for (auto& job : jobs) job->Prepare();
  } catch (const std::exception& error) {
    problem = error.what();
    return {};
  }
  return jobs;
}

}  // namespace

std::string EncodeWorkerJob(const WorkerJob& job) {
  std::string bytes;
  auto pair = [&](const char* name, const std::string& value) {
    Field(bytes, name);
    Field(bytes, value);
  };
  if (!job.recipe.empty()) pair("recipe", job.recipe);
  else pair("tab", job.operation);
  pair("out", job.outputFolder);
  pair("workers", std::to_string(job.workers));
  pair("sandbox", job.sandbox ? "1" : "0");
  pair("stop-at-failure", job.stopAtFailure ? "1" : "0");
  pair("catalogs", job.catalogs);
  pair("language", job.language);
  pair("canvas", std::to_string(job.canvasColor));
  if (const auto& font = job.watermarkFont) {
    char points[32];
    std::snprintf(points, sizeof points, "%.17g", font->pointSize);
    Field(bytes, "font");
    for (const std::string& value :
         {font->face, std::string(points), std::to_string(font->pixelHeight), std::to_string(font->weight),
          std::to_string(int(font->italic)), std::to_string(int(font->underline)),
          std::to_string(int(font->strikeOut)), std::to_string(font->charset)}) {
      Field(bytes, value);
    }
  }
  for (const auto& [key, value] : job.values) {
    Field(bytes, "value");
    pair(key.c_str(), value);
  }
  const OutputSettings output = OutputSettings::Of(job.output);
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    Field(bytes, row.text ? "output-text" : "output");
    pair(row.key, row.text ? output.Text(row.key) : std::to_string(output.Value(row.key)));
  }
  for (const std::string& entry : job.entries) pair("entry", entry);
  return bytes;
}

WorkerJob DecodeWorkerJob(const std::string& bytes) {
  WorkerJob job;
  OutputSettings output;
  Fields fields(bytes);
  while (fields.more()) {
    const std::string name = fields.next();
    if (name == "tab") job.operation = fields.next();
    else if (name == "recipe") job.recipe = fields.next();
    else if (name == "out") job.outputFolder = fields.next();
    else if (name == "workers") job.workers = size_t(std::max(1L, fields.number()));
    else if (name == "sandbox") job.sandbox = fields.number() != 0;
    else if (name == "stop-at-failure") job.stopAtFailure = fields.number() != 0;
    else if (name == "catalogs") job.catalogs = fields.next();
    else if (name == "language") job.language = fields.next();
    else if (name == "canvas") job.canvasColor = Color(fields.number());
    else if (name == "font") {
      FontDescription font;
      font.face = fields.next();
      font.pointSize = std::strtod(fields.next().c_str(), nullptr);
      font.pixelHeight = int(fields.number());
      font.weight = int(fields.number());
      font.italic = fields.number() != 0;
      font.underline = fields.number() != 0;
      font.strikeOut = fields.number() != 0;
      font.charset = int(fields.number());
      job.watermarkFont = font;
    } else if (name == "value") {
      std::string key = fields.next();
      job.values.emplace_back(std::move(key), fields.next());
    } else if (name == "output") {
      const std::string key = fields.next();
      output.Set(key, int(fields.number()));
    } else if (name == "output-text") {
      const std::string key = fields.next();
      output.SetText(key, fields.next());
    } else if (name == "entry") {
      job.entries.push_back(fields.next());
    } else {
      throw ConversionError("the worker's job has an unknown field '" + name + "'");
    }
  }
  job.output = output.Options();
  return job;
}

int RunBatchWorker(int in, int out) {
  // The worker goes when the window does.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  RecordWriter records(out);
  WorkerJob job;
  try {
    job = DecodeWorkerJob(ReadAll(in));
  } catch (const std::exception& error) {
    records.Write({"problem", error.what()});
    return kBatchUsageError;
  }
  UseLanguage(job.catalogs, job.language);
  SettingsValues values = SettingsValues::Defaults("");
  for (const auto& [key, value] : job.values) values.Set(key, value);
  const Operation* operation = job.recipe.empty() ? FindOperation(job.operation) : nullptr;
  std::optional<Recipe> recipe;
  if (!job.recipe.empty()) {
    try {
      recipe = ParseRecipe(job.recipe, "recipe");
    } catch (const std::exception& error) {
      records.Write({"problem", error.what()});
      return kBatchUsageError;
    }
  } else if (!operation) {
    records.Write({"problem", "no operation '" + job.operation + "'"});
    return kBatchUsageError;
  }
  // The output names as the window planned them (its checks passed there).
  std::shared_ptr<const OutputNamePlan> plan;
  try {
    if (UsesNamePlan(job.output)) {
      plan = PlanOutputNames(job.entries, job.outputFolder, values.Text("SearchFileFolder"), job.output);
    }
  } catch (const std::exception& error) {
    records.Write({"problem", error.what()});
    return kBatchAllHandled;
  }
  const NamePlanScope names(plan);
  JobContext context(values);
  context.output = job.output;
  context.canvasColor = job.canvasColor;
  context.watermarkFont = job.watermarkFont;
  RunSetUp run(job.entries, job.outputFolder, job.workers, job.output.nameClash);
  std::string problem;
  std::vector<std::unique_ptr<BatchJob>> jobs =
      recipe ? MakeWorkerRecipeJobs(*recipe, context, run.workerCount(), problem)
             : MakeWorkerJobs(*operation, context, run.workerCount(), problem);
  if (!problem.empty()) {
    records.Write({"problem", problem});
    return kBatchAllHandled;
  }
  std::vector<BatchJob*> workers;
  for (auto& made : jobs) workers.push_back(made.get());

  if (job.sandbox) {
    SandboxPlan plan = PlanOfRun(job.entries, job.outputFolder, values, job.catalogs);
    if (recipe) AddRecipeReadPlaces(plan, *recipe, job.outputFolder, job.catalogs);
    const SandboxOutcome outcome = ConfineRun(plan);
    records.Write({"confined", DescribeSandbox(outcome), outcome.complete() ? "1" : "0"});
  } else {
    records.Write({"confined", "not confined (the sandbox is off)", "0"});
  }
  // The window's thread must not wait behind the files for its turn on a core.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0) ::setpriority(PRIO_PROCESS, 0, std::min(nice + 1, 19));

  std::atomic<bool> failed{false};
  RunHooks hooks;
  hooks.budget = &run.budget;
  hooks.stopRequested = [&] { return BatchStopSignal() != 0 || (job.stopAtFailure && failed.load()); };
  hooks.fewerWorkers = [](size_t started, size_t wanted, const std::string& reason) {
    std::fprintf(stderr, "tessaly: only %zu of %zu worker threads could start (%s)\n", started, wanted,
                 reason.c_str());
  };
  hooks.beforeEntry = [&](size_t index, const std::string&) {
    records.Write({"start", std::to_string(index)});
    return true;
  };
  hooks.afterEntry = [&](size_t index, const std::string&, const EntryResult& result) {
    if (result.status == EntryStatus::kFailed) failed = true;
    records.Write({"end", std::to_string(index), StatusName(result.status), result.error, result.output});
  };
  RunEntries(workers, job.entries, run.groups, job.outputFolder, hooks);
  jobs.clear();
  try {
    run.flush.Finish();  // what the run wrote is on disk before the window is told it ended
  } catch (const std::exception& error) {
    records.Write({"problem", error.what()});
  }
  return kBatchAllHandled;
}

// ---- the window's side ----

WorkerProcess::WorkerProcess(const std::string& program, const WorkerJob& job) {
  // A worker that ends before it read its job must not end the window with it.
  static const bool ignoring = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoring;
  auto fail = [&](int error) {
    throw FileError("Cannot start the worker \"" + program + "\". " + std::strerror(error));
  };
  int jobPipe[2], resultPipe[2];
  if (::pipe2(jobPipe, O_CLOEXEC) != 0) fail(errno);
  if (::pipe2(resultPipe, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(jobPipe[0]);
    ::close(jobPipe[1]);
    fail(error);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, jobPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, resultPipe[1], STDOUT_FILENO);
  std::string path = program, mode = "--worker";
  char* argv[] = {path.data(), mode.data(), nullptr};
  const int error = posix_spawn(&child_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(jobPipe[0]);
  ::close(resultPipe[1]);
  if (error != 0) {
    ::close(jobPipe[1]);
    ::close(resultPipe[0]);
    child_ = 0;
    fail(error);
  }
  results_ = resultPipe[0];
  // The worker reads its whole job before it writes anything back, so this cannot wait on it.
  const std::string bytes = EncodeWorkerJob(job);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(jobPipe[1], bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // the worker ended; Follow tells how
    done += size_t(written);
  }
  ::close(jobPipe[1]);
}

WorkerProcess::~WorkerProcess() {
  if (results_ >= 0) ::close(results_);
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

WorkerEnd WorkerProcess::Follow(const WorkerEvents& events, const std::function<bool()>& stopRequested) {
  WorkerEnd end;
  std::vector<bool> open;  // started and not ended
  auto mark = [&](size_t index, bool started) {
    if (index >= open.size()) open.resize(index + 1, false);
    open[index] = started;
  };
  std::vector<std::string> fields;
  std::string pending;
  bool stopAsked = false;
  // Takes the complete records among `fields`.
  auto take = [&] {
    size_t used = 0;
    for (;;) {
      if (used >= fields.size()) break;
      const std::string& kind = fields[used];
      const size_t count = kind == "confined" || kind == "end" ? (kind == "end" ? 4 : 2) : 1;
      if (fields.size() - used < count + 1) break;
      const auto field = [&](size_t i) -> const std::string& { return fields[used + 1 + i]; };
      const size_t index = size_t(std::strtoull(field(0).c_str(), nullptr, 10));
      if (kind == "confined") {
        if (events.confined) events.confined(field(0), field(1) == "1");
      } else if (kind == "start") {
        mark(index, true);
        if (events.started) events.started(index);
      } else if (kind == "end") {
        mark(index, false);
        if (events.ended) {
          EntryResult result{StatusOf(field(1)), field(2)};
          result.output = field(3);
          events.ended(index, result);
        }
      } else if (kind == "problem") {
        if (end.problem.empty()) end.problem = field(0);
      }
      used += count + 1;
    }
    fields.erase(fields.begin(), fields.begin() + long(used));
  };
  char buffer[65536];
  for (;;) {
    if (!stopAsked && stopRequested && stopRequested()) {
      stopAsked = true;
      ::kill(child_, SIGTERM);
    }
    pollfd ready{results_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 20);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t got = ::read(results_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the worker closed its end: it has ended
    pending.append(buffer, size_t(got));
    for (size_t nul; (nul = pending.find('\0')) != std::string::npos;) {
      fields.push_back(pending.substr(0, nul));
      pending.erase(0, nul + 1);
    }
    take();
  }
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = 0;
  for (size_t i = 0; i < open.size(); ++i) {
    if (open[i]) end.unfinished.push_back(i);
  }
  // A stop asked for before the worker could catch it ends it by the signal, before any file.
  const bool stopped = stopAsked && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
  const bool clean = stopped || (WIFEXITED(status) && (WEXITSTATUS(status) == kBatchAllHandled ||
                                                       WEXITSTATUS(status) == kBatchUsageError));
  if (!clean || !end.unfinished.empty()) {
    const std::string how = WIFSIGNALED(status)
                                ? std::string("signal ") + std::to_string(WTERMSIG(status)) + ", " +
                                      strsignal(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status));
    if (end.problem.empty()) end.problem = "the run's worker process ended unexpectedly (" + how + ")";
  }
  return end;
}

}  // namespace tessaly
