// The main window, the Quick Ask bar and the approval sheet in real windows, how closing and
// focus treat them, and how events reach the pages.
#include <gtest/gtest.h>

#include <thread>

#include "lib/handlers.h"
#include "state.h"
#include "support/window_harness.h"
#include "windows.h"

using nlohmann::json;
using testing_support::run_js;
using testing_support::spin_until;

namespace {

// ASSERT_TRUE returns from this helper alone, so after a timeout the calling test still goes on.
// Tests call it before they read or clear window.events, which needs a page that is already
// listening.
void wait_ready(fw::WebWindow* w) {
  ASSERT_TRUE(spin_until([&] { return testing_support::page_listens(w); })) << w->label();
}

// Fetches the page's whole list afresh on each call. Entries are [name, payload] pairs in order of
// arrival, so comparing the list checks order and count as well as content.
json events(fw::WebWindow* w) { return run_js(w, "return window.events;"); }
// Filters by name so that counts are not disturbed by other events, such as the "visibility" ones
// that focus changes send to the main window.
json events_named(fw::WebWindow* w, const std::string& name) {
  json out = json::array();
  for (auto& e : events(w))
    if (e[0] == name) out.push_back(e);
  return out;
}

// Lets queued sends run, so that "nothing arrived" means something.
void settle() { spin_until([] { return false; }, std::chrono::milliseconds(150)); }

}  // namespace

// The app and its AppState are set up once for the suite and carry over from test to test. Once a
// test has flushed the main window's events, later tests no longer start in the holding state, so
// those that need direct delivery call flush_main_events themselves and do not depend on test
// order.
class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    quarn::install_handlers(testing_support::test_app());
    quarn::register_app_state(std::make_unique<quarn::AppState>());
  }
  void TearDown() override {
    // The state outlives the test, so a tray switched on in one test would change what closing the
    // main window does in the next.
    state().tray_present = false;
    testing_support::close_all_windows();
  }
  static quarn::AppState& state() { return *quarn::app_state(); }
  static fw::App& app() { return testing_support::test_app(); }
  static fw::WebWindow* win(const char* label) { return app().window(label); }
};

// First in this program: nothing has reported ready yet.
TEST_F(Windows, EventsForTheMainWindowWaitForItsReadyCallAndKeepTheirOrder) {
  ASSERT_FALSE(state().main_ready.load());
  quarn::emit_to_main(app(), "deep-link", "ferolt://devices");
  // Sends from another thread to show that this is allowed. Joining at once fixes its place
  // between the other two events, which the order check below relies on.
  std::thread([] { quarn::emit_to_main(app(), "update-available", "27.1.0"); }).join();
  quarn::emit_to_main(app(), "notice-open", "/app/tasks");
  EXPECT_EQ(state().pending_events.get().size(), 3u);

  quarn::show_main_window(app());
  wait_ready(win("main"));
  settle();
  EXPECT_EQ(events(win("main")), json::array());  // held back until the page says it is ready

  // An open, listening page was not enough to release the queue; this call is. It sends what was
  // held, oldest first, and lets later events go straight through.
  quarn::flush_main_events(app(), state());
  const json queued = json::parse(R"([["deep-link","ferolt://devices"],["update-available","27.1.0"],
                                      ["notice-open","/app/tasks"]])");
  ASSERT_TRUE(spin_until([&] { return events(win("main")).size() == 3; }));
  EXPECT_EQ(events(win("main")), queued);
  EXPECT_TRUE(state().pending_events.get().empty());

  // Ready now: straight through, and a second ready call sends nothing again.
  quarn::emit_to_main(app(), "quick-ask", {{"text", "hi"}});
  quarn::flush_main_events(app(), state());
  ASSERT_TRUE(spin_until([&] { return events(win("main")).size() == 4; }));
  settle();
  // Four is the three held events plus "quick-ask". Had the second flush sent the queue again,
  // there would be seven.
  EXPECT_EQ(events(win("main")).size(), 4u);
  EXPECT_EQ(events(win("main"))[3], json::parse(R"(["quick-ask",{"text":"hi"}])"));
  EXPECT_TRUE(state().pending_events.get().empty());
}

