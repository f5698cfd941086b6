#include "shutdown.h"

#include "chatwin.h"
#include "pairing.h"
#include "state.h"

namespace quarn {

void shutdown_helper(fw::App&, StopReason reason, util::Clock& clock, HelperWait wait) {
  AppState* state = app_state();
  if (!state) return;
  write_stop_reason(state->node_config.home, reason, clock);
  kill_pairing_login(*state);
  send_to_supervisor(*state, SupCmd::Shutdown);
  const auto start = clock.now();
  for (;;) {
    if (helper_state(*state) == SupState::Stopped) return;
    if (clock.now() - start >= wait.limit) return;
    clock.sleep_for(wait.tick);
  }
}

void quit_app(fw::App& app, util::Clock& clock) {
  flush_geometry_save(app);  // the last move or resize, held back by the throttle
  quitting.exchange(true);
  shutdown_helper(app, StopReason::AppQuit, clock);
  app.exit(0);
}

}  // namespace quarn
