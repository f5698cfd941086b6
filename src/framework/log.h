// Log: one record per line, "<time>[<target>][<level>] <message>", to stdout and,
// once the log folder is known, to a rotating file.
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fw::log {

// The logger of one target (a module path such as "quarn_desktop_lib::tray").
std::shared_ptr<spdlog::logger> target(const std::string& name);

struct Settings {
  spdlog::level::level_enum level = spdlog::level::info;  // records below it are dropped
  bool to_stdout = true;
  // "<dir>/<base>.log", rotated when a record would take it past max_bytes; the newest
  // `keep` rotated files stay ("<base>.1.log" is the most recent).
  std::optional<std::filesystem::path> dir;
  std::string base = "app";
  std::size_t max_bytes = 2'000'000;
  std::size_t keep = 3;
};

// Applies the settings to every target, those made before and after. A later call replaces
// the earlier file and stdout choice. A file that cannot be opened is reported on stdout and
// the log goes on without it.
void configure(const Settings& settings);

// The record format, applied to every sink.
inline constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%e%z[%n][%l] %v";

}  // namespace fw::log
