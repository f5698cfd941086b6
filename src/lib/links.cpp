/*
 * Tells by scheme which URLs count as openable and, as a separate step that does not repeat that
 * check, hands a URL to the desktop's default application through GIO.
 */
#include "lib/links.h"

#include <curl/curl.h>
#include <gio/gio.h>

#include <cctype>

namespace quarn {

namespace {

// The scheme of an absolute URL, lower-cased; empty when the text has none.
std::string scheme_of(const std::string& url) {
  auto colon = url.find(':');
  // A scheme starts with a letter, so ":x", "1a:b" and a text without a colon all give the empty
  // string.
  if (colon == 0 || colon == std::string::npos || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  std::string s;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = url[i];
    // In "a/b:c" the slash comes before the first colon, so that colon ends no scheme.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    s += static_cast<char>(std::tolower(c));
  }
  return s;
}

bool parses_with_host(const std::string& url) {
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

bool is_openable_link(const std::string& url) {
  std::string s = scheme_of(url);
  if (s == "http" || s == "https") return parses_with_host(url);
  return s == "mailto";
}

std::optional<std::string> open_with_system(const std::string& url) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return std::nullopt;
  std::string msg = err ? err->message : "The link could not be opened.";
  if (err) g_error_free(err);
  return msg;
}

}  // namespace quarn
