// An action's outcome as a test compares it: the failure's text, empty when it succeeded, so
// that a failed check prints what went wrong.
#pragma once

#include <expected>
#include <string>

namespace testing_support {

template <class T>
std::string failure_text(const std::expected<T, std::string>& outcome) {
  return outcome ? std::string() : outcome.error();
}

}  // namespace testing_support
