/*
 * Plays the helper's local API over TCP: a connection carries one JSON line and gets one JSON line
 * back, unless the scenario scripts something else. run() builds the state, listens, starts the
 * bridge, writes the token, endpoint and run files, and then accepts. Each connection gets a
 * thread in serve(), which passes the request to handle() for the checks, and from there to
 * execute() for the effect. The threads share one state under one mutex. The scenario is loaded
 * again for each connection, while its initial state is taken only once at start.
 */
#include "service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <expected>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "coder_runs.h"
#include "coding_bridge.h"
#include "nodeapi.h"
#include "util/files.h"
#include "util/json.h"

namespace fake {

namespace {

// Reading stops once the line has grown past 1,048,576 bytes; the last read can carry it up to
// 4096 bytes beyond that.
constexpr std::size_t kMaxRequestLine = 1u << 20;

// The state before the scenario's "state" patch is laid over it. The ops read many members with
// state_[...], which inserts null for a missing name, so a member that an op reads this way needs
// a default here.
json default_state() {
  double now = now_seconds();
  return {
      {"node_id", "node-1"},
      {"name", "Test PC"},
      {"computer",
       {{"permissions", {{"accessibility", true}, {"screen_recording", true}}},
        {"installed", true},
        {"approval", false},
        {"stopped", false},
        {"apps", json::array()}}},
      {"browsers", json::array()},
      {"link",
       {{"state", "connected"}, {"next_retry_s", 0}, {"since", static_cast<std::int64_t>(now)}, {"last_error", ""}}},
      {"screen_viewing", {{"active", false}, {"viewer", ""}}},
      {"approvals", json::array()},
      {"activity", json::array({{{"ts", now - 60}, {"tool", "screenshot"}, {"summary", "Looked at the screen"}}})},
      {"installed", json::array({{{"id", "com.example.editor"}, {"name", "Editor"}},
                                 {{"id", "com.example.browser"}, {"name", "Browser"}}})},
      {"never_ids", json::array()},
      {"never_prefixes", json::array({"dev.ferolt.", "com.ferolt.", "dev.ambrel.", "com.ambrel.", "app.ferolt."})},
      {"runner", {{"enabled", false}, {"state", "off"}, {"detail", ""}, {"preferred", false}}},
      {"coder_agents", json::array({"claude-code", "codex"})},
      {"keep_resolved", false},
      {"bridge_port", nullptr},
  };
}

json ok(json result) { return {{"ok", true}, {"result", std::move(result)}}; }
json fail(const std::string& error, const std::string& code = {}) {
  json r = {{"ok", false}, {"error", error}};
  if (!code.empty()) r["code"] = code;
  return r;
}

// The timestamp as it appears in signed messages: the fraction is cut off, so 1700000000 and
// 1700000000.9 both give "1700000000". Anything but a number gives empty text, which check_proof()
// and the enrolment refuse.
std::string ts_text(const json& ts) {
  if (ts.is_number_integer()) return std::to_string(ts.get<std::int64_t>());
  if (ts.is_number()) return std::to_string(static_cast<std::int64_t>(ts.get<double>()));
  return {};
}

// One send may take only part of the text, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error instead of a signal. An error other than EINTR drops the rest,
// and the caller is not told.
void send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Holds a connection open without answering until the peer closes it (at most 10 minutes).
void wait_for_peer_close(int fd) {
  char buf[256];
  auto until = now_ms() + 600'000;
  while (now_ms() < until) {
    // The 200 ms limit is there so that the deadline is looked at again while the peer is silent.
    // Bytes that still arrive are read and dropped; a recv of 0 or an error ends the wait.
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, 200);
    if (rc < 0 && errno != EINTR) return;
    if (rc > 0) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
    }
  }
}

// One object shared by the accept loop and the connection threads. run() fills it without the
// lock, which works because no connection thread exists until the accept loop starts. After that,
// handle(), check_proof() and execute() each take m_ for themselves, so none of them may be called
// with it held.
class Service {
 public:
  explicit Service(fs::path home) : home_(std::move(home)) {}
  int run();

 private:
  void serve(int fd, std::uint64_t conn);
  json handle(const json& request, const json& scenario);
  json execute(const std::string& op, const json& params, const json& scenario);
  std::expected<void, std::string> check_proof(const std::string& op, const json& params, const json& knobs);
  // Call with m_ held: the mutex is not recursive, so locking again in here would deadlock.
  json status_locked(const json& scenario);
  [[noreturn]] void finish(int code, const json& knobs);

