// The background update check, driven by a test clock.
#include "lib/update_loop.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <deque>
#include <thread>

#include "framework/log.h"
#include "state.h"
#include "support/recording_services.h"
#include "util/semver.h"

using nlohmann::json;
using quarn::CheckResult;
using quarn::UpdateInfo;
using namespace std::chrono_literals;

namespace {

// Records the loop's log lines.
std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> capture_log() {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
  sink->set_pattern("%v");
  fw::log::target("quarn_desktop_lib")->sinks().push_back(sink);
  return sink;
}

std::vector<std::string> lines_with(const std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>& sink,
                                    const std::string& part) {
  std::vector<std::string> out;
  for (auto& l : sink->last_formatted())
    if (l.find(part) != std::string::npos) out.push_back(l.substr(0, l.find_last_not_of("\r\n") + 1));
  return out;
}

TEST(UpdateLoop, TimingNotificationsAndEvents) {
  auto log = capture_log();
  testing_support::RecordingServices services;  // its clock moves by itself when slept on
  auto& clock = services.manual_clock;
  const auto start = clock.now();

  std::deque<CheckResult> script = {
      CheckResult(UpdateInfo{"1.2.0", "notes"}),
      CheckResult(UpdateInfo{"1.2.0", "notes"}),  // the same version again: no second notification
      std::unexpected(std::string("Could not reach the update server: timeout")),
      CheckResult(std::nullopt),
      CheckResult(UpdateInfo{"1.3.0", std::nullopt}),  // a newer one: notified again
  };
  std::vector<std::chrono::seconds> at;
  std::stop_source stop;
  quarn::update_loop(
      services,
      [&]() -> CheckResult {
        at.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start));
        clock.advance(10s);  // the check itself takes a while
        auto r = script.front();
        script.pop_front();
        if (script.empty()) stop.request_stop();
        return r;
      },
      stop.get_token());

  // First after 45 s, then 4 hours after the end of the previous check.
  EXPECT_EQ(at, (std::vector<std::chrono::seconds>{45s, 14'455s, 28'865s, 43'275s, 57'685s}));

  auto notes = services.calls_named("notify");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].args,
            json({{"title", "A Quarn AI update is ready"}, {"body", "Restart Quarn AI to use version 1.2.0."}}));
  EXPECT_EQ(notes[1].args["body"], "Restart Quarn AI to use version 1.3.0.");

  std::vector<json> events;
  for (auto& c : services.calls_named("emit_to_main")) events.push_back(c.args);
  EXPECT_EQ(events, (std::vector<json>{{{"event", "update-available"}, {"payload", "1.2.0"}},
                                       {{"event", "update-available"}, {"payload", "1.2.0"}},
                                       {{"event", "update-available"}, {"payload", "1.3.0"}}}));
  EXPECT_EQ(lines_with(log, "update check failed"),
            std::vector<std::string>{"update check failed: Could not reach the update server: timeout"});
}

TEST(UpdateLoop, StartsOnlyWithTheProductionConfiguration) {
  auto log = capture_log();
  // Both live for the rest of the process, as the program's do: the loop never ends.
  auto* state = new quarn::AppState;
  auto* services = new testing_support::RecordingServices;
  services->manual_clock.set_auto_advance(false);

  quarn::UpdateEnv env;
  env.running = *quarn::util::SemVer::parse("1.0.0");
  env.settings = {"https://127.0.0.1:1/files/desktop", R"({"staging":"a2V5","production":""})"};
  EXPECT_FALSE(quarn::start_update_loop(*state, *services, env));

  // Configured, against an address where nothing listens: the first check comes after 45 s
  // and its failure is logged.
  env.settings.channels = R"({"production":"a2V5"})";
  ASSERT_TRUE(quarn::start_update_loop(*state, *services, env));
  for (int i = 0; i < 1000 && services->manual_clock.slept() < 45s; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(services->manual_clock.slept(), 45s);
  EXPECT_TRUE(lines_with(log, "update check failed").empty());
  services->manual_clock.advance(45s);
  for (int i = 0; i < 1000 && services->manual_clock.slept() < 45s + 14'400s; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(services->manual_clock.slept(), 45s + 14'400s);
  EXPECT_EQ(lines_with(log, "update check failed").size(), 1u);
  EXPECT_EQ(services->count("notify"), 0u);
}

}  // namespace
