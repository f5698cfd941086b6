// The configuration record compiled into the program (config/app.json).
#pragma once

#include <nlohmann/json.hpp>

namespace quarn {

const nlohmann::ordered_json& builtin_config();

}  // namespace quarn
