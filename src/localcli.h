// Signing a coding agent in from its own command-line login on this computer. Only one
// platform offers it; here the command always refuses and the pages offer the other ways.
#pragma once

#include <string_view>

namespace quarn {

inline constexpr std::string_view kLocalLoginUnavailable =
    "Connecting automatically works on macOS for now. Paste a token or use the code option instead.";

// Binds local_login.
void register_localcli_commands();

}  // namespace quarn
