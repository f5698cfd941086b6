// Unicode helpers: text limits count Unicode scalar values, not bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn::util {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The first max_chars scalar values of valid UTF-8 text (the whole text when shorter).
std::string take_chars(std::string_view text, std::size_t max_chars);

// The number of scalar values in valid UTF-8 text.
std::size_t count_chars(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (output of other programs).
std::string to_valid_utf8(std::string_view bytes);

// The text without Unicode white space (White_Space property) at either end.
std::string_view trim(std::string_view text);

// Valid UTF-8 text without control characters (Cc) and bidirectional formatting characters,
// for labels drawn from others' text: a title must not reorder or hide what follows it.
std::string without_controls(std::string_view text);

}  // namespace quarn::util
