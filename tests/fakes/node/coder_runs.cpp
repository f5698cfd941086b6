/*
 * Plays out a scripted coding agent so that a page can be tested against it. run_coder blocks the
 * calling thread while it sends events through a callback, asks one question, waits for the answer
 * and then really edits a file. approve_coder and cancel_coder come in on other threads; they find
 * the run by its run_id in a shared map and wake it through its condition variable. Sign-ins are
 * kept in a small JSON file in the home folder, and the scenario can replace the detected agents,
 * the usage figures and the step delay.
 */
#include "coder_runs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "util/files.h"
#include "util/json.h"

namespace fake {

namespace {

// Ten minutes, 600,000 ms. A question nobody answers in that time ends the run as cancelled.
constexpr std::int64_t kApprovalWaitMs = 10 * 60 * 1000;

// State shared between the thread inside run_coder and the threads that answer or cancel. Read and
// write the fields with m held, and notify cv after a change, or the run sleeps on until its
// timeout.
struct Run {
  std::mutex m;
  std::condition_variable cv;
  std::string waiting_for;  // the question being asked, "" when none
  std::string decision;
  bool cancelled = false;
};

// Guards the map alone. No code here holds it together with a Run's own m, so the two cannot
// deadlock.
std::mutex runs_m;
std::map<std::string, std::shared_ptr<Run>> runs;

// Hands out a shared_ptr copy, so the Run outlives its map entry while a request still uses it.
std::shared_ptr<Run> find_run(const json& request) {
  std::lock_guard lk(runs_m);
  auto it = runs.find(get_or<std::string>(request, "run_id", ""));
  return it == runs.end() ? nullptr : it->second;
}

json no_run() { return {{"error", {{"code", "not_found"}, {"message", "That run is not going."}}}}; }

constexpr const char* kSignInsFile = "fake-coder-sign-ins.json";
std::mutex sign_ins_m;

// The agents signed in through "coder.connect" or a terminal since the helper's home was made.
json signed_in(const fs::path& home) {
  auto parsed = quarn::util::parse_json(quarn::util::read_file(home / kSignInsFile).value_or("[]"));
  return parsed && parsed->is_array() ? *parsed : json::array();
}

// The agents this computer "has": the scenario's coder.detect, else two of them.
json detected(const fs::path& home) {
  auto knobs = member(load_scenario(home), "coder");
  json out = member(knobs, "detect");
  if (!out.is_object())
    out = {{"claude-code", {{"installed", true}, {"loggedIn", true}, {"version", "1.0.40"}, {"plan", "Pro"}, {"auth", "subscription"}}},
           {"codex", {{"installed", true}, {"loggedIn", false}, {"version", "0.20.0"}, {"plan", nullptr}, {"auth", nullptr}}}};
  // Stored sign-ins are laid over the list, but an agent absent from it is not added.
  for (const auto& a : signed_in(home))
    if (a.is_string() && out.contains(a.get<std::string>())) {
      out[a.get<std::string>()]["loggedIn"] = true;
      out[a.get<std::string>()]["auth"] = "subscription";
    }
  return out;
}

// The sign-in finishes at once here: the next detect finds the agent signed in.
void sign_in(const fs::path& home, const std::string& agent) {
  // The lock spans the read, the append and the write; two sign-ins at once would otherwise lose
  // one of them.
  std::lock_guard lk(sign_ins_m);
  auto list = signed_in(home);
  list.push_back(agent);
  (void)quarn::util::write_file_atomically(home / kSignInsFile, quarn::util::write_compact(list));
}

// The file the task names (an existing file of the folder), else the folder's task list.
std::string target_file(const fs::path& cwd, const std::string& prompt) {
  std::istringstream words(prompt);
  for (std::string w; words >> w;) {
    while (!w.empty() && std::string(".,;:!?\"'`()").find(w.back()) != std::string::npos) w.pop_back();
    // Absolute paths, options and names with ".." are passed over. For "Fix src/a.cpp, please" the
    // comma has been stripped by now, and src/a.cpp is returned if it is a regular file.
    if (w.empty() || w.starts_with("/") || w.starts_with("-") || w.find("..") != std::string::npos) continue;
    std::error_code ec;
    if (fs::is_regular_file(cwd / w, ec) && !fs::is_symlink(cwd / w, ec)) return w;
  }
  return "TASKS.md";
}

std::string first_line(const std::string& text) {
  auto line = text.substr(0, text.find('\n'));
  if (line.size() > 200) line.resize(200);
  return line;
}

}  // namespace

json run_coder(const fs::path& home, const fs::path& cwd, const json& request, const CoderEmit& emit, const CoderDiff& diff) {
  auto agent = get_or<std::string>(request, "agent", "");
  auto prompt = get_or<std::string>(request, "prompt", "");
  // The bridge takes agent ids with underscores, as the command line tools name themselves.
  std::string id = agent;
  std::replace(id.begin(), id.end(), '_', '-');
  // These checks throw before the first event goes out: the caller has then sent nothing and can
  // still answer with a plain error.
  auto found = member(detected(home), id.c_str());
  if (agent.empty() || !found.is_object()) throw std::invalid_argument("There is no coding agent named " + agent + " on this computer.");
  if (!get_or<bool>(found, "installed", false)) throw std::invalid_argument(agent + " is not installed on this computer.");
  if (first_line(prompt).find_first_not_of(" \t\r") == std::string::npos) throw std::invalid_argument("Tell the agent what to do.");

  // What each run was asked, for tests that check what the page sent.
  append_line(home / "fake-coder-prompts.jsonl", quarn::util::write_compact({{"agent", id}, {"prompt", prompt}}));
  auto knobs = member(load_scenario(home), "coder");
  const auto step_ms = get_or<std::int64_t>(knobs, "step_ms", 150);
  auto run = std::make_shared<Run>();
  const std::string run_id = "run_" + random_hex(8);
  {
    std::lock_guard lk(runs_m);
    runs[run_id] = run;
  }
  // Takes the run out of the map on each way out, a thrown exception included. Later answers and
  // cancels then get not_found.
  struct Forget {
    std::string id;
    ~Forget() {
      std::lock_guard lk(runs_m);
      runs.erase(id);
    }
  } forget{run_id};

  // Waits for `ms` or until cancelled: whether the run goes on.
  auto pause = [&](std::int64_t ms) {
    std::unique_lock lk(run->m);
    // wait_for returns the predicate's value, so true means cancelled and the result is negated. A
    // cancel ends the pause early.
    return !run->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return run->cancelled; });
  };
  auto send = [&](json event) {
    if (emit(event)) return true;
    std::lock_guard lk(run->m);
    // A page that has gone counts as a cancel, so the next pause or wait returns at once instead
    // of running its time.
    run->cancelled = true;
    return false;
  };
  auto finish = [&](const std::string& outcome, json extra = json::object()) {
    send({{"type", "run.finished"}, {"outcome", outcome}});
    json result = {{"run_id", run_id}, {"outcome", outcome}};
    result.update(extra);
    return result;
  };

  const auto file = target_file(cwd, prompt);
  if (!send({{"type", "run.started"}, {"run_id", run_id}, {"agent", id}}) || !send({{"type", "status"}, {"status", "working"}}) ||
      !send({{"type", "tool.started"}, {"id", "s1"}, {"name", "read"}, {"title", "Read " + file}}) || !pause(step_ms) ||
      !send({{"type", "tool.finished"}, {"id", "s1"}, {"ok", true}}))
    return finish("cancelled");

  // One question, and the answer (or a cancel) from another request.
  {
    // Must be set before the request event goes out: a page that answers at once would otherwise
    // be told that no question is waiting.
    std::lock_guard lk(run->m);
    run->waiting_for = "a1";
  }
  if (!send({{"type", "status"}, {"status", "waiting_approval"}}) ||
      !send({{"type", "approval.request"}, {"id", "a1"}, {"title", "Edit " + file}, {"detail", "Add the task to " + file + "."}, {"tool", "edit"}}))
    return finish("cancelled");
  std::string decision;
  {
    std::unique_lock lk(run->m);
    // The predicate is tested before sleeping, so an answer that arrived already is not missed. An
    // empty decision afterwards means the time ran out.
    run->cv.wait_for(lk, std::chrono::milliseconds(kApprovalWaitMs), [&] { return run->cancelled || !run->decision.empty(); });
    run->waiting_for.clear();
    if (run->cancelled || run->decision.empty()) {
      // finish calls send, which locks m again when the page has gone; with this non-recursive
      // mutex still held the thread would deadlock.
      lk.unlock();
      return finish("cancelled");
    }
    decision = run->decision;
  }
  send({{"type", "approval.resolved"}, {"id", "a1"}, {"decision", decision}});
  send({{"type", "status"}, {"status", "working"}});
  if (decision == "decline") {
    send({{"type", "message"}, {"text", "I left " + file + " as it was."}});
    send({{"type", "usage"}, {"cost_usd", 0.0011}});
    return finish("completed", {{"changed", false}});
  }

  send({{"type", "tool.started"}, {"id", "s2"}, {"name", "edit"}, {"title", "Edit " + file}, {"kind", "edit"}});
  // The last point where a cancel is heeded; from here on the file is written and the run ends as
  // completed or failed.
  if (!pause(step_ms)) return finish("cancelled");
  auto path = cwd / file;
  auto text = quarn::util::read_file(path).value_or("");
  // Keeps the new entry on its own line: "a" with the prompt "Fix b" becomes "a\n- Fix b\n". A
  // missing file reads as empty, so the text starts with the entry.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "- " + first_line(prompt) + "\n";
  // A truthy result means the write failed.
  if (quarn::util::write_file_atomically(path, text)) {
    send({{"type", "tool.finished"}, {"id", "s2"}, {"ok", false}});
    send({{"type", "error"}, {"message", "The agent could not write " + file + "."}});
    return finish("failed");
  }
  auto d = diff(file);
  send({{"type", "diff"}, {"id", "d1"}, {"path", file}, {"unified", d.value("unified", "")}, {"additions", d.value("additions", 0)}, {"deletions", d.value("deletions", 0)}});
  send({{"type", "tool.finished"}, {"id", "s2"}, {"ok", true}});
  send({{"type", "message"}, {"text", "Added the task to " + file + "."}});
  send({{"type", "usage"}, {"cost_usd", 0.0042}});
  return finish("completed", {{"changed", true}, {"file", file}});
}

