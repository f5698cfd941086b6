// Notifications, links, the clipboard, the log folder and the Quick Ask hand-off in real
// windows: a test notification server on the session bus, a stand-in opener registered as
// the default browser, mail program and file manager, and the real X clipboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include "chatwin.h"
#include "cmds.h"
#include "framework/notifications.h"
#include "lib/dispatcher.h"
#include "services.h"
#include "state.h"
#include "support/failure_text.h"
#include "support/notification_server.h"
#include "support/self_process.h"
#include "support/window_harness.h"
#include "tray.h"
#include "util/clock.h"
#include "util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testing_support::open_window;
using testing_support::run_js;
using testing_support::spin_until;

namespace {

// Builds a page script that posts args to the command and answers {status, text}, the shape ok()
// and failed() are compared with. The dumped JSON is pasted in as a JavaScript literal and turned
// back into text for the body; command goes in unescaped.
std::string call_script(const std::string& command, const json& args) {
  return "const res = await fetch('ipc://localhost/" + command +
         "', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(" + args.dump() +
         ")}); return {status: res.status, text: await res.text()};";
}

// Moves only when a test advances it, so the five-second notice period can be checked to the
// millisecond. The services are given this same clock, so notices sent by a page and by direct
// calls age together.
quarn::util::ManualClock notice_clock;

json ok() { return {{"status", 200}, {"text", "null"}}; }
json failed(const std::string& text) { return {{"status", 400}, {"text", text}}; }

// The application, its state, the opener and the notification server are set up once for the
// suite, and much carries over between tests. SetUp and TearDown deal with the chat windows, the
// age of notices, the action handler, open windows and pending events; the count of shown notices
// keeps growing, and the opener's file keeps its lines unless a test removes it.
class SystemCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The stand-in opener: the default handler of web and mail links and of folders, before
    // anything asks the desktop database.
    root = testing_support::make_temp_dir("system-cmds");
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    const fs::path script = root / "opener.sh";
    // Each launch appends its first argument as one line, which opened() reads back.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root / "opened").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(root / "data/applications/test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;inode/directory;\n";
    std::ofstream(root / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=test-opener.desktop\n"
           "x-scheme-handler/http=test-opener.desktop\nx-scheme-handler/mailto=test-opener.desktop\n"
           "inode/directory=test-opener.desktop\n";
    // GLib looks these variables up once and keeps the result, so they must be set before
    // test_app() starts GTK.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

    auto& app = testing_support::test_app();
    quarn::install_commands();
    quarn::install_dispatcher(app);
    auto state = std::make_unique<quarn::AppState>();
    state->data_dir = root / "app";
    state->log_dir = root / "app/logs";
    fs::create_directories(state->log_dir);
    // The services are given a reference to the state object; handing over the unique_ptr below
    // moves only the pointer, so that reference stays valid.
    state->services = std::make_shared<quarn::AppServices>(app, *state, notice_clock);
    quarn::register_app_state(std::move(state));
    server = new testing_support::NotificationServer();
  }
  void SetUp() override {
    quarn::reset_chat_windows_for_test();
    notice_clock.advance(10s);  // notices of earlier tests have aged out
  }
  void TearDown() override {
    // A test's handler may capture its locals by reference, so it goes first, before closing the
    // windows spins the main loop.
    fw::notifications::on_action(nullptr);
    testing_support::close_all_windows();
    quarn::reset_chat_windows_for_test();
    quarn::app_state()->pending_events.set({});
  }

  static fw::App& app() { return testing_support::test_app(); }
  static std::size_t shown_count() { return server->shown().size(); }
  // Until the first launch the file does not exist; the list is then empty, which lets tests poll
  // for the first line.
  static std::vector<std::string> opened() {
    std::vector<std::string> out;
    std::ifstream in(root / "opened");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  static inline fs::path root;
  static inline testing_support::NotificationServer* server = nullptr;
};

}  // namespace

