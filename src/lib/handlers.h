// How the program lives and ends: window events, run events, quit, and stopping the helper.
#pragma once

#include <chrono>

#include "framework/app.h"
#include "supervisor.h"
#include "util/clock.h"

namespace quarn {

// Closing the main window, the Quick Ask bar or the approval sheet never ends the program;
// focus changes tell app windows whether they are in front.
void on_window_event(fw::App& app, fw::WindowEvent& event);

// Keeps the program running when its last window goes away, and shuts the helper down when
// the loop really ends.
void on_run_event(fw::App& app, fw::RunEvent& event);

// Registers both handlers with the application.
void install_handlers(fw::App& app);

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
