// Approvals the helper holds for the user: the one shown in the approval sheet, the decision
// sent back to the helper, and the confirmation on this device before allowing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quarn {

struct AppState;
class ShellServices;

// --- the approval record as the desktop reads it ---
// "<id as i64, else -1>-<compact JSON of ts, empty when missing>"; equal tags, same approval.
std::string approval_tag(const nlohmann::json& record);
// The record without its "nonce": all the pages ever see of an approval.
nlohmann::json approval_view(const nlohmann::json& record);

// The helper's newer copy of the current approval, else the first listed one not yet decided.
std::optional<nlohmann::json> choose_current_approval(const std::optional<nlohmann::json>& current,
                                                      const nlohmann::json& list,
                                                      const std::set<std::string>& seen);

// After every poll: picks the current approval and shows, notifies and hides on a change.
void update_approval_sheet(AppState& state, ShellServices& services, const nlohmann::json& list);

// Drops the current approval and hides the sheet; decided adds its tag to the decided ones.
void clear_current_approval(AppState& state, ShellServices& services, const nlohmann::json& record, bool decided);

// The view of the current approval, or null.
nlohmann::json approval_current(AppState& state);

// --- the user-consent prompt ---
enum class ConsentResult : std::uint8_t { Verified = 0, NotVerified = 1, Unavailable = 2 };

// The system's user-consent verifier; this platform has none. Both calls block.
class ConsentVerifier {
 public:
  virtual ~ConsentVerifier() = default;
  // Whether it can prompt; the error text when asking failed.
  virtual std::expected<bool, std::string> available() = 0;
  // Whether the user confirmed; the error text when asking failed.
  virtual std::expected<bool, std::string> verify(const std::string& prompt) = 0;
};

// The platform's verifier (here: always unavailable).
ConsentVerifier& platform_consent_verifier();

// Whether the system offers a user-consent prompt; false on any failure.
bool user_consent_available();
bool user_consent_available(ConsentVerifier& verifier);

// Unavailable only when the verifier says so; a failure to ask is an error, so that a broken
// verifier never counts as confirmation.
std::expected<ConsentResult, std::string> request_user_consent(ConsentVerifier& verifier, const std::string& prompt);

inline constexpr std::string_view kApprovalGone = "That request is gone.";
inline constexpr std::string_view kNotifyTitle = "Quarn wants to use this computer";

// The body of approval_decide: confirms an allow on this device, then resolves with the helper.
std::expected<void, std::string> decide_approval(AppState& state, ShellServices& services, ConsentVerifier& verifier,
                                                 std::int64_t id, bool allow, bool always);

// The body of native_approve: "once", null or "unavailable".
std::expected<nlohmann::json, std::string> native_approve(ConsentVerifier& verifier, const std::string& title,
                                                          const std::optional<std::string>& body);

// Binds approval_current, approval_decide and native_approve.
void register_approval_commands();

}  // namespace quarn
