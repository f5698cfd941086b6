/*
 * Parses the embedded JSON text once, on first use, and shares the result.
 */
#include "config.h"

extern const char* const quarn_builtin_app_json;  // config/app.json

namespace quarn {

const nlohmann::ordered_json& builtin_config() {
  static const nlohmann::ordered_json cfg = nlohmann::ordered_json::parse(quarn_builtin_app_json);
  return cfg;
}

}  // namespace quarn
