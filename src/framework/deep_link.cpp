/*
 * Turns command-line arguments into normalised URLs and passes on those whose scheme is
 * registered. parse_url cleans the text, reads the scheme, then either gives a special scheme to
 * libcurl or walks through authority, path, query and fragment itself, cutting each part off the
 * front of the remaining text as it goes. DeepLinks filters arguments through it in the
 * constructor, for the launch links, and in raise, which sends the links found to the listeners as
 * JSON.
 */
#include "framework/deep_link.h"
#include "util/ascii.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace fw {

namespace {

using quarn::util::ascii_lower;
using quarn::util::iequals_ascii;

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The percent-encode sets of the URL standard, by the bytes each adds to the one before.
enum class Set { C0, Fragment, Query, Path, Userinfo };

// True when c has to be written as %XX. '%' itself is in none of the sets, so escapes already in
// the input pass through unchanged instead of being encoded twice.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;  // C0 controls and everything past '~'
  auto has = [c](std::string_view extra) { return extra.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case Set::C0: return false;
    case Set::Fragment: return has(" \"<>`");
    case Set::Query: return has(" \"#<>");
    case Set::Path: return has(" \"#<>?^`{}");
    case Set::Userinfo: return has(" \"#<>?^`{}/:;=@[\\]|");
  }
  return false;
}