json approve_coder(const json& request) {
  auto run = find_run(request);
  if (!run) return no_run();
  auto decision = get_or<std::string>(request, "decision", "");
  if (decision != "allow_once" && decision != "allow_session" && decision != "decline")
    return {{"error", {{"code", "bad_request"}, {"message", "Answer allow_once, allow_session or decline."}}}};
  std::lock_guard lk(run->m);
  // An empty waiting_for is tested on its own, since a request without an id would otherwise match
  // it.
  if (run->waiting_for.empty() || run->waiting_for != get_or<std::string>(request, "id", ""))
    return {{"error", {{"code", "not_found"}, {"message", "That question is not waiting for an answer."}}}};
  run->decision = decision;
  run->cv.notify_all();
  return {{"ok", true}};
}

json cancel_coder(const json& request) {
  auto run = find_run(request);
  if (!run) return no_run();
  std::lock_guard lk(run->m);
  run->cancelled = true;
  run->cv.notify_all();
  return {{"ok", true}};
}

json coder_detect(const fs::path& home) { return {{"agents", detected(home)}}; }

json coder_connect(const fs::path& home, const json& request, bool terminal) {
  auto agent = get_or<std::string>(request, "agent", "");
  std::replace(agent.begin(), agent.end(), '_', '-');
  auto found = member(detected(home), agent.c_str());
  if (!found.is_object() || !get_or<bool>(found, "installed", false))
    return {{"started", false}, {"error", (agent.empty() ? std::string("That agent") : agent) + " is not installed on this computer."}};
  sign_in(home, agent);
  if (terminal) return {{"opened", true}};
  return {{"started", true}, {"method", "browser"}, {"url", "https://login.example.test/" + agent}, {"command", agent + " login"}};
}

json usage_meters(const fs::path& home) {
  auto knobs = member(load_scenario(home), "coder");
  if (auto m = member(knobs, "meters"); m.is_object()) return m;
  // Windows that reset a little after now, so the page has times to show.
  auto iso = [](std::int64_t at_ms) {
    std::time_t s = at_ms / 1000;
    std::tm tm{};
    gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%FT%TZ", &tm);
    return std::string(text);
  };
  const auto now = now_ms();
  return {{"agents",
           {{"claude-code",
             {{"plan", "Pro"},
              {"windows",
               {{{"id", "5h"}, {"usedFraction", 0.42}, {"resetsAt", iso(now + 95 * 60'000)}, {"status", "ok"}},
                {{"id", "7d"}, {"usedFraction", 0.86}, {"resetsAt", iso(now + 3 * 86'400'000 + 4 * 3'600'000)}, {"status", "warning"}}}}}},
            {"codex", {{"plan", nullptr}, {"windows", json::array()}}}}}};
}

}  // namespace fake