TEST_F(Windows, TheThreeWindowsAreBuiltAsTheirKinds) {
  quarn::show_main_window(app());
  quarn::show_main_window(app());  // the second call only brings it forward
  auto* main = win("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(app().labels().size(), 1u);
  EXPECT_TRUE(main->visible());
  EXPECT_STREQ(gtk_window_get_title(main->gtk()), "Quarn AI");
  EXPECT_EQ(main->size(), std::pair(1100, 760));
  // Works out to x 410 and y 160 on a screen of 1920 by 1080.
  EXPECT_EQ(main->position(), std::pair((1920 - 1100) / 2, (1080 - 760) / 2));  // centred on the test screen
  EXPECT_TRUE(main->decorated());
  EXPECT_TRUE(gtk_window_get_resizable(main->gtk()));

  quarn::toggle_quick_ask(app());
  auto* qa = win("quickask");
  ASSERT_NE(qa, nullptr);
  EXPECT_TRUE(qa->visible());
  EXPECT_EQ(qa->size(), std::pair(640, 64));
  EXPECT_FALSE(qa->decorated());
  EXPECT_FALSE(gtk_window_get_resizable(qa->gtk()));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(qa->gtk()));

  quarn::show_approval_sheet(app());
  auto* sheet = win("approval");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->size(), std::pair(460, 420));
  EXPECT_TRUE(sheet->decorated());
  EXPECT_FALSE(gtk_window_get_resizable(sheet->gtk()));
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(sheet->gtk()));

  // Every kind runs the same front end; the fragment tells the page which it is.
  for (auto [w, hash] : {std::pair{main, ""}, {qa, "#quickask"}, {sheet, "#approval"}}) {
    wait_ready(w);
    // The main window has an empty fragment, so it reports plain "/index.html", while the bar
    // reports "/index.html#quickask".
    EXPECT_EQ(run_js(w, "return location.pathname + location.hash;"), std::string("/index.html") + hash);
  }
}

TEST_F(Windows, EachPageNamesItsWindow) {
  quarn::show_main_window(app());
  auto* main = win("main");
  ASSERT_NE(main, nullptr);
  wait_ready(main);
  for (const char* title : {"Settings – Quarn AI", "Quarn AI", "Trip to Lisbon – Quarn AI"}) {
    // Dumping the title as JSON gives a quoted and escaped JavaScript string literal. The new
    // title reaches GTK some time after the script returns, hence the polling below.
    run_js(main, "document.title = " + json(title).dump() + "; return true;");
    EXPECT_TRUE(spin_until([&] { return std::string(gtk_window_get_title(main->gtk())) == title; })) << gtk_window_get_title(main->gtk());
  }
  // A page without a title of its own leaves the window's name.
  run_js(main, "document.title = ''; return true;");
  // There is no change to wait for here, so the test gives an unwanted update time to arrive
  // before checking that the last title of the loop still stands.
  settle();
  EXPECT_STREQ(gtk_window_get_title(main->gtk()), "Trip to Lisbon – Quarn AI");
}