  fs::path home_;
  std::mutex m_;  // guards everything below
  json state_;
  // Challenges handed out and not yet spent, for proofs and enrolment alike.
  std::set<std::string> challenges_;
  int challenge_counter_ = 0;
  std::string enrolled_key_;                       // raw Ed25519 public key once enrolled
  std::map<std::string, std::string> coder_keys_;  // kept in memory only
  // While this is empty, handle() asks for no token.
  std::string token_;
  std::uint16_t port_ = 0;
  // While this is null, factory.bridge answers with an error.
  CodingBridge* bridge_ = nullptr;
  // Keeps log lines from different threads apart. It is separate from m_ so that a slow file write
  // does not hold up the ops.
  std::mutex log_m_;
};

// Copies the live state and lays the scenario's status_patch over the copy only. A patch of
// {"node_id":"n2"} therefore changes what status reports, while an enrolment is still checked
// against the id in state_.
json Service::status_locked(const json& scenario) {
  json s = {
      {"node_id", state_["node_id"]},
      {"name", state_["name"]},
      {"computer", state_["computer"]},
      {"browsers", state_["browsers"]},
      {"link", state_["link"]},
      {"approver", {{"enrolled", !enrolled_key_.empty()}, {"key_id", state_.value("key_id", std::string())}}},
      {"screen_viewing", state_["screen_viewing"]},
  };
  // A merge patch: null removes a member, objects merge, anything else replaces.
  if (const auto& patch = member(scenario, "status_patch"); patch.is_object()) s.merge_patch(patch);
  return s;
}

// The text whose SHA-256 goes into the signed proof, so the signer must build the same bytes. The
// set sorts the app ids and drops repeats: ["b","a","b"] gives "a\nb". Turning on safari gives
// "safari\non". An op without a case here has an empty payload, so a new op whose parameters are
// to be signed needs its own case.
std::string op_payload(const std::string& op, const json& params) {
  auto on_off = [&](const char* key) { return get_or<bool>(params, key, false) ? "on" : "off"; };
  if (op == "apps.set") {
    std::set<std::string> ids;
    for (const auto& a : member(params, "apps"))
      if (a.is_string()) ids.insert(a.get<std::string>());
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : "\n") + id;
    return out;
  }
  if (op == "approval.set") return on_off("on");
  if (op == "browsers.set") return get_or<std::string>(params, "browser", "") + "\n" + on_off("on");
  return {};
}

// Accepts a request when its proof names an outstanding challenge and carries a signature by the
// enrolled key. The signed message has five lines: a fixed tag, the op, the payload hash, the
// challenge and the timestamp. Hashing keeps the payload to one line even when it lists several
// apps.
std::expected<void, std::string> Service::check_proof(const std::string& op, const json& params, const json& knobs) {
  const auto& proof = member(params, "proof");
  if (!proof.is_object()) return std::unexpected("proof required");
  // Comes after the shape check, so a request without a proof is still told "proof required" under
  // this knob.
  if (get_or<bool>(knobs, "proof_always_fails", false)) return std::unexpected("proof rejected");
  auto challenge = get_or<std::string>(proof, "challenge", "");
  auto sig = base64url_decode(get_or<std::string>(proof, "sig", ""));
  std::string ts = ts_text(member(proof, "ts"));
  // Lookup and erase happen under one lock, so two requests with the same challenge cannot both
  // get through.
  std::lock_guard lk(m_);
  // A refusal here leaves the challenge usable. Past this point it is spent, even if the signature
  // then turns out wrong.
  if (enrolled_key_.empty() || !challenges_.count(challenge) || !sig || ts.empty())
    return std::unexpected("proof rejected");
  challenges_.erase(challenge);  // one proof per challenge
  std::string message =
      "ferolt-op-v1\n" + op + "\n" + sha256_hex(op_payload(op, params)) + "\n" + challenge + "\n" + ts;
  if (!ed25519_verify(enrolled_key_, message, *sig)) return std::unexpected("proof rejected");
  return {};
}

