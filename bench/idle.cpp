// bench/idle: the idle program's CPU time and memory on its main pages, against a bare WebKitGTK
// window showing a static page of the same size, measured the same way in the same run.
//
// The program's pages: the sign-in page, the signed-in empty chat (a first sign-in), a chat whose
// reply has finished, the offline gate (the service unreachable), and (full runs only) the app's
// other pages: settings, devices, connections, automations, calendar, tasks, memory, files, activity. The program runs against
// the local service with a private keyring and is driven to each page through WebKitWebDriver
// (which then waits untouched); the status poller asks the stand-in helper every 700 ms, and
// once signed in the supervisor runs it on a home paired with the service. The helper's process
// group is counted apart, never on the program's side.
// The bare side is GTK and WebKitGTK only, showing text that never moves: the floor an idle
// window can reach.
//
// On every page, after a settling time (past the page's arrival: start-up work, the figures'
// first runs), CPU time is taken over the span and the proportional set size (PSS, from
// smaps_rollup: shared pages split between their users, so nothing counts twice) summed over the
// process tree once a second.
//
// By default WebKit draws without GPU compositing (WEBKIT_DISABLE_COMPOSITING_MODE=1), as in
// virtual machines, remote desktops and CI: the GPU-free figures. --compositing leaves the choice
// to WebKit (on a display without a GPU it composites with Mesa's software rasteriser).
//
//   idle [--app <quarn-ai>] [--helper <fake_node>] [--seconds N] [--rounds N] [--settle N]
//        [--pages signin,empty,finished,offline,settings,devices,...] [--compositing] [--quick] [--smaps <dir>]
//   --quick: one round, a short span after a shorter settling time; fails when a page's tree uses
//            more than kQuickLimit of a core (a page that paints all the time), loose enough for a
//            busy machine
//   --smaps: writes each measured process's /proc/<pid>/smaps into <dir> at its span's end
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "common.h"
#include "support/e2e.h"
#include "support/e2e_page.h"

using namespace bench;
using e2e::json;

namespace {

// The quick run's limit for any page's process tree, in % of one core. An idle page stays far
// below (the goal is 2 %); a page that paints continuously uses 30 % or more even on a busy
// machine, where the painting gets less CPU than it asks for.
constexpr double kQuickLimit = 25;
// The goals on this machine: each page's tree under this share of a core, and within this many
// times the bare static window.
constexpr double kGoalShare = 2, kGoalRatio = 1.5;
// The chat pages' PSS within this many times the bare static window's.
constexpr double kGoalPssRatio = 1.5;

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

// Where a process's PSS lies, by the kind of its mappings (from smaps), in kB. Anonymous memory
// holds the malloc arenas, the JavaScript heap and the engines' caches; the executable part of it
// is the JavaScript engine's compiled code; shared memory the drawn surfaces and the buffers
// between the processes.
constexpr const char* kKinds[] = {"anonymous", "  of it JIT code", "heap", "shared memory", "fonts", "libraries", "other files", "stacks"};
constexpr const char* kJitCode = "  of it JIT code";

std::string_view mapping_kind(std::string_view path) {
  if (path.empty()) return "anonymous";
  if (path == "[heap]") return "heap";
  if (path.starts_with("[stack")) return "stacks";
  if (path.starts_with("[")) return "anonymous";  // [anon:...], [vvar], [vdso]
  if (path.starts_with("/memfd:") || path.starts_with("/dev/shm") || path.starts_with("/SYSV") || path.starts_with("/dev/dri"))
    return "shared memory";
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot);
  if (ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".pfb" || ext == ".woff" || ext == ".woff2" ||
      path.find("/fonts/") != std::string_view::npos)
    return "fonts";
  if (path.find(".so") != std::string_view::npos) return "libraries";
  return "other files";
}

