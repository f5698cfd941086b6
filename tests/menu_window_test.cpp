// The application menu in real windows: its structure and accelerators as GTK shows them, and
// what choosing each item does, through the real menu items, key presses and tray menu clicks.
#include "lib/menu.h"

#include <gtest/gtest.h>

#include <thread>

#include "chatwin.h"
#include "fakes/node/harness.h"
#include "lib/handlers.h"
#include "state.h"
#include "support/dbus_menu.h"
#include "support/failure_text.h"
#include "support/recording_services.h"
#include "support/sni_watcher.h"
#include "support/window_harness.h"
#include "tray.h"
#include "windows.h"

using nlohmann::json;
using testing_support::run_js;
using testing_support::spin_until;
using namespace std::chrono_literals;

// From gdkx.h, whose X11 macros clash with the test framework's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

fw::App& app() { return testing_support::test_app(); }
quarn::AppState& state() { return *quarn::app_state(); }
fw::WebWindow* win(std::string_view label) { return app().window(label); }

testing_support::RecordingServices* services = nullptr;
fake_node::TempHome* node_home = nullptr;
// What the update check answers; the tests set it.
std::mutex check_mutex;
quarn::CheckResult check_answer = std::optional<quarn::UpdateInfo>{};

void settle(std::chrono::milliseconds d = 150ms) { spin_until([] { return false; }, d); }

json events_named(fw::WebWindow* w, const std::string& name) {
  json out = json::array();
  for (auto& e : run_js(w, "return window.events;"))
    if (e[0] == name) out.push_back(e[1]);
  return out;
}

void wait_loaded(fw::WebWindow* w) {
  ASSERT_TRUE(spin_until([&] { return testing_support::page_listens(w); })) << w->label();
}

// The main window, shown, loaded and reporting ready.
fw::WebWindow* ready_main() {
  quarn::show_main_window(app());
  auto* m = win("main");
  if (!m) return nullptr;
  wait_loaded(m);
  quarn::flush_main_events(app(), state());
  return m;
}

// A click on an item of the window's menu bar: what GTK does when the pointer releases on it.
void choose(fw::WebWindow* w, std::string_view submenu, std::string_view item) {
  ASSERT_NE(w->menu_bar(), nullptr) << w->label();
  GtkWidget* it = fw::menu::find_item(w->menu_bar(), submenu, item);
  ASSERT_NE(it, nullptr) << submenu << " > " << item;
  gtk_menu_item_activate(GTK_MENU_ITEM(it));
}

// A key pressed and released on the focused window, through the X server's test extension as
// from a real keyboard. keys in xdotool's names ("ctrl+shift+o").
void press(fw::WebWindow* w, const std::string& keys) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->gtk()));
  ASSERT_NE(gw, nullptr);
  const std::string xid = std::to_string(gdk_x11_window_get_xid(gw));
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + xid + " key --clearmodifiers " + keys).c_str()), 0)
      << "xdotool is needed (scripts/bootstrap installs it)";
  settle(150ms);
}

std::string shown(const fw::menu::ShownEntry& e) {
  if (e.separator) return "-";
  std::string s = e.label;
  if (!e.accelerator.empty()) s += " [" + e.accelerator + "]";
  if (!e.sensitive) s += " (off)";
  return s;
}

