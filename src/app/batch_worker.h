#pragma once
// The window's automatic runs are handled in a process of their own, tessaly-batch --worker,
// confined as tessaly-batch confines itself: a picture opened from the window can reach no more
// than one given to the runner. The window hands the worker the job it made (the settings values
// as its controls hold them, the output options, what its tab adds) and the list; the worker
// makes the same jobs through the operation's declaration, so the files are the same bytes, and
// tells the window each file's start and end as they happen.
//
// Both directions are NUL-terminated fields. The job: pairs of a name and a value ("tab" or "recipe",
// "out", "workers", "sandbox", "stop-at-failure", "language", "catalogs", "canvas", "font" with
// its eight fields, "value" KEY VALUE, "output" KEY VALUE, "entry" PATH, and "answers" FD when
// the run asks the window about files), ending with the end of the input. The records back:
// "confined" DESCRIPTION COMPLETE, "start" INDEX, "warning" INDEX TEXT (what the entry's result
// lost, "only the first frame was kept"; before its end), "end" INDEX STATUS ERROR OUTPUT REPLACED (the
// file the entry put in place, or ""; the index of the earlier entry of the run whose output it
// replaced, or ""), "problem" MESSAGE (a job that could not be made or prepared, or a
// flush that failed), and "ask" INDEX KIND SOURCE COUNT FIELD… LENGTH followed by the LENGTH
// bytes of a picture (AppendBitmap, picture_wire.h): a file in a manual mode asks the window
// ("crop": X Y WIDTH HEIGHT SCALE NAME NAME-ASKED with the picture at the display scale;
// "rotation": CURRENT with the chooser's thumbnail), decoded here, confined, so the window reads
// nothing of the file. The window answers on FD: "answer" COUNT FIELD… ("crop": X Y NAME; "rotation":
// INDEX), or "stop" 0: the file is left not started and no other starts.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/photo_data.h"
#include "operations/batch_engine.h"
#include "operations/crop.h"
#include "platform/bitmap.h"
#include "platform/color.h"
#include "platform/text_render.h"

namespace tessaly {

struct WorkerJob {
  std::string operation;  // the operation's --tab name; empty for a recipe
  std::string recipe;     // the recipe's text (RecipeText) run instead of an operation, or empty
  std::vector<std::pair<std::string, std::string>> values;  // every setting, as the controls hold it
  OutputOptions output;
  Color canvasColor = clWhite;
  std::optional<FontDescription> watermarkFont;
  std::string outputFolder;
  std::vector<std::string> entries;
  size_t workers = 1;
  bool sandbox = true;
  bool stopAtFailure = true;  // the window's rule: a failed file starts no other
  std::string catalogs;       // the data folder and code of the interface language
  std::string language;
  // The worker's descriptor the window's answers come on, or -1: no file is asked about (the
  // manual modes run as automatic). With answers the run takes one file at a time.
  int answers = -1;
};

// The descriptor a window's worker reads its answers on.
constexpr int kWorkerAnswersFd = 3;

// A question of a file in a manual mode, as the window receives it.
struct WorkerAsk {
  enum class Kind { kCrop, kRotation };
  Kind kind = Kind::kCrop;
  size_t index = 0;      // the entry asked about
  std::string source;    // its path
  CropConfirmRequest crop;  // kCrop: the request (its `shown` left for the caller to point at `picture`)
  int current = 0;       // kRotation: the index current in the run
  Bitmap picture;        // kCrop: the picture at the display scale; kRotation: the thumbnail
};

// The window's answer.
struct WorkerAnswer {
  bool stop = false;  // the run is being stopped: this file is left not started, no other starts
  CropConfirmAnswer crop;
  int rotation = 0;
};

// The job as the worker reads it, and back. DecodeWorkerJob throws ConversionError for input
// that is not a job.
std::string EncodeWorkerJob(const WorkerJob& job);
WorkerJob DecodeWorkerJob(const std::string& bytes);

// tessaly-batch --worker: reads the job from `in` to its end, makes and prepares the jobs,
// confines itself (unless the job says not to), handles the entries and writes the records to
// `out`. Stops as RequestBatchStop asks, like the runner. Returns the exit status: 0 after the
// run (failed files are records), 2 when the job could not be read.
int RunBatchWorker(int in, int out);

// What the window learns from its worker.
struct WorkerEvents {
  std::function<void(const std::string& description, bool complete)> confined;
  std::function<void(size_t index)> started;
  std::function<void(size_t index, const EntryResult& result)> ended;
  // A file's question (on the following thread; the worker waits for the answer). None: "stop".
  std::function<WorkerAnswer(const WorkerAsk& ask)> asked;
};

// How the worker ended: `problem` is the message of a job that could not be made or prepared,
// or says that the process ended unexpectedly; empty after a run to its end (failed files are
// in the events).
struct WorkerEnd {
  std::string problem;
  // Entries started whose end never came (the process ended under them), in list order.
  std::vector<size_t> unfinished;
};

// A worker process handling one run.
class WorkerProcess {
 public:
  // Starts `program --worker` with `job` on its standard input (and, when job.answers is set, a
  // pipe for the answers on that descriptor of the worker). Throws FileError
  // "Cannot start the worker \"<program>\". <reason>" when it cannot be started.
  WorkerProcess(const std::string& program, const WorkerJob& job);
  ~WorkerProcess();  // a worker still running is ended
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Reports the worker's records through `events` until it ends, asking it once to stop (the
  // files in hand finish, no other starts) as soon as `stopRequested` holds; that is polled
  // about every 20 ms. Call once.
  WorkerEnd Follow(const WorkerEvents& events, const std::function<bool()>& stopRequested);
  // A stop ends the worker at once instead (for a result nobody waits for any more: a worker
  // caught in a decoder would never finish its file).
  void EndAtOnceOnStop() { endAtOnce_ = true; }

 private:
  bool endAtOnce_ = false;
  pid_t child_ = 0;
  int results_ = -1;  // the read end of the worker's standard output
  int answers_ = -1;  // the write end of the worker's answers, when the job asks
};

}  // namespace tessaly
