// The stand-in's "run" verb: the local API on loopback, one JSON line each way per connection.
#pragma once

#include "common.h"

namespace fake {

// Serves until an exit knob fires (or a signal ends the process); returns the exit code.
int run_service(const fs::path& home);

// The payload whose SHA-256 goes into line 3 of a signed operation message.
std::string op_payload(const std::string& op, const json& params);

}  // namespace fake