TEST(Accelerator, ParsesTheMenuSyntaxAndRejectsTheRest) {
  using fw::menu::Accelerator;
  const unsigned ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK;
  const std::vector<std::pair<std::string, std::optional<Accelerator>>> cases = {
      {"CmdOrCtrl+,", Accelerator{GDK_KEY_comma, ctrl}},
      {"CmdOrCtrl+Shift+O", Accelerator{GDK_KEY_o, ctrl | shift}},
      {"commandorcontrol+q", Accelerator{GDK_KEY_q, ctrl}},
      {"Alt+F4", Accelerator{GDK_KEY_F4, GDK_MOD1_MASK}},
      {"Super+Space", Accelerator{GDK_KEY_space, GDK_SUPER_MASK}},
      {"Ctrl+Plus", Accelerator{GDK_KEY_plus, ctrl}},
      {"Ctrl++", Accelerator{GDK_KEY_plus, ctrl}},
      {"F11", Accelerator{GDK_KEY_F11, 0}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"Ctrl+Q+W", std::nullopt},
      {"F25", std::nullopt},
      {"F0", std::nullopt},
      {"F1x", std::nullopt},
      {"Ctrl+\u00e9", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(fw::menu::parse_accelerator(text), want) << text;
}

class AppMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (services) return;  // once per program: the menu is set for good
    quarn::install_handlers(app());
    static fake_node::TempHome home("menu-node");  // removed when the program ends
    node_home = &home;
    services = new testing_support::RecordingServices();
    services->log_folder = node_home->path() / "logs";
    auto owned = std::make_unique<quarn::AppState>();
    owned->node_config = quarn::NodeConfig::with_api_base(node_home->path(), std::nullopt);
    owned->log_dir = node_home->path() / "logs";
    owned->services = testing_support::lent(*services);
    quarn::register_app_state(std::move(owned));

    quarn::MenuEnv env;
    env.check_update = [] {
      std::lock_guard lk(check_mutex);
      return check_answer;
    };
    env.running = *quarn::util::SemVer::parse("27.3.1-beta.2+build.7");
    env.site_host = "quarn.ai";
    ASSERT_TRUE(quarn::install_app_menu(app(), state(), env));
  }
  void SetUp() override { services->clear(); }
  void TearDown() override { testing_support::close_all_windows(); }
};

TEST_F(AppMenu, MenuBarShowsSevenSubmenusWithTheirItemsAndAccelerators) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Quarn AI",
       {"About Quarn AI", "-", "Settings… [Ctrl+,]", "Check for updates", "-", "Services (off)", "Hide",
        "Hide Others (off)", "-", "Quit Quarn AI [Ctrl+Q]"}},
      {"File", {"New Window [Ctrl+N]", "New chat [Shift+Ctrl+O]", "Quick Ask", "-", "Close Window [Ctrl+W]"}},
      {"Edit",
       {"Undo [Ctrl+Z]", "Redo [Shift+Ctrl+Z]", "-", "Cut [Ctrl+X]", "Copy [Ctrl+C]", "Paste [Ctrl+V]",
        "Select All [Ctrl+A]"}},
      {"Go", {"Chat [Ctrl+1]", "Connections [Ctrl+2]", "Payments [Ctrl+3]", "Devices [Ctrl+4]", "Settings [Ctrl+5]"}},
      {"View", {"Reload [Ctrl+R]", "Toggle Full Screen (off)"}},
      {"Window", {"Minimize [Ctrl+M]", "Zoom", "-", "Bring All to Front (off)", "-", "Show Quarn AI"}},
      {"Help", {"Open the log folder"}},
  };
  auto check = [&](fw::WebWindow* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->menu_bar(), nullptr) << w->label();
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const auto& sub : fw::menu::describe_bar(w->menu_bar())) {
      EXPECT_TRUE(sub.sensitive) << sub.label;
      std::vector<std::string> entries;
      for (const auto& e : sub.entries) entries.push_back(shown(e));
      got.emplace_back(sub.label, entries);
    }
    EXPECT_EQ(got, expected) << w->label();
  };
  quarn::show_main_window(app());
  check(win("main"));
  // Chat windows carry the same menu; the Quick Ask bar and the approval sheet carry none.
  quarn::open_new_chat_window(app());
  std::string chat;
  for (auto& l : app().labels())
    if (l.starts_with("win-")) chat = l;
  check(win(chat));
  quarn::toggle_quick_ask(app());
  quarn::show_approval_sheet(app());
  EXPECT_EQ(win("quickask")->menu_bar(), nullptr);
  EXPECT_EQ(win("approval")->menu_bar(), nullptr);

  // The menu is the application's for good: it is not replaced.
  EXPECT_EQ(testing_support::failure_text(app().set_menu(fw::menu::Menu{})), "the application menu is set already");
}

