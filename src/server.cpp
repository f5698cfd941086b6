/*
 * Lets the program work with a server the user chooses. A choice arrives as JSON, is read
 * strictly, checked against the address rules and saved to a file, after which the program
 * restarts. At the next start load_saved_server reads that file and applies the same rules again
 * before its addresses become the Environment. The policy and capability functions then admit the
 * chosen origins to the pages. A server set through the environment takes precedence both when
 * choosing and when loading. Discovery stands apart: it asks a candidate origin for its
 * description and saves nothing.
 */
#include "server.h"

#include <curl/curl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "framework/acl.h"
#include "framework/app.h"
#include "framework/log.h"
#include "framework/paths.h"
#include "config.h"
#include "command.h"
#include "shutdown.h"
#include "state.h"
#include "util/files.h"
#include "util/json.h"
#include "util/utf8.h"

namespace quarn {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxServerUrlBytes = 300;
constexpr std::string_view kRefusedChars = "?#@\\% ;,'\"*";
constexpr const char* kFields[] = {"origin", "apiUrl", "edgeUrl", "webUrl"};

auto server_log() { return fw::log::target("quarn_desktop_lib"); }

// Maps a JSON name to the member it fills, or null for an unknown name. The pointer leads into `c`
// and lives no longer than it.
std::string* field(ServerChoice& c, std::string_view key) {
  if (key == "origin") return &c.origin;
  if (key == "apiUrl") return &c.api_url;
  if (key == "edgeUrl") return &c.edge_url;
  if (key == "webUrl") return &c.web_url;
  return nullptr;
}

// The host without one trailing dot: "quarn.ai." names the same computer as "quarn.ai".
std::string_view bare_host(const Url& u) {
  std::string_view h = u.host();
  if (h.size() > 1 && h.back() == '.') h.remove_suffix(1);
  return h;
}

bool on_maker_domain(const Url& u) {
  std::string_view h = bare_host(u);
  return h == kMakerDomain ||
         (h.size() > kMakerDomain.size() && h.ends_with(kMakerDomain) && h[h.size() - kMakerDomain.size() - 1] == '.');
}

std::mutex g_actions_mutex;
// Created at the first call. Callers hold g_actions_mutex while they use the reference.
RestartActions& actions() {
  static RestartActions a = default_restart_actions();
  return a;
}

// Whatever HTTP status the server sends is a successful reply that carries the status; the command
// fails only when there is no complete answer.
fw::Reply server_discover_command(Invocation& inv) {
  auto server = inv.args.text("server");
  auto answer = server_discover(server);
  if (!answer) return fw::Reply::fail(answer.error());
  return fw::Reply::json({{"status", answer->status}, {"body", answer->body}});
}

// Without a `server` argument the choice stays empty, which clears the saved one. A malformed
// argument throws before anything is saved or restarted.
fw::Reply server_choose_command(Invocation& inv) {
  std::optional<ServerChoice> choice;
  if (auto v = inv.args.opt_value("server")) {
    auto parsed = server_choice_from_json(*v);
    if (!parsed) throw ArgError("invalid args `server` for command `server_choose`: " + parsed.error());
    choice = std::move(*parsed);
  }
  static const std::string identifier = builtin_config().at("identifier").get<std::string>();
  std::string error = server_choose(inv.app, identifier, choice);
  if (!error.empty()) return fw::Reply::fail(error);
  return fw::Reply::json(nullptr);  // only reached when the restart is a test's stand-in
}

}  // namespace

// --- the record ------------------------------------------------------------------------------

nlohmann::ordered_json ServerChoice::to_json() const {
  return {{"origin", origin}, {"apiUrl", api_url}, {"edgeUrl", edge_url}, {"webUrl", web_url}};
}

// Accepts an object with exactly the four known names, or an array of four texts in the order
// origin, apiUrl, edgeUrl, webUrl. It checks the shape alone; whether the addresses are allowed is
// for validate_server_choice.
std::expected<ServerChoice, std::string> server_choice_from_json(const json& v) {
  ServerChoice c;
  auto text = [](const json& e, std::string& out) -> std::expected<void, std::string> {
    if (!e.is_string()) return std::unexpected("invalid type: " + fw::describe_json(e) + ", expected a string");
    out = e.get<std::string>();
    return {};
  };
  if (v.is_object()) {
    std::set<std::string_view> seen;
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string* slot = field(c, it.key());
      if (!slot) return std::unexpected("unknown field `" + it.key() + "`, expected one of `origin`, `apiUrl`, `edgeUrl`, `webUrl`");
      if (auto read = text(it.value(), *slot); !read) return std::unexpected(read.error());
      seen.insert(it.key());
    }
    for (const char* f : kFields)
      if (!seen.contains(f)) return std::unexpected(std::string("missing field `") + f + "`");
    return c;
  }
  if (v.is_array()) {
    // The length is settled first because v[i] on a const array does no range check.
    if (v.size() != 4)
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct ServerChoice with 4 elements");
    std::string* slots[] = {&c.origin, &c.api_url, &c.edge_url, &c.web_url};
    for (std::size_t i = 0; i < 4; ++i)
      if (auto read = text(v[i], *slots[i]); !read) return std::unexpected(read.error());
    return c;
  }
  return std::unexpected("invalid type: " + fw::describe_json(v) + ", expected struct ServerChoice");
}

