// Where the agent helper lives and how long a call to its local API may take.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// The fixed time limits of a call besides the caller's read limit. They live in the
// configuration so that tests can shorten them.
struct NodeLimits {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds write{5000};
};

struct NodeConfig {
  std::filesystem::path home;
  std::optional<std::string> api_base;  // every trailing "/" removed
  NodeLimits limits;

  static NodeConfig with_api_base(std::filesystem::path home, std::optional<std::string> api_base);
};

}  // namespace quarn
