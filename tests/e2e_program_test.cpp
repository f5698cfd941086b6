// The real program from outside: the built executable with its embedded front end, on a private
// session bus with private folders, driven through WebKitWebDriver in its main page.
// GoogleTest prints each test's own time ("(N ms)"), so slow ones show up in the run's output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include <sodium.h>

#include "support/e2e.h"
#include "support/e2e_page.h"
#include "localcli.h"
#include "support/notification_server.h"

namespace fs = std::filesystem;
using e2e::json;
using namespace std::chrono_literals;
using e2e::call;
using e2e::click;
using e2e::read_json;
using e2e::shell_output;
using e2e::sign_in_through_page;
using e2e::type_into;
using e2e::wait_for;

namespace {

// The shipped program; kTestProgram embeds the front end's test build, which publishes the
// page's host as window.__quarn, for the checks that need to ask the host.
const fs::path kProgram = e2e::built_program();
const fs::path kTestProgram = e2e::test_program();
const fs::path kService = e2e::service_source();

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram) || !fs::exists(kTestProgram) || !fs::exists("/usr/bin/WebKitWebDriver") ||
        !fs::exists("/usr/bin/dbus-daemon"))
      GTEST_SKIP() << "needs " << kProgram << ", " << kTestProgram << ", WebKitWebDriver and dbus-daemon";
  }
  static e2e::ProgramOptions options(bool service = false, const fs::path& program = kProgram) {
    return {program, service ? kService : fs::path(), {}};
  }
};

json poll(e2e::Program& p, const std::string& script, const std::function<bool(const json&)>& done) {
  return p.poll(script, done);
}

// The local service's demo account, signed in from outside the program (another device of the
// user's); its access token.
std::string account_token(e2e::Program& p) {
  const std::string api = p.service().value("apiUrl", "");
  const std::string login = shell_output(
      "curl -sf -X POST " + api + "/v1/auth/login -H 'content-type: application/json' -d "
      "'{\"email\":\"ada@example.com\",\"password\":\"correct horse battery\",\"device\":{\"name\":\"e2e\","
      "\"platform\":\"linux\",\"publicKey\":\"" + std::string(43, 'A') + "\"}}'");
  return json::parse(login, nullptr, false).value("accessToken", "");
}

// A GET of that account from the local service; the answer's JSON.
json account_get(e2e::Program& p, const std::string& token, const std::string& path) {
  return json::parse(shell_output("curl -sf " + p.service().value("apiUrl", "") + path + " -H 'authorization: Bearer " + token + "'"), nullptr,
                     false);
}

// A POST of that account to the local service; the answer's JSON.
json account_post(e2e::Program& p, const std::string& token, const std::string& path, const json& body) {
  const std::string api = p.service().value("apiUrl", "");
  return json::parse(shell_output("curl -sf -X POST " + api + path + " -H 'authorization: Bearer " + token +
                                  "' -H 'content-type: application/json' -d '" + body.dump() + "'"),
                     nullptr, false);
}

// A control action of the local service (what a test sets up there); the answer's JSON.
json service_control(e2e::Program& p, const std::string& action, const json& body) {
  return json::parse(shell_output("curl -sf -X POST " + p.service().value("controlUrl", "") + "/" + action + " -H 'x-control-token: " +
                                  p.service().value("controlToken", "") + "' -H 'content-type: application/json' -d '" + body.dump() + "'"),
                     nullptr, false);
}

TEST_F(ProgramTest, MainPageBootsUnderThePolicyAndTheBridgeAnswers) {
  fs::path root;
  {
    e2e::Program p(options(true));
    root = p.root();
    ASSERT_TRUE(p.attach());

    // The front end booted: the embedded bundle ran under the page's policy and marked the window's kind.
    auto view = poll(p, "return document.documentElement.dataset.view || null;", [](const json& v) { return v.is_string(); });
    EXPECT_EQ(view, "main");

    // The page got the program's policy: script only from itself and the hashed inline loader.
    const std::string api = p.service().value("apiUrl", "");
    const std::string api_origin = api.substr(0, api.find('/', api.find("//") + 2));
    auto policy = p.run("const done = arguments[0];"
                        "fetch(location.href).then(r => done(r.headers.get('content-security-policy')),"
                        "                          e => done('error: ' + e));",
                        true);
    ASSERT_TRUE(policy && policy->is_string()) << (policy ? policy->dump() : "no answer");
    const std::string csp = *policy;
    auto directive = [&](const std::string& name) {
      auto at = csp.find(name + " ");
      return at == std::string::npos ? std::string() : csp.substr(at, csp.find(';', at) - at);
    };
    EXPECT_TRUE(directive("script-src").starts_with("script-src 'self'")) << csp;
    EXPECT_EQ(directive("script-src").find("'unsafe-"), std::string::npos) << csp;
    EXPECT_NE(directive("connect-src").find("ipc:"), std::string::npos) << csp;
    EXPECT_EQ(directive("object-src"), "object-src 'none'") << csp;
    // Inline script without the hash does not run.
    EXPECT_EQ(p.run(R"(
      window.__inline = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inline = true';
      document.body.appendChild(s);
      return window.__inline;)"), json(false));

    // Page -> bridge -> program -> local service and back.
    auto found = call(p, "server_discover", {{"server", api_origin}});
    ASSERT_EQ(found.value("status", 0), 200) << found.dump() << "\n" << p.log();
    auto answer = json::parse(found.value("text", ""), nullptr, false);
    EXPECT_EQ(answer.value("status", 0), 200) << found.dump();
    EXPECT_NE(answer.dump().find(api_origin), std::string::npos) << found.dump();

    // A command's own error comes back as its text, not as a refusal.
    auto bad = call(p, "server_discover", {{"server", 5}});
    EXPECT_EQ(bad.value("status", 0), 400) << bad.dump();

    // Screenshots of the real window work through the same session.
    auto shot = e2e::webdriver(p.driver().port, "GET", "/session/" + p.driver().session + "/screenshot");
    ASSERT_TRUE(shot && shot->is_string());
    EXPECT_TRUE(shot->get<std::string>().starts_with("iVBORw0KGgo")) << "not a PNG";

    EXPECT_EQ(p.stop(), std::vector<pid_t>{}) << "processes left behind";
  }
  EXPECT_FALSE(fs::exists(root)) << root;
}

TEST_F(ProgramTest, MainWindowBootsToSignInAndKeepsThePlaceOfADeepLink) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  // Past the offline gate (the local service answers), signed out: the sign-in page, to come back to /app.
  auto shown = poll(p, R"(
    const page = document.querySelector('[data-frame="sign-in"] [data-page]');
    return page ? [location.pathname + location.search, page.dataset.page, document.documentElement.dataset.hostKind] : null;)",
                    [](const json& v) { return v.is_array(); });
  EXPECT_EQ(shown, json::array({"/signin?next=%2Fapp", "signin", "desktop"})) << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  // The shipped front end keeps the host to itself, even under WebDriver.
  EXPECT_EQ(p.run("return typeof window.__quarn;"), "undefined");

  // A deep link of a second start reaches the running window, which keeps it as the place to return to.
  auto again = p.start_again({"quarn://devices"}, 30s);
  ASSERT_TRUE(again && WIFEXITED(*again)) << p.log();
  auto kept = poll(p, "return location.pathname + location.search;", [](const json& v) { return v == "/signin?next=%2Fapp%2Fdevices"; });
  EXPECT_EQ(kept, "/signin?next=%2Fapp%2Fdevices") << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, AfterSignInTheFrameNamesTheUserAndANotificationClickOpensItsPage) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kTestProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  // A notification server on the program's bus, which clicks as the user would.
  setenv("DBUS_SESSION_BUS_ADDRESS", p.bus_address().c_str(), 1);
  testing_support::NotificationServer notifications;

  EXPECT_EQ(sign_in_through_page(p, "/app/tasks"), json::array({"/app/tasks", "tasks"})) << p.log();
  EXPECT_EQ(p.run("return document.querySelector('[data-rail=\"tasks\"]').getAttribute('aria-current');"), "page");
  ASSERT_EQ(p.run("document.querySelector('[data-account]').click(); return true;"), true);
  auto named = poll(p, "const el = document.querySelector('[data-account-name]'); return el ? el.textContent : null;",
                    [](const json& v) { return v.is_string(); });
  EXPECT_EQ(named, "Adaada@example.com") << p.log();
  ASSERT_EQ(p.run("document.querySelector('[data-account]').click(); return true;"), true);

  // The page asks for a notice; the user clicks it; the desktop sends "notice-open" and the page opens.
  auto sent = p.run(R"(const done = arguments[0];
    window.__quarn.host.notify({title: 'Quarn AI', body: 'Your computer is ready.', path: '/app/devices'})
      .then(() => done(true), e => done(String(e && e.message || e)));)",
                    true);
  ASSERT_EQ(sent.value_or(json()), json(true)) << p.log();
  ASSERT_TRUE(wait_for([&] { return !notifications.shown().empty(); }, 10s)) << p.log();
  const auto notice = notifications.shown().front();
  EXPECT_EQ(notice.body, "Your computer is ready.");
  notifications.invoke(notice.id, "default");
  auto opened = poll(p, R"(
    const page = document.querySelector('[data-frame="app"] [data-page]');
    return page ? [location.pathname, page.dataset.page] : null;)",
                     [](const json& v) { return v == json::array({"/app/devices", "devices"}); });
  EXPECT_EQ(opened, json::array({"/app/devices", "devices"})) << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, TheQuickAskShortcutShowsTheBarAndItsQuestionReachesTheMainWindow) {
  if (shell_output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  const auto& d = p.driver();
  const std::string session = "/session/" + d.session;
  auto main_handle = e2e::webdriver(d.port, "GET", session + "/window");
  ASSERT_TRUE(main_handle && main_handle->is_string());
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();

  // The global shortcut opens the bar in a window of its own.
  std::string bar;
  ASSERT_TRUE(wait_for([&] {
    if (std::system("xdotool key --clearmodifiers ctrl+alt+space") != 0) return false;
    for (int i = 0; i < 20 && bar.empty(); i++) {
      auto handles = e2e::webdriver(d.port, "GET", session + "/window/handles");
      if (handles && handles->is_array())
        for (const auto& h : *handles)
          if (h != *main_handle) bar = h;
      if (bar.empty()) std::this_thread::sleep_for(100ms);
    }
    return !bar.empty();
  }, 20s)) << p.log();
  ASSERT_TRUE(e2e::webdriver(d.port, "POST", session + "/window", {{"handle", bar}}));
  auto shown = poll(p, R"(
    const input = document.querySelector('[data-quickask] input');
    return input ? [document.documentElement.dataset.view, input.placeholder] : null;)",
                    [](const json& v) { return v.is_array(); });
  EXPECT_EQ(shown, json::array({"quickask", "Ask Quarn…"})) << p.log();

  // Typed and sent with Enter: the main window's open chat page takes the question with this
  // hand-off's nonce and sends it in a new chat; the address keeps neither, and the nonce is used up.
  auto input = e2e::webdriver(d.port, "POST", session + "/element", {{"using", "css selector"}, {"value", "[data-quickask] input"}});
  ASSERT_TRUE(input && input->is_object()) << p.log();
  const std::string element = input->begin()->get<std::string>();
  ASSERT_TRUE(e2e::webdriver(d.port, "POST", session + "/element/" + element + "/value", {{"text", "What is on today?\xEE\x80\x87"}}));
  ASSERT_TRUE(e2e::webdriver(d.port, "POST", session + "/window", {{"handle", *main_handle}}));
  auto handoff = poll(p, R"(
    const q = new URLSearchParams(location.search);
    const mine = [...document.querySelectorAll('[data-chat-page] [data-testid=user-row]')].map(r => r.textContent);
    if (!q.get('s') || !mine.some(t => t.includes('What is on today?'))) return null;
    return [location.pathname, mine.length, q.has('q') || q.has('send') || q.has('qn'), window.__feroltQuickAsk === undefined];)",
                      [](const json& v) { return v.is_array(); });
  EXPECT_EQ(handoff, json::array({"/app", 1, false, true})) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, AWindowWhoseAppInfoFailsShowsTheStartFailure) {
  e2e::Program p(options());
  ASSERT_TRUE(p.attach());
  // The app's page under another host of the app's scheme is not the app's own: its bridge calls
  // fail (the engine or the bridge refuses them), so app_info does too.
  const auto& d = p.driver();
  ASSERT_TRUE(e2e::webdriver(d.port, "POST", "/session/" + d.session + "/url", {{"url", "quarn-app://elsewhere/index.html"}}));
  auto failed = poll(p, "const f = document.querySelector('.start-failed'); return f ? f.textContent : null;",
                     [](const json& v) { return v.is_string(); });
  ASSERT_TRUE(failed.is_string()) << p.log();
  const std::string text = failed;
  EXPECT_TRUE(text.starts_with("Quarn AI could not start: ") && text.size() > 26) << text;
  EXPECT_EQ(p.run("return [document.querySelector('[data-frame]'), window.__quarn || null];"), json::array({nullptr, nullptr}));
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, MainWindowIsRefusedCommandsOfOtherWindows) {
  e2e::Program p(options());
  ASSERT_TRUE(p.attach());
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"approval_decide", {{"id", "a-1"}, {"decision", "allow"}}},
           {"approval_current", json::object()},
           {"no_such_command", json::object()},
       }) {
    SCOPED_TRACE(command);
    auto r = call(p, command, args);
    EXPECT_GE(r.value("status", 0), 400) << r.dump();
    EXPECT_LT(r.value("status", 0), 500) << r.dump();
    if (command != "no_such_command") {
      EXPECT_EQ(r.value("text", ""), "Command " + command + " not allowed for window \"main\"") << r.dump();
    }
  }
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// The page has no hook for tests: the recorder joins the bridge's own listener table (a Map
// keyed by event name), so it sees exactly what the page's listeners would.
const char* kRecordDeepLinks = R"(
  if (!window.__e2eLinks) {
    window.__e2eLinks = [];
    const record = (p) => window.__e2eLinks.push(p);
    const get = Map.prototype.get;
    Map.prototype.get = function (k) {
      if (k !== 'deep-link') return get.call(this, k);
      let set = get.call(this, k);
      if (!set) { set = new Set(); this.set(k, set); }
      set.add(record);
      return set;
    };
  }
  return true;)";

