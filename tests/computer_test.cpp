// Computer state and the computer control, runner, coding-key and coding-bridge commands,
// called through the dispatcher against the stand-in helper (its local API and its
// "workspaces" verbs) with a recording shell.
#include "computer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "fakes/node/harness.h"
#include "framework/protocol.h"
#include "lib/dispatcher.h"
#include "state.h"
#include "support/recording_services.h"
#include "util/files.h"
#include "util/json.h"
#include "util/utf8.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Commands whose helper request comes back demanding proof are expected to answer with exactly
// this sentence. The tests compare it whole, so a change of wording in the commands has to be made
// here too.
constexpr const char* kProofText =
    "This computer's approval key is not set up yet. Open the Computer page and turn on approvals.";
// Expected both when a test never calls start() and after helper->kill(), since either way no
// helper answers the request.
constexpr const char* kNotRunning = "The Quarn AI helper is not running.";

// --- pure pieces ---------------------------------------------------------------------------

TEST(WorkspaceList, KeepsTrimmedPathsInOrder) {
  struct Case {
    std::string output;
    std::vector<std::string> lines;
  };
  // The first case covers the main rules at once: padding and the carriage return are trimmed, the
  // placeholder line and the blank line vanish, and the two paths keep their order. A last line
  // without a line end still counts. The placeholder is dropped only when it is the whole trimmed
  // line, so "(no workspaces) x" stays as an entry.
  const Case cases[] = {
      {"  /home/a/one  \r\n(no workspaces)\n\n/home/a/two\n", {"/home/a/one", "/home/a/two"}},
      {"(no workspaces)\n", {}},
      {"", {}},
      {"/no/line/end", {"/no/line/end"}},
      {"/a\r\r\n \t \n/b\n", {"/a", "/b"}},
      {" (no workspaces) x\n", {"(no workspaces) x"}},
  };
  // Dumping the input as JSON escapes its line ends and tabs, so a failing case can be told apart
  // in the test log.
  for (const auto& c : cases) EXPECT_EQ(quarn::parse_workspace_list(c.output), c.lines) << json(c.output).dump();
}

TEST(NeverControllable, ProductAndDriverIdsInAnyAsciiCase) {
  // The match is a prefix that includes its final dot and is anchored at the start: "dev.ferolt"
  // lacks the dot and "xdev.ferolt.mac" starts too early, so neither is caught. Deeper ids such as
  // "dev.ferolt.mac.helper" are caught, and an empty id is not.
  const std::pair<const char*, bool> cases[] = {
      {"dev.ferolt.mac", true},      {"DEV.FEROLT.Notes", true},  {"com.ambrel.x", true},
      {"App.Ferolt.y", true},        {"io.pilotkit.driver", true}, {"IO.PILOTKIT.agent", true},
      {"dev.ferolt", false},         {"com.example.editor", false}, {"xdev.ferolt.mac", false},
      {"dev.ferolt.mac.helper", true}, {"", false},
  };
  for (const auto& [id, never] : cases) EXPECT_EQ(quarn::is_never_controllable(id), never) << id;
}

