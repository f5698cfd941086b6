/*
 * Builds the texts that get signed and runs the helper calls that carry the signatures.
 * signed_node_call first tries an operation plainly and signs a fetched challenge only when the
 * helper demands proof; approver_enroll collects the node id, public key and challenge, then signs
 * and registers. The message builders join fields with newlines in a fixed order, and the
 * challenge and time that were signed are sent along unchanged. The key and the helper's
 * configuration come from AppState, and nothing is stored here between calls.
 */
#include "approver.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "command.h"
#include "state.h"

namespace quarn {

namespace {

// Applies to each call. signed_node_call can make three (plain, challenge, with proof), so up to
// about 45 seconds plus the time the user takes at the prompt.
constexpr std::chrono::seconds kSignedCallLimit{15};

std::string join_lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto l : lines) {
    // The separator depends on out having text, so the first line must not be empty. The callers
    // start with a fixed tag, after which empty fields keep their line: "a", "", "b" gives
    // "a\n\nb".
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// The helper's "challenge" text, or the failure text.
std::expected<std::string, std::string> fetch_challenge(const NodeConfig& config) {
  auto r = node_call(config, "approver.challenge", nlohmann::json::object(), kSignedCallLimit);
  if (!r) return std::unexpected(node_error_text(r.error()));
  auto it = r->is_object() ? r->find("challenge") : r->end();
  if (it == r->end() || !it->is_string()) return std::unexpected(std::string(kNoChallenge));
  return it->get<std::string>();
}

// "cancelled" for a declined prompt, the display text for a failure.
std::string sign_error_text(const ApprovalKeyError& e) {
  // The bare word is the same one decide_approval returns, so callers can tell a declined prompt
  // from a failure.
  return e.kind() == ApprovalKeyError::Kind::Cancelled ? "cancelled" : e.display_text();
}

}  // namespace

std::string ApprovalKeyError::display_text() const {
  if (kind_ == Kind::Cancelled) return "Approval was cancelled.";
  return "This computer cannot create an approval key: " + text_;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Two digits for each of the 32 digest bytes, plus the terminating zero that sodium_bin2hex
  // writes: 65 characters.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string base64url(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  // The encoded length includes a terminating zero, which is cut off here: 64 bytes need a buffer
  // of 87 and leave 86 characters.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::optional<std::string> approval_key_id(std::string_view key) {
  while (!key.empty() && key.back() == '=') key.remove_suffix(1);
  // Base64 turns four characters into at most three bytes, so the key's own length is always
  // enough room.
  std::string raw(key.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a character outside the alphabet without failing, so
  // the comparison of end is what rejects a key with trailing text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), key.data(), key.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != key.data() + key.size())
    return std::nullopt;
  raw.resize(len);
  return sha256_hex(raw).substr(0, 16);
}

std::string op_payload(std::string_view op, const std::vector<std::string>& items, bool flag) {
  const char* on_off = flag ? "on" : "off";
  if (op == "apps.set") {
    std::vector<std::string> ids = items;
    std::sort(ids.begin(), ids.end());
    // unique removes only neighbouring duplicates, hence the sort first. Items "b", "a", "b" give
    // "a\nb", so the order of selection does not change the hash.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : "\n") + id;
    return out;
  }
  if (op == "approval.set") return on_off;
  // Only the first item counts; with no items the browser line stays empty, as in "\noff".
  if (op == "browsers.set") return (items.empty() ? std::string() : items.front()) + "\n" + on_off;
  return {};
}

std::string approval_message(std::int64_t id, std::string_view request_id, std::string_view nonce, bool allow,
                             std::string_view payload, std::uint64_t ts) {
  // Hashing the payload keeps it to one line of 64 digits, whatever line breaks a summary
  // contains. The temporary strings live until join_lines has copied them.
  return join_lines({"ferolt-approval-v1", std::to_string(id), request_id, nonce, allow ? "allow" : "deny",
                     sha256_hex(payload), std::to_string(ts)});
}

std::string op_message(std::string_view op, std::string_view payload, std::string_view challenge, std::uint64_t ts) {
  // The first line differs for approvals, operations and enrolment, so a signature over one kind
  // of text does not fit another.
  return join_lines({"ferolt-op-v1", op, sha256_hex(payload), challenge, std::to_string(ts)});
}

std::string enroll_message(std::string_view node_id, std::string_view challenge, std::string_view public_key,
                           std::uint64_t ts) {
  return join_lines({"ferolt-enroll-v1", node_id, challenge, public_key, std::to_string(ts)});
}

std::uint64_t now_unix_seconds(const util::Clock& clock) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
  // A negative count cast to unsigned would become huge: -1 would turn into 18446744073709551615.
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

std::string node_error_text(const NodeError& e) { return e.display_text(); }

std::expected<nlohmann::json, std::string> signed_node_call(AppState& state, std::string_view op,
                                                            std::string_view payload, const std::string& prompt,
                                                            nlohmann::json params) {
  const NodeConfig& config = state.node_config;
  auto first = node_call(config, op, params, kSignedCallLimit);
  if (first) return std::move(*first);
  const NodeError& err = first.error();
  // Only this code leads to signing. Other failures, such as a call that got no answer, are
  // returned without repeating the operation.
  if (err.kind() != NodeError::Kind::Coded || err.code() != "proof_required")
    return std::unexpected(node_error_text(err));
  const ApprovalKey* key = state.approval_key.get();
  // Checked before the challenge is fetched, so none is requested that could not be signed.
  if (!key) return std::unexpected(std::string(kKeyNotSetUp));

  auto challenge = fetch_challenge(config);
  if (!challenge) return std::unexpected(challenge.error());
  // Read before sign asks the user, so ts does not include the time spent answering the prompt.
  const std::uint64_t ts = now_unix_seconds(clock_of(state));
  auto sig = key->sign(op_message(op, payload, *challenge, ts), prompt);
  if (!sig) return std::unexpected(sign_error_text(sig.error()));
  params["proof"] = {{"challenge", *challenge}, {"ts", ts}, {"sig", base64url(*sig)}};
  // There is no loop: a second "proof_required" is returned as an ordinary error.
  auto second = node_call(config, op, params, kSignedCallLimit);
  if (!second) return std::unexpected(node_error_text(second.error()));
  return std::move(*second);
}

std::expected<void, std::string> approver_enroll(AppState& state) {
  const ApprovalKey* key = state.approval_key.get();
  if (!key) return std::unexpected(std::string(kNoSecureKey));
  const NodeConfig& config = state.node_config;
  auto status = node_call(config, "status", {{"fresh", false}}, kSignedCallLimit);
  if (!status) return std::unexpected(node_error_text(status.error()));
  // The node id is the second line of the signed enrolment text, so without it there is nothing to
  // sign and enrolment ends before the prompt.
  auto node_id = status->is_object() ? status->find("node_id") : status->end();
  if (node_id == status->end() || !node_id->is_string()) return std::unexpected(std::string(kUnknownNode));
  auto public_key = key->public_key();
  if (!public_key) return std::unexpected(public_key.error().display_text());
  auto challenge = fetch_challenge(config);
  if (!challenge) return std::unexpected(challenge.error());
  const std::uint64_t ts = now_unix_seconds(clock_of(state));
  auto sig = key->sign(enroll_message(node_id->get<std::string>(), *challenge, *public_key, ts),
                       "Set up Quarn AI to ask for your Touch ID before Quarn acts on this computer");
  if (!sig) return std::unexpected(sign_error_text(sig.error()));
  nlohmann::json params = {
      {"public_key", *public_key}, {"challenge", *challenge}, {"ts", ts}, {"sig", base64url(*sig)}};
  auto r = node_call(config, "approver.enroll", params, kSignedCallLimit);
  if (!r) return std::unexpected(node_error_text(r.error()));
  return {};
}

// The order of tests decides the answer: a missing signer gives "no_key" even when the helper
// reports an enrolment. With enrolled true and helper key_id "ab", a local "ab" is "ready", while
// "cd" or no local id is "mismatch".
std::string_view approver_status(const std::optional<nlohmann::json>& status, const std::optional<std::string>& key_id,
                                 bool signer_present) {
  if (!status || !status->is_object()) return "unsupported";
  auto approver = status->find("approver");
  if (approver == status->end()) return "unsupported";
  if (!signer_present) return "no_key";
  // Yields null when approver is not an object, so "approver": null ends as "needs_enrolment"
  // instead of throwing.
  auto member = [&](const char* k) { return approver->is_object() ? approver->value(k, nlohmann::json()) : nlohmann::json(); };
  if (member("enrolled") != nlohmann::json(true)) return "needs_enrolment";
  if (key_id && member("key_id") == nlohmann::json(*key_id)) return "ready";
  return "mismatch";
}

void register_approver_commands() {
  // Asynchronous because enrolling waits for three helper calls and a prompt.
  register_command("approver_enroll", Run::Async, [](Invocation& inv) {
    auto r = approver_enroll(inv.state);
    return r ? fw::Reply::json(nullptr) : fw::Reply::fail(r.error());
  });
}

}  // namespace quarn
