// Test-side handles on the stand-in helper: a throw-away home folder, running a verb to its
// end, and running the local API ("run") in the background. Header-only, so any test
// program can include it ("fakes/node/harness.h"); the program's path comes from
// FAKE_NODE_BIN (compile definition or environment variable).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace fake_node {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string binary() {
  if (const char* env = std::getenv("FAKE_NODE_BIN"); env && *env) return env;
#ifdef FAKE_NODE_BIN
  return FAKE_NODE_BIN;
#else
  throw std::runtime_error("FAKE_NODE_BIN is not set");
#endif
}

inline std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// One JSON value per line; lines that do not parse are skipped.
inline std::vector<json> read_jsonl(const fs::path& p) {
  std::vector<json> out;
  auto text = read_text(p);
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    auto v = json::parse(line, nullptr, false);
    if (!v.is_discarded()) out.push_back(std::move(v));
  }
  return out;
}

// A fresh folder under the temporary folder, removed with everything in it.
class TempHome {
 public:
  explicit TempHome(const std::string& tag = "fake-node") {
    std::string tmpl = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& path() const { return dir_; }
  fs::path file(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& text) const { write_text(file(name), text); }
  std::optional<std::string> read(const std::string& name) const { return read_text(file(name)); }
  bool exists(const std::string& name) const { return fs::exists(file(name)); }
  void scenario(const json& s) const { write("fake-scenario.json", s.dump()); }
  std::vector<json> requests() const { return read_jsonl(file("fake-requests.jsonl")); }
  std::vector<json> invocations() const { return read_jsonl(file("fake-invocations.jsonl")); }
  // The raw request lines the helper received, in arrival order.
  std::vector<std::string> request_lines() const {
    std::vector<std::string> out;
    for (auto& r : requests()) out.push_back(r.value("raw", ""));
    return out;
  }

 private:
  fs::path dir_;
};

// A started program in a process group of its own; the whole group is killed on destruction.
class Child {
 public:
  Child() = default;
  Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env_add, const fs::path& out,
        const fs::path& err) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      if (!env_add.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
    }
    for (auto& [k, v] : env_add) envs.push_back(k + "=" + v);
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execve(cargv[0], cargv.data(), cenv.data());
      ::_exit(127);
    }
    ::close(in);
    ::close(o);
    ::close(e);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    ::setpgid(pid_, pid_);
  }
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}
  Child& operator=(Child&& o) noexcept {
    if (this != &o) {
      kill_group();
      pid_ = std::exchange(o.pid_, -1);
      status_ = o.status_;
    }
    return *this;
  }
  ~Child() { kill_group(); }

  pid_t pid() const { return pid_; }

  // The wait status once the program ended within the limit.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) return status_ = st;
      if (r < 0 || std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(2ms);
    }
  }
  void signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }
  void kill_group() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    wait(5s);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Exit {
  int code = -1;   // exit code, or -1 when killed or timed out
  int signal = 0;  // the signal that ended it
  bool timed_out = false;
  std::string out, err;
};

// Runs `fake_node --home <home> <args...>` to its end.
inline Exit run(const fs::path& home, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, std::chrono::milliseconds limit = 10s) {
  std::vector<std::string> argv = {binary(), "--home", home.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = home / ".run-out", err = home / ".run-err";
  Child c(argv, env, out, err);
  Exit r;
  auto st = c.wait(limit);
  if (!st) {
    r.timed_out = true;
    c.kill_group();
  } else if (WIFEXITED(*st)) {
    r.code = WEXITSTATUS(*st);
  } else if (WIFSIGNALED(*st)) {
    r.signal = WTERMSIG(*st);
  }
  r.out = read_text(out).value_or("");
  r.err = read_text(err).value_or("");
  fs::remove(out);
  fs::remove(err);
  return r;
}

// The local API running in the background ("run"), ready once it has written fake-run.json.
class Helper {
 public:
  explicit Helper(const fs::path& home, const std::map<std::string, std::string>& env = {},
                  std::chrono::milliseconds ready_limit = 10s)
      : home_(home) {
    fs::remove(home / "fake-run.json");
    child_ = Child({binary(), "--home", home.string(), "run"}, env, home / "fake-run.out", home / "fake-run.err");
    auto end = std::chrono::steady_clock::now() + ready_limit;
    for (;;) {
      if (auto t = read_text(home / "fake-run.json")) {
        auto v = json::parse(*t, nullptr, false);
        if (!v.is_discarded() && v.value("pid", -1) == child_.pid()) {
          port_ = v.value("port", 0);
          token_ = v.value("token", "");
          return;
        }
      }
      if (child_.wait(0ms) || std::chrono::steady_clock::now() > end)
        throw std::runtime_error("the stand-in helper did not start: " + read_text(home / "fake-run.err").value_or(""));
      std::this_thread::sleep_for(2ms);
    }
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }  // empty when it checks none
  pid_t pid() const { return child_.pid(); }
  Child& child() { return child_; }
  // Kills it hard, as a crash would: "node.endpoint" stays behind.
  void kill() { child_.kill_group(); }

 private:
  fs::path home_;
  Child child_;
  int port_ = 0;
  std::string token_;
};

}  // namespace fake_node
