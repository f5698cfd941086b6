// The updater's mechanics: fetching over https only, minisign signatures checked with
// libsodium, and replacing the installed program in one rename. It knows nothing of
// where updates come from or when to look; the program's update module decides that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw::updater {

// The updater's name for this operating system: "darwin" on macOS, else the system's name.
std::string_view target();

// A minisign public key: the key id it signs under and its Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the base64 text of a minisign public-key file (an untrusted comment line, then
// the key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text);

// Checks data against the base64 text of its minisign signature file (both the prehashed
// and the legacy form). With a version, the signed (trusted) comment must name it as the
// word "version:<version>", so a package signed for one release cannot be passed off as
// another. The reason when it does not hold.
std::expected<void, std::string> verify(std::string_view data, std::string_view signature_base64, const PublicKey& key,
                                        std::optional<std::string_view> version);

// True when url parses and its scheme is https.
bool is_https(std::string_view url);

struct GetOptions {
  std::string accept;                               // the Accept header
  std::size_t max_bytes = 1 << 20;                  // a longer body fails the request
  std::optional<std::filesystem::path> trusted_ca;  // trusted in place of the system's authorities
};

struct Response {
  long status = 0;
  std::string body;
};

// One GET over https (redirects only to https). Any answer with a status is a response;
// a transport, certificate or size failure is the error text. Blocks the calling thread.
std::expected<Response, std::string> https_get(const std::string& url, const GetOptions& options);

// Replaces the existing regular file target (a symbolic link is followed) with data: written
// to a sibling with the target's permissions, flushed, then renamed over it, so the installed
// program is the old one or the new one, never a mix. The reason when it could not.
std::expected<void, std::string> replace_program(const std::filesystem::path& target, std::string_view data);

}  // namespace fw::updater
