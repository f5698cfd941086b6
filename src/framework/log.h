// Log: one record per line, "<time>[<target>][<level>] <message>", to stdout and,
// once the log folder is known, to a rotating file.
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fw::log {

// The logger of one target (a module path such as "quarn_desktop_lib::tray").
std::shared_ptr<spdlog::logger> target(const std::string& name);

// Adds the rotating file "<dir>/<base>.log" (max_bytes, keep rotated files).
void add_file(const std::filesystem::path& dir, const std::string& base, std::size_t max_bytes, std::size_t keep);

}  // namespace fw::log
