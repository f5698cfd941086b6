// The stand-in agent helper: `fake_node [-I -m ambrel_node] --home <HOME> <verb> [args]`.
// Verbs: run, login, logout, workspaces list|add|remove. Knobs come from the scenario file
// (see README.md beside this file); every invocation is logged to <HOME>/fake-invocations.jsonl.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "http.h"
#include "service.h"
#include "util/files.h"
#include "util/json.h"

namespace fake {
namespace {

// Both login and workspaces end their standard output lines with this, so one knob in their
// section switches them to CRLF.
std::string line_end(const json& knobs) { return get_or<bool>(knobs, "crlf", false) ? "\r\n" : "\n"; }

// Keeps an unset variable (null) apart from one set to an empty string ("") in the log.
json env_or_null(const char* name) {
  const char* v = std::getenv(name);
  return v ? json(v) : json(nullptr);
}

// Recognises the null device by its device number, since a descriptor carries no path. A failing
// fstat means descriptor 0 is not open.
std::string stdin_kind() {
  struct stat in {
  }, null{};
  if (::fstat(0, &in) != 0) return "closed";
  if (::stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev) return "null";
  return "other";
}

// Records how the process was started as one compact JSON line. The stop reason is the raw text of
// stop-reason.json as a string, not parsed, and null when the file cannot be read.
void log_invocation(const fs::path& home, const std::vector<std::string>& args, const char* program) {
  char cwd[PATH_MAX] = {};
  json stop_reason = nullptr;
  if (auto text = quarn::util::read_file(home / "stop-reason.json")) stop_reason = *text;
  json entry = {
      {"program", program},
      {"argv", args},
      {"env",
       {{"PYTHONUNBUFFERED", env_or_null("PYTHONUNBUFFERED")},
        {"PYTHONUTF8", env_or_null("PYTHONUTF8")},
        {"QUARN_APP_VERSION", env_or_null("QUARN_APP_VERSION")}}},
      {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""},
      {"pid", ::getpid()},
      {"pgid", ::getpgrp()},
      {"stdin", stdin_kind()},
      {"stop_reason", stop_reason},
  };
  append_line(home / kInvocationsLog, quarn::util::write_compact(entry));
}

// Returns 2, the status argument parsers commonly use for bad usage, so callers can report and
// leave with one return statement.
int usage(const std::string& error) {
  write_fd(2, "usage: ambrel_node [-h] --home HOME {run,login,logout,workspaces} ...\n");
  write_fd(2, "ambrel_node: error: " + error + "\n");
  return 2;
}

// Waits for the user's approval: a fixed delay, or the trigger file <HOME>/approve.
void wait_for_approval(const fs::path& home, const json& knobs) {
  if (get_or<bool>(knobs, "wait_for_approve_file", false)) {
    // The deadline, five minutes by default, ends the wait even if the file never appears. The
    // caller is not told which happened and goes on to the configured outcome either way.
    auto until = now_ms() + get_or<std::int64_t>(knobs, "max_lifetime_ms", 300'000);
    while (!quarn::util::is_regular_file(home / "approve") && now_ms() < until) sleep_ms(20);
    return;
  }
  sleep_ms(get_or<std::int64_t>(knobs, "approve_after_ms", 0));
}

// The sleep is bounded so that a process nobody kills still ends, with status 1. _Exit skips
// destructors and exit handlers.
[[noreturn]] void hang_until_killed(const json& knobs) {
  sleep_ms(get_or<std::int64_t>(knobs, "max_lifetime_ms", 300'000));
  std::_Exit(1);
}

// Leaves the state of a paired helper in the home. Both login paths call it only once approval is
// settled, and knobs can hold back either identity file to stage a half-written pairing.
void write_pairing_files(const fs::path& home, const json& knobs, const std::string& api) {
  std::string device = get_or<std::string>(knobs, "device_id", "dev-1");
  std::string ids = quarn::util::write_compact({{"deviceId", device}});
  if (get_or<bool>(knobs, "write_paired", true)) (void)quarn::util::write_file_atomically(home / "paired.json", ids);
  if (get_or<bool>(knobs, "write_tokens", true)) (void)quarn::util::write_file_atomically(home / "tokens.json", ids);
  // Starts from the existing config so that its other keys survive; only api_url is replaced, and
  // only when an address was given. A missing or invalid file counts as empty.
  json config = json::object();
  if (auto text = quarn::util::read_file(home / "config.json"))
    if (auto v = quarn::util::parse_json(*text); v && v->is_object()) config = *v;
  if (!api.empty()) config["api_url"] = api;
  (void)quarn::util::write_file_atomically(home / "config.json", quarn::util::write_pretty(config) + "\n");
  if (get_or<bool>(knobs, "delete_revoked", false)) ::unlink((home / "revoked.json").c_str());
}

// Pairing through the service, as the real helper does: ask for a code, show it, then ask how
// the request stands until the account approves, denies or lets it expire.
int login_with_service(const fs::path& home, const json& knobs, const std::string& api, const std::string& name,
                       bool as_json, const std::function<void(const std::string&)>& say) {
  // Takes the code and message as arguments because failures here come from the service's answers,
  // unlike login's own version, which reads them from knobs.
  auto error_line = [&](const std::string& code, const std::string& message) {
    if (as_json)
      say(quarn::util::write_compact({{"event", "error"}, {"code", code}, {"message", message}}));
    else
      say("Pairing failed: " + code + ": " + message);
  };
  std::string error;
  auto started = post_json(api, "/v1/nodes/pair/start", {{"name", name}, {"os", "linux"}}, error);
  // No answer, a status other than 200 and a body that is not an object all end the pairing before
  // a code is shown.
  if (!started || started->status != 200 || !started->body.is_object()) {
    error_line("failed", started ? "the service refused the pairing (" + std::to_string(started->status) + ")" : error);
    return 1;
  }
  // A reference into started, which stays alive until the function returns.
  const json& answer = started->body;
  std::string code = get_or<std::string>(answer, "code", "");
  std::string pairing_id = get_or<std::string>(answer, "pairingId", "");
  if (as_json)
    say(quarn::util::write_compact({{"event", "code"},
                                    {"code", code},
                                    {"url", member(answer, "url")},
                                    {"expiresIn", member(answer, "expiresIn")},
                                    {"pairingId", pairing_id}}));
  else
    say("Enter code " + code + ".");

  const auto poll_ms = get_or<std::int64_t>(knobs, "poll_ms", 1000);
  // The service gives its lifetime in seconds: 600 becomes 600000 ms, plus 5000 ms of grace in
  // which a poll can still learn the final status. After that the loop gives up by itself.
  const auto until = now_ms() + get_or<std::int64_t>(answer, "expiresIn", 600) * 1000 + 5000;
  while (now_ms() < until) {
    sleep_ms(poll_ms);
    auto polled = post_json(api, "/v1/nodes/pair/poll", {{"pairingId", pairing_id}}, error);
    if (!polled || polled->status != 200) continue;  // the service may be back in a moment
    std::string status = get_or<std::string>(polled->body, "status", "");
    if (status == "pending") continue;
    if (status == "approved") {
      // The nested lookup is safe when approvedBy is absent, because a member of null is null
      // again; the email is then left out of the line.
      json by = member(member(polled->body, "approvedBy"), "email");
      if (as_json) {
        json line = {{"event", "approved"}};
        if (by.is_string()) line["approvedBy"] = {{"email", by}};
        say(quarn::util::write_compact(line));
      } else {
        say("Paired as " + name);
      }
      // Works on a copy so that the device id issued by the service overrides the knob, while
      // write_paired and the other switches still apply. Without a login section knobs is null,
      // hence the fresh object.
      json files = knobs.is_object() ? knobs : json::object();
      files["device_id"] = get_or<std::string>(polled->body, "deviceId", "dev-1");
      write_pairing_files(home, files, api);
      return 0;
    }
    if (status == "denied") {
      error_line("denied", "declined on your other device");
      return 1;
    }
    if (status == "cancelled") {
      error_line("cancelled", "the pairing was cancelled");
      return 1;
    }
    break;  // expired
  }
  // Reached both on a final status not handled above and when the deadline passes. No line is
  // printed; status 2 alone tells the caller, as with the "expire" outcome in login.
  return 2;
}

// Parses the options, settles the output mode, then either pairs through the service or plays the
// scripted sequence: optional noise, code, wait, outcome, files.
int login(const fs::path& home, const std::vector<std::string>& args) {
  // Copies the section, since the loaded scenario is a temporary that dies at the end of this
  // statement. Later edits to the scenario file do not affect this login.
  json knobs = member(load_scenario(home), "login");
  bool json_out = false;
  std::string api, name = "This PC";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    // Takes the following argument and moves i onto it, so the loop's own step passes over it:
    // with "--name Desk" at 0 and 1, parsing resumes at 2. False when nothing follows.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // The value of --edge must be present but is not used.
    std::string ignored;
    if (a == "--json") {
      json_out = true;
    } else if (a == "--force" || a == "--lan-http") {
    } else if (a == "--api") {
      if (!value(api)) return usage("argument --api: expected one argument");
    } else if (a == "--edge") {
      if (!value(ignored)) return usage("argument --edge: expected one argument");
    } else if (a == "--name") {
      if (!value(name)) return usage("argument --name: expected one argument");
    } else {
      return usage("unrecognized arguments: " + a);
    }
  }
  std::string mode = get_or<std::string>(knobs, "mode", "json");
  // Plays a helper that does not know --json: with the option it fails as for an unknown argument,
  // without it the run is plain.
  if (mode == "no_json") {
    if (json_out) return usage("unrecognized arguments: --json");
    mode = "plain";
  }
  if (mode == "json" && !json_out) mode = "plain";  // a helper asked without --json talks plainly
  // JSON lines need both the option and a mode that allows them, so mode "plain" stays plain even
  // when --json was passed.
  bool as_json = mode == "json" || (mode == "hang" && json_out) || (mode == "service" && json_out);
  std::string nl = line_end(knobs);
  auto say = [&](const std::string& line) { write_fd(1, line + nl); };
  if (mode == "service") return login_with_service(home, knobs, api, name, as_json, say);

  // Bytes ff and fe never occur in UTF-8, and the final c3 opens a two-byte sequence that the line
  // end cuts short, so a strict decoder rejects this line.
  if (get_or<bool>(knobs, "invalid_utf8", false)) say("\xff\xfe not text \xc3");
  // Iterating over null runs zero times, so a missing knob needs no test.
  for (const auto& l : member(knobs, "lines_before"))
    if (l.is_string()) say(l.get<std::string>());

  std::string code = get_or<std::string>(knobs, "code", "ABCD-1234");
  auto code_line = [&](const std::string& c) {
    if (!as_json) return "Enter code " + c + ".";
    json e = {{"event", "code"},
              {"code", c},
              {"url", "https://quarn.example.test/app/devices?pair=" + c},
              {"expiresIn", get_or<int>(knobs, "expires_in", 600)}};
    // The knob is passed on with whatever JSON type it has, so a test can also send an id that is
    // not a string.
    if (auto id = member(knobs, "pairing_id"); !id.is_null())
      e["pairingId"] = id;
    else
      e["pairingId"] = "6f1c-77";
    return quarn::util::write_compact(e);
  };
  say(code_line(code));
  // The second code follows at once, before any wait, so a reader sees two code events in one
  // pairing.
  if (auto second = get_or<std::string>(knobs, "second_code", ""); !second.empty()) say(code_line(second));
  // Hangs only after the code is out, so the caller has something to show, and before any approval
  // or file.
  if (mode == "hang") hang_until_killed(knobs);

  wait_for_approval(home, knobs);
  std::string outcome = get_or<std::string>(knobs, "outcome", "approved");
  std::string err_code = get_or<std::string>(knobs, "error_code", "denied");
  std::string err_message = get_or<std::string>(knobs, "error_message", "declined by user");
  auto error_line = [&] {
    if (as_json)
      say(quarn::util::write_compact({{"event", "error"}, {"code", err_code}, {"message", err_message}}));
    else
      say("Pairing failed: " + err_code + ": " + err_message);
  };
  if (outcome == "error") {
    error_line();
    return get_or<int>(knobs, "exit_code", 1);
  }
  // Ends silently: no error line and no pairing files, only the exit status.
  if (outcome == "expire") return get_or<int>(knobs, "exit_code", 2);
  // Prints the error but falls through to the approval below, so one run reports both and still
  // writes the files.
  if (outcome == "error_then_success") error_line();
  if (as_json) {
    json approved = {{"event", "approved"}};
    if (auto by = member(knobs, "approved_by"); !by.is_null())
      approved["approvedBy"] = {{"email", by}};
    else
      approved["approvedBy"] = {{"email", "a@example.test"}};
    say(quarn::util::write_compact(approved));
  } else {
    say("Paired as " + name);
  }
  write_pairing_files(home, knobs, api);
  // The knob applies to success too, so an approved pairing can end with a failing status.
  return get_or<int>(knobs, "exit_code", 0);
}

// The steps run in a fixed order: hang, delay, signal, removal. A signal that ends the process
// therefore leaves paired.json and tokens.json in place. config.json is not touched at all, and
// the status knob is "exit" here, not "exit_code" as in login.
int logout(const fs::path& home) {
  json knobs = member(load_scenario(home), "logout");
  if (get_or<bool>(knobs, "hang", false)) hang_until_killed(knobs);
  sleep_ms(get_or<std::int64_t>(knobs, "delay_ms", 0));
  // Dying by a signal, as a crash would: no exit code at all.
  if (int sig = get_or<int>(knobs, "signal", 0); sig > 0) ::kill(::getpid(), sig);
  ::unlink((home / "paired.json").c_str());
  ::unlink((home / "tokens.json").c_str());
  write_fd(1, "Signed out.\n");
  return get_or<int>(knobs, "exit", 0);
}

// A missing, unparsable or non-array file reads as an empty list, so the first add needs no setup.
json load_workspaces(const fs::path& home) {
  if (auto text = quarn::util::read_file(home / kWorkspacesFile))
    if (auto v = quarn::util::parse_json(*text); v && v->is_array()) return *v;
  return json::array();
}

int workspaces(const fs::path& home, const std::vector<std::string>& args) {
  json knobs = member(load_scenario(home), "workspaces");
  std::string nl = line_end(knobs);
  if (args.empty()) return usage("the following arguments are required: command");
  const auto& cmd = args[0];
  json list = load_workspaces(home);
  if (cmd == "list" && args.size() == 1) {
    bool pad = get_or<bool>(knobs, "pad", false), blanks = get_or<bool>(knobs, "blank_lines", false);
    // The placeholder is an ordinary output line; extra_lines and list_exit below still take
    // effect after it.
    if (list.empty()) write_fd(1, "(no workspaces)" + nl);
    for (const auto& p : list) {
      if (!p.is_string()) continue;
      // Padding puts two spaces on each side, so "/a" is printed as "  /a  " and a reader has to
      // trim it.
      write_fd(1, (pad ? "  " + p.get<std::string>() + "  " : p.get<std::string>()) + nl);
      if (blanks) write_fd(1, nl);
    }
    for (const auto& l : member(knobs, "extra_lines"))
      if (l.is_string()) write_fd(1, l.get<std::string>() + nl);
    return get_or<int>(knobs, "list_exit", 0);
  }
  // As an argument parser reads it: "--" ends the options, so what follows is the path even
  // when it starts with "-"; without it a single path is taken as given.
  bool separated = args.size() == 3 && args[1] == "--";
  // Accepts "add /a" (two arguments) and "add -- -a" (three); in both the path is the last one.
  // Other shapes fall through to the usage error.
  if ((cmd == "add" || cmd == "remove") && (args.size() == 2 || separated)) {
    const auto& path = args.back();
    // Checked before the list is changed or saved, so a refusal leaves the file as it was. The
    // text goes to standard output, with status 1.
    if (auto refusal = get_or<std::string>(knobs, "refuse", ""); !refusal.empty()) {
      write_fd(1, refusal + nl);
      return 1;
    }
    // Adding a path already listed or removing an unknown one changes nothing, yet it is still
    // reported as done with status 0. The iterator is not used after push_back, which could
    // invalidate it, because the two commands exclude each other.
    auto it = std::find(list.begin(), list.end(), json(path));
    if (cmd == "add" && it == list.end()) list.push_back(path);
    if (cmd == "remove" && it != list.end()) list.erase(it);
    (void)quarn::util::write_file_atomically(home / kWorkspacesFile, quarn::util::write_compact(list));
    write_fd(1, (cmd == "add" ? "Added " : "Removed ") + path + nl);
    return 0;
  }
  return usage("unrecognized arguments");
}

}  // namespace
}  // namespace fake

// Expects --home first, then the verb, then the verb's own arguments. With the three interpreter
// switches in front, parsing starts at index 3 instead of 0.
int main(int argc, char** argv) {
  using namespace fake;
  std::vector<std::string> all(argv + 1, argv + argc);
  std::size_t i = 0;
  // The interpreter's switches, present when the program is started under a python name.
  if (all.size() >= 3 && all[0] == "-I" && all[1] == "-m" && all[2] == "ambrel_node") i = 3;
  // Testing i + 1 covers both an empty command line and a --home without a value, before either
  // element is read.
  if (i + 1 >= all.size() || all[i] != "--home") return usage("the following arguments are required: --home");
  fs::path home = all[i + 1];
  i += 2;
  if (i >= all.size()) return usage("the following arguments are required: command");
  std::error_code ec;
  // Must come before the logging, because append_line creates the file but not its directory and
  // gives up silently when it cannot open it.
  fs::create_directories(home, ec);
  // Logged before the verb is looked at, so unknown verbs are recorded too. The list is the full
  // one, including any interpreter switches.
  log_invocation(home, all, argv[0]);

  std::string verb = all[i];
  // For "--home /h login --json" i is now 2, so the verb is "login" and rest holds only "--json".
  // The run and logout verbs do not receive rest, so extra arguments to them are ignored.
  std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end());
  if (verb == "run") return run_service(home);
  if (verb == "login") return login(home, rest);
  if (verb == "logout") return logout(home);
  if (verb == "workspaces") return workspaces(home, rest);
  return usage("invalid choice: '" + verb + "'");
}