TEST_F(AppMenu, AcceleratorsRaiseTheirItemsIds) {
  auto* m = ready_main();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(m->gtk())); }));
  std::vector<std::string> raised;
  app().on_menu_event([&](const std::string& id) { raised.push_back(id); });

  const std::vector<std::pair<std::string, std::string>> keys = {
      {"ctrl+1", "go-chat"},      {"ctrl+2", "go-connections"}, {"ctrl+3", "go-payments"}, {"ctrl+4", "go-devices"},
      {"ctrl+5", "go-settings"},  {"ctrl+comma", "settings"},   {"ctrl+n", "newwindow"},   {"ctrl+shift+o", "newchat"},
      {"ctrl+r", "reload"},       {"ctrl+q", "quit"},
      // Not accelerators of own items: nothing is raised.
      {"ctrl+o", ""},             {"ctrl+c", ""},               {"ctrl+6", ""},
  };
  for (const auto& [key, id] : keys) {
    raised.clear();
    press(m, key);
    const auto expected = id.empty() ? std::vector<std::string>{} : std::vector<std::string>{id};
    // A loaded machine can deliver the key after press() has settled.
    if (!id.empty()) spin_until([&] { return !raised.empty(); }, std::chrono::seconds(5));
    EXPECT_EQ(raised, expected) << key;
  }
  app().on_menu_event([](const std::string& id) { quarn::on_menu_event(app(), id); });
}

TEST_F(AppMenu, NavigationItemsSendTheRouteToTheMainWindow) {
  auto* m = ready_main();
  ASSERT_NE(m, nullptr);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Go", "Chat", "chat"},         {"File", "New chat", "chat"},         {"Go", "Connections", "connections"},
      {"Go", "Payments", "payments"}, {"Go", "Devices", "devices"},         {"Go", "Settings", "settings"},
      {"Quarn AI", "Settings…", "settings"},
  };
  json want = json::array();
  for (const auto& [submenu, item, route] : cases) {
    choose(m, submenu, item);
    want.push_back("ferolt://" + route);
    ASSERT_TRUE(spin_until([&] { return events_named(m, "deep-link").size() == want.size(); })) << item;
  }
  EXPECT_EQ(events_named(m, "deep-link"), want);
}

TEST_F(AppMenu, WindowItemsOpenShowAndToggleWindows) {
  auto* m = ready_main();
  ASSERT_NE(m, nullptr);

  // Show: a hidden main window comes back.
  m->hide();
  choose(m, "Window", "Show Quarn AI");
  EXPECT_TRUE(m->visible());

  // New Window: a chat window without a chat, with its own menu.
  choose(m, "File", "New Window");
  std::string chat;
  for (auto& l : app().labels())
    if (l.starts_with("win-")) chat = l;
  ASSERT_FALSE(chat.empty());
  EXPECT_NE(win(chat)->menu_bar(), nullptr);

  // Quick Ask: shown, then hidden by the same item.
  choose(m, "File", "Quick Ask");
  ASSERT_NE(win("quickask"), nullptr);
  EXPECT_TRUE(win("quickask")->visible());
  choose(m, "File", "Quick Ask");
  EXPECT_FALSE(win("quickask")->visible());

  // Close Window asks the window; without a tray the main window is kept, minimized.
  choose(m, "File", "Close Window");
  settle();
  EXPECT_EQ(win("main"), m);
  // A chat window's Close Window really closes it.
  choose(win(chat), "File", "Close Window");
  EXPECT_TRUE(spin_until([&] { return win(chat) == nullptr; }));

  // About carries no about box: nothing opens, no action runs.
  const auto labels = app().labels();
  choose(m, "Quarn AI", "About Quarn AI");
  settle();
  EXPECT_EQ(app().labels(), labels);
  EXPECT_TRUE(services->calls().empty());

  // Hide hides where the tray brings the window back; without one it minimises (a window
  // manager's job; under the bare test display the window simply stays).
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "with a tray" : "without a tray");
    state().tray_present = tray;
    m->show();
    choose(m, "Quarn AI", "Hide");
    settle();
    EXPECT_EQ(m->visible(), !tray);
  }
  state().tray_present = false;
}

