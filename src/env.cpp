/*
 * Parses and normalises URLs much as browsers do, and picks the site, API and edge addresses of
 * the environment in use. Url::parse lets curl split the text, then checks and rewrites the host
 * itself and builds one canonical text from the parts. environment_from_env tries a pair of custom
 * URLs first and otherwise passes a name to environment_by_name, which ends at production. Hosts
 * and URLs read from variables are accepted only when is_local_host recognises the host.
 */
#include "env.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>

#include "util/utf8.h"
#include "util/ascii.h"

namespace quarn {

namespace {

// These schemes require a host, get the strict host rules and a "/" for an empty path, and have a
// real origin; other schemes keep their host as curl returns it.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Owns its curl handle and must not be copied, since both copies would free the same handle.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  // An absent part and a curl error both come back as nullopt; the text is copied before curl's
  // buffer is freed.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* s = nullptr;
    if (curl_url_get(h, part, &s, flags) != CURLUE_OK || !s) return std::nullopt;
    std::string out(s);
    curl_free(s);
    return out;
  }
};

// Bytes a browser percent-encodes when it writes a URL's path, query or fragment.
std::string encode(std::string_view s, std::string_view also) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // No caller lists "%" in also, so escapes already present survive and are not encoded twice; a
    // space becomes "%20".
    if (c <= 0x20 || c >= 0x7f || also.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One part of an IPv4 address as browsers read it: decimal, octal after "0", hex after "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Only a bare "0x" gets here empty, and it counts as zero.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    // 99 is above every radix, so a character that is no digit fails the same test as an "8" in an
    // octal number.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= radix) return std::nullopt;
    v = v * radix + d;
    if (v > (std::uint64_t{1} << 40)) v = std::uint64_t{1} << 40;  // far out of range either way
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = host.find('.');
    parts.push_back(host.substr(0, dot));
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // One trailing dot is dropped, so "127.0.0.1." still has four parts. At least one part always
  // remains, which the parts.back() in ends_in_number relies on.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// A host whose last label is a number is an IPv4 address (or no valid host at all).
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  std::string_view last = parts.back();
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> n;
  for (auto p : parts) {
    auto v = ipv4_number(p);
    if (!v) return std::nullopt;
    n.push_back(*v);
  }
  for (std::size_t i = 0; i + 1 < n.size(); ++i)
    if (n[i] > 255) return std::nullopt;
  // The last number fills all bytes the earlier ones leave. "127.1" has two parts, so the last
  // must be below 2^24, and the sum 127 << 24 plus 1 gives 127.0.0.1.
  if (n.back() >= (std::uint64_t{1} << (8 * (5 - n.size())))) return std::nullopt;
  std::uint64_t addr = n.back();
  for (std::size_t i = 0; i + 1 < n.size(); ++i) addr += n[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(addr);
}

std::string ipv4_text(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) + "." +
         std::to_string(a & 255);
}

