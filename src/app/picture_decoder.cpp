#include "app/picture_decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/output_settings.h"
#include "app/run_sandbox.h"
#include "imaging/image_file.h"
#include "imaging/preview.h"
#include "operations/filesize.h"
#include "platform/decode_limit.h"
#include "platform/errors.h"
#include "platform/file_write.h"
#include "platform/picture_wire.h"
#include "platform/sandbox.h"

extern char** environ;

namespace tessaly {

namespace {

// The descriptors the decoder finds its file, the folder a save writes in and the memory file it
// writes the picture into on.
constexpr int kFileDescriptor = 3;
constexpr int kFolderDescriptor = 4;
constexpr int kPictureDescriptor = 5;

void Field(std::string& bytes, const std::string& text) {
  bytes += text;
  bytes += '\0';
}

// The NUL-ended fields of a request or a reply, and the raw bytes of a picture among them.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
  bool more() const { return at_ < bytes_.size(); }
  std::string next() {
    const size_t end = bytes_.find('\0', at_);
    if (end == std::string::npos) throw ImageReadError("the decoder's message is cut short");
    std::string field(bytes_.substr(at_, end - at_));
    at_ = end + 1;
    return field;
  }
  long long number() {
    const std::string text = next();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) {
      throw ImageReadError("the decoder's message has '" + text + "' for a number");
    }
    return value;
  }
  size_t& at() { return at_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

bool WriteAll(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += size_t(written);
  }
  return true;
}

// The error of a reply, thrown as the decoding in this process would have thrown it.
[[noreturn]] void ThrowReplied(const std::string& kind, const std::string& message) {
  if (kind == "file") throw FileError(message);
  if (kind == "conversion") throw ConversionError(message);
  if (kind == "memory") throw std::bad_alloc();
  throw ImageReadError(message);
}

std::string ErrorKind(const std::exception& error) {
  if (dynamic_cast<const FileError*>(&error)) return "file";
  if (dynamic_cast<const ConversionError*>(&error)) return "conversion";
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "memory";
  return "read";
}

// The decoding a request asks for, done here; the reply's picture bytes. A bitmap's rows (nearly
// all of a photo's bytes) are not copied into them but written to `rows` straight from the
// picture, after the bytes returned.
std::string DecodeAsAsked(int rows, const std::string& kind, const std::string& path, int code, int quality,
                          float scale, const OutputOptions& options) {
  std::string reply;
  // `bitmap` after what `reply` holds so far.
  auto put = [&](const Bitmap& bitmap) {
    AppendBitmapHeader(reply, bitmap);
    if (!WriteAll(rows, reply) ||
        !WriteAll(rows, std::string_view(reinterpret_cast<const char*>(bitmap.data()), size_t(BitmapRows(bitmap))))) {
      throw ImageReadError(std::string("the decoded picture could not be handed over: ") + std::strerror(errno));
    }
    reply.clear();
  };
  if (kind == "bitmap") {
    Bitmap bitmap;
    LoadBitmapByExt(path, bitmap, options);
    put(bitmap);
  } else if (kind == "preview") {
    int width = 0, height = 0;
    const Bitmap shown = LoadPreviewPicture(path, scale, options, width, height);
    Field(reply, std::to_string(width));
    Field(reply, std::to_string(height));
    put(shown);
  } else if (kind == "kit") {
    KitImage picture;
    const bool loaded = LoadKitPicture(path, code, picture, options);
    Field(reply, loaded ? "1" : "0");
    AppendKitImage(reply, picture);
  } else if (kind == "rgba") {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    const bool has = LoadRgbaByExt(path, rgba, width, height, options);
    Field(reply, has ? "1" : "0");
    AppendRgba(reply, rgba, width, height);
  } else if (kind == "requantized") {
    Bitmap picture;
    int64_t bytes = -1;
    const bool done = RequantizedPreview(path, quality, picture, bytes, options);
    Field(reply, done ? "1" : "0");
    Field(reply, std::to_string(bytes));
    AppendBitmap(reply, picture);
  } else {
    throw ImageReadError("the decoder was asked for '" + kind + "'");
  }
  return reply;
}

int64_t NowMs() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string EndedHow(int status) {
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// A file descriptor closed when it goes.
struct Closing {
  int fd = -1;
  ~Closing() {
    if (fd >= 0) ::close(fd);
  }
};

// `fd` moved above the descriptors a decoder is handed its own on (dup2 onto itself would leave
// it closed on exec, and onto another's would lose that one); -1 stays -1.
int AboveDecoderDescriptors(int fd) {
  if (fd < 0 || fd > kPictureDescriptor) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

}  // namespace

// ---- the decoder's side ----

int RunPictureDecoder(int in, int out, int file) {
  // The decoder goes when the window does.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string kind, path, extension, target;
  Bitmap picture;  // what a save writes
  int code = 0, quality = 0;
  float scale = 1;
  bool sandbox = true;
  OutputSettings output;
  try {
    const std::string request = ReadToEnd(in);
    FieldReader fields(request);
    while (fields.more()) {
      const std::string name = fields.next();
      if (name == "kind") kind = fields.next();
      else if (name == "path") path = fields.next();
      else if (name == "code") code = int(fields.number());
      else if (name == "quality") quality = int(fields.number());
      else if (name == "scale") scale = std::bit_cast<float>(uint32_t(fields.number()));
      else if (name == "sandbox") sandbox = fields.number() != 0;
      else if (name == "limit") SetMaxDecodedPictureBytes(uint64_t(fields.number()));
      else if (name == "extension") extension = fields.next();
      else if (name == "target") target = fields.next();
      else if (name == "picture") {
        const long long length = fields.number();
        const size_t end = fields.at() + size_t(length);
        picture = ReadBitmapAt(request, fields.at());
        if (length < 0 || fields.at() != end) throw ConversionError("the decoder's request has a picture cut short");
      }
      else if (name == "output") {
        const std::string key = fields.next();
        output.Set(key, int(fields.number()));
      } else if (name == "output-text") {
        const std::string key = fields.next();
        output.SetText(key, fields.next());
      } else {
        throw ConversionError("the decoder's request has an unknown field '" + name + "'");
      }
    }
  } catch (const std::exception& error) {
    std::string reply;
    for (const std::string& field : {std::string("error"), std::string("read"), std::string(error.what())}) Field(reply, field);
    WriteAll(out, reply);
    return 2;
  }

  std::string reply;
  if (sandbox) {
    // The one file it was handed, read only; nothing written anywhere.
    SandboxPlan plan;
    plan.fonts = false;  // nothing is drawn
    plan.readPlaces.push_back("/proc/self/fd/" + std::to_string(file));
    if (kind == "save") plan.writePlaces.push_back("/proc/self/fd/" + std::to_string(kFolderDescriptor));
    const SandboxOutcome outcome = ConfineProcess(plan);
    Field(reply, "confined");
    Field(reply, DescribeSandbox(outcome));
    Field(reply, outcome.complete() ? "1" : "0");
  } else {
    Field(reply, "confined");
    Field(reply, "not confined (the sandbox is off)");
    Field(reply, "0");
  }
  try {
    // The picture goes into the memory file the window handed over: one copy, no pipe to squeeze
    // a photo's 72 MB through.
    std::string result;
    if (kind == "save") SaveBitmapByExt(picture, extension, target, path, output.Options());
    else result = DecodeAsAsked(kPictureDescriptor, kind, path, code, quality, scale, output.Options());
    if (!WriteAll(kPictureDescriptor, result)) {
      throw ImageReadError(std::string("the decoded picture could not be handed over: ") + std::strerror(errno));
    }
    struct stat written {};
    ::fstat(kPictureDescriptor, &written);
    Field(reply, "picture");
    Field(reply, std::to_string(written.st_size));
  } catch (const std::exception& error) {
    Field(reply, "error");
    Field(reply, ErrorKind(error));
    Field(reply, error.what());
  }
  WriteAll(out, reply);
  return 0;
}

// ---- the window's side ----

struct ConfinedDecoder::Reply {
  std::string fields;        // what the decoder wrote on its standard output
  const char* map = nullptr;  // the memory file it wrote the picture into, mapped
  size_t size = 0;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (map) ::munmap(const_cast<char*>(map), size);
  }
  std::string_view picture() const { return {map ? map : "", size}; }
};

ConfinedDecoder::ConfinedDecoder(std::function<DecoderSetup()> setup) : setup_(std::move(setup)) {}

bool ConfinedDecoder::Map(int fd, size_t size, Reply& reply) {
  if (size == 0) return true;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return false;
  reply.map = static_cast<const char*>(map);
  reply.size = size;
  return true;
}

std::string ConfinedDecoder::lastConfinement() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastConfinement_;
}

