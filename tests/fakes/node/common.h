// Shared pieces of the stand-in helper: the scenario, the logs, output and crypto.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii.h"

namespace fake {

using json = nlohmann::json;
namespace fs = std::filesystem;

// File names in the home that belong to the stand-in itself.
inline constexpr const char* kScenarioFile = "fake-scenario.json";
inline constexpr const char* kInvocationsLog = "fake-invocations.jsonl";
inline constexpr const char* kRequestsLog = "fake-requests.jsonl";
inline constexpr const char* kRunFile = "fake-run.json";
inline constexpr const char* kWorkspacesFile = "fake-workspaces.json";
inline constexpr const char* kGrandchildFile = "fake-grandchild.pid";

// The scenario: the file named by FAKE_NODE_SCENARIO, else <home>/fake-scenario.json; {} when
// missing or invalid. Read afresh whenever knobs are needed, so tests can change them live.
json load_scenario(const fs::path& home);

// A member of an object, or fallback when missing or of another type.
template <class T>
T get_or(const json& obj, const char* key, T fallback) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return fallback;
  }
}
const json& member(const json& obj, const char* key);  // null when missing

// Appends one line (a "\n" is added) with a single write, so concurrent writers never interleave.
void append_line(const fs::path& file, std::string_view line);
// Writes text to a descriptor at once (the helper runs unbuffered).
void write_fd(int fd, std::string_view text);

std::int64_t now_ms();
double now_seconds();
void sleep_ms(std::int64_t ms);

std::string sha256_hex(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);  // trailing "=" removed first
std::string random_hex(std::size_t bytes);
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

using quarn::util::lower_ascii;

}  // namespace fake
