// The shell's real services behind the helper-integration seam, in real windows: events to the
// main window wait for its ready call, app-window events skip other windows, the approval sheet
// opens and hides, and visibility follows the main window.
#include <gtest/gtest.h>

#include "services.h"
#include "state.h"
#include "support/window_harness.h"

using nlohmann::json;
using testing_support::open_window;
using testing_support::run_js;
using testing_support::spin_until;

TEST(ShellServicesWindow, EventsSheetAndVisibility) {
  auto& app = testing_support::test_app();
  // The window functions behind the services read the registered state, as in the program.
  quarn::register_app_state(std::make_unique<quarn::AppState>());
  quarn::AppState& state = *quarn::app_state();
  quarn::AppServices services(app, state, quarn::util::system_clock());

  // Before the main page is ready, events to it are queued in order.
  services.emit_to_main("quick-ask", {{"text", "one"}});
  services.emit_to_main("update-available", {{"version", "2"}});
  auto queued = state.pending_events.get();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].name, "quick-ask");
  EXPECT_EQ(queued[1].payload, json({{"version", "2"}}));

  auto* main = open_window("main");
  auto* chat = open_window("win-3");
  auto* bar = open_window("quickask");
  state.main_ready = true;
  services.emit_to_main("deep-link", "ferolt://devices");
  services.emit_to_app_windows("node-status", {{"helper", "running"}});
  auto events = [&](fw::WebWindow* w) { return run_js(w, "return window.events;"); };
  ASSERT_TRUE(spin_until([&] { return events(main).size() == 2 && events(chat).size() == 1; }));
  EXPECT_EQ(events(main), json::parse(R"([["deep-link","ferolt://devices"],["node-status",{"helper":"running"}]])"));
  EXPECT_EQ(events(chat), json::parse(R"([["node-status",{"helper":"running"}]])"));
  EXPECT_EQ(events(bar), json::array());
  EXPECT_EQ(state.pending_events.get().size(), 2u);  // flushing is the ready call's job

  EXPECT_TRUE(services.main_window_visible());
  main->hide();
  EXPECT_FALSE(services.main_window_visible());
  main->show();

  services.show_approval_sheet();
  ASSERT_TRUE(spin_until([&] { return app.window("approval") && app.window("approval")->visible(); }));
  services.hide_approval_sheet();
  ASSERT_TRUE(spin_until([&] { return !app.window("approval")->visible(); }));
  services.show_approval_sheet();  // shown again, not created twice
  ASSERT_TRUE(spin_until([&] { return app.window("approval")->visible(); }));
  auto labels = app.labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "approval"), 1);

  testing_support::close_all_windows();
  EXPECT_FALSE(services.main_window_visible());
}