std::optional<ServerChoice> parse_server_file(std::string_view text) {
  // The JSON parser would skip a byte order mark by itself, so it is refused here. The nesting
  // limit is applied before the parser sees the text.
  if (text.starts_with("\xEF\xBB\xBF") || !util::nesting_within(text, 16)) return std::nullopt;
  // The reader keeps the last of two equal keys; a file that names one twice is not trusted.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  // One set of names is kept per open object, so {"a":{"a":1}} holds no duplicate while
  // {"a":1,"a":2} does. Returning true keeps every parsed value.
  auto cb = [&](int, json::parse_event_t ev, json& parsed) {
    if (ev == json::parse_event_t::object_start) keys.emplace_back();
    else if (ev == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    else if (ev == json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value, tested on the next line.
  json v = json::parse(text.begin(), text.end(), cb, false);
  if (v.is_discarded() || duplicate) return std::nullopt;
  auto c = server_choice_from_json(v);
  if (!c) return std::nullopt;
  return *c;
}

std::string server_file_text(const ServerChoice& choice) { return choice.to_json().dump(2); }

// --- address rules -------------------------------------------------------------------------

bool is_loopback_url(const Url& u) {
  switch (u.host_kind()) {
    case Url::HostKind::Domain: {
      std::string_view h = u.host();
      return h == "localhost" || h.ends_with(".localhost");
    }
    case Url::HostKind::IPv4: return (u.ipv4() >> 24) == 127;
    case Url::HostKind::IPv6: {
      const auto& b = u.ipv6();
      // Matches ::1, fifteen zero bytes followed by a one.
      return std::all_of(b.begin(), b.end() - 1, [](std::uint8_t x) { return x == 0; }) && b[15] == 1;
    }
    default: return false;
  }
}

bool is_private_url(const Url& u) {
  if (u.host_kind() == Url::HostKind::IPv4) {
    std::uint32_t a = u.ipv4();
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168);
  }
  if (u.host_kind() == Url::HostKind::IPv6) {
    const auto& b = u.ipv6();
    // The first test covers fc00::/7, that is first bytes fc and fd. The second covers fe80::/10:
    // after fe, the top two bits must be 10, so the second byte runs from 80 to bf.
    return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
  }
  return false;
}

std::optional<Url> check_server_url(std::string_view text) {
  if (text.size() > kMaxServerUrlBytes) return std::nullopt;
  auto u = Url::parse(text);
  if (!u) return std::nullopt;
  // Tested on the text as given, not on the parsed form, which may spell the host differently.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80; })) return std::nullopt;
  // This rules out queries, fragments, user names and escapes. Spaces, semicolons, commas, quotes
  // and asterisks also have a meaning in the policy text that add_server_to_policy extends with
  // these addresses.
  if (text.find_first_of(kRefusedChars) != std::string_view::npos) return std::nullopt;
  // Only text already in the parser's normal form: what is stored is what is used.
  if (without_trailing_slashes(u->text()) != without_trailing_slashes(text)) return std::nullopt;
  if (u->scheme() != "https" && !(u->scheme() == "http" && (is_loopback_url(*u) || is_private_url(*u))))
    return std::nullopt;
  if (on_maker_domain(*u)) return std::nullopt;
  if (u->host().empty()) return std::nullopt;
  return u;
}

std::optional<Url> parse_origin(std::string_view text) {
  auto u = check_server_url(text);
  if (!u || u->origin() != text) return std::nullopt;
  return u;
}

// The origin sets the bar for the other three addresses. A public origin may name public addresses
// only, a private one also private addresses, and a loopback one all three kinds. Under an https
// origin, each address must be https too.
bool validate_server_choice(const ServerChoice& c) {
  auto origin = parse_origin(c.origin);
  if (!origin) return false;
  bool loopback = is_loopback_url(*origin), priv = is_private_url(*origin);
  for (const std::string* text : {&c.api_url, &c.edge_url, &c.web_url}) {
    auto u = check_server_url(*text);
    if (!u) return false;
    if (u->scheme() != "https" && origin->scheme() != "http") return false;  // no http under https
    if (is_loopback_url(*u) && !loopback) return false;                      // a public server may not point here
    if (is_private_url(*u) && !priv && !loopback) return false;              // nor into the local network
  }
  return true;
}

// Checks each address by itself; how they relate to the origin is checked in
// validate_server_choice alone.
std::optional<ServerUrls> parse_server_urls(const ServerChoice& c) {
  auto api = check_server_url(c.api_url), edge = check_server_url(c.edge_url), web = check_server_url(c.web_url);
  if (!api || !edge || !web) return std::nullopt;
  return ServerUrls{*api, *edge, *web};
}

std::vector<std::string> server_origins(const ServerChoice& c) {
  auto urls = parse_server_urls(c);
  if (!urls) return {};
  std::vector<std::string> out = {urls->api.origin(), urls->edge.origin(), urls->web.origin()};
  // Sorted first because std::unique drops only neighbouring equals. Three addresses on one origin
  // give a single entry.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The key is the first 16 bytes of a SHA-256 digest as 32 lowercase hex digits, high half of each
// byte first, so 0xAF gives "af". web_url is not part of the input: changing it alone keeps the
// key.
std::string server_key(const ServerChoice& c) {
  std::string input = c.origin + "\n" + c.api_url + "\n" + c.edge_url;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()), input.size());
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// --- the saved choice --------------------------------------------------------------------

std::optional<std::filesystem::path> server_dir(const std::string& identifier) {
  // The same folder the path service gives setup as the application data folder.
  if (!fw::paths::user_data_root().is_absolute()) return std::nullopt;
  return fw::paths::app_data_dir(identifier);
}

std::error_code save_server_choice(const std::filesystem::path& folder, const std::optional<ServerChoice>& choice) {
  auto path = folder / kServerFile;
  // No choice means the file should be gone, so a file that is already missing (ENOENT) counts as
  // success and clearing twice does no harm.
  if (!choice) {
    // unlink, not remove: a folder that happens to carry the name is not ours to delete.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {errno, std::generic_category()};
    return {};
  }
  if (auto ec = util::create_folders(folder)) return ec;
  return util::write_file_atomically(path, server_file_text(*choice));
}

LoadedServer load_saved_server(const std::string& identifier, const EnvLookup& env) {
  auto fallback = [&] { return LoadedServer{environment_from_env(env), std::nullopt}; };
  if (server_set_by_env(env)) return fallback();
  auto dir = server_dir(identifier);
  if (!dir) return fallback();
  auto path = *dir / kServerFile;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return fallback();
  // The file is the user's: an unusable one is left alone (a new choice replaces it) and
  // start-up goes on, without a word, with the built-in environment.
  auto text = util::read_file(path, kMaxServerFileBytes);
  if (!text) return fallback();
  auto choice = parse_server_file(*text);
  // The rules are applied again because the file can be edited between saving and loading.
  if (!choice || !validate_server_choice(*choice)) return fallback();
  auto urls = parse_server_urls(*choice);
  if (!urls) return fallback();
  return {Environment{urls->web, urls->api, urls->edge, env_names::self_hosted}, std::move(choice)};
}

// --- applying the choice -----------------------------------------------------------------

std::string add_server_to_policy(std::string_view policy, const ServerChoice& choice) {
  auto origins = server_origins(choice);
  std::vector<std::string> connect = origins;
  if (auto edge = check_server_url(choice.edge_url)) {
    std::string ws = edge->origin();
    // The search finds "http" because check_server_url lets no other scheme through.
    ws.replace(ws.find("http"), 4, "ws");  // https -> wss, http -> ws
    connect.push_back(std::move(ws));
  }
  std::string out(policy);
  auto put_first = [&](std::string_view directive, const std::vector<std::string>& sources) {
    auto at = out.find(directive);
    if (at == std::string::npos || sources.empty()) return;
    std::string ins;
    for (const auto& s : sources) ins += s + " ";
    out.insert(at + directive.size(), ins);
  };
  put_first("connect-src ", connect);
  put_first("img-src ", origins);
  return out;
}

// Grants the windows "main" and "win-*" HTTP access to the origins of the choice. An exception
// from add_capability comes back as error text, so the caller decides how to go on.
std::expected<void, std::string> apply_chosen_server(fw::App& app, const ServerChoice& choice) {
  fw::acl::Scope scope;
  for (const auto& o : server_origins(choice)) scope.allow.push_back(json{{"url", o}});
  fw::acl::Capability cap;
  cap.identifier = "chosen-server";
  cap.windows = {"main", "win-*"};
  cap.permissions.push_back({"http:default", std::move(scope)});
  try {
    app.add_capability(cap);
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
  return {};
}

// --- discovery ---------------------------------------------------------------------------

std::expected<Answer, std::string> server_discover(std::string_view server, const DiscoveryLimits& limits) {
  // A refused address ends here, before there is network traffic. The request goes to the parsed
  // origin with the fixed discovery path appended.
  auto origin = parse_origin(server);
  if (!origin) return std::unexpected(std::string(kNotAllowedText));
  auto url = Url::parse(origin->origin() + std::string(kDiscoveryPath));
  if (!url) return std::unexpected(std::string("invalid URL"));

  // A fresh client per call: nothing is shared with the pages' HTTP service.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return std::unexpected(std::string("failed to create the HTTP client"));
  struct Sink {
    std::string body;
    std::size_t max;
    bool too_large = false;
  } sink{{}, limits.max_body};
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "accept: application/json"), curl_slist_free_all);

  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url->text().c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect could lead to an address that check_server_url has not seen, so a 3xx answer is
  // returned as it is.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps pointers to the header list, the error buffer and the sink without copying them,
  // so all three must live until the transfer ends.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // The plus sign turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning 0 for a non-empty chunk makes libcurl abort the transfer. A
  // body of exactly `max` bytes is still accepted.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, std::size_t size, std::size_t n, void* ud) -> std::size_t {
    auto* s = static_cast<Sink*>(ud);
    s->body.append(p, size * n);
    // Stop as soon as the limit is passed: a hostile server cannot fill memory.
    if (s->body.size() > s->max) {
      s->too_large = true;
      return 0;
    }
    return size * n;
  });
  CURLcode rc = curl_easy_perform(c);
  // Tested before `rc`, since the abort from the callback also shows up there, as a plain write
  // error.
  if (sink.too_large) return std::unexpected(std::string(kTooLargeText));
  // The buffer starts zeroed, so an empty one means libcurl left no details and its general text
  // for the code is used.
  if (rc != CURLE_OK) return std::unexpected(std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The body is made valid UTF-8 because it goes into a JSON reply, and the JSON library by
  // default throws when it writes out invalid UTF-8.
  return Answer{static_cast<std::uint16_t>(status), decode_utf8_lossy(sink.body)};
}