TEST_F(SystemCommands, NotificationsAreDeduplicatedForFiveSecondsAndCutToSize) {
  auto notify = [](const std::string& title, std::optional<std::string> body = std::nullopt) {
    return testing_support::failure_text(
        quarn::notify(app(), notice_clock, {title, std::move(body), std::nullopt, std::nullopt}));
  };
  const std::size_t start = shown_count();
  EXPECT_EQ(notify("Build done", "All green"), "");
  notice_clock.advance(2s);
  EXPECT_EQ(notify("Build done", "All green"), "");  // answered, not shown
  EXPECT_EQ(shown_count(), start + 1);
  EXPECT_EQ(notify("Build done", "Two failures"), "");  // another body is another notice
  EXPECT_EQ(notify("Build done"), "");                  // and so is none
  EXPECT_EQ(shown_count(), start + 3);
  // Now 2 s + 2.999 s = 4.999 s after the first showing, so the notice is still held back.
  notice_clock.advance(2999ms);
  notify("Build done", "All green");
  EXPECT_EQ(shown_count(), start + 3);
  notice_clock.advance(1ms);  // 5 s after the first: shown again
  // The held-back repeat at 2 s is only 3 s old here, so a repeat must not restart the period.
  notify("Build done", "All green");
  EXPECT_EQ(shown_count(), start + 4);
  notice_clock.advance(6s);
  notify("Build done", "Two failures");
  EXPECT_EQ(shown_count(), start + 5);

  // The 450 two-byte characters make 900 bytes; a cut at 400 bytes would leave 200 characters, so
  // the expected 800 bytes prove that characters are counted.
  std::string title(130, 't'), body;
  for (int i = 0; i < 450; ++i) body += "\xc3\xa9";
  notify(title, body);
  auto last = server->shown().back();
  EXPECT_EQ(last.summary, std::string(120, 't'));
  EXPECT_EQ(last.body, body.substr(0, 800));  // 400 characters
}

TEST_F(SystemCommands, OnlyInAppPathsRideAlongAndAClickOpensThem) {
  std::vector<json> extras;
  fw::notifications::on_action([&](const fw::notifications::ActionEvent& e) { extras.push_back(e.extra); });
  auto* w = open_window("main");
  const std::pair<const char*, bool> cases[] = {
      {"/apps", false}, {"https://quarn.ai/app/x", false}, {"/app?tab=2", true}, {"/app", true}, {"app/x", false}};
  // The clock stands still here; the path in each title makes the notices differ, so none is held
  // back as a repeat.
  for (auto [path, kept] : cases) {
    ASSERT_EQ(run_js(w, call_script("notify", {{"title", std::string("Path ") + path}, {"body", nullptr},
                                               {"chatId", nullptr}, {"path", path}})),
              ok())
        << path;
    // The click is reported for refused paths too, only with an empty extra, so the wait below
    // works for every case.
    server->invoke(server->shown().back().id, "default");
    ASSERT_TRUE(spin_until([&] { return !extras.empty(); })) << path;
    EXPECT_EQ(extras.back(), kept ? json({{"path", path}}) : json::object()) << path;
    extras.clear();
  }
  EXPECT_FALSE(quarn::tapped_notification_path("Open", json("/app/x")));
  EXPECT_EQ(quarn::tapped_notification_path("tap", json("/app/x")), "/app/x");
  // Replacing five characters by five keeps the length at 2049, one past the 2048 that
  // tapped_notification_path still accepts.
  EXPECT_EQ(quarn::in_app_path(std::string(2049, 'x').replace(0, 5, "/app/")), std::nullopt);
}

TEST_F(SystemCommands, NothingIsShownForTheChatTheFocusedWindowShows) {
  auto notify = [](const std::string& title, const std::string& chat) {
    return testing_support::failure_text(quarn::notify(app(), notice_clock, {title, std::nullopt, chat, std::nullopt}));
  };
  ASSERT_EQ(quarn::create_chat_window(app(), "c1", std::string("h1"), std::nullopt), "win-1");
  auto* w = app().window("win-1");
  w->focus();
  ASSERT_TRUE(spin_until([&] { return w->focused(); }));
  const std::size_t start = shown_count();
  EXPECT_EQ(notify("Ann replied", "c1"), "");
  EXPECT_EQ(shown_count(), start);
  notify("Bob replied", "c2");
  notify("Cy replied", "c1|h1");  // compared with the chat part of the key only
  EXPECT_EQ(shown_count(), start + 2);

  // No window in front: shown, unless the same notice was recorded a moment ago.
  testing_support::close_all_windows();
  ASSERT_TRUE(spin_until([&] { return app().labels().empty(); }));
  // Sent and held back above while its chat was in front, yet still recorded: with the clock
  // unmoved it counts as a repeat and the count stays.
  notify("Ann replied", "c1");
  EXPECT_EQ(shown_count(), start + 2);
  notify("Dee replied", "c1");
  EXPECT_EQ(shown_count(), start + 3);
}

