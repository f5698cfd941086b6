// Semantic versions: parsing, printing and precedence.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::util {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre, build;
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
  // Precedence as semantic versioning defines it (build metadata ignored).
  std::strong_ordering operator<=>(const SemVer& o) const;
  bool operator==(const SemVer& o) const { return (*this <=> o) == 0; }
};

}  // namespace quarn::util