// Links held until the page is ready are checked through the page's own host (e2e_host_test),
// since the page now reports ready by itself once it has booted.
TEST_F(ProgramTest, DeepLinkOfASecondStartReachesTheRunningPage) {
  e2e::Program p(options());
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(p.run(kRecordDeepLinks), json(true));
  auto ready = call(p, "window_ready");
  ASSERT_EQ(ready.value("status", 0), 200) << ready.dump();

  auto early = p.start_again({"quarn://chat/early"}, 30s);
  ASSERT_TRUE(early && WIFEXITED(*early)) << p.log();
  EXPECT_EQ(WEXITSTATUS(*early), 0);
  auto links = poll(p, "return window.__e2eLinks;", [](const json& v) { return v.size() >= 1; });
  EXPECT_EQ(links, json::array({"quarn://chat/early"}));

  // Each later start's link goes straight through too; the second start does not stay.
  auto later = p.start_again({"ferolt://settings?tab=2"}, 30s);
  ASSERT_TRUE(later && WIFEXITED(*later)) << p.log();
  links = poll(p, "return window.__e2eLinks;", [](const json& v) { return v.size() >= 2; });
  EXPECT_EQ(links, json::array({"quarn://chat/early", "ferolt://settings?tab=2"}));

  // Still the one instance on this bus.
  EXPECT_EQ(e2e::bus_owner_pid("dev.ferolt.desktop", p.bus_address()), static_cast<unsigned>(p.pid()));
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, AChatWindowIsRefusedWhatItsCapabilityLacks) {
  e2e::Program p(options(false, kTestProgram));
  ASSERT_TRUE(p.attach());
  const json first = e2e::window_handles(p);

  auto opened = call(p, "open_chat_window");
  ASSERT_EQ(opened.value("status", 0), 200) << opened.dump();
  const std::string label = json::parse(opened.value("text", "null"), nullptr, false).get<std::string>();
  ASSERT_TRUE(label.starts_with("win-")) << label;

  // The program's windows are all under automation: the new one shows up as a window handle.
  ASSERT_FALSE(e2e::switch_to_new_window(p, first, 20s).empty()) << p.log();
  // The page takes its label from its address, then tidies the address: ask its host.
  auto shown = poll(p, "const q = window.__quarn; return q && q.host.windows ? q.host.windows.label : null;",
                    [](const json& v) { return v.is_string(); });
  ASSERT_EQ(shown, label);

  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"approval_decide", {{"id", "a-1"}, {"decision", "allow"}}},
           {"quickask_hide", json::object()},
       }) {
    auto r = call(p, command, args);
    EXPECT_EQ(r.value("status", 0), 403) << r.dump();
    EXPECT_EQ(r.value("text", ""), "Command " + command + " not allowed for window \"" + label + "\"") << r.dump();
  }
  // What its capability grants still answers there.
  auto listed = call(p, "chat_windows");
  EXPECT_EQ(listed.value("status", 0), 200) << listed.dump();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, QuitFromTheMenuRecordsTheReasonAndEndsTheWholeProcessTree) {
  if (shell_output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  fs::path root;
  {
    auto o = options();
    o.node_files = {{"paired.json", R"({"deviceId":"dev-1"})"}};  // paired: the helper is started
    e2e::Program p(o);
    root = p.root();
    ASSERT_TRUE(p.attach());

    // The helper runs under the program.
    pid_t helper = 0;
    ASSERT_TRUE(wait_for([&] {
      auto run = read_json(p.node_home() / "fake-run.json");
      helper = run.is_object() ? run.value("pid", 0) : 0;
      return helper > 0 && e2e::process_alive(helper);
    }, 30s)) << p.log();
    const auto tree = e2e::process_tree(p.pid());
    ASSERT_NE(std::find(tree.begin(), tree.end(), helper), tree.end()) << "the helper is not the program's";

    // Ctrl+Q on the focused main window: the menu's Quit.
    const std::string window = shell_output("xdotool search --sync --onlyvisible --pid " + std::to_string(p.pid()) +
                                            " --name '^Quarn AI$' 2>/dev/null | head -n1");
    ASSERT_FALSE(window.empty()) << p.log();
    const std::string id = window.substr(0, window.find('\n'));
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key --clearmodifiers ctrl+q").c_str()), 0);

    auto status = p.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << "still running after Ctrl+Q\n" << p.log();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    auto reason = read_json(p.node_home() / "stop-reason.json");
    ASSERT_TRUE(reason.is_object()) << reason.dump();
    EXPECT_EQ(reason.value("reason", ""), "app_quit");
    EXPECT_TRUE(reason.contains("at") && reason["at"].is_number()) << reason.dump();

    // Nothing of the program's tree is left, the helper and the web processes included.
    std::vector<pid_t> left;
    wait_for([&] {
      left.clear();
      for (pid_t pid : tree)
        if (e2e::process_alive(pid)) left.push_back(pid);
      return left.empty();
    }, 10s);
    EXPECT_EQ(left, std::vector<pid_t>{});
    EXPECT_EQ(p.stop(), std::vector<pid_t>{});
  }
  EXPECT_FALSE(fs::exists(root)) << root;
}

// --- the helper banner and its pairing card ---------------------------------------------

// What the main page's helper notice and pairing card show.
const char* kBanner = R"(
  const b = document.querySelector('[data-notice=helper]');
  const c = document.querySelector('[data-pair-card]');
  const expires = c && c.querySelector('[data-expires]');
  return {need: b ? b.dataset.need : null, text: b ? [...b.querySelectorAll('p')].map(p => p.textContent) : [],
          code: c ? c.querySelector('[data-code]').textContent : null, expires: expires ? expires.textContent : null};)";

std::string click_script(const std::string& selector) {
  return "const e = document.querySelector(" + json(selector).dump() + "); if (!e || e.disabled) return false; e.click(); return true;";
}

class BannerTest : public ProgramTest {
 protected:
  // Unpaired, with a keyring for the page's sign-in and a helper that pairs through the service;
  // the test program, whose page hands its client to the checks.
  static e2e::ProgramOptions unpaired() {
    auto o = options(true, kTestProgram);
    o.keyring = true;
    o.node_files = {{"fake-scenario.json", kScenario}};
    return o;
  }
  static constexpr const char* kScenario = R"({"login":{"mode":"service","poll_ms":100}})";

  // Signs the page in as the service's demo account, through the page's own client.
  static void sign_in(e2e::Program& p) {
    poll(p, "return !!(window.__quarn && window.__quarn.getAmbrel);", [](const json& v) { return v == true; });
    auto r = p.run(R"(const done = arguments[0];
      window.__quarn.getAmbrel().then(a => a.client.login('ada@example.com', 'correct horse battery'))
        .then(() => done(true), e => done(String(e && e.message || e)));)",
                   true);
    ASSERT_EQ(r.value_or(json()), json(true)) << p.log();
  }

  static json banner(e2e::Program& p, const std::function<bool(const json&)>& done, std::chrono::seconds limit = 30s) {
    return p.poll(kBanner, done, limit);
  }

  static bool click(e2e::Program& p, const std::string& selector) {
    return p.poll(click_script(selector), [](const json& v) { return v == true; }) == json(true);
  }

  // "Show a code", then the code on the card.
  static std::string show_code(e2e::Program& p) {
    EXPECT_TRUE(click(p, "[data-notice=helper] [data-action=show-code]"));
    auto shown = banner(p, [](const json& b) { return b["code"].is_string(); });
    return shown["code"].is_string() ? shown["code"].get<std::string>() : "";
  }

  static void service_settings(e2e::Program& p, const json& patch) {
    service_control(p, "settings", patch);
  }

  static std::string helper_state(e2e::Program& p) {
    auto state = json::parse(call(p, "computer_state").value("text", "null"), nullptr, false);
    return state.is_object() ? state.value("helper", "") : "";
  }
};

