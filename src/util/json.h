// JSON text in the two forms this program writes: generic maps compact with members in
// ascending byte order of their names, typed records compact in declaration order.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::util {

// Compact text of a generic value. nlohmann::json keeps object members in a std::map, whose
// order is the byte order of the names (std::char_traits<char> compares as unsigned char).
// Invalid UTF-8 inside texts is written as U+FFFD instead of failing.
std::string write_compact(const nlohmann::json& value);

// Compact text of a typed record: members in the order the record declares them.
std::string write_record(const nlohmann::ordered_json& record);

// Two-space indented text with members in byte order (configuration files people read).
std::string write_pretty(const nlohmann::json& value);

// Parses text from outside the program. None when it is not exactly one JSON value or when
// arrays and objects nest deeper than max_depth (deep nesting would exhaust the stack of the
// recursive writers later on).
std::optional<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth = 512);

// True when no array or object in text nests deeper than max_depth (strings are skipped).
bool nesting_within(std::string_view text, std::size_t max_depth);

}  // namespace quarn::util
