// A self-hosted server chosen by the user: the record and its JSON forms, the address rules a
// server must meet, "server.json" in the data folder, the policy sources and the run-time
// capability of the chosen server, and the two commands that discover and choose one.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "env.h"
#include "server_choice.h"

namespace fw {
class App;
}

namespace quarn {

// Reads the accepted forms: an object with exactly the four keys, each a text, or an array of
// exactly four texts (origin, apiUrl, edgeUrl, webUrl). On refusal, the reason in the words the
// command argument errors use ("missing field `webUrl`").
std::expected<ServerChoice, std::string> server_choice_from_json(const nlohmann::json& value);

// The content of "server.json": one accepted value and nothing but white space around it; an
// object that names a key twice is refused.
std::optional<ServerChoice> parse_server_file(std::string_view text);
// Two-space indented object, keys in record order, no newline at the end.
std::string server_file_text(const ServerChoice& choice);

// --- address rules -----------------------------------------------------------------------

// The host is localhost or a name ending in ".localhost", an IPv4 address 127.x.x.x, or ::1.
bool is_loopback_url(const Url& url);
// The host is an IPv4 address in 10/8, 172.16/12 or 192.168/16, or IPv6 in fc00::/7 or fe80::/10.
bool is_private_url(const Url& url);
// The parsed URL, or none when the text may not name a server: unparsable, over 300 bytes,
// not ASCII, holding one of ?#@\%;,'"* or a space, not already in the parser's normal form
// (trailing "/" aside), not https (http only on loopback or private addresses), on the
// maker's domain, or without a host.
std::optional<Url> check_server_url(std::string_view text);
// check_server_url, and the text is exactly the URL's origin (no trailing "/", no path).
std::optional<Url> parse_origin(std::string_view text);
// The origin is a bare origin and no URL downgrades it: https origins only have https URLs,
// loopback URLs need a loopback origin, private ones a private or loopback origin.
bool validate_server_choice(const ServerChoice& choice);

struct ServerUrls {
  Url api, edge, web;
};
std::optional<ServerUrls> parse_server_urls(const ServerChoice& choice);
// The origins of apiUrl, edgeUrl and webUrl, sorted and without duplicates; empty when one is refused.
std::vector<std::string> server_origins(const ServerChoice& choice);
// The first 32 hex digits of SHA-256 over origin, apiUrl and edgeUrl joined by "\n"; names
// what is kept per server (the chat-window list).
std::string server_key(const ServerChoice& choice);

// --- the saved choice --------------------------------------------------------------------

inline constexpr const char* kServerFile = "server.json";
// The largest "server.json" read; a bigger file cannot be a choice someone saved.
inline constexpr std::size_t kMaxServerFileBytes = 64 * 1024;

// The application data folder, where "server.json" lives; none without an absolute data root.
std::optional<std::filesystem::path> server_dir(const std::string& identifier);
// Writes "server.json" atomically (creating the folder), or removes it for none; a missing
// file counts as removed. The previous file is unchanged on failure.
std::error_code save_server_choice(const std::filesystem::path& folder, const std::optional<ServerChoice>& choice);

struct LoadedServer {
  Environment environment;
  std::optional<ServerChoice> choice;
};
// The environment of this run: the saved choice as "self-hosted" when the environment variables
// leave the choice to the user and the file holds a valid one, else the variables' environment.
// An unusable file is left as it is and logged; start-up goes on.
LoadedServer load_saved_server(const std::string& identifier, const EnvLookup& env = process_env);

// --- applying the choice -----------------------------------------------------------------

// The chosen server's origins (and its edge's WebSocket origin) first in connect-src, and its
// origins first in img-src; a policy without one of the directives is left without it.
std::string add_server_to_policy(std::string_view policy, const ServerChoice& choice);
// The run-time capability "chosen-server": the main and chat windows may fetch from the
// server's origins through the HTTP service. The framework's error text on failure.
std::expected<void, std::string> apply_chosen_server(fw::App& app, const ServerChoice& choice);

// --- the commands ----------------------------------------------------------------------------

struct Answer {
  std::uint16_t status = 0;
  std::string body;  // decoded as UTF-8, invalid sequences replaced by U+FFFD
};

struct DiscoveryLimits {
  std::chrono::milliseconds total{10'000};  // connecting, sending, waiting and the whole body
  std::size_t max_body = 16'384;
};

inline constexpr std::string_view kDiscoveryPath = "/.well-known/quarn.json";
inline constexpr std::string_view kNotAllowedText = "This server address is not allowed.";
inline constexpr std::string_view kSetByEnvText = "The server is set by this computer's environment.";
inline constexpr std::string_view kNoDataFolderText = "No app data folder.";
inline constexpr std::string_view kTooLargeText = "The answer is too large.";

// GET <origin>/.well-known/quarn.json, redirects not followed, any status returned as is.
std::expected<Answer, std::string> server_discover(std::string_view server, const DiscoveryLimits& limits = {});

// What choosing a server does once "server.json" is written: stop the helper with the stop
// reason "app_restarted", then restart the program. Tests replace the restart.
struct RestartActions {
  std::function<void(fw::App&)> shutdown_helper;
  std::function<void(fw::App&)> restart;
};
RestartActions default_restart_actions();
void set_restart_actions(RestartActions actions);

// The arguments a restarted program gets: the launch's, without "--minimized" and without
// the launch's deep links (any argument that is not an option), so the main window comes back.
std::vector<std::string> restart_arguments(const std::vector<std::string>& launch_args);

// Saves (or clears) the choice and restarts. Returns only with an error text.
std::string server_choose(fw::App& app, const std::string& identifier, const std::optional<ServerChoice>& choice,
                          const EnvLookup& env = process_env);

// Binds `server_discover` and `server_choose` to the dispatcher.
void register_server_commands();

// UTF-8 with every ill-formed sequence replaced by U+FFFD, one per maximal bad subpart.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quarn