TEST_F(BannerTest, AnUnpairedComputerIsConnectedThroughTheCardAfterADeclinedAndAnExpiredCode) {
  e2e::Program p(unpaired());
  ASSERT_TRUE(p.attach());
  ASSERT_NO_FATAL_FAILURE(sign_in(p));
  auto shown = banner(p, [](const json& b) { return b["need"] == "connect"; });
  ASSERT_EQ(shown["text"], json::array({"Let Quarn work on this computer."})) << shown.dump() << p.log();
  const std::string token = account_token(p);
  ASSERT_FALSE(token.empty());

  // Declined on the other device.
  std::string code = show_code(p);
  ASSERT_FALSE(code.empty()) << p.log();
  EXPECT_TRUE(account_post(p, token, "/v1/nodes/pair/deny", {{"code", code}}).value("ok", false));
  shown = banner(p, [](const json& b) { return b["code"].is_null() && b["text"].size() == 2; });
  EXPECT_EQ(shown["text"], json::array({"Let Quarn work on this computer.",
                                        "The code was declined on your other device. Try again if that was a mistake."}))
      << shown.dump();

  // Not approved in time.
  service_settings(p, {{"pairingLifetimeSec", 5}});
  code = show_code(p);
  ASSERT_FALSE(code.empty()) << p.log();
  shown = p.poll(kBanner, [](const json&) { return true; });
  EXPECT_TRUE(shown["expires"].is_string() && shown["expires"].get<std::string>().starts_with("Expires in 0:0")) << shown.dump();
  shown = banner(p, [](const json& b) { return b["code"].is_null() && b["text"].size() == 2; });
  EXPECT_EQ(shown["text"][1], "The code expired before it was approved. Try again.") << shown.dump();

  // Approved on the other device: the card closes and the banner names the account.
  service_settings(p, {{"pairingLifetimeSec", 600}});
  code = show_code(p);
  ASSERT_FALSE(code.empty()) << p.log();
  shown = p.poll(kBanner, [](const json&) { return true; });
  // A busy machine may take a few seconds to show it.
  EXPECT_TRUE(shown["expires"] == "Expires in 10:00" || shown["expires"].get<std::string>().starts_with("Expires in 9:5")) << shown.dump();
  ASSERT_TRUE(account_post(p, token, "/v1/nodes/pair/approve", {{"code", code}}).contains("deviceId"));
  shown = banner(p, [](const json& b) { return b["need"] == "connected"; });
  EXPECT_EQ(shown, json({{"need", "connected"},
                         {"text", {"Connected to ada@example.com.", "Not you? Disconnect this computer."}},
                         {"code", nullptr},
                         {"expires", nullptr}}))
      << p.log();
  EXPECT_TRUE(wait_for([&] { return helper_state(p) == "running"; }, 30s)) << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(BannerTest, TheBannerFollowsTheHelperAndChatWindowsStayQuiet) {
  e2e::Program p(unpaired());
  ASSERT_TRUE(p.attach());
  ASSERT_NO_FATAL_FAILURE(sign_in(p));
  banner(p, [](const json& b) { return b["need"] == "connect"; });

  // "Connect this computer" approves the helper's code with the page's own account.
  ASSERT_TRUE(click(p, "[data-notice=helper] [data-action=need]"));
  auto shown = banner(p, [](const json& b) { return b["need"] == "connected"; });
  ASSERT_EQ(shown["need"], "connected") << shown.dump() << p.log();
  ASSERT_TRUE(wait_for([&] { return helper_state(p) == "running"; }, 30s)) << p.log();
  ASSERT_TRUE(click(p, "[data-notice=helper] button[aria-label=Close]"));
  shown = banner(p, [](const json& b) { return b["need"].is_null(); });
  EXPECT_EQ(shown["need"], nullptr) << shown.dump();

  // Stopped: the helper is not running until the banner restarts it.
  ASSERT_EQ(call(p, "node_control", {{"action", "stop"}}).value("status", 0), 200);
  shown = banner(p, [](const json& b) { return b["need"] == "offline-helper"; });
  EXPECT_EQ(shown["text"], json::array({"The Quarn helper on this computer is not running."})) << shown.dump() << p.log();

  // A chat window, signed in too, shows nothing of it.
  const json main_window = e2e::window_handles(p);
  ASSERT_EQ(call(p, "open_chat_window").value("status", 0), 200);
  ASSERT_FALSE(e2e::switch_to_new_window(p, main_window, 20s).empty()) << p.log();
  auto booted = poll(p, "return !!(window.__quarn && document.querySelector('[data-page]'));", [](const json& v) { return v == true; });
  ASSERT_EQ(booted, json(true)) << p.log();
  auto client = p.run("const done = arguments[0]; window.__quarn.getAmbrel().then(a => done(a.client.signedIn), e => done(String(e)));", true);
  EXPECT_EQ(client.value_or(json()), json(true));
  std::this_thread::sleep_for(6s);  // past the banner's first refreshes
  EXPECT_EQ(p.run("return document.querySelector('[data-notice=helper]');"), json(nullptr));
  ASSERT_TRUE(e2e::switch_to_window(p, main_window[0]));

  ASSERT_TRUE(click(p, "[data-notice=helper] [data-action=need]"));  // "Restart helper"
  shown = banner(p, [](const json& b) { return b["need"].is_null(); });
  EXPECT_EQ(shown["need"], nullptr) << shown.dump() << p.log();
  EXPECT_TRUE(wait_for([&] { return helper_state(p) == "running"; }, 30s)) << p.log();

  // Crashing soon after every start: the supervisor backs off, and the banner says so.
  {
    std::ofstream(p.node_home() / "fake-scenario.json")
        << R"({"login":{"mode":"service","poll_ms":100},"run":{"exit_after_ms":300,"exit_code":1}})";
  }
  ASSERT_EQ(call(p, "node_control", {{"action", "restart"}}).value("status", 0), 200);
  EXPECT_TRUE(wait_for([&] { return helper_state(p) == "backoff"; }, 30s)) << p.log();
  shown = banner(p, [](const json& b) { return b["need"] == "offline-helper"; });
  EXPECT_EQ(shown["text"], json::array({"The Quarn helper on this computer is not running."})) << shown.dump() << p.log();

  // Once it stops crashing, the next start after the back-off runs and the banner goes.
  { std::ofstream(p.node_home() / "fake-scenario.json") << kScenario; }
  EXPECT_TRUE(wait_for([&] { return helper_state(p) == "running"; }, 90s)) << p.log();
  shown = banner(p, [](const json& b) { return b["need"].is_null(); });
  EXPECT_EQ(shown["need"], nullptr) << shown.dump();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(BannerTest, APairingStartedElsewhereInTheProgramIsApprovedWithThePagesAccountAndTheHelperRuns) {
  e2e::Program p(unpaired());
  ASSERT_TRUE(p.attach());
  ASSERT_NO_FATAL_FAILURE(sign_in(p));
  banner(p, [](const json& b) { return b["need"] == "connect"; });
  auto pairing = [&] { return json::parse(call(p, "pair_status").value("text", "null"), nullptr, false); };

  // Started as the devices pages start it, not from the banner: the banner still takes the code
  // the helper shows and approves it with the page's account, through the local service.
  ASSERT_EQ(call(p, "pair_start").value("status", 0), 200) << p.log();
  json done;
  ASSERT_TRUE(wait_for([&] { return (done = pairing()).value("state", "") == "done"; }, 30s)) << done.dump() << p.log();
  EXPECT_EQ(done.value("approvedBy", ""), "ada@example.com") << done.dump();

  // The helper's pairing names the device the account now lists.
  const std::string token = account_token(p);
  const auto devices = account_get(p, token, "/v1/devices");
  const auto paired = read_json(p.node_home() / "paired.json");
  ASSERT_TRUE(paired.is_object() && paired["deviceId"].is_string()) << paired.dump();
  EXPECT_TRUE(devices.is_array() && std::any_of(devices.begin(), devices.end(), [&](const json& d) {
                return d.value("id", "") == paired["deviceId"];
              })) << devices.dump();
  // The finished pairing restarts the supervisor, which now runs the paired helper.
  EXPECT_TRUE(wait_for([&] { return helper_state(p) == "running"; }, 30s)) << p.log();
  auto shown = banner(p, [](const json& b) { return b["need"] == "connected"; });
  EXPECT_EQ(shown["text"][0], "Connected to ada@example.com.") << shown.dump();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(BannerTest, ConnectThisComputerOnTheDevicesPagePairsTheHelperAndListsItAsThisComputer) {
  auto o = unpaired();
  o.node_files = {{"fake-scenario.json", R"({"login":{"mode":"service","poll_ms":100},"run":{"node_id_from_paired":true}})"}};
  e2e::Program p(o);
  ASSERT_TRUE(p.attach());
  ASSERT_NO_FATAL_FAILURE(sign_in(p));
  banner(p, [](const json& b) { return b["need"] == "connect"; });
  ASSERT_EQ(p.run("history.pushState(null, '', '/app/devices'); dispatchEvent(new PopStateEvent('popstate')); return true;"), true);

  // The page asks the desktop to pair; the notice approves the helper's code with the page's
  // account; the page then lists the computer as this one: Sign out, never Remove.
  ASSERT_TRUE(click(p, "[data-page=devices][data-state=ready] [data-connect-here]")) << p.log();
  auto own = p.poll(R"(
    const b = document.querySelector('[data-computer] [data-sign-out-here]');
    const row = b && b.closest('[data-computer]');
    return row ? {id: row.dataset.computer, remove: !!row.querySelector('[data-remove]'), connect: !!document.querySelector('[data-connect-here]')} : null;)",
                    [](const json& v) { return v.is_object(); }, 60s);
  ASSERT_TRUE(own.is_object()) << p.run(R"(const done = arguments[0];
    const rows = [...document.querySelectorAll('[data-computer]')].map(r => [r.dataset.computer, r.textContent]);
    window.__quarn.host.localNode().then(n => done({rows, node: n, path: location.pathname, page: document.querySelector('[data-page]')?.dataset.page}), e => done(String(e)));)", true).value_or(json()).dump() << p.log();
  const auto paired = read_json(p.node_home() / "paired.json");
  ASSERT_TRUE(paired.is_object() && paired["deviceId"].is_string()) << paired.dump();
  EXPECT_EQ(own, json({{"id", paired["deviceId"]}, {"remove", false}, {"connect", false}})) << p.log();
  EXPECT_TRUE(wait_for([&] { return helper_state(p) == "running"; }, 30s)) << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// --- the approval sheet ----------------------------------------------------------------------

// What the approval window's page shows.
const char* kSheet = R"(
  const s = document.querySelector('[data-approval-sheet]');
  const q = (sel) => { const e = document.querySelector(sel); return e ? e.textContent : null; };
  return s ? {state: s.dataset.approvalSheet, summary: q('[data-summary]'), foot: q('[data-foot]')} : null;)";

// Presses the sheet's Allow and lets go after longer than the hold takes, as a person does.
const char* kHoldAllow = R"(
  const done = arguments[0];
  const b = document.querySelector('[data-action-id=allow]');
  if (!b || b.disabled) return done(false);
  const at = {bubbles: true, button: 0, isPrimary: true, pointerId: 1, pointerType: 'mouse'};
  b.dispatchEvent(new PointerEvent('pointerdown', at));
  setTimeout(() => { b.dispatchEvent(new PointerEvent('pointerup', at)); done(true); }, 1500);)";

class ApprovalSheetTest : public ProgramTest {
 protected:
  // A paired helper holding two requests, made just now so that their time has not run out.
  static e2e::ProgramOptions two_requests() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto request = [&](int id, const char* summary) {
      return json{{"id", id}, {"ts", now}, {"timeout_s", 600}, {"summary", summary}, {"nonce", "n" + std::to_string(id)},
                  {"request_id", "r" + std::to_string(id)}};
    };
    auto o = options();
    o.node_files = {{"paired.json", R"({"deviceId":"dev-1"})"},
                    {"fake-scenario.json", json{{"state", {{"approvals", {request(7, "Open Mail"), request(8, "Delete the draft")}}}}}.dump()}};
    return o;
  }

  // Switches the driver to the approval window once the desktop has opened it.
  static bool to_sheet(e2e::Program& p) {
    const auto& d = p.driver();
    const std::string session = "/session/" + d.session;
    return wait_for([&] {
      auto handles = e2e::webdriver(d.port, "GET", session + "/window/handles");
      if (!handles || !handles->is_array()) return false;
      for (const auto& h : *handles) {
        if (!e2e::webdriver(d.port, "POST", session + "/window", {{"handle", h}})) continue;
        if (p.run("return location.hash;") == json("#approval")) return true;
      }
      return false;
    }, 60s);
  }

  // The helper's answers to approvals.resolve as it received them: {approval_id, allow}.
  static json resolved(e2e::Program& p) {
    json out = json::array();
    std::ifstream in(p.node_home() / "fake-requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto entry = json::parse(line, nullptr, false);
      auto request = json::parse(entry.is_object() ? entry.value("raw", "") : "", nullptr, false);
      if (request.is_object() && request.value("op", "") == "approvals.resolve")
        out.push_back({{"approval_id", request.value("approval_id", json())}, {"allow", request.value("allow", json())}});
    }
    return out;
  }
};

