/*
 * Decides which links may leave the program and passes them to GLib's default-application
 * launcher. open_link does the parsing and the scheme check; open_with_system checks nothing
 * itself, so its callers must have done so.
 */
#include "links.h"

#include <gio/gio.h>

#include "framework/deep_link.h"  // parse_url

namespace quarn {

namespace {

bool openable_scheme(const std::string& scheme) { return scheme == "https" || scheme == "http" || scheme == "mailto"; }

}  // namespace

bool is_openable_link(const std::string& url) {
  auto parsed = fw::parse_url(url);
  return parsed && openable_scheme(parsed->scheme);
}

std::expected<void, std::string> open_with_system(const std::string& url) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
  // The message is copied before the GError that owns it is freed.
  std::string msg = err ? err->message : "The link could not be opened.";
  if (err) g_error_free(err);
  return std::unexpected(std::move(msg));
}

std::expected<void, std::string> open_link(const std::string& url) {
  auto parsed = fw::parse_url(url);
  if (!parsed) return std::unexpected("not a link");
  if (!openable_scheme(parsed->scheme)) return std::unexpected("That kind of link can't be opened from here.");
  // The parsed form, never the raw text, reaches the opener.
  return open_with_system(parsed->href);
}

}  // namespace quarn
