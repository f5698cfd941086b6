// The status poller against the stand-in helper: what each helper situation makes of the
// snapshot and the tray, events only on visible change, and the cadence of full polls, with
// the ticks on a manual clock.
#include "poller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/node/harness.h"
#include "state.h"
#include "support/recording_services.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quarn::SupState;
using quarn::Tray;

namespace {

// An application state over a fresh helper home, with the supervisor state set by the test.
struct Fixture {
  fake_node::TempHome home{"poller"};
  quarn::AppState state;
  testing_support::RecordingServices services;
  std::optional<fake_node::Helper> helper;

  explicit Fixture(SupState sup = SupState::Running) {
    state.node_config = quarn::NodeConfig::with_api_base(home.path(), std::nullopt);
    state.node_config.limits.connect = 500ms;
    state.supervisor_handle.set_state(sup);
  }
  void start() { helper.emplace(home.path()); }
  void paired() { home.write("paired.json", R"({"deviceId":"dev-1"})"); }
  std::size_t ops(const std::string& op) const {
    std::size_t n = 0;
    for (const auto& line : home.request_lines()) n += json::parse(line).value("op", "") == op;
    return n;
  }
  quarn::Snapshot snapshot() const { return state.last_snapshot.get(); }
};

std::optional<std::string> link_state(const quarn::Snapshot& s) {
  if (!s.link || !s.link->contains("state")) return std::nullopt;
  return s.link->at("state").get<std::string>();
}

}  // namespace