TEST_F(SystemCommands, OnlyWebAndMailLinksAreOpenedInTheirNormalForm) {
  auto* w = open_window("main");
  const std::pair<const char*, json> refused[] = {
      {"file:///etc/passwd", failed("That kind of link can't be opened from here.")},
      {"javascript:alert(1)", failed("That kind of link can't be opened from here.")},
      {"quarn://chat", failed("That kind of link can't be opened from here.")},
      {"hello", failed("not a link")},
      {"", failed("not a link")},
      {"https://", failed("not a link")},
  };
  for (const auto& [url, answer] : refused) EXPECT_EQ(run_js(w, call_script("open_external", {{"url", url}})), answer) << url;
  EXPECT_EQ(run_js(w, call_script("open_external", {{"url", "mailto:ann@example.org?subject=Hi there"}})), ok());
  EXPECT_EQ(run_js(w, call_script("open_external", {{"url", "HTTPS://quarn.ai"}})), ok());
  ASSERT_TRUE(spin_until([] { return opened().size() >= 2; }, 10s));
  // Time for a refused link to reach the opener if it were launched after all; the exact list
  // below would then show it.
  spin_until([] { return false; }, 300ms);
  auto got = opened();
  std::sort(got.begin(), got.end());  // two launches race each other
  EXPECT_EQ(got, (std::vector<std::string>{"https://quarn.ai/", "mailto:ann@example.org?subject=Hi%20there"}));
}

TEST_F(SystemCommands, LogFolderGoesToTheFileManager) {
  // Lines left by earlier link launches would end the wait at once and spoil the exact comparison.
  fs::remove(root / "opened");
  auto* w = open_window("main");
  EXPECT_EQ(run_js(w, call_script("open_logs", json::object())), ok());
  ASSERT_TRUE(spin_until([] { return !opened().empty(); }, 10s));
  EXPECT_EQ(opened(), std::vector<std::string>{(root / "app/logs").string()});
}

TEST_F(SystemCommands, CopiedTextLandsOnTheXClipboardCutTo20000Characters) {
  auto* w = open_window("main");
  std::string text;
  for (int i = 0; i < 12'500; ++i) text += "a\xc3\xa9";  // 25,000 characters, 37,500 bytes
  EXPECT_EQ(run_js(w, call_script("copy_text", {{"text", text}})), ok());
  // Another X client reads the clipboard while this program serves it.
  auto pasted = std::async(std::launch::async, [] {
    std::string out;
    if (FILE* p = ::popen("xclip -o -selection clipboard -target UTF8_STRING", "r")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  });
  // This process owns the clipboard, so its main loop must run while xclip asks for the text;
  // calling get() straight away would block it.
  ASSERT_TRUE(spin_until([&] { return pasted.wait_for(0s) == std::future_status::ready; }, 20s));
  EXPECT_EQ(pasted.get(), text.substr(0, 30'000));  // 10,000 pairs: 20,000 characters
}

TEST_F(SystemCommands, QuickAskHandsTheTrimmedCutQuestionToTheMainWindow) {
  auto* bar = open_window("quickask");
  auto questions = [] {
    std::vector<json> out;
    for (const auto& e : quarn::app_state()->pending_events.get())
      if (e.name == "quick-ask") out.push_back(e.payload);
    return out;
  };
  // A blank question is answered like a good one, but nothing is queued, the bar stays and no main
  // window is made.
  EXPECT_EQ(run_js(bar, call_script("quickask_submit", {{"text", " \t\n "}})), ok());
  spin_until([] { return false; }, 200ms);
  EXPECT_TRUE(questions().empty());
  EXPECT_TRUE(bar->visible());
  EXPECT_EQ(app().window("main"), nullptr);

  std::string long_text;
  // 2,500 pairs of one and two bytes: 5,000 characters in 7,500 bytes. The first 4,000 are 2,000
  // pairs, so 6,000 bytes.
  for (int i = 0; i < 5'000; ++i) long_text += i % 2 ? "\xc3\xa9" : "q";
  // The question opens with an em space, U+2003, and two spaces. Had the cut come before the trim,
  // these three would use up room and 3,997 characters would remain.
  EXPECT_EQ(run_js(bar, call_script("quickask_submit", {{"text", "\xe2\x80\x83  " + long_text + "  \n"}})), ok());
  ASSERT_TRUE(spin_until([&] { return !questions().empty(); }));
  EXPECT_EQ(questions(), std::vector<json>{json({{"text", long_text.substr(0, 6'000)}})});  // 4,000 characters
  EXPECT_FALSE(bar->visible());
  ASSERT_NE(app().window("main"), nullptr);
  EXPECT_TRUE(app().window("main")->visible());

  // quickask_hide hides the bar and answers null.
  bar->show();
  EXPECT_EQ(run_js(bar, call_script("quickask_hide", json::object())), ok());
  EXPECT_TRUE(spin_until([&] { return !bar->visible(); }));
}
