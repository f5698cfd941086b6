// How the program lives: window events and run events.
#pragma once

#include "framework/app.h"

namespace quarn {

// Closing the main window, the Quick Ask bar or the approval sheet never ends the program;
// focus changes tell app windows whether they are in front.
void on_window_event(fw::App& app, fw::WindowEvent& event);

// Keeps the program running when its last window goes away, and shuts the helper down when
// the loop really ends.
void on_run_event(fw::App& app, fw::RunEvent& event);

// Registers both handlers with the application.
void install_handlers(fw::App& app);

}  // namespace quarn