TEST_F(ApprovalSheetTest, TheSheetShowsTheHelpersRequestAndAnswersAHeldAllowThenADeny) {
  e2e::Program p(two_requests());
  ASSERT_TRUE(p.attach());
  ASSERT_TRUE(to_sheet(p)) << p.log();

  // The first request, with the foot of a desktop that has no consent prompt.
  auto shown = p.poll(kSheet, [](const json& v) { return v.is_object() && v["summary"] == "Open Mail"; }, 60s);
  ASSERT_EQ(shown, json({{"state", "showing"},
                         {"summary", "Open Mail"},
                         {"foot", "Allowing takes a press and hold here. Nothing happens until you do."}}))
      << p.log();

  // A held Allow answers it; the helper records the allow and the next request takes its place.
  ASSERT_EQ(p.run(kHoldAllow, true), json(true)) << p.log();
  shown = p.poll(kSheet, [](const json& v) { return v.is_object() && v["summary"] == "Delete the draft"; }, 60s);
  ASSERT_EQ(shown.value("state", ""), "showing") << shown.dump() << p.log();
  EXPECT_EQ(resolved(p), json::array({{{"approval_id", 7}, {"allow", true}}}));

  // Deny answers the second; nothing is left waiting.
  ASSERT_EQ(p.run(click_script("[data-action=deny]")), json(true));
  shown = p.poll(kSheet, [](const json& v) { return v.is_object() && v["state"] == "idle"; }, 60s);
  EXPECT_EQ(shown.value("state", ""), "idle") << shown.dump() << p.log();
  EXPECT_TRUE(wait_for([&] { return resolved(p).size() == 2; }, 30s));
  EXPECT_EQ(resolved(p), json::array({{{"approval_id", 7}, {"allow", true}}, {{"approval_id", 8}, {"allow", false}}}));
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, SigningInByPasswordLandsInTheAppFrameWithTheTokensInTheKeyring) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  auto landed = sign_in_through_page(p, "/app/devices");
  EXPECT_EQ(landed, json::array({"/app/devices", "devices"})) << p.log();

  // The tokens are in the private keyring under the built-in service's prefix, and they work.
  auto stored = call(p, "secret_get", {{"key", "ambrel.ambrel.tokens"}});
  ASSERT_EQ(stored.value("status", 0), 200) << stored.dump();
  const json text = json::parse(stored.value("text", "null"), nullptr, false);
  ASSERT_TRUE(text.is_string()) << stored.dump();
  const json record = json::parse(text.get<std::string>(), nullptr, false);
  const std::string token = record.value("accessToken", "");
  ASSERT_FALSE(token.empty()) << stored.dump();
  const json me = account_get(p, token, "/v1/me");
  EXPECT_EQ(me.value("user", json::object()).value("email", ""), "ada@example.com") << me.dump();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// The sign-in page as it stands: its address, whether it says the user was signed out, and
// whether its form is there; null on any other page.
const char* kSignInPage = R"(
  const page = document.querySelector('[data-frame="sign-in"] [data-page="signin"]');
  if (!page || !document.querySelector('#auth-email')) return null;
  return [location.pathname + location.search, document.body.innerText.includes('You were signed out')];)";

// Signs in on the page the program shows (no address of the test's own) and answers where it lands.
json sign_in_here(e2e::Program& p) {
  p.run(type_into("#auth-email", "ada@example.com"));
  p.run(type_into("#auth-password", "correct horse battery"));
  p.run("document.querySelector('button[type=submit]').click(); return true;");
  return poll(p, R"(
    const page = document.querySelector('[data-frame="app"] [data-page]');
    return page ? location.pathname : null;)",
              [](const json& v) { return v.is_string(); });
}

TEST_F(ProgramTest, AFreshProfileSignsInOnItsFirstPageAndStaysInTheAppAlsoAfterTokensTheServiceRefuses) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  // The first page: sign-in, to come back to the app, with no word of a session that never was.
  // Its form shows once the stored tokens were read, which is when the desktop hears the page's
  // first session state.
  auto first = poll(p, kSignInPage, [](const json& v) { return v.is_array(); });
  EXPECT_EQ(first, json::array({"/signin?next=%2Fapp", false})) << p.log();
  EXPECT_EQ(sign_in_here(p), "/app") << p.log();
  ASSERT_TRUE(wait_for([&] { return p.log().find("app session: signed in") != std::string::npos; }, 60s)) << p.log();
  // Signed in for the desktop too, and the page stays in the app.
  EXPECT_EQ(p.run("return !!document.querySelector('[data-frame=\"app\"] [data-page]') && location.pathname;"), "/app") << p.log();

  // Tokens the service no longer takes (a keyring kept from another service, say): the next start
  // asks to sign in again without claiming a sign-out, and the sign-in lands in the app.
  const json refused = {{"accessToken", "refused"}, {"refreshToken", "refused"}, {"deviceId", "gone"}, {"expiresAt", 0}};
  auto set = call(p, "secret_set", {{"key", "ambrel.ambrel.tokens"}, {"value", refused.dump()}});
  ASSERT_EQ(set.value("status", 0), 200) << set.dump();
  p.relaunch();
  ASSERT_TRUE(p.attach());
  auto again = poll(p, kSignInPage, [](const json& v) { return v.is_array(); });
  EXPECT_EQ(again, json::array({"/signin?next=%2Fapp", false})) << p.log();
  EXPECT_EQ(sign_in_here(p), "/app") << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// Every file below `dir` (but `skip`) that holds one of `needles`, with the one it holds.
std::vector<std::string> files_holding(const fs::path& dir, const std::vector<std::string>& needles, const fs::path& skip) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code ec;
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& needle : needles)
      if (text.find(needle) != std::string::npos) found.push_back(it->path().string() + ": " + needle);
  }
  return found;
}

TEST_F(ProgramTest, WithoutAUsableKeyringTheSignInLastsTheRunAndNothingSecretIsWritten) {
  // No Secret Service on the bus at all, then one whose default keyring was deleted.
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "no default keyring" : "no Secret Service");
    if (service && !fs::exists("/usr/bin/gnome-keyring-daemon")) continue;
    e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = service, .bus_activation = false});
    if (service) p.keyring()->delete_collection(testing_support::TestKeyring::kLoginCollection);
    ASSERT_TRUE(p.attach());
    EXPECT_EQ(sign_in_through_page(p, "/app/devices"), json::array({"/app/devices", "devices"})) << p.log();

    // The page says once, in the keyring notice's place, that the sign-in will not be remembered.
    auto notice = poll(p, "const n = document.querySelector('[data-notice=keyring-missing]'); return n ? n.textContent : null;",
                       [](const json& v) { return v.is_string(); });
    ASSERT_TRUE(notice.is_string()) << p.log();
    EXPECT_NE(notice.get<std::string>().find("won't remember your sign-in"), std::string::npos) << notice.dump();
    ASSERT_EQ(p.run("document.querySelector('[data-notice=keyring-missing] button').click(); return true;"), true);
    EXPECT_EQ(poll(p, "return !document.querySelector('[data-notice=keyring-missing]');", [](const json& v) { return v == true; }), true);

    // The signed-in app keeps working from the tokens in memory: the account menu names the user.
    ASSERT_EQ(p.run("document.querySelector('[data-account]').click(); return true;"), true);
    EXPECT_EQ(poll(p, "const el = document.querySelector('[data-account-name]'); return el ? el.textContent : null;",
                   [](const json& v) { return v.is_string(); }),
              "Adaada@example.com")
        << p.log();
    EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
    EXPECT_EQ(p.stop(), std::vector<pid_t>{});
    // Neither the tokens nor the password went to a file instead (the service keeps its own).
    EXPECT_EQ(files_holding(p.root(), {"accessToken", "refreshToken", "correct horse battery"}, p.root() / "service"),
              std::vector<std::string>{});
  }
}

TEST_F(ProgramTest, ASignedInUserSendsAMessageAndSeesTheAnswerStreamIntoTheChat) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  sign_in_through_page(p, "/app");
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-chat-page] [data-composer] textarea');", [](const json& v) { return v == true; }), true)
      << p.log();

  ASSERT_TRUE(e2e::send_message(p, "Please count my words with a tool")) << p.log();

  // The answer streams in under the message, with its tool step, and the turn ends.
  auto answer = poll(p, R"(
    const page = document.querySelector('[data-chat-page][data-streaming="false"]');
    const rows = document.querySelectorAll('[data-testid=assistant-row]');
    const text = rows.length ? rows[rows.length - 1].innerText : '';
    return page && text.includes('Your message has 7 words') ? [new URL(location.href).searchParams.has('s'), text] : null;)",
                     [](const json& v) { return v.is_array(); });
  ASSERT_TRUE(answer.is_array()) << p.log();
  EXPECT_EQ(answer[0], true) << "the new chat has its address";
  EXPECT_NE(answer[1].get<std::string>().find("Let me count the words"), std::string::npos) << answer.dump();
  EXPECT_EQ(p.run("return document.querySelector('[data-testid=user-row]').innerText.trim();"), "Please count my words with a tool");
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// The document reader under the program's own policy: pdf.js and its worker come from the
// program's assets, and a PDF a reply links is read under its card with its text layer.
TEST_F(ProgramTest, APdfALinkedReplyShowsIsReadUnderItsCardWithItsText) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();
  const auto control = [&](const std::string& action, const json& body) { return service_control(p, action, body); };
  const json made = control("files", {{"files", json::array({{{"name", "Notes.pdf"}, {"mime", "application/pdf"}, {"pdf", {{"pages", 3}}}}})}});
  ASSERT_TRUE(made.contains("files")) << made.dump();
  const std::string file = made["files"][0].value("id", "");
  const json chats = control("chats", {{"chats", json::array({{{"title", "Notes"}, {"messages", json::array({"My notes?", "Here:\n\n[Notes.pdf](ambrel-file:" + file + ")\n"})}}})}});
  ASSERT_TRUE(chats.contains("chats")) << chats.dump();
  p.run("location.assign('/app?s=' + encodeURIComponent('" + chats["chats"][0].value("id", "") + "')); return true;");

  // Pressed again while it is not open: the row may be drawn again as the chat settles. Never while
  // the reader loads (the button toggles, and a slow load pressed again closed it, over and over).
  auto read = p.poll(R"(
    document.querySelector('[data-testid=assistant-row] [data-read-here][aria-expanded="false"]')?.click();
    const page = document.querySelector('[data-inline-reader] [data-pdf-page-box="1"]');
    return page && page.querySelector('canvas[data-pdf-sharp]') && page.querySelector('[data-pdf-text] span') ? true : null;)",
                     [](const json& v) { return v == true; }, 90s);
  EXPECT_EQ(read, true) << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// The study and grading overlays over the chat, in the program's own web view: a practice quiz
