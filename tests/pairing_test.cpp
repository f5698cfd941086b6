// Pairing through the stand-in helper's login: the output parser, the status sequence the
// pages see, cancelling with the service told over a loopback HTTP server, and the supervisor
// commands around a forced pairing.
#include "pairing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "fakes/node/harness.h"
#include "framework/paths.h"
#include "lib/dispatcher.h"
#include "state.h"
#include "support/failure_text.h"
#include "support/http_server.h"
#include "support/recording_services.h"
#include "supervisor.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quarn::PairingEvent;
using quarn::SupCmd;
using testing_support::failure_text;
using Kind = quarn::PairingEvent::Kind;
namespace fs = std::filesystem;

// Whole events are compared, so a field filled in by mistake fails a case just as a wrong kind
// does.
TEST(PairingLine, ParsesJsonAndPlainOutput) {
  auto code = [](std::string c, std::optional<std::string> url = {}, std::optional<std::uint64_t> exp = {},
                 std::optional<std::string> id = {}) {
    return PairingEvent{.kind = Kind::Code, .code = std::move(c), .url = url, .expires_in = exp, .pairing_id = id};
  };
  auto approved = [](std::optional<std::string> by) { return PairingEvent{.kind = Kind::Approved, .approved_by = by}; };
  auto error = [](std::string c, std::string m) {
    return PairingEvent{.kind = Kind::Error, .code = std::move(c), .message = std::move(m)};
  };
  // A default-made event is what the parser returns for a line that means nothing to it.
  const PairingEvent ignore{};
  // Both values lie past a limit, with different results: the 65-character pairing id is dropped
  // entirely, while the 130-character address is cut to its first 120 characters.
  const std::string long_id(65, 'a'), long_mail = std::string(130, 'm');
  struct Case {
    std::string line;
    PairingEvent want;
  };
  // In JSON lines a code is two groups of four with an optional hyphen, in either letter case:
  // ABCD1234 passes, ABC-1234 and ABCDE-12345 do not, and the number 12345678 fails because it is
  // no string. In plain lines the wording counts too, so "Your code is ABCD-1234" is ignored
  // although it holds a good code. A plain failure such as "denied: declined by user" splits into
  // code and message, while "network down" has no code of its own and gets "failed".
  const std::vector<Case> cases = {
      {R"({"event":"code","code":"ABCD-1234","url":"https://x.test/p","expiresIn":600,"pairingId":"6f1c-77"})",
       code("ABCD-1234", "https://x.test/p", 600, "6f1c-77")},
      {R"({"event":"code","code":"ABCD1234"})", code("ABCD1234")},
      {R"({"event":"code","code":"abcd-12ef"})", code("abcd-12ef")},
      {R"({"event":"code","code":"ABC-1234"})", ignore},
      {R"({"event":"code","code":"ABCD_1234"})", ignore},
      {R"({"event":"code","code":"ABCDE-12345"})", ignore},
      {R"({"event":"code","code":12345678})", ignore},
      // A bad pairing id is dropped, the code still counts; so is a negative lifetime.
      {R"({"event":"code","code":"ABCD-1234","pairingId":")" + long_id + R"("})", code("ABCD-1234")},
      {R"({"event":"code","code":"ABCD-1234","pairingId":"6g1c","expiresIn":-5})", code("ABCD-1234")},
      {R"({"event":"approved","approvedBy":{"email":"a@example.test"}})", approved("a@example.test")},
      {R"({"event":"approved","approvedBy":{"email":")" + long_mail + R"("}})", approved(std::string(120, 'm'))},
      {R"({"event":"approved"})", approved(std::nullopt)},
      {R"({"event":"error","code":"denied","message":"no"})", error("denied", "no")},
      {R"({"event":"error"})", error("failed", "")},
      {R"({"event":"progress","code":"ABCD-1234"})", ignore},
      {R"({"code":"ABCD-1234"})", ignore},
      {R"(["event","code"])", ignore},
      // Not JSON after all: the plain rules read it.
      {R"({oops code ABCD-1234)", code("ABCD-1234")},
      {"Enter code ABCD-1234.", code("ABCD-1234")},
      {"  Enter code ABCD-1234.\r", code("ABCD-1234")},
      {"Your code is ABCD-1234", ignore},
      {"code ABCDE", ignore},
      {"Pairing failed: denied: declined by user", error("denied", "declined by user")},
      {"Pairing failed: network down", error("failed", "network down")},
      {"Paired as Test Box\r", approved(std::nullopt)},
      {"ambrel_node: error: unrecognized arguments: --json", PairingEvent{.kind = Kind::HelperLacksJson}},
      {"error: unrecognized arguments: --jsonx --force", PairingEvent{.kind = Kind::HelperLacksJson}},
      {"Waiting for approval...", ignore},
      {"", ignore},
  };
  for (const auto& c : cases) {
    // Names the input line in a failure, since the cases share one expectation.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(quarn::parse_pairing_line(c.line), c.want);
  }
}

