// bench/idle: CPU time of the idle program over a minute, as a share of one core, with the
// supervisor running the stand-in helper on a paired home and the status poller asking it
// every 700 ms (main window shown, so a full poll every 4th tick). Beside it, the same minute
// of a bare WebKitGTK window showing the same page, measured the same way.
//
//   idle [--app <quarn-ai>] [--helper <fake_node>] [--dist <web/dist>] [--seconds N]
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common.h"

using namespace bench;

namespace {

// utime + stime of one process (all its threads, live and ended), in seconds; -1 when gone.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Every process of the group (the program and the web processes it started).
std::vector<pid_t> group_members(pid_t pgid) {
  std::vector<pid_t> out;
  for (auto& e : fs::directory_iterator("/proc")) {
    auto name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid) out.push_back(std::stoi(name));
  }
  return out;
}

double group_cpu(pid_t pgid) {
  double sum = 0;
  for (pid_t p : group_members(pgid)) sum += std::max(0.0, cpu_seconds(p));
  return sum;
}

struct Sample {
  double process = 0, tree = 0, helper = 0, seconds = 0;
  std::size_t helper_requests = 0;
};

std::size_t line_count(const fs::path& p) {
  std::ifstream in(p);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::optional<pid_t> helper_pid(const fs::path& home) {
  std::ifstream in(home / "fake-run.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto at = text.find("\"pid\":");
  if (at == std::string::npos) return std::nullopt;
  return std::atoi(text.c_str() + at + 6);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path app = self_dir().parent_path() / "quarn-ai";
  fs::path helper = self_dir().parent_path() / "tests" / "fakes" / "node" / "fake_node";
  fs::path dist = fs::path(QUARN_SOURCE_DIR) / "web" / "dist";
  int seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--app") app = argv[i + 1];
    else if (a == "--helper") helper = argv[i + 1];
    else if (a == "--dist") dist = argv[i + 1];
    else if (a == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (!fs::exists(helper)) {
    std::fprintf(stderr, "idle: %s is missing (build the tests' stand-in helper)\n", helper.c_str());
    return 1;
  }
  fs::path bare = self_dir() / "bare_webkit";
  constexpr auto kSettle = std::chrono::seconds(5);  // past the page's start-up work

  Scratch scratch;
  std::string url = "file://" + page_copy(dist, scratch.root()).string();
  const fs::path home = scratch.root() / "node";
  fs::create_directories(home);
  std::ofstream(home / "paired.json") << R"({"deviceId":"dev-bench"})";

  auto env = scratch.env();
  env.push_back({"HOME", (scratch.root() / "data").string()});
  env.push_back({"AMBREL_NODE_HOME", home.string()});
  env.push_back({"QUARN_NODE_BIN", helper.string()});
  env.push_back({"QUARN_NO_TRAY", "1"});
  for (auto v : {"FEROLT_ENV", "FEROLT_API_URL", "FEROLT_EDGE_URL"}) unsetenv(v);

  // Waits for the page's first bridge call, settles, then samples over the measured span.
  auto measure = [&](const std::string& name, const std::vector<std::string>& args, bool with_helper,
                     Sample& out) {
    fs::path log = scratch.root() / "logs" / (name + ".log");
    std::optional<std::chrono::steady_clock::time_point> booted, started;
    Sample at_start;
    std::optional<pid_t> hpid;
    auto done = [&](const std::vector<Mark>& marks, pid_t pid) {
      auto now = std::chrono::steady_clock::now();
      if (!booted) {
        if (std::none_of(marks.begin(), marks.end(), [](auto& m) { return m.name == "first-ipc"; })) return false;
        booted = now;
      }
      if (!started) {
        if (now - *booted < kSettle) return false;
        if (with_helper && !(hpid = helper_pid(home))) return false;  // the helper is not up yet
        started = now;
        at_start = {cpu_seconds(pid), group_cpu(pid), hpid ? cpu_seconds(*hpid) : 0, 0,
                    line_count(home / "fake-requests.jsonl")};
        return false;
      }
      if (now - *started < std::chrono::seconds(seconds)) return false;
      out.seconds = std::chrono::duration<double>(now - *started).count();
      out.process = cpu_seconds(pid) - at_start.process;
      out.tree = group_cpu(pid) - at_start.tree;
      out.helper = hpid ? cpu_seconds(*hpid) - at_start.helper : 0;
      out.helper_requests = line_count(home / "fake-requests.jsonl") - at_start.helper_requests;
      return true;
    };
    RunResult r = run_tree(args, env, log, done, std::chrono::seconds(seconds + 60));
    if (!r.error.empty()) {
      std::fprintf(stderr, "idle: %s: %s (log: %s)\n%s\n", name.c_str(), r.error.c_str(), log.c_str(),
                   tail_of(log).c_str());
      scratch.keep();
      return false;
    }
    return true;
  };

  Sample program, base;
  if (!measure("quarn-ai", {app.string()}, true, program)) return 1;
  if (!measure("bare", {bare.string(), "startup", url}, false, base)) return 1;

  auto share = [](double cpu, double secs) { return 100.0 * cpu / secs; };
  std::printf("idle: CPU time over %.0f s of idling, as a share of one core (after %lld s to settle)\n",
              program.seconds, static_cast<long long>(kSettle.count()));
  std::printf("  %-52s %8.3f %%\n", "quarn-ai process (poller, supervisor, UI thread)",
              share(program.process, program.seconds));
  std::printf("  %-52s %8.3f %%\n", "quarn-ai with its web processes", share(program.tree, program.seconds));
  std::printf("  %-52s %8.3f %%  (%zu requests, %.2f/s)\n", "stand-in helper it polls",
              share(program.helper, program.seconds), program.helper_requests,
              program.helper_requests / program.seconds);
  std::printf("  %-52s %8.3f %%\n", "bare WebKitGTK window, same page", share(base.process, base.seconds));
  std::printf("  %-52s %8.3f %%\n", "bare WebKitGTK with its web processes", share(base.tree, base.seconds));
  std::printf("  ratio quarn-ai / bare (process): %.2f; target for the program: under 0.2 %%\n",
              base.process > 0 ? program.process / base.process : 0.0);
  return 0;
}
