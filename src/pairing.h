// Pairing this computer with the account through the helper's own login: the run of
// `login`, its output read line by line into a pairing Status (event "pairing"), cancelling,
// and what a finished pairing sets up (setup marker, helper restart, launch at login).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "env.h"
#include "nodeapi.h"
#include "pairing_status.h"
#include "supervisor.h"

namespace quarn {

struct AppState;
class ShellServices;

// What one output line of the helper means.
struct PairingEvent {
  enum class Kind { Code, Approved, Error, HelperLacksJson, Ignore };
  Kind kind = Kind::Ignore;
  std::string code;  // Code: the pairing code; Error: the failure code
  std::optional<std::string> url;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> pairing_id;
  std::optional<std::string> approved_by;
  std::string message;  // Error

  bool operator==(const PairingEvent&) const = default;
};

PairingEvent parse_pairing_line(std::string_view line);

// The "failed" status for a failure code and the helper's message.
Status failure_status(std::string_view code, std::string_view message);

// What pairing needs besides the state and its services; the program fills it, tests fake it.
struct PairingDeps {
  // Looks the helper program up, at every pairing start (it may be installed or removed
  // while the program runs).
  std::function<std::optional<std::filesystem::path>()> find_node_bin = quarn::find_node_bin;
  std::string computer_name;
  // Turns launch at login on; the error text on failure.
  std::function<std::expected<void, std::string>()> enable_autostart;
  std::chrono::milliseconds cancel_limit{5000};      // the whole cancel request
};

// pair_start: the error text when it cannot start. With force, a running helper is stopped first and started
// again whatever way the pairing ends.
std::expected<void, std::string> start_pairing(AppState& state, const PairingDeps& deps, bool force);
// pair_cancel: tells the service (when a pairing id is known) and ends the login; the
// "cancelled" status follows when its output ends.
void cancel_pairing(AppState& state, const PairingDeps& deps);
// pair_status.
Status read_pairing_status(AppState& state);
// Stores the status, then sends it to every app window as "pairing".
void publish_pairing_status(AppState& state, ShellServices& services, const Status& status);

// Stops a running pairing login, marking the pairing as cancelled. Quitting calls it too.
void kill_pairing_login(AppState& state);

// pair_start, pair_cancel, pair_status
void register_pairing_commands();
// This computer's display name, given to the helper's login and shown by the pages: the first
// of COMPUTERNAME and HOSTNAME that is not blank, else the system's host name, each trimmed
// and cut to 60 characters; "My computer" when none is known.
std::string computer_name(const EnvLookup& env = process_env);

}  // namespace quarn
