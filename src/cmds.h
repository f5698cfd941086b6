// The system commands the pages call: application information and window readiness, session
// and helper control with launch at login, and notifications, links, clipboard, the log
// folder and the Quick Ask hand-off. Each group registers its own bodies.
#pragma once

#include <optional>
#include <string>

#include "framework/app.h"
#include "util/clock.h"

namespace quarn {

// app_info, window_ready
void register_info_commands();

// session_state, node_control, remove_computer, autostart_get, autostart_set
void register_session_commands();

// notify, open_external, copy_text, open_logs, quickask_submit, quickask_hide
void register_system_commands();

// A system notification a page asks for.
struct Notice {
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> chat_id;  // the chat it is about
  std::optional<std::string> path;     // the in-app path a click opens
};

// Shows the notice, title and body cut to size, unless one with the same title and body was
// shown less than 5 seconds ago or the focused window shows its chat. None, or the
// notification service's error text.
std::optional<std::string> notify(fw::App& app, const Notice& notice);

// The clock the 5 seconds are measured with (tests drive it).
void set_notice_clock(util::Clock& clock);

// Trims a question from the Quick Ask bar and cuts it to 4,000 characters; unless that leaves
// nothing, hides the bar and hands the question to the main window.
void submit_quick_ask_text(fw::App& app, const std::string& text);

}  // namespace quarn
