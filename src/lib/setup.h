// Setup: everything that needs a running application, once, when the event loop is ready.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "env.h"
#include "framework/app.h"
#include "lib/context.h"
#include "server.h"
#include "supervisor.h"

namespace quarn {

struct AppState;

// What start-up settled and hands to setup.
struct LaunchValues {
  Environment environment;
  std::optional<ServerChoice> server_choice;  // the saved server the environment came from
  bool minimized = false;                     // "--minimized" was on the command line
};

// The parts of setup that other modules own, called in setup's order. An empty hook is a part
// this build does not have yet (no tray: install_tray answers false). Tests replace them.
struct SetupHooks {
  // The chosen server's run-time permission; an error text ends setup.
  std::function<std::expected<void, std::string>(fw::App&, const ServerChoice&)> apply_chosen_server;
  std::function<SupervisorHandle(SupervisorConfig, SupStateListener)> spawn_supervisor;
  // The application menu and its event handler; an error text ends setup.
  std::function<std::expected<void, std::string>(fw::App&, AppState&)> install_menu;
  // True when a tray icon now exists.
  std::function<bool(fw::App&, AppState&)> install_tray;
  std::function<void(fw::App&, AppState&)> register_shortcuts;
  // The deep-link listener, then the links the program was started with.
  std::function<void(fw::App&, AppState&)> handle_launch_links;
  std::function<void(fw::App&, AppState&)> register_notification_action;
  std::function<void(fw::App&, AppState&)> spawn_poller;
  std::function<void(fw::App&, AppState&)> start_update_loop;
  // Rewrites the launch-at-login entry when launch at login is on.
  std::function<void(fw::App&, AppState&)> repair_launch_at_login;
  std::function<void(fw::App&, AppState&)> restore_chat_windows;
};

// The program's own hooks.
SetupHooks default_setup_hooks();

// Logs every helper state change.
void log_helper_state(SupState state);

// Builds and registers the application state, starts the background work and opens the first
// windows. An error text means the program cannot run.
std::expected<void, std::string> setup(fw::App& app, const Context& ctx, const LaunchValues& launch,
                                       const SetupHooks& hooks = default_setup_hooks());

}  // namespace quarn
