// The server environment of this run: which service the program talks to, decided once at
// start from the environment variables (or a saved server choice) and read-only afterwards.
// Also the parsed URL type the environment and the saved server are held in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// The maker's apex domain. The built-in environments live on it; a self-hosted server never may.
inline constexpr std::string_view kMakerDomain = "quarn.ai";

// An absolute URL as a browser's URL parser leaves it: lower-case scheme and host, IPv4 and
// IPv6 hosts in their canonical text, no default port, dot segments resolved, "/" as the
// path of a bare origin, and the bytes a browser would escape in the path percent-encoded.
// The text is that serialisation, so "http://LocalHost:18080" reads back "http://localhost:18080/".
class Url {
 public:
  enum class HostKind { None, Domain, IPv4, IPv6, Opaque };

  // None when the text is not an absolute URL.
  static std::optional<Url> parse(std::string_view text);

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  // The serialised host: "example.com", "10.0.0.1", "[::1]"; empty when there is none.
  const std::string& host() const { return host_; }
  HostKind host_kind() const { return host_kind_; }
  // The port when it is not the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }
  // "scheme://host[:port]" for http, https, ws, wss and ftp; "null" for any other URL.
  std::string origin() const;
  // The address of an IPv4 host (host-order number) or the 16 bytes of an IPv6 host.
  std::uint32_t ipv4() const { return ipv4_; }
  const std::array<std::uint8_t, 16>& ipv6() const { return ipv6_; }

  bool operator==(const Url& o) const { return text_ == o.text_; }

 private:
  std::string text_, scheme_, host_, path_;
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  std::uint32_t ipv4_ = 0;
  std::array<std::uint8_t, 16> ipv6_{};
};

// The text with every trailing "/" removed (bases are joined with paths that start with one).
std::string_view without_trailing_slashes(std::string_view text);

// The kinds of environment.
namespace env_names {
inline constexpr std::string_view production = "production";
inline constexpr std::string_view staging = "staging";
inline constexpr std::string_view local = "local";
inline constexpr std::string_view custom = "custom";
inline constexpr std::string_view self_hosted = "self-hosted";
}  // namespace env_names

struct Environment {
  Url site_url;       // the front end gets it as "webUrl"
  Url api_base_url;   // the account API
  Url edge_base_url;  // the user's cloud instance
  std::string_view env_name;
};

// Ports of the "local" environment on the developer's host.
inline constexpr std::uint16_t kLocalSitePort = 18300;
inline constexpr std::uint16_t kLocalApiPort = 18080;
inline constexpr std::uint16_t kLocalEdgePort = 18081;

// Reads one environment variable as raw bytes; none when it is not defined at all.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// True when FEROLT_ENV is defined, or FEROLT_API_URL and FEROLT_EDGE_URL both are (whatever
// their values): the saved server choice is then neither read nor changeable.
bool server_set_by_env(const EnvLookup& env = process_env);

// The environment the variables select (custom, else by FEROLT_ENV's name, else production).
Environment environment_from_env(const EnvLookup& env = process_env);

// "staging" or "local" (exact length, ASCII case ignored); anything else is production.
Environment environment_by_name(std::string_view name, const EnvLookup& env = process_env);

// The names that stand for this computer: "127.0.0.1", "localhost", "::1", "[::1]" and any
// name ending in ".localhost" (ASCII case ignored).
inline constexpr std::array<std::string_view, 4> kLocalHostNames = {"127.0.0.1", "localhost", "::1", "[::1]"};
inline constexpr std::string_view kLocalHostSuffix = ".localhost";
bool is_local_host(std::string_view text);

}  // namespace quarn
