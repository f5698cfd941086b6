// Setup in its own process for each kind of start: the order of its steps, the state it
// registers, the helper files it reads and writes, and which windows it opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/setup.h"
#include "state.h"
#include "support/self_process.h"
#include "support/window_harness.h"
#include "windows.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Names the app's folder below the data home. The parent puts the "signed-out" marker in this
// folder and the child passes the same text to setup, so both must use this constant.
constexpr const char* kId = "dev.ferolt.desktop.setuptest";

// Hooks that record their calls, with what each saw of the program at that moment.
struct Recorder {
  std::vector<std::string> calls;
  std::optional<quarn::SupervisorConfig> supervisor;
  // Each starts as the opposite of what the normal start expects, so a hook that never ran fails
  // its check instead of passing by default.
  bool state_before_menu = false, main_before_links = true, main_before_restore = false;
  bool tray_answer = false;

  // The hooks hold a pointer to this recorder, so it has to outlive every call to them. None does
  // the real work, which keeps menus, pollers and update checks out of the test.
  quarn::SetupHooks hooks() {
    quarn::SetupHooks h;
    h.apply_chosen_server = [this](fw::App&, const quarn::ServerChoice&) -> std::expected<void, std::string> {
      calls.push_back("apply_chosen_server");
      return {};
    };
    // Keeps the configuration for later checks and returns an empty handle, so no supervisor runs.
    h.spawn_supervisor = [this](quarn::SupervisorConfig c, quarn::SupStateListener) {
      calls.push_back("spawn_supervisor");
      supervisor = c;
      return quarn::SupervisorHandle();
    };
    h.install_menu = [this](fw::App&, quarn::AppState&) -> std::expected<void, std::string> {
      calls.push_back("install_menu");
      state_before_menu = quarn::app_state() != nullptr;
      return {};
    };
    h.install_tray = [this](fw::App&, quarn::AppState&) {
      calls.push_back("install_tray");
      return tray_answer;
    };
    // Makes the hooks that have nothing to note but their name. The name is kept as a pointer,
    // which is enough for the string literals passed below.
    auto record = [this](const char* name) {
      return [this, name](fw::App&, quarn::AppState&) { calls.push_back(name); };
    };
    h.register_shortcuts = record("register_shortcuts");
    h.handle_launch_links = [this](fw::App& app, quarn::AppState&) {
      calls.push_back("handle_launch_links");
      main_before_links = app.window("main") != nullptr;
    };
    h.register_notification_action = record("register_notification_action");
    h.spawn_poller = record("spawn_poller");
    h.start_update_loop = record("start_update_loop");
    h.repair_launch_at_login = record("repair_launch_at_login");
    h.restore_chat_windows = [this](fw::App& app, quarn::AppState&) {
      calls.push_back("restore_chat_windows");
      main_before_restore = app.window("main") != nullptr;
    };
    return h;
  }
};

quarn::Context test_context() {
  quarn::Context ctx;
  ctx.identifier = kId;
  ctx.version_text = "26.1203.1006";
  return ctx;
}

// Both folders come from variables that the parent sets for the child runs. They must not be
// called elsewhere: std::getenv gives null for an unset variable, and a path cannot be built from
// that.
fs::path data_root() { return std::getenv("XDG_DATA_HOME"); }
fs::path helper_home() { return std::getenv("AMBREL_NODE_HOME"); }

// The loading state is asked first, so the script does not run while the page is still being
// replaced. The path then shows that the front end was loaded and not an error page or a blank
// one.
bool page_loaded(fw::WebWindow* w) {
  return !webkit_web_view_is_loading(w->view()) &&
         testing_support::run_js(w, "return location.pathname;") == "/index.html";
}

}  // namespace

// --- the child runs ----------------------------------------------------------------------

