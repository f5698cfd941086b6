// The background update check: shortly after start, then every four hours.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

#include "updater.h"

namespace fw {
class App;
}

namespace quarn {

struct AppState;
class ShellServices;

inline constexpr std::chrono::seconds kFirstUpdateCheck{45};
inline constexpr std::chrono::seconds kUpdateCheckInterval{14'400};

// Starts the loop on a detached thread when the build carries the production update
// configuration, whatever environment is in use; true when it did. The state and the
// services must live for the rest of the process.
bool start_update_loop(AppState& state, ShellServices& services, UpdateEnv env = default_update_env());
// The same with the shell's own services and the built-in settings, as setup starts it.
bool start_update_loop(fw::App& app, AppState& state);

// The loop's body: sleeps 45 s, then checks, notifies once per new version, tells the main
// window of every found update, and sleeps 4 hours counted from the end of each check.
// Time is the services' clock. The program's loop is never stopped.
void update_loop(ShellServices& services, const std::function<CheckResult()>& check, std::stop_token stop = {});

}  // namespace quarn
