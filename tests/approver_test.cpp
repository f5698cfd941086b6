// Signed messages and the proof round with the stand-in helper: the message texts, the call
// without a signer, and with a test Ed25519 signer the enrolment, challenge, signature and retry
// that the stand-in verifies.
#include "approver.h"

#include <gtest/gtest.h>

#include "fakes/node/harness.h"
#include "state.h"
#include "support/test_signer.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using testing_support::TestSigner;

struct Fixture {
  fake_node::TempHome home{"approver"};
  quarn::AppState state;
  std::optional<fake_node::Helper> helper;
  Fixture() {
    state.node_config = quarn::NodeConfig::with_api_base(home.path(), std::nullopt);
    state.node_config.limits.connect = 500ms;
  }
  // Gives the op of each logged request in the order the helper received them, so a test can check
  // a whole exchange. A request without an "op" shows up as an empty string rather than being
  // skipped.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& line : home.request_lines()) out.push_back(json::parse(line).value("op", ""));
    return out;
  }
};

}  // namespace

TEST(SignedMessages, Texts) {
  EXPECT_EQ(quarn::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // For apps.set the names are sorted and made unique before joining: b, a, b gives "a\nb". An
  // empty list gives an empty text, whatever the flag says.
  EXPECT_EQ(quarn::op_payload("apps.set", {"b", "a", "b"}, false), "a\nb");
  EXPECT_EQ(quarn::op_payload("apps.set", {}, true), "");
  // approval.set takes only the flag, browsers.set puts it on a line after the names, and resume
  // uses neither names nor flag.
  EXPECT_EQ(quarn::op_payload("approval.set", {}, true), "on");
  EXPECT_EQ(quarn::op_payload("browsers.set", {"safari"}, false), "safari\noff");
  EXPECT_EQ(quarn::op_payload("resume", {"x"}, true), "");

  // One field per line after a fixed first line. The summary goes in as its hash, so a summary
  // with line breaks cannot shift the fields after it; a negative id is written with its sign.
  EXPECT_EQ(quarn::approval_message(-1, "r7", "n7", true, "Open Mail", 1700000000),
            "ferolt-approval-v1\n-1\nr7\nn7\nallow\n" + quarn::sha256_hex("Open Mail") + "\n1700000000");
  // The payload can itself span lines, as "a\nb" does here, and so is hashed as well.
  EXPECT_EQ(quarn::op_message("apps.set", "a\nb", "c-1", 5),
            "ferolt-op-v1\napps.set\n" + quarn::sha256_hex("a\nb") + "\nc-1\n5");
  // The enrolment text carries the public key as it is, unhashed.
  EXPECT_EQ(quarn::enroll_message("node-1", "c-2", "PUBKEY", 0), "ferolt-enroll-v1\nnode-1\nc-2\nPUBKEY\n0");

  // Key ids: padding ignored, the standard alphabet refused.
  EXPECT_EQ(quarn::approval_key_id("AQID"), quarn::sha256_hex("\x01\x02\x03").substr(0, 16));
  EXPECT_EQ(quarn::approval_key_id("AQI=="), quarn::approval_key_id("AQI"));
  EXPECT_FALSE(quarn::approval_key_id("ab+/"));
  // In the standard alphabet these two bytes would read "+/8="; the URL form swaps both signs and
  // drops the padding.
  EXPECT_EQ(quarn::base64url("\xfb\xff"), "-_8");

  // Five seconds before the epoch must give zero, not a negative count wrapped round to a huge
  // unsigned one.
  quarn::util::ManualClock before_epoch(true, std::chrono::system_clock::time_point(-5s));
  EXPECT_EQ(quarn::now_unix_seconds(before_epoch), 0u);
}

TEST(SignedMessages, ApproverStatus) {
  const json enrolled = {{"approver", {{"enrolled", true}, {"key_id", "abc"}}}};
  // No status at all and a status without "approver" give the same answer, even though a local key
  // is at hand.
  EXPECT_EQ(quarn::approver_status(std::nullopt, "abc", true), "unsupported");
  EXPECT_EQ(quarn::approver_status(json::object(), "abc", true), "unsupported");
  EXPECT_EQ(quarn::approver_status(json{{"approver", {{"enrolled", false}}}}, std::nullopt, false), "no_key");
  // The text "true" is not the boolean true, so this counts as not enrolled.
  EXPECT_EQ(quarn::approver_status(json{{"approver", {{"enrolled", "true"}}}}, "abc", true), "needs_enrolment");
  EXPECT_EQ(quarn::approver_status(enrolled, "abc", true), "ready");
  EXPECT_EQ(quarn::approver_status(enrolled, "abd", true), "mismatch");
  // Enrolled at the helper but with no local key id to compare: reported as a mismatch, never as
  // ready.
  EXPECT_EQ(quarn::approver_status(enrolled, std::nullopt, true), "mismatch");
}

TEST(SignedCall, WithoutASigner) {
  Fixture f;
  // The scenario is written before the helper starts. Only resume demands a proof, so stop shows
  // the plain path beside it.
  f.home.scenario({{"ops", {{"resume", {{"require_proof", true}}}}}});
  f.helper.emplace(f.home.path());
  // Accepted without proof: one call.
  EXPECT_TRUE(quarn::signed_node_call(f.state, "stop", "", "p", json::object()));
  // A proof demand ends after that one call, no challenge asked for.
  auto r = quarn::signed_node_call(f.state, "resume", "", "p", json::object());
  EXPECT_EQ(r.error(), quarn::kKeyNotSetUp);
  EXPECT_EQ(f.ops(), (std::vector<std::string>{"stop", "resume"}));
  // Enrolling needs a signer from the start and fails with its own text, different from the one a
  // proof demand gives.
  EXPECT_EQ(quarn::approver_enroll(f.state).error(), quarn::kNoSecureKey);
}

TEST(SignedCall, WithATestSigner) {
  Fixture f;
  // The test keeps its own pointer to the signer, to read its prompts and to make it cancel later
  // on.
  auto signer = std::make_shared<TestSigner>();
  f.state.approval_key = signer;
  f.home.scenario({{"ops", {{"approval.set", {{"require_proof", true}}}}}});
  f.helper.emplace(f.home.path());

  // Enrolment comes first: the helper can check later signatures only against a public key it has
  // been given.
  ASSERT_TRUE(quarn::approver_enroll(f.state)) << quarn::approver_enroll(f.state).error();
  auto status = quarn::node_call(f.state.node_config, "status", json::object(), 3s);
  ASSERT_TRUE(status);
  // The key id worked out here from the public key must equal the one the helper reports, or the
  // status would be "mismatch".
  EXPECT_EQ(quarn::approver_status(*status, quarn::approval_key_id(*signer->public_key()), true), "ready");

  const std::string payload = quarn::op_payload("approval.set", {}, true);
  auto r = quarn::signed_node_call(f.state, "approval.set", payload, "Ask before acting", {{"on", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json({{"on", true}}));
  EXPECT_EQ(signer->prompts.back(), "Ask before acting");
  // The enrolment and the status call are in the log too, so only the last three entries are
  // compared: the refused call, the challenge and the signed retry.
  auto ops = f.ops();
  EXPECT_EQ(std::vector<std::string>(ops.end() - 3, ops.end()),
            (std::vector<std::string>{"approval.set", "approver.challenge", "approval.set"}));

  // A signature over another payload is refused, and the second refusal is the answer.
  r = quarn::signed_node_call(f.state, "approval.set", "off", "p", {{"on", true}});
  EXPECT_EQ(r.error(), "proof rejected");

  // The user declining the signer's prompt: "cancelled", no retry.
  signer->cancel = true;
  const auto before = f.ops().size();
  EXPECT_EQ(quarn::signed_node_call(f.state, "approval.set", payload, "p", {{"on", true}}).error(), "cancelled");
  EXPECT_EQ(f.ops().size(), before + 2);  // the call and the challenge
}
