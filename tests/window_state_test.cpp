// The window-state service: its file, and size and place surviving a restart of the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/runtime.h"
#include "framework/window_state.h"
#include "support/self_process.h"
#include "support/test_site.h"
#include "support/window_harness.h"
#include "util/files.h"
#include "windows.h"

namespace fs = std::filesystem;
using nlohmann::json;

TEST(WindowStateFile, ReadsWhatItWritesAndNothingFromBadText) {
  fw::WindowStateMap m;
  m["main"] = {900, 640, -20, 80, false, true, true, false};
  // Each of the four flags is true in one record and false in the other, so a flag that was lost
  // in writing and came back at a fixed default would break the equality.
  m["win-2"] = {500, 400, 10, 10, true, false, false, true};
  EXPECT_EQ(fw::parse_window_state(fw::serialize_window_state(m)), m);

  // The list runs from no text and cut-off text, through valid JSON of the wrong top-level kind,
  // to an entry that is not an object. The parser must answer with an empty map and not throw.
  for (const char* bad : {"", "{", "[]", "null", "{\"main\": 5}"}) EXPECT_TRUE(fw::parse_window_state(bad).empty()) << bad;
  // Members of the wrong type fall back to their defaults; others are kept.
  auto partial = fw::parse_window_state(R"({"main": {"width": "wide", "height": 500, "visible": 0}})");
  // Subscripting a map adds a default record for a missing key, so the size is checked first.
  // Otherwise the width and visible checks could pass on a record the parser never made.
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial["main"].width, 0);
  EXPECT_EQ(partial["main"].height, 500);
  EXPECT_TRUE(partial["main"].visible);
}

TEST(WindowStateFile, DeniedLabelsAreNeitherLoadedNorSaved) {
  fs::path dir = testing_support::make_temp_dir("quarn-ws");
  fs::path file = dir / ".window-state.json";
  fw::WindowStateMap m;
  m["main"] = {900, 640, 1, 2};
  m["quickask"] = {640, 64, 3, 4};
  ASSERT_FALSE(quarn::util::write_file_atomically(file, fw::serialize_window_state(m)));
  fw::WindowStateService svc({.file = file, .denylist = {"quickask", "approval"}});
  // Building the service has already read the file, without install(), and the denied record was
  // dropped on the way: two written, one left.
  EXPECT_EQ(svc.records().size(), 1u);
  ASSERT_TRUE(svc.save());
  auto saved = json::parse(*quarn::util::read_file(file));
  EXPECT_TRUE(saved.contains("main"));
  EXPECT_FALSE(saved.contains("quickask"));
}

namespace {

// One run of the program's windows with the service as start-up installs it: opens the three
// single windows, runs `act` once the main window is up, and ends the loop with exit code 0.
int run_program(const fs::path& file, const std::function<bool(fw::App&)>& act) {
  static fw::BuiltinAssets assets(test_site);
  fw::AppOptions o;
  o.app_id = "dev.ferolt.desktop.windowstate";
  o.unique = false;
  o.assets = &assets;
  fw::App app(o);
  // Declared after app, so it is destroyed before it. It is installed before run() to be in place
  // when the callback below opens the windows.
  fw::WindowStateService svc({.file = file, .denylist = {"quickask", "approval"}});
  svc.install(app);
  char arg0[] = "windows";
  char* argv[] = {arg0, nullptr};
  return app.run(1, argv, [&](fw::App& a) {
    quarn::show_main_window(a);
    quarn::toggle_quick_ask(a);
    quarn::show_approval_sheet(a);
    // Poll until `act` says it is done, then exit as quitting does.
    auto* step = new std::function<bool()>([&a, act] { return act(a); });
    // The run callback returns before the first tick, so the polled function lives on the heap
    // with its own copy of act. Polling goes on until act returns true.
    g_timeout_add(
        20,
        [](gpointer p) -> gboolean {
          auto* f = static_cast<std::function<bool()>*>(p);
          if (!(*f)()) return G_SOURCE_CONTINUE;
          fw::App::current()->exit(0);
          delete f;
          return G_SOURCE_REMOVE;
        },
        step);
  });
}

}  // namespace