// Runs the checks in a fixed order, and the first that fails decides the answer: request shape,
// token, known op, scripted error, proof. Only a request that passes them all reaches execute()
// and can change the state.
json Service::handle(const json& request, const json& scenario) {
  if (!request.is_object()) return fail("bad request");
  {
    // Held for this block only, because check_proof() and execute() lock m_ themselves.
    std::lock_guard lk(m_);
    if (!token_.empty() && get_or<std::string>(request, "token", "") != token_) return fail("bad token");
  }
  std::string op = get_or<std::string>(request, "op", "");
  const auto& disabled = member(scenario, "disabled_ops");
  // A disabled op gets the same answer as one that does not exist.
  bool is_disabled = disabled.is_array() && std::find(disabled.begin(), disabled.end(), json(op)) != disabled.end();
  // clang-format off
  static const std::set<std::string> known = {
      "ping", "status", "activity", "apps.set", "apps.untrust", "approval.set", "stop", "resume",
      "approvals.list", "approvals.resolve", "approver.challenge", "approver.enroll", "apps.installed",
      "runner.status", "runner.set", "browsers.set", "coder.keys", "coder.set_key", "coder.clear_key",
      "coder.check", "factory.bridge"};
  // clang-format on
  if (is_disabled || !known.count(op)) return fail("unknown op: " + op);

  const auto& knobs = member(member(scenario, "ops"), op.c_str());
  // A scripted error comes before the proof check and the op is not carried out, so no challenge
  // is spent and the state stays as it was.
  if (knobs.contains("error"))
    return fail(get_or<std::string>(knobs, "error", "failed"), get_or<std::string>(knobs, "code", ""));
  if (get_or<bool>(knobs, "require_proof", false)) {
    if (auto proved = check_proof(op, request, knobs); !proved) return fail(proved.error(), "proof_required");
  }
  json reply = execute(op, request, scenario);
  // The op has already taken effect here. The scripted result replaces only what the client is
  // told, and a failed reply is left alone.
  if (reply.value("ok", false) && knobs.contains("result")) reply["result"] = knobs.at("result");
  return reply;
}

