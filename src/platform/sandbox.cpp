#include "platform/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "platform/program_module.h"

// The system headers may predate the kernel: the later ABIs' values, as the kernel defines them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)  // ABI 3
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)  // ABI 5
#endif

namespace tessaly {

namespace {

// The ruleset attributes of ABI 6; an older kernel is given only the part it knows.
struct RulesetAttr {
  uint64_t handledAccessFs;
  uint64_t handledAccessNet;  // ABI 4
  uint64_t scoped;            // ABI 6
};
constexpr uint64_t kNetBindTcp = 1ULL << 0;       // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;    // ABI 4
constexpr uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ULL << 1;        // ABI 6

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;  // the leak checker stops the threads with ptrace at exit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

// The file-system rights an ABI can restrict.
uint64_t HandledAccess(int abi) {
  uint64_t access = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: execute … make symlink
  if (abi >= 2) access |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) access |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) access |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return access;
}

constexpr uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr uint64_t kReadTree = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// What a run does in its output folder: temporary files made, written, renamed over their
// targets or removed, sub-folders made (and its own staging folder removed), the folder flushed.
constexpr uint64_t kWriteTree = kReadTree | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                                LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                LANDLOCK_ACCESS_FS_REFER |
                                LANDLOCK_ACCESS_FS_TRUNCATE;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A process's own folder in /proc is made anew whenever the kernel drops its cached entry (memory
// pressure does that), and a rule on the old one no longer matches the new: such a place is kept
// open for the life of the process, which keeps its entry, and with it the rule's meaning.
void KeepWhileRunning(Fd& place) {
  struct statfs system {};
  if (::fstatfs(place.get(), &system) != 0 || system.f_type != PROC_SUPER_MAGIC) return;
  static std::vector<int> kept;  // never closed: the process ends with them
  kept.push_back(place.release());
}

// Allows `access` (within what the ruleset handles) beneath `path`; a file gets only the rights
// a file can have. A place that does not exist is passed over.
void AllowPath(int ruleset, const std::string& path, uint64_t access, uint64_t handled) {
  if (path.empty()) return;
  Fd place(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (place.get() < 0) return;
  struct stat info {};
  if (::fstat(place.get(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    access &= LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
              LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
              LANDLOCK_ACCESS_FS_IOCTL_DEV;
  }
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access & handled;
  rule.parent_fd = place.get();
  if (rule.allowed_access == 0) return;
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0) {
    KeepWhileRunning(place);
  }
}

// Landlock over the file system, TCP ports and (ABI 6) signals and abstract sockets outside the
// run. Returns the ABI used, or 0 with `problem` saying why none.
int ApplyLandlock(const SandboxPlan& plan, std::string& problem) {
  const int abi = LandlockAbi();
  if (abi <= 0) {
    problem = errno == EOPNOTSUPP ? "Landlock is switched off in this kernel"
                                  : "this kernel has no Landlock";
    return 0;
  }
  RulesetAttr attr{};
  attr.handledAccessFs = HandledAccess(abi);
  size_t size = sizeof attr.handledAccessFs;
  if (abi >= 4) {
    attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;  // no port is allowed
    size = offsetof(RulesetAttr, scoped);
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnix | kScopeSignal;
    size = sizeof attr;
  }
  Fd ruleset(int(::syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
  if (ruleset.get() < 0) {
    problem = std::string("Landlock refused the ruleset: ") + std::strerror(errno);
    return 0;
  }
  for (const std::string& place : SystemReadPlaces(plan.fonts)) {
    AllowPath(ruleset.get(), place, kReadTree, attr.handledAccessFs);
  }
  // Written to and read from as every program does.
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/full"}) {
    AllowPath(ruleset.get(), device, kReadFile | LANDLOCK_ACCESS_FS_WRITE_FILE, attr.handledAccessFs);
  }
  for (const std::string& place : plan.readPlaces) {
    AllowPath(ruleset.get(), place, kReadTree, attr.handledAccessFs);
  }
  for (const std::string& place : plan.writePlaces) {
    AllowPath(ruleset.get(), place, kWriteTree, attr.handledAccessFs);
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
    problem = std::string("Landlock could not be applied: ") + std::strerror(errno);
    return 0;
  }
  return abi;
}

// The system calls a run never makes, refused with EPERM. Calls the kernel or libseccomp does
// not know on this machine are passed over.
constexpr const char* kRefusedCalls[] = {
    // starting programs
    "execve", "execveat",
    // other processes' memory
    "process_vm_readv", "process_vm_writev", "kcmp", "pidfd_getfd",
    // the system itself
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "reboot",
    "swapon", "swapoff", "acct", "settimeofday", "clock_settime", "clock_adjtime", "adjtimex",
    "sethostname", "setdomainname", "syslog", "iopl", "ioperm", "quotactl", "vhangup",
    "lookup_dcookie", "perf_event_open", "bpf", "userfaultfd",
    // mounts and namespaces, a way round the file-system rules
    "mount", "umount2", "pivot_root", "chroot", "setns", "unshare", "mount_setattr", "fsopen",
    "fsconfig", "fsmount", "move_mount", "open_tree", "fspick", "open_by_handle_at",
    "name_to_handle_at",
    // the kernel's key store
    "keyctl", "add_key", "request_key",
    // asynchronous calls that pass the filter by
    "io_uring_setup", "io_uring_enter", "io_uring_register",
};

bool ApplySeccomp(std::string& problem) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) {
    problem = "the system-call filter could not be made";
    return false;
  }
  const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  // System calls of another architecture (32-bit calls on a 64-bit system) are refused too.
  seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, refuse);
  // Every thread of the process, in case a library has started one.
  seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
  int failed = 0;
  for (const char* name : kRefusedCalls) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) continue;
    failed |= seccomp_rule_add(filter, refuse, call, 0);
  }
  if (!kSanitizerBuild) failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(ptrace), 0);
  // Sockets: local ones only (the C library asks its name service through them); no network.
  failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1,
                             SCMP_A0(SCMP_CMP_NE, AF_UNIX));
  // Typing into the terminal the run was started from.
  failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(ioctl), 1,
                             SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCSTI));
  failed |= seccomp_rule_add(filter, refuse, SCMP_SYS(ioctl), 1,
                             SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCLINUX));
  if (failed != 0) {
    seccomp_release(filter);
    problem = "the system-call filter could not be made";
    return false;
  }
  const int loaded = seccomp_load(filter);
  seccomp_release(filter);
  if (loaded != 0) {
    problem = std::string("the kernel refused the system-call filter: ") + std::strerror(-loaded);
    return false;
  }
  return true;
}

