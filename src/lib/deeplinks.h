// Deep links: "quarn:" and "ferolt:" URLs from the command line of this start and of later
// starts. The desktop only checks them and hands them to the main window's page, which routes
// them. Links are never logged: they can carry sign-in codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/deep_link.h"

namespace quarn {

inline constexpr std::size_t kMaxDeepLinkBytes = 8192;

// The normalised link, or nothing when the text is longer than kMaxDeepLinkBytes, is not an
// absolute URL, or has a scheme other than "ferolt" and "quarn".
std::optional<std::string> parse_deep_link(std::string_view text);

// Shows the main window and sends it the link as a "deep-link" event (held until the page is
// ready); a text that is not a deep link only gets a warning.
void handle_deep_link(fw::App& app, const std::string& text);

// The deep-link service's "deep-link://new-url" event: a JSON list of URL texts, each handled
// in order. Any other payload is ignored as a whole, silently.
void on_deep_link_event(fw::App& app, const std::string& payload);

// The service, built at start-up from the configured schemes and the command line.
void install_deep_link_service(std::vector<std::string> schemes, const std::vector<std::string>& launch_args);
fw::DeepLinks& deep_link_service();

// Setup's part: listens for links of later starts, then handles the links of this start.
void handle_launch_links(fw::App& app);

// A later start of the program handed over its command line: its links go to the deep-link
// service, then the main window comes forward (created when it was never opened).
void on_second_start(fw::App& app, const std::vector<std::string>& args);

}  // namespace quarn
