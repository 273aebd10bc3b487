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
#include <stdexcept>
#include <vector>

#include "app/batch_cli.h"
#include "app/language.h"
#include "app/operation_registry.h"
#include "app/recipe.h"
#include "app/output_settings.h"
#include "app/run_sandbox.h"
#include "app/settings_table.h"
#include "dialogs/preview.h"
#include "dialogs/rotaview.h"
#include "imaging/image_file.h"
#include "imaging/memory_budget.h"
#include "imaging/output_names.h"
#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/picture_wire.h"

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
  // The fields, then `payload` as it is (an ask's pixels).
  void Write(const std::vector<std::string>& fields, const std::string& payload = {}) {
    std::string record;
    for (const std::string& field : fields) Field(record, field);
    record += payload;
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

// ---- a manual-mode file's questions ----

// What ends a file whose question the window answered with "stop".
class StoppedByTheWindow : public std::runtime_error {
 public:
  StoppedByTheWindow() : std::runtime_error("the run was stopped") {}
};

// The window's answers: records of a name, a count and that many fields.
class AnswerReader {
 public:
  explicit AnswerReader(int fd) : fd_(fd) {}
  // The next answer's fields after its name ("stop" gives none and `stop` true); nullopt when
  // the window closed its end or sent what is not an answer.
  std::optional<std::vector<std::string>> Next(bool& stop) {
    const std::optional<std::string> name = NextField();
    const std::optional<std::string> count = NextField();
    if (!name || !count || (*name != "answer" && *name != "stop")) return std::nullopt;
    stop = *name == "stop";
    std::vector<std::string> fields;
    for (long i = 0, n = std::strtol(count->c_str(), nullptr, 10); i < n && i < 16; ++i) {
      std::optional<std::string> field = NextField();
      if (!field) return std::nullopt;
      fields.push_back(std::move(*field));
    }
    return fields;
  }

 private:
  std::optional<std::string> NextField() {
    for (;;) {
      const size_t nul = pending_.find('\0');
      if (nul != std::string::npos) {
        std::string field = pending_.substr(0, nul);
        pending_.erase(0, nul + 1);
        return field;
      }
      char buffer[4096];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;  // the stop signal: the answer still comes
      if (got <= 0) return std::nullopt;
      pending_.append(buffer, size_t(got));
    }
  }

  int fd_;
  std::string pending_;
};

// The questions the manual modes put for each file, sent to the window: the picture the dialog
// shows is decoded here, in the confined worker, and handed over as pixels; the worker waits for
// the answer. One file at a time (the run has one thread).
class WorkerAsks : public JobDialogs {
 public:
  // `output`: the job's output options, which the pictures shown are loaded with.
  WorkerAsks(RecordWriter& records, int answers, const OutputOptions& output)
      : records_(records), answers_(answers), output_(output) {}

  void Begin(size_t index, const std::string& entry) {
    index_ = index;
    entry_ = entry;
  }
  // The window said "stop" (or is gone): this file and every later one.
  bool stopped() const { return stopped_; }
  bool StoppedAt(size_t index) const { return stopped_ && stoppedAt_ == index; }

  CropConfirmAnswer ConfirmCrop(const CropConfirmRequest& request) override {
    // A recipe's step runs on an intermediate copy: the recipe names the output, not the dialog.
    const bool nameAsked = request.sourcePath == entry_;
    const Bitmap shown = LoadShownPicture(request.sourcePath, request.scale, output_);
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.9g", double(request.scale));
    const std::vector<std::string> answer =
        Ask("crop",
            {std::to_string(request.rect.x), std::to_string(request.rect.y), std::to_string(request.rect.width),
             std::to_string(request.rect.height), scale, request.offeredName, nameAsked ? "1" : "0"},
            shown);
    if (answer.size() != 3) throw FileError("the window's answer is not a crop's");
    return {int(std::strtol(answer[0].c_str(), nullptr, 10)), int(std::strtol(answer[1].c_str(), nullptr, 10)),
            nameAsked ? answer[2] : request.offeredName};
  }

  int ChooseRotation(int current, const std::string& source) override {
    Bitmap picture;
    if (IsKnownExt(ExtractFileExt(source))) LoadBitmapByExt(source, picture, output_);
    const std::vector<std::string> answer = Ask("rotation", {std::to_string(current)}, MakeThumbnail(picture));
    if (answer.size() != 1) throw FileError("the window's answer is not a rotation's");
    return int(std::strtol(answer[0].c_str(), nullptr, 10));
  }

 private:
  std::vector<std::string> Ask(const char* kind, const std::vector<std::string>& fields, const Bitmap& picture) {
    if (stopped_) throw StoppedByTheWindow();
    std::vector<std::string> record = {"ask", std::to_string(index_), kind, entry_, std::to_string(fields.size())};
    record.insert(record.end(), fields.begin(), fields.end());
    std::string pixels;
    AppendBitmap(pixels, picture);
    record.push_back(std::to_string(pixels.size()));
    records_.Write(record, pixels);
    bool stop = false;
    std::optional<std::vector<std::string>> answer = answers_.Next(stop);
    if (!answer || stop) {
      stopped_ = true;
      stoppedAt_ = index_;
      if (!answer) throw FileError("the window gave no answer about the file");
      throw StoppedByTheWindow();
    }
    return std::move(*answer);
  }

  RecordWriter& records_;
  AnswerReader answers_;
  OutputOptions output_;
  size_t index_ = 0;
  std::string entry_;
  bool stopped_ = false;
  size_t stoppedAt_ = 0;
};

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
  if (job.answers >= 0) pair("answers", std::to_string(job.answers));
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
    } else if (name == "answers") {
      job.answers = int(fields.number());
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
    job = DecodeWorkerJob(ReadToEnd(in));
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
  // A run that asks the window about files takes them one at a time, in list order.
  std::optional<WorkerAsks> asks;
  if (job.answers >= 0) {
    asks.emplace(records, job.answers, job.output);
    context.dialogs = &*asks;
    job.workers = 1;
  }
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
  hooks.stopRequested = [&] {
    return BatchStopSignal() != 0 || (job.stopAtFailure && failed.load()) || (asks && asks->stopped());
  };
  hooks.fewerWorkers = [](size_t started, size_t wanted, const std::string& reason) {
    std::fprintf(stderr, "tessaly: only %zu of %zu worker threads could start (%s)\n", started, wanted,
                 reason.c_str());
  };
  hooks.beforeEntry = [&](size_t index, const std::string& entry) {
    if (asks) asks->Begin(index, entry);
    records.Write({"start", std::to_string(index)});
    return true;
  };
  hooks.afterEntry = [&](size_t index, const std::string&, const EntryResult& result) {
    // A file the window stopped at its question was never handled.
    if (asks && asks->StoppedAt(index) && result.status == EntryStatus::kFailed) {
      records.Write({"end", std::to_string(index), StatusName(EntryStatus::kNotStarted), "", "", ""});
      return;
    }
    if (result.status == EntryStatus::kFailed) failed = true;
    // What the result lost ("only the first frame was kept"), each before the entry's end.
    for (const std::string& warning : result.warnings) records.Write({"warning", std::to_string(index), warning});
    records.Write({"end", std::to_string(index), StatusName(result.status), result.error, result.output,
                   result.replacedOutputOf ? std::to_string(*result.replacedOutputOf) : ""});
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
  int jobPipe[2], resultPipe[2], answerPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {jobPipe[0], jobPipe[1], resultPipe[0], resultPipe[1], answerPipe[0], answerPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (::pipe2(jobPipe, O_CLOEXEC) != 0) fail(errno);
  resultPipe[0] = resultPipe[1] = -1;
  if (::pipe2(resultPipe, O_CLOEXEC) != 0 || (job.answers >= 0 && ::pipe2(answerPipe, O_CLOEXEC) != 0)) {
    const int error = errno;
    closeAll();
    fail(error);
  }
  // A descriptor already at the worker's number would keep its close-on-exec through the dup.
  if (job.answers >= 0 && answerPipe[0] == job.answers) {
    const int moved = ::fcntl(answerPipe[0], F_DUPFD_CLOEXEC, job.answers + 1);
    ::close(answerPipe[0]);
    answerPipe[0] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, jobPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, resultPipe[1], STDOUT_FILENO);
  if (job.answers >= 0) posix_spawn_file_actions_adddup2(&actions, answerPipe[0], job.answers);
  std::string path = program, mode = "--worker";
  char* argv[] = {path.data(), mode.data(), nullptr};
  const int error = posix_spawn(&child_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    child_ = 0;
    closeAll();
    fail(error);
  }
  ::close(jobPipe[0]);
  ::close(resultPipe[1]);
  if (answerPipe[0] >= 0) ::close(answerPipe[0]);
  results_ = resultPipe[0];
  answers_ = answerPipe[1];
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
  if (answers_ >= 0) ::close(answers_);
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

namespace {

// The fields of the records at the start of `bytes`, from `at` on: nullopt while a record is
// incomplete; a number that is none throws ConversionError.
struct RecordReader {
  const std::string& bytes;
  size_t at;
  std::optional<std::string> field() {
    const size_t nul = bytes.find('\0', at);
    if (nul == std::string::npos) return std::nullopt;
    std::string text = bytes.substr(at, nul - at);
    at = nul + 1;
    return text;
  }
  std::optional<long long> number() {
    std::optional<std::string> text = field();
    if (!text) return std::nullopt;
    char* stop = nullptr;
    errno = 0;
    const long long value = std::strtoll(text->c_str(), &stop, 10);
    if (text->empty() || *stop != '\0' || errno != 0) throw ConversionError("not a number");
    return value;
  }
};

// The question after an "ask" field, once all of it (its pixels too) has come; nullopt while
// incomplete. Throws ConversionError or ImageReadError for what is no question: nothing of it is
// trusted beyond what is checked here.
std::optional<WorkerAsk> ReadAsk(RecordReader& in) {
  const std::optional<long long> index = in.number();
  const std::optional<std::string> kind = in.field(), source = in.field();
  const std::optional<long long> count = in.number();
  if (!count) return std::nullopt;
  if (*count < 0 || *count > 16) throw ConversionError("too many fields");
  std::vector<std::string> values;
  for (long long i = 0; i < *count; ++i) {
    std::optional<std::string> value = in.field();
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
  }
  const std::optional<long long> length = in.number();
  if (!length) return std::nullopt;
  if (*length < 0 || uint64_t(*length) > MaxDecodedPictureBytes() + 4096) throw ConversionError("too many pixels");
  if (in.bytes.size() - in.at < size_t(*length)) return std::nullopt;
  WorkerAsk ask;
  const std::string picture = in.bytes.substr(in.at, size_t(*length));
  size_t read = 0;
  ask.picture = ReadBitmapAt(picture, read);
  if (read != picture.size()) throw ConversionError("more bytes than the picture");
  in.at += size_t(*length);
  ask.index = size_t(*index);
  ask.source = *source;
  auto number = [&](size_t i) { return int(std::strtol(values[i].c_str(), nullptr, 10)); };
  if (*kind == "crop" && values.size() == 7) {
    ask.kind = WorkerAsk::Kind::kCrop;
    ask.crop.rect = {number(0), number(1), number(2), number(3)};
    ask.crop.scale = std::strtof(values[4].c_str(), nullptr);
    ask.crop.sourcePath = ask.source;
    ask.crop.offeredName = values[5];
    ask.crop.nameAsked = values[6] == "1";
  } else if (*kind == "rotation" && values.size() == 1) {
    ask.kind = WorkerAsk::Kind::kRotation;
    ask.current = number(0);
  } else {
    throw ConversionError("an unknown question");
  }
  return ask;
}

// The record of the window's `answer` to `ask`.
std::string AnswerRecord(const WorkerAsk& ask, const WorkerAnswer& answer) {
  std::string record;
  if (answer.stop) {
    Field(record, "stop");
    Field(record, "0");
    return record;
  }
  const std::vector<std::string> fields =
      ask.kind == WorkerAsk::Kind::kCrop
          ? std::vector<std::string>{std::to_string(answer.crop.x), std::to_string(answer.crop.y), answer.crop.fileName}
          : std::vector<std::string>{std::to_string(answer.rotation)};
  Field(record, "answer");
  Field(record, std::to_string(fields.size()));
  for (const std::string& field : fields) Field(record, field);
  return record;
}

}  // namespace

WorkerEnd WorkerProcess::Follow(const WorkerEvents& events, const std::function<bool()>& stopRequested) {
  WorkerEnd end;
  std::vector<bool> open;  // started and not ended
  auto mark = [&](size_t index, bool started) {
    if (index >= open.size()) open.resize(index + 1, false);
    open[index] = started;
  };
  std::string pending;
  // The warnings of entries not ended yet; a worker that sends more than any entry could have
  // (a few each) is not followed into memory without end.
  constexpr size_t kWarningsKept = 4096;
  std::vector<std::pair<size_t, std::string>> warned;
  bool stopAsked = false;
  bool garbled = false;  // the worker sent what is no record: it is ended
  // Answers `ask` on the answers pipe: the window's answer, or "stop" without one.
  auto answer = [&](const WorkerAsk& ask) {
    WorkerAnswer given;
    given.stop = true;
    if (events.asked) given = events.asked(ask);
    const std::string record = AnswerRecord(ask, given);
    for (size_t done = 0; answers_ >= 0 && done < record.size();) {
      const ssize_t written = ::write(answers_, record.data() + done, record.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;  // the worker ended; its end tells how
      done += size_t(written);
    }
  };
  // Takes the complete records at the start of `pending`.
  auto take = [&] {
    size_t used = 0;
    for (;;) {
      RecordReader in{pending, used};
      const std::optional<std::string> kind = in.field();
      if (!kind) break;
      if (*kind == "ask") {
        const std::optional<WorkerAsk> ask = ReadAsk(in);
        if (!ask) break;
        used = in.at;
        answer(*ask);
        continue;
      }
      const size_t count = *kind == "confined" || *kind == "warning" ? 2 : *kind == "end" ? 5 : 1;
      std::vector<std::string> fields;
      for (std::optional<std::string> field; fields.size() < count && (field = in.field());)
        fields.push_back(std::move(*field));
      if (fields.size() < count) break;
      const size_t index = size_t(std::strtoull(fields[0].c_str(), nullptr, 10));
      if (*kind == "confined") {
        if (events.confined) events.confined(fields[0], fields[1] == "1");
      } else if (*kind == "start") {
        mark(index, true);
        if (events.started) events.started(index);
      } else if (*kind == "warning") {
        if (warned.size() < kWarningsKept) warned.emplace_back(index, fields[1]);
      } else if (*kind == "end") {
        mark(index, false);
        if (events.ended) {
          EntryResult result;
          for (auto& [of, warning] : warned) {
            if (of == index) result.warnings.push_back(std::move(warning));
          }
          std::erase_if(warned, [index](const auto& w) { return w.first == index; });
          result.status = StatusOf(fields[1]);
          result.error = fields[2];
          result.output = fields[3];
          if (!fields[4].empty()) result.replacedOutputOf = size_t(std::strtoull(fields[4].c_str(), nullptr, 10));
          events.ended(index, result);
        }
      } else if (*kind == "problem") {
        if (end.problem.empty()) end.problem = fields[0];
      }
      used = in.at;
    }
    pending.erase(0, used);
  };
  char buffer[65536];
  for (;;) {
    if (!stopAsked && stopRequested && stopRequested()) {
      stopAsked = true;
      ::kill(child_, endAtOnce_ ? SIGKILL : SIGTERM);
    }
    pollfd ready{results_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 20);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t got = ::read(results_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the worker closed its end: it has ended
    pending.append(buffer, size_t(got));
    try {
      take();
    } catch (const std::exception&) {
      garbled = true;
      ::kill(child_, SIGKILL);
      break;
    }
  }
  if (garbled) end.problem = "the run's worker process sent what is not a record; it was ended";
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