// fontconfig's folders of one kind, as absolute paths.
void AddFontconfigList(FcStrList* list, std::vector<std::string>& places) {
  if (!list) return;
  while (FcChar8* item = FcStrListNext(list)) places.emplace_back(reinterpret_cast<char*>(item));
  FcStrListDone(list);
}

}  // namespace

int LandlockAbi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? int(abi) : 0;
}

int ThreadCount() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

std::vector<std::string> SystemReadPlaces(bool fonts) {
  // Libraries opened at their first file (libheif and its codecs), with the loader's cache.
  std::vector<std::string> places = {"/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib",
                                     "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d"};
  // The program's own modules, opened at the first file that needs them (a build folder's too).
  for (const std::string& file : ProgramModuleFiles()) places.push_back(file);
  if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
    std::string list = path;
    for (size_t start = 0; start <= list.size();) {
      const size_t end = std::min(list.find(':', start), list.size());
      if (end > start) places.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  if (fonts) {
    // Fonts: fontconfig's configuration, font folders and caches (text drawn at any file, and
    // fallback fonts found then), and the usual places besides.
    for (const char* place : {"/etc/fonts", "/usr/share/fonts", "/usr/local/share/fonts",
                              "/usr/share/fontconfig", "/var/cache/fontconfig"}) {
      places.push_back(place);
    }
    if (FcInit()) {
      FcConfig* config = FcConfigGetCurrent();
      AddFontconfigList(FcConfigGetFontDirs(config), places);
      AddFontconfigList(FcConfigGetConfigDirs(config), places);
      AddFontconfigList(FcConfigGetCacheDirs(config), places);
      if (FcChar8* file = FcConfigFilename(nullptr)) {
        places.emplace_back(reinterpret_cast<char*>(file));
        FcStrFree(file);
      }
    }
  }
  // A sanitizer build's checkers read their suppression files as the process ends.
  if (kSanitizerBuild) {
    for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* options = std::getenv(variable);
      if (!options) continue;
      const std::string text = options;
      const std::string key = "suppressions=";
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t start = at + key.size();
        const size_t end = std::min(text.find_first_of(":, ", start), text.size());
        if (end > start) places.push_back(text.substr(start, end - start));
      }
    }
  }
  // Local times of file dates, the processor and memory counts libraries ask for.
  for (const char* place : {"/etc/localtime", "/usr/share/zoneinfo", "/proc/self", "/proc/meminfo",
                            "/proc/cpuinfo", "/sys/devices/system/cpu", "/sys/devices/system/node", "/sys/fs/cgroup",
                            "/dev/urandom", "/dev/random"}) {
    places.push_back(place);
  }
  return places;
}

SandboxOutcome ConfineProcess(const SandboxPlan& plan) {
  SandboxOutcome outcome;
  tzset();  // the time zone is read now, while its file may still be opened anywhere
  // Neither confinement may be shed by a program started later, nor may one gain rights.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    outcome.landlockProblem = outcome.seccompProblem =
        std::string("the process could not give up new rights: ") + std::strerror(errno);
    return outcome;
  }
  outcome.landlockAbi = ApplyLandlock(plan, outcome.landlockProblem);
  outcome.seccomp = ApplySeccomp(outcome.seccompProblem);
  return outcome;
}

std::string DescribeSandbox(const SandboxOutcome& outcome) {
  if (outcome.complete()) {
    return "confined: Landlock (ABI " + std::to_string(outcome.landlockAbi) +
           ") to the run's folders, seccomp refusing programs, network sockets and tracing";
  }
  std::string text;
  if (outcome.landlockAbi > 0) {
    text = "confined by Landlock (ABI " + std::to_string(outcome.landlockAbi) + ") only";
  } else {
    text = "files not confined (" + outcome.landlockProblem + ")";
  }
  if (outcome.seccomp) {
    text += "; seccomp refuses programs, network sockets and tracing";
  } else {
    text += "; system calls not filtered (" + outcome.seccompProblem + ")";
  }
  return text;
}

}  // namespace tessaly
