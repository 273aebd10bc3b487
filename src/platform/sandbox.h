#pragma once
// Confining a run once it has read everything it was given: Landlock limits which folders it may
// read and write, a seccomp filter refuses the system calls a run never needs (starting programs,
// network sockets, tracing other processes, loading kernel modules …). An exploited decoder is
// then left with the run's own files: it cannot read the user's keys, write outside the output
// folder, connect out or start a program. The refused calls fail with an error rather than ending
// the process, so a decoder that tries one fails on its file and the run goes on.
//
// Both are inherited by threads started afterwards and by nothing started before, so a process
// confines itself while it has one thread. Neither can be undone.
#include <string>
#include <vector>

namespace tessaly {

// What a confined run may reach besides the places every run needs (SystemReadPlaces).
struct SandboxPlan {
  std::vector<std::string> readPlaces;   // folders (with everything below) or files, read only
  std::vector<std::string> writePlaces;  // folders where files and folders are made, replaced,
                                         // removed and read
  bool fonts = true;  // fontconfig's folders are read too (text is drawn); a decoder needs none
};

// What ConfineProcess achieved, for the run's one line about it.
struct SandboxOutcome {
  int landlockAbi = 0;          // the Landlock ABI used; 0 = no file-system confinement
  bool seccomp = false;         // the system-call filter is in place
  std::string landlockProblem;  // why Landlock is not applied, when it is not
  std::string seccompProblem;   // why the filter is not applied, when it is not
  bool complete() const { return landlockAbi > 0 && seccomp; }
};

// The places every confined run reads: the system's library folders (codecs opened at their
// first file), fontconfig's configuration, font and cache folders (unless `fonts` is false), the
// time-zone files, a few devices and this process's own /proc entries.
std::vector<std::string> SystemReadPlaces(bool fonts = true);

// Confines the calling process as `plan` says, with the best Landlock ABI the kernel has and the
// system-call filter. Places that do not exist are passed over. Where the kernel lacks either
// (or refuses it), the process stays as it was in that respect and the outcome says why; never
// throws. Call before any other thread starts.
SandboxOutcome ConfineProcess(const SandboxPlan& plan);

// One line for the user: "confined: Landlock (ABI 6) and seccomp" or what was not confined.
std::string DescribeSandbox(const SandboxOutcome& outcome);

// The Landlock ABI of the running kernel; 0 when it has none or it is switched off.
int LandlockAbi();

// The number of threads of this process (from /proc/self/task); 0 when it cannot be told.
int ThreadCount();

}  // namespace tessaly
