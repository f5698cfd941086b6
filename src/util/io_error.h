// The short, platform-neutral description of an I/O error's kind ("entity not found",
// "permission denied"), the wording the pages show for a failed file or process operation.
#pragma once

#include <string>

namespace quarn::util {

// For an errno value; "uncategorized error" for the kinds without a name of their own.
std::string io_error_kind(int err);

}  // namespace quarn::util
