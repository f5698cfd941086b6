// A plain HTTP client for the stand-in's talk with the service (loopback, no TLS): one JSON
// POST per connection.
#pragma once

#include <optional>
#include <string>

#include "common.h"

namespace fake {

struct HttpAnswer {
  int status = 0;
  json body;  // null when the body is not JSON
};

// POSTs body to base (an "http://host:port" address, any trailing path ignored) + path.
// Answers the status and body, or an error text when the service could not be reached.
std::optional<HttpAnswer> post_json(const std::string& base, const std::string& path, const json& body, std::string& error);

}  // namespace fake
