// The permission system: capabilities grant permissions of manifests to windows; they are
// resolved (at build time, and once more at run time for an added capability) into a table
// that every bridge call is checked against.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/bridge.h"

namespace fw::acl {

struct Scope {
  std::vector<nlohmann::json> allow, deny;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow, deny;  // command names (keys without the service prefix)
};

struct Manifest {
  std::string command_prefix;  // "" for the program's own commands, "plugin:http|" for a service
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;  // "default" -> permission ids
};
using Manifests = std::map<std::string, Manifest>;

struct PermissionRef {
  std::string identifier;  // "allow-app-info", "core:event:default", "http:default"
  std::optional<Scope> scope;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows, webviews;
  bool local = true;
  std::vector<std::string> remote;  // URL patterns; none in this program
  std::vector<PermissionRef> permissions;
};

struct Entry {
  std::vector<std::string> windows, webviews;
  std::optional<std::uint64_t> scope;
  bool local = true;
};

struct ResolvedTable {
  std::map<std::string, std::vector<Entry>> allowed, denied;
  std::map<std::uint64_t, Scope> scopes;
  bool has_app_acl = true;
};

// The program's own manifest: "allow-<k>" and "deny-<k>" for every command (k = name with '-').
Manifest app_manifest(const std::vector<std::string>& commands);
// Own manifest under "__app-acl__" plus the framework's and plug-ins' manifests.
Manifests builtin_manifests(const std::vector<std::string>& commands);

Capability capability_from_json(const nlohmann::json& j);
ResolvedTable resolve(const std::vector<Capability>& caps, const Manifests& manifests);
// Resolves one more capability into an existing table (scope numbers continue).
void add_capability(ResolvedTable& table, const Capability& cap, const Manifests& manifests);

nlohmann::json to_json(const ResolvedTable& t);
ResolvedTable table_from_json(const nlohmann::json& j);

// Shell-style glob over a whole text ("*" any run, "?" one character).
bool glob_match(std::string_view pattern, std::string_view text);

// True when some manifest has the command, whether or not a window is granted it: a command
// a manifest lists, or any name under the prefix of a service that lists none (those no page
// may call, "plugin:dialog|open").
bool is_command(const Manifests& manifests, std::string_view command);

// The check on one call: the error text when refused; on success the call's scopes are filled.
std::expected<void, std::string> check(const ResolvedTable& t, Call& call, bool local_origin);

}  // namespace fw::acl