void ConfinedDecoder::Said(const std::string& confinement, bool complete, bool sandbox) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastConfinement_ = confinement;
  }
  if (complete || !sandbox) return;
  if (notConfined) notConfined(confinement);
}

bool ConfinedDecoder::Exchange(const std::string& kind, const std::string& path,
                               const std::string& fields, const OutputOptions& options, Reply& reply,
                               int folder) {
  // A decoder that ends before it read its request must not end the window with it.
  static const bool ignoring = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoring;
  const DecoderSetup setup = setup_();
  // Opened here, with the window's rights and the errors decoding here would give; the decoder
  // gets it open and needs no folder of the user's.
  Closing file{AboveDecoderDescriptors(OpenRegularFile(path).fd)};
  if (file.fd < 0) throw FileError("Cannot open \"" + path + "\". " + std::strerror(errno));
  // The picture comes back in memory of its own, sized by what the decoder writes.
  Closing memory{AboveDecoderDescriptors(::memfd_create("tessaly-picture", MFD_CLOEXEC))};
  if (memory.fd < 0) throw FileError(std::string("Cannot start the decoder: ") + std::strerror(errno));
  int requestPipe[2], replyPipe[2];
  if (::pipe2(requestPipe, O_CLOEXEC) != 0) throw FileError(std::string("Cannot start the decoder: ") + std::strerror(errno));
  Closing requestRead{requestPipe[0]}, requestWrite{requestPipe[1]};
  if (::pipe2(replyPipe, O_CLOEXEC) != 0) throw FileError(std::string("Cannot start the decoder: ") + std::strerror(errno));
  Closing replyRead{replyPipe[0]}, replyWrite{replyPipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, requestRead.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, replyWrite.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, file.fd, kFileDescriptor);
  if (folder >= 0) posix_spawn_file_actions_adddup2(&actions, folder, kFolderDescriptor);
  posix_spawn_file_actions_adddup2(&actions, memory.fd, kPictureDescriptor);
  std::string program = setup.program, mode = "--decode";
  char* argv[] = {program.data(), mode.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Said("decoded in the window, not confined: cannot start \"" + setup.program + "\" (" +
             std::strerror(error) + ")",
         false, true);
    return false;
  }
  ::close(requestRead.fd);
  requestRead.fd = -1;
  ::close(replyWrite.fd);
  replyWrite.fd = -1;
  ::close(file.fd);
  file.fd = -1;

  std::string request;
  for (const std::string& field : {std::string("kind"), kind, std::string("path"), path}) Field(request, field);
  Field(request, "sandbox");
  Field(request, setup.sandbox ? "1" : "0");
  Field(request, "limit");
  Field(request, std::to_string(MaxDecodedPictureBytes()));
  const OutputSettings output = OutputSettings::Of(options);
  for (const OutputSettingRow& row : OutputSettingsTable()) {
    Field(request, row.text ? "output-text" : "output");
    Field(request, row.key);
    Field(request, row.text ? output.Text(row.key) : std::to_string(output.Value(row.key)));
  }
  request += fields;
  // The decoder reads its whole request before it writes anything back, so this cannot wait on it.
  WriteAll(requestWrite.fd, request);
  ::close(requestWrite.fd);
  requestWrite.fd = -1;

  // The reply, up to the deadline; its fields are short (the picture is in the memory file).
  const uint64_t most = uint64_t(16) << 20;
  const int64_t deadline = NowMs() + setup.deadlineMs;
  std::string problem;
  if (waiting) waiting(true);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", setup.deadlineMs / 1000.0);
      problem = std::string("did not finish within ") + seconds +
                (setup.deadlineMs == 1000 ? " second" : " seconds") + " and was stopped";
      break;
    }
    pollfd ready{replyRead.fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, int(std::min<int64_t>(left, 1000)));
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t got = ::read(replyRead.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the decoder closed its end: it has ended
    reply.fields.append(buffer.data(), size_t(got));
    if (reply.fields.size() > most) {
      problem = "sent back more than any picture holds and was stopped";
      break;
    }
  }
  if (!problem.empty()) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (waiting) waiting(false);
  const std::string quoted = "\"" + path + "\"";
  if (!problem.empty()) throw ImageReadError("the picture's decoder " + problem + " on " + quoted);

  // The reply: what the decoder said of its confinement, then the picture or the error.
  std::string errorKind, errorMessage;
  bool picture = false;
  try {
    FieldReader back(reply.fields);
    if (back.more() && back.next() == "confined") {
      const std::string confinement = back.next();
      const bool complete = back.next() == "1";
      Said(confinement, complete, setup.sandbox);
      const std::string what = back.next();
      if (what == "error") {
        errorKind = back.next();
        errorMessage = back.next();
      } else if (what == "picture") {
        // The memory file holds what the decoder says it wrote, and no more than any picture.
        const long long length = back.number();
        struct stat held {};
        picture = length >= 0 && ::fstat(memory.fd, &held) == 0 && held.st_size == length &&
                  uint64_t(length) <= 2 * MaxDecodedPictureBytes() + (uint64_t(64) << 20) &&
                  Map(memory.fd, size_t(length), reply);
      }
    }
  } catch (const ImageReadError&) {
    // Cut short: told below by how the process ended.
  }
  if (!errorKind.empty()) ThrowReplied(errorKind, errorMessage);
  if (picture) return true;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw ImageReadError("the picture's decoder process ended unexpectedly on " + quoted + " (" +
                         EndedHow(status) + ")");
  }
  throw ImageReadError("the picture's decoder sent back no picture for " + quoted);
}

