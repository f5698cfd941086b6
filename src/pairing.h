// Pairing this computer with the account through the helper's own login.
#pragma once

namespace quarn {

struct AppState;

// Stops a running pairing login, marking the pairing as cancelled. Nothing starts a pairing
// login in this build yet, so there is never one to stop.
void kill_pairing_login(AppState& state);

}  // namespace quarn