// "[" + the eight pieces in lower-case hex, the first longest run of two or more zero pieces as "::" + "]".
std::string ipv6_text(const std::array<std::uint8_t, 16>& b) {
  std::uint16_t piece[8];
  for (int i = 0; i < 8; ++i) piece[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (piece[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && piece[j] == 0) ++j;
    // The strict comparison keeps the first of two equally long runs, and starting best_len at 1
    // leaves a single zero piece written out.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A preceding piece has already written one colon, so only a run at the very start needs
      // both. For ::1 the run covers pieces 0 to 6, i moves to 6, and the loop goes on with piece
      // 7.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, piece[i], 16);
    (void)ec;
    out.append(buf, end);
    if (i < 7) out += ':';
  }
  return out + "]";
}

// Bytes no domain may hold (after the parser has taken the authority apart).
bool forbidden_in_domain(unsigned char c) {
  return c <= 0x20 || c == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> text_var(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || !util::is_valid_utf8(*v)) return std::nullopt;  // not Unicode counts as unset here
  return v;
}

// For built-in addresses only: text that fails to parse would dereference an empty optional.
Url must_parse(std::string_view text) { return *Url::parse(text); }

Environment builtin(std::string_view name, std::string_view site, std::string_view api, std::string_view edge) {
  return {must_parse(site), must_parse(api), must_parse(edge), name};
}

// The local environment's URLs on host; none when the host cannot stand in a URL as it is.
std::optional<Environment> local_on(std::string_view host) {
  auto at = [&](std::uint16_t port) { return Url::parse("http://" + std::string(host) + ":" + std::to_string(port)); };
  auto site = at(kLocalSitePort), api = at(kLocalApiPort), edge = at(kLocalEdgePort);
  // The parsed host must be the whole value: "evil.example#.localhost" ends in ".localhost"
  // but would point the "local" environment at another computer.
  if (!site || !api || !edge || site->host() != util::lower_ascii(host)) return std::nullopt;
  return Environment{*site, *api, *edge, env_names::local};
}

// A custom URL must name this computer over http or https.
std::optional<Url> custom_url(std::string_view text) {
  auto u = Url::parse(text);
  if (!u || u->host().empty() || !is_local_host(u->host())) return std::nullopt;
  if (u->scheme() != "http" && u->scheme() != "https") return std::nullopt;
  return u;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view in) {
  // As browsers do: surrounding controls and spaces go, and so do tabs and newlines inside.
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string s;
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  // c_str() would end at a zero byte, and curl would parse only the text before it.
  if (s.find('\0') != std::string::npos) return std::nullopt;

  CurlUrl cu;
  // The flag admits schemes curl cannot transfer; without it they would fail here.
  if (!cu.h || curl_url_set(cu.h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;

  Url u;
  auto scheme = cu.get(CURLUPART_SCHEME);
  if (!scheme || scheme->empty()) return std::nullopt;
  u.scheme_ = util::lower_ascii(*scheme);
  bool special = is_special(u.scheme_);

  if (auto host = cu.get(CURLUPART_HOST); host && !host->empty()) {
    if (!special) {
      u.host_ = *host;
      u.host_kind_ = HostKind::Opaque;
    } else if (host->front() == '[') {
      if (host->back() != ']') return std::nullopt;
      std::string inner = host->substr(1, host->size() - 2);
      // Zone ids have no place in a URL.
      if (inner.find('%') != std::string::npos || cu.get(CURLUPART_ZONEID)) return std::nullopt;
      if (inet_pton(AF_INET6, inner.c_str(), u.ipv6_.data()) != 1) return std::nullopt;
      u.host_ = ipv6_text(u.ipv6_);
      u.host_kind_ = HostKind::IPv6;
    } else {
      std::string h = *host;
      if (std::any_of(h.begin(), h.end(), [](unsigned char c) { return c >= 0x80; })) {
        // The ASCII form, where curl's IDN conversion can make it (it needs a UTF-8 locale).
        auto ascii = cu.get(CURLUPART_HOST, CURLU_PUNYCODE);
        if (!ascii) return std::nullopt;
        h = *ascii;
      }
      h = util::lower_ascii(h);
      if (std::any_of(h.begin(), h.end(), [](unsigned char c) { return forbidden_in_domain(c) || c >= 0x80; }))
        return std::nullopt;
      if (ends_in_number(h)) {
        auto a = parse_ipv4(h);
        if (!a) return std::nullopt;
        u.ipv4_ = *a;
        u.host_ = ipv4_text(*a);
        u.host_kind_ = HostKind::IPv4;
      } else {
        u.host_ = h;
        u.host_kind_ = HostKind::Domain;
      }
    }
  } else if (special) {
    return std::nullopt;  // http and its kind always have a host
  }

  if (auto port = cu.get(CURLUPART_PORT)) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), v);
    // The end check refuses a port with anything after its digits.
    if (ec != std::errc() || end != port->data() + port->size() || v > 65535) return std::nullopt;
    // A scheme without a default yields an empty optional, which differs from every number, so its
    // port is always kept.
    if (default_port(u.scheme_) != v) u.port_ = static_cast<std::uint16_t>(v);
  }

  u.path_ = encode(cu.get(CURLUPART_PATH).value_or(""), "\"<>`{}");
  if (special && u.path_.empty()) u.path_ = "/";

  // The text is assembled from the normalised parts rather than the input, so different spellings
  // of one host come out alike.
  std::string& t = u.text_;
  t = u.scheme_ + ":";
  if (u.host_kind_ != HostKind::None) {
    t += "//";
    // User and password stay in the text, but origin() leaves them out.
    if (auto user = cu.get(CURLUPART_USER)) {
      t += *user;
      if (auto pass = cu.get(CURLUPART_PASSWORD)) t += ":" + *pass;
      t += "@";
    }
    t += u.host_;
    if (u.port_) t += ":" + std::to_string(*u.port_);
  }
  t += u.path_;
  // The single quote is encoded only in queries of the special schemes.
  if (auto q = cu.get(CURLUPART_QUERY)) t += "?" + encode(*q, special ? "\"#<>'" : "\"#<>");
  if (auto f = cu.get(CURLUPART_FRAGMENT)) t += "#" + encode(*f, "\"<>`");
  return u;
}

