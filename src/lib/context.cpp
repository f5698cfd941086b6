/*
 * Assembles one Context from the built-in configuration, the embedded permission JSON and the
 * names of the registered commands, throwing when a configuration key is absent because each is
 * read with at().
 */
#include "lib/context.h"

#include "framework/csp.h"
#include "lib/dispatcher.h"

namespace quarn {

const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = [] {
    // Registration has to come first: the static list is filled only once, so a command registered
    // after this point would stay out of it.
    install_commands();
    std::vector<std::string> out;
    for (const auto& c : registered_commands()) out.push_back(c.name);
    return out;
  }();
  return names;
}

Context build_context(std::unique_ptr<fw::AssetSource> assets) {
  const auto& cfg = builtin_config();
  Context c;
  c.display_name = cfg.at("displayName");
  c.executable_name = cfg.at("executableName");
  c.version_text = cfg.at("version");
  c.identifier = cfg.at("identifier");

  fw::Directives d;  // ordered_json keeps the configured directive order
  for (const auto& [name, srcs] : cfg.at("contentSecurityPolicy").items())
    d.emplace_back(name, srcs.get<std::vector<std::string>>());
  c.policy = fw::serialize_policy(d);
  c.deep_link_schemes = cfg.at("deepLinkSchemes").get<std::vector<std::string>>();

  c.assets = std::move(assets);
  c.permissions = fw::acl::table_from_json(nlohmann::json::parse(quarn_builtin_acl_json));
  c.manifests = fw::acl::builtin_manifests(command_names());
  const auto& pkg = cfg.at("package");
  // Reads display_name and version_text back from c, so both must be set by now.
  c.package = {c.display_name, pkg.at("authors"), pkg.at("description"), pkg.at("name"), *util::SemVer::parse(c.version_text)};
  return c;
}

}  // namespace quarn