void ConfinedDecoder::LoadBitmap(const std::string& path, Bitmap& bitmap, const OutputOptions& options) {
  Reply reply;
  if (!Exchange("bitmap", path, {}, options, reply)) {
    const DecodeHere here;
    LoadBitmapByExt(path, bitmap, options);
    return;
  }
  size_t at = 0;
  bitmap = ReadBitmapAt(reply.picture(), at);
}

Bitmap ConfinedDecoder::LoadPreview(const std::string& path, float scale, const OutputOptions& options,
                                   int& width, int& height) {
  Reply reply;
  std::string fields;
  Field(fields, "scale");
  Field(fields, std::to_string(std::bit_cast<uint32_t>(scale)));  // the exact float
  if (!Exchange("preview", path, fields, options, reply)) {
    const DecodeHere here;
    return LoadPreviewPicture(path, scale, options, width, height);
  }
  FieldReader back(reply.picture());
  const long long w = back.number(), h = back.number();
  Bitmap shown = ReadBitmapAt(reply.picture(), back.at());
  if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX) throw ImageReadError("the picture's decoder sent back a size of nothing");
  width = int(w);
  height = int(h);
  return shown;
}

bool ConfinedDecoder::LoadKit(const std::string& path, int code, KitImage& picture,
                              const OutputOptions& options) {
  // The picture's own JPEG quality stays, as a load here keeps it.
  const int quality = picture.jpegQuality;
  Reply reply;
  std::string fields;
  Field(fields, "code");
  Field(fields, std::to_string(code));
  try {
    if (!Exchange("kit", path, fields, options, reply)) {
      const DecodeHere here;
      return LoadKitPicture(path, code, picture, options);
    }
  } catch (const std::exception& error) {
    // A kit load never throws: the picture is empty and says why.
    picture = KitImage();
    picture.jpegQuality = quality;
    picture.SetLoaded(kKitNone, error.what());
    return false;
  }
  FieldReader back(reply.picture());
  const bool loaded = back.next() == "1";
  picture = ReadKitImageAt(reply.picture(), back.at());
  picture.jpegQuality = quality;
  return loaded;
}

