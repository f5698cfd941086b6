// The system commands the pages call: application information and window readiness, session
// and helper control with launch at login, and notifications, links, clipboard, the log
// folder and the Quick Ask hand-off. Each group registers its own bodies.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "nodeapi.h"
#include "util/clock.h"

namespace fw::autostart {
class Service;
}

namespace quarn {

struct AppState;
class ShellServices;

// The record app_info answers: who and where this program is, for the pages' start.
nlohmann::ordered_json app_info(const AppState& state);

// app_info, window_ready
void register_info_commands();

// session_state, node_control, remove_computer, autostart_get, autostart_set
void register_session_commands();

// The front end's session: the "signed-out" marker in the data folder, the stop reason when
// signed out, and SessionSignedIn / SessionSignedOut to the supervisor. File failures are ignored.
void session_state(AppState& state, bool signed_in);
// "start", "stop" or "restart" queued for the supervisor; any other text is "unknown action".
std::expected<void, std::string> node_control(AppState& state, std::string_view action);

// null for a full sign-out, the message key "devices.signOutPartial" for exit code 4.
using LogoutResult = std::expected<std::optional<std::string>, std::string>;
inline constexpr std::string_view kSignOutPartial = "devices.signOutPartial";
// A sign-out that talks to the service gets this long before it is ended and reported.
inline constexpr std::chrono::milliseconds kLogoutLimit{std::chrono::seconds(60)};
// Runs the helper's "logout" to its end (within limit). Only exit codes 0 and 4 count as
// signed out; another code, a signal or the time limit is an error text.
LogoutResult helper_logout(const NodeConfig& config, const std::optional<std::filesystem::path>& node_bin,
                           std::chrono::milliseconds limit = kLogoutLimit);
// Asks the user; on "Sign out" stops the helper and runs its logout. Blocks: never on the UI thread.
LogoutResult remove_computer(AppState& state, ShellServices& services,
                             const std::optional<std::filesystem::path>& node_bin,
                             std::chrono::milliseconds limit = kLogoutLimit);

// Launch at login through the framework's service.
bool autostart_get(const fw::autostart::Service& service);
// Turns it on and repairs the entry; the service's error text on failure.
std::expected<void, std::string> enable_autostart(const fw::autostart::Service& service);
std::expected<void, std::string> autostart_set(const fw::autostart::Service& service, bool enabled);
// Rewrites an existing entry whose Exec line is not the quoted program and its arguments;
// creates nothing, never fails (a failed write is logged).
void fix_run_value(const fw::autostart::Service& service);
// The start-up repair: fix_run_value when the program's service reports launch at login on.
void repair_launch_at_login();

// notify, open_external, copy_text, open_logs, quickask_submit, quickask_hide
void register_system_commands();

// A system notification a page asks for.
struct Notice {
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> chat_id;  // the chat it is about
  std::optional<std::string> path;     // the in-app path a click opens
};

// Shows the notice, title and body cut to size, unless one with the same title and body was
// shown less than 5 seconds ago on the given clock (the services') or the focused window shows
// its chat. Fails with the notification service's error text.
std::expected<void, std::string> notify(fw::App& app, util::Clock& clock, const Notice& notice);

// Trims a question from the Quick Ask bar and cuts it to 4,000 characters; unless that leaves
// nothing, hides the bar and hands the question to the main window.
void submit_quick_ask_text(fw::App& app, const std::string& text);

}  // namespace quarn
