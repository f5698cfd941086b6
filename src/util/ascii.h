#pragma once
// ASCII-only text helpers for protocol tokens (schemes, header names, variable names), where
// locale or Unicode rules must not apply.

#include <algorithm>
#include <string>
#include <string_view>

namespace quarn::util {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

constexpr bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Without space, tab, line feed, carriage return, form feed and vertical tab at either end.
constexpr std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

}  // namespace quarn::util
