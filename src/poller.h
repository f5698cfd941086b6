// The status poller: one thread, "node-poller", that asks the helper for its pending approvals
// every tick and for its full status less often, folds the answers with the supervisor state
// and the helper's files into a Snapshot, and redraws the tray and tells the windows only when
// something the user can see has changed. After every poll it hands the approval list on.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "snapshot.h"
#include "supervisor.h"

namespace fw {
class App;
}

namespace quarn {

struct AppState;
class ShellServices;

// Pending approvals first, then a stopped computer (only the JSON value true), then connected.
Tray tray_state(const Snapshot& snapshot);

// True when the two differ in anything the tray or the pages show: helper, paired, reachable,
// tray, approvals, revoked, the link's "state" text and the screen-viewing line. Other changes
// inside "status" or "link" do not count.
bool visibly_differs(const Snapshot& before, const Snapshot& after);

inline constexpr std::chrono::milliseconds kPollTick{700};
inline constexpr std::chrono::seconds kPollReadLimit{3};
// A full poll every this many ticks, with the main window visible or not.
inline constexpr std::uint64_t kFullEveryVisible = 4;
inline constexpr std::uint64_t kFullEveryHidden = 20;

// Where the approval list goes after each poll (the approval sheet); empty: nowhere.
using ApprovalSheetUpdate = std::function<void(const nlohmann::json& approvals)>;

// One poll: stores the new snapshot in the state, refreshes the tray and sends "node-status"
// to the app windows when it visibly changed, then passes the list to the sheet.
void poll_once(AppState& state, ShellServices& services, bool full, const ApprovalSheetUpdate& sheet = {});

// The poller's loop, one tick at a time, so tests can drive it with an injected clock.
class PollerLoop {
 public:
  PollerLoop(AppState& state, ShellServices& services, ApprovalSheetUpdate sheet = {});
  // Sleeps one tick on the services' clock, then polls (fully on every d-th tick, d from the
  // main window's visibility). False, without polling, once the supervisor reports "stopped".
  bool tick();
  void run();
  std::uint64_t ticks() const { return ticks_; }

 private:
  AppState& state_;
  ShellServices& services_;
  ApprovalSheetUpdate sheet_;
  std::uint64_t ticks_ = 0;
};

// Starts the detached thread "node-poller" over the application's services. The program ends
// with "spawn poller" when the thread cannot be started.
void spawn_poller(fw::App& app, AppState& state);

}  // namespace quarn
