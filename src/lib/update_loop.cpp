/*
 * Runs the periodic update check on a background thread of its own. The starters refuse when no
 * update configuration exists; the loop then alternates checks and sleeps, and a failed check is
 * just logged and tried again after the next sleep.
 */
#include "lib/update_loop.h"

#include <optional>
#include <string>
#include <thread>

#include "framework/log.h"
#include "services.h"
#include "state.h"

namespace quarn {

bool start_update_loop(AppState& state, ShellServices& services, UpdateEnv env) {
  if (!update_config("production", update_target(), "x86_64", env.settings)) return false;
  // The settings move into the thread, but the state and services are captured by reference.
  std::thread([&state, &services, env = std::move(env)] {
    update_loop(services, [&] { return check_for_update(state, env); });
  }).detach();
  return true;
}

bool start_update_loop(fw::App&, AppState& state) {
  UpdateEnv env = default_update_env();
  if (!update_config("production", update_target(), "x86_64", env.settings)) return false;
  return start_update_loop(state, *state.services, std::move(env));
}

void update_loop(ShellServices& services, const std::function<CheckResult()>& check, std::stop_token stop) {
  auto& clock = services.clock();
  std::optional<std::string> last_notified;
  clock.sleep_for(kFirstUpdateCheck);
  while (!stop.stop_requested()) {
    auto result = check();
    if (!result) {
      fw::log::target("quarn_desktop_lib")->info("update check failed: {}", result.error());
    } else if (*result) {
      const auto& version = (*result)->version;
      // If the same version is found in two successive checks, the user gets one notification
      // while the main window gets two events.
      if (last_notified != version) {
        services.notify("A Quarn AI update is ready", "Restart Quarn AI to use version " + version + ".");
        last_notified = version;
      }
      services.emit_to_main("update-available", version);
    }
    clock.sleep_for(kUpdateCheckInterval);
  }
}

}  // namespace quarn
