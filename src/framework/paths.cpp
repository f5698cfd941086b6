/*
 * Works out per-user folders from absolute environment values, falling back to places under the
 * home folder, which itself falls back to the user database and then to "/".
 */
#include "framework/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace fw::paths {

namespace {
// An empty path stands for unset, empty or relative, so callers need one test before their
// fallback.
std::filesystem::path env_dir(const char* name) {
  const char* v = std::getenv(name);
  // Relative values are invalid by the XDG rules and are ignored.
  if (v && *v && v[0] == '/') return v;
  return {};
}
}  // namespace

std::filesystem::path home() {
  if (auto h = env_dir("HOME"); !h.empty()) return h;
  if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path user_data_root() {
  if (auto d = env_dir("XDG_DATA_HOME"); !d.empty()) return d;
  return home() / ".local" / "share";
}

std::filesystem::path config_root() {
  if (auto d = env_dir("XDG_CONFIG_HOME"); !d.empty()) return d;
  return home() / ".config";
}

std::filesystem::path app_data_dir(const std::string& identifier) { return user_data_root() / identifier; }
std::filesystem::path app_log_dir(const std::string& identifier) { return app_data_dir(identifier) / "logs"; }

std::string computer_name() {
  // The call may fill 255 bytes; the zeroed last one still ends the string.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace fw::paths
