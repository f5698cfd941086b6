// The one copy per build variant of the templates that cmake/shims/nlohmann/json.hpp declares.
#include <nlohmann/json.hpp>

QUARN_COMMON_JSON_TEMPLATES(nlohmann::json, template)
QUARN_COMMON_JSON_TEMPLATES(nlohmann::ordered_json, template)
