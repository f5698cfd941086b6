// How the program ends: stopping the helper (for a quit, a restart or an update) and the
// user's quit.
#pragma once

#include <chrono>

#include "framework/app.h"
#include "supervisor.h"
#include "util/clock.h"

namespace quarn {

// How long quitting waits for the helper to stop, and how often it looks.
struct HelperWait {
  std::chrono::milliseconds limit{6000};
  std::chrono::milliseconds tick{50};
};

// Records why the helper stops, stops a pairing login, tells the supervisor to shut down and
// waits until the helper is "stopped" or the limit has passed. Blocks the calling thread.
void shutdown_helper(fw::App& app, StopReason reason, util::Clock& clock = util::system_clock(),
                     HelperWait wait = {});

// The user's quit: stops the helper, then ends the event loop with exit code 0.
void quit_app(fw::App& app, util::Clock& clock = util::system_clock());

}  // namespace quarn
