/*
 * Each poll starts from a copy of the last Snapshot in AppState, replaces what it has asked for,
 * and derives the tray from the result. What a light poll does not ask for is therefore carried
 * over from earlier polls. The new snapshot is stored first, then compared with the old one to
 * decide whether the tray and the windows hear of it. PollerLoop sets the pace and chooses between
 * light and full polls; its thread ends once the supervisor reports that the helper has stopped.
 */
#include "poller.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "approvals.h"
#include "framework/runtime.h"
#include "services.h"
#include "state.h"
#include "tray.h"  // viewing_text

namespace quarn {

namespace {

nlohmann::json or_null(const std::optional<nlohmann::json>& v) { return v ? *v : nlohmann::json(); }

// The link's "state" text, when it has one.
std::optional<std::string> link_state(const std::optional<nlohmann::json>& link) {
  // A missing link, a link that is no object and a "state" that is not text all give none, so
  // visibly_differs sees no change between them.
  if (!link || !link->is_object()) return std::nullopt;
  auto it = link->find("state");
  if (it == link->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string_view tray_name(Tray tray) {
  switch (tray) {
    case Tray::Connected: return "connected";
    case Tray::Paused: return "paused";
    case Tray::NeedsApproval: return "needs_approval";
    case Tray::NotConnected: break;
  }
  return "not_connected";
}

nlohmann::ordered_json Snapshot::to_json() const {
  nlohmann::ordered_json j;
  j["helper"] = sup_state_name(helper);
  j["paired"] = paired;
  j["reachable"] = reachable;
  j["status"] = or_null(status);
  j["approvals"] = approvals;
  j["tray"] = tray_name(tray);
  j["revoked"] = revoked;
  j["link"] = or_null(link);
  return j;
}

Tray tray_state(const Snapshot& s) {
  if (s.approvals > 0) return Tray::NeedsApproval;
  if (s.status && s.status->is_object()) {
    auto computer = s.status->find("computer");
    if (computer != s.status->end() && computer->is_object()) {
      auto stopped = computer->find("stopped");
      // The type is tested before the read because get<bool>() throws on any other JSON type.
      if (stopped != computer->end() && stopped->is_boolean() && stopped->get<bool>()) return Tray::Paused;
    }
  }
  if (s.reachable && s.paired) return Tray::Connected;
  return Tray::NotConnected;
}

bool visibly_differs(const Snapshot& a, const Snapshot& b) {
  return a.helper != b.helper || a.paired != b.paired || a.reachable != b.reachable || a.tray != b.tray ||
         a.approvals != b.approvals || a.revoked != b.revoked || link_state(a.link) != link_state(b.link) ||
         viewing_text(a.status) != viewing_text(b.status);
}

void poll_once(AppState& state, ShellServices& services, bool full, const ApprovalSheetUpdate& sheet) {
  const NodeConfig& config = state.node_config;
  nlohmann::json approvals = nlohmann::json::array();
  bool reachable = true;
  if (auto listed = node_call(config, "approvals.list", nlohmann::json::object(), kPollReadLimit)) {
    // A failed call or an answer that is no array leaves the list empty: the count drops to 0 and
    // the sheet receives an empty list.
    if (listed->is_array()) approvals = std::move(*listed);
  } else {
    // Other errors, such as a call that fails while the helper runs, still count as reachable, so
    // a light poll then keeps the earlier status and link.
    reachable = listed.error().kind() != NodeError::Kind::NotRunning;
  }

  const Snapshot before = state.last_snapshot.get();
  Snapshot after = before;
  after.helper = helper_state(state);
  after.paired = is_paired(config);
  after.reachable = reachable;
  after.approvals = approvals.size();
  // Status and link go at once, even on a light poll, while `revoked` keeps its earlier value
  // until the next full one.
  if (!reachable) {
    after.status.reset();
    after.link.reset();
    if (full) after.revoked = is_revoked(config);
  } else if (full) {
    // Cleared before the call, so a failed call leaves no status instead of an outdated one. The
    // link file is consulted only when a status came back without a link object.
    after.status.reset();
    if (auto status = node_call(config, "status", {{"fresh", false}}, kPollReadLimit)) after.status = std::move(*status);
    after.link.reset();
    if (after.status) {
      auto link = after.status->is_object() ? after.status->find("link") : after.status->end();
      if (link != after.status->end() && link->is_object())
        after.link = *link;
      else
        after.link = read_link_file(config);
    }
    after.revoked = is_revoked(config);
  }
  // Comes last because it reads the approvals, status, reachable and paired values set above.
  after.tray = tray_state(after);
  state.last_snapshot.set(after);

  if (visibly_differs(before, after)) {
    const auto record = after.to_json();
    services.refresh_tray(record);
    services.emit_to_app_windows("node-status", record);
  }
  if (sheet) sheet(approvals);
}

PollerLoop::PollerLoop(AppState& state, ShellServices& services, ApprovalSheetUpdate sheet)
    : state_(state), services_(services), sheet_(std::move(sheet)) {}

bool PollerLoop::tick() {
  services_.clock().sleep_for(kPollTick);
  if (helper_state(state_) == SupState::Stopped) return false;
  // The window's state is asked on the UI thread, so only on a tick where it decides: a hidden
  // window's full ticks are a subset of a visible one's.
  static_assert(kFullEveryHidden % kFullEveryVisible == 0);
  // Tick 0 is full either way. Tick 4 is full only with the window visible, tick 20 without
  // asking; at 700 ms a tick that is roughly every 2.8 or 14 seconds, plus the time the polls
  // take.
  const bool full =
      ticks_ % kFullEveryVisible == 0 && (ticks_ % kFullEveryHidden == 0 || services_.main_window_visible());
  poll_once(state_, services_, full, sheet_);
  ++ticks_;
  return true;
}

void PollerLoop::run() {
  while (tick()) {
  }
}

void spawn_poller(fw::App&, AppState& state) {
  try {
    // The detached thread holds references, so the state and its services must outlive it.
    std::thread([&state] {
      fw::name_this_thread("node-poller");
      ShellServices& services = *state.services;
      PollerLoop(state, services, [&state, &services](const nlohmann::json& list) {
        update_approval_sheet(state, services, list);
      }).run();
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "spawn poller\n");
    std::abort();
  }
}

}  // namespace quarn
