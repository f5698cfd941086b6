// The server the user chose, as "server.json" keeps it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quarn {

struct ServerChoice {
  std::string origin;    // scheme, host and optional port, exactly as the user confirmed it
  std::string api_url;   // "apiUrl"
  std::string edge_url;  // "edgeUrl"
  std::string web_url;   // "webUrl"

  // {"origin", "apiUrl", "edgeUrl", "webUrl"} in this order.
  nlohmann::ordered_json to_json() const;
  bool operator==(const ServerChoice&) const = default;
};

}  // namespace quarn