// The DISABLED_ prefix keeps this out of ordinary runs. The restart test starts it by name in a
// process of its own and sets WS_FILE, which must be present.
TEST(WindowStateRestartChild, DISABLED_MoveAndQuit) {
  fs::path file = std::getenv("WS_FILE");
  int rc = run_program(file, [](fw::App& a) {
    auto* main = a.window("main");
    auto* qa = a.window("quickask");
    if (!main || !qa) return false;
    // The lambda runs on every tick, so a static remembers that the requests went out. Later ticks
    // compare the reported size and place, and the program quits once both have taken effect.
    static bool asked = false;
    if (!asked) {
      asked = true;
      main->resize(900, 640);
      main->move(100, 80);
      qa->move(5, 5);
      return false;
    }
    return main->size() == std::pair(900, 640) && main->position() == std::pair(100, 80);
  });
  std::exit(rc);
}

TEST(WindowStateRestartChild, DISABLED_ReopenAndReport) {
  fs::path file = std::getenv("WS_FILE");
  int rc = run_program(file, [](fw::App& a) {
    auto* main = a.window("main");
    auto* qa = a.window("quickask");
    if (!main || !qa || !main->visible()) return false;
    json report = {{"main", {main->size().first, main->size().second, main->position().first, main->position().second}},
                   {"quickask", {qa->size().first, qa->size().second, qa->position().first, qa->position().second}}};
    // The temporary stream closes at the end of this statement, so the report is complete before
    // the loop is told to exit.
    std::ofstream(std::getenv("WS_REPORT")) << report.dump();
    return true;
  });
  std::exit(rc);
}

TEST(WindowState, SizeAndPlaceSurviveARestartExceptForTheTwoSmallWindows) {
  fs::path dir = testing_support::make_temp_dir("quarn-ws-restart");
  std::map<std::string, std::string> env = {{"WS_FILE", (dir / ".window-state.json").string()},
                                            {"WS_REPORT", (dir / "report.json").string()}};
  auto first = testing_support::run_self("WindowStateRestartChild.DISABLED_MoveAndQuit", env);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  auto saved = json::parse(*quarn::util::read_file(dir / ".window-state.json"));
  EXPECT_TRUE(saved.contains("main")) << saved;
  EXPECT_FALSE(saved.contains("quickask")) << saved;
  EXPECT_FALSE(saved.contains("approval")) << saved;

  auto second = testing_support::run_self("WindowStateRestartChild.DISABLED_ReopenAndReport", env);
  ASSERT_EQ(second.exit_code, 0) << second.output;
  auto report = json::parse(*quarn::util::read_file(dir / "report.json"));
  EXPECT_EQ(report["main"], json({900, 640, 100, 80}));
  // Built as new, centred, not where it was left.
  EXPECT_EQ(report["quickask"][0], 640);
  EXPECT_EQ(report["quickask"][1], 64);
  EXPECT_NE(report["quickask"][2], 5);
}

TEST(WindowState, ASizeOrPlaceBeyondTheMonitorsIsBroughtOntoOne) {
  auto& app = testing_support::test_app();
  GdkRectangle mon;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &mon);
  fs::path file = fs::path(testing_support::make_temp_dir("quarn-ws-huge")) / ".window-state.json";
  fw::WindowStateMap m;
  m["main"] = {70000, 70000, 0, 0};                                // larger than any monitor
  // The left edge is 100 pixels inside the border and the width is 600, so 500 pixels hang over.
  // On a monitor 1920 wide starting at 0, x is 1820 and must come back to 1320 or less.
  m["win-2"] = {600, 400, mon.x + mon.width - 100, mon.y + 10};    // hangs off the right edge
  m["win-3"] = {600, 400, 100000, 100000};                         // on no monitor: place unused
  ASSERT_FALSE(quarn::util::write_file_atomically(file, fw::serialize_window_state(m)));
  fw::WindowStateService svc({.file = file});
  svc.install(app);
  auto* main = testing_support::open_window("main");
  auto* second = testing_support::open_window("win-2");
  auto* third = testing_support::open_window("win-3");
  auto [w, h] = main->size();
  EXPECT_LE(w, mon.width);
  EXPECT_LE(h, mon.height);
  EXPECT_GT(w, 0);
  EXPECT_EQ(second->size(), std::make_pair(600, 400));
  auto [x, y] = second->position();
  EXPECT_LE(x + 600, mon.x + mon.width) << "moved back onto the monitor";
  EXPECT_GE(x, mon.x);
  EXPECT_EQ(third->size(), std::make_pair(600, 400));
  EXPECT_NE(third->position(), std::make_pair(100000, 100000));
  // The app is shared with other tests while svc is local to this one, so the service is detached
  // before it goes out of scope.
  svc.uninstall();
  testing_support::close_all_windows();
}