// played to its results, and a teacher's draft grade approved question by question, the student's
// page read through the service as the desktop lets it.
TEST_F(ProgramTest, AQuizIsPlayedToItsResultsAndADraftGradeIsApprovedByQuestion) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();
  const auto control = [&](const std::string& action, const json& body) { return service_control(p, action, body); };
  auto yes = [](const json& v) { return v == true; };

  const json edu = control("edu", {{"seed", true}});
  ASSERT_TRUE(edu.contains("quiz")) << edu.dump();
  p.run("location.assign('/app?study=quiz:' + encodeURIComponent(" + json(edu.value("quiz", "")).dump() + ")); return true;");
  // Each step answers the question shown (its first choice or side, or a typed word checked by Enter) and
  // moves on once it is checked, until the results show.
  const json results = p.poll(R"(
    const root = document.querySelector('[data-study-overlay=quiz] [data-testid=quiz-player]');
    if (document.querySelector('[data-testid=quiz-results]')) return document.querySelector('[data-testid=quiz-score]').textContent;
    if (!root) return null;
    const next = root.querySelector('[data-testid=quiz-next]');
    if (next && !next.disabled) { next.click(); return null; }
    if (next) return null;
    const choice = root.querySelector('[data-choice], [data-side]');
    if (choice) { choice.click(); return null; }
    const input = root.querySelector('[data-question] input');
    if (input && !input.value) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'ATP');
      input.dispatchEvent(new Event('input', {bubbles: true}));
    } else if (input) input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
    return null;)",
                              [](const json& v) { return v.is_string(); }, 60s);
  ASSERT_TRUE(results.is_string()) << p.run("const o = document.querySelector('[data-study-overlay]'); return location.href + ' ' + (o ? o.outerHTML.slice(0, 3000) : document.body.textContent.slice(0, 600));").value_or(json()).dump()
                                   << p.log();
  EXPECT_NE(results.get<std::string>().find(" of 5 correct"), std::string::npos) << results.dump();

  const json grading = control("grading", {{"seed", true}});
  ASSERT_TRUE(grading.contains("batch")) << grading.dump();
  const std::string batch = grading.value("batch", "");
  // The grades the teacher has reviewed, as the service holds them.
  const std::string token = account_token(p);
  const auto reviewed = [&] {
    const json answer = account_get(p, token, "/v1/edu/assignments/" + batch + "/submissions");
    const json& list = answer.is_object() ? answer.value("submissions", json::array()) : answer;
    int n = 0;
    for (const auto& s : list.is_array() ? list : json::array())
      for (const auto& g : s.value("grades", json::array())) n += g.value("status", "") == "approved" || g.value("status", "") == "edited";
    return n;
  };
  const int before = reviewed();
  p.run("location.assign('/app?grade=' + encodeURIComponent(" + json(batch).dump() + ")); return true;");
  ASSERT_EQ(poll(p, "const c = document.querySelector('[data-testid=grade-grid] [data-tone=draft]'); if (c) { c.click(); return true; } return false;", yes), true)
      << p.log();
  // The student's work shows (a page read through the service, or the typed answer).
  EXPECT_EQ(poll(p, R"(
    const o = document.querySelector('[data-study-overlay]');
    const img = o && o.querySelector('[data-testid=page] img');
    return !!o && !!o.querySelector('[data-testid=by-question]') && !!o.querySelector('[data-testid=grade-panel]') &&
           ((!!img && img.complete && img.naturalWidth > 0) || !!o.querySelector('[data-testid=page-pdf], [data-testid=answer]'));)",
                 yes),
            true)
      << p.run("const o = document.querySelector('[data-study-overlay]'); return location.href + ' ' + (o ? o.outerHTML.slice(0, 4000) : '');").value_or(json()).dump()
      << p.log();
  ASSERT_EQ(poll(p, "const b = document.querySelector('[data-testid=grade-approve]'); if (b && !b.disabled) { b.click(); return true; } return false;", yes), true);
  EXPECT_TRUE(wait_for([&] { return reviewed() == before + 1; }, 30s)) << before << " " << reviewed() << "\n" << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, GradesAreReleasedAndPassedBackAndWorkIsImportedFromAClassroom) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();
  auto yes = [](const json& v) { return v == true; };
  const auto click = [&](const std::string& selector, const std::string& has = "") {
    return poll(p,
                "const all = [...document.querySelectorAll(" + json(selector).dump() + ")].filter((b) => b.textContent.includes(" + json(has).dump() +
                    ")); const b = all[0]; if (b && !b.disabled) { b.click(); return true; } return false;",
                yes);
  };

  // Class work drafted at once, two of its drafts approved; it was posted to Google Classroom.
  const json grading = service_control(p, "grading", {{"seed", true}, {"drafted", 2}});
  const std::string assignment = grading.value("assignment", "");
  ASSERT_FALSE(assignment.empty()) << grading.dump();
  const std::string token = account_token(p);
  const auto released = [&] {
    const json answer = account_get(p, token, "/v1/edu/assignments/" + assignment + "/submissions");
    int n = 0;
    for (const auto& s : answer.is_object() ? answer.value("submissions", json::array()) : json::array()) n += s.value("status", "") == "released";
    return n;
  };
  p.run("location.assign('/app?grade=' + encodeURIComponent(" + json(assignment).dump() + ")); return true;");

  // The pass-back sends the approved grades and names the drafts not approved yet.
  ASSERT_EQ(click("[data-testid=batch-passback]"), true) << p.log();
  EXPECT_EQ(poll(p, "const b = document.querySelector('[data-testid=passback-badge]'); return b ? b.textContent : null;", [](const json& v) { return v.is_string(); }),
            json("Sent 2 grades to Google Classroom · 2 not approved yet"))
      << p.log();

  // Everyone reviewed released, and sent to Classroom.
  ASSERT_EQ(click("[data-testid=grade-release]", "Release 2"), true) << p.log();
  ASSERT_EQ(click("[data-testid=release-confirm]", "Release to 2 students"), true) << p.log();
  EXPECT_TRUE(wait_for([&] { return released() == 2; }, 30s)) << released() << "\n" << p.log();
  EXPECT_EQ(poll(p, "return !document.querySelector('[data-testid=release-dialog]') && document.body.textContent.includes('Released to 2 students and sent to Google Classroom');", yes), true)
      << p.log();

  // Work brought in from Classroom by the first-run starter opens in the grading overlay.
  service_control(p, "firstrun", {{"settings", {{"onboarding", {{"seenAt", "2026-01-01T00:00:00Z"}, {"interests", json::array()}}}}},
                                  {"starters", json::array({{{"key", "teacherClassroom"}, {"action", "grade-lms"}, {"label", "Grade from my classroom"}, {"text", "Grade the latest assignment from my online classroom"}}})}});
  p.run("location.assign('/app'); return true;");
  ASSERT_EQ(click("[data-starter=teacherClassroom]"), true) << p.log();
  ASSERT_EQ(click("[data-testid=lms-courses] button", "Period 2 Math"), true) << p.log();
  ASSERT_EQ(click("[data-testid=lms-work] button", "Ratios exit ticket"), true) << p.log();
  ASSERT_EQ(click("[data-testid=lms-import]", "Import 3 submissions"), true) << p.log();
  EXPECT_EQ(poll(p, R"(
    const o = document.querySelector('[data-study-overlay=grade]');
    return !!o && new URLSearchParams(location.search).has('grade') && !!o.querySelector('h2') && o.querySelector('h2').textContent.includes('Ratios exit ticket') &&
           o.querySelectorAll('[data-testid=grade-grid] tbody tr').length === 3;)",
                 yes),
            true)
      << p.run("const o = document.querySelector('[data-study-overlay]'); return location.href + ' ' + (o ? o.outerHTML.slice(0, 3000) : document.body.textContent.slice(0, 600));").value_or(json()).dump()
      << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// Print pages opened with print=1 call window.print(); the desktop answers the web view's print
// request, here into the PDF file the environment names instead of the dialog (the view WebDriver
// drives hands the page's print over by a script message, as WebKit drops it there).
TEST_F(ProgramTest, PrintPagesOfAQuizADeckNotesAndAChatPrintThroughTheDesktopIntoPdfs) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon") || shell_output("command -v pdftotext").empty())
    GTEST_SKIP() << "needs gnome-keyring-daemon and pdftotext (poppler-utils)";
  e2e::Scratch out("quarn-print-");
  const fs::path pdf = out.path / "printed.pdf";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true, .env = {{"QUARN_PRINT_TO", pdf.string()}}});
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();
  const json edu = service_control(p, "edu", {{"seed", true}});
  ASSERT_TRUE(edu.contains("quiz")) << edu.dump();
  const json chats = service_control(p, "chats", {{"chats", {{{"title", "Cells revision"},
                                                              {"messages", {"Make me some cards", "Here you go: [](ferolt-deck:" + edu.value("deck", "") + ")"}}}}}});
  ASSERT_TRUE(chats.contains("chats")) << chats.dump();
  const std::string chat = chats["chats"][0].value("id", "");

  // Each page opened with print=1 prints by itself; the file printer writes the PDF whole before
  // it finishes, and its text is the page's (the bar that does not print stays off the paper).
  const std::vector<std::pair<std::string, std::vector<std::string>>> pages = {
      {"quiz/" + edu.value("quiz", ""), {"Cell biology check", "5 questions", "Name", "Which part holds the DNA?", "Which is not an organelle?"}},
      {"deck/" + edu.value("deck", ""), {"Cell parts", "4 cards", "Mitochondria", "The cell's energy currency."}},
      {"notes/" + edu.value("notes", ""), {"The cell: study notes", "Sources", "Chapter 4: The cell, p. 3"}},
      {"chat/" + chat, {"Cells revision", "Conversation with Quarn", "Make me some cards", "Flashcards: deck"}},
  };
  for (const auto& [path, words] : pages) {
    fs::remove(pdf);
    p.run("location.assign('/app/learn/print/' + " + json(path).dump() + " + '?print=1'); return true;");
    std::string text;
    const bool printed = wait_for([&] {
      std::error_code ec;
      if (fs::file_size(pdf, ec) == 0 || ec) return false;
      text = shell_output("pdftotext '" + pdf.string() + "' - 2>/dev/null");
      return text.find(words.back()) != std::string::npos;
    }, 60s);
    EXPECT_TRUE(printed) << path << "\n" << text << "\n" << p.log();
    for (const auto& w : words) EXPECT_NE(text.find(w), std::string::npos) << path << ": " << w << "\n" << text;
    EXPECT_EQ(text.find("Print / PDF"), std::string::npos) << text;
  }
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// Photos from a phone (the local service's control action stands in for it) in the program's web
// view: into the composer as attachments, and into a study set as sources.
TEST_F(ProgramTest, PhotosFromThePhoneReachTheComposerAndAStudySet) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();
  auto yes = [](const json& v) { return v == true; };
  auto text = [](const json& v) { return v.is_string() && !v.get<std::string>().empty(); };
  // Opens the sheet from a menu item and answers its session once made.
  const auto open_sheet = [&](const std::string& opener, const std::string& item) {
    EXPECT_EQ(poll(p, "const b = " + opener + "; if (b) { b.click(); return true; } return false;", yes), true) << p.log();
    EXPECT_EQ(poll(p, "const m = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim() === " + json(item).dump() +
                          "); if (m) { m.click(); return true; } return false;", yes), true) << p.log();
    return poll(p, "const s = document.querySelector('[data-testid=capture-sheet][data-session]'); return s ? s.getAttribute('data-session') : null;", text);
  };
  const auto photos_shown = [&](int n) {
    return poll(p, "const imgs = [...document.querySelectorAll('[data-testid=capture-thumbs] img')]; return imgs.length === " + std::to_string(n) +
                       " && imgs.every((i) => i.complete && i.naturalWidth > 0);", yes);
  };

  const json session = open_sheet("document.querySelector('[data-attach]')", "Use phone camera");
  ASSERT_TRUE(session.is_string()) << p.log();
  service_control(p, "capture", {{"session", session}, {"add", 2}});
  EXPECT_EQ(photos_shown(2), true) << p.log();
  service_control(p, "capture", {{"session", session}, {"send", true}});
  EXPECT_EQ(poll(p, "return !document.querySelector('[data-testid=capture-sheet]') && [...document.querySelectorAll('[data-attachment]')].map((e) => e.getAttribute('data-name')).join(',');",
                 [](const json& v) { return v == "Photo 1.png,Photo 2.png"; }),
            "Photo 1.png,Photo 2.png")
      << p.log();
  EXPECT_EQ(service_control(p, "capture", {{"session", session}})["session"].value("status", ""), "closed");

  const json edu = service_control(p, "edu", {{"seed", true}});
  p.run("location.assign('/app?study=set:' + encodeURIComponent(" + json(edu.value("set", "")).dump() + ")); return true;");
  const json for_set = open_sheet("[...document.querySelectorAll('[data-testid=set-sources] button')].find((b) => b.textContent.trim() === 'Add')", "Camera");
  ASSERT_TRUE(for_set.is_string()) << p.log();
  service_control(p, "capture", {{"session", for_set}, {"add", 1}});
  EXPECT_EQ(photos_shown(1), true) << p.log();
  p.run("document.querySelector('[data-testid=capture-done]').click(); return true;");
  EXPECT_EQ(poll(p, "const s = document.querySelector('[data-testid=set-sources]'); return !!s && s.textContent.includes('Photo 1');", yes), true) << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, TheWorkbenchCommitsThroughTheHelpersBridgeRunsACodingAgentAndConnectsAnother) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon") || shell_output("command -v git").empty())
    GTEST_SKIP() << "needs gnome-keyring-daemon and git";
  e2e::ProgramOptions o{.program = kProgram, .service_source = kService, .keyring = true};
  o.node_files = {{"paired.json", R"({"deviceId":"dev-1"})"}};
  e2e::Program p(o);
  // Paired with this service, so the helper starts once the page signs in.
  std::ofstream(p.node_home() / "config.json") << json{{"api_url", p.service().value("apiUrl", "")}}.dump();
  // A repository of the user's in the helper's home, with a change to commit.
  const auto repo = (p.node_home() / "engine").string();
  shell_output("git init -q -b main '" + repo + "' && cd '" + repo +
               "' && echo one > a.txt && git add . && git -c user.name=Ada -c user.email=ada@example.test commit -qm First"
               " && echo two >> a.txt && git config user.name Ada && git config user.email ada@example.test");
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app/code"), json::array({"/app/code", "code"})) << p.log();

  // The folder becomes a project: the page detects it through the bridge the desktop handed it.
  auto yes = [](const json& v) { return v == true; };
  ASSERT_EQ(poll(p, "const b = document.querySelector('[data-add-open]'); if (b) { b.click(); return true; } return false;", yes), true)
      << p.log();
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-add-input]');", yes), true) << p.log();
  p.run(e2e::type_into("[data-add-input]", repo));
  ASSERT_EQ(p.poll(R"(
    const open = document.querySelector('[data-add-row=open-path]'), add = document.querySelector('[data-add-confirm]');
    if (add && !add.disabled) add.click(); else if (open) open.click();
    return !!document.querySelector('[data-list=unstaged] [data-file="a.txt"]');)",
                   yes, 90s),
            true)
      << p.log();

  // Staged and committed from the Git panel.
  p.run("document.querySelector('[data-list=unstaged] [data-file=\"a.txt\"] [data-action=stage]').click(); return true;");
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-list=staged] [data-file=\"a.txt\"]');", yes), true) << p.log();
  p.run(e2e::type_into("[data-commit-message]", "Count to two"));
  ASSERT_EQ(poll(p, "const b = document.querySelector('[data-commit]'); if (b && !b.disabled) { b.click(); return true; } return false;", yes), true);
  EXPECT_TRUE(wait_for([&] { return shell_output("git -C '" + repo + "' log -1 --format=%s") == "Count to two\n"; }, 30s)) << p.log();
  EXPECT_EQ(shell_output("git -C '" + repo + "' status --porcelain"), "");

  // A coding agent run from the overview asks once, then edits the repository.
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-run-agent] option[value=claude-code]');", yes), true) << p.log();
  p.run(e2e::type_into("[data-run-prompt]", "Count to three in a.txt"));
  ASSERT_EQ(poll(p, "const b = document.querySelector('[data-run-start]'); if (b && !b.disabled) { b.click(); return true; } return false;", yes), true);
  ASSERT_EQ(p.poll("const b = document.querySelector('[data-approval=a1] [data-answer=once]'); if (b) { b.click(); return true; } return false;", yes, 30s), true)
      << p.log();
  EXPECT_TRUE(wait_for([&] { return shell_output("cat '" + repo + "/a.txt'") == "one\ntwo\n- Count to three in a.txt\n"; }, 30s)) << p.log();
  EXPECT_EQ(poll(p, "return !!document.querySelector('[data-run-state=done] [data-run-diff=\"a.txt\"]');", yes), true) << p.log();
  EXPECT_EQ(shell_output("git -C '" + repo + "' status --porcelain"), " M a.txt\n");

  // A coding agent that is installed but not signed in is connected through the helper, tested,
  // and its usage shows.
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-agent=codex][data-status=needs_login] [data-connect]');", yes), true) << p.log();
  p.run("document.querySelector('[data-agent=codex] [data-connect]').click(); return true;");
  EXPECT_EQ(p.poll("return !!document.querySelector('[data-agent=codex][data-status=working] [data-test-passed]');", yes, 30s), true) << p.log();
  p.run("document.querySelector('[data-agent=claude-code] summary').click(); return true;");
  EXPECT_EQ(poll(p, "return document.querySelector('[data-agent=claude-code] [data-usage]')?.textContent.includes('86% used') ?? false;", yes), true) << p.log();
  EXPECT_EQ(poll(p, "return !!document.querySelector('[data-meter=claude-code] [data-remaining]');", yes), true) << p.log();
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
}

