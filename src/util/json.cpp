/*
 * Writers share one dump setup and differ in member order and indentation. Reading runs a flat
 * bracket scan first and hands text to the parser only when its nesting is within the limit.
 */
#include "util/json.h"

namespace quarn::util {

std::string write_compact(const nlohmann::json& value) {
  // An indent of -1 means a single line, and the false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_record(const nlohmann::ordered_json& record) {
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string write_pretty(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool nesting_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so \" does not end the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // With max_depth 1, [[1]] fails at its second bracket.
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        // The guard keeps a stray closing bracket from wrapping the unsigned depth; the parser
        // rejects such text later.
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
  if (!nesting_within(text, max_depth)) return std::nullopt;
  auto v = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace quarn::util
