// bench/idle: the idle program's CPU time and memory against a bare WebKitGTK window showing the
// same page, measured the same way in the same run.
//
// The program runs with the supervisor keeping the stand-in helper on a paired home and the
// status poller asking it every 700 ms (main window shown, so a full poll every 4th tick). The
// helper (its process group: the guard and the helper) is counted apart, never on the
// program's side. Each side is started afresh for every round; after the page's first bridge
// call and a settling time, CPU time is taken over the span and the proportional set size
// (PSS, from smaps_rollup: shared pages split between their users, so nothing counts twice)
// summed over the process tree once a second.
//
//   idle [--app <quarn-ai>] [--helper <fake_node>] [--dist <web/dist>] [--seconds N] [--rounds N]
//        [--quick]
//   --quick: one round of one second after one to settle (shows that both sides get there)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "common.h"

using namespace bench;

namespace {

struct Stat {
  pid_t ppid = 0, pgrp = 0;
  double cpu = 0;  // utime + stime of every thread, in seconds
};

// A file of /proc/<pid>/, empty when the process is gone. Read with read(2): a process that ends
// while its file is read makes the read fail with ESRCH, which a C++ stream throws on.
std::string proc_file(pid_t pid, const char* name) {
  std::string text;
  int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

std::optional<Stat> stat_of(pid_t pid) {
  const std::string text = proc_file(pid, "stat");
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  Stat s;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name start at 3 (state): ppid 4, pgrp 5, utime 14, stime 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 4) s.ppid = std::stoi(field);
    if (i == 5) s.pgrp = std::stoi(field);
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  s.cpu = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  return s;
}

// Proportional set size in kB; 0 when the process is gone.
double pss_kb(pid_t pid) {
  std::istringstream in(proc_file(pid, "smaps_rollup"));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss:")) return std::atof(line.c_str() + 4);
  return 0;
}

// The root and its descendants, without the processes of the excluded group (and theirs).
std::map<pid_t, Stat> tree_of(pid_t root, std::optional<pid_t> exclude_pgrp) {
  std::map<pid_t, Stat> all;
  for (auto& e : fs::directory_iterator("/proc")) {
    auto name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto s = stat_of(std::stoi(name))) all[std::stoi(name)] = *s;
  }
  std::map<pid_t, Stat> out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    auto it = all.find(p);
    if (it == all.end() || out.contains(p) || (exclude_pgrp && it->second.pgrp == *exclude_pgrp)) continue;
    out[p] = it->second;
    for (auto& [q, s] : all)
      if (s.ppid == p) todo.push_back(q);
  }
  return out;
}

struct Figures {
  double tree_cpu = 0;  // seconds over the tree, helper excluded
  double process_cpu = 0;
  double pss_kb = 0;
};

Figures figures(pid_t root, std::optional<pid_t> exclude_pgrp) {
  Figures f;
  for (auto& [pid, s] : tree_of(root, exclude_pgrp)) {
    f.tree_cpu += s.cpu;
    if (pid == root) f.process_cpu = s.cpu;
    f.pss_kb += pss_kb(pid);
  }
  return f;
}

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
  pid_t pid = std::atoi(text.c_str() + at + 6);
  return pid > 0 && stat_of(pid) ? std::optional(pid) : std::nullopt;
}

// One side's figures, one entry per round.
struct Series {
  std::vector<double> process, tree, pss_mb;                    // CPU % of one core; MB
  std::vector<double> helper_cpu, helper_pss_mb, helper_rate;  // program side only
};

}  // namespace

