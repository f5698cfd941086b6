// The event service pages use: listen, unlisten, emit and emit-to.
#pragma once

#include <set>
#include <string>

namespace fw {

class App;

// Names only the desktop may send; a page that emits one is refused.
void reserve_event_names(std::set<std::string> names);
bool is_reserved_event(const std::string& name);

// Registers "plugin:event|listen", "unlisten", "emit" and "emit_to" on the app's bridge.
// Events a page emits go to pages only, marked as coming from that page's window, never to
// the desktop's own handlers.
void install_event_service(App& app);

}  // namespace fw
