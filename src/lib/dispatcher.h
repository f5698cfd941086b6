// The command dispatcher: finds a page's command among the registered ones, reads the
// arguments by name and runs the body, on the UI thread or on the pool.
#pragma once

#include "command.h"
#include "framework/app.h"
#include "framework/bridge.h"

namespace quarn {

// Registers every module's commands. Called once, before the application is built.
void install_commands();

// The framework calls this for every allowed call that is not a service's; true when handled.
bool invoke_handler(fw::App& app, fw::Call& call, const fw::ResponderPtr& responder);

// Hands the application's bridge the registered commands: invoke_handler for the calls, and
// each command's bound for the raw bodies they may carry.
void install_dispatcher(fw::App& app);

}  // namespace quarn
