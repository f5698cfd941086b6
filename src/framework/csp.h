// The content-security policy header attached to every HTML response.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/assets.h"

namespace fw {

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

// "name src src; name src" -> ordered directives.
Directives parse_policy(std::string_view text);
std::string serialize_policy(const Directives& d);

// Adds the hashes to script-src / style-src (with 'self' ensured), leaving the rest unchanged.
std::string compose_policy_header(std::string_view policy_text, const std::vector<PolicyHash>& hashes);

// Appends sources to one directive of a policy text (creating it when absent).
std::string add_policy_sources(std::string_view policy_text, std::string_view directive,
                               const std::vector<std::string>& sources);

}  // namespace fw
