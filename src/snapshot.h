// What the poller last saw of the helper: the payload of "node-status" and the tray's state.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "supervisor_handle.h"

namespace quarn {

// The helper's condition as the tray icon shows it.
enum class Tray : std::uint8_t { NotConnected, Connected, Paused, NeedsApproval };
// "not_connected", "connected", "paused", "needs_approval"
std::string_view tray_name(Tray tray);

// The payload of "node-status". The default value is what is known before the first poll.
struct Snapshot {
  SupState helper = SupState::Unpaired;
  bool paired = false;
  bool reachable = false;                // the helper answered, or failed other than not running
  std::optional<nlohmann::json> status;  // the last full status answer
  std::uint64_t approvals = 0;           // approvals listed at this poll
  Tray tray = Tray::NotConnected;
  bool revoked = false;
  std::optional<nlohmann::json> link;

  // Members in declaration order.
  nlohmann::ordered_json to_json() const;
};

}  // namespace quarn
