// The agent helper's home folder and its local API: one JSON line in, one JSON line out, over
// a loopback TCP connection per request. Everything here blocks; it is called from the
// supervisor and poller threads and from the blocking pool, never from the UI thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "node_config.h"

namespace quarn {

// The production environment's API base URL: what the helper is paired with when its
// "config.json" names no API.
inline constexpr std::string_view kProductionApiBase = "https://api.quarn.ai";

// The text of every "unknown op" failure of the coding operations.
inline constexpr std::string_view kUpdateForApiKeys = "Update the Quarn AI app to add API keys.";

// Names of the files in the helper's home.
namespace node_files {
inline constexpr const char* endpoint = "node.endpoint";
inline constexpr const char* control_token = "control.token";
inline constexpr const char* tokens = "tokens.json";
inline constexpr const char* paired = "paired.json";
inline constexpr const char* config = "config.json";
inline constexpr const char* revoked = "revoked.json";
inline constexpr const char* link = "link.json";
inline constexpr const char* setup_done = "setup-done";
inline constexpr const char* autostart_set = "autostart-set";
inline constexpr const char* stop_reason = "stop-reason.json";
}  // namespace node_files

// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The helper's home: AMBREL_NODE_HOME when set and not empty; else the user data folder (the
// Linux place of APPDATA: XDG_DATA_HOME, else $HOME/.local/share) joined with "Quarn" and
// "node"; else $HOME (the place of USERPROFILE) joined with ".ambrel-node", or the relative
// ".ambrel-node" when even HOME is unknown.
std::filesystem::path node_home(const EnvLookup& env);
std::filesystem::path node_home();

// Where the local API listens, as written in "node.endpoint".
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
  // A JSON object with text "host" and integer "port" 0..65535; other members ignored.
  static std::optional<Endpoint> parse(std::string_view text);
};

class NodeError {
 public:
  enum class Kind { NotRunning, Failed, Coded, Local };

  static NodeError not_running() { return NodeError(Kind::NotRunning, {}, {}); }
  static NodeError failed(std::string message) { return NodeError(Kind::Failed, {}, std::move(message)); }
  static NodeError coded(std::string code, std::string message) {
    return NodeError(Kind::Coded, std::move(code), std::move(message));
  }
  static NodeError local(std::string text) { return NodeError(Kind::Local, {}, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& code() const { return code_; }        // Coded only
  const std::string& message() const { return message_; }  // Failed, Coded; the text of Local
  // The text commands give the front end.
  std::string display_text() const;

  bool operator==(const NodeError&) const = default;

 private:
  NodeError(Kind k, std::string code, std::string message)
      : kind_(k), code_(std::move(code)), message_(std::move(message)) {}
  Kind kind_;
  std::string code_, message_;
};

inline constexpr std::string_view kNotRunningText = "The Quarn AI helper is not running.";
inline constexpr std::string_view kUnreadableAnswerText = "The Quarn AI helper sent an unreadable answer.";

// The operations node_call accepts.
// clang-format off
inline constexpr std::array<std::string_view, 21> allowed_ops = {
    "ping", "status", "activity", "apps.set", "apps.untrust", "approval.set", "stop", "resume",
    "approvals.list", "approvals.resolve", "approver.challenge", "approver.enroll", "apps.installed",
    "runner.status", "runner.set", "browsers.set", "coder.keys", "coder.set_key", "coder.clear_key",
    "coder.check", "factory.bridge"};
// clang-format on
bool is_allowed_op(std::string_view op);

// One request line: the parameters' members (when they form an object) plus "op", "id" and,
// when a control token exists, "token", which replace members of the same names.
struct NodeRequest {
  std::string op;
  nlohmann::json params;
  std::uint64_t id = 0;
  std::optional<std::string> token;

  // Compact JSON, members in byte order, then "\n".
  std::string line() const;
};

// The first answer line, parsed.
struct NodeResponse {
  bool ok = false;                  // only the JSON value true counts
  nlohmann::json result;            // null when missing
  std::string error;                // "request failed" when missing or not text
  std::optional<std::string> code;  // when text

  // None when the line (surrounding white space removed) is not valid JSON.
  static std::optional<NodeResponse> parse(std::string_view line);
};

// The longest answer line accepted; a longer one is a local error, not an allocation without end.
inline constexpr std::size_t kMaxAnswerLine = 16u << 20;

using NodeResult = std::expected<nlohmann::json, NodeError>;

// Sends op with params to the helper and returns its result. limit bounds the wait for the
// whole answer line (callers pass whole seconds; tests pass less).
NodeResult node_call(const NodeConfig& config, std::string_view op, const nlohmann::json& params,
                     std::chrono::milliseconds limit);

// node_call for the coding operations: failures as their display text, and a helper that does
// not know the operation ("unknown op" in the text) asks the user to update the app.
std::expected<nlohmann::json, std::string> coder_node_call(const NodeConfig& config, std::string_view op,
                                                           const nlohmann::json& params,
                                                           std::chrono::milliseconds limit);

// --- the home files ------------------------------------------------------------------

// Paired: "tokens.json" or "paired.json" exists, and the pairing is for this app's API.
bool is_paired(const NodeConfig& config);
// The helper's "config.json" names another API than ours (the production API when it names none).
bool paired_elsewhere(const NodeConfig& config);
bool is_revoked(const NodeConfig& config);
void clear_revoked(const NodeConfig& config);
bool is_setup_done(const NodeConfig& config);
// Writes "1\n" to "setup-done" (creating the home) unless it exists.
std::error_code mark_setup_done(const NodeConfig& config);
// True only when this call wrote "autostart-set".
bool mark_autostart_set(const NodeConfig& config);
// The non-empty text "deviceId" of "paired.json", else of "tokens.json".
std::optional<std::string> node_device_id(const NodeConfig& config);
// "link.json" when it parses as a JSON object.
std::optional<nlohmann::json> read_link_file(const NodeConfig& config);

}  // namespace quarn