TEST(SetupChild, DISABLED_NormalStart) {
  // The DISABLED_ prefix keeps the child tests out of a plain run, where the folders and variables
  // they need are not prepared. EachKindOfStart runs each by name in a new process, because the
  // registered state belongs to the whole process.
  auto& app = testing_support::test_app();
  auto ctx = test_context();
  quarn::LaunchValues launch;
  launch.environment = quarn::environment_from_env();
  launch.server_choice = quarn::ServerChoice{"https://ai.example.org", "https://ai.example.org/api",
                                             "https://ai.example.org/edge", "https://ai.example.org"};

  // A chosen server that cannot be applied stops setup before anything else happens.
  Recorder failing;
  auto hooks = failing.hooks();
  // Replaces one hook and leaves the others recording, so an empty list of calls proves that none
  // of them was reached.
  hooks.apply_chosen_server = [](fw::App&, const quarn::ServerChoice&) -> std::expected<void, std::string> {
    return std::unexpected("capability refused");
  };
  auto failed = quarn::setup(app, ctx, launch, hooks);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "capability refused");
  EXPECT_TRUE(failing.calls.empty());
  // The failed setup must not leave a state registered. The second setup, in the same process,
  // registers its own.
  EXPECT_EQ(quarn::app_state(), nullptr);

  Recorder rec;
  rec.tray_answer = true;  // a tray, but not started minimised: the window opens anyway
  ASSERT_TRUE(quarn::setup(app, ctx, launch, rec.hooks()));
  // The whole sequence is compared, so a step that is missing, doubled or moved fails here. The
  // flags below add what each step could already rely on.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"apply_chosen_server", "spawn_supervisor", "install_menu",
                                                 "install_tray", "register_shortcuts", "handle_launch_links",
                                                 "register_notification_action", "spawn_poller",
                                                 "start_update_loop", "repair_launch_at_login",
                                                 "restore_chat_windows"}));
  EXPECT_TRUE(rec.state_before_menu);
  EXPECT_FALSE(rec.main_before_links);  // links of the launch come before the first window
  EXPECT_TRUE(rec.main_before_restore);

  ASSERT_TRUE(rec.supervisor);
  EXPECT_EQ(rec.supervisor->node.home, helper_home());
  // The chosen server does not change the address that the helper talks to.
  EXPECT_EQ(rec.supervisor->node.api_base, "https://api.quarn.ai");
  EXPECT_EQ(rec.supervisor->log_path, data_root() / kId / "logs" / "node.log");
  EXPECT_FALSE(rec.supervisor->signed_in);  // the "signed-out" marker was there

  quarn::AppState& s = *quarn::app_state();
  EXPECT_EQ(s.log_dir, data_root() / kId / "logs");
  EXPECT_EQ(s.node_config.home, helper_home());
  EXPECT_EQ(s.server_choice, launch.server_choice);
  EXPECT_EQ(s.environment.env_name, quarn::env_names::production);
  // Follows the answer of the install_tray hook, which is true here.
  EXPECT_TRUE(s.tray_present.load());
  EXPECT_FALSE(s.main_ready.load());

  // A paired helper home is marked as set up.
  EXPECT_TRUE(fs::exists(helper_home() / "setup-done"));

  // The main window opens on the front end.
  auto* main = app.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->visible());
  // The page loads while the main loop runs, so this has to spin and cannot check once.
  ASSERT_TRUE(testing_support::spin_until([&] { return page_loaded(main); }));
}

TEST(SetupChild, DISABLED_MinimizedWithTray) {
  auto& app = testing_support::test_app();
  quarn::LaunchValues launch;
  launch.environment = quarn::environment_from_env();
  launch.minimized = true;
  Recorder rec;
  rec.tray_answer = true;
  ASSERT_TRUE(quarn::setup(app, test_context(), launch, rec.hooks()));
  EXPECT_TRUE(quarn::app_state()->tray_present.load());
  // With a tray to come back through, a minimised start opens no window at all, and the saved chat
  // windows are not restored either.
  EXPECT_TRUE(app.labels().empty());
  EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "restore_chat_windows"), 0);
  // The parent wrote no "signed-out" marker for this start, and a missing marker counts as signed
  // in.
  EXPECT_TRUE(rec.supervisor->signed_in);
  EXPECT_FALSE(fs::exists(helper_home() / "setup-done"));  // an empty helper home

  // Events wait for the main window until the user opens it from the tray.
  quarn::emit_to_main(app, "deep-link", "ferolt://chat");
  // The condition is never true, so this just runs the loop for 200 ms, time for a window opened
  // by mistake to appear.
  testing_support::spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(app.labels().empty());
  // The event is kept, not dropped, while there is no main window to receive it.
  EXPECT_EQ(quarn::app_state()->pending_events.get().size(), 1u);
  // No main window exists yet, so this has to create it and not just raise it.
  quarn::show_main_window(app);
  ASSERT_NE(app.window("main"), nullptr);
  EXPECT_TRUE(app.window("main")->visible());
}

