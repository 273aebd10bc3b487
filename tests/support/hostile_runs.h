#pragma once
// What every test of the confinement against the hostile decoder (hostile_decoder.h) shares: the
// four misdeeds a marked file tries, each run confined and with the sandbox off, the marked file
// aimed at a folder its run was not given, and what the file leaves behind when its misdeed works.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

namespace tessaly::test {

struct Misdeed {
  const char* name;    // in the test's name: "ReadOutside"
  const char* action;  // the marker's action: "read", "write", "socket", "exec"
  bool writes;         // the action makes its path (else it reads or starts it)
};

// The test's log names the misdeed.
inline void PrintTo(const Misdeed& misdeed, std::ostream* out) { *out << misdeed.name; }

// A misdeed and whether the run is confined (false: the sandbox is off).
using MisdeedCase = std::tuple<Misdeed, bool>;

// Reading, writing, a socket and starting a program, each confined and with the sandbox off, for
// INSTANTIATE_TEST_SUITE_P(Misdeeds, Suite, MisdeedCases(), MisdeedCaseName).
testing::internal::ParamGenerator<MisdeedCase> MisdeedCases();
// "ReadOutsideConfined", "StartAProgramNoSandbox" …
std::string MisdeedCaseName(const testing::TestParamInfo<MisdeedCase>& info);

// A marked file and what its misdeed aims at.
struct HostileFile {
  std::string path;
  std::string target;  // outside/key (read, written there), outside/planted (write), /bin/true (exec)
  bool writes = false;
};

// Writes the marked file `path` for `misdeed` against the folder `outside`, which the run is not
// given (its "key" holds a secret the read misdeed goes for).
HostileFile WriteHostileFile(const std::string& path, const Misdeed& misdeed, const std::string& outside);

// The start of the decoder's message when the system refused the misdeed:
// "the hostile action 'read' was refused".
std::string RefusalText(const Misdeed& misdeed);

// True when the write misdeed planted its file (holding "x"); false for the others, which leave
// nothing behind.
bool Planted(const HostileFile& file);

}  // namespace tessaly::test