TEST(PairingLine, FailureStatusWording) {
  struct Case {
    const char *code, *message, *reason, *shown;
  };
  // Known codes get fixed wording whatever the helper wrote: "pairing_expired" becomes the reason
  // "expired" and its message "x" is not shown. For "failed" the helper's own message is shown. A
  // code without its own wording, such as "rate_limited" with an empty message, keeps its reason
  // and gets the general text.
  for (const Case& c : {
           Case{"expired", "", "expired", "The code expired before it was approved. Try again."},
           Case{"pairing_expired", "x", "expired", "The code expired before it was approved. Try again."},
           Case{"denied", "declined by user", "denied",
                "The code was declined on your other device. Try again if that was a mistake."},
           Case{"already_paired", "", "already_paired",
                "This computer is already connected. Reconnect to connect it again with this account."},
           Case{"failed", "network down", "failed", "network down"},
           Case{"rate_limited", "", "rate_limited",
                "Pairing did not finish. Check your internet connection and try again."},
       }) {
    SCOPED_TRACE(c.code);
    auto s = quarn::failure_status(c.code, c.message);
    EXPECT_EQ(s.to_json(), (nlohmann::ordered_json{{"state", "failed"}, {"reason", c.reason}, {"message", c.shown}}));
  }
}

TEST(PairingLine, ComputerName) {
  // The environment is passed in as a lookup function, so the test can choose HOSTNAME without
  // changing the process environment. Other names read as unset.
  auto with = [](std::optional<std::string> host) {
    return quarn::computer_name([host](const char* name) -> std::optional<std::string> {
      return std::string(name) == "HOSTNAME" ? host : std::nullopt;
    });
  };
  EXPECT_EQ(with("  build-box \n"), "build-box");
  // 70 characters go in and 60 come out.
  EXPECT_EQ(with(std::string(70, 'n')), std::string(60, 'n'));
  auto system = fw::paths::computer_name();
  // A HOSTNAME of blanks counts as none, so the system's name is used, and "My computer" if that
  // is empty too. The expected value is worked out at run time because it depends on the machine
  // running the test.
  EXPECT_EQ(with("   "), system.empty() ? "My computer" : system.substr(0, 60));
  EXPECT_EQ(with(std::nullopt), with(""));
}

namespace {

// Ends in a slash on purpose: the login arguments checked further down must carry the address
// without it.
constexpr const char* kApi = "https://api.example.test/";
constexpr const char* kEdge = "https://edge.example.test";

// One pairing world: a helper home, the application state, recorded events. The state and
// the services are never freed: a pairing's threads may outlive a failed test.
struct World {
  fake_node::TempHome node{"pairing-node"};
  quarn::AppState& state = *new quarn::AppState();
  testing_support::RecordingServices& services = *new testing_support::RecordingServices();
  // The autostart callback holds its own share of the counter, so it can still count safely after
  // this World has gone out of scope.
  std::shared_ptr<std::atomic<int>> autostart_calls = std::make_shared<std::atomic<int>>(0);
  quarn::PairingDeps deps;

  explicit World(json login = json::object(), std::string api = kApi) {
    node.scenario({{"login", std::move(login)}});
    state.node_config = quarn::NodeConfig::with_api_base(node.path(), api);
    state.environment.api_base_url = *quarn::Url::parse(api);
    state.environment.edge_base_url = *quarn::Url::parse(kEdge);
    state.services = testing_support::lent(services);
    deps.find_node_bin = [] { return std::optional(fs::path(fake_node::binary())); };
    deps.computer_name = "Test Box";
    deps.enable_autostart = [calls = autostart_calls]() -> std::expected<void, std::string> {
      ++*calls;
      return {};
    };
  }

