/*
 * Polls the helper's state after asking the supervisor to stop it, and quitting does this before
 * the event loop exits.
 */
#include "shutdown.h"

#include "chatwin.h"
#include "pairing.h"
#include "state.h"

namespace quarn {

void shutdown_helper(fw::App&, StopReason reason, HelperWait wait) {
  AppState* state = app_state();
  if (!state) return;
  util::Clock& clock = clock_of(*state);
  write_stop_reason(state->node_config.home, reason, clock);
  kill_pairing_login(*state);
  send_to_supervisor(*state, SupCmd::Shutdown);
  const auto start = clock.now();
  for (;;) {
    if (helper_state(*state) == SupState::Stopped) return;
    // Checked after the state, so even a zero limit looks once; a timeout returns just like
    // success.
    if (clock.now() - start >= wait.limit) return;
    clock.sleep_for(wait.tick);
  }
}

void quit_app(fw::App& app) {
  flush_geometry_save(app);  // the last move or resize, held back by the throttle
  // Set first, so other threads can see it during the wait.
  quitting.exchange(true);
  shutdown_helper(app, StopReason::AppQuit);
  app.exit(0);
}

}  // namespace quarn