// Without a special scheme and a host the answer is the text "null", as browsers write an opaque
// origin.
std::string Url::origin() const {
  if (!is_special(scheme_) || host_.empty()) return "null";
  std::string o = scheme_ + "://" + host_;
  if (port_) o += ":" + std::to_string(*port_);
  return o;
}

// The result is a view into text, so the caller's string must outlive it; text made only of
// slashes becomes empty.
std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  // A variable that is set but empty gives an empty string, not nullopt.
  if (!v) return std::nullopt;
  return std::string(v);
}

// Only presence counts, not the value: an unknown name in FEROLT_ENV still answers true, though
// environment_by_name then picks production.
bool server_set_by_env(const EnvLookup& env) {
  return env("FEROLT_ENV").has_value() || (env("FEROLT_API_URL").has_value() && env("FEROLT_EDGE_URL").has_value());
}

Environment environment_from_env(const EnvLookup& env) {
  auto api = text_var(env, "FEROLT_API_URL"), edge = text_var(env, "FEROLT_EDGE_URL");
  if (api && edge) {
    // The two URLs stand or fall together: if either is refused, both are ignored and FEROLT_ENV
    // decides. The accepted API URL also serves as the site.
    auto a = custom_url(*api), e = custom_url(*edge);
    if (a && e) return {*a, *a, *e, env_names::custom};
  }
  return environment_by_name(text_var(env, "FEROLT_ENV").value_or(std::string(env_names::production)), env);
}

Environment environment_by_name(std::string_view name, const EnvLookup& env) {
  if (util::iequals_ascii(name, env_names::staging))
    return builtin(env_names::staging, "https://staging.quarn.ai", "https://api.staging.quarn.ai",
                   "https://edge.staging.quarn.ai");
  if (util::iequals_ascii(name, env_names::local)) {
    if (auto host = text_var(env, "QUARN_LOCAL_HOST")) {
      auto h = util::trim_ascii(*host);
      // An empty or refused host does not fail the call; it falls through to "localhost" below.
      if (!h.empty() && is_local_host(h))
        if (auto e = local_on(h)) return *e;
    }
    return *local_on("localhost");
  }
  // Every unrecognised name lands here too, so a misspelt environment means production.
  return builtin(env_names::production, "https://quarn.ai", "https://api.quarn.ai", "https://edge.quarn.ai");
}

bool is_local_host(std::string_view text) {
  std::string l = util::lower_ascii(text);
  for (auto name : kLocalHostNames)
    if (l == name) return true;
  // This is a comparison of text with no name lookup, and the suffix test alone says nothing about
  // what precedes it; local_on therefore also compares the parsed host.
  return l.ends_with(kLocalHostSuffix);
}

}  // namespace quarn
