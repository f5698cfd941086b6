// Signed updates: where the program looks for a newer version, the one check that
// downloads and verifies it, and the two commands that check and install.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/semver.h"

namespace quarn {

struct AppState;
class ShellServices;

// The release that a check found: the payload of a found update toward the page.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  nlohmann::ordered_json to_json() const;
};

// Where updates are published: the update base (an https URL ending in "/files/desktop")
// and a JSON text with one member per channel holding the base64 text of that channel's
// minisign public key.
struct UpdateSettings {
  std::string base;
  std::string channels;
};

// The program's own settings.
const UpdateSettings& builtin_update_settings();

// The updater's name for this operating system ("linux" here).
std::string update_target();

struct UpdateConfig {
  std::string endpoint;
  std::string public_key;
};

// The configuration of one channel; none when the channel table does not parse, holds no
// non-empty text for the channel, or the endpoint is not a URL.
std::optional<UpdateConfig> update_config(std::string_view channel, std::string_view target, std::string_view arch,
                                          const UpdateSettings& settings = builtin_update_settings());

// What checks and installs use besides the application state. The defaults are the
// program's own; tests hand in a loopback server, their own key and a test installation.
struct UpdateEnv {
  UpdateSettings settings = builtin_update_settings();
  util::SemVer running;                                   // the version of this program
  std::optional<std::filesystem::path> trusted_ca;  // trusted in place of the system's authorities
  std::filesystem::path installed_program;          // what an install replaces
  std::function<void()> shutdown_helper;            // stops the helper with the reason "app_restarted"
  std::function<void()> restart;                    // starts the installed program anew
};

// The running version, this program's executable and the built-in settings; the two
// seams are left empty (the commands then use the program's own).
UpdateEnv default_update_env();

// A found update, nothing when up to date, or the failure text.
using CheckResult = std::expected<std::optional<UpdateInfo>, std::string>;

// The one update check: one at a time (the state's update lock); a newer release is
// downloaded and its signature verified before it is kept in the state's pending update.
CheckResult check_for_update(AppState& state, const UpdateEnv& env);

// The command update_check: a found update is also sent to the main window.
CheckResult update_check(AppState& state, ShellServices& services, const UpdateEnv& env);

// The command update_install: installs the kept update (checking first when none is kept),
// stops the helper and restarts. Fails with the reason; succeeds only when the restart seam
// came back.
std::expected<void, std::string> update_install(AppState& state, const UpdateEnv& env);

// Binds the two commands to the dispatcher. Empty seams become the program's: the helper's
// shutdown and the framework's restart with the launch's options.
void register_update_commands(UpdateEnv env = default_update_env());

}  // namespace quarn