// The process's PSS by mapping kind (kB), added to `into`.
void pss_by_kind(pid_t pid, std::map<std::string, double>& into) {
  std::istringstream in(proc_file(pid, "smaps"));
  std::string kind = "anonymous";
  bool jit = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Pss:")) {
      const double kb = std::atof(line.c_str() + 4);
      into[kind] += kb;
      if (jit) into[kJitCode] += kb;
      continue;
    }
    // A mapping's header: "start-end perms offset dev inode [path]"; its fields follow it.
    if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || line.find('-') == std::string::npos ||
        line.find(':') < line.find(' '))
      continue;
    std::istringstream head(line);
    std::string range, perms, offset, dev, inode, path;
    head >> range >> perms >> offset >> dev >> inode;
    std::getline(head >> std::ws, path);
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    kind = mapping_kind(path);
    jit = kind == "anonymous" && perms.find('x') != std::string::npos;
  }
}

// The process's short name: the program, its web and network processes, or another.
std::string process_kind(pid_t pid, pid_t root) {
  if (pid == root) return "the window's own process";
  std::string comm = proc_file(pid, "comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == ' ')) comm.pop_back();
  if (comm.starts_with("WebKitWebProces")) return "web content processes";
  if (comm.starts_with("WebKitNetworkPr")) return "network process";
  return "other processes";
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
  std::vector<double> helper_cpu, helper_pss_mb, helper_rate;  // program sides only
  std::map<std::string, std::vector<double>> pss_parts_mb;      // by process and by mapping kind
};

struct Span {
  std::chrono::seconds settle, length;
};

// With --smaps: the folder each measured process's smaps goes to at the span's end, for reading
// where an engine's anonymous memory lies.
fs::path g_smaps_dir;

// Settles, then measures root's tree over the span (without the helper's group when helper_home
// is given, whose helper it also measures). An error text, empty on success.
std::string measure(pid_t root, const std::optional<fs::path>& helper_home, Span span, Series& out,
                    const std::string& side) {
  using clock = std::chrono::steady_clock;
  std::this_thread::sleep_for(span.settle);
  std::optional<pid_t> hpid, hpgrp;
  if (helper_home) {
    for (auto until = clock::now() + std::chrono::seconds(30); !(hpid = helper_pid(*helper_home));) {
      if (clock::now() > until) return "the stand-in helper did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    hpgrp = stat_of(*hpid)->pgrp;
  }
  const auto started = clock::now();
  const Figures at_start = figures(root, hpgrp);
  const double helper_at_start = hpid ? stat_of(*hpid).value_or(Stat{}).cpu : 0;
  const std::size_t requests_at_start = helper_home ? line_count(*helper_home / "fake-requests.jsonl") : 0;
  std::vector<double> pss, helper_pss;
  while (clock::now() - started < span.length) {
    std::this_thread::sleep_for(std::min<clock::duration>(std::chrono::seconds(1), span.length - (clock::now() - started)));
    pss.push_back(figures(root, hpgrp).pss_kb);
    if (hpgrp) {
      double kb = 0;
      for (auto& entry : tree_of(*hpgrp, std::nullopt)) kb += pss_kb(entry.first);
      helper_pss.push_back(kb);
    }
  }
  const double seconds = std::chrono::duration<double>(clock::now() - started).count();
  // Where the memory lies, once at the span's end.
  std::map<std::string, double> parts;
  for (auto& entry : tree_of(root, hpgrp)) {
    parts[process_kind(entry.first, root)] += pss_kb(entry.first);
    pss_by_kind(entry.first, parts);
    if (!g_smaps_dir.empty()) {
      std::string comm = proc_file(entry.first, "comm");
      while (!comm.empty() && std::isspace(static_cast<unsigned char>(comm.back()))) comm.pop_back();
      std::ofstream(g_smaps_dir / (side + "-" + comm + "-" + std::to_string(entry.first) + ".smaps"))
          << proc_file(entry.first, "smaps");
    }
  }
  for (const char* kind : {"the window's own process", "web content processes", "network process", "other processes"})
    out.pss_parts_mb[kind].push_back(parts[kind] / 1024);
  for (const char* kind : kKinds) out.pss_parts_mb[kind].push_back(parts[kind] / 1024);
  const Figures end = figures(root, hpgrp);
  if (!stat_of(root)) return "the process went away during the span";
  out.process.push_back(100 * (end.process_cpu - at_start.process_cpu) / seconds);
  out.tree.push_back(100 * (end.tree_cpu - at_start.tree_cpu) / seconds);
  out.pss_mb.push_back(median(pss) / 1024);
  if (hpid) {
    auto h = stat_of(*hpid);
    if (!h) return "the stand-in helper went away during the span";
    out.helper_cpu.push_back(100 * (h->cpu - helper_at_start) / seconds);
    out.helper_pss_mb.push_back(median(helper_pss) / 1024);
    out.helper_rate.push_back(double(line_count(*helper_home / "fake-requests.jsonl") - requests_at_start) / seconds);
  }
  return {};
}

const auto kTrue = [](const json& v) { return v == true; };

// The page scripts that tell the driven program's states apart.
constexpr const char* kSignInShown = R"(return !!document.querySelector('[data-frame="sign-in"] #auth-email');)";
constexpr const char* kOfflineShown = R"(return !!document.querySelector('[data-phase="offline"]');)";
// The signed-in chat page before any message: the composer and the first run (or its starters).
constexpr const char* kEmptyChatShown = R"(
  const page = document.querySelector('[data-frame="app"] [data-chat-page]');
  return !!page && !!page.querySelector('[data-composer]') && !page.querySelector('[data-testid=assistant-row]') &&
         !!document.querySelector('[data-first-run], [data-empty-chat="starters"]');)";
// The answer of the chat's one message has finished streaming.
constexpr const char* kReplyFinished = R"(
  const page = document.querySelector('[data-chat-page]');
  const rows = page ? [...page.querySelectorAll('[data-testid=assistant-row]')] : [];
  return !!page && page.dataset.streaming === 'false' && rows.length === 1 && rows[0].innerText.includes('You said:');)";

