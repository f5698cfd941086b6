// Launch at login: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop) whose Exec
// line starts this program with the launch arguments. The entry existing (and not hidden) is
// the one record of "on"; the service keeps no copy.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fw::autostart {

struct Options {
  std::string name;                   // the entry's Name, the product name
  std::string id;                     // the file name without ".desktop"
  std::vector<std::string> args;      // the launch arguments, e.g. "--minimized"
  std::filesystem::path config_dir;   // empty: the user's configuration folder
  std::filesystem::path executable;   // empty: the running program
};

// The Exec value as it stands in the file: the program in double quotes, then a space and each
// argument, with the quoting of the desktop-entry format and then its string-value escapes.
std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& args);

class Service {
 public:
  explicit Service(Options options);

  std::filesystem::path entry_path() const;
  // The running program's path; none when it cannot be determined.
  std::optional<std::filesystem::path> executable() const;
  const std::vector<std::string>& args() const { return options_.args; }

  // True when the entry exists and is not hidden; the error text when it cannot be read.
  std::expected<bool, std::string> is_enabled() const;
  // Writes a fresh entry for the running program (creating the folder).
  std::expected<void, std::string> enable() const;
  // Removes the entry; a missing one is fine.
  std::expected<void, std::string> disable() const;

  // The raw Exec value of the existing entry's main group; none without an entry or an Exec line.
  std::optional<std::string> read_exec() const;
  // Replaces the Exec value of the existing entry, keeping every other line.
  std::expected<void, std::string> write_exec(const std::string& value) const;

 private:
  Options options_;
};

// The program's service, registered at start-up; null before that.
void install(Options options);
const Service* service();

}  // namespace fw::autostart
