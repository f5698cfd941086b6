// bench/startup: program start to the page's first bridge call, against a bare WebKitGTK
// window serving the same built page from its own scheme. Each run is its own process tree;
// the two sides alternate, after one discarded warm-up run of each.
//
//   startup [--app <quarn-ai>] [--dist <web/dist>] [--runs N] [--quick]
//   --quick: one run of each side, no warm-up (shows that both reach the end point)
#include <cstdio>
#include <string>

#include "common.h"

using namespace bench;

int main(int argc, char** argv) {
  fs::path app = self_dir().parent_path() / "quarn-ai";
  fs::path dist = fs::path(QUARN_SOURCE_DIR) / "web" / "dist";
  int runs = 11;
  bool quick = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") quick = true;
    else if (a == "--app") app = value();
    else if (a == "--dist") dist = value();
    else if (a == "--runs") runs = std::max(1, std::atoi(value()));
  }
  if (quick) runs = 1;
  fs::path bare = self_dir() / "bare_webkit";

  Scratch scratch;
  std::string page = page_dir(dist).string();
  auto env = scratch.env();

  struct Side {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> first_call_ms, load_ms;
  };
  Side sides[] = {{"quarn-ai", {app.string()}, {}, {}}, {"bare", {bare.string(), "page", page}, {}, {}}};

  auto until_first_call = [](const std::vector<Mark>& m) {
    return std::any_of(m.begin(), m.end(), [](auto& x) { return x.name == "first-ipc"; });
  };
  auto one = [&](Side& s, int n, bool keep) {
    fs::path log = scratch.root() / "logs" / (s.name + "-" + std::to_string(n) + ".log");
    // A start takes a second or two; the limit only ends a start that hangs, even on a crowded machine.
    RunResult r = run_tree(s.argv, env, log, until_first_call, std::chrono::seconds(90));
    if (!r.error.empty()) {
      std::fprintf(stderr, "startup: %s run %d: %s (log: %s)\n%s\n", s.name.c_str(), n, r.error.c_str(), log.c_str(),
                   tail_of(log).c_str());
      scratch.keep();
      return false;
    }
    if (!keep) return true;
    s.first_call_ms.push_back((std::stoll(r.find("first-ipc")->fields.at(0)) - r.start_ns) / 1e6);
    if (auto* l = r.find("load-finished")) s.load_ms.push_back((std::stoll(l->fields.at(0)) - r.start_ns) / 1e6);
    return true;
  };

  if (!quick && (!one(sides[0], 0, false) || !one(sides[1], 0, false))) return 1;
  for (int i = 1; i <= runs; i++) {
    // Alternate which side goes first, so neither always follows the other's teardown.
    if (!one(sides[i % 2 ? 0 : 1], i, true) || !one(sides[i % 2 ? 1 : 0], i, true)) return 1;
  }

  auto& q = sides[0].first_call_ms;
  auto& b = sides[1].first_call_ms;
  std::printf("startup: program start -> the page's first bridge call (median of %d runs, each its own process tree)\n",
              runs);
  std::printf("  %-44s %9s %9s %9s\n", "", "median", "min", "max");
  std::printf("  %-44s %6.1f ms %6.1f ms %6.1f ms\n", "quarn-ai (app_info reaches the bridge)", median(q), min_of(q),
              max_of(q));
  std::printf("  %-44s %6.1f ms %6.1f ms %6.1f ms\n", "bare WebKitGTK window (same request arrives)", median(b),
              min_of(b), max_of(b));
  std::printf("  %-44s %6.1f ms %6.1f ms %6.1f ms\n", "  (bare: page load finished)", median(sides[1].load_ms),
              min_of(sides[1].load_ms), max_of(sides[1].load_ms));
  std::printf("  ratio quarn-ai / bare: %.2f\n", median(q) / median(b));
  std::printf(
      "  bare: gtk_init, one GtkWindow and WebKitWebView serving web/dist from its own \"quarn-app\" scheme\n"
      "  (files read from disk); its end point is the same: the page's first fetch to ipc://localhost/\n"
      "  reaching a minimal \"ipc\" scheme handler.\n");
  return 0;
}
