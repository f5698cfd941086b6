/*
 * Holds one approval at a time in the state's approval slot and carries it from the helper's list
 * to the pages and back as a decision. A new list goes through update_approval_sheet, which picks
 * the record and touches the window only when its tag changes. decide_approval works on a copy of
 * that record, seeks a signature or consent before an allow, calls the helper and then empties the
 * slot. The slot is accessed inside "with", while window and helper calls run outside it.
 */
#include "approvals.h"

#include <chrono>

#include "approver.h"
#include "command.h"
#include "services.h"
#include "state.h"
#include "util/utf8.h"
#include "windows.h"

namespace quarn {

namespace {

using nlohmann::json;

// Applies to each call. A failed allow is followed by send_deny under the same limit, so the pair
// can take about 20 seconds when both run to the end.
constexpr std::chrono::seconds kResolveLimit{10};
constexpr std::size_t kNotifyChars = 140;
constexpr std::size_t kPromptChars = 200;
constexpr std::size_t kNativePromptChars = 160;
constexpr std::string_view kCurrentEvent = "approval-current";

std::optional<std::int64_t> record_id(const json& record) {
  auto it = record.is_object() ? record.find("id") : record.end();
  if (it == record.end()) return std::nullopt;
  // is_number_integer() is also true for unsigned values, so the second test leaves just the
  // signed ones, which fit as they are.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  // Parsed non-negative ids are stored unsigned. One above 9223372036854775807 gives no id instead
  // of wrapping to a negative one.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

std::optional<std::string> record_text(const json& record, const char* key) {
  auto it = record.is_object() ? record.find(key) : record.end();
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Keeps "no approval" as nullopt, so comparing two results also detects an approval appearing or
// going away.
std::optional<std::string> tag_of(const std::optional<json>& record) {
  return record ? std::optional(approval_tag(*record)) : std::nullopt;
}

void send_current(ShellServices& services, const json& view) {
  services.emit_to_window(std::string(kApprovalLabel), std::string(kCurrentEvent), view);
}

// Told to the helper after an allow could not go through, so the action is not left pending
// as allowed; its outcome does not change the answer.
void send_deny(const NodeConfig& config, std::int64_t id, const std::optional<std::string>& nonce) {
  json params = {{"approval_id", id}, {"allow", false}};
  if (nonce) params["nonce"] = *nonce;
  (void)node_call(config, "approvals.resolve", params, kResolveLimit);
}

// Reads the stored snapshot and makes no helper call, so the answer is as old as the last status
// saved there.
bool approver_enrolled(AppState& state) {
  const auto status = state.last_snapshot.get().status;
  if (!status || !status->is_object()) return false;
  auto approver = status->find("approver");
  if (approver == status->end() || !approver->is_object()) return false;
  // Comparing JSON values avoids a type error: a missing key, 1 or "true" all count as not
  // enrolled.
  return approver->value("enrolled", json()) == json(true);
}

// This platform has no user-consent prompt.
class NoVerifier final : public ConsentVerifier {
 public:
  std::expected<bool, std::string> available() override { return false; }
  std::expected<bool, std::string> verify(const std::string&) override { return false; }
};

}  // namespace

// {"id": 7, "ts": 1700} gives "7-1700"; a record with neither gives "-1-".
std::string approval_tag(const json& record) {
  std::string tag = std::to_string(record_id(record).value_or(-1)) + "-";
  auto ts = record.is_object() ? record.find("ts") : record.end();
  if (ts != record.end()) tag += ts->dump();
  return tag;
}

json approval_view(const json& record) {
  json view = record;
  // erase by key throws on a value that is not an object, so such a record is returned unchanged.
  if (view.is_object()) view.erase("nonce");
  return view;
}

// The current approval keeps its place even if others precede it: with current "7-1" and a list of
// "5-1", "7-1", the listed "7-1" is returned. Once it leaves the list, the first tag not in seen
// takes over.
std::optional<json> choose_current_approval(const std::optional<json>& current, const json& list,
                                            const std::set<std::string>& seen) {
  // A list that is not an array counts as empty, so the current approval is dropped too.
  if (!list.is_array()) return std::nullopt;
  if (current) {
    const std::string tag = approval_tag(*current);
    for (const auto& r : list)
      if (approval_tag(r) == tag) return r;
  }
  for (const auto& r : list)
    if (!seen.contains(approval_tag(r))) return r;
  return std::nullopt;
}

void update_approval_sheet(AppState& state, ShellServices& services, const json& list) {
  // Both tags and the view are taken in one step under the slot's access, so they describe the
  // same change even if another thread uses the slot afterwards.
  auto [before, after, view] = state.approval_slot.with([&](ApprovalSlot& slot) {
    auto before = tag_of(slot.current_approval);
    slot.current_approval = choose_current_approval(slot.current_approval, list, slot.seen_keys);
    auto view = slot.current_approval ? std::optional(approval_view(*slot.current_approval)) : std::nullopt;
    return std::tuple(before, tag_of(slot.current_approval), view);
  });
  // The helper's newer copy is already stored here. Equal tags mean the same approval, or still
  // none, so repeated polls do not notify again.
  if (before == after) return;
  if (!view) {
    services.hide_approval_sheet();
    send_current(services, nullptr);
    return;
  }
  services.show_approval_sheet();
  services.notify(std::string(kNotifyTitle), util::take_chars(record_text(*view, "summary").value_or(""), kNotifyChars));
  send_current(services, *view);
}

void clear_current_approval(AppState& state, ShellServices& services, const json& record, bool decided) {
  state.approval_slot.with([&](ApprovalSlot& slot) {
    // The stored tag stops choose_current_approval from picking this record again if a later list
    // still holds it.
    if (decided) slot.seen_keys.insert(approval_tag(record));
    slot.current_approval.reset();
  });
  services.hide_approval_sheet();
  send_current(services, nullptr);
}

json approval_current(AppState& state) {
  return state.approval_slot.with([](ApprovalSlot& slot) {
    return slot.current_approval ? approval_view(*slot.current_approval) : json(nullptr);
  });
}

ConsentVerifier& platform_consent_verifier() {
  static NoVerifier verifier;
  return verifier;
}

// A failed query becomes false here, whereas request_user_consent passes it on as an error.
bool user_consent_available(ConsentVerifier& verifier) { return verifier.available().value_or(false); }

bool user_consent_available() { return user_consent_available(platform_consent_verifier()); }

std::expected<ConsentResult, std::string> request_user_consent(ConsentVerifier& verifier, const std::string& prompt) {
  auto available = verifier.available();
  if (!available) return std::unexpected("Could not ask for your confirmation: " + available.error());
  if (!*available) return ConsentResult::Unavailable;
  auto verified = verifier.verify(prompt);
  if (!verified) return std::unexpected("Could not ask for your confirmation: " + verified.error());
  return *verified ? ConsentResult::Verified : ConsentResult::NotVerified;
}

std::expected<void, std::string> decide_approval(AppState& state, ShellServices& services, ConsentVerifier& verifier,
                                                 std::int64_t id, bool allow, bool always) {
  // A copy, so the slot is not held during the prompt and the helper calls; a poll may change it
  // meanwhile.
  const auto current = state.approval_slot.with([](ApprovalSlot& slot) { return slot.current_approval; });
  // A record without a usable id never equals the requested one, so it is refused just like an
  // approval that has since been replaced.
  if (!current || record_id(*current) != id) return std::unexpected(std::string(kApprovalGone));
  const std::string summary = record_text(*current, "summary").value_or("");
  const auto nonce = record_text(*current, "nonce");
  const auto request_id = record_text(*current, "request_id");
  const NodeConfig& config = state.node_config;

  json params = {{"approval_id", id}, {"allow", allow}};
  // The nonce has to come from the slot's record, because the view given to the pages lacks it.
  if (nonce) params["nonce"] = *nonce;
  if (allow) {
    if (always) params["always"] = true;
    const std::string prompt = "Allow Quarn AI to: " + util::take_chars(summary, kPromptChars);
    const ApprovalKey* key = state.approval_key.get();
    // Signing needs all four: the nonce and request id are part of the signed text, the key makes
    // the signature, and the helper must have an approver enrolled. If one is lacking, the consent
    // prompt is used instead.
    if (nonce && request_id && key && approver_enrolled(state)) {
      const std::uint64_t ts = now_unix_seconds(services.clock());
      // The signature covers the whole summary, although the prompt shows it shortened by
      // kPromptChars. The same ts is sent below, since a second clock reading could differ from
      // the signed one.
      auto sig = key->sign(approval_message(id, *request_id, *nonce, true, summary, ts), prompt);
      if (!sig) {
        // Declining returns before the helper is told anything and leaves the slot as it was, so
        // the approval can still be decided. A signer failure sends a deny instead.
        if (sig.error().kind() == ApprovalKeyError::Kind::Cancelled) return std::unexpected(std::string("cancelled"));
        send_deny(config, id, nonce);
        return std::unexpected(sig.error().display_text());
      }
      params["sig"] = base64url(*sig);
      params["ts"] = ts;
    } else {
      auto consent = request_user_consent(verifier, prompt);
      if (!consent) return std::unexpected(consent.error());
      // Only a declined prompt stops here; Verified and Unavailable both continue to the helper
      // call.
      if (*consent == ConsentResult::NotVerified) return std::unexpected(std::string("cancelled"));
    }
  }

  auto resolved = node_call(config, "approvals.resolve", params, kResolveLimit);
  if (resolved) {
    clear_current_approval(state, services, *current, true);
    return {};
  }
  if (allow) send_deny(config, id, nonce);
  // Not marked decided: the helper may still hold it, and the next poll shows it again.
  clear_current_approval(state, services, *current, false);
  return std::unexpected(node_error_text(resolved.error()));
}

std::expected<json, std::string> native_approve(ConsentVerifier& verifier, const std::string& title,
                                                const std::optional<std::string>& body) {
  // An empty body counts as missing: title "Run" with body "" asks "Allow Quarn AI: Run".
  const std::string& text = body && !body->empty() ? *body : title;
  auto consent = request_user_consent(verifier, "Allow Quarn AI: " + util::take_chars(text, kNativePromptChars));
  if (!consent) return std::unexpected(consent.error());
  // A declined prompt is a successful null, distinct from a failure to ask, which has already
  // returned as an error.
  switch (*consent) {
    case ConsentResult::Verified: return json("once");
    case ConsentResult::NotVerified: return json(nullptr);
    case ConsentResult::Unavailable: break;
  }
  return json("unavailable");
}

// approval_current only reads the slot and can run synchronously; the other two may block on a
// prompt, and approval_decide on the helper too.
void register_approval_commands() {
  register_command("approval_current", Run::Sync, [](Invocation& inv) { return fw::Reply::json(approval_current(inv.state)); });
  register_command("approval_decide", Run::Async, [](Invocation& inv) {
    const auto id = inv.args.integer("id");
    const bool allow = inv.args.boolean("allow");
    const bool always = inv.args.boolean("always");
    auto r = decide_approval(inv.state, inv.services(), platform_consent_verifier(), id, allow, always);
    return r ? fw::Reply::json(nullptr) : fw::Reply::fail(r.error());
  });
  register_command("native_approve", Run::Async, [](Invocation& inv) {
    const auto title = inv.args.text("title");
    const auto body = inv.args.opt_text("body");
    (void)inv.args.values("rows");  // accepted, not used
    auto r = native_approve(platform_consent_verifier(), title, body);
    return r ? fw::Reply::json(*r) : fw::Reply::fail(r.error());
  });
}

}  // namespace quarn
