// What the agent may do on this computer: the state the pages show (computer_state) and the
// commands that change it (applications, folders, browsers, the approval mode, full access,
// stopping and resuming), plus the pass-through commands of the local runner, the coding keys
// and the coding bridge. Everything here blocks; the bodies run on the blocking pool.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nodeapi.h"
#include "supervisor.h"  // kHelperMissingText

namespace quarn {

struct AppState;
class ShellServices;

inline constexpr std::string_view kChooseFolderText = "Choose a folder.";
// A folder path longer than this many bytes is refused.
inline constexpr std::size_t kMaxFolderPathBytes = 4096;

// An installed application as the pages list it.
struct InstalledApp {
  std::string id;
  std::string name;
  bool never = false;  // the agent may never control it
  nlohmann::ordered_json to_json() const;
};

// A folder the helper may work in, switched on, or one the user switched off.
struct Folder {
  std::string path;
  bool enabled = true;
  nlohmann::ordered_json to_json() const;
};

// The answer of computer_state; to_json() keeps the members in this order.
struct ComputerState {
  bool reachable = false;
  bool paired = false;
  std::optional<std::string> node_id;
  std::string name;
  bool accessibility = false;
  bool screen_recording = false;
  bool installed = false;
  bool approval = false;
  bool stopped = false;
  std::vector<std::string> allowed;
  std::vector<InstalledApp> apps;
  std::vector<Folder> folders;
  std::vector<std::string> accessed_today;
  std::vector<std::string> browsers;
  std::string approver;
  bool revoked = false;
  bool auto_connect = false;
  std::string helper;
  nlohmann::json link;  // an object or null
  std::optional<std::string> device_id;

  nlohmann::ordered_json to_json() const;
};

// --- the helper's command line -------------------------------------------------------

struct CliOutput {
  int exit_code = -1;  // -1 when the program was ended by a signal
  std::string out;     // standard output, invalid UTF-8 replaced
};

// Runs the helper program with "--home <home>" and the arguments to its end and captures its
// standard output. Fails with kHelperMissingText when there is no program, or with the
// system's text when it cannot be started; the exit code is the caller's to judge.
std::expected<CliOutput, std::string> run_helper_cli(const std::filesystem::path& home,
                                                     const std::vector<std::string>& args);

// The lines of "workspaces list": trimmed, without blank lines and "(no workspaces)".
std::vector<std::string> parse_workspace_list(std::string_view output);

// --- switched-off folders ------------------------------------------------------------

// "folders-off.json" in the parent of the log folder (the bare name when it has none).
std::filesystem::path folders_off_path(const std::filesystem::path& log_dir);
// The switched-off folders; empty when the file is missing, unreadable or damaged.
std::set<std::string> load_folders_off(const std::filesystem::path& log_dir);
// Writes the set (creating the folder when needed) by replacing the file whole.
std::error_code save_folders_off(const std::filesystem::path& log_dir, const std::set<std::string>& folders);
// Loads, changes and saves the set as one step, so edits from several threads never lose each
// other; change answers whether the set changed (only then is it saved).
void update_folders_off(const std::filesystem::path& log_dir,
                        const std::function<bool(std::set<std::string>&)>& change);

// --- installed applications ----------------------------------------------------------

// The helper's installed applications ("apps.installed"), or its failure text.
std::expected<std::vector<InstalledApp>, std::string> fetch_installed_apps(const NodeConfig& config);
// The same with every failure read as no applications.
std::vector<InstalledApp> installed_apps(const NodeConfig& config);
// Applications of this product and of the computer-use driver can never be controlled.
bool is_never_controllable(std::string_view app_id);

// The last 8 activity items of the past day as "tool · summary" lines; now in Unix seconds.
std::vector<std::string> activity_summary(const nlohmann::json& activity, double now);

// --- the state -----------------------------------------------------------------------

// Never fails: every part that cannot be read falls back to its empty value.
ComputerState computer_state(AppState& state, ShellServices& services, bool full, bool fresh);

// --- full access ---------------------------------------------------------------------

// True when the helper's "config.json" sets "policy" -> "terminal_confinement" to "off".
bool full_access_get(const NodeConfig& config);
// Sets "terminal_confinement" to "off" or "strict" and rewrites "config.json" atomically,
// keeping its other members; the error text when it cannot.
std::expected<void, std::string> write_full_access(const NodeConfig& config, bool on);

// --- the emergency stop ------------------------------------------------------------

// Stops everything the helper does on this computer, and lets it act again; null or the
// error text. The commands and the tray menu both run these.
std::expected<nlohmann::json, std::string> computer_stop(AppState& state);
std::expected<nlohmann::json, std::string> computer_resume(AppState& state);

// --- registration --------------------------------------------------------------------

// Binds computer_state, the computer control commands, computer_request_access and the
// runner, coding-key and coding-bridge commands.
void register_computer_commands();

}  // namespace quarn
