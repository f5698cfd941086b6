#include "cmds.h"

#include <string>

#include "approvals.h"
#include "lib/context.h"
#include "lib/dispatcher.h"
#include "pairing.h"
#include "state.h"
#include "updater.h"
#include "util/files.h"
#include "windows.h"

namespace quarn {

// --- application information and window readiness ---------------------------------------

namespace {

constexpr std::string_view kOsName =
#if defined(__APPLE__)
    "macos";
#elif defined(_WIN32)
    "windows";
#else
    "linux";
#endif

// The version as its three numbers, whatever pre-release or build parts it carries.
std::string version_numbers() {
  std::string text = builtin_config().at("version").get<std::string>();
  auto v = SemVer::parse(text);
  if (!v) return text;
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
}

std::string base_text(const Url& url) { return std::string(without_trailing_slashes(url.text())); }

}  // namespace

nlohmann::ordered_json app_info(const AppState& state) {
  const Environment& env = state.environment;
  auto node_bin = find_node_bin();
  nlohmann::ordered_json j;
  j["version"] = version_numbers();
  j["env"] = env.env_name;
  j["apiUrl"] = base_text(env.api_base_url);
  j["edgeUrl"] = base_text(env.edge_base_url);
  j["webUrl"] = base_text(env.site_url);
  j["server"] = state.server_choice ? state.server_choice->to_json() : nlohmann::ordered_json();
  j["serverSwitch"] = !server_set_by_env();
  j["os"] = kOsName;
  j["deviceName"] = computer_name();
  j["tray"] = state.tray_present.load();
  j["updatesConfigured"] = update_config("production", update_target(), "x86_64").has_value();
  j["nodeBundled"] = node_bin && util::is_regular_file(*node_bin);
  j["nativeApproval"] = user_consent_available();
  j["logDir"] = state.log_dir.string();
  return j;
}

void register_info_commands() {
  register_command("app_info", [](Invocation& inv) { return fw::Reply::record(app_info(inv.state)); });
  register_command("window_ready", [](Invocation& inv) {
    if (inv.window() == kMainLabel) flush_main_events(inv.app, inv.state);
    // Copied under the poller's lock, sent after it is released.
    const auto snapshot = inv.state.last_snapshot.get().to_json();
    inv.app.emit_to(inv.window(), "node-status", snapshot);
    return fw::Reply::json(nullptr);
  });
}

// --- session and helper control, launch at login -----------------------------------------

void register_session_commands() {}

// --- notifications, links, clipboard, log folder and Quick Ask ---------------------------

void register_system_commands() {}

}  // namespace quarn