// The page's theme choice reaches the window's own parts through GTK's dark preference (the menu
// bar follows it), and the engine's colour preference follows GTK's; "system" gives back what the
// program found. Anything else changes nothing.
TEST_F(Windows, ThePagesThemeChoiceSetsGtksDarkPreference) {
  quarn::show_main_window(app());
  auto* main = win("main");
  ASSERT_NE(main, nullptr);
  wait_ready(main);
  GtkSettings* settings = gtk_settings_get_default();
  // Fixes the starting value, so that the rows below which give the choice back to the system have
  // a known result, false.
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  auto prefers_dark = [&] {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return bool(dark);
  };
  auto set_theme = [&](const json& args) {
    // The arguments are dumped twice: first to JSON text, then to a JavaScript string literal
    // holding that text. The object {"value":"dark"} thus goes into the script as a quoted string,
    // and fetch sends its content as the body.
    return run_js(main, "const r = await fetch('ipc://localhost/' + encodeURIComponent('plugin:window|set_theme'),"
                        "{method: 'POST', headers: {'Content-Type': 'application/json'}, body: " + json(args.dump()).dump() + "});"
                        "return r.status;");
  };
  const std::string page_dark = "return matchMedia('(prefers-color-scheme: dark)').matches;";
  // The rows expecting false each follow a row that set dark, so each has something to undo. A
  // null value and a missing one both count as giving the choice back.
  for (const auto& [args, dark] : {std::pair{json{{"value", "dark"}}, true}, {json{{"value", "light"}}, false},
                                   {json{{"value", "dark"}}, true}, {json{{"value", nullptr}}, false},
                                   {json{{"value", "dark"}}, true}, {json::object(), false}}) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(set_theme(args), 200);
    EXPECT_EQ(prefers_dark(), dark);
    // GTK's setting is checked directly once the call has returned, but the page's media query is
    // polled because the engine may pick up the change later.
    EXPECT_TRUE(spin_until([&] { return run_js(main, page_dark) == dark; }));
  }
  // Starts from dark so that a bad value wrongly taken as light, or as a return to the system's
  // choice, would show as a change to false.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  for (const json& bad : {json{{"value", "sepia"}}, json{{"value", 1}}, json{{"value", true}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_NE(set_theme(bad), 200);
    EXPECT_TRUE(prefers_dark());
  }
  // GtkSettings is shared by the whole process, so the preference is put back for the tests that
  // follow.
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST_F(Windows, QuickAskTogglesAndHidesWhenItLosesFocus) {
  quarn::show_main_window(app());
  wait_ready(win("main"));
  quarn::toggle_quick_ask(app());
  auto* qa = win("quickask");
  ASSERT_NE(qa, nullptr);
  wait_ready(qa);
  // The bar must really hold the focus first, as hiding it later depends on its losing it.
  ASSERT_TRUE(spin_until([&] { return qa->focused(); }, std::chrono::seconds(5)));
  EXPECT_EQ(events(qa), json::array());  // a new bar needs no event

  quarn::toggle_quick_ask(app());
  EXPECT_FALSE(qa->visible());
  quarn::toggle_quick_ask(app());
  EXPECT_EQ(win("quickask"), qa);  // shown again, not rebuilt
  EXPECT_TRUE(qa->visible());
  // Showing an existing bar again sends "quickask-shown" with a null payload, unlike the first
  // showing, where the page has just been loaded.
  ASSERT_TRUE(spin_until([&] { return events(qa).size() == 1; }));
  EXPECT_EQ(events(qa), json::parse(R"([["quickask-shown", null]])"));
  ASSERT_TRUE(spin_until([&] { return qa->focused(); }, std::chrono::seconds(5)));

  // Focus moves elsewhere: the bar goes; the main window hears it is in front.
  run_js(win("main"), "window.events.length = 0;");
  win("main")->focus();
  ASSERT_TRUE(spin_until([&] { return !qa->visible(); }, std::chrono::seconds(5)));
  // A late focus-out of the main window may still arrive first; what counts is the last word.
  ASSERT_TRUE(spin_until([&] {
    auto e = events(win("main"));
    // The emptiness check comes first because back() may not be called on an empty array.
    return !e.empty() && e.back() == json::parse(R"(["visibility", true])");
  }));
  EXPECT_EQ(events(qa).size(), 1u);  // the bar never gets "visibility"
}