// --- choosing --------------------------------------------------------------------------------

RestartActions default_restart_actions() {
  return {
      [](fw::App& app) { shutdown_helper(app, StopReason::AppRestarted); },
      [](fw::App& app) { app.restart(restart_arguments(app.launch_args())); },
  };
}

void set_restart_actions(RestartActions a) {
  std::lock_guard lk(g_actions_mutex);
  actions() = std::move(a);
}

// Keeps the switches except --minimized and drops plain words: {"--minimized", "--verbose",
// "file"} becomes {"--verbose"}.
std::vector<std::string> restart_arguments(const std::vector<std::string>& launch_args) {
  std::vector<std::string> out;
  for (const auto& a : launch_args)
    if (a.starts_with("-") && a != "--minimized") out.push_back(a);
  return out;
}

// Returns an error text, or an empty one on success. Each refusal, a failed save included, comes
// before the helper is touched, so the program then simply runs on. An absent choice skips the
// address check and clears the saved one.
std::string server_choose(fw::App& app, const std::string& identifier, const std::optional<ServerChoice>& choice,
                          const EnvLookup& env) {
  if (server_set_by_env(env)) return std::string(kSetByEnvText);
  if (choice && !validate_server_choice(*choice)) return std::string(kNotAllowedText);
  auto dir = server_dir(identifier);
  if (!dir) return std::string(kNoDataFolderText);
  if (auto ec = save_server_choice(*dir, choice)) return ec.message();

  server_log()->info(choice ? "server chosen; restarting" : "server choice cleared; restarting");
  // Windows that close while the program restarts must not empty the saved chat-window list.
  quitting = true;
  // Copied under the lock and run outside it, so a slow shutdown does not hold the mutex and an
  // action may itself call set_restart_actions.
  RestartActions a;
  {
    std::lock_guard lk(g_actions_mutex);
    a = actions();
  }
  // The helper is stopped first, because a real restart does not come back to do it afterwards.
  a.shutdown_helper(app);
  a.restart(app);
  return {};
}

// Both run as Async: discovery blocks until the server answers or the time limit passes, and
// choosing writes a file and stops the helper.
void register_server_commands() {
  register_command("server_discover", Run::Async, server_discover_command);
  register_command("server_choose", Run::Async, server_choose_command);
}

// --- text ------------------------------------------------------------------------------------

std::string decode_utf8_lossy(std::string_view b) { return util::to_valid_utf8(b); }

}  // namespace quarn