// Carries out one op with m_ held from start to end, so no other request sees a half-made change.
// The calls to the bridge and to coder_detect() run under the lock too, so nothing reached from
// here may take m_ again.
json Service::execute(const std::string& op, const json& p, const json& scenario) {
  std::lock_guard lk(m_);
  auto& computer = state_["computer"];
  if (op == "ping") return ok({{"pong", true}});
  if (op == "status") return ok(status_locked(scenario));
  if (op == "activity") return ok(state_["activity"]);
  if (op == "apps.set") {
    json kept = json::array();
    for (const auto& a : member(p, "apps")) {
      if (!a.is_string()) continue;
      // Lowered for the comparison only; the id is kept as it was sent. "Com.Ferolt.X" falls to
      // the prefix "com.ferolt.", while "com.Example.Editor" stays with its capitals. The two
      // never lists are not lowered, so their entries must be lower case to match.
      std::string id = lower_ascii(a.get<std::string>());
      bool never =
          std::find(state_["never_ids"].begin(), state_["never_ids"].end(), json(id)) != state_["never_ids"].end();
      for (const auto& prefix : state_["never_prefixes"])
        if (prefix.is_string() && id.starts_with(prefix.get<std::string>())) never = true;
      if (!never) kept.push_back(a);
    }
    // Replaces the whole list, so an empty request clears it. Refused ids raise no error; the
    // caller sees from the returned list which ones were kept.
    computer["apps"] = kept;
    return ok({{"apps", kept}});
  }
  if (op == "apps.untrust") return ok(json::object());
  if (op == "approval.set") {
    bool on = get_or<bool>(p, "on", false);
    computer["approval"] = on;
    return ok({{"on", on}});
  }
  if (op == "stop") {
    computer["stopped"] = true;
    return ok(json::object());
  }
  if (op == "resume") {
    computer["stopped"] = false;
    return ok(json::object());
  }
  if (op == "approvals.list") return ok(state_["approvals"]);
  if (op == "approvals.resolve") {
    auto& list = state_["approvals"];
    const auto& id = member(p, "approval_id");
    auto it =
        std::find_if(list.begin(), list.end(), [&](const json& a) { return a.is_object() && member(a, "id") == id; });
    // An id that is not an integer is refused even if an entry carries the same value, because the
    // signed message below needs it as a number.
    if (!id.is_number_integer() || it == list.end()) return fail("no such approval");
    bool allow = get_or<bool>(p, "allow", false);
    // An entry that carries a nonce wants it repeated, for a denial as much as for an approval.
    if (auto nonce = member(*it, "nonce"); nonce.is_string() && member(p, "nonce") != nonce) return fail("bad nonce");
    if (allow && p.contains("sig")) {
      auto sig = base64url_decode(get_or<std::string>(p, "sig", ""));
      // Request id, nonce and summary come from the stored entry and not from the request, so the
      // signature must match what the helper has listed.
      std::string message = "ferolt-approval-v1\n" + std::to_string(id.get<std::int64_t>()) + "\n" +
                            get_or<std::string>(*it, "request_id", "") + "\n" + get_or<std::string>(*it, "nonce", "") +
                            "\nallow\n" + sha256_hex(get_or<std::string>(*it, "summary", "")) + "\n" +
                            ts_text(member(p, "ts"));
      if (enrolled_key_.empty() || !sig || !ed25519_verify(enrolled_key_, message, *sig)) return fail("bad signature");
    }
    // With keep_resolved the entry stays listed and can be resolved again.
    if (!get_or<bool>(state_, "keep_resolved", false)) list.erase(it);
    return ok(json::object());
  }
  if (op == "approver.challenge") {
    // The first challenge is "c-1", the next "c-2". The counter only rises, so a spent text is not
    // handed out again.
    std::string c = "c-" + std::to_string(++challenge_counter_);
    challenges_.insert(c);
    return ok({{"challenge", c}});
  }
  if (op == "approver.enroll") {
    auto key_text = get_or<std::string>(p, "public_key", "");
    auto challenge = get_or<std::string>(p, "challenge", "");
    auto key = base64url_decode(key_text);
    auto sig = base64url_decode(get_or<std::string>(p, "sig", ""));
    std::string ts = ts_text(member(p, "ts"));
    // Like a proof, a refusal here leaves the challenge in place, while a bad signature further
    // down has already used it up.
    if (!key || !sig || ts.empty() || !challenges_.count(challenge)) return fail("enrolment refused");
    challenges_.erase(challenge);
    // The key goes in as the text that was received, not encoded anew, so the signer must sign the
    // very spelling it sends. The signature is checked with the offered key itself, which shows
    // that the caller holds the private half.
    std::string message = "ferolt-enroll-v1\n" + get_or<std::string>(state_, "node_id", "") + "\n" + challenge + "\n" +
                          key_text + "\n" + ts;
    if (!ed25519_verify(*key, message, *sig)) return fail("enrolment refused: bad signature");
    // A later enrolment replaces this key, and proofs are from then on checked with the new one
    // alone.
    enrolled_key_ = *key;
    // 16 hex digits, which are the first 8 bytes of the hash.
    state_["key_id"] = sha256_hex(*key).substr(0, 16);
    return ok(json::object());
  }
  if (op == "apps.installed") return ok({{"apps", state_["installed"]}});
  if (op == "runner.status") return ok(state_["runner"]);
  if (op == "runner.set") {
    auto& runner = state_["runner"];
    // One request changes one setting: when both members are booleans, "on" wins and "preferred"
    // is ignored.
    if (member(p, "on").is_boolean()) {
      bool on = p["on"].get<bool>();
      runner["enabled"] = on;
      runner["state"] = on ? "running" : "off";
    } else if (member(p, "preferred").is_boolean()) {
      runner["preferred"] = p["preferred"];
    } else {
      return fail("runner.set needs on or preferred");
    }
    return ok(runner);
  }
  if (op == "browsers.set") {
    auto browser = get_or<std::string>(p, "browser", "");
    if (browser != "safari" && browser != "quarn-chrome")
      return fail("browsers.set needs one of: safari, quarn-chrome");
    auto& list = state_["browsers"];
    auto it = std::find(list.begin(), list.end(), json(browser));
    bool on = get_or<bool>(p, "on", false);
    // Repeating a request changes nothing: a listed browser is not added twice, and removing an
    // unlisted one still succeeds.
    if (on && it == list.end()) list.push_back(browser);
    if (!on && it != list.end()) list.erase(it);
    return ok({{"browsers", list}});
  }
  if (op == "coder.keys") {
    json keys = json::object();
    // Reports whether a key is set and not the key. The names come from coder_agents, so a key
    // stored for an agent outside that list does not show here.
    for (const auto& a : state_["coder_agents"])
      if (a.is_string()) keys[a.get<std::string>()] = {{"set", coder_keys_.count(a.get<std::string>()) > 0}};
    return ok(keys);
  }
  if (op == "coder.set_key") {
    auto agent = get_or<std::string>(p, "agent", "");
    auto key = get_or<std::string>(p, "key", "");
    if (agent.empty() || key.empty()) return fail("coder.set_key needs agent and key");
    coder_keys_[agent] = key;
    return ok(json::object());
  }
  if (op == "coder.clear_key") {
    coder_keys_.erase(get_or<std::string>(p, "agent", ""));
    return ok(json::object());
  }
  if (op == "coder.check") {
    // The agent answers with its key, or through a sign-in it finished over the coding bridge.
    auto agent = get_or<std::string>(p, "agent", "");
    bool set = coder_keys_.count(agent) > 0;
    bool signed_in = get_or<bool>(member(member(coder_detect(home_), "agents"), agent.c_str()), "loggedIn", false);
    bool works = set || signed_in;
    // Two "ok" members are in play: the outer one, from ok(), says that the op ran, and this inner
    // one says whether the agent works. An agent that does not work still gives a successful
    // reply.
    return ok({{"ok", works}, {"ms", 700}, {"message", works ? "The agent answered." : "No key is set and the agent is not signed in."}});
  }
  if (op == "factory.bridge") {
    // Stored before the bridge is looked at, so the origins are in the state even when the op then
    // fails.
    state_["bridge_origins"] = member(p, "origins");
    if (!bridge_) return fail("The coding bridge is not running.");
    std::vector<std::string> origins;
    for (const auto& o : member(p, "origins"))
      if (o.is_string()) origins.push_back(o.get<std::string>());
    bridge_->allow_origins(origins);
    return ok({{"url", bridge_->url()}, {"token", bridge_->token()}});
  }
  // Reached when a name is in handle()'s known list but has no branch above; a new op needs both.
  return fail("unknown op: " + op);
}