// The tray menu's "Next: …" entry, or "" while there is none.
std::string next_meeting_entry(const e2e::Program& p) {
  for (const auto& item : p.tray_menu())
    if (item.label.starts_with("Next: ")) return item.label;
  return "";
}

TEST_F(ProgramTest, TheTrayShowsTheNextMeetingOfAnEventCreatedAtTheServiceUntilSignOut) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true, .tray = true});
  ASSERT_TRUE(p.attach());
  ASSERT_TRUE(wait_for([&] { return !p.tray_menu().empty(); }, 30s)) << "no tray icon\n" << p.log();
  ASSERT_EQ(sign_in_through_page(p, "/app/calendar"), json::array({"/app/calendar", "calendar"})) << p.log();
  EXPECT_EQ(next_meeting_entry(p), "") << "nothing on the calendar yet";

  // A meeting in half an hour, made on another device of the account.
  const std::string token = account_token(p);
  ASSERT_FALSE(token.empty());
  const auto now = std::chrono::system_clock::now();
  auto iso = [](std::chrono::system_clock::time_point t) {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%FT%TZ", &tm);
    return std::string(text);
  };
  auto made = account_post(p, token, "/v1/calendar/events",
                           {{"title", "Design review"}, {"start", iso(now + 30min)}, {"end", iso(now + 60min)},
                            {"conferenceUrl", "https://meet.google.com/abc-defg-hij"}});
  ASSERT_TRUE(made.contains("event")) << made.dump();

  // The page hears of it live and tells the desktop; the tray shows its time, title and Join.
  std::string entry;
  EXPECT_TRUE(wait_for([&] { return (entry = next_meeting_entry(p)).ends_with(" Design review · Join"); }, 30s))
      << "entry: " << entry << "\n" << p.log();

  // Signing out takes it away.
  ASSERT_EQ(p.poll(e2e::click("[data-account]"), [](const json& v) { return v == true; }), true);
  ASSERT_EQ(p.poll(e2e::click("[role=menuitem]", "Sign out"), [](const json& v) { return v == true; }), true);
  EXPECT_TRUE(wait_for([&] { return next_meeting_entry(p).empty(); }, 30s)) << next_meeting_entry(p);
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// Picks a server kind in the open server dialog (0: the built-in service, 1: self-hosted).
std::string pick_kind(int index) {
  return "const r = document.querySelectorAll('dialog[open] input[name=server-kind]')[" + std::to_string(index) +
         "]; if (!r) return false; if (!r.checked) r.click(); return true;";
}

const std::string kBadge = "const b = document.querySelector('[data-testid=server-badge]'); return b ? b.textContent : null;";

TEST_F(ProgramTest, ChoosingTheLocalServiceAsASelfHostedServerRestartsOntoItAndBack) {
  // The program starts on its built-in service (unreachable here); the local service runs beside it.
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .point_at_service = false});
  ASSERT_TRUE(p.attach());
  const std::string api = p.service().value("apiUrl", "");
  const std::string host = api.substr(api.find("//") + 2);
  auto is = [](const std::string& want) { return [want](const json& v) { return v == want; }; };
  // The steps of one choice through the dialog; on a busy machine the page may still settle
  // (and close the dialog) under them, so they are tried again from the badge. The last step
  // restarts the program, which may cut off its answer: only a plain "not found" counts against it.
  auto steps = [&](const std::vector<std::string>& scripts) {
    const std::string& last = scripts.back();
    for (int round = 0; round < 3; ++round) {
      if (!std::all_of(scripts.begin(), scripts.end() - 1, [&](const std::string& s) { return p.poll(s, [](const json& v) { return v == true; }, 10s) == true; }))
        continue;
      for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        const auto done = p.run(last);
        if (!done || *done == true) return true;
        std::this_thread::sleep_for(100ms);
      }
    }
    return false;
  };
  auto dialog = [&] { return p.run("return document.querySelector('dialog[open]')?.textContent ?? null;").value_or(json()).dump(); };
  ASSERT_EQ(p.poll(kBadge, is("Server: Quarn Cloud"), 60s), "Server: Quarn Cloud") << p.log();

  // The trust step names the server; connecting restarts the program.
  ASSERT_TRUE(steps({click("[data-testid=server-badge]"), pick_kind(1),
                     type_into("dialog[open] input[autocomplete=url]", api), click("dialog[open] button", "Continue"),
                     click("dialog[open] button:not([disabled])", "Connect")}))
      << dialog() << p.log();

  // The program replaces itself: its page is the app frame again, with no dialog open.
  const json restarted = p.poll_across_restart("return !!document.querySelector('[data-frame]') && !document.querySelector('dialog[open]');",
                                               [](const json& v) { return v == true; });
  ASSERT_EQ(restarted, true) << p.log();
  const json answer = call(p, "app_info");
  ASSERT_TRUE(answer.is_object()) << p.log();
  const json info = json::parse(answer.value("text", "{}"), nullptr, false);
  EXPECT_EQ(info.is_object() ? info.value("apiUrl", "") : "", api) << answer.dump();
  // Its sign-in page is the chosen server's.
  ASSERT_TRUE(p.run("location.assign('/signin'); return true;"));
  const std::string signin = R"(
    const b = document.querySelector('[data-testid=server-badge]');
    return b && document.querySelector('#auth-email') ? [location.pathname, b.textContent] : null;)";
  EXPECT_EQ(poll(p, signin, [](const json& v) { return v.is_array(); }), json::array({"/signin", "Server: " + host})) << p.log();
  const json saved = read_json(p.root() / "data" / "dev.ferolt.desktop" / "server.json");
  EXPECT_EQ(saved.is_object() ? saved.value("origin", "") : "", api) << saved.dump();

  // And back to the built-in service.
  ASSERT_TRUE(steps({click("[data-testid=server-badge]"), pick_kind(0),
                     click("dialog[open] button", "Continue")}))
      << dialog() << p.log();
  EXPECT_EQ(p.poll_across_restart(kBadge, is("Server: Quarn Cloud")), "Server: Quarn Cloud") << p.log();
  EXPECT_FALSE(fs::exists(p.root() / "data" / "dev.ferolt.desktop" / "server.json"));
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

