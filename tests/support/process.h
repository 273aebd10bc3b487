#pragma once
// Starting tessaly-batch as a separate process from a test, to kill it or read what it wrote.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tessaly::test {

// Starts the built tessaly-batch with `arguments` (the program's path is added in front), its
// standard error going to `errorFile` when one is named. Returns its process id, or 0.
pid_t SpawnBatch(std::vector<std::string> arguments, const std::string& errorFile = "");

// Waits until `ready()` holds while the child still runs; false when it ended first or two
// minutes passed (`status` then holds its exit status, if it ended).
bool WaitWhileRunning(pid_t child, const std::function<bool()>& ready, int& status);

// Runs tessaly-batch with `arguments` to its end; returns its exit status, or -1 when it did not
// start or end normally.
int RunBatch(const std::vector<std::string>& arguments, const std::string& errorFile = "");

}  // namespace tessaly::test
