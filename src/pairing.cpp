#include "pairing.h"

#include "framework/paths.h"
#include "state.h"
#include "util/utf8.h"

namespace quarn {

void kill_pairing_login(AppState&) {}

std::string computer_name(const EnvLookup& env) {
  auto usable = [](const std::string& raw) -> std::optional<std::string> {
    if (!util::is_valid_utf8(raw)) return std::nullopt;
    std::string_view t = util::trim(raw);
    if (t.empty()) return std::nullopt;
    return util::take_chars(t, 60);
  };
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
    if (auto v = env(name))
      if (auto n = usable(*v)) return *n;
  if (auto n = usable(fw::paths::computer_name())) return *n;
  return "My computer";
}

}  // namespace quarn