TEST_F(AppMenu, ReloadLogsAndEditingActOnTheirTargets) {
  auto* m = ready_main();
  ASSERT_NE(m, nullptr);

  // Reload: the main page loads again.
  run_js(m, "window.__before = true;");
  choose(m, "View", "Reload");
  EXPECT_TRUE(spin_until([&] { return run_js(m, "return window.__before === undefined;") == true; }));
  wait_loaded(m);

  // The log folder goes to the system opener.
  choose(m, "Help", "Open the log folder");
  auto opened = services->calls_named("open_path");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].args, json((node_home->path() / "logs").string()));

  // Select All and Copy act on the window's page.
  run_js(m, "document.body.textContent = 'menu copy check';");
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(cb, "before", -1);
  choose(m, "Edit", "Select All");
  EXPECT_TRUE(spin_until([&] { return run_js(m, "return String(document.getSelection());") == "menu copy check"; }));
  choose(m, "Edit", "Copy");
  std::string copied;
  EXPECT_TRUE(spin_until([&] {
    gchar* t = gtk_clipboard_wait_for_text(cb);
    copied = t ? t : "";
    g_free(t);
    return copied == "menu copy check";
  }, 5s)) << copied;
}

TEST_F(AppMenu, UpdateCheckShowsTheMainWindowAndTellsTheOutcome) {
  struct Case {
    quarn::CheckResult answer;
    std::optional<std::pair<std::string, std::string>> notice;
    std::optional<std::string> event;
  };
  const std::vector<Case> cases = {
      {std::optional<quarn::UpdateInfo>{},
       std::pair<std::string, std::string>{"Quarn AI is up to date", "You have the latest version (27.3.1)."},
       std::nullopt},
      {std::unexpected(std::string("Could not reach the update server: timeout")),
       std::pair<std::string, std::string>{"Couldn\u2019t check for updates",
                                           "Try again later, or download the latest Quarn AI from quarn.ai."},
       std::nullopt},
      {std::optional<quarn::UpdateInfo>{quarn::UpdateInfo{"27.4.0", "notes"}}, std::nullopt, "27.4.0"},
  };
  quarn::show_main_window(app());
  for (const auto& c : cases) {
    services->clear();
    {
      std::lock_guard lk(check_mutex);
      check_answer = c.answer;
    }
    win("main")->hide();
    choose(win("main"), "Quarn AI", "Check for updates");
    EXPECT_TRUE(win("main")->visible());
    if (c.notice) {
      ASSERT_TRUE(services->wait_for("notify"));
      EXPECT_EQ(services->calls_named("notify")[0].args, json({{"title", c.notice->first}, {"body", c.notice->second}}));
    } else {
      ASSERT_TRUE(services->wait_for("emit_to_main"));
      EXPECT_EQ(services->calls_named("emit_to_main")[0].args, json({{"event", "update-available"}, {"payload", *c.event}}));
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(services->count("notify"), 0u);
    }
  }
}

// --- the tray menu's items, clicked over D-Bus ----------------------------------------------

class TrayMenuActions : public AppMenu {
 protected:
  static void SetUpTestSuite() {
    AppMenu::SetUpTestSuite();
    watcher = new testing_support::SniWatcher(true);
    ASSERT_TRUE(quarn::install_tray(app(), state()));
    state().tray_present.store(true);
  }
  void TearDown() override {
    AppMenu::TearDown();
    quarn::set_tray_next(app(), std::nullopt, std::nullopt);
  }