TEST_F(ProgramTest, AFilePickedInTheNativeDialogIsAttachedToTheComposerAndUploaded) {
  if (shell_output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();
  const fs::path picked = p.root() / "quarn-notes.txt";
  std::ofstream(picked) << "Buy milk\nCall Ada\n";

  // The composer's attach menu asks the desktop for files; the native chooser opens.
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-composer] [data-attach]');", [](const json& v) { return v == true; }), true) << p.log();
  ASSERT_EQ(p.run("document.querySelector('[data-composer] [data-attach]').click(); return true;"), true);
  ASSERT_EQ(poll(p, "const item = document.querySelector('[role=menu] [role=menuitem]'); if (!item) return false; item.click(); return true;",
                 [](const json& v) { return v == true; }),
            true)
      << p.log();
  std::string chooser;
  ASSERT_TRUE(wait_for([&] {
    chooser = shell_output("xdotool search --onlyvisible --name 'Choose files for Quarn AI' | head -n 1");
    return !chooser.empty();
  }, 20s)) << p.log();
  chooser.erase(chooser.find_last_not_of("\n") + 1);

  // Chosen as a person does: the location typed into the chooser, then Enter. The location's
  // completion may take the first Enter, so it is pressed until the chooser has gone.
  const std::string in_chooser = "xdotool windowfocus --sync " + chooser + " ";
  ASSERT_EQ(std::system((in_chooser + "key --clearmodifiers ctrl+l").c_str()), 0);
  ASSERT_EQ(std::system((in_chooser + "key --clearmodifiers ctrl+a").c_str()), 0);
  ASSERT_EQ(std::system((in_chooser + "type --delay 20 '" + picked.string() + "'").c_str()), 0);
  ASSERT_TRUE(wait_for([&] {
    if (shell_output("xdotool search --onlyvisible --name 'Choose files for Quarn AI'").empty()) return true;
    (void)std::system((in_chooser + "key --clearmodifiers Return").c_str());
    std::this_thread::sleep_for(500ms);
    return false;
  }, 20s)) << p.log();

  // The file shows as an attachment and uploads to the service.
  auto done = poll(p, R"(
    const chip = document.querySelector('[data-composer] [data-attachment][data-name="quarn-notes.txt"]');
    return chip ? chip.dataset.attachment : null;)",
                   [](const json& v) { return v == "done" || v == "error"; });
  ASSERT_EQ(done, "done") << p.log();
  const json state = service_control(p, "state", json::object());
  const json files = state.is_object() ? state.value("files", json::array()) : json::array();
  const auto stored = std::find_if(files.begin(), files.end(), [](const json& f) { return f.value("name", "") == "quarn-notes.txt"; });
  ASSERT_NE(stored, files.end()) << state.dump();
  EXPECT_EQ(stored->value("size", 0), 18);
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// The bytes of the test's large upload: a xorshift sequence, so every byte value occurs and any
// byte lost, added or moved changes the digest. The page makes the same bytes with the same steps.
std::string large_upload_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  for (unsigned char b : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

// A knowledge space's largest upload, picked on its page in the real program, goes out through the
// desktop's HTTP client and arrives at the local service byte for byte.
TEST_F(ProgramTest, TheLargestFileASpaceTakesCrossesTheHttpBridgeWhole) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  ASSERT_GE(sodium_init(), 0);
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  auto landed = sign_in_through_page(p, "/app/work/spaces");
  ASSERT_TRUE(landed.is_array() && landed[0] == "/app/work/spaces") << landed.dump() << "\n" << p.log();
  auto yes = [](const json& v) { return v == true; };

  // The user's own space, opened from the list as a person does.
  ASSERT_EQ(poll(p, "const row = document.querySelector('[data-page=\"work-spaces\"] [data-space=\"Finance\"]');"
                    "if (!row) return false; row.click(); return true;", yes),
            true)
      << p.log();
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-page=\"work-space\"] [data-file-picker]');", yes), true) << p.log();

  // 20 MiB picked (the most a space takes; the page sends it as base64 inside JSON, about 28 MB).
  constexpr std::size_t kSize = 20u << 20;
  auto picked = p.run("const n = " + std::to_string(kSize) + R"(, bytes = new Uint8Array(n);
    let x = 2463534242;
    for (let i = 0; i < n; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; bytes[i] = x & 255; }
    const files = new DataTransfer();
    files.items.add(new File([bytes], 'ledger-2026.pdf', {type: 'application/pdf'}));
    const input = document.querySelector('[data-page="work-space"] [data-file-picker]');
    input.files = files.files;
    input.dispatchEvent(new Event('change', {bubbles: true}));
    return true;)");
  ASSERT_EQ(picked, json(true)) << (picked ? picked->dump() : "no answer") << "\n" << p.log();
  ASSERT_EQ(poll(p, "return !!document.querySelector('[data-upload-dialog] [data-queued=\"ledger-2026.pdf\"]');", yes), true)
      << p.log();
  // The page's own requests are noted, to see that the body went to the desktop and nowhere else.
  ASSERT_EQ(p.run(R"(
    window.__sent = [];
    const fetch0 = window.fetch;
    window.fetch = function fetch(input, init) {
      const body = init && init.body;
      const size = body ? (body.byteLength ?? body.size ?? -1) : 0;
      window.__sent.push([String(input instanceof Request ? input.url : input), size]);
      return Reflect.apply(fetch0, this, arguments);
    };
    return true;)"), json(true));
  ASSERT_EQ(p.run(click("dialog button", "Upload")), json(true)) << p.log();

  // The page says it is there, or names the failure.
  auto outcome = p.poll(R"(
    if (document.body.innerText.includes('ledger-2026.pdf uploaded')) return 'uploaded';
    const dialog = document.querySelector('[data-upload-dialog]');
    const failed = dialog && [...dialog.querySelectorAll('[role="alert"]')].map((e) => e.textContent).join(' ');
    return failed || null;)",
                        [](const json& v) { return v.is_string(); }, 180s);
  ASSERT_EQ(outcome, "uploaded") << p.log();
  // One request carried it: the desktop's HTTP client, handed the body raw over the bridge.
  const json sent = p.run("return window.__sent;").value_or(json());
  ASSERT_TRUE(sent.is_array()) << sent.dump();
  std::vector<std::string> large;
  for (const auto& s : sent)
    if (s.is_array() && s.size() == 2 && s[1].is_number() && s[1].get<double>() > static_cast<double>(kSize)) large.push_back(s[0].get<std::string>());
  EXPECT_EQ(large, std::vector<std::string>{"ipc://localhost/plugin%3Ahttp%7Cfetch"}) << sent.dump();

  // The service holds exactly the bytes the page picked.
  const json state = service_control(p, "knowledge", json::object());
  const json uploads = state.is_object() ? state.value("uploads", json::array()) : json::array();
  const auto stored = std::find_if(uploads.begin(), uploads.end(), [](const json& u) { return u.value("name", "") == "ledger-2026.pdf"; });
  ASSERT_NE(stored, uploads.end()) << state.dump();
  EXPECT_EQ(stored->value("size", std::size_t{0}), kSize);
  EXPECT_EQ(stored->value("sha256", ""), sha256_hex(large_upload_bytes(kSize)));
  EXPECT_EQ(stored->value("mime", ""), "application/pdf");
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

}  // namespace

// The window handle whose page shows the chat, among the program's windows; empty when none does.
namespace {
std::string window_showing_chat(e2e::Program& p, const std::string& chat) {
  for (const auto& h : e2e::window_handles(p)) {
    if (!e2e::switch_to_window(p, h.get<std::string>())) continue;
    auto shown = p.run("const c = document.querySelector('[data-chat-page]'); return c ? c.dataset.chat : null;");
    if (shown && *shown == json(chat)) return h.get<std::string>();
  }
  return "";
}

// Chooses "Open in New Window" from the chat list's row menu of `chat`; false when the row or the
// item never showed.
bool open_in_new_window(e2e::Program& p, const std::string& chat) {
  const std::string row = "[data-chat-row=\"" + chat + "\"]";
  if (poll(p, "return !!document.querySelector(" + json(row).dump() + ");", [](const json& v) { return v == true; }) != true) return false;
  p.run("document.querySelector(" + json(row + " [data-chat-more]").dump() + ").click(); return true;");
  return poll(p, R"(
    const item = [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.includes('Open in New Window'));
    if (!item) return false;
    item.click();
    return true;)", [](const json& v) { return v == true; }) == true;
}
}  // namespace

TEST_F(ProgramTest, AChatOpenedInItsOwnWindowShowsItAndComesBackAfterARestart) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  const auto& d = p.driver();
  const std::string session = "/session/" + d.session;
  auto main_handle = e2e::webdriver(d.port, "GET", session + "/window");
  ASSERT_TRUE(main_handle && main_handle->is_string());

  // A chat of the account, stored by the local service.
  json seeded = service_control(p, "chats", {{"chats", json::array({json{{"title", "Window trip"}}})}});
  const std::string chat = seeded["chats"][0].value("id", "");
  ASSERT_FALSE(chat.empty()) << seeded.dump();
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();

  // The list's row menu offers the chat's own window.
  ASSERT_TRUE(open_in_new_window(p, chat)) << p.log();

  std::string opened;
  ASSERT_TRUE(wait_for([&] { return !(opened = window_showing_chat(p, chat)).empty(); }, 30s)) << p.log();
  EXPECT_NE(opened, main_handle->get<std::string>());
  // The main window's list marks the chat as open in another window.
  ASSERT_TRUE(e2e::switch_to_window(p, main_handle->get<std::string>()));
  EXPECT_EQ(poll(p, "return !!document.querySelector(" + json("[data-chat-row=\"" + chat + "\"] [data-elsewhere]").dump() + ");", [](const json& v) { return v == true; }), true);

  // Closed and opened again, the program brings the chat's window back with the chat in it.
  p.relaunch();
  ASSERT_TRUE(p.attach());
  std::string restored;
  EXPECT_TRUE(wait_for([&] { return !(restored = window_showing_chat(p, chat)).empty(); }, 60s)) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// Choosing Light or Dark in the account menu, where the engine draws with compositing and where
// it draws without (machines without a usable GPU): the program lives on and the page changes.
TEST_F(ProgramTest, TheAccountMenusThemeSwitchChangesThePageWithCompositingOffAndOn) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  for (const bool off : {true, false}) {
    SCOPED_TRACE(off ? "compositing off" : "compositing on");
    e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true,
                                       .env = {{"WEBKIT_DISABLE_COMPOSITING_MODE", off ? "1" : e2e::kUnset}}});
    ASSERT_TRUE(p.attach());
    ASSERT_EQ(sign_in_through_page(p, "/app/settings"), json::array({"/app/settings", "settings"})) << p.log();
    // The cross-fade is offered only where the engine can draw it.
    EXPECT_EQ(p.run("return typeof document.startViewTransition;"), off ? "undefined" : "function");
    for (const std::string theme : {"Dark", "Light", "Dark"}) {
      SCOPED_TRACE(theme);
      ASSERT_EQ(p.poll("if (!document.querySelector('[role=menu]')) document.querySelector('[data-account]').click(); return true;",
                       [](const json& v) { return v == true; }),
                true);
      ASSERT_EQ(p.poll(click("[role=menuitemradio]", theme), [](const json& v) { return v == true; }), true) << p.log();
      std::string lower = theme;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      EXPECT_EQ(poll(p, "return document.documentElement.dataset.theme;", [&](const json& v) { return v == lower; }), lower) << p.log();
      // The window's own parts follow: GTK's dark preference, which the engine's colour preference reads.
      const bool dark = lower == "dark";
      EXPECT_EQ(poll(p, "return matchMedia('(prefers-color-scheme: dark)').matches;", [&](const json& v) { return v == dark; }), dark) << p.log();
      // Still running, and still answering.
      ASSERT_FALSE(p.wait_exit(300ms)) << "the program ended\n" << p.log();
      EXPECT_EQ(p.run("return localStorage.getItem('ambrel:theme');"), lower);
    }
    EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
    EXPECT_EQ(p.stop(), std::vector<pid_t>{});
  }
}

// Without a keyring the desktop keeps the run's sign-in in its memory, for every window: a chat
// opened in its own window is signed in, and no window's page signs the session out.
TEST_F(ProgramTest, WithoutAKeyringAChatOpenedInANewWindowIsSignedInAndTheSessionStays) {
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .bus_activation = false});
  ASSERT_TRUE(p.attach());
  json seeded = service_control(p, "chats", {{"chats", json::array({json{{"title", "Memory trip"}}})}});
  const std::string chat = seeded["chats"][0].value("id", "");
  ASSERT_FALSE(chat.empty()) << seeded.dump();
  ASSERT_EQ(sign_in_through_page(p, "/app"), json::array({"/app", "chat"})) << p.log();
  ASSERT_TRUE(wait_for([&] { return p.log().find("app session: signed in") != std::string::npos; }, 30s)) << p.log();
  const std::size_t signed_in_at = p.log().find("app session: signed in");

  ASSERT_TRUE(open_in_new_window(p, chat)) << p.log();

  // The new window shows the chat in the signed-in frame, not the sign-in page.
  std::string opened;
  EXPECT_TRUE(wait_for([&] { return !(opened = window_showing_chat(p, chat)).empty(); }, 60s))
      << p.run("return location.pathname;").value_or(json()).dump() << "\n" << p.log();
  EXPECT_EQ(p.run("return !!document.querySelector('[data-frame=app]') && !document.querySelector('#auth-email');"), true);
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.log().find("app session: signed out", signed_in_at), std::string::npos) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
  EXPECT_EQ(files_holding(p.root(), {"accessToken", "refreshToken", "correct horse battery"}, p.root() / "service"),
            std::vector<std::string>{});
}