// What a page holds once measured, for telling where its memory goes: elements, style sheets and
// their rules, images and canvases with their pixels (a decoded pixel is 4 bytes), the fonts it
// loaded. (Resource timing leaves out the app's own scheme: the scripts loaded are not told.)
constexpr const char* kCensus = R"(
  let sheets = 0, rules = 0;
  for (const s of document.styleSheets) {
    sheets++;
    try { rules += s.cssRules.length; } catch { /* another origin's sheet */ }
  }
  let images = 0, imagePixels = 0, canvases = 0, canvasPixels = 0;
  for (const i of document.images) { images++; imagePixels += i.naturalWidth * i.naturalHeight; }
  for (const c of document.querySelectorAll('canvas')) { canvases++; canvasPixels += c.width * c.height; }
  return {
    elements: document.getElementsByTagName('*').length, sheets, rules,
    images, imagePixels, canvases, canvasPixels,
    fonts: [...document.fonts].filter((f) => f.status === 'loaded').length,
  };)";

// The app's other pages, opened one after another once signed in (full runs only: each adds its
// settling time and span): key, address and the mark of the page having loaded.
struct AppPage {
  const char* key;
  const char* path;
  const char* page;
};
constexpr AppPage kAppPages[] = {
    {"settings", "/app/settings", "settings"},       {"devices", "/app/devices", "devices"},
    {"connections", "/app/connections", "connections"}, {"automations", "/app/automations", "automations"},
    {"calendar", "/app/calendar", "calendar"},       {"tasks", "/app/tasks", "tasks"},
    {"memory", "/app/memory", "memory"},             {"files", "/app/files", "files"},
    {"activity", "/app/activity", "activity"},
};

