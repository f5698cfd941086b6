// The built-in configuration, assembled from constants compiled into the program.
#pragma once

#include <nlohmann/json.hpp>

#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "framework/acl.h"
#include "framework/assets.h"
#include "util/semver.h"

// The built-in capability table as JSON, embedded by the build from config/capabilities.
extern const char* const quarn_builtin_acl_json;

namespace quarn {

struct PackageInfo {
  std::string name;          // the display name
  std::string authors, description;
  std::string package_name;  // "quarn-desktop"
  util::SemVer version;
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

// The program's own command names, as their modules registered them.
const std::vector<std::string>& command_names();

// Builds the context; takes ownership of the asset object. Never fails with the built-in values.
Context build_context(std::unique_ptr<fw::AssetSource> assets);


}  // namespace quarn