void encode_into(std::string& out, std::string_view in, Set set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // Goes byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" (C3 A9) gives
  // "%C3%A9". c has to be unsigned, or c >> 4 would be negative for such bytes and index outside
  // hex.
  for (unsigned char c : in) {
    if (in_set(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string encoded(std::string_view in, Set set) {
  std::string out;
  encode_into(out, in, set);
  return out;
}

// A dot may come percent-encoded and still count as one, so "%2E." climbs a level just as ".."
// does.
bool single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

// "[...]" with an IPv6 address inside, written the standard's way: lower-case hex without
// leading zeros, the first longest run of two or more zero pieces as "::".
std::optional<std::string> ipv6_host(std::string_view inner) {
  std::string text(inner);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // best_len starts at 1 so that a single zero piece is not shortened, and the strict comparison
  // below keeps the first of two equally long runs.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A piece before the run has already written its own ':', so only a run at the start needs
      // both. For 1:0:0:0:0:0:0:1 the first piece gives "1:", the run of six adds ":", and the
      // index moves on to the last piece: "1::1".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[8];
    g_snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i < 7) out += ':';
  }
  return out + "]";
}

std::optional<std::string> opaque_host(std::string_view host) {
  if (host.starts_with('[')) {
    if (!host.ends_with(']') || host.size() < 2) return std::nullopt;
    return ipv6_host(host.substr(1, host.size() - 2));
  }
  // The length 14 is given because the list starts with a NUL: measured as a C string it would be
  // empty and refuse nothing.
  for (char c : host)
    if (std::string_view("\0 #/:<>?@[\\]^|", 14).find(c) != std::string_view::npos) return std::nullopt;
  return encoded(host, Set::C0);
}

// Compares exactly, so s must already be lower case, as parse_url makes it.
bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Special schemes never make deep links; checking their shape is all that is needed of them.
std::optional<std::string> special_href(const std::string& text) {
  CURLU* u = curl_url();
  std::optional<std::string> out;
  // The flag lets ws and wss through even where libcurl was built without support for them.
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s) out = s;
    curl_free(s);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Given a length, g_utf8_validate also refuses a NUL inside the text, so the C strings made from
  // it later are not cut short.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  // Leading and trailing controls and spaces go, and tabs and newlines anywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string in;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') in += c;

  std::size_t i = 0;
  // Ordinary arguments drop out here and at the colon check below: "--flag" and "/tmp/a" do not
  // start with a letter, and "file.txt" has no colon after its name.
  if (in.empty() || !alpha(in[0])) return std::nullopt;
  while (i < in.size() && (alpha(in[i]) || digit(in[i]) || in[i] == '+' || in[i] == '-' || in[i] == '.')) ++i;
  if (i == in.size() || in[i] != ':') return std::nullopt;
  ParsedUrl url;
  for (std::size_t k = 0; k < i; ++k) url.scheme += ascii_lower(in[k]);
  if (special_scheme(url.scheme)) {
    auto href = special_href(in);
    if (!href) return std::nullopt;
    url.href = *href;
    return url;
  }

  std::string_view rest = std::string_view(in).substr(i + 1);
  std::string& out = url.href;
  out = url.scheme + ":";
  // Without a stop character find_first_of gives npos, which min turns into the length of the
  // rest.
  auto end_of = [&](std::string_view stops) { return std::min(rest.find_first_of(stops), rest.size()); };

  bool has_host = false;
  std::vector<std::string> path;
  bool opaque = false;
  std::string opaque_path;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t auth_end = end_of("/?#");
    std::string_view auth = rest.substr(0, auth_end);
    rest.remove_prefix(auth_end);
    std::string userinfo;
    // The last '@' ends the credentials and earlier ones are encoded as part of them: "a@b@host"
    // has the user "a%40b". Credentials with nothing after them are refused.
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
      std::string_view cred = auth.substr(0, at);
      auth.remove_prefix(at + 1);
      if (auth.empty()) return std::nullopt;
      auto colon = cred.find(':');
      std::string user = encoded(cred.substr(0, colon), Set::Userinfo);
      std::string pass = colon == std::string_view::npos ? "" : encoded(cred.substr(colon + 1), Set::Userinfo);
      // An empty password loses its colon, and with both parts empty the '@' goes as well: "u:@h"
      // becomes "u@h" and ":@h" becomes "h".
      if (!user.empty() || !pass.empty()) userinfo = user + (pass.empty() ? "" : ":" + pass) + "@";
    }
    // The port starts at the first ':' outside brackets.
    std::size_t colon = std::string_view::npos;
    bool bracket = false;
    for (std::size_t k = 0; k < auth.size(); ++k) {
      if (auth[k] == '[') bracket = true;
      if (auth[k] == ']') bracket = false;
      if (auth[k] == ':' && !bracket) {
        colon = k;
        break;
      }
    }
    std::string_view host_text = auth.substr(0, colon);
    std::string port;
    if (colon != std::string_view::npos) {
      if (host_text.empty()) return std::nullopt;
      std::string_view digits = auth.substr(colon + 1);
      std::uint32_t value = 0;
      for (char c : digits) {
        if (!digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps value at 655359 or less, so it cannot overflow however
        // long the port is. Leading zeros vanish (":0080" gives ":80"), and a colon without digits
        // gives no port.
        if (value > 65535) return std::nullopt;
      }
      if (!digits.empty()) port = ":" + std::to_string(value);
    }
    auto host = opaque_host(host_text);
    if (!host) return std::nullopt;
    out += "//" + userinfo + *host + port;
    has_host = true;
  }

  if (rest.starts_with('/')) {
    std::size_t path_end = end_of("?#");
    // path_end counts from the leading slash, hence the minus one.
    std::string_view p = rest.substr(1, path_end - 1);
    rest.remove_prefix(path_end);
    for (;;) {
      auto slash = p.find('/');
      bool last = slash == std::string_view::npos;
      std::string_view seg = p.substr(0, slash);
      // ".." takes back the segment before it and does nothing at the root. As the last segment, a
      // dot form leaves an empty one behind to keep the closing slash: "/a/b/.." ends as "/a/",
      // while "/a/../c" ends as "/c".
      if (double_dot(seg)) {
        if (!path.empty()) path.pop_back();
        if (last) path.emplace_back();
      } else if (single_dot(seg)) {
        if (last) path.emplace_back();
      } else {
        path.push_back(encoded(seg, Set::Path));
      }
      if (last) break;
      p.remove_prefix(slash + 1);
    }
  } else if (!has_host) {
    // With neither a host nor a leading slash the path is plain text: it is not split into
    // segments, so "app:a/../b" keeps its dots.
    opaque = true;
    std::size_t path_end = end_of("?#");
    opaque_path = encoded(rest.substr(0, path_end), Set::C0);
    rest.remove_prefix(path_end);
  }

  if (opaque) {
    out += opaque_path;
  } else {
    // Without a host, a path starting with an empty segment would read as an authority.
    if (!has_host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& seg : path) out += "/" + seg;
  }
  // An empty query or fragment keeps its mark, so "app:x?" stays "app:x?".
  if (rest.starts_with('?')) {
    std::size_t q_end = end_of("#");
    out += "?";
    encode_into(out, rest.substr(1, q_end - 1), Set::Query);
    rest.remove_prefix(q_end);
  }
  if (rest.starts_with('#')) {
    out += "#";
    encode_into(out, rest.substr(1), Set::Fragment);
  }
  return url;
}

DeepLinks::DeepLinks(std::vector<std::string> schemes, std::span<const std::string> launch_args)
    : schemes_(std::move(schemes)) {
  // Has to come before links_in, which compares these with the lower-case scheme from parse_url.
  for (auto& s : schemes_) std::transform(s.begin(), s.end(), s.begin(), ascii_lower);
  launch_links_ = links_in(launch_args);
}

std::vector<std::string> DeepLinks::links_in(std::span<const std::string> args) const {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto url = parse_url(args[i]);
    if (url && std::find(schemes_.begin(), schemes_.end(), url->scheme) != schemes_.end()) out.push_back(url->href);
  }
  return out;
}

void DeepLinks::listen(std::function<void(const std::string&)> fn) { listeners_.push_back(std::move(fn)); }

void DeepLinks::raise(std::span<const std::string> args) {
  auto links = links_in(args);
  if (links.empty()) return;
  std::string payload = nlohmann::json(links).dump();
  // Runs over a copy, so a listener may call listen without upsetting the loop; one added that way
  // first hears the next raise.
  for (auto& l : std::vector(listeners_)) l(payload);
}

}  // namespace fw
