// The built-in configuration, assembled from constants compiled into the program.
#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/acl.h"
#include "framework/assets.h"

namespace quarn {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre, build;
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
  // Precedence as semantic versioning defines it (build metadata ignored).
  std::strong_ordering operator<=>(const SemVer& o) const;
  bool operator==(const SemVer& o) const { return (*this <=> o) == 0; }
};

struct PackageInfo {
  std::string name;          // the display name
  std::string authors, description;
  std::string package_name;  // "quarn-desktop"
  SemVer version;
};

struct Context {
  std::string display_name, executable_name, identifier;
  std::string version_text;
  PackageInfo package;
  std::string policy;                       // content-security policy text
  std::vector<std::string> deep_link_schemes;
  std::unique_ptr<fw::AssetSource> assets;
  fw::acl::ResolvedTable permissions;     // resolved when the program was built
  fw::acl::Manifests manifests;           // for capabilities added at run time
};

// The program's own command names, in dispatch order.
const std::vector<std::string>& command_names();

// Builds the context; takes ownership of the asset object. Never fails with the built-in values.
Context build_context(std::unique_ptr<fw::AssetSource> assets);

// The configuration record as compiled in (config/app.json).
const nlohmann::ordered_json& builtin_config();

}  // namespace quarn