  // The statuses sent to the windows, oldest first, picked out of all recorded service calls by
  // the event name "pairing".
  std::vector<json> events() const {
    std::vector<json> out;
    for (auto& c : services.calls_named("emit_to_app_windows"))
      if (c.args["event"] == "pairing") out.push_back(c.args["payload"]);
    return out;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (auto& e : events()) out.push_back(e["state"]);
    return out;
  }
  // Waits until the pairing has ended; its last status.
  json finished(std::chrono::milliseconds limit = 15s) const {
    // Looks at the newest event alone and gives JSON null when the time runs out, so callers check
    // for an object or compare with a full status. A final status left from an earlier pairing in
    // the same World would also satisfy it, which is why the recorder is cleared when a test pairs
    // twice.
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto ev = events();
      if (!ev.empty()) {
        auto s = ev.back()["state"];
        if (s == "done" || s == "failed" || s == "cancelled") return ev.back();
      }
      if (std::chrono::steady_clock::now() > end) return nullptr;
      std::this_thread::sleep_for(5ms);
    }
  }
  bool wait_state(const std::string& s, std::chrono::milliseconds limit = 10s) const {
    // Searches all recorded events, not just the newest, so a state that was passed between two
    // polls is still found.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (auto& e : events())
        if (e["state"] == s) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::vector<SupCmd> sent() const {
    // Takes the waiting commands out of the queue without blocking. A second call therefore
    // returns only what was sent since the first.
    std::vector<SupCmd> out;
    while (auto c = state.supervisor_handle.receive(0ms)) out.push_back(*c);
    return out;
  }
  std::vector<json> logins() const {
    std::vector<json> out;
    for (auto& inv : node.invocations())
      if (std::find(inv["argv"].begin(), inv["argv"].end(), "login") != inv["argv"].end()) out.push_back(inv);
    return out;
  }
};

// The arguments after "--home <home>".
std::vector<std::string> login_args(const json& invocation) {
  // Skips the first two arguments, so the invocation must have at least those two.
  auto argv = invocation["argv"].get<std::vector<std::string>>();
  return {argv.begin() + 2, argv.end()};
}

// Descends through nested objects at any depth, but not into arrays.
bool contains_key(const json& j, const std::string& key) {
  if (j.is_object())
    for (auto& [k, v] : j.items())
      if (k == key || contains_key(v, key)) return true;
  return false;
}

}  // namespace

TEST(Pairing, SuccessShowsCodeThenApprovalThenDoneAndSetsUpOnce) {
  World w;
  // Left by an earlier revoked pairing; a successful one must remove it, as checked below.
  w.node.write("revoked.json", R"({"revoked":true})");
  ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, false)), "");
  auto last = w.finished();
  EXPECT_EQ(w.states(), (std::vector<std::string>{"starting", "code", "approved", "done"}));
  EXPECT_EQ(last, json({{"state", "done"}, {"approvedBy", "a@example.test"}}));

  auto ev = w.events();
  auto shown = ev[1];
  // Index 1 is the "code" event and index 2 "approved", which the check of the state sequence
  // above has established.
  EXPECT_EQ(shown["code"], "ABCD-1234");
  EXPECT_EQ(shown["url"], "https://quarn.example.test/app/devices?pair=ABCD-1234");
  EXPECT_EQ(shown["expiresIn"], 600);
  EXPECT_TRUE(shown["shownAt"].is_number_unsigned());
  EXPECT_EQ(ev[2]["code"], "ABCD-1234");
  EXPECT_EQ(ev[2]["approvedBy"], "a@example.test");
  // The pairing id is for telling the service about a cancel and must not reach the pages.
  for (auto& e : ev) EXPECT_FALSE(contains_key(e, "pairingId")) << e;
  // A page that asks for the status gets the same answer as one that listened to the events.
  EXPECT_EQ(json(quarn::read_pairing_status(w.state).to_json()), last);

  auto runs = w.logins();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(login_args(runs[0]), (std::vector<std::string>{"login", "--json", "--api", "https://api.example.test",
                                                           "--edge", "https://edge.example.test", "--name",
                                                           "Test Box"}));
  EXPECT_FALSE(w.node.exists("revoked.json"));
  // These files in the helper's home record what has been set up. The second pairing below runs in
  // the same home, so it finds them there.
  EXPECT_EQ(w.node.read("setup-done"), "1\n");
  EXPECT_EQ(w.node.read("autostart-set"), "1\n");
  EXPECT_EQ(*w.autostart_calls, 1);
  EXPECT_EQ(w.sent(), std::vector{SupCmd::Restart});

  // Paired again, over a server on the local network: launch at login is not turned on again.
  w.state.server_choice = quarn::ServerChoice{.origin = "http://192.168.1.20:8080"};
  ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, false)), "");
  // Without this, finished() could return the "done" of the first pairing at once.
  w.services.clear();
  ASSERT_TRUE(w.finished().is_object());
  EXPECT_EQ(w.finished()["state"], "done");
  EXPECT_EQ(*w.autostart_calls, 1);
  // Index 1 is the second login; at() throws instead of reading past the end if it never ran.
  auto args = login_args(w.logins().at(1));
  EXPECT_NE(std::find(args.begin(), args.end(), "--lan-http"), args.end());
}

