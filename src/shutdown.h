// How the program ends: stopping the helper (for a quit, a restart or an update) and the
// user's quit.
#pragma once

#include <chrono>

#include "framework/app.h"
#include "supervisor.h"

namespace quarn {

// How long quitting waits for the helper to stop, and how often it looks.
struct HelperWait {
  std::chrono::milliseconds limit{6000};
  std::chrono::milliseconds tick{50};
};

// Records why the helper stops, stops a pairing login, tells the supervisor to shut down and
// waits until the helper is "stopped" or the limit has passed, on the state's clock. Blocks
// the calling thread.
void shutdown_helper(fw::App& app, StopReason reason, HelperWait wait = {});

// The user's quit: stops the helper, then ends the event loop with exit code 0.
void quit_app(fw::App& app);

}  // namespace quarn
