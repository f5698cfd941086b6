/*
 * Takes link texts from the launch arguments and from later starts, checks each one and passes the
 * accepted ones to the main window's page. One service object in a function-local static collects
 * the arguments, and its listener leads to the same handler that serves the launch links. The
 * service should be installed with the configured schemes before it is first asked for, since
 * asking earlier creates one without schemes.
 */
#include "lib/deeplinks.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "framework/log.h"
#include "windows.h"

namespace quarn {

namespace {

auto deeplinks_log() { return fw::log::target("quarn_desktop_lib"); }

std::unique_ptr<fw::DeepLinks>& service_slot() {
  static std::unique_ptr<fw::DeepLinks> s;
  return s;
}

}  // namespace

std::optional<std::string> parse_deep_link(std::string_view text) {
  // A text of exactly 8192 bytes still goes on; a longer one is turned away before any parsing.
  if (text.size() > kMaxDeepLinkBytes) return std::nullopt;
  auto url = fw::parse_url(text);
  if (!url || (url->scheme != "ferolt" && url->scheme != "quarn")) return std::nullopt;
  return url->href;
}

void handle_deep_link(fw::App& app, const std::string& text) {
  auto link = parse_deep_link(text);
  if (!link) {
    deeplinks_log()->warn("ignored an unknown deep link");
    return;
  }
  // The scheme is all a record may show of a link.
  deeplinks_log()->info("passing a {} deep link to the main window", link->substr(0, link->find(':')));
  show_main_window(app);
  emit_to_main(app, "deep-link", *link);
}

void on_deep_link_event(fw::App& app, const std::string& payload) {
  auto list = nlohmann::json::parse(payload, nullptr, false);
  if (!list.is_array()) return;
  // Checks the whole list before handling any of it, so a list holding a link and then the number
  // 5 opens nothing.
  for (const auto& item : list)
    if (!item.is_string() || !fw::parse_url(item.get_ref<const std::string&>())) return;
  for (const auto& item : list) handle_deep_link(app, item.get<std::string>());
}

void install_deep_link_service(std::vector<std::string> schemes, const std::vector<std::string>& launch_args) {
  service_slot() = std::make_unique<fw::DeepLinks>(std::move(schemes), launch_args);
}

fw::DeepLinks& deep_link_service() {
  auto& s = service_slot();
  if (!s) s = std::make_unique<fw::DeepLinks>(std::vector<std::string>{}, std::vector<std::string>{});
  return *s;
}

void handle_launch_links(fw::App& app) {
  auto& service = deep_link_service();
  // The listener keeps a reference to app, which must live as long as the service can call it.
  service.listen([&app](const std::string& payload) { on_deep_link_event(app, payload); });
  for (const auto& link : service.current()) handle_deep_link(app, link);
}

void on_second_start(fw::App& app, const std::vector<std::string>& args) {
  deep_link_service().raise(args);
  show_main_window(app);
}

}  // namespace quarn
