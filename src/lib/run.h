// Program start-up: the whole life of the process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn {

// Runs the program; returns the process exit code.
int run(int argc, char** argv);

// True when one argument is exactly "--minimized".
bool started_minimized(const std::vector<std::string>& args);

// The application version handed to the helper; set once at start-up.
std::optional<std::string> app_version();
void set_app_version_once(const std::string& v);

}  // namespace quarn
