#include "cmds.h"

#include "lib/dispatcher.h"
#include "state.h"

namespace quarn {

// --- application information and window readiness ---------------------------------------

void register_info_commands() {}

// --- session and helper control, launch at login -----------------------------------------

void register_session_commands() {}

// --- notifications, links, clipboard, log folder and Quick Ask ---------------------------

void register_system_commands() {}

}  // namespace quarn
