/*
 * Launches the batch program with posix_spawn and collects its exit status. SpawnBatch returns
 * without waiting; WaitWhileRunning polls a condition beside the child, and RunBatch blocks until
 * the child ends.
 */
#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace tessaly::test {

pid_t SpawnBatch(std::vector<std::string> arguments, const std::string& errorFile) {
  const std::string program = std::string(TESSALY_BINARY_DIR) + "/tessaly-batch";
  // Inserted before pointers are taken, since argv points into these strings and an insertion
  // would move them.
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The final 0 keeps a value already set; otherwise Qt runs without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? child : 0;
}

bool WaitWhileRunning(pid_t child, const std::function<bool()>& ready, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ready()) {
    // This reaps the child, so its id must not be waited for again. After a timeout the child is
    // still running.
    if (waitpid(child, &status, WNOHANG) == child) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int RunBatch(const std::vector<std::string>& arguments, const std::string& errorFile) {
  const pid_t child = SpawnBatch(arguments, errorFile);
  int status = 0;
  // Zero is ruled out first because waitpid(0) would wait for any child in the process group.
  if (child == 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tessaly::test