// Opens an app page through the router, as a link in the app would, and says once it shows.
std::string open_app_page(const AppPage& page) {
  return std::string("const want = ") + json(page.path).dump() +
         ";"
         "if (location.pathname !== want) { history.pushState(null, '', want); dispatchEvent(new PopStateEvent('popstate')); }"
         "return !!document.querySelector('[data-frame=\"app\"] [data-page=\"" +
         page.page + "\"]');";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path app = self_dir().parent_path() / "quarn-ai";
  fs::path helper = self_dir().parent_path() / "tests" / "fakes" / "node" / "fake_node";
  int seconds = 20, rounds = 3;
  auto settle = std::chrono::seconds(12);  // past the page's arrival: start-up work, the figures' first runs
  bool quick = false, compositing = false;
  std::set<std::string> pages = {"signin", "empty", "finished", "offline"};
  for (const AppPage& page : kAppPages) pages.insert(page.key);
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--quick") {
      quick = true;
      for (const AppPage& page : kAppPages) pages.erase(page.key);
      rounds = 1;
      seconds = 3;
      settle = std::chrono::seconds(10);
    } else if (a == "--app") app = value();
    else if (a == "--helper") helper = value();
    else if (a == "--seconds") seconds = std::max(1, std::atoi(value()));
    else if (a == "--rounds") rounds = std::max(1, std::atoi(value()));
    else if (a == "--settle") settle = std::chrono::seconds(std::max(0, std::atoi(value())));
    else if (a == "--compositing") compositing = true;
    else if (a == "--smaps") {
      g_smaps_dir = value();
      fs::create_directories(g_smaps_dir);
    }
    else if (a == "--pages") {
      pages.clear();
      std::istringstream list(value());
      for (std::string p; std::getline(list, p, ',');) pages.insert(p);
    }
  }
  for (const fs::path& needed : {app, helper, fs::path("/usr/bin/WebKitWebDriver"), fs::path("/usr/bin/gnome-keyring-daemon")})
    if (!fs::exists(needed)) {
      std::fprintf(stderr, "idle: %s is missing\n", needed.c_str());
      return 1;
    }
  const fs::path bare = self_dir() / "bare_webkit";
  const Span span{settle, std::chrono::seconds(seconds)};

  // Every side draws the same way: the children inherit it.
  if (compositing) unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  else setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  for (auto v : {"FEROLT_ENV", "FEROLT_API_URL", "FEROLT_EDGE_URL"}) unsetenv(v);

  Scratch scratch;
  std::map<std::string, Series> series;
  std::string failure;
  auto fail = [&](const std::string& side, int round, const std::string& what, const std::string& log) {
    failure = side + " round " + std::to_string(round) + ": " + what + (log.empty() ? "" : "\n" + log);
    return false;
  };

  // The bare window: the static page alone, then with a focused text field.
  auto bare_static = [&](int round) {
    for (bool field : {false, true}) {
      if (field && quick) continue;  // a figure for the reader, not needed by the check
      const std::string side = field ? "static-field" : "static";
      fs::path log = scratch.root() / "logs" / ("bare-" + side + "-" + std::to_string(round) + ".log");
      std::string error = "did not finish";
      std::vector<std::string> args = {bare.string(), "static"};
      if (field) args.push_back("field");
      RunResult r = run_tree(
          args, scratch.env(), log,
          [&](const std::vector<Mark>& marks, pid_t pid) {
            if (std::none_of(marks.begin(), marks.end(), [](auto& m) { return m.name == "load-finished"; })) return false;
            error = measure(pid, std::nullopt, span, series[side], side);
            return true;
          },
          span.settle + span.length + std::chrono::seconds(60));
      if (r.error.empty()) r.error = error;
      if (!r.error.empty()) return fail("bare " + side, round, r.error, tail_of(log));
    }
    return true;
  };

  e2e::ProgramOptions base{.program = app, .node_files = {{"paired.json", R"({"deviceId":"dev-bench"})"}}};
  base.env["QUARN_NODE_BIN"] = helper.string();

  // The program on a page: the state reached (the script says so), then its figures. The helper
  // runs only while the page is signed in.
  std::map<std::string, json> census;  // the last round's, by side
  auto on_page = [&](e2e::Program& p, const std::string& side, int round, const char* shown, bool helper_runs) {
    if (p.poll(shown, kTrue, std::chrono::seconds(60)) != json(true)) return fail(side, round, "the page did not show", p.log());
    std::string error = measure(p.pid(), helper_runs ? std::optional(p.node_home()) : std::nullopt, span, series[side], side);
    if (error.empty()) census[side] = p.poll(kCensus, [](const json& v) { return v.is_object(); }, std::chrono::seconds(20));
    return error.empty() || fail(side, round, error, p.log());
  };

  auto offline = [&](int round) {
    // Nothing listens on a port just found free: the probe fails at once, as with no network.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(e2e::free_port());
    e2e::ProgramOptions o = base;
    o.env["FEROLT_API_URL"] = o.env["FEROLT_EDGE_URL"] = nowhere;
    e2e::Program p(o);
    if (!p.attach()) return fail("offline", round, "no WebDriver session", p.log());
    return on_page(p, "offline", round, kOfflineShown, false);
  };

  // The sign-in page, then signed in: the empty chat, then a chat with a finished reply.
  auto signed_in = [&](int round) {
    e2e::ProgramOptions o = base;
    o.service_source = fs::path(QUARN_SOURCE_DIR) / "tests" / "fakes" / "service";
    o.keyring = true;
    e2e::Program p(o);
    if (!p.attach()) return fail("sign-in", round, "no WebDriver session", p.log());
    if (p.poll(kSignInShown, kTrue, std::chrono::seconds(60)) != json(true))
      return fail("sign-in", round, "the sign-in page did not show", p.log());
    if (pages.contains("signin") && !on_page(p, "signin", round, kSignInShown, false)) return false;
    const bool app_pages = std::ranges::any_of(kAppPages, [&](const AppPage& a) { return pages.contains(a.key); });
    if (!pages.contains("empty") && !pages.contains("finished") && !app_pages) return true;
    // The helper counts as paired with this service (its home names the service), so that it
    // runs once the page signs in.
    std::ofstream(p.node_home() / "config.json") << json{{"api_url", p.service().value("apiUrl", "")}}.dump();
    if (e2e::sign_in_through_page(p, "/app") != json::array({"/app", "chat"}))
      return fail("empty chat", round, "signing in did not reach the chat page", p.log());
    if (pages.contains("empty") && !on_page(p, "empty", round, kEmptyChatShown, true)) return false;
    if (pages.contains("finished")) {
      if (!e2e::send_message(p, "Hello from the benchmark")) return fail("finished chat", round, "could not send", p.log());
      if (!on_page(p, "finished", round, kReplyFinished, true)) return false;
    }
    for (const AppPage& page : kAppPages)
      if (pages.contains(page.key) && !on_page(p, page.key, round, open_app_page(page).c_str(), true)) return false;
    return true;
  };

  for (int i = 0; i < rounds; i++) {
    // Alternate where the bare side goes, so that it neither always starts on a quiet machine
    // nor always follows the program's teardown.
    bool ok = i % 2 || bare_static(i);
    ok = ok && (!pages.contains("offline") || offline(i));
    const bool signed_in_pages = std::ranges::any_of(pages, [](const std::string& k) { return k != "offline"; });
    ok = ok && (!signed_in_pages || signed_in(i));
    ok = ok && (i % 2 == 0 || bare_static(i));
    if (!ok) {
      std::fprintf(stderr, "idle: %s\n", failure.c_str());
      scratch.keep();
      return 1;
    }
  }

  struct Row {
    const char* key;
    const char* label;
  };
  const Row rows[] = {{"signin", "sign-in page"},
                      {"empty", "signed-in empty chat"},
                      {"finished", "chat with a finished reply"},
                      {"offline", "offline gate"},
                      {"settings", "settings page"},
                      {"devices", "devices page"},
                      {"connections", "connections page"},
                      {"automations", "automations page"},
                      {"calendar", "calendar page"},
                      {"tasks", "tasks page"},
                      {"memory", "memory page"},
                      {"files", "files page"},
                      {"activity", "activity page"}};
  auto row = [](const std::string& label, const std::vector<double>& v, const char* unit) {
    std::printf("    %-62s %8.2f %s %8.2f %s %8.2f %s\n", label.c_str(), median(v), unit, min_of(v), unit, max_of(v), unit);
  };
  // CPU time comes in clock ticks: a side that used none has no ratio.
  auto ratio = [](double a, double b) {
    char text[32] = "n/a (the bare side read 0)";
    if (b > 0) std::snprintf(text, sizeof text, "%.2f", a / b);
    return std::string(text);
  };
  Series& floor = series["static"];
  std::printf(
      "idle: %d round%s of %d s per page, each after the page showed and %lld s to settle; %s\n"
      "  the stand-in helper runs beside the program and is counted apart\n",
      rounds, rounds == 1 ? "" : "s", seconds, static_cast<long long>(settle.count()),
      compositing ? "WebKit's own compositing choice" : "GPU-free (WebKit without compositing)");
  std::printf("    %-62s %10s %10s %10s\n", "", "median", "min", "max");
  std::printf("  CPU time, as a share of one core\n");
  row("bare WebKitGTK window, static page, with its web processes", floor.tree, "% ");
  if (series.contains("static-field"))
    row("  the same with a focused text field (WebKit blinks its caret)", series["static-field"].tree, "% ");
  Series helper_all;
  for (auto& [key, label] : rows) {
    if (!series.contains(key)) continue;
    Series& s = series[key];
    row(std::string(label) + ": quarn-ai process", s.process, "% ");
    row(std::string(label) + ": with its web processes", s.tree, "% ");
    helper_all.helper_cpu.insert(helper_all.helper_cpu.end(), s.helper_cpu.begin(), s.helper_cpu.end());
    helper_all.helper_rate.insert(helper_all.helper_rate.end(), s.helper_rate.begin(), s.helper_rate.end());
    helper_all.helper_pss_mb.insert(helper_all.helper_pss_mb.end(), s.helper_pss_mb.begin(), s.helper_pss_mb.end());
  }
  if (!helper_all.helper_cpu.empty()) {
    row("stand-in helper it polls (signed-in pages)", helper_all.helper_cpu, "% ");
    std::printf("    (the program's requests to the helper: %.2f/s)\n", median(helper_all.helper_rate));
  }
  std::printf("  memory, PSS summed over the process tree\n");
  row("bare WebKitGTK window, static page", floor.pss_mb, "MB");
  for (auto& [key, label] : rows)
    if (series.contains(key)) row(label, series[key].pss_mb, "MB");
  if (!helper_all.helper_pss_mb.empty()) row("stand-in helper", helper_all.helper_pss_mb, "MB");
  // Where the difference from the bare window lies: each side's median by process and by kind of
  // memory, and the page's part over the bare window's.
  std::printf("  where the memory lies, PSS in MB (medians; by process, then by kind of mapping)\n");
  std::printf("    %-30s %9s", "", "bare");
  for (auto& [key, label] : rows)
    if (series.contains(key)) std::printf(" %9s", key);
  std::printf("   (page - bare)\n");
  std::vector<std::string> parts = {"the window's own process", "web content processes", "network process", "other processes"};
  parts.insert(parts.end(), std::begin(kKinds), std::end(kKinds));
  for (const std::string& part : parts) {
    const double bare = floor.pss_parts_mb.contains(part) ? median(floor.pss_parts_mb[part]) : 0;
    std::printf("    %-30s %9.1f", part.c_str(), bare);
    std::string more;
    for (auto& [key, label] : rows) {
      if (!series.contains(key)) continue;
      auto& v = series[key].pss_parts_mb[part];
      const double page = v.empty() ? 0 : median(v);
      std::printf(" %9.1f", page);
      char d[24];
      std::snprintf(d, sizeof d, " %+.1f", page - bare);
      more += d;
    }
    std::printf("  %s\n", more.c_str());
  }

  if (!census.empty()) {
    std::printf("  what each page holds (its last round)\n    %-30s", "");
    for (auto& [key, label] : rows)
      if (census.contains(key)) std::printf(" %9s", key);
    std::printf("\n");
    for (const char* field : {"elements", "sheets", "rules", "images", "imagePixels", "canvases", "canvasPixels", "fonts"}) {
      std::printf("    %-30s", field);
      for (auto& [key, label] : rows)
        if (census.contains(key)) {
          const json& c = census[key];
          const json v = c.is_object() && c.contains(field) ? c[field] : json();
          std::printf(" %9s", v.is_number() ? std::to_string(v.get<long long>()).c_str() : "-");
        }
      std::printf("\n");
    }
  }

  bool over_quick_limit = false;
  std::vector<std::string> missed;
  for (auto& [key, label] : rows) {
    if (!series.contains(key)) continue;
    const double tree = median(series[key].tree), bare_tree = median(floor.tree);
    std::printf("  ratio CPU %s / bare static (process tree): %s\n", label, ratio(tree, bare_tree).c_str());
    if (tree >= kGoalShare || (bare_tree > 0 && tree > kGoalRatio * bare_tree)) missed.push_back(label);
    if (max_of(series[key].tree) > kQuickLimit) over_quick_limit = true;
  }
  // The composer keeps the focus after sending, like the bare window's focused field, whose caret
  // WebKit blinks for good; the program stops its caret once nobody types.
  if (series.contains("finished") && series.contains("static-field"))
    std::printf("  ratio CPU chat with a finished reply / bare static with a focused field (process tree): %s\n",
                ratio(median(series["finished"].tree), median(series["static-field"].tree)).c_str());
  std::vector<std::string> pss_missed;
  for (auto& [key, label] : rows)
    if (series.contains(key)) {
      std::printf("  ratio PSS %s / bare static (process tree): %s\n", label,
                  ratio(median(series[key].pss_mb), median(floor.pss_mb)).c_str());
      if ((std::string_view(key) == "empty" || std::string_view(key) == "finished") &&
          median(series[key].pss_mb) > kGoalPssRatio * median(floor.pss_mb))
        pss_missed.push_back(label);
    }
  // A library's PSS is split among every process mapping it, on the whole machine: it moves with
  // whatever else runs there (another WebKit program halves it). Without libraries the ratio
  // compares what the pages themselves hold (the kinds at the span's end, libraries left out).
  auto without_libraries = [](Series& s) {
    std::vector<double> v(s.pss_mb.size());
    for (std::string_view kind : kKinds)
      if (kind != "libraries" && kind != kJitCode)
        for (std::size_t i = 0; i < v.size() && i < s.pss_parts_mb[std::string(kind)].size(); ++i)
          v[i] += s.pss_parts_mb[std::string(kind)][i];
    return v.empty() ? 0.0 : median(v);
  };
  for (auto& [key, label] : rows)
    if (series.contains(key))
      std::printf("  ratio PSS without libraries %s / bare static: %s\n", label,
                  ratio(without_libraries(series[key]), without_libraries(floor)).c_str());
  if (!quick)
    std::printf("  goal: each page's tree under %.0f %% of a core and within %.1fx the bare static window: %s\n"
                "  goal: the chat pages' PSS within %.1fx the bare static window's: %s\n",
                kGoalShare, kGoalRatio, missed.empty() ? "met" : "missed", kGoalPssRatio, pss_missed.empty() ? "met" : "missed");
  else
    std::printf("  quick check: no page's tree over %.0f %% of a core: %s\n", kQuickLimit, over_quick_limit ? "failed" : "passed");
  if (quick && over_quick_limit) {
    std::fprintf(stderr, "idle: a page's process tree used more than %.0f %% of a core while idle: it paints all the time\n",
                 kQuickLimit);
    return 1;
  }
  return 0;
}
