// bench/bridge: a bridge round trip against the same fetch answered by a bare custom scheme, and
// against bare script-message round trips. The sides run in alternating processes (bridge_app,
// bare_webkit bridge), each timing batches of sequential round trips in its page after a warm-up;
// the medians are over all batches, each ratio the median of the rounds' ratios (a round: one
// process of each side, one after the other).
//
//   bridge [--dist <web/dist>] [--rounds N] [--batches N] [--per-batch N] [--quick]
//   --quick: one process per side, one short batch of each kind (shows that both sides work)
#include <cstdio>
#include <string>

#include "common.h"

using namespace bench;

int main(int argc, char** argv) {
  fs::path dist = fs::path(QUARN_SOURCE_DIR) / "web" / "dist";
  // Many processes of few batches each: the spread between one process and the next (where it
  // runs, what else runs beside it) is larger than within one.
  int rounds = 6, batches = 6, per_batch = 250, warmup = 200;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") {
      rounds = batches = 1;
      per_batch = 10;
      warmup = 5;
    } else if (a == "--dist") dist = value();
    else if (a == "--rounds") rounds = std::max(1, std::atoi(value()));
    else if (a == "--batches") batches = std::max(1, std::atoi(value()));
    else if (a == "--per-batch") per_batch = std::max(1, std::atoi(value()));
  }
  Scratch scratch;
  std::string page = page_dir(dist).string();
  auto env = scratch.env();
  std::string w = std::to_string(warmup), b = std::to_string(batches), p = std::to_string(per_batch);
  std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {"bridge_app", {(self_dir() / "bridge_app").string(), w, b, p}},
      {"bare_webkit", {(self_dir() / "bare_webkit").string(), "bridge", page, w, b, p}},
  };

  std::map<std::string, std::vector<double>> us;  // kind -> microseconds per round trip, per batch
  // kind -> per round, the median of that round's batches: a round's two processes run one after
  // the other, so their ratio is taken on the same machine load.
  std::map<std::string, std::vector<double>> per_round;
  auto finished = [](const std::vector<Mark>& m) {
    return std::any_of(m.begin(), m.end(), [](auto& x) { return x.name == "done" || x.name == "error"; });
  };
  for (int i = 0; i < rounds; i++) {
    for (int k = 0; k < 2; k++) {
      auto& [name, args] = programs[(i + k) % 2];
      fs::path log = scratch.root() / "logs" / (name + "-" + std::to_string(i) + ".log");
      RunResult r = run_tree(args, env, log, finished, std::chrono::seconds(60));
      if (r.error.empty())
        if (auto* e = r.find("error")) {
          r.error = "the page's script failed:";
          for (auto& f : e->fields) r.error += " " + f;
        }
      if (!r.error.empty()) {
        std::fprintf(stderr, "bridge: %s round %d: %s (log: %s)\n%s\n", name.c_str(), i, r.error.c_str(), log.c_str(),
                     tail_of(log).c_str());
        scratch.keep();
        return 1;
      }
      std::map<std::string, std::vector<double>> round;
      for (auto& m : r.marks)
        if (m.name == "batch" && m.fields.size() == 2) round[m.fields[0]].push_back(std::stod(m.fields[1]));
      for (auto& [kind, v] : round) {
        us[kind].insert(us[kind].end(), v.begin(), v.end());
        per_round[kind].push_back(median(v));
      }
    }
  }
  // The median over the rounds of each round's ratio, with the rounds' spread.
  auto ratio = [&](const std::string& base) {
    std::vector<double> r;
    for (std::size_t i = 0; i < per_round["bridge"].size() && i < per_round[base].size(); ++i)
      r.push_back(per_round["bridge"][i] / per_round[base][i]);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (rounds %.2f to %.2f)", median(r), min_of(r), max_of(r));
    return std::string(text);
  };

  auto row = [&](const char* label, const std::string& kind) {
    auto& v = us[kind];
    std::printf("  %-52s %7.1f us %7.1f us %7.1f us\n", label, median(v), min_of(v), max_of(v));
  };
  std::printf(
      "bridge: one round trip, page -> desktop -> page (median of %d batches of %d sequential calls, %d processes per "
      "side)\n",
      rounds * batches, per_batch, rounds);
  std::printf("  %-52s %10s %10s %10s\n", "", "median", "min", "max");
  row("bridge: invoke(\"app_info\", args) -> echo of args", "bridge");
  row("bare: fetch POST to its own custom scheme, body echoed", "fetch");
  row("bare: script message with reply (postMessage promise)", "reply");
  row("bare: script message + evaluate_javascript answer", "eval");
  std::printf("  ratio bridge / bare fetch to a custom scheme: %s\n", ratio("fetch").c_str());
  std::printf("  ratio bridge / bare with-reply: %s\n", ratio("reply").c_str());
  std::printf("  ratio bridge / bare evaluate-answer: %s\n", ratio("eval").c_str());
  std::printf(
      "  bridge: the framework's App with the program's page, policy and permission table; the call is a fetch\n"
      "  POST like web/core/bridge.ts's invoke. bare: GTK + WebKitGTK only, the same page from its own scheme;\n"
      "  the same fetch answered by a plain scheme handler (the transport the policy prescribes, the goal is\n"
      "  within 1.10x of it), and WebKitUserContentManager handlers echoing the same {chatId, n, text}\n"
      "  arguments (the machine's limit for a round trip, a transport the policy does not allow).\n");
  return 0;
}