TEST(Pairing, HelperOutputVariantsEndAsTheExitCodeSays) {
  struct Case {
    const char* name;
    json login;
    std::vector<std::string> states;
    // Other members of the last status are not checked, so a case names just those that matter to
    // it.
    json last;              // members of the last status that must match
    std::size_t runs = 1;   // login invocations
  };
  const std::vector<Case> cases = {
      {"plain text", {{"mode", "plain"}}, {"starting", "code", "approved", "done"}, {{"state", "done"}}},
      {"CRLF and a line that is not UTF-8 first",
       {{"crlf", true}, {"invalid_utf8", true}},
       {"starting", "code", "approved", "done"},
       {{"state", "done"}}},
      {"declined", {{"outcome", "error"}}, {"starting", "code", "failed"}, {{"reason", "denied"}}},
      {"own failure text",
       {{"outcome", "error"}, {"error_code", "boom"}, {"error_message", "it broke"}, {"exit_code", 7}},
       {"starting", "code", "failed"},
       {{"reason", "boom"}, {"message", "it broke"}}},
      {"expired without a line",
       {{"outcome", "expire"}},
       {"starting", "code", "failed"},
       {{"reason", "expired"}, {"message", "The code expired before it was approved. Try again."}}},
      {"error line then exit 0",
       {{"outcome", "error_then_success"}},
       {"starting", "code", "approved", "done"},
       {{"state", "done"}}},
      {"helper without --json", {{"mode", "no_json"}}, {"starting", "code", "approved", "done"}, {{"state", "done"}}, 2},
      // The second run's own complaint starts no third run.
      {"complains every time",
       {{"mode", "plain"}, {"code", "none"}, {"outcome", "expire"},
        {"lines_before", {"ambrel_node: error: unrecognized arguments: --json"}}},
       {"starting", "failed"},
       {{"reason", "expired"}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World for each case, so events and logins are counted from zero.
    World w(c.login);
    ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)), "");
    auto last = w.finished();
    ASSERT_TRUE(last.is_object());
    EXPECT_EQ(w.states(), c.states);
    for (auto& [k, v] : c.last.items()) EXPECT_EQ(last[k], v) << k;
    auto runs = w.logins();
    ASSERT_EQ(runs.size(), c.runs);
    // Two runs mean the first was told that --json is unknown and the login was repeated. The
    // repeat drops --force as well as --json. The pages see none of this: the expected states hold
    // a single "starting".
    if (c.runs == 2) {
      auto second = login_args(runs[1]);
      EXPECT_EQ(std::count(second.begin(), second.end(), "--json"), 0);
      EXPECT_EQ(std::count(second.begin(), second.end(), "--force"), 0);
      auto first = login_args(runs[0]);
      EXPECT_EQ(std::count(first.begin(), first.end(), "--force"), 1);
    }
  }
}

