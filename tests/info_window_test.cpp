// Application information and window readiness in real windows: pages call app_info,
// window_ready and local_login through the bridge, as the front end does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "cmds.h"
#include "fakes/node/harness.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "pairing.h"
#include "state.h"
#include "support/window_harness.h"
#include "util/utf8.h"
#include "windows.h"

using nlohmann::json;
using testing_support::open_window;
using testing_support::run_js;
using testing_support::spin_until;
namespace fs = std::filesystem;

namespace {

quarn::Url url(const char* text) { return *quarn::Url::parse(text); }

fw::App& app() {
  static fw::App& a = []() -> fw::App& {
    auto& a = testing_support::test_app();
    auto state = std::make_unique<quarn::AppState>();
    state->environment = {url("http://localhost:18300/"), url("http://localhost:18080//"),
                          url("http://localhost:18081/edge/"), quarn::env_names::local};
    state->log_dir = "/tmp/quarn-info-test/logs";
    quarn::register_app_state(std::move(state));
    quarn::install_commands();
    quarn::install_dispatcher(a);
    return a;
  }();
  return a;
}

quarn::AppState& state() { return (app(), *quarn::app_state()); }

// The command's HTTP status and the body text exactly as the page receives it.
json call(fw::WebWindow* w, const std::string& command, const json& args = json::object()) {
  return run_js(w, "const r = await fetch('ipc://localhost/" + command +
                       "', {method: 'POST', headers: {'content-type': 'application/json'}, body: '" + args.dump() +
                       "'}); return {status: r.status, text: await r.text()};");
}

json events(fw::WebWindow* w) { return run_js(w, "return window.events;"); }

}  // namespace

TEST(InfoWindow, AppInfoInThePage) {
  app();
  ::setenv("QUARN_NODE_BIN", fake_node::binary().c_str(), 1);
  ::setenv("HOSTNAME", "  Test Box  ", 1);
  for (auto v : {"COMPUTERNAME", "FEROLT_ENV", "FEROLT_API_URL", "FEROLT_EDGE_URL"}) ::unsetenv(v);
  auto* main = open_window("main");

  auto r = call(main, "app_info");
  ASSERT_EQ(r["status"], 200) << r.dump();
  // The wire text keeps the record's order.
  auto info = nlohmann::ordered_json::parse(r["text"].get<std::string>());
  std::vector<std::string> keys;
  for (auto& [k, v] : info.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "env", "apiUrl", "edgeUrl", "webUrl", "server", "serverSwitch",
                                            "os", "deviceName", "tray", "updatesConfigured", "nodeBundled",
                                            "nativeApproval", "logDir"}));
  EXPECT_TRUE(quarn::util::SemVer::parse(info["version"].get<std::string>())) << info["version"];
  EXPECT_EQ(info["version"].get<std::string>().find_first_of("-+"), std::string::npos);
  EXPECT_EQ(info["env"], "local");
  EXPECT_EQ(info["apiUrl"], "http://localhost:18080");
  EXPECT_EQ(info["edgeUrl"], "http://localhost:18081/edge");
  EXPECT_EQ(info["webUrl"], "http://localhost:18300");
  EXPECT_EQ(info["server"], nullptr);
  EXPECT_EQ(info["serverSwitch"], true);
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["deviceName"], "Test Box");
  EXPECT_EQ(info["tray"], false);
  EXPECT_EQ(info["updatesConfigured"], true);  // the build carries the production key
  EXPECT_EQ(info["nodeBundled"], true);
  EXPECT_EQ(info["nativeApproval"], false);
  EXPECT_EQ(info["logDir"], "/tmp/quarn-info-test/logs");

  // The helper path naming a folder is no bundled helper; a fixed environment cannot be switched.
  ::setenv("QUARN_NODE_BIN", fs::temp_directory_path().c_str(), 1);
  ::setenv("FEROLT_ENV", "staging", 1);
  auto again = quarn::app_info(state());
  EXPECT_EQ(again["nodeBundled"], false);
  EXPECT_EQ(again["serverSwitch"], false);
  ::unsetenv("FEROLT_ENV");

  // Connecting a coding agent from its own login is not offered on this platform.
  auto login = call(main, "local_login", {{"which", "codex"}});
  EXPECT_EQ(login["status"], 400);
  EXPECT_EQ(login["text"],
            "Connecting automatically works on macOS for now. Paste a token or use the code option instead.");
  testing_support::close_all_windows();
}

TEST(InfoWindow, WindowReadyFlushesTheMainQueueAndSendsTheStatus) {
  auto& a = app();
  quarn::Snapshot snap;
  snap.helper = quarn::SupState::Running;
  snap.reachable = true;
  state().last_snapshot.set(snap);
  const json status = snap.to_json();

  quarn::emit_to_main(a, "deep-link", "ferolt://devices");
  quarn::emit_to_main(a, "quick-ask", {{"text", "hi"}});
  auto* main = open_window("main");
  auto* chat = open_window("win-1");

  // A chat window's ready call: it gets the status; the main queue stays as it is.
  ASSERT_EQ(call(chat, "window_ready")["status"], 200);
  ASSERT_TRUE(spin_until([&] { return events(chat).size() == 1; }));
  EXPECT_EQ(events(chat), json::array({json::array({"node-status", status})}));
  EXPECT_FALSE(state().main_ready);
  EXPECT_EQ(state().pending_events.get().size(), 2u);

  // The main window's: the held events in the order raised, then the status; later events
  // go straight through.
  ASSERT_EQ(call(main, "window_ready")["text"], "null");
  EXPECT_TRUE(state().main_ready);
  quarn::emit_to_main(a, "update-available", "27.1.0");
  ASSERT_TRUE(spin_until([&] { return events(main).size() == 4; }));
  EXPECT_EQ(events(main), json::array({json::array({"deep-link", "ferolt://devices"}),
                                       json::array({"quick-ask", {{"text", "hi"}}}),
                                       json::array({"node-status", status}),
                                       json::array({"update-available", "27.1.0"})}));

  // A reload's second ready call finds the queue empty and only gets the status again.
  ASSERT_EQ(call(main, "window_ready")["status"], 200);
  ASSERT_TRUE(spin_until([&] { return events(main).size() == 5; }));
  EXPECT_EQ(events(main)[4], json::array({"node-status", status}));
  testing_support::close_all_windows();
}

TEST(ComputerName, FromTheEnvironmentOrTheSystem) {
  struct Case {
    std::optional<std::string> computername, hostname;
    std::string expect;
  };
  const std::string sixty_one = std::string(59, 'a') + "éb";
  for (const auto& c : std::vector<Case>{
           {"Office-PC", "other", "Office-PC"},
           {"   ", " Laptop\t", "Laptop"},
           {std::nullopt, sixty_one, std::string(59, 'a') + "é"},
           {"\xff\xfe", "Backup", "Backup"},
       }) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      return std::string(name) == "COMPUTERNAME" ? c.computername : c.hostname;
    };
    EXPECT_EQ(quarn::computer_name(env), c.expect);
  }
  // Neither set: the system's host name, which every test machine has.
  auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(quarn::computer_name(none), std::string(quarn::util::trim(host)).substr(0, 60));
}