  static std::string service() {
    auto items = watcher->items();
    return items.empty() ? "" : items.back();
  }
  // Waits until the tray menu shows the item enabled, then clicks it.
  static void click(const std::string& label) {
    int id = -1;
    ASSERT_TRUE(spin_until([&] {
      for (const auto& item : testing_support::dbus_menu_items(service()))
        if (item.label == label && item.enabled) id = item.id;
      return id >= 0;
    }, 10s)) << label;
    ASSERT_TRUE(testing_support::dbus_menu_click(service(), id)) << label;
  }
  static nlohmann::ordered_json snapshot(const std::string& tray, bool reachable) {
    return {{"helper", "running"}, {"paired", true}, {"reachable", reachable}, {"revoked", false},
            {"approvals", 0},      {"tray", tray},   {"status", nullptr},      {"link", nullptr}};
  }

  static inline testing_support::SniWatcher* watcher = nullptr;
};

TEST_F(TrayMenuActions, StopAndResumeAskTheHelper) {
  fake_node::Helper helper(node_home->path());
  auto ops = [] {
    std::vector<std::string> out;
    for (auto& r : node_home->requests()) out.push_back(json::parse(r.value("raw", "{}")).value("op", ""));
    return out;
  };
  quarn::refresh_tray(app(), snapshot("connected", true));
  click("Emergency stop");
  ASSERT_TRUE(spin_until([&] { return ops().size() == 1; }, 10s));
  EXPECT_EQ(ops(), std::vector<std::string>{"stop"});

  quarn::refresh_tray(app(), snapshot("paused", true));
  click("Turn computer control back on");
  ASSERT_TRUE(spin_until([&] { return ops().size() == 2; }, 10s));
  EXPECT_EQ(ops()[1], "resume");
  settle(300ms);
  EXPECT_EQ(services->count("notify"), 0u);  // it worked: nothing to say
  EXPECT_EQ(win("main"), nullptr);
}

TEST_F(TrayMenuActions, FailedResumeTellsTheUserAndOpensDevices) {
  ready_main();
  quarn::refresh_tray(app(), snapshot("paused", false));
  click("Turn computer control back on");  // no helper runs
  ASSERT_TRUE(services->wait_for("notify"));
  EXPECT_EQ(services->calls_named("notify")[0].args,
            json({{"title", "Computer control is still off"}, {"body", "The Quarn AI helper is not running."}}));
  EXPECT_TRUE(spin_until([] { return events_named(win("main"), "deep-link") == json::array({"ferolt://devices"}); }));

  // A stop without a helper goes unnoticed.
  services->clear();
  quarn::refresh_tray(app(), snapshot("connected", true));
  click("Emergency stop");
  settle(500ms);
  EXPECT_TRUE(services->calls().empty());
}

TEST_F(TrayMenuActions, PageItemsAndTheNextMeeting) {
  auto* m = ready_main();
  ASSERT_NE(m, nullptr);
  quarn::refresh_tray(app(), snapshot("connected", true));
  json want = json::array();
  auto expect_route = [&](const std::string& label, const std::string& route) {
    click(label);
    want.push_back("ferolt://" + route);
    EXPECT_TRUE(spin_until([&] { return events_named(m, "deep-link") == want; })) << label;
  };
  expect_route("This computer…", "devices");
  expect_route("Open Calendar", "calendar");
  expect_route("Automations", "automations");

  // A meeting without a join link opens the calendar.
  quarn::set_tray_next(app(), "Stand-up", std::nullopt);
  expect_route("Next: Stand-up", "calendar");

  // With a link the link opens, and nothing navigates; a refused link is only logged.
  quarn::set_tray_next(app(), "Design review", "https://meet.example/x");
  click("Next: Design review · Join");
  ASSERT_TRUE(services->wait_for("open_url"));
  EXPECT_EQ(services->calls_named("open_url")[0].args, json("https://meet.example/x"));
  services->open_error = "That kind of link can't be opened from here.";
  click("Next: Design review · Join");
  ASSERT_TRUE(services->wait_for("open_url", 2));
  settle(300ms);
  services->open_error.reset();
  EXPECT_EQ(events_named(m, "deep-link"), want);

  // "Open Quarn AI" brings the main window back.
  m->hide();
  click("Open Quarn AI");
  EXPECT_TRUE(spin_until([&] { return m->visible(); }));
}

}  // namespace
