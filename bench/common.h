// Shared by the benchmark launchers: child process trees, marks over a pipe, medians, the
// built page that the bare baselines serve.
//
// A measured program gets a pipe's write end in QUARN_BENCH_MARK_FD and writes one line per
// mark, "<name> <value...>", times as CLOCK_MONOTONIC nanoseconds (the same clock in every
// process of the machine, so the launcher's start time and the child's marks compare).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double min_of(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double max_of(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The directory of the running executable (the bench programs sit side by side).
inline fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

struct Mark {
  std::string name;
  std::vector<std::string> fields;
};

struct RunResult {
  long long start_ns = 0;  // taken just before fork
  std::vector<Mark> marks;
  std::string error;  // empty when the run reached its end mark
  const Mark* find(const std::string& name) const {
    for (auto& m : marks)
      if (m.name == name) return &m;
    return nullptr;
  }
};

// A scratch folder for one launcher: the children's XDG folders (so no run touches the
// user's data, and every run after the warm-up finds them as a repeat start does) and logs.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "quarn-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (auto d : {"data", "cache", "config", "state", "logs"}) fs::create_directories(root_ / d);
  }
  ~Scratch() {
    std::error_code ec;
    if (!keep_) fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  // Leaves the folder in place (after a failure, for its logs).
  void keep() { keep_ = true; }
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_STATE_HOME", (root_ / "state").string()}};
  }

 private:
  fs::path root_;
  bool keep_ = std::getenv("QUARN_BENCH_KEEP") != nullptr;
};

// The built front end the bare baselines serve; the program carries the same files embedded.
inline fs::path page_dir(const fs::path& dist) {
  if (!fs::exists(dist / "index.html"))
    throw std::runtime_error(dist.string() + "/index.html is missing (build the front end)");
  return dist;
}

// Ends the process group of a child, and reaps it and its descendants (the launcher is their
// subreaper, so the web and network processes come back to it when the child is gone).
inline void end_tree(pid_t pid) {
  kill(-pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(-pid, &st, WNOHANG);
    if (r < 0 && errno == ECHILD) break;  // nothing of the group is left
    if (r > 0) continue;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Runs argv as its own process tree (own process group) with env added, collects marks until
// done(marks) holds, the child exits or the time runs out, then ends the whole tree.
// The child's stdout and stderr go to log.
// done also gets the child's pid (the group's id), for launchers that watch the tree itself.
inline RunResult run_tree(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env, const fs::path& log,
                          const std::function<bool(const std::vector<Mark>&, pid_t)>& done,
                          std::chrono::milliseconds limit) {
  static bool reaper = [] { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }();
  (void)reaper;
  RunResult res;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  res.start_ns = now_ns();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    int mark_fd = dup(fds[1]);  // dup clears close-on-exec
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    setenv("QUARN_BENCH_MARK_FD", std::to_string(mark_fd).c_str(), 1);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so the group exists before anything is signalled
  close(fds[1]);
  if (out >= 0) close(out);

  std::string buf;
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool exited = false;
  int status = 0;
  while (res.error.empty()) {
    if (done(res.marks, pid)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      res.error = "timed out";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char chunk[4096];
      ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n > 0) {
        buf.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
          std::istringstream line(buf.substr(0, nl));
          Mark m;
          line >> m.name;
          for (std::string f; line >> f;) m.fields.push_back(f);
          if (!m.name.empty()) res.marks.push_back(std::move(m));
        }
        continue;
      }
    }
    // Marks already in the pipe still count: a child that has exited is given up on only
    // once the pipe has nothing more to read.
    if (exited) {
      res.error = "exited early (status " + std::to_string(status) + ")";
    } else if (int st = 0; waitpid(pid, &st, WNOHANG) == pid) {
      exited = true;
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }
  close(fds[0]);
  end_tree(pid);
  return res;
}

inline RunResult run_tree(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env, const fs::path& log,
                          const std::function<bool(const std::vector<Mark>&)>& done, std::chrono::milliseconds limit) {
  return run_tree(argv, env, log, [&done](const std::vector<Mark>& m, pid_t) { return done(m); }, limit);
}

inline std::string tail_of(const fs::path& log, size_t bytes = 1500) {
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return s.size() > bytes ? "..." + s.substr(s.size() - bytes) : s;
}

}  // namespace bench
