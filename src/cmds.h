// The system commands the pages call: application information and window readiness, session
// and helper control with launch at login, and notifications, links, clipboard, the log
// folder and the Quick Ask hand-off. Each group registers its own bodies.
#pragma once

#include <nlohmann/json.hpp>

namespace quarn {

struct AppState;

// The record app_info answers: who and where this program is, for the pages' start.
nlohmann::ordered_json app_info(const AppState& state);

// app_info, window_ready
void register_info_commands();

// session_state, node_control, remove_computer, autostart_get, autostart_set
void register_session_commands();

// notify, open_external, copy_text, open_logs, quickask_submit
void register_system_commands();

}  // namespace quarn
