/*
 * Starts the running test binary again in a forked child with one test selected, and gathers the
 * child's merged output and exit status for the parent; it also hands out temporary folders. The
 * child writes into a pipe that the parent drains to its end before it waits. Folders go into a
 * process-wide list with the pid that made them, and one exit handler deletes them.
 */
#include "support/self_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace testing_support {

ChildResult run_self(const std::string& test, const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::string filter = "--gtest_filter=" + test;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const char* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  // While the parent held its own write end, read would never report end of file and the loop
  // would hang.
  close(fds[1]);
  ChildResult r;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGABRT, signal 6, reports 128 + 6 = 134, as a shell would.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return r;
}

namespace {

struct TempDirs {
  std::mutex mutex;
  std::vector<std::pair<pid_t, std::string>> made;  // with the process that made each
};
TempDirs& temp_dirs() {
  static auto* dirs = new TempDirs;  // never destroyed: read at exit
  return *dirs;
}

// At exit, each process removes the folders it made (a forked child leaves its parent's alone).
void remove_temp_dirs() {
  auto& dirs = temp_dirs();
  std::lock_guard lock(dirs.mutex);
  for (const auto& [pid, path] : dirs.made) {
    std::error_code ec;
    if (pid == getpid()) std::filesystem::remove_all(path, ec);
  }
}

}  // namespace

std::string make_temp_dir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  auto& dirs = temp_dirs();
  std::lock_guard lock(dirs.mutex);
  // An empty list means this is the first folder, so the handler is registered once.
  if (dirs.made.empty()) std::atexit(remove_temp_dirs);
  dirs.made.emplace_back(getpid(), tmpl);
  return tmpl;
}

}  // namespace testing_support