// Serves one connection from first byte to close, on a thread of its own, and owns fd. The
// scenario is loaded after the line has come in, so an edit of the file counts from the next
// request on.
void Service::serve(int fd, std::uint64_t conn) {
  // A client that never finishes its line does not hold the thread for ever.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string line;
  char buf[4096];
  // A line may come in several pieces. If the peer closes or goes silent before the newline, what
  // has arrived is still logged and parsed as it stands.
  while (line.find('\n') == std::string::npos && line.size() <= kMaxRequestLine) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  // Bytes after the first newline are dropped: one connection carries one request.
  if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl + 1);
  json scenario = load_scenario(home_);
  // A long local run leaves the log out, so it does not grow without end.
  if (get_or<bool>(member(scenario, "run"), "log_requests", true)) {
    // Logged before any delay or hang, so a request that never gets an answer can still be found
    // in the log.
    std::lock_guard lk(log_m_);
    append_line(home_ / kRequestsLog, quarn::util::write_compact({{"conn", conn}, {"at_ms", now_ms()}, {"raw", line}}));
  }

  auto request = quarn::util::parse_json(line);
  std::string op = request && request->is_object() ? get_or<std::string>(*request, "op", "") : "";
  // A copy, since the next line may add "hang" to it.
  json knobs = member(member(scenario, "ops"), op.c_str());
  if (op == "ping" && get_or<bool>(member(scenario, "run"), "ignore_ping", false)) knobs["hang"] = true;

  // The delay adds to whichever outcome follows. Of the scripted outcomes below, the first that
  // applies wins, and none of them reaches handle(): the token is not checked and the state does
  // not change.
  sleep_ms(get_or<std::int64_t>(knobs, "delay_ms", 0));
  if (get_or<bool>(knobs, "hang", false)) {
    wait_for_peer_close(fd);
  } else if (get_or<bool>(knobs, "close_without_reply", false)) {
    // nothing: the connection closes below
  } else if (auto flood = get_or<std::int64_t>(knobs, "flood_bytes", 0); flood > 0) {
    std::string chunk(64 * 1024, 'x');
    // The last piece is cut to fit: 100,000 bytes go out as 65,536 and then 34,464. No newline is
    // sent.
    for (std::int64_t sent = 0; sent < flood; sent += static_cast<std::int64_t>(chunk.size()))
      send_text(fd, std::string_view(chunk).substr(
                        0, static_cast<std::size_t>(std::min<std::int64_t>(flood - sent, chunk.size()))));
  } else if (knobs.contains("raw_reply")) {
    send_text(fd, get_or<std::string>(knobs, "raw_reply", ""));
  } else if (knobs.contains("raw_reply_hex")) {
    // Bytes that JSON text cannot carry, such as invalid UTF-8.
    std::string hex = get_or<std::string>(knobs, "raw_reply_hex", ""), bytes;
    // Two digits make one byte, so "ff0a" gives 0xFF and 0x0A; an odd digit at the end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    send_text(fd, bytes);
  } else {
    json reply = request ? handle(*request, scenario) : fail("bad request");
    send_text(fd, quarn::util::write_compact(reply) + "\n");
  }
  ::close(fd);
}

