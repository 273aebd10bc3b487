#pragma once
// Writing whole files so that a target is replaced only by a completely written file: the data
// goes to a temporary file beside the target, is flushed to disk and then renamed over it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// Writes `size` bytes at `data` to `path`, replacing any file there only once everything has been
// written and flushed (temporary file in the same folder, fsync, rename). A replaced file keeps
// its permissions; a new one gets the usual ones (0666 less the umask).
// Throws FileError "Cannot create file \"<path>\". <reason>" when the folder is missing or not
// writable, the disk is full, or any step fails; the temporary file is then removed and an old
// file at `path` stays as it was.
void WriteFileAtomic(const std::string& path, const void* data, size_t size);
// The same for a byte vector.
void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data);

// The same safe write for data produced in pieces (an encoder's output), so the whole file never
// has to be held in memory: the temporary file is created at construction, pieces are appended,
// and Commit flushes and renames it over the target. A writer destroyed without a successful
// Commit removes its temporary file; the target stays as it was.
class AtomicFileWriter {
 public:
  // Creates the temporary file beside `path`. Throws FileError as WriteFileAtomic does.
  explicit AtomicFileWriter(std::string path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Appends `size` bytes. Never throws (encoders call it from inside C libraries); returns false
  // once a write has failed, and Commit then reports that failure.
  bool Append(const void* data, size_t size) noexcept;
  // Writes `size` bytes over bytes appended before, from `offset` (an encoder going back to fill
  // in an offset in its header); a range past what was appended fails. Never throws; returns
  // false once a write has failed.
  bool WriteAt(uint64_t offset, const void* data, size_t size) noexcept;
  // Flushes, closes and renames the file over the target. Throws FileError "Cannot create file
  // \"<path>\". <reason>" for a failed Append or step; the temporary file is then removed.
  void Commit();
  // True once an Append has failed.
  bool failed() const { return error_ != 0; }

 private:
  [[noreturn]] void Fail(int error);
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool replaces_ = false;  // a file existed at the path when the writer was made
  size_t written_ = 0;
  int error_ = 0;
};

// Removes from `folder` the temporary files of safe writes whose process is gone (a run that was
// killed half-way): hidden names ".tessaly-<process id>-<start time>-<n>.tmp" owned by this user,
// whose process id is not running or now belongs to a process started at another time; and such
// a process's staging folders (MakeStagingFolder) with the plain files in them. Files of writers
// still at work and every other name are left alone. Returns the number of names removed.
size_t RemoveStaleTemporaries(const std::string& folder);

// Makes a private folder in `parent` for files this process stages for its run (a picture read
// from standard input): ".tessaly-stdin-<process id>-<start time>-XXXXXX", so that a later run
// in that folder removes it if this process is killed before it does. Returns its path; throws
// FileError "no staging folder can be made in '<parent>': <reason>".
std::string MakeStagingFolder(const std::string& parent);

// How the files written under one folder are flushed to disk while an object of this class lives.
// kRunOutput, for a run's output folder (its stale temporary files are removed first, see
// RemoveStaleTemporaries): every file is flushed by the writer that made it, before its rename
// (so the workers of a run flush their own files side by side, and nothing else on the file
// system is waited for); the folder entry of a file written to a new name is flushed once, by
// Finish, for all of them. A file that replaces an existing one also has the folder flushed right
// after its rename: the picture it replaces must never be lost. The writes stay atomic. Objects
// for several folders may live at once; they are safe to use from any thread.
class DeferredFlush {
 public:
  enum class Kind { kRunOutput };
  DeferredFlush(const std::string& folder, Kind kind);
  ~DeferredFlush();  // ends the deferral; flushes what Finish did not
  DeferredFlush(const DeferredFlush&) = delete;
  DeferredFlush& operator=(const DeferredFlush&) = delete;

  // Flushes the folder entries of the files written to new names under the folder (kRunOutput).
  // Throws FileError "Cannot write the files in \"<folder>\" to disk. <reason>" when the system
  // reports that the flush failed.
  void Finish();

 private:
  std::string folder_;
  Kind kind_;
  bool pending_ = false;
};

// What a write to `path` flushes on its own under the DeferredFlush objects alive now;
// `replacesFile` tells that a file exists at `path`.
struct FlushSteps {
  bool data;    // the file's contents, before the rename
  bool folder;  // the folder entry, after the rename
  bool operator==(const FlushSteps&) const = default;
};
FlushSteps FlushStepsFor(const std::string& path, bool replacesFile);

// The files that AtomicFileWriter::Commit puts in place on the calling thread while an object of
// this class lives there, in the order written (a runner learns what one entry wrote without the
// operation having to say). Objects may nest; the innermost one collects.
class CommitLog {
 public:
  CommitLog();
  ~CommitLog();
  CommitLog(const CommitLog&) = delete;
  CommitLog& operator=(const CommitLog&) = delete;
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  friend class AtomicFileWriter;
  std::vector<std::string> paths_;
  CommitLog* outer_;
};

// An open regular file and the size it had when it was opened.
struct OpenedFile {
  int fd = -1;
  uint64_t size = 0;
};

// Opens `path` for reading, following symbolic links, without ever waiting: a named pipe, a
// device, a socket or a folder is refused at once (a pipe with no writer would block the open,
// a device such as /dev/zero never ends). The caller closes the descriptor.
// Throws FileError "Cannot open file \"<path>\". <reason>", the reason naming what the path is
// when it is no regular file ("It is a named pipe, not a regular file.").
OpenedFile OpenRegularFile(const std::string& path);

// Reads the whole file at `path`, at most the size it had when opened (a file that grows while
// it is read is cut there). Throws FileError as OpenRegularFile does, or naming the read error.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Everything `fd` (a pipe: a worker's job, a decoder's request) gives until its end or an error.
std::string ReadToEnd(int fd);

// Test seam: before each block is written, `fault(bytesWrittenSoFar)` is asked; when it returns
// true the write fails there as if the disk were full. An empty function switches faults off.
void SetWriteFaultForTesting(std::function<bool(size_t bytesWritten)> fault);

}  // namespace tessaly