TEST_F(Windows, ApprovalSheetShowsAndHides) {
  quarn::hide_approval_sheet(app());  // none yet: nothing to do
  EXPECT_EQ(win("approval"), nullptr);
  quarn::show_approval_sheet(app());
  auto* sheet = win("approval");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->visible());
  quarn::hide_approval_sheet(app());
  EXPECT_FALSE(sheet->visible());
  quarn::show_approval_sheet(app());
  // The same pointer means that hiding kept the window and showing reused it, so its page was not
  // loaded again.
  EXPECT_EQ(win("approval"), sheet);
  EXPECT_TRUE(sheet->visible());
}

TEST_F(Windows, CloseRequestsHideOrMinimiseEverythingButChatWindows) {
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "with a tray" : "without a tray");
    state().tray_present = tray;
    quarn::show_main_window(app());
    quarn::toggle_quick_ask(app());
    quarn::show_approval_sheet(app());
    testing_support::open_window("win-3");
    // Asks for a close as the title bar button would, so the program's own handling decides the
    // outcome: the main window depends on the tray, the bar and the sheet hide, and win-3 is
    // really closed.
    for (const char* label : {"main", "quickask", "approval", "win-3"}) gtk_window_close(win(label)->gtk());
    settle();
    ASSERT_NE(win("main"), nullptr);
    // Without a tray the main window is minimised (a window manager's job; under the bare
    // test display it simply stays), never hidden.
    EXPECT_EQ(win("main")->visible(), !tray);
    for (const char* label : {"quickask", "approval"}) {
      ASSERT_NE(win(label), nullptr) << label;
      EXPECT_FALSE(win(label)->visible()) << label;
    }
    EXPECT_EQ(win("win-3"), nullptr);
    // Clears the hidden windows too, so the pass without a tray builds its windows anew and does
    // not inherit the first pass's visibility.
    testing_support::close_all_windows();
  }
}

TEST_F(Windows, AppWindowEventsReachMainAndChatWindowsOnly) {
  quarn::flush_main_events(app(), state());
  quarn::toggle_quick_ask(app());
  quarn::show_approval_sheet(app());
  settle();
  // The bar and the sheet are both open at this point, yet neither counts as an anchor.
  EXPECT_EQ(quarn::pick_anchor_window(app()), nullptr);
  quarn::emit_to_app_windows(app(), "node-status", {{"tray", "connected"}});  // nobody to reach

  quarn::show_main_window(app());
  testing_support::open_window("win-1");
  testing_support::open_window("win-2");
  std::vector<fw::WebWindow*> all;
  for (const char* l : {"main", "win-1", "win-2", "quickask", "approval"}) {
    wait_ready(win(l));
    // Drops what arrived while the windows were opening and taking focus, so the exact comparisons
    // below see just the two sends that follow.
    run_js(win(l), "window.events.length = 0;");
    all.push_back(win(l));
  }
  // The broadcast also works from another thread. The join puts it ahead of the addressed event,
  // so win-2 must receive "pairing" first and "deep-link" second.
  std::thread([] { quarn::emit_to_app_windows(app(), "pairing", {{"state", "idle"}}); }).join();
  app().emit_to("win-2", "deep-link", "ferolt://chat");  // addressed: that window only
  // Win-2 is the one window that expects two events, so it is waited for; settling then gives any
  // stray event time to reach the others.
  ASSERT_TRUE(spin_until([&] { return events(win("win-2")).size() == 2; }));
  settle();
  const json pairing = json::parse(R"(["pairing", {"state": "idle"}])");
  EXPECT_EQ(events(win("main")), json::array({pairing}));
  EXPECT_EQ(events(win("win-1")), json::array({pairing}));
  EXPECT_EQ(events(win("win-2")), json::array({pairing, json::array({"deep-link", "ferolt://chat"})}));
  EXPECT_EQ(events(win("quickask")), json::array());
  EXPECT_EQ(events(win("approval")), json::array());
}

