#include <gtest/gtest.h>

#include "framework/notifications.h"
#include "state.h"
#include "support/notification_server.h"
#include "support/window_harness.h"
#include "tray.h"

using namespace quarn;
using testing_support::spin_until;
using testing_support::test_app;

namespace {

class Notifications : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_app();
    // The state is process-wide, so it is registered only when none is there yet.
    if (!app_state()) register_app_state(std::make_unique<AppState>());
    server = new testing_support::NotificationServer();
  }
  // The handlers capture locals of the test body by reference, so they must be gone before the
  // next test triggers an action.
  void TearDown() override { fw::notifications::on_action(nullptr); }

  static std::uint32_t last_id() {
    auto s = server->shown();
    return s.empty() ? 0 : s.back().id;
  }
  static inline testing_support::NotificationServer* server = nullptr;
};

}  // namespace

TEST_F(Notifications, ShowsTitleAndBodyWithAClickAction) {
  ASSERT_TRUE(show_notification("Build finished", std::string("All green"), "/app/runs/7"));
  auto shown = server->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Build finished");
  EXPECT_EQ(shown[0].body, "All green");
  ASSERT_GE(shown[0].actions.size(), 2u);
  EXPECT_EQ(shown[0].actions[0], "default");
}

TEST_F(Notifications, ActionsCarryTheirOwnNotificationsExtraData) {
  std::vector<fw::notifications::ActionEvent> seen;
  fw::notifications::on_action([&](const fw::notifications::ActionEvent& e) { seen.push_back(e); });

  auto a = fw::notifications::show({"A", std::nullopt, {{"path", "/app/a"}}});
  auto b = fw::notifications::show({"B", std::nullopt, {{"path", 5}}});
  ASSERT_TRUE(a && b);
  server->invoke(*b, "default");
  server->invoke(*a, "other");
  server->invoke(9999, "default");  // not ours
  ASSERT_TRUE(spin_until([&] { return seen.size() >= 2; }));
  // The predicate is never true, so this simply runs for 200 ms. An event wrongly reported for id
  // 9999 would arrive here and make the count 3.
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(seen.size(), 2u);
  // The server's "default" action reaches the handler as "tap", while "other" keeps its name. B
  // was invoked first, so its path 5 comes first.
  EXPECT_EQ(seen[0].action_id, "tap");
  EXPECT_EQ(seen[0].extra, nlohmann::json({{"path", 5}}));
  EXPECT_EQ(seen[1].action_id, "other");
  EXPECT_EQ(seen[1].extra, nlohmann::json({{"path", "/app/a"}}));

  // Once the server closed it, a late action on it is not reported.
  server->close(*a);
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  server->invoke(*a, "default");
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Notifications, ClickOpensTheMainWindowWithThePath) {
  auto& app = test_app();
  fw::notifications::on_action([&app](const fw::notifications::ActionEvent& e) { on_notification_action(app, e); });
  auto notices = [] {
    std::vector<nlohmann::json> out;
    for (const auto& e : app_state()->pending_events.get())
      if (e.name == "notice-open") out.push_back(e.payload);
    return out;
  };

  // A path outside the app is never attached, so its click does nothing.
  ASSERT_TRUE(show_notification("Elsewhere", std::nullopt, "https://evil.example/app/x"));
  server->invoke(last_id(), "default");
  ASSERT_TRUE(show_notification("No path", std::nullopt));
  server->invoke(last_id(), "default");
  ASSERT_TRUE(show_notification("Other action", std::nullopt, "/app/chats/1"));
  // This path is valid, but the action is not the default click, so it must not open anything
  // either.
  server->invoke(last_id(), "Open");
  spin_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(app.window("main"), nullptr);

  ASSERT_TRUE(show_notification("Reply", std::string("Ann answered"), "/app/chats/42?m=3"));
  server->invoke(last_id(), "default");
  ASSERT_TRUE(spin_until([&] { return !notices().empty(); }));
  EXPECT_EQ(notices(), std::vector<nlohmann::json>{"/app/chats/42?m=3"});
  auto* main = app.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->visible());
  testing_support::close_all_windows();
}