TEST(SetupChild, DISABLED_MinimizedWithoutTray) {
  auto& app = testing_support::test_app();
  quarn::LaunchValues launch;
  launch.environment = quarn::environment_from_env();
  launch.minimized = true;
  Recorder rec;
  rec.tray_answer = true;  // would make one, but QUARN_NO_TRAY is set (empty)
  ASSERT_TRUE(quarn::setup(app, test_context(), launch, rec.hooks()));
  // The hook is not even asked, so its prepared answer of true has no effect.
  EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "install_tray"), 0);
  EXPECT_FALSE(quarn::app_state()->tray_present.load());
  // Without a tray a window that stayed closed would leave the user no way in, so the minimised
  // flag is overruled and the rest goes on as in a normal start.
  ASSERT_NE(app.window("main"), nullptr);
  EXPECT_TRUE(app.window("main")->visible());
  EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "restore_chat_windows"), 1);
}

// --- the program's own hooks ---------------------------------------------------------------

// Every part of the program's setup is there: an empty hook is a step setup silently skips.
TEST(Setup, TheProgramsOwnHooksAreAllSet) {
  // A hook added to SetupHooks must be added here too.
  static_assert(sizeof(quarn::SetupHooks) == 11 * sizeof(std::function<void()>));
  // The size check above works because std::function takes the same room for every signature. Its
  // 11 matches the eleven rows below, so both change together.
  const auto h = quarn::default_setup_hooks();
  // Converting a hook to bool asks only whether it is set. None of the real steps is run.
  const std::pair<const char*, bool> hooks[] = {
      {"apply_chosen_server", bool(h.apply_chosen_server)},
      {"spawn_supervisor", bool(h.spawn_supervisor)},
      {"install_menu", bool(h.install_menu)},
      {"install_tray", bool(h.install_tray)},
      {"register_shortcuts", bool(h.register_shortcuts)},
      {"handle_launch_links", bool(h.handle_launch_links)},
      {"register_notification_action", bool(h.register_notification_action)},
      {"spawn_poller", bool(h.spawn_poller)},
      {"start_update_loop", bool(h.start_update_loop)},
      {"repair_launch_at_login", bool(h.repair_launch_at_login)},
      {"restore_chat_windows", bool(h.restore_chat_windows)},
  };
  for (auto [name, set] : hooks) EXPECT_TRUE(set) << name;
}

// --- the parent ------------------------------------------------------------------------------

TEST(Setup, EachKindOfStart) {
  // What the parent prepares before each child starts. The child tests rely on these values
  // without checking them, so a changed flag needs a look at the matching test.
  struct Start {
    const char* child;
    bool paired, signed_out, no_tray;
  };
  const Start starts[] = {
      {"SetupChild.DISABLED_NormalStart", true, true, false},
      {"SetupChild.DISABLED_MinimizedWithTray", false, false, false},
      {"SetupChild.DISABLED_MinimizedWithoutTray", false, false, true},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.child);
    // A new root for each start, so the tokens and marker of one cannot change the result of the
    // next.
    fs::path root = testing_support::make_temp_dir("quarn-setup");
    fs::path home = root / "helper";
    fs::create_directories(home);
    // Makes the helper home count as paired, which is why the normal start finds "setup-done"
    // there and the start with an empty home does not.
    if (s.paired) std::ofstream(home / "tokens.json") << "{}";
    if (s.signed_out) {
      fs::create_directories(root / "data" / kId);
      // Has to be in place before the child starts, since setup reads it to decide whether the
      // supervisor begins signed in.
      std::ofstream(root / "data" / kId / "signed-out") << "1\n";
    }
    std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (root / "data").string()},
                                              {"AMBREL_NODE_HOME", home.string()}};
    // Set but empty on purpose: the presence of the variable turns the tray off, not its value.
    if (s.no_tray) env["QUARN_NO_TRAY"] = "";
    auto r = testing_support::run_self(s.child, env);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The exit code alone is not enough: a run whose filter matches no test can also end with 0,
    // for instance after a child test was renamed. This line proves that one test really ran.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
  }
}