bool ConfinedDecoder::LoadRgba(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
                               const OutputOptions& options) {
  Reply reply;
  if (!Exchange("rgba", path, {}, options, reply)) {
    const DecodeHere here;
    return LoadRgbaByExt(path, rgba, width, height, options);
  }
  FieldReader back(reply.picture());
  if (back.next() != "1") return false;
  ReadRgbaAt(reply.picture(), back.at(), rgba, width, height);
  return true;
}

bool ConfinedDecoder::LoadRequantized(const std::string& path, int quality, Bitmap& picture, int64_t& encodedBytes,
                                      const OutputOptions& options) {
  Reply reply;
  std::string fields;
  Field(fields, "quality");
  Field(fields, std::to_string(quality));
  if (!Exchange("requantized", path, fields, options, reply)) {
    const DecodeHere here;
    return RequantizedPreview(path, quality, picture, encodedBytes, options);
  }
  FieldReader back(reply.picture());
  const bool done = back.next() == "1";
  const int64_t bytes = back.number();
  Bitmap decoded = ReadBitmapAt(reply.picture(), back.at());
  if (!done) return false;
  picture = std::move(decoded);
  encodedBytes = bytes;
  return true;
}

void ConfinedDecoder::SaveFrom(const Bitmap& bitmap, const std::string& extension,
                               const std::string& path, const std::string& source,
                               const OutputOptions& options) {
  if (source.empty()) return SaveBitmapByExt(bitmap, extension, path, source, options);  // no photo data
  // The folder is opened here, so the decoder needs no other folder of the user's to write in.
  const size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  Closing folder{::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  folder.fd = AboveDecoderDescriptors(folder.fd);
  if (folder.fd < 0) throw FileError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  std::string fields;
  for (const std::string& field : {std::string("extension"), extension, std::string("target"), path}) Field(fields, field);
  std::string picture;
  AppendBitmap(picture, bitmap);
  Field(fields, "picture");
  Field(fields, std::to_string(picture.size()));
  fields += picture;
  Reply reply;
  if (!Exchange("save", source, fields, options, reply, folder.fd)) {
    const DecodeHere here;
    SaveBitmapByExt(bitmap, extension, path, source, options);
  }
}

}  // namespace tessaly
