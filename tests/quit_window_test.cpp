// Quitting: the stop reason, the supervisor's shutdown, the bounded wait for the helper and
// the exit code, and the program living on when its windows go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/runtime.h"
#include "lib/handlers.h"
#include "services.h"
#include "shutdown.h"
#include "state.h"
#include "support/recording_services.h"
#include "support/self_process.h"
#include "support/test_site.h"
#include "util/clock.h"
#include "util/files.h"
#include "windows.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quarn::SupCmd;
using quarn::SupState;

namespace {

json read_json(const fs::path& p) {
  auto text = quarn::util::read_file(p);
  return text ? json::parse(*text, nullptr, false) : json();
}

// A clock whose every sleep passes in an instant and may change the world.
class SteppingClock final : public quarn::util::Clock {
 public:
  quarn::util::ManualClock inner;
  std::function<void()> on_sleep;
  int sleeps = 0;
  Steady::time_point now() const override { return inner.now(); }
  System::time_point wall_now() const override { return inner.wall_now(); }
  void sleep_for(Steady::duration d) override {
    ++sleeps;
    inner.sleep_for(d);
    if (on_sleep) on_sleep();
  }
};

// shutdown_helper with the state's services reading this clock.
void shutdown_on(fw::App& app, quarn::util::Clock& clock, quarn::StopReason reason) {
  testing_support::RecordingServices services;
  services.other_clock = &clock;
  quarn::app_state()->services = testing_support::lent(services);
  quarn::shutdown_helper(app, reason);
  quarn::app_state()->services.reset();
}

std::vector<SupCmd> drain(const quarn::SupervisorHandle& h) {
  std::vector<SupCmd> out;
  while (auto c = h.receive(std::chrono::milliseconds(0))) out.push_back(*c);
  return out;
}

}  // namespace

// The helper's side of a quit, against a supervisor the test plays.
class ShutdownHelper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home() = testing_support::make_temp_dir("quarn-quit-home");
    auto s = std::make_unique<quarn::AppState>();
    s->node_config.home = home();
    s->supervisor_handle = handle();
    quarn::register_app_state(std::move(s));
  }
  static fs::path& home() {
    static fs::path h;
    return h;
  }
  static quarn::SupervisorHandle& handle() {
    static quarn::SupervisorHandle h;
    return h;
  }
  void SetUp() override {
    drain(handle());
    fs::remove(home() / "stop-reason.json");
  }
  fw::App& app() {
    static fw::App a(fw::AppOptions{.app_id = "dev.ferolt.desktop.quitunit", .unique = false});
    return a;
  }
};

TEST_F(ShutdownHelper, WaitsUntilTheHelperStopsOrSixSecondsPass) {
  struct Case {
    const char* name;
    int stops_after_sleeps;  // -1: never
    std::chrono::milliseconds waited;
  };
  const Case cases[] = {
      {"already stopped", 0, std::chrono::milliseconds(0)},
      {"stops after 300 ms", 6, std::chrono::milliseconds(300)},
      {"never stops", -1, std::chrono::milliseconds(6000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drain(handle());
    handle().set_state(c.stops_after_sleeps == 0 ? SupState::Stopped : SupState::Running);
    SteppingClock clock;
    clock.on_sleep = [&] {
      if (clock.sleeps == c.stops_after_sleeps) handle().set_state(SupState::Stopped);
    };
    shutdown_on(app(), clock, quarn::StopReason::AppRestarted);
    EXPECT_EQ(clock.inner.slept(), c.waited);
    EXPECT_EQ(drain(handle()), std::vector<SupCmd>{SupCmd::Shutdown});
    json reason = read_json(home() / "stop-reason.json");
    EXPECT_EQ(reason["reason"], "app_restarted");
    EXPECT_DOUBLE_EQ(reason["at"].get<double>(), 1'700'000'000.0);  // the clock's wall time
  }
}

TEST_F(ShutdownHelper, AMissingHomeOrAGoneSupervisorDoNotStopTheQuit) {
  quarn::app_state()->supervisor_handle.close();  // the supervisor has left its loop
  quarn::app_state()->supervisor_handle.set_state(SupState::Running);
  fs::path real = home();
  quarn::app_state()->node_config.home = real / "missing";
  quarn::util::ManualClock clock;
  shutdown_on(app(), clock, quarn::StopReason::AppQuit);
  quarn::app_state()->node_config.home = real;
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(6000));
  EXPECT_FALSE(fs::exists(real / "missing"));  // the home is not created
}

// --- whole-process runs --------------------------------------------------------------------

namespace {

// The program's loop with the handlers, an app state whose helper never stops, and `act`
// run once the loop is up. Writes what it saw to $QUIT_REPORT and exits with run's code.
[[noreturn]] void run_program(const std::function<void(fw::App&)>& act) {
  static fw::BuiltinAssets assets(test_site);
  fs::path home = std::getenv("QUIT_HOME");
  fw::App app(fw::AppOptions{.app_id = "dev.ferolt.desktop.quittest", .unique = false, .assets = &assets});
  quarn::install_handlers(app);
  quarn::SupervisorHandle handle;
  handle.set_state(SupState::Running);
  quarn::util::ManualClock clock;
  json report = json::object();
  char arg0[] = "quit";
  char* argv[] = {arg0, nullptr};
  int rc = app.run(1, argv, [&](fw::App& a) {
    auto s = std::make_unique<quarn::AppState>();
    s->node_config.home = home;
    s->supervisor_handle = handle;
    s->services = std::make_shared<quarn::AppServices>(a, *s, clock);
    quarn::register_app_state(std::move(s));
    fw::run_on_ui([&] { act(a); });
  });
  report["slept_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(clock.slept()).count();
  report["quitting"] = quarn::quitting.load();
  std::vector<int> cmds;
  while (auto c = handle.receive(std::chrono::milliseconds(0))) cmds.push_back(static_cast<int>(*c));
  report["commands"] = cmds;
  std::ofstream(std::getenv("QUIT_REPORT")) << report.dump();
  std::exit(rc);
}

}  // namespace

TEST(QuitChild, DISABLED_QuitWithTheMainWindowOpen) {
  run_program([](fw::App& app) {
    quarn::show_main_window(app);
    quarn::quit_app(app);
  });
}

TEST(QuitChild, DISABLED_LastWindowClosedThenQuit) {
  run_program([](fw::App& app) {
    // Started into the tray: the only window is a chat window, and it goes away.
    fw::WindowOptions o;
    o.label = "win-1";
    app.create_window(o)->close();
    // Still running a moment later: quit as the user would.
    g_timeout_add(
        200,
        [](gpointer) -> gboolean {
          quarn::quit_app(*fw::App::current());
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
}

TEST(Quit, WritesTheStopReasonAndExitsZeroAfterTheLimitWhenTheHelperKeepsRunning) {
  for (const char* child : {"QuitChild.DISABLED_QuitWithTheMainWindowOpen", "QuitChild.DISABLED_LastWindowClosedThenQuit"}) {
    SCOPED_TRACE(child);
    fs::path dir = testing_support::make_temp_dir("quarn-quit");
    auto r = testing_support::run_self(child, {{"QUIT_HOME", dir.string()}, {"QUIT_REPORT", (dir / "report.json").string()}});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_json(dir / "stop-reason.json")["reason"], "app_quit");
    json report = read_json(dir / "report.json");
    EXPECT_EQ(report["quitting"], true);
    EXPECT_EQ(report["slept_ms"], 6000);  // the whole limit, on the test's clock
    // Told to shut down by the quit, and once more as the loop ended.
    EXPECT_EQ(report["commands"], json({5, 5}));
  }
}