// Ends the process through _exit, so connection threads are cut off wherever they are and no
// destructors run. The leave_endpoint knob overrides the choice made from the exit code. The token
// and run files stay in either case.
void Service::finish(int code, const json& run) {
  if (get_or<bool>(run, "write_revoked_before_exit", false))
    (void)quarn::util::write_file(home_ / "revoked.json", R"({"revoked":true})");
  // A clean exit takes the endpoint away; a crash leaves it stale.
  if (!get_or<bool>(run, "leave_endpoint", code != 0)) ::unlink((home_ / quarn::node_files::endpoint).c_str());
  write_fd(1, "fake helper exiting with code " + std::to_string(code) + "\n");
  ::_exit(code);
}

// Returns only when it cannot listen; otherwise the process ends in finish(). The order matters:
// the run file is written last, after listening, token and endpoint, so whoever waits for it finds
// the rest in place.
int Service::run() {
  json scenario = load_scenario(home_);
  json run = member(scenario, "run");
  if (!run.is_object()) run = json::object();

  state_ = default_state();
  // A merge patch over the defaults: {"runner":{"enabled":true}} changes that one member and
  // leaves runner's "state" at "off". Arrays are replaced as a whole.
  if (const auto& s = member(scenario, "state"); s.is_object()) state_.merge_patch(s);
  // Named by the device its pairing made, as the account lists it.
  if (get_or<bool>(run, "node_id_from_paired", false))
    if (auto text = quarn::util::read_file(home_ / "paired.json"))
      if (auto ids = quarn::util::parse_json(*text); ids && ids->is_object() && member(*ids, "deviceId").is_string())
        state_["node_id"] = member(*ids, "deviceId");

  if (get_or<bool>(run, "spawn_grandchild", false)) {
    // Stays in the helper's process group, so ending the group ends it too; it gives up by
    // itself after a while so a test that fails never leaves it behind for long.
    pid_t pid = ::fork();
    // Forked before the listening socket is opened, so the child does not inherit it and cannot
    // keep the port in use.
    if (pid == 0) {
      // 600 naps of 100 ms, about one minute.
      for (int i = 0; i < 600; ++i) ::usleep(100'000);
      ::_exit(0);
    }
    if (pid > 0) (void)quarn::util::write_file(home_ / kGrandchildFile, std::to_string(pid) + "\n");
  }

  // Listen.
  std::string listen = get_or<std::string>(run, "listen", "127.0.0.1");
  bool v6 = listen.find(':') != std::string::npos;
  int lfd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len;
  auto wanted_port = static_cast<std::uint16_t>(get_or<int>(run, "port", 0));
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(wanted_port);
    ::inet_pton(AF_INET6, listen.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(wanted_port);
    ::inet_pton(AF_INET, listen.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(lfd, 128) != 0) {
    write_fd(2, "fake helper: cannot listen on " + listen + ": " + std::strerror(errno) + "\n");
    return 1;
  }
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&ss), &len);
  // With a wanted port of 0 the kernel picks a free one, so the number has to be read back from
  // the bound socket before it is written to the files below.
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);

  // The coding bridge: its own loopback port and a new token every start.
  bridge_ = CodingBridge::start(home_, static_cast<std::uint16_t>(get_or<int>(state_, "bridge_port", 0)));

  // control.token: random unless the scenario says otherwise.
  std::string token_mode = get_or<std::string>(run, "token", "random");
  std::string token_text = get_or<std::string>(run, "token_text", random_hex(16));
  fs::path token_file = home_ / "control.token";
  if (token_mode == "absent") {
    ::unlink(token_file.c_str());
  } else {
    std::string content = token_mode == "empty" ? "" : token_mode == "blank" ? " \t \n" : token_text + "\n";
    (void)quarn::util::write_file_atomically(token_file, content);
    // A token is checked only in "random" mode, also when token_text supplies the value. In the
    // other modes token_ stays empty and handle() asks for none, whatever the file holds.
    token_ = token_mode == "random" ? token_text : "";
  }

  // node.endpoint, as the scenario wants it.
  std::string endpoint;
  // Goes to the file as it is, so it need not be JSON.
  if (run.contains("endpoint_raw")) {
    endpoint = get_or<std::string>(run, "endpoint_raw", "");
  } else {
    // The IPv6 host is put in brackets, "::1" becoming "[::1]", so that a port can follow it after
    // a colon.
    json e = {{"host", v6 ? "[" + listen + "]" : listen}, {"port", port_}};
    // These overrides change the endpoint file alone; the run file keeps the real port.
    // endpoint_extra comes last and can replace host and port too.
    if (run.contains("endpoint_host")) e["host"] = run["endpoint_host"];
    if (run.contains("endpoint_port")) e["port"] = run["endpoint_port"];
    if (const auto& extra = member(run, "endpoint_extra"); extra.is_object()) e.update(extra);
    endpoint = quarn::util::write_compact(e);
  }
  (void)quarn::util::write_file_atomically(home_ / quarn::node_files::endpoint, endpoint);
  (void)quarn::util::write_file_atomically(
      home_ / kRunFile, quarn::util::write_compact({{"pid", ::getpid()}, {"port", port_}, {"token", token_}}));

  write_fd(1, "fake helper listening on " + listen + " port " + std::to_string(port_) + "\n");
  write_fd(2, "fake helper pid " + std::to_string(::getpid()) + "\n");
  for (const auto& l : member(run, "stdout_lines"))
    if (l.is_string()) write_fd(1, l.get<std::string>() + "\n");
  for (const auto& l : member(run, "stderr_lines"))
    if (l.is_string()) write_fd(2, l.get<std::string>() + "\n");

  auto start = now_ms();
  // A negative value, the default for both limits, means no deadline.
  auto exit_after = get_or<std::int64_t>(run, "exit_after_ms", -1);
  auto lifetime = get_or<std::int64_t>(run, "max_lifetime_ms", -1);
  std::uint64_t conn = 0;
  for (;;) {
    auto elapsed = now_ms() - start;
    // Looked at before the lifetime, so when both have passed, the scenario's exit code is the one
    // used.
    if (exit_after >= 0 && elapsed >= exit_after) finish(get_or<int>(run, "exit_code", 0), run);
    if (lifetime >= 0 && elapsed >= lifetime) finish(0, run);
    // Asleep until a connection comes or the scenario's next deadline: an idle helper wakes nobody.
    std::int64_t wait = -1;
    // Takes the nearer deadline: with exit_after 5000, lifetime 3000 and 1000 ms elapsed, the wait
    // is first 4000 and then 2000. Both differences are above zero, since a deadline already
    // reached has ended the process above.
    for (auto deadline : {exit_after, lifetime})
      if (deadline >= 0) wait = wait < 0 ? deadline - elapsed : std::min(wait, deadline - elapsed);
    pollfd p{lfd, POLLIN, 0};
    // poll takes an int, so a longer wait is cut to INT32_MAX and the loop goes round again. A
    // timeout or an error also leads back to the deadline checks.
    if (::poll(&p, 1, wait < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(wait, INT32_MAX))) <= 0) continue;
    int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The number is taken in this thread before the new one starts, so connections count from 1 in
    // the order they were accepted. The socket now belongs to serve(), which closes it.
    std::thread([this, fd, c = ++conn] { serve(fd, c); }).detach();
  }
}

}  // namespace

// SIGPIPE is ignored for the whole process, so writing to a closed pipe or socket gives an error
// instead of ending the helper.
int run_service(const fs::path& home) {
  ::signal(SIGPIPE, SIG_IGN);
  static Service* service = new Service(home);  // lives until _exit; connection threads use it
  return service->run();
}

}  // namespace fake