TEST(Poller, HelperSituations) {
  struct Case {
    const char* name;
    bool running;
    bool paired;
    json scenario;
    // expected
    bool reachable;
    std::uint64_t approvals;
    Tray tray;
    bool has_status;
    std::optional<std::string> link;
  };
  const json one_approval = {{"id", 7}, {"ts", 100}, {"summary", "Open Mail"}, {"nonce", "n7"}, {"request_id", "r7"}};
  const std::vector<Case> cases = {
      {"not running", false, true, json::object(), false, 0, Tray::NotConnected, false, std::nullopt},
      {"connected", true, true, json::object(), true, 0, Tray::Connected, true, "connected"},
      {"reachable but not paired", true, false, json::object(), true, 0, Tray::NotConnected, true, "connected"},
      {"an object where a list is expected", true, true,
       {{"ops", {{"approvals.list", {{"result", {{"id", 7}}}}}}}}, true, 0, Tray::Connected, true, "connected"},
      {"a helper-side error", true, true,
       {{"ops", {{"approvals.list", {{"error", "database locked"}, {"code", "busy"}}}}}}, true, 0, Tray::Connected,
       true, "connected"},
      {"an approval while stopped", true, true,
       {{"state", {{"approvals", {one_approval}}, {"computer", {{"stopped", true}}}}}}, true, 1, Tray::NeedsApproval,
       true, "connected"},
      {"stopped", true, true, {{"state", {{"computer", {{"stopped", true}}}}}}, true, 0, Tray::Paused, true,
       "connected"},
      {"\"true\" as text", true, true, {{"status_patch", {{"computer", {{"stopped", "true"}}}}}}, true, 0,
       Tray::Connected, true, "connected"},
      {"a failed status", true, true, {{"ops", {{"status", {{"error", "no"}}}}}}, true, 0, Tray::Connected, false,
       std::nullopt},
      {"a status without a link object", true, true, {{"status_patch", {{"link", "up"}}}}, true, 0, Tray::Connected,
       true, "from the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.paired) f.paired();
    f.home.write("link.json", R"({"state":"from the file"})");
    f.home.scenario(c.scenario);
    if (c.running) f.start();

    quarn::poll_once(f.state, f.services, true);
    auto s = f.snapshot();
    EXPECT_EQ(s.helper, SupState::Running);
    EXPECT_EQ(s.paired, c.paired);
    EXPECT_EQ(s.reachable, c.reachable);
    EXPECT_EQ(s.approvals, c.approvals);
    EXPECT_EQ(s.tray, c.tray);
    EXPECT_EQ(s.status.has_value(), c.has_status);
    EXPECT_EQ(link_state(s), c.link);
    EXPECT_FALSE(s.revoked);
    // Something changed from the initial snapshot (the helper state at least): one event.
    ASSERT_EQ(f.services.count("emit_to_app_windows"), 1u);
    EXPECT_EQ(f.services.calls_named("emit_to_app_windows")[0].args["payload"], json(s.to_json()));
  }
}

TEST(Poller, SnapshotRecordAndInitialPoll) {
  // Members in their order, and the value before the first poll.
  EXPECT_EQ(quarn::Snapshot{}.to_json().dump(),
            R"({"helper":"unpaired","paired":false,"reachable":false,"status":null,"approvals":0,)"
            R"("tray":"not_connected","revoked":false,"link":null})");

  // Helper not running and the supervisor still "unpaired": nothing visible changed, no event.
  Fixture f(SupState::Unpaired);
  f.home.write("revoked.json", "{}");
  quarn::poll_once(f.state, f.services, false);
  EXPECT_EQ(f.services.calls().size(), 0u);
  EXPECT_FALSE(f.snapshot().revoked) << "only a full poll reads the revoked marker";
  quarn::poll_once(f.state, f.services, true);
  EXPECT_TRUE(f.snapshot().revoked);
  EXPECT_EQ(f.services.count("emit_to_app_windows"), 1u);
}

TEST(Poller, EventsOnlyOnVisibleChange) {
  Fixture f;
  f.paired();
  f.start();
  std::vector<json> handed;
  auto sheet = [&](const json& list) { handed.push_back(list); };
  auto events = [&] { return f.services.count("emit_to_app_windows"); };

  quarn::poll_once(f.state, f.services, true, sheet);
  ASSERT_EQ(events(), 1u);
  EXPECT_EQ(f.services.calls()[0].name, "refresh_tray") << "the tray is redrawn before the pages hear of it";
  EXPECT_EQ(f.snapshot().tray, Tray::Connected);

  // Unchanged polls, full or not: no event, no redraw; the list still reaches the sheet.
  quarn::poll_once(f.state, f.services, false, sheet);
  quarn::poll_once(f.state, f.services, true, sheet);
  EXPECT_EQ(events(), 1u);
  EXPECT_EQ(f.services.count("refresh_tray"), 1u);
  EXPECT_EQ(handed.size(), 3u);

  // A change only inside the link (not its state) or elsewhere in the status: stored, not sent.
  f.home.scenario({{"status_patch", {{"link", {{"since", 12345}, {"next_retry_s", 9}}}, {"name", "Renamed"}}}});
  quarn::poll_once(f.state, f.services, true, sheet);
  EXPECT_EQ(events(), 1u);
  EXPECT_EQ(f.snapshot().link->value("since", 0), 12345);
  EXPECT_EQ(f.snapshot().status->value("name", ""), "Renamed");

  // The link's state and the viewing line do count.
  f.home.scenario({{"status_patch", {{"link", {{"state", "backoff"}}}}}});
  quarn::poll_once(f.state, f.services, true, sheet);
  EXPECT_EQ(events(), 2u);
  f.home.scenario({{"status_patch", {{"link", {{"state", "backoff"}}}, {"screen_viewing", {{"active", true}, {"viewer", "Ana"}}}}}});
  quarn::poll_once(f.state, f.services, true, sheet);
  EXPECT_EQ(events(), 3u);

  // A new approval shows at the next tick, full or not; the status stays as last read.
  f.home.scenario({{"status_patch", {{"link", {{"state", "backoff"}}}, {"screen_viewing", {{"active", true}, {"viewer", "Ana"}}}}},
                   {"state", {{"approvals", {{{"id", 1}, {"ts", 5}, {"nonce", "n"}}}}}}});
  // "state" is read when the helper starts: restart it with the approval listed.
  f.helper.reset();
  f.start();
  const std::size_t status_calls = f.ops("status");
  quarn::poll_once(f.state, f.services, false, sheet);
  EXPECT_EQ(events(), 4u);
  EXPECT_EQ(f.snapshot().tray, Tray::NeedsApproval);
  EXPECT_EQ(f.ops("status"), status_calls) << "a quick poll asks only for the list";
  EXPECT_EQ(handed.back(), json::parse(R"([{"id":1,"ts":5,"nonce":"n"}])"));
  EXPECT_EQ(link_state(f.snapshot()), "backoff");

  // The helper going away: not reachable, status and link dropped.
  f.helper->kill();
  quarn::poll_once(f.state, f.services, false, sheet);
  EXPECT_EQ(events(), 5u);
  EXPECT_FALSE(f.snapshot().reachable);
  EXPECT_FALSE(f.snapshot().status);
  EXPECT_FALSE(f.snapshot().link);
  EXPECT_EQ(handed.back(), json::array());
}

TEST(Poller, CadenceFollowsTheMainWindow) {
  Fixture f;
  f.paired();
  f.start();
  quarn::PollerLoop loop(f.state, f.services);

  // Visible: the first tick is full, then every 4th (2.8 s).
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(loop.tick());
  EXPECT_EQ(f.ops("approvals.list"), 40u);
  EXPECT_EQ(f.ops("status"), 10u);
  EXPECT_EQ(f.services.manual_clock.slept(), 40 * quarn::kPollTick);

  // Minimized or hidden: every 20th (14 s); the count goes on, so the next full one is tick 40.
  f.services.main_visible = false;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(loop.tick());
  EXPECT_EQ(f.ops("status"), 12u);

  // Shown again before tick 82: the next full poll comes at the next multiple of 4, tick 84.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(loop.tick());
  f.services.main_visible = true;
  const auto before = f.ops("status");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.tick());
  EXPECT_EQ(f.ops("status"), before + 1);

  // Only one event for all of that: nothing visible changed after the first poll.
  EXPECT_EQ(f.services.count("emit_to_app_windows"), 1u);

  // The loop ends once the supervisor has stopped, without another poll.
  f.state.supervisor_handle.set_state(SupState::Stopped);
  const auto lists = f.ops("approvals.list");
  EXPECT_FALSE(loop.tick());
  EXPECT_EQ(f.ops("approvals.list"), lists);
  EXPECT_EQ(loop.ticks(), 85u);
}
