/*
 * Turns a request URL into a complete reply from the asset source. The URL is cut to its path,
 * decoded once and tried as a few candidate keys; the bytes found then get a content type from
 * their signature or their extension. Unknown paths get the start page with status 200; 404 is
 * left for when that page cannot be read.
 */
#include "framework/protocol.h"

#include <cstring>

#include "framework/csp.h"

namespace fw {

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length is tested first, so short or empty bodies match nothing and are not read past their
// end.
bool starts(const std::vector<std::uint8_t>& b, std::size_t at, std::string_view sig) {
  return b.size() >= at + sig.size() && std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

std::string_view by_signature(const std::vector<std::uint8_t>& b) {
  using namespace std::string_view_literals;
  if (starts(b, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts(b, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts(b, 0, "GIF87a"sv) || starts(b, 0, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 hold the file's size, so they are skipped.
  if (starts(b, 0, "RIFF"sv) && starts(b, 8, "WEBP"sv)) return "image/webp";
  if (starts(b, 4, "ftypavif"sv) || starts(b, 4, "ftypavis"sv)) return "image/avif";
  // The sv suffix keeps zero bytes inside a signature: this one has four bytes, where a plain C
  // string would end at the first.
  if (starts(b, 0, "\0asm"sv)) return "application/wasm";
  if (starts(b, 0, "wOFF"sv) || starts(b, 0, "wOF2"sv)) return "application/font-woff";
  if (starts(b, 0, "\x00\x01\x00\x00\x00"sv)) return "application/font-sfnt";
  if (starts(b, 0, "OTTO"sv)) return "application/font-sfnt";
  if (starts(b, 0, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts(b, 0, "%PDF"sv)) return "application/pdf";
  return {};
}

std::string_view by_extension(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  auto ext = path.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"js", "text/javascript"},        {"mjs", "text/javascript"},
      {"css", "text/css"},              {"html", "text/html"},
      {"htm", "text/html"},             {"svg", "image/svg+xml"},
      {"png", "image/png"},             {"ico", "image/vnd.microsoft.icon"},
      {"webp", "image/webp"},           {"avif", "image/avif"},
      {"jpg", "image/jpeg"},            {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},             {"wasm", "application/wasm"},
      {"woff", "application/font-woff"}, {"woff2", "application/font-woff"},
      {"ttf", "application/font-sfnt"}, {"json", "application/json"},
      {"txt", "text/plain"},            {"pdf", "application/pdf"},
  };
  for (auto [e, t] : table)
    if (e == ext) return t;
  return {};
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist and be hex, else the "%" stays as it is: "%2F" gives 2*16+15 = 47, a
    // slash, while "%zz" and a final "%4" pass unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string request_path(std::string_view url) {
  auto cut = url.find_first_of("?#");
  url = url.substr(0, cut);
  // Drop "scheme://host" when present; what remains is the path.
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    auto rest = url.substr(sep + 3);
    auto slash = rest.find('/');
    url = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  return std::string(url);
}

std::string resolve_asset_key(const AssetSource& assets, std::string_view url) {
  std::string path = request_path(url);
  if (!path.empty() && path.back() == '/') path.pop_back();
  // Decoded only after the query is cut, so an escaped "?" stays in the name: "/a%3Fb?x=1" asks
  // for "/a?b".
  path = percent_decode(path);
  std::string key = path.empty() ? "/index.html" : (path.front() == '/' ? path : "/" + path);
  // A request for "/docs/" has become "/docs" by now and tries "/docs", "/docs.html" and
  // "/docs/index.html" in that order.
  for (const std::string& cand : {key, key + ".html", key + "/index.html"}) {
    if (assets.contains(cand)) return cand;
  }
  return "/index.html";
}

std::string content_type_for(std::string_view path, const std::vector<std::uint8_t>& bytes) {
  if (!path.ends_with(".svg")) {
    if (auto t = by_signature(bytes); !t.empty()) return std::string(t);
  }
  if (auto t = by_extension(path); !t.empty()) return std::string(t);
  return "text/html";
}

AssetResponse serve_asset(const AssetSource& assets, std::string_view policy_text, std::string_view url) {
  AssetResponse r;
  r.key = resolve_asset_key(assets, url);
  auto body = assets.get(r.key);
  if (!body && r.key != "/index.html") {  // a stream that fails to decode counts as absent
    r.key = "/index.html";
    body = assets.get(r.key);
  }
  if (!body) {  // only when the page itself is missing or broken
    r.status = 404;
    r.content_type = "text/plain";
    return r;
  }
  r.body = std::move(*body);
  r.content_type = content_type_for(r.key, r.body);
  // Uses the key that answered, so after a fallback the hashes belong to the start page rather
  // than to the requested asset.
  if (r.key.ends_with(".html"))
    r.headers.emplace_back("Content-Security-Policy", compose_policy_header(policy_text, assets.policy_hashes(r.key)));
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  return r;
}

}  // namespace fw