TEST(Pairing, CancelDuringTheCodeEndsTheLoginAndTellsTheService) {
  testing_support::HttpServer service;
  service.route("/v1/nodes/pair/cancel", [](const testing_support::HttpRequest&, testing_support::HttpExchange& x) {
    x.respond(200, "{}", {{"content-type", "application/json"}});
  });
  // The "hang" login shows its code and then stays, leaving time to cancel. The server is declared
  // before the World because its address goes into it.
  World w(json{{"mode", "hang"}}, service.url("/"));

  // Nothing to cancel yet: nothing visible happens.
  quarn::cancel_pairing(w.state, w.deps);
  // That nothing happens cannot be waited for, so a short pause gives a wrong event or request
  // time to appear.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(w.events().empty());
  EXPECT_EQ(service.requests().size(), 0u);

  ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, false)), "");
  ASSERT_TRUE(w.wait_state("code"));
  // The refusal must leave the running pairing as it is: its status is still "code" and no second
  // login was launched.
  EXPECT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, false)), "Pairing is already in progress.");
  EXPECT_EQ(quarn::read_pairing_status(w.state).state, "code");
  EXPECT_EQ(w.logins().size(), 1u);

  quarn::cancel_pairing(w.state, w.deps);
  auto last = w.finished();
  EXPECT_EQ(last, json({{"state", "cancelled"}}));
  EXPECT_EQ(w.states(), (std::vector<std::string>{"starting", "code", "cancelled"}));
  // The request to the service may arrive later than the "cancelled" status, so it is awaited
  // before it is read.
  ASSERT_TRUE(service.wait_for_requests(1));
  auto req = service.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.header("content-type"), "application/json");
  // The id came from the helper's code line and appears here although no event carried it.
  EXPECT_EQ(req.body, R"({"pairingId":"6f1c-77"})");
  // Signal 0 sends nothing and just asks whether the process exists. ESRCH says it does not; an
  // ended child that nobody has waited for would still be found, so this also proves that the
  // login was reaped.
  pid_t pid = w.logins().at(0)["pid"];
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH);
  EXPECT_TRUE(w.sent().empty());  // not forced: the helper was left alone
  EXPECT_FALSE(w.node.exists("autostart-set"));

  // A new pairing may start once the old one has ended.
  ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, false)), "");
  ASSERT_TRUE(w.wait_state("code"));
  // Ends the login by the other route, without cancel_pairing. The pages see the same "cancelled"
  // status.
  quarn::kill_pairing_login(w.state);
  w.services.clear();
  EXPECT_EQ(w.finished(), json({{"state", "cancelled"}}));
}

// The service keeps the cancel request open without answering. The pairing must still end quickly,
// and the request must be given up once its limit has passed.
TEST(Pairing, ASlowServiceDoesNotHoldTheCancel) {
  testing_support::HttpServer service;
  std::atomic<bool> client_gave_up{false};
  service.route("/v1/nodes/pair/cancel", [&](const testing_support::HttpRequest&, testing_support::HttpExchange& x) {
    // Holds the exchange for up to 5 seconds and sends no response. The flag is atomic because the
    // test polls it while the server handles the request.
    if (!x.wait(5s)) client_gave_up = true;
  });
  World w(json{{"mode", "hang"}}, service.url("/"));
  // Far below the 5 seconds the service holds on, so the client is the one to stop first.
  w.deps.cancel_limit = 300ms;
  ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, false)), "");
  ASSERT_TRUE(w.wait_state("code"));
  auto t0 = std::chrono::steady_clock::now();
  quarn::cancel_pairing(w.state, w.deps);
  EXPECT_EQ(w.finished(), json({{"state", "cancelled"}}));
  // A cancel that waited for the service would need about 5 seconds and miss this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  // The request may still be open when the status is already "cancelled", so its end gets a
  // waiting time of its own.
  auto end = std::chrono::steady_clock::now() + 4s;
  while (!client_gave_up && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(client_gave_up);
}

// A forced pairing stops the running helper; unless it pairs anew, the helper runs again.
TEST(Pairing, ForcedPairingGivesTheHelperBack) {
  // Shared by the blocks below and kept outside them. The file has to be a regular one without
  // execute permission: a folder would be refused earlier as a missing helper, and the failing
  // launch would not be reached.
  fake_node::TempHome bins{"pairing-bins"};
  bins.write("not-executable", "#!/bin/sh\n");
  ::chmod(bins.file("not-executable").c_str(), 0644);

  {
    SCOPED_TRACE("cancelled");
    World w(json{{"mode", "hang"}});
    ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)), "");
    ASSERT_TRUE(w.wait_state("code"));
    quarn::cancel_pairing(w.state, w.deps);
    EXPECT_EQ(w.finished()["state"], "cancelled");
    // Stop is sent so that the login can replace the running helper, and Start afterwards because
    // the old pairing still stands.
    EXPECT_EQ(w.sent(), (std::vector{SupCmd::Stop, SupCmd::Start}));
  }
  {
    SCOPED_TRACE("failed");
    World w(json{{"outcome", "error"}});
    ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)), "");
    EXPECT_EQ(w.finished()["state"], "failed");
    EXPECT_EQ(w.sent(), (std::vector{SupCmd::Stop, SupCmd::Start}));
  }
  {
    SCOPED_TRACE("cannot start");
    World w;
    // The launch itself fails, so start_pairing returns the error directly and no event is sent.
    // Stop had already gone out by then, so Start must follow here too, and the status is "idle"
    // again.
    w.deps.find_node_bin = [p = bins.file("not-executable")] { return std::optional(p); };
    EXPECT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)),
              "Could not start the Quarn AI helper: permission denied");
    EXPECT_EQ(w.sent(), (std::vector{SupCmd::Stop, SupCmd::Start}));
    EXPECT_TRUE(w.events().empty());
    EXPECT_EQ(quarn::read_pairing_status(w.state).state, "idle");
  }
  {
    SCOPED_TRACE("paired");
    World w;
    ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)), "");
    EXPECT_EQ(w.finished()["state"], "done");
    // A new pairing ends in Restart in place of Start.
    EXPECT_EQ(w.sent(), (std::vector{SupCmd::Stop, SupCmd::Restart}));
  }
  {
    SCOPED_TRACE("the user had paused the helper");
    World w(json{{"mode", "hang"}});
    // Must be set before the pairing starts. A helper the user paused stays paused afterwards, so
    // the Stop is not followed by a Start.
    w.state.supervisor_handle.set_state(quarn::SupState::Paused);
    ASSERT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)), "");
    ASSERT_TRUE(w.wait_state("code"));
    quarn::kill_pairing_login(w.state);
    EXPECT_EQ(w.finished()["state"], "cancelled");
    EXPECT_EQ(w.sent(), std::vector{SupCmd::Stop});
  }
}

