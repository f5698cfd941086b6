// Links handed to the system: which may be opened, and the opener itself.
#pragma once

#include <expected>
#include <string>

namespace quarn {

// True when the URL parses and its scheme is "https", "http" or "mailto".
bool is_openable_link(const std::string& url);

// Hands the URL to the system's default application; the opener's error text on failure.
std::expected<void, std::string> open_with_system(const std::string& url);

// Opens a web or mail link in the user's browser or mail program, in its normalised form.
// Fails with "not a link", "That kind of link can't be opened from here." or the opener's text.
std::expected<void, std::string> open_link(const std::string& url);

}  // namespace quarn