TEST_F(Windows, NavigationGoesToTheFocusedChatWindowElseTheMainWindow) {
  quarn::flush_main_events(app(), state());
  quarn::show_main_window(app());
  auto* chat = testing_support::open_window("win-2");
  wait_ready(win("main"));
  chat->focus();
  // The target is chosen by which window has the focus, so the test waits for the focus to arrive
  // before it navigates.
  ASSERT_TRUE(spin_until([&] { return chat->focused(); }, std::chrono::seconds(5)));
  run_js(win("main"), "window.events.length = 0;");
  run_js(chat, "window.events.length = 0;");

  quarn::navigate_to(app(), "devices");
  ASSERT_TRUE(spin_until([&] { return events_named(chat, "deep-link").size() == 1; }));
  EXPECT_EQ(events_named(chat, "deep-link")[0], json::parse(R"(["deep-link", "ferolt://devices"])"));

  win("main")->focus();
  ASSERT_TRUE(spin_until([&] { return win("main")->focused(); }, std::chrono::seconds(5)));
  quarn::navigate_to(app(), "settings");
  ASSERT_TRUE(spin_until([&] { return events_named(win("main"), "deep-link").size() == 1; }));
  EXPECT_EQ(events_named(win("main"), "deep-link")[0], json::parse(R"(["deep-link", "ferolt://settings"])"));
  settle();
  // Still one: the second navigation followed the focus to the main window and was not sent to the
  // chat window as well.
  EXPECT_EQ(events_named(chat, "deep-link").size(), 1u);
}

TEST_F(Windows, SubmittingAQuestionHidesTheBarAndShowsTheHiddenMainWindow) {
  quarn::flush_main_events(app(), state());
  // With a tray present, a close request hides the main window, which gives this test its starting
  // point.
  state().tray_present = true;
  quarn::show_main_window(app());
  wait_ready(win("main"));
  gtk_window_close(win("main")->gtk());  // into the tray
  ASSERT_TRUE(spin_until([&] { return !win("main")->visible(); }));
  quarn::toggle_quick_ask(app());
  run_js(win("main"), "window.events.length = 0;");

  quarn::submit_quick_ask(app(), "What is on today?");
  // Both visibility changes are checked without waiting, since they are made before
  // submit_quick_ask returns. The event has to cross to the page and is polled for.
  EXPECT_FALSE(win("quickask")->visible());
  EXPECT_TRUE(win("main")->visible());
  ASSERT_TRUE(spin_until([&] { return events_named(win("main"), "quick-ask").size() == 1; }));
  settle();
  EXPECT_EQ(events_named(win("main"), "quick-ask"), json::parse(R"([["quick-ask", {"text": "What is on today?"}]])"));
}

TEST(WindowQueries, LabelsAndSizes) {
  // The match is exact and case-sensitive: "win-12" with two digits counts, while "Main", "window"
  // and the empty label do not.
  for (auto [label, app_window] : {std::pair{"main", true}, {"win-1", true}, {"win-12", true}, {"quickask", false},
                                   {"approval", false}, {"Main", false}, {"window", false}, {"", false}})
    EXPECT_EQ(quarn::is_app_window(label), app_window) << label;

  using Size = std::pair<double, double>;
  EXPECT_EQ(quarn::logical_size(fw::MonitorInfo{2880, 1800, 2}), Size(1440, 900));
  EXPECT_EQ(quarn::logical_size(fw::MonitorInfo{1366, 768, 1}), Size(1366, 768));
  // Each side is divided by the scale and not rounded: 3000 / 1.5 is 2000, and 2000 / 1.5 stays at
  // about 1333.33.
  EXPECT_EQ(quarn::logical_size(fw::MonitorInfo{3000, 2000, 1.5}), Size(2000, 2000.0 / 1.5));
  // Without a monitor the size falls back to 1440 by 900, so callers still get a usable, non-zero
  // size.
  EXPECT_EQ(quarn::logical_size(std::nullopt), Size(1440, 900));
  EXPECT_EQ(quarn::primary_monitor_logical_size(testing_support::test_app()), Size(1920, 1080));
}