TEST(Pairing, MissingHelperIsRefusedBeforeAnythingHappens) {
  // Both starts are forced, yet no Stop may be sent: the helper is looked up before the running
  // one is touched.
  World w;
  w.deps.find_node_bin = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)),
            "The Quarn AI helper is missing from this installation.");
  w.deps.find_node_bin = [p = w.node.path()] { return std::optional(p); };  // a folder
  EXPECT_EQ(failure_text(quarn::start_pairing(w.state, w.deps, true)),
            "The Quarn AI helper is missing from this installation.");
  EXPECT_TRUE(w.sent().empty());
  EXPECT_TRUE(w.events().empty());
}

// The command looks the helper program up at every start: one that appears after a refused
// start is found by the next.
TEST(Pairing, TheCommandLooksTheHelperUpAtEveryStart) {
  // This test goes through the registered command, not start_pairing, so it needs a global state
  // and finds the helper by way of the environment.
  fake_node::TempHome node{"pairing-command"};
  node.scenario({{"login", json::object()}});
  {
    auto owned = std::make_unique<quarn::AppState>();
    owned->node_config = quarn::NodeConfig::with_api_base(node.path(), std::string(kApi));
    owned->environment.api_base_url = *quarn::Url::parse(kApi);
    owned->environment.edge_base_url = *quarn::Url::parse(kEdge);
    // Static because the registered state keeps using it after this block and the test have ended.
    static testing_support::RecordingServices services;
    owned->services = testing_support::lent(services);
    quarn::register_app_state(std::move(owned));
  }
  quarn::AppState& state = *quarn::app_state();
  quarn::register_pairing_commands();
  static fw::App app(fw::AppOptions{.app_id = "", .unique = false});
  // Calls the command as the main window would and waits for its reply. The reply may come from
  // another thread, hence the promise. The wait has no limit, so a command that never answers
  // would hang the test here.
  auto pair_start = [&] {
    fw::Call call;
    call.command = "pair_start";
    call.window = "main";
    call.args = json::object();
    std::promise<fw::Reply> p;
    auto answer = p.get_future();
    auto r = std::make_shared<fw::Responder>([&p](fw::Reply rep) { p.set_value(std::move(rep)); });
    EXPECT_TRUE(quarn::invoke_handler(app, call, r));
    return answer.get();
  };

  // A path inside the temporary home where no file exists, so the first start is refused.
  ASSERT_EQ(setenv("QUARN_NODE_BIN", (node.path() / "no-helper-yet").c_str(), 1), 0);
  auto refused = pair_start();
  EXPECT_EQ(refused.error, "The Quarn AI helper is missing from this installation.");

  // Nothing is registered again between the two calls; only the variable changes. A path
  // remembered from the first start would make this one fail as well.
  ASSERT_EQ(setenv("QUARN_NODE_BIN", fake_node::binary().c_str(), 1), 0);
  auto started = pair_start();
  // The helper has been found and launched once the reply is in, so the variable can go. Removing
  // it before the assertion keeps it from leaking into later tests if the start failed.
  unsetenv("QUARN_NODE_BIN");
  ASSERT_EQ(started.kind, fw::Reply::Kind::Json) << started.error;
  auto end = std::chrono::steady_clock::now() + 15s;
  while (quarn::read_pairing_status(state).state != "done" && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(quarn::read_pairing_status(state).state, "done");
}
