// Proof that the user confirmed a change on this device: the signed message texts, the device
// approval signer (none exists on this platform; tests hand one in), the helper calls that
// retry with a proof when the helper demands one, and enrolling the signer with the helper.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodeapi.h"
#include "util/clock.h"

namespace quarn {

struct AppState;

class ApprovalKeyError {
 public:
  enum class Kind { Cancelled, Failed };
  static ApprovalKeyError cancelled() { return {Kind::Cancelled, {}}; }
  static ApprovalKeyError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  Kind kind() const { return kind_; }
  // "Approval was cancelled." or "This computer cannot create an approval key: " + the text.
  std::string display_text() const;

 private:
  ApprovalKeyError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

// The device approval signer. Shared read-only between threads; calls may overlap.
class ApprovalKey {
 public:
  virtual ~ApprovalKey() = default;
  // The public key, URL-safe base64 without padding.
  virtual std::expected<std::string, ApprovalKeyError> public_key() const = 0;
  // The signature over the message's bytes, after asking the user with prompt.
  virtual std::expected<std::string, ApprovalKeyError> sign(const std::string& message,
                                                            const std::string& prompt) const = 0;
};

// --- message texts ---
std::string sha256_hex(std::string_view bytes);
std::string base64url(std::string_view bytes);  // URL-safe alphabet, no padding
// The first 16 hex digits of the SHA-256 of the decoded key; none when it does not decode.
std::optional<std::string> approval_key_id(std::string_view public_key);
// What line 3 of an operation message hashes: sorted unique ids for "apps.set", "on"/"off" for
// "approval.set", "<browser>\n<on|off>" for "browsers.set", else empty.
std::string op_payload(std::string_view op, const std::vector<std::string>& items, bool flag);
std::string approval_message(std::int64_t id, std::string_view request_id, std::string_view nonce, bool allow,
                             std::string_view payload, std::uint64_t ts);
std::string op_message(std::string_view op, std::string_view payload, std::string_view challenge, std::uint64_t ts);
std::string enroll_message(std::string_view node_id, std::string_view challenge, std::string_view public_key,
                           std::uint64_t ts);
// Whole seconds since the epoch; 0 before it.
std::uint64_t now_unix_seconds(const util::Clock& clock);

inline constexpr std::string_view kKeyNotSetUp =
    "This computer's approval key is not set up yet. Open the Computer page and turn on approvals.";
inline constexpr std::string_view kNoChallenge = "The helper sent no challenge.";
inline constexpr std::string_view kNoSecureKey = "This computer has no secure approval key.";
inline constexpr std::string_view kUnknownNode = "The helper did not say who it is.";

std::string node_error_text(const NodeError& e);

// The helper call for operations that may need proof: once as is, and when the helper answers
// "proof_required", once more with a proof signed over a fresh challenge. Blocks.
std::expected<nlohmann::json, std::string> signed_node_call(AppState& state, std::string_view op,
                                                            std::string_view payload, const std::string& prompt,
                                                            nlohmann::json params);

// Registers the signer's public key with the helper.
std::expected<void, std::string> approver_enroll(AppState& state);

// "unsupported", "no_key", "needs_enrolment", "ready" or "mismatch".
std::string_view approver_status(const std::optional<nlohmann::json>& status, const std::optional<std::string>& key_id,
                                 bool signer_present);

// Binds approver_enroll.
void register_approver_commands();

}  // namespace quarn
