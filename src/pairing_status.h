// Where a pairing of this computer stands, as the pages see it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

// The pairing status the pages see.
struct Status {
  std::string state = "idle";  // idle, starting, code, approved, failed, done, cancelled
  std::optional<std::string> code, url, reason, message;
  std::optional<std::uint64_t> expires_in;  // "expiresIn"
  std::optional<std::uint64_t> shown_at;    // "shownAt": ms since the epoch
  std::optional<std::string> approved_by;   // "approvedBy"
  // Kept for the cancel request; never serialized, so it never reaches a page.
  std::optional<std::string> pairing_id;

  // The members in declaration order, absent ones left out.
  nlohmann::ordered_json to_json() const;
  bool operator==(const Status&) const = default;
};

}  // namespace quarn
