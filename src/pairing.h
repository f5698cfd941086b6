// Pairing this computer with the account through the helper's own login.
#pragma once

#include <string>

#include "env.h"

namespace quarn {

struct AppState;

// Stops a running pairing login, marking the pairing as cancelled. Nothing starts a pairing
// login in this build yet, so there is never one to stop.
void kill_pairing_login(AppState& state);

// This computer's display name, given to the helper's login and shown by the pages: the first
// of COMPUTERNAME and HOSTNAME that is not blank, else the system's host name, each trimmed
// and cut to 60 characters; "My computer" when none is known.
std::string computer_name(const EnvLookup& env = process_env);

}  // namespace quarn