// The desktop here has no local sign-in for the coding agents: a link asking to connect Codex
// automatically shows the program's own refusal, once, and no install guide.
TEST_F(ProgramTest, ConnectingCodexAutomaticallyShowsTheDesktopsRefusal) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Program p(e2e::ProgramOptions{.program = kProgram, .service_source = kService, .keyring = true});
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app/connections"), json::array({"/app/connections", "connections"})) << p.log();
  p.run("history.pushState(null, '', '/app/connections?auto=codex'); dispatchEvent(new PopStateEvent('popstate')); return true;");
  const std::string refusal(quarn::kLocalLoginUnavailable);
  auto shown = p.poll("const t = [...document.querySelectorAll('[data-toast]')].map((e) => e.textContent).join(' | ');"
                      "return t.includes(" + json(refusal).dump() + ") ? [t, location.search, !!document.querySelector('[data-install-guide]')] : null;",
                      [](const json& v) { return v.is_array(); });
  ASSERT_TRUE(shown.is_array()) << p.log();
  EXPECT_EQ(shown[1], "") << "the query leaves the address";
  EXPECT_EQ(shown[2], false) << "no install guide";
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
}

// The desktop program opens no sign-in window of its own: Connect on Slack hands the sign-in
// address to the system's browser (a stand-in registered for web links in the program's folders,
// which writes down what it was given), and once the sign-in is done there the row turns Connected.
TEST_F(ProgramTest, ConnectOnSlackSignsInThroughTheSystemsBrowserAndTheRowTurnsConnected) {
  if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  e2e::Scratch browser("stand-in-browser");
  const fs::path script = browser.path / "browser.sh", opened = browser.path / "opened";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  e2e::ProgramOptions o{.program = kProgram, .service_source = kService, .keyring = true};
  o.files = {{"data/applications/stand-in-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + script.string() +
                  " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n"},
             {"config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n"
              "x-scheme-handler/http=stand-in-browser.desktop\n"}};
  e2e::Program p(o);
  ASSERT_TRUE(p.attach());
  ASSERT_EQ(sign_in_through_page(p, "/app/connections"), json::array({"/app/connections", "connections"})) << p.log();

  const std::string slack = "[data-page=connections] [data-connector=slack]";
  ASSERT_EQ(p.poll(click_script("[data-group=available] [data-connector=slack] [data-connect]"),
                   [](const json& v) { return v == true; }), true) << p.log();
  std::string url;
  ASSERT_TRUE(wait_for([&] {
    std::ifstream in(opened);
    return static_cast<bool>(std::getline(in, url));
  }, 30s)) << p.log();
  const std::string api = p.service().value("apiUrl", "");
  EXPECT_EQ(url.rfind(api + "/v1/connections/slack/authorize?", 0), 0u) << url;

  // Signed in at the provider, as the person does in their browser; the page learns it.
  EXPECT_EQ(shell_output("curl -s -o /dev/null -w '%{http_code}' '" + url + "'"), "200");
  const json row = p.poll(
      "const e = document.querySelector('[data-group=connected] [data-connector=slack]');"
      "return e ? e.textContent.includes('ada@example.com') : null;",
      [](const json& v) { return v == true; });
  EXPECT_EQ(row, true) << p.run("const e = document.querySelector(" + json(slack).dump() + "); return e && e.outerHTML;")
                              .value_or(json()).dump() << "\n" << p.log();
  EXPECT_EQ(p.run("return document.body.textContent.includes('Your browser blocked the popup.');"), false);
  std::ifstream in(opened);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  EXPECT_EQ(all, std::vector<std::string>{url}) << "one sign-in, opened once";
  EXPECT_EQ(p.run("return window.__quarnErrors;"), json::array()) << p.log();
  EXPECT_EQ(p.stop(), std::vector<pid_t>{});
}

// --- the settings page's rows for this computer ---------------------------------------------

// The local runner row as shown: the switch, the status line and the "Prefer" switch (null while
// it is not offered).
const char* kRunnerRow = R"(
  const sw = (label) => document.querySelector('[data-page=settings] button[role=switch][aria-label="' + label + '"]');
  const run = sw('Run Quarn on this computer'), prefer = sw('Prefer this computer');
  const s = document.querySelector('[data-page=settings] [data-runner-state]');
  return run && s ? {on: run.getAttribute('aria-checked'), state: s.dataset.runnerState, text: s.textContent,
                     prefer: prefer ? prefer.getAttribute('aria-checked') : null} : null;)";

const char* kFullAccessRow = R"(
  const sw = document.querySelector('[data-page=settings] button[role=switch][aria-label="Full access to this computer"]');
  const hint = document.querySelector('[data-page=settings] [data-full-access-hint]');
  return sw && hint ? {on: sw.getAttribute('aria-checked'), busy: sw.disabled, hint: hint.textContent,
                       toasts: [...document.querySelectorAll('[data-toast]')].map((e) => e.textContent)} : null;)";

class ThisComputerRowsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (!IsSkipped() && !fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring-daemon";
  }

  // Paired with the local service, so the helper starts once the page signs in; the settings page
  // at its Privacy section, where both rows sit.
  static std::unique_ptr<e2e::Program> settings_privacy() {
    e2e::ProgramOptions o{.program = kProgram, .service_source = kService, .keyring = true};
    o.node_files = {{"paired.json", R"({"deviceId":"dev-1"})"}};
    auto p = std::make_unique<e2e::Program>(o);
    std::ofstream(p->node_home() / "config.json") << json{{"api_url", p->service().value("apiUrl", "")}}.dump();
    if (!p->attach()) return p;
    if (sign_in_through_page(*p, "/app/settings") != json::array({"/app/settings", "settings"})) return p;
    p->run("location.hash = '#privacy'; return true;");
    return p;
  }

  static std::string helper_state(e2e::Program& p) {
    auto state = json::parse(call(p, "computer_state").value("text", "null"), nullptr, false);
    return state.is_object() ? state.value("helper", "") : "";
  }

  // The parameters of the helper's requests of an operation, as it received them.
  static json requests_of(e2e::Program& p, const std::string& op) {
    json out = json::array();
    std::ifstream in(p.node_home() / "fake-requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto entry = json::parse(line, nullptr, false);
      auto request = json::parse(entry.is_object() ? entry.value("raw", "") : "", nullptr, false);
      if (!request.is_object() || request.value("op", "") != op) continue;
      for (const char* key : {"op", "token", "id"}) request.erase(key);
      out.push_back(request);
    }
    return out;
  }
};

// The switch and its status line follow what the helper reports: the user's own changes, what the
// helper moves to by itself (read again every few seconds), and the helper going away.
TEST_F(ThisComputerRowsTest, TheLocalRunnerSwitchFollowsTheHelper) {
  auto p = settings_privacy();
  auto& prog = *p;
  ASSERT_TRUE(wait_for([&] { return helper_state(prog) == "running"; }, 60s)) << prog.log();
  auto row = [&](const json& want) { return prog.poll(kRunnerRow, [&](const json& v) { return v == want; }); };
  auto shown = [](const char* on, const char* state, const char* text, json prefer) {
    return json{{"on", on}, {"state", state}, {"text", text}, {"prefer", prefer}};
  };

  const json off = shown("false", "off", "Off. Quarn runs in the cloud.", nullptr);
  ASSERT_EQ(row(off), off) << prog.log();

  // Turned on here: the helper runs Quarn, and "Prefer this computer" is offered.
  ASSERT_EQ(prog.run(click_script("[data-page=settings] button[role=switch][aria-label=\"Run Quarn on this computer\"]")), true);
  const json running = shown("true", "running", "Running on this computer.", "false");
  ASSERT_EQ(row(running), running) << prog.log();
  ASSERT_EQ(prog.run(click_script("[data-page=settings] button[role=switch][aria-label=\"Prefer this computer\"]")), true);
  const json preferred = shown("true", "running", "Running on this computer.", "true");
  ASSERT_EQ(row(preferred), preferred) << prog.log();
  EXPECT_EQ(requests_of(prog, "runner.set"), json::array({{{"on", true}}, {{"preferred", true}}}));

  // The helper moves on by itself; the row follows at its next read.
  struct Case {
    json status;
    json want;
  };
  const Case cases[] = {
      {{{"enabled", true}, {"state", "waiting"}, {"preferred", true}, {"detail", ""}},
       shown("true", "waiting", "Quarn is finishing something in the cloud. It moves here next.", "true")},
      {{{"enabled", true}, {"state", "error"}, {"preferred", false}, {"detail", "no network"}},
       shown("true", "error", "Running in the cloud for now (no network).", "false")},
      {{{"enabled", true}, {"state", "paused"}, {"preferred", false}, {"detail", ""}},
       shown("true", "preparing", "Getting ready…", "false")},
      {{{"enabled", false}, {"state", "running"}, {"preferred", false}, {"detail", ""}}, off},
  };
  for (const auto& c : cases) {
    std::ofstream(prog.node_home() / "fake-scenario.json") << json{{"ops", {{"runner.status", {{"result", c.status}}}}}}.dump();
    EXPECT_EQ(row(c.want), c.want) << c.status.dump();
  }

  // Without a helper there is nothing to switch: the row says how to get one.
  ASSERT_EQ(call(prog, "node_control", {{"action", "stop"}}).value("status", 0), 200);
  const json unavailable = shown("false", "unavailable", "Start the Quarn AI helper on this computer to use this.", nullptr);
  EXPECT_EQ(row(unavailable), unavailable) << prog.log();
  EXPECT_EQ(prog.run("return window.__quarnErrors;"), json::array()) << prog.log();
  EXPECT_EQ(prog.stop(), std::vector<pid_t>{});
}

// Turning full access on asks the desktop's confirmation first; dismissing it leaves the switch
// off, says nothing, and the helper's policy as it was.
TEST_F(ThisComputerRowsTest, DismissingTheDesktopsConfirmationLeavesFullAccessOff) {
  if (shell_output("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  auto p = settings_privacy();
  auto& prog = *p;
  const std::string off_hint =
      "Quarn works only inside the folders you allow. Turn on to let Quarn run any command and reach any file you can, "
      "including your keychain and SSH keys.";
  const json off = {{"on", "false"}, {"busy", false}, {"hint", off_hint}, {"toasts", json::array()}};
  ASSERT_EQ(prog.poll(kFullAccessRow, [&](const json& v) { return v == off; }), off) << prog.log();
  const std::string config_before = shell_output("cat '" + (prog.node_home() / "config.json").string() + "'");

  ASSERT_EQ(prog.run(click_script("[data-page=settings] button[role=switch][aria-label=\"Full access to this computer\"]")), true);
  const std::string title = "Give Quarn full access to this computer?";
  std::string dialog;
  ASSERT_TRUE(wait_for([&] {
    dialog = shell_output("xdotool search --onlyvisible --name '" + title + "' | head -n 1");
    return !dialog.empty();
  }, 20s)) << prog.log();
  dialog.erase(dialog.find_last_not_of("\n") + 1);
  // While the desktop asks, the switch has not moved and takes no second press.
  const json asking = prog.run(kFullAccessRow).value_or(json());
  EXPECT_EQ(asking.value("on", ""), "false") << asking.dump();
  EXPECT_EQ(asking.value("busy", false), true) << asking.dump();

  // Dismissed with Escape, as a person does.
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + dialog + " key --clearmodifiers Escape").c_str()), 0);
  ASSERT_TRUE(wait_for([&] { return shell_output("xdotool search --onlyvisible --name '" + title + "'").empty(); }, 20s));

  // The switch is usable again once the desktop has answered "cancelled", and nothing is said.
  const json after = prog.poll(kFullAccessRow, [](const json& v) { return v.is_object() && v["busy"] == false; });
  EXPECT_EQ(after, off) << prog.log();
  EXPECT_EQ(json::parse(call(prog, "computer_full_access_get").value("text", "null"), nullptr, false), false);
  EXPECT_EQ(shell_output("cat '" + (prog.node_home() / "config.json").string() + "'"), config_before);
  EXPECT_EQ(prog.run("return window.__quarnErrors;"), json::array()) << prog.log();
  EXPECT_EQ(prog.stop(), std::vector<pid_t>{});
}