TEST(ActivitySummary, LastEightOfThePastDay) {
  const double now = 1'700'000'000.5;
  json items = json::array();
  // Gives t0 to t8, ten seconds apart with the newest first, so position in the array and age run
  // in opposite directions. That is what shows which of the two "last" refers to.
  for (int i = 0; i < 9; ++i) items.push_back({{"ts", now - 10 * i}, {"tool", "t" + std::to_string(i)}, {"summary", "s"}});
  items.push_back({{"ts", now - 1}, {"summary", "no tool"}});
  // Exactly 86,400 seconds old is already outside the day, while 86,399.9 seconds on the next line
  // is still inside. The number used there as a summary is treated as an empty one.
  items.push_back({{"ts", now - 86'400}, {"tool", "old"}});
  items.push_back({{"ts", now - 86'399.9}, {"tool", "young"}, {"summary", 7}});
  // The summary is 81 characters but 83 bytes long. The expected text keeps 79 x's and one é, so
  // the cut is at 80 characters and does not split the two-byte é. A time stamp ahead of the clock
  // is kept.
  items.push_back({{"ts", now + 500}, {"tool", "future"}, {"summary", std::string(79, 'x') + "\u00e9\u00e9"}});
  items.push_back({{"ts", "1"}, {"tool", "text ts"}});
  items.push_back("not an object");
  auto lines = quarn::activity_summary(items, now);
  // Eleven items pass the filters: t0 to t8, young and future. The last eight by position are t3
  // to t8 plus those two, so t0 to t2 fall away although they are more recent than the rest of the
  // t items.
  const std::vector<std::string> want = {"t3 \u00B7 s", "t4 \u00B7 s", "t5 \u00B7 s", "t6 \u00B7 s",
                                         "t7 \u00B7 s", "t8 \u00B7 s", "young \u00B7 ",
                                         "future \u00B7 " + std::string(79, 'x') + "\u00e9"};
  EXPECT_EQ(lines, want);
  EXPECT_TRUE(quarn::activity_summary(json::object(), now).empty());
}

TEST(FoldersOff, PathLoadAndSave) {
  // The file sits beside the log folder, not inside it. A trailing slash must not change that,
  // because a plain parent_path() of "/d/app/logs/" would give the log folder itself.
  EXPECT_EQ(quarn::folders_off_path("/d/app/logs"), fs::path("/d/app/folders-off.json"));
  EXPECT_EQ(quarn::folders_off_path("/d/app/logs/"), fs::path("/d/app/folders-off.json"));
  EXPECT_EQ(quarn::folders_off_path("logs"), fs::path("folders-off.json"));

  fake_node::TempHome dir("folders-off");
  auto logs = dir.path() / "app" / "logs";  // neither folder exists yet
  EXPECT_TRUE(quarn::load_folders_off(logs).empty());
  // A false result means there was no error, as the file read back on the next line shows. Saving
  // has to create the missing "app" folder first.
  EXPECT_FALSE(quarn::save_folders_off(logs, {"/b", "/a", "/\u00e9", "/Z"}));
  // The order is by byte value: Z (0x5A), a (0x61), b (0x62), then é, whose first UTF-8 byte is
  // 0xC3. The é is written as itself and not as an escape.
  EXPECT_EQ(dir.read("app/folders-off.json"), R"(["/Z","/a","/b","/é"])");
  EXPECT_EQ(quarn::load_folders_off(logs), (std::set<std::string>{"/a", "/b", "/Z", "/\u00e9"}));
  // One entry that is not a string discards the whole list, including the valid "/a" before it. An
  // object, a cut array and an empty file also load as an empty set instead of failing.
  for (const char* damaged : {"[\"/a\", 1]", "{\"a\":1}", "[\"/a\"", ""}) {
    dir.write("app/folders-off.json", damaged);
    EXPECT_TRUE(quarn::load_folders_off(logs).empty()) << damaged;
  }
}

TEST(ComputerUtf8, InvalidSequencesAreReplaced) {
  // Several literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xffb" would be read as one oversized escape. EF BF BD is the replacement character U+FFFD.
  // ED A0 80 would encode a surrogate, which UTF-8 forbids, so each of its three bytes is replaced
  // separately.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},             // a cut three-byte sequence is one character
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte on its own
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(quarn::util::to_valid_utf8(in), out) << json(out).dump();
    EXPECT_TRUE(quarn::util::is_valid_utf8(quarn::util::to_valid_utf8(in)));
  }
}

// --- the commands through the dispatcher ---------------------------------------------------

fw::App& app() {
  // Built on first use and shared by every test in the process, so nothing a test needs to have
  // fresh may be kept in it.
  static fw::App a(fw::AppOptions{.app_id = "", .unique = false});
  return a;
}

quarn::AppState& app_state() {
  // The static initializer runs once per process, so the state and the commands are registered a
  // single time however many tests call this. The state therefore outlives each test, and the
  // fixture's SetUp has to reset the members the tests depend on.
  static bool once = [] {
    quarn::register_app_state(std::make_unique<quarn::AppState>());
    quarn::register_computer_commands();
    return true;
  }();
  (void)once;
  return *quarn::app_state();
}

// On failure `text` is empty and `error` holds the message. On success `value` suits comparisons
// by content, while `text` is for checks of the exact bytes or the member order.
struct Answer {
  bool ok;
  json value;
  std::string error;
  std::string text;  // the answer's JSON text as the page receives it
};

// Sends one command through the dispatcher and blocks until its reply arrives, whichever thread
// gives it. The default origin is the application's own; a test passes another one to act as a
// foreign page.
Answer call(const std::string& name, json args = json::object(), std::string origin = std::string(fw::kAppOrigin)) {
  fw::Call c;
  c.command = name;
  c.window = "main";
  c.origin = std::move(origin);
  c.args = std::move(args);
  std::promise<fw::Reply> p;
  auto fut = p.get_future();
  // The responder holds `p` by reference, so this function must not return before the reply is in;
  // fut.get() below ensures that. A second reply would make set_value throw, as a promise can be
  // fulfilled only once.
  auto r = std::make_shared<fw::Responder>([&p](fw::Reply rep) { p.set_value(std::move(rep)); });
  EXPECT_TRUE(quarn::invoke_handler(app(), c, r)) << name;
  auto reply = fut.get();
  bool ok = reply.kind == fw::Reply::Kind::Json;
  // A reply that carries ready-made record text is used as it stands, because dumping `value`
  // would sort the members by name and hide the order the command chose.
  std::string text = ok ? (reply.record.empty() ? reply.value.dump() : reply.record) : "";
  return {ok, reply.value, reply.error, text};
}

// One helper home, one application data folder and the application state pointing at them.
class Computer : public ::testing::Test {
 protected:
  // Sets the helper's path again for every test, since some tests point QUARN_NODE_BIN at a
  // missing or unusable program and the environment lasts for the whole process.
  void SetUp() override {
    ::setenv("QUARN_NODE_BIN", fake_node::binary().c_str(), 1);
    auto& s = app_state();
    s.node_config = quarn::NodeConfig::with_api_base(home.path(), std::nullopt);
    // The log folder is one level down so that folders-off.json, which belongs beside it, lands
    // directly in `data`, where folders_off() reads it.
    s.log_dir = data.path() / "logs";
    // A fresh handle drops restart commands left in the queue by an earlier test, which would
    // upset the checks on supervisor_commands().
    s.supervisor_handle = quarn::SupervisorHandle();
    s.services = testing_support::lent(services);
    // Fixes the wall clock at the same second that the activity time stamps are counted from, so
    // what falls within the past day does not depend on when the tests run.
    services.manual_clock.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  }
  // The shared state outlives the fixture, so it must let go of the lent services before the
  // `services` member is destroyed.
  void TearDown() override { app_state().services.reset(); }

  // Not part of SetUp, because many tests need the helper to be absent, or start it only after
  // writing its files and scenario.
  void start() { helper.emplace(home.path()); }
  void pair() const { home.write("paired.json", R"({"deviceId":"dev-7"})"); }

  // The requests the helper received for one operation, as JSON.
  std::vector<json> requests(const std::string& op) const {
    std::vector<json> out;
    for (const auto& line : home.request_lines()) {
      // Parsing without exceptions lets a line that is not valid JSON be skipped instead of ending
      // the test. A line that does parse must be an object, since value() throws on anything else.
      auto v = json::parse(line, nullptr, false);
      if (!v.is_discarded() && v.value("op", "") == op) out.push_back(v);
    }
    return out;
  }
  json status() const {
    // Asks the helper directly and not through a command, so a test can check what the helper
    // really holds after a change.
    auto r = quarn::node_call(app_state().node_config, "status", {{"fresh", false}}, 5s);
    EXPECT_TRUE(r.has_value());
    return r ? *r : json();
  }
  std::vector<quarn::SupCmd> supervisor_commands() const {
    // Takes the commands out of the queue, with no waiting once it is empty. Each call thus
    // reports only what was queued since the previous one, and a call whose result is ignored
    // serves to clear the queue.
    std::vector<quarn::SupCmd> out;
    while (auto c = app_state().supervisor_handle.receive(0ms)) out.push_back(*c);
    return out;
  }
  std::optional<std::string> folders_off() const { return data.read("folders-off.json"); }
  // A file that was never written counts as an empty list.
  json workspaces() const { return json::parse(home.read("fake-workspaces.json").value_or("[]")); }
  // The argument lists of the helper's "workspaces" runs.
  std::vector<json> workspace_runs() const {
    std::vector<json> out;
    // A run's arguments start with "--home" and the folder, so the verb is at index 2. The size
    // check comes first because other runs may have fewer arguments.
    for (const auto& inv : home.invocations())
      if (inv["argv"].size() > 2 && inv["argv"][2] == "workspaces") out.push_back(inv["argv"]);
    return out;
  }

  // Members are destroyed in reverse order, so the helper goes before the two folders it may still
  // be using. Keep `helper` declared after `home`.
  fake_node::TempHome home{"computer-home"};
  fake_node::TempHome data{"computer-data"};
  testing_support::RecordingServices services;
  std::optional<fake_node::Helper> helper;
};

// The order matters: it is compared with the order of the members in the answer's text, not just
// with the set of names.
const std::vector<std::string> kStateKeys = {
    "reachable", "paired",  "nodeId",        "name",   "accessibility", "screenRecording", "installed",
    "approval",  "stopped", "allowed",       "apps",   "folders",       "accessedToday",   "browsers",
    "approver",  "revoked", "autoConnect",   "helper", "link",          "deviceId"};

std::vector<std::string> keys_in_order(const std::string& text) {
  std::vector<std::string> out;
  // Uses ordered_json because the plain json type sorts members by name, which would make any
  // order look the same.
  auto record = nlohmann::ordered_json::parse(text);
  for (auto& [k, v] : record.items()) out.push_back(k);
  return out;
}

TEST_F(Computer, StateWithTheHelperStopped) {
  pair();
  // The state below still has a null link although this file says "connected": with the helper
  // stopped, a saved link is not reported as current. "backoff" does appear, because it comes from
  // the supervisor and not from the helper.
  home.write("link.json", R"({"state":"connected"})");
  app_state().supervisor_handle.set_state(quarn::SupState::Backoff);
  auto a = call("computer_state");
  ASSERT_TRUE(a.ok) << a.error;
  // Compared as text, so it pins the member order and the null, empty or false defaults as well as
  // the values. The device id still comes through, since it is read from paired.json.
  EXPECT_EQ(a.text,
            R"({"reachable":false,"paired":true,"nodeId":null,"name":"","accessibility":false,"screenRecording":false,)"
            R"("installed":false,"approval":false,"stopped":false,"allowed":[],"apps":[],"folders":[],"accessedToday":[],)"
            R"("browsers":[],"approver":"unsupported","revoked":false,"autoConnect":false,"helper":"backoff","link":null,)"
            R"("deviceId":"dev-7"})");

  // Unpaired first run; the command line still lists folders without the helper's service.
  ::unlink(home.file("paired.json").c_str());
  home.write("fake-workspaces.json", R"(["/w/one"])");
  // A null `fresh` is accepted as if it had been left out, in contrast to the wrongly typed `full`
  // at the end of this test.
  a = call("computer_state", {{"full", true}, {"fresh", nullptr}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value["folders"], json::parse(R"([{"path":"/w/one","enabled":true}])"));
  EXPECT_EQ(a.value["apps"], json::array());
  // Three cases are covered in this test: a paired computer gives false, an unpaired one true, and
  // an unpaired one with revoked.json false again. A revoked computer must not connect again by
  // itself.
  EXPECT_EQ(a.value["autoConnect"], true);
  EXPECT_EQ(a.value["deviceId"], nullptr);
  home.write("revoked.json", "{}");
  a = call("computer_state");
  EXPECT_EQ(a.value["revoked"], true);
  EXPECT_EQ(a.value["autoConnect"], false);
  EXPECT_EQ(call("computer_state", {{"full", "yes"}}).error,
            "invalid args `full` for command `computer_state`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(Computer, StateWithTheHelperRunning) {
  pair();
  home.write("fake-workspaces.json", R"(["/w/a","/w/b"])");
  // "/w/b" is both in the helper's list and marked as switched off. The helper's list wins, so it
  // is expected once and enabled; "/z/off" is known only from this file and follows as disabled.
  data.write("folders-off.json", R"(["/w/b","/z/off"])");
  const double now = 1'700'000'000;
  // The first entry is 30 seconds old and is shown. The second is 90,000 seconds old, past the
  // 86,400 of a day, and is left out.
  json activity = json::array({{{"ts", now - 30}, {"tool", "screenshot"}, {"summary", "Looked"}},
                               {{"ts", now - 90'000}, {"tool", "old"}}});
  // Mixes in members of the wrong type: the 3 among the browsers and the false among the apps are
  // dropped. An installed app without a usable name shows its id, and one without an id is left
  // out. The helper's "never": false does not free a protected id, while its "never": true locks
  // an ordinary one.
  home.scenario({{"state",
                  {{"name", "Desk"},
                   {"browsers", {"safari", 3}},
                   {"computer", {{"apps", {"com.example.editor", false}}, {"stopped", true}}},
                   {"activity", activity},
                   {"installed", {{{"id", "com.example.editor"}, {"name", "Editor"}},
                                  {{"id", "DEV.FEROLT.Notes"}, {"never", false}},
                                  {{"id", "com.example.locked"}, {"name", 5}, {"never", true}},
                                  {{"name", "no id"}}}}}},
                 {"workspaces", {{"pad", true}, {"crlf", true}, {"blank_lines", true}}}});
  start();
  app_state().supervisor_handle.set_state(quarn::SupState::Running);

  auto a = call("computer_state", {{"full", true}, {"fresh", true}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(keys_in_order(a.text), kStateKeys);
  // The helper reports an approver and this computer has no signer: "no_key".
  json want = json::parse(R"({
    "reachable": true, "paired": true, "nodeId": "node-1", "name": "Desk", "accessibility": true,
    "screenRecording": true, "installed": true, "approval": false, "stopped": true,
    "allowed": ["com.example.editor"],
    "apps": [{"id": "com.example.editor", "name": "Editor", "never": false},
             {"id": "DEV.FEROLT.Notes", "name": "DEV.FEROLT.Notes", "never": true},
             {"id": "com.example.locked", "name": "com.example.locked", "never": true}],
    "folders": [{"path": "/w/a", "enabled": true}, {"path": "/w/b", "enabled": true},
                {"path": "/z/off", "enabled": false}],
    "accessedToday": ["screenshot · Looked"], "browsers": ["safari"], "approver": "no_key",
    "revoked": false, "autoConnect": false, "helper": "running", "deviceId": "dev-7"})");
  // The link's full content is left to the helper, so it is copied from the answer to let the rest
  // compare exactly; only its state is checked on its own.
  want["link"] = a.value["link"];
  EXPECT_EQ(a.value, want);
  EXPECT_EQ(a.value["link"]["state"], "connected");
  EXPECT_EQ(a.text.find(R"("apps":[{"id":"com.example.editor","name":"Editor","never":false})") != std::string::npos,
            true) << "records keep their member order";
  // One state command costs one status request, and the page's `fresh` flag is passed on with it.
  ASSERT_EQ(requests("status").size(), 1u);
  EXPECT_EQ(requests("status")[0]["fresh"], true);

  // Only the boolean true counts; a status without a name or link falls back.
  home.scenario({{"status_patch", {{"name", nullptr}, {"link", nullptr}, {"computer", {{"approval", "yes"}}}}}});
  // The helper is reachable here but its status has a null link, so the saved file is used. With
  // the helper stopped, the same file is ignored.
  home.write("link.json", R"({"from":"file"})");
  a = call("computer_state");
  EXPECT_EQ(a.value["name"], "This computer");
  EXPECT_EQ(a.value["approval"], false);
  EXPECT_EQ(a.value["link"], json::parse(R"({"from":"file"})"));
  EXPECT_EQ(a.value["folders"], json::array()) << "lists only with full";
  // Leaving `fresh` out sends false, so an ordinary refresh does not ask the helper for a fresh
  // status.
  EXPECT_EQ(requests("status").back()["fresh"], false);
}

TEST_F(Computer, FailingWorkspaceListKeepsTheSwitchedOffFolders) {
  data.write("folders-off.json", R"(["/z/off"])");
  home.write("fake-workspaces.json", R"(["/w/a"])");
  // The list run prints its folders and then exits with 1. The output is still used, so the
  // folders remain on the page.
  home.scenario({{"workspaces", {{"list_exit", 1}, {"extra_lines", {"/w/extra"}}}}});
  auto a = call("computer_state", {{"full", true}});
  EXPECT_EQ(a.value["folders"], json::parse(R"([{"path":"/w/a","enabled":true},{"path":"/w/extra","enabled":true},
                                                {"path":"/z/off","enabled":false}])"))
      << "the exit code of the list is not judged";

  ::setenv("QUARN_NODE_BIN", (home.path() / "no-such-helper").c_str(), 1);
  // With no program to run, the helper's part of the list is empty, but the switched-off folders
  // come from this application's own file and must remain, or the user could not switch them on
  // again.
  a = call("computer_state", {{"full", true}});
  EXPECT_EQ(a.value["folders"], json::parse(R"([{"path":"/z/off","enabled":false}])"));
  EXPECT_EQ(call("computer_set_folder", {{"path", "/w/a"}, {"enabled", false}}).error,
            "The Quarn AI helper is missing from this installation.");
  // A program that cannot be started: the system's reason.
  home.write("not-a-program", "text");
  ::setenv("QUARN_NODE_BIN", home.file("not-a-program").c_str(), 1);
  // The file exists but has no execute permission, so starting it fails with the system's own
  // message. That is told apart from the missing helper above, which has a sentence of its own.
  auto refused = call("computer_set_folder", {{"path", "/w/a"}, {"enabled", false}});
  EXPECT_NE(refused.error.find("Permission denied"), std::string::npos) << refused.error;
  // Neither failed change may reach the file: "/w/a" must not be recorded as switched off while
  // the helper could still be using it.
  EXPECT_EQ(data.read("folders-off.json"), R"(["/z/off"])");
}

TEST_F(Computer, ApplicationsAllowedOneByOneAndAll) {
  // Twelve apps in all: ten ordinary ones, one ruled out by its id and one ruled out by the
  // helper's own mark. The counts further down rest on these numbers.
  json installed = json::array();
  for (int i = 0; i < 10; ++i) installed.push_back({{"id", "com.example.app" + std::to_string(i)}});
  installed.push_back({{"id", "dev.ferolt.mac"}, {"name", "Quarn"}});
  installed.push_back({{"id", "com.example.locked"}, {"never", true}});
  home.scenario({{"state", {{"installed", installed}}}});
  start();

  EXPECT_TRUE(call("computer_set_app", {{"appId", "com.example.app1"}, {"allowed", true}}).ok);
  EXPECT_TRUE(call("computer_set_app", {{"appId", "com.example.app2"}, {"allowed", true}}).ok);
  // Each request carries the complete list and not just the change, so the second call has to keep
  // app1 while adding app2.
  EXPECT_EQ(status()["computer"]["apps"], json({"com.example.app1", "com.example.app2"}));
  // Forbidding an id that is not allowed still sends the unchanged list.
  EXPECT_TRUE(call("computer_set_app", {{"appId", "com.example.none"}, {"allowed", false}}).ok);
  EXPECT_EQ(requests("apps.set").back()["apps"], json({"com.example.app1", "com.example.app2"}));
  EXPECT_TRUE(call("computer_set_app", {{"appId", "com.example.app1"}, {"allowed", false}}).ok);
  EXPECT_EQ(status()["computer"]["apps"], json({"com.example.app2"}));

  auto sets = requests("apps.set").size();
  EXPECT_EQ(call("computer_set_app", {{"appId", "DEV.Ferolt.anything"}, {"allowed", true}}).error,
            "That app can never be allowed.");
  EXPECT_EQ(requests("apps.set").size(), sets) << "refused before the helper is asked";
  // Only allowing a protected id is refused. Taking one away is accepted, so an entry that got
  // into the list somehow can still be removed.
  EXPECT_TRUE(call("computer_set_app", {{"appId", "dev.ferolt.mac"}, {"allowed", false}}).ok);

  auto all = call("computer_allow_all");
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.value, json::parse(R"({"allowed":10,"never":2})"));
  // Looks at what was sent as well as at the counts, since the two reasons for leaving an app out
  // are separate: the id rule and the helper's mark.
  auto sent = requests("apps.set").back()["apps"];
  EXPECT_EQ(sent.size(), 10u);
  for (const auto& id : sent) EXPECT_FALSE(quarn::is_never_controllable(id.get<std::string>())) << id;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), json("com.example.locked")), 0) << "marked never by the helper";

  // The helper keeps fewer than it was sent.
  home.scenario({{"ops", {{"apps.set", {{"result", {{"apps", {"com.example.app0"}}}}}}}}});
  // "allowed" is counted from the list the helper returns, and "never" is the rest of the
  // installed apps: 12 - 1 = 11 here, and 12 - 10 = 2 above.
  EXPECT_EQ(call("computer_allow_all").value, json::parse(R"({"allowed":1,"never":11})"));

  // A helper that demands proof: one request, no challenge, the set-up sentence.
  home.scenario({{"ops", {{"apps.set", {{"require_proof", true}}}}}});
  sets = requests("apps.set").size();
  EXPECT_EQ(call("computer_set_app", {{"appId", "com.example.app3"}, {"allowed", true}}).error, kProofText);
  // Exactly one more request: after the demand for proof the command does not try again.
  EXPECT_EQ(requests("apps.set").size(), sets + 1);
  EXPECT_TRUE(requests("approver.challenge").empty());

  home.scenario({{"ops", {{"apps.installed", {{"error", "no list"}}}}}});
  sets = requests("apps.set").size();
  EXPECT_EQ(call("computer_allow_all").error, "no list") << "nothing is taken away when the list is unknown";
  // Each set request replaces the whole list, so sending one without knowing the installed apps
  // could wipe out what was allowed before.
  EXPECT_EQ(requests("apps.set").size(), sets);

  helper->kill();
  EXPECT_EQ(call("computer_allow_all").error, kNotRunning);
  EXPECT_EQ(call("computer_set_app", {{"appId", "a"}, {"allowed", true}}).error, kNotRunning);
}

TEST_F(Computer, ApprovalModeStopAndResume) {
  start();
  EXPECT_TRUE(call("computer_set_approval", {{"on", true}}).ok);
  EXPECT_EQ(status()["computer"]["approval"], true);
  EXPECT_EQ(requests("approval.set").back()["on"], true);
  EXPECT_TRUE(call("computer_stop").ok);
  EXPECT_EQ(status()["computer"]["stopped"], true);
  EXPECT_TRUE(call("computer_resume").ok);
  EXPECT_EQ(status()["computer"]["stopped"], false);

  // Here the proof is demanded for changing approvals and for resuming, while stopping fails with
  // an ordinary error, which has to reach the page unchanged.
  home.scenario({{"ops", {{"approval.set", {{"require_proof", true}}}, {"resume", {{"require_proof", true}}},
                          {"stop", {{"error", "cannot stop"}}}}}});
  EXPECT_EQ(call("computer_set_approval", {{"on", false}}).error, kProofText);
  EXPECT_EQ(call("computer_resume").error, kProofText);
  EXPECT_EQ(call("computer_stop").error, "cannot stop");
  // The refused call asked for false, so the true set at the start of the test must still be in
  // place.
  EXPECT_EQ(status()["computer"]["approval"], true) << "a refused change changes nothing";
  // These settings take effect without a restart, unlike the browser change, which queues one.
  EXPECT_TRUE(supervisor_commands().empty());
}

TEST_F(Computer, Browsers) {
  start();
  auto a = call("computer_set_browser", {{"browser", "safari"}, {"on", true}});
  ASSERT_TRUE(a.ok) << a.error;
  // The answer is the list of browsers after the change, in the order they were switched on, so
  // the page can show it without another request.
  EXPECT_EQ(a.value, json({"safari"}));
  EXPECT_EQ(supervisor_commands(), std::vector{quarn::SupCmd::Restart});
  EXPECT_EQ(call("computer_set_browser", {{"browser", "quarn-chrome"}, {"on", true}}).value,
            json({"safari", "quarn-chrome"}));
  EXPECT_EQ(call("computer_set_browser", {{"browser", "safari"}, {"on", false}}).value, json({"quarn-chrome"}));
  // Clears the restarts queued by the two changes above, so that the last check of this test sees
  // only what the refused changes queue.
  supervisor_commands();

  auto sent = requests("browsers.set").size();
  EXPECT_EQ(call("computer_set_browser", {{"browser", "firefox"}, {"on", true}}).error,
            "Only Safari or the Quarn Chrome window can be switched on here.");
  EXPECT_EQ(requests("browsers.set").size(), sent);

  // A helper that does not know the operation, or does not know safari as a choice, leads to the
  // advice to update. A demand for proof gets the set-up sentence, and any other error passes
  // through as it came.
  const std::pair<json, std::string> refusals[] = {
      {{{"disabled_ops", {"browsers.set"}}}, "Update the Quarn AI app to turn on Safari."},
      {{{"ops", {{"browsers.set", {{"error", "browsers.set needs one of: safari"}}}}}},
       "Update the Quarn AI app to turn on Safari."},
      {{{"ops", {{"browsers.set", {{"require_proof", true}}}}}}, kProofText},
      {{{"ops", {{"browsers.set", {{"error", "busy"}}}}}}, "busy"},
  };
  for (const auto& [scenario, error] : refusals) {
    home.scenario(scenario);
    EXPECT_EQ(call("computer_set_browser", {{"browser", "safari"}, {"on", true}}).error, error) << scenario;
  }
  EXPECT_TRUE(supervisor_commands().empty()) << "a failed change restarts nothing";
}

TEST_F(Computer, FoldersSwitchedOffAndOn) {
  start();
  home.write("fake-workspaces.json", R"(["/w/a","/w/b"])");
  ASSERT_TRUE(call("computer_set_folder", {{"path", "/w/a"}, {"enabled", false}}).ok);
  // Switching off does two things: the folder leaves the helper's list and its path is kept in
  // folders-off.json. Without the second step the page would have nothing left to switch on again.
  EXPECT_EQ(workspaces(), json({"/w/b"}));
  EXPECT_EQ(folders_off(), R"(["/w/a"])");
  EXPECT_EQ(call("computer_state", {{"full", true}}).value["folders"],
            json::parse(R"([{"path":"/w/b","enabled":true},{"path":"/w/a","enabled":false}])"));
  ASSERT_TRUE(call("computer_set_folder", {{"path", "/w/a"}, {"enabled", true}}).ok);
  // The helper appends, so "/w/a" comes back after "/w/b". Switching a folder off and on again can
  // change its place in the list.
  EXPECT_EQ(workspaces(), json({"/w/b", "/w/a"}));
  EXPECT_EQ(folders_off(), "[]");

  // Refused by the helper: its trimmed output, and the switched-off list stays as it was.
  home.scenario({{"workspaces", {{"refuse", "  That folder is not allowed.  "}}}});
  EXPECT_EQ(call("computer_set_folder", {{"path", "/w/b"}, {"enabled", false}}).error, "That folder is not allowed.");
  EXPECT_EQ(folders_off(), "[]");
  // Forgetting a folder ignores the helper's answer.
  data.write("folders-off.json", R"(["/gone","/kept"])");
  // The helper is still set to refuse here, yet the command succeeds and the path leaves the
  // switched-off list.
  EXPECT_TRUE(call("computer_remove_folder", {{"path", "/gone"}}).ok);
  EXPECT_EQ(folders_off(), R"(["/kept"])");
  // A blank path is accepted and changes nothing, whereas computer_set_folder turns one down with
  // an error.
  EXPECT_TRUE(call("computer_remove_folder", {{"path", "   "}}).ok);
  EXPECT_EQ(folders_off(), R"(["/kept"])");
}

TEST_F(Computer, FolderPathsReachTheHelperOnlyAsAbsolutePathsAfterTheSeparator) {
  // One slash plus kMaxFolderPathBytes - 1 letters is exactly the limit and is accepted; the
  // second case below adds one byte and is refused.
  const std::string longest = "/" + std::string(quarn::kMaxFolderPathBytes - 1, 'a');
  // The path is judged as it came, without trimming, so " /padded " fails because it starts with a
  // space. The case with a NUL byte needs its length of 7 spelled out, since the string would
  // otherwise end at "/ok"; a program argument would be cut there too. A dash is refused as the
  // first character but allowed after the slash.
  const std::pair<std::string, bool> paths[] = {
      {longest, true},
      {longest + "a", false},
      {"   ", false},
      {"", false},
      {"--help", false},
      {"-rf", false},
      {"relative/dir", false},
      {std::string("/ok\0--x", 7), false},
      {"/-leading dash inside", true},
      {" /padded ", false},
  };
  for (const auto& [path, accepted] : paths) {
    auto runs = workspace_runs().size();
    auto a = call("computer_set_folder", {{"path", path}, {"enabled", true}});
    EXPECT_EQ(a.ok, accepted) << json(path).dump() << " " << a.error;
    if (accepted) {
      auto argv = workspace_runs().back();
      // "--" ends the options, so the path after it is read as a plain argument whatever it
      // contains.
      EXPECT_EQ(argv, json({"--home", home.path().string(), "workspaces", "add", "--", path}));
    } else {
      EXPECT_EQ(a.error, quarn::kChooseFolderText);
      // An unchanged count shows that the path was turned down before any process was started, not
      // by the helper.
      EXPECT_EQ(workspace_runs().size(), runs) << "the helper never ran for " << json(path).dump();
    }
  }
  EXPECT_EQ(workspaces(), json({longest, "/-leading dash inside"}));
  EXPECT_TRUE(call("computer_set_folder", {{"path", "/-leading dash inside"}, {"enabled", false}}).ok);
  // Removing has to use the same separator as adding. The verb is at index 3, right after
  // "workspaces", and the path follows the "--".
  EXPECT_EQ(workspace_runs().back()[3], "remove");
  EXPECT_EQ(workspace_runs().back()[4], "--");
}

TEST_F(Computer, AddFolderThroughThePicker) {
  // No folder has been set on the recording services yet, so the picker acts as if it was closed.
  // That gives a null answer and not an error.
  EXPECT_EQ(call("computer_add_folder").value, nullptr) << "cancelled";
  EXPECT_EQ(services.calls_named("pick_folder").at(0).args, "Choose a folder Quarn may work in");
  EXPECT_TRUE(workspace_runs().empty());

  // "/p/x" was switched off before. Picking it again has to take it out of this list, or it would
  // count as both enabled and switched off; "/p/y" must be left alone.
  data.write("folders-off.json", R"(["/p/x","/p/y"])");
  services.picked_folder = "/p/x";
  auto a = call("computer_add_folder");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.text, R"({"path":"/p/x","enabled":true})");
  EXPECT_EQ(workspaces(), json({"/p/x"}));
  EXPECT_EQ(folders_off(), R"(["/p/y"])");

  home.scenario({{"workspaces", {{"refuse", "no"}}}});
  services.picked_folder = "/p/y";
  EXPECT_EQ(call("computer_add_folder").error, "no");
  // The folder leaves the switched-off list only once the helper has accepted it, so a refusal
  // keeps "/p/y" there.
  EXPECT_EQ(folders_off(), R"(["/p/y"])");
}

TEST_F(Computer, FullAccessThroughTheDialog) {
  // The spacing and the final line end differ from what the command writes, so comparing the text
  // after a cancelled dialog shows that the file was not rewritten at all.
  const std::string original = "{\n  \"api_url\": \"https://api.example.test\",\n  \"zeta\": [1, 2]\n}\n";
  home.write("config.json", original);
  EXPECT_EQ(call("computer_full_access_get").value, false);

  services.confirm_answer = false;
  EXPECT_EQ(call("computer_full_access_set", {{"on", true}}).error, "cancelled");
  EXPECT_EQ(home.read("config.json"), original);
  ASSERT_EQ(services.count("confirm"), 1u);
  EXPECT_EQ(services.calls_named("confirm")[0].args,
            json::parse(R"({"title":"Give Quarn full access to this computer?","message":"Quarn will be able to run any command and read or change any file on this computer that you can, including your passwords' keychain and SSH keys. Only turn this on if you trust what Quarn is asked to do. You can turn it off again here at any time.","confirm":"Turn on","cancel":"Cancel"})"));

  services.confirm_answer = true;
  ASSERT_TRUE(call("computer_full_access_set", {{"on", true}}).ok);
  // The accepted change writes the file anew: two-space indentation, members sorted by name, no
  // final line end. The unrelated members keep their values.
  EXPECT_EQ(home.read("config.json"),
            "{\n  \"api_url\": \"https://api.example.test\",\n  \"policy\": {\n    \"terminal_confinement\": \"off\"\n"
            "  },\n  \"zeta\": [\n    1,\n    2\n  ]\n}");
  // A leftover temporary file would mean that the new content was not moved into place.
  EXPECT_FALSE(home.exists("config.json.tmp"));
  EXPECT_EQ(call("computer_full_access_get").value, true);
  EXPECT_EQ(supervisor_commands(), std::vector{quarn::SupCmd::Restart});

  // Switching off asks nothing and keeps the other policy members.
  home.write("config.json", R"({"policy":{"other":1,"terminal_confinement":"off"},"api_url":"x"})");
  ASSERT_TRUE(call("computer_full_access_set", {{"on", false}}).ok);
  // Still the two dialogs from switching on, one declined and one accepted. Giving up access needs
  // no confirmation.
  EXPECT_EQ(services.count("confirm"), 2u);
  EXPECT_EQ(json::parse(*home.read("config.json")),
            json::parse(R"({"api_url":"x","policy":{"other":1,"terminal_confinement":"strict"}})"));
  EXPECT_EQ(call("computer_full_access_get").value, false);
  supervisor_commands();

  // Full access is reported only for the exact lower-case string "off". Other spellings, other
  // types and an unreadable file all count as confined, so a damaged file does not show access as
  // granted.
  const std::pair<std::string, bool> reads[] = {
      {R"({"policy":{"terminal_confinement":"OFF"}})", false},
      {R"({"policy":{"terminal_confinement":true}})", false},
      {R"({"policy":"off"})", false},
      {"not json", false},
      {R"({"policy":{"terminal_confinement":"off"}})", true},
  };
  for (const auto& [text, on] : reads) {
    home.write("config.json", text);
    EXPECT_EQ(call("computer_full_access_get").value, on) << text;
  }

  // The first text is 12 characters long, so the parser reports the end of input at column 13. In
  // all three cases the edit has to be given up, because writing would replace content the command
  // could not make sense of.
  const std::pair<std::string, std::string> failures[] = {
      {"{\"api_url\": ", "parse error at line 1, column 13: syntax error while parsing value - unexpected end of "
                         "input; expected '[', '{', or a literal"},
      {"[1]", "The helper's config.json is not a JSON object."},
      {R"({"policy":"strict"})", "The helper's config.json has a \"policy\" that is not an object."},
  };
  for (const auto& [text, error] : failures) {
    home.write("config.json", text);
    EXPECT_EQ(call("computer_full_access_set", {{"on", false}}).error, error) << text;
    EXPECT_EQ(home.read("config.json"), text) << "left as it was";
  }
  home.write("config.json", R"({"policy":null})");
  // A null policy is treated like a missing one and replaced by an object, whereas the string
  // policy above is an error.
  EXPECT_TRUE(call("computer_full_access_set", {{"on", false}}).ok);
  EXPECT_EQ(json::parse(*home.read("config.json")), json::parse(R"({"policy":{"terminal_confinement":"strict"}})"));
  ::unlink(home.file("config.json").c_str());
  // The command edits an existing file and does not create one, so the system's reason is passed
  // on. Reading the setting in the same situation simply gives false.
  EXPECT_EQ(call("computer_full_access_set", {{"on", false}}).error, "No such file or directory");
  EXPECT_EQ(call("computer_full_access_get").value, false);
  // The queue was last cleared before the reads. Since then there were three failures, one success
  // with the null policy and one failure for the missing file, which leaves one restart.
  EXPECT_TRUE(supervisor_commands().size() == 1u) << "only the successful change restarts the helper";
}

TEST_F(Computer, RunnerAndCodingKeysPassThrough) {
  // Asking for the status of a stopped helper gives null, so the page can show that there is no
  // runner; changing something or listing the keys is an error.
  EXPECT_EQ(call("runner_status").value, nullptr) << "the helper is stopped";
  EXPECT_EQ(call("runner_set", {{"on", true}}).error, kNotRunning);
  EXPECT_EQ(call("coding_keys").error, kNotRunning);
  start();
  EXPECT_EQ(call("runner_status").value["state"], "off");
  EXPECT_EQ(call("runner_set", {{"on", true}}).value["state"], "running");
  EXPECT_EQ(call("runner_set_preferred", {{"preferred", true}}).value["preferred"], true);
  // The request must leave "on" out, so that changing the preference does not also start or stop
  // the runner.
  EXPECT_FALSE(requests("runner.set").back().contains("on"));

  // Outer spaces, a line end, quotes and a non-ASCII letter would each reveal trimming or faulty
  // escaping on the way to the helper.
  const std::string key = "  sk-\u00e9 \"quoted\"\n";
  EXPECT_TRUE(call("coding_key_set", {{"agent", "codex"}, {"key", key}}).ok);
  EXPECT_EQ(requests("coder.set_key").back()["key"], key) << "the key goes as it came";
  EXPECT_EQ(call("coding_keys").value["codex"]["set"], true);
  EXPECT_EQ(call("coding_key_check", {{"agent", "codex"}}).value["ok"], true);
  EXPECT_TRUE(call("coding_key_clear", {{"agent", "codex"}}).ok);
  EXPECT_EQ(call("coding_key_check", {{"agent", "codex"}}).value["ok"], false);

  home.scenario({{"disabled_ops", {"runner.set", "runner.status", "coder.keys", "coder.set_key", "coder.clear_key",
                                   "coder.check", "factory.bridge"}}});
  // A helper without this operation looks to the page like a stopped one: null, not advice to
  // update.
  EXPECT_EQ(call("runner_status").value, nullptr);
  EXPECT_EQ(call("runner_set", {{"on", true}}).error, "Update the Quarn AI app to run Quarn on this computer.");
  EXPECT_EQ(call("runner_set_preferred", {{"preferred", false}}).error, "Update the Quarn AI app to use this.");
  // These five commands share one sentence, the bridge included, while each of the two runner
  // commands above has its own.
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"coding_keys", json::object()},
           {"coding_key_set", {{"agent", "a"}, {"key", "k"}}},
           {"coding_key_clear", {{"agent", "a"}}},
           {"coding_key_check", {{"agent", "a"}}},
           {"factory_bridge", {{"origin", std::string(fw::kAppOrigin)}}}})
    EXPECT_EQ(call(name, args).error, "Update the Quarn AI app to add API keys.") << name;

  home.scenario({{"ops", {{"runner.set", {{"error", "Unknown Op"}}}}}});
  EXPECT_EQ(call("runner_set", {{"on", true}}).error, "Unknown Op") << "the test is case-sensitive";
  EXPECT_EQ(call("coding_key_set", {{"agent", "a"}}).error,
            "invalid args `key` for command `coding_key_set`: command coding_key_set missing required key key");
}

TEST_F(Computer, CodingBridgeOpensOnlyForTheApplicationsOrigin) {
  start();
  // The `origin` argument is under the page's control and is ignored. The request checked below
  // carries the application's own origin instead.
  auto a = call("factory_bridge", {{"origin", "https://evil.example"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_FALSE(a.value["token"].get<std::string>().empty());
  EXPECT_TRUE(a.value["url"].get<std::string>().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(requests("factory.bridge").back()["origins"], json({std::string(fw::kAppOrigin)}));

  auto sent = requests("factory.bridge").size();
  // This time the call itself comes from a foreign page, shown by its last argument. It is refused
  // before the helper is asked, so no token is made for it.
  EXPECT_EQ(call("factory_bridge", {{"origin", "https://evil.example"}}, "https://evil.example").error,
            "The coding bridge is only for this application's pages.");
  EXPECT_EQ(requests("factory.bridge").size(), sent);
}

TEST_F(Computer, RequestAccessDoesNothing) {
  EXPECT_EQ(call("computer_request_access", {{"pane", "automation"}}).value, nullptr);
  EXPECT_EQ(call("computer_request_access").value, nullptr);
  // Although the command does nothing, its arguments are still checked: `pane` may be left out,
  // but a number is refused.
  EXPECT_FALSE(call("computer_request_access", {{"pane", 1}}).ok);
}

// --- edits from several threads ----------------------------------------------------------

TEST_F(Computer, SwitchedOffFolderEditsNeverLoseEachOtherAndAreWrittenWhole) {
  const auto& logs = app_state().log_dir;
  // The file has to exist before the reader starts, because the reader counts a missing file as
  // torn. The seed also has to survive all the edits.
  quarn::save_folders_off(logs, {"/seed"});
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto text = quarn::util::read_file(quarn::folders_off_path(logs));
      if (!text || !json::accept(*text)) ++torn;
    }
  });
  // Eight threads with 40 edits each add 320 different paths. Any two edits that read the same old
  // list and both wrote it back would lose a path and lower the final count.
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i)
        quarn::update_folders_off(logs, [&](std::set<std::string>& off) {
          // The callback reports whether it changed the set. All the paths differ, so every call
          // here returns true and is expected to be saved.
          return off.insert("/t" + std::to_string(t) + "/" + std::to_string(i)).second;
        });
    });
  for (auto& w : writers) w.join();
  // Set only after every writer has finished, so the reader keeps checking for the whole time the
  // file is being replaced.
  done = true;
  reader.join();
  // 8 × 40 = 320 added paths plus the seed.
  EXPECT_EQ(quarn::load_folders_off(logs).size(), 321u);
  EXPECT_EQ(torn.load(), 0) << "a reader met a half-written file";
}

TEST_F(Computer, ConfigEditsAreWrittenWhole) {
  home.write("config.json", R"({"api_url":"https://api.example.test"})");
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto text = quarn::util::read_file(home.file("config.json"));
      // A missing file, unreadable JSON and a file that lost api_url all count as torn, so the
      // reader also notices a rewrite that drops the other members.
      auto v = text ? quarn::util::parse_json(*text) : std::nullopt;
      if (!v || !v->contains("api_url")) ++torn;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      // Adding the thread number makes neighbouring threads start with opposite values, so on and
      // off are written against each other. The final value depends on timing and is not checked.
      for (int i = 0; i < 25; ++i)
        if (!quarn::write_full_access(app_state().node_config, (i + t) % 2 == 0)) ++failed;
    });
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed.load(), 0) << "writers sharing the temporary file would trip over each other";
  EXPECT_EQ(torn.load(), 0);
  EXPECT_FALSE(home.exists("config.json.tmp"));
}

}  // namespace