int main(int argc, char** argv) {
  fs::path app = self_dir().parent_path() / "quarn-ai";
  fs::path helper = self_dir().parent_path() / "tests" / "fakes" / "node" / "fake_node";
  fs::path dist = fs::path(QUARN_SOURCE_DIR) / "web" / "dist";
  int seconds = 30, rounds = 3;
  auto settle = std::chrono::milliseconds(5000);  // past the page's start-up work
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") {
      seconds = rounds = 1;
      settle = std::chrono::milliseconds(1000);
    } else if (a == "--app") app = value();
    else if (a == "--helper") helper = value();
    else if (a == "--dist") dist = value();
    else if (a == "--seconds") seconds = std::max(1, std::atoi(value()));
    else if (a == "--rounds") rounds = std::max(1, std::atoi(value()));
  }
  if (!fs::exists(helper)) {
    std::fprintf(stderr, "idle: %s is missing (build the tests' stand-in helper)\n", helper.c_str());
    return 1;
  }
  fs::path bare = self_dir() / "bare_webkit";

  Scratch scratch;
  std::string page = page_dir(dist).string();
  const fs::path home = scratch.root() / "node";
  fs::create_directories(home);
  std::ofstream(home / "paired.json") << R"({"deviceId":"dev-bench"})";

  auto env = scratch.env();
  env.push_back({"HOME", (scratch.root() / "data").string()});
  env.push_back({"AMBREL_NODE_HOME", home.string()});
  env.push_back({"QUARN_NODE_BIN", helper.string()});
  env.push_back({"QUARN_NO_TRAY", "1"});
  for (auto v : {"FEROLT_ENV", "FEROLT_API_URL", "FEROLT_EDGE_URL"}) unsetenv(v);

  // Waits for the page's first bridge call, settles, then measures over the span.
  auto measure = [&](const std::string& name, int round, const std::vector<std::string>& args, bool with_helper,
                     Series& out) {
    fs::path log = scratch.root() / "logs" / (name + "-" + std::to_string(round) + ".log");
    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> booted, started, sampled;
    Figures at_start;
    double helper_at_start = 0;
    std::size_t requests_at_start = 0;
    std::optional<pid_t> hpid, hpgrp;
    std::vector<double> pss, helper_pss;
    std::string failure = "did not finish";
    auto done = [&](const std::vector<Mark>& marks, pid_t pid) {
      auto now = clock::now();
      if (!booted) {
        if (std::none_of(marks.begin(), marks.end(), [](auto& m) { return m.name == "first-ipc"; })) return false;
        booted = now;
      }
      if (!started) {
        if (now - *booted < settle) return false;
        if (with_helper) {
          if (!(hpid = helper_pid(home))) return false;  // the helper is not up yet
          hpgrp = stat_of(*hpid)->pgrp;
        }
        started = sampled = now;
        at_start = figures(pid, hpgrp);
        if (hpid) helper_at_start = stat_of(*hpid).value_or(Stat{}).cpu;
        requests_at_start = line_count(home / "fake-requests.jsonl");
        return false;
      }
      if (now - *sampled >= std::chrono::seconds(1)) {
        sampled = now;
        pss.push_back(figures(pid, hpgrp).pss_kb);
        if (hpgrp) {
          double kb = 0;
          for (auto& entry : tree_of(*hpgrp, std::nullopt)) kb += pss_kb(entry.first);
          helper_pss.push_back(kb);
        }
      }
      if (now - *started < std::chrono::seconds(seconds)) return false;
      double span = std::chrono::duration<double>(now - *started).count();
      Figures end = figures(pid, hpgrp);
      if (pss.empty()) pss.push_back(end.pss_kb);
      out.process.push_back(100 * (end.process_cpu - at_start.process_cpu) / span);
      out.tree.push_back(100 * (end.tree_cpu - at_start.tree_cpu) / span);
      out.pss_mb.push_back(median(pss) / 1024);
      if (hpid) {
        auto h = stat_of(*hpid);
        if (!h) {
          failure = "the stand-in helper went away during the span";
          return true;
        }
        out.helper_cpu.push_back(100 * (h->cpu - helper_at_start) / span);
        out.helper_pss_mb.push_back(helper_pss.empty() ? pss_kb(*hpid) / 1024 : median(helper_pss) / 1024);
        out.helper_rate.push_back(double(line_count(home / "fake-requests.jsonl") - requests_at_start) / span);
      }
      failure.clear();
      return true;
    };
    RunResult r = run_tree(args, env, log, done, std::chrono::seconds(seconds) + settle + std::chrono::seconds(60));
    if (r.error.empty()) r.error = failure;
    if (!r.error.empty()) {
      std::fprintf(stderr, "idle: %s round %d: %s (log: %s)\n%s\n", name.c_str(), round, r.error.c_str(), log.c_str(),
                   tail_of(log).c_str());
      scratch.keep();
      return false;
    }
    return true;
  };

  Series program, base;
  for (int i = 0; i < rounds; i++) {
    // Alternate which side goes first, so neither always follows the other's teardown.
    bool program_first = i % 2 == 0;
    for (int k = 0; k < 2; k++) {
      bool is_program = (k == 0) == program_first;
      bool ok = is_program ? measure("quarn-ai", i, {app.string()}, true, program)
                           : measure("bare", i, {bare.string(), "page", page}, false, base);
      if (!ok) return 1;
    }
  }

  auto row = [](const char* label, const std::vector<double>& v, const char* unit) {
    std::printf("    %-48s %8.3f %s %8.3f %s %8.3f %s\n", label, median(v), unit, min_of(v), unit, max_of(v), unit);
  };
  // CPU time comes in clock ticks: a side that used none has no ratio.
  auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
    char text[32] = "n/a (the bare side read 0)";
    if (median(b) > 0) std::snprintf(text, sizeof text, "%.2f", median(a) / median(b));
    return std::string(text);
  };
  std::printf(
      "idle: %d round%s of %d s per side, each after the page's first bridge call and %.0f s to settle; the\n"
      "  stand-in helper runs beside the program and is counted apart\n",
      rounds, rounds == 1 ? "" : "s", seconds, settle.count() / 1000.0);
  std::printf("    %-48s %10s %10s %10s\n", "", "median", "min", "max");
  std::printf("  CPU time, as a share of one core\n");
  row("quarn-ai process (poller, supervisor, UI thread)", program.process, "% ");
  row("quarn-ai with its web processes", program.tree, "% ");
  row("bare WebKitGTK window, same page", base.process, "% ");
  row("bare WebKitGTK with its web processes", base.tree, "% ");
  row("stand-in helper it polls", program.helper_cpu, "% ");
  std::printf("    (the poller's requests to the helper: %.2f/s)\n", median(program.helper_rate));
  std::printf("  memory, PSS summed over the process tree\n");
  row("quarn-ai with its web processes", program.pss_mb, "MB");
  row("bare WebKitGTK with its web processes", base.pss_mb, "MB");
  row("stand-in helper", program.helper_pss_mb, "MB");
  std::printf("  ratio CPU quarn-ai / bare (process): %s\n", ratio(program.process, base.process).c_str());
  std::printf("  ratio CPU quarn-ai / bare (process tree): %s\n", ratio(program.tree, base.tree).c_str());
  std::printf("  ratio PSS quarn-ai / bare (process tree): %s\n", ratio(program.pss_mb, base.pss_mb).c_str());
  return 0;
}
