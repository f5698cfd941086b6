// Approvals against the stand-in helper: which approval the sheet shows, what a decision sends,
// the device signer and the consent prompt on the allowing path, and what a failed resolve leaves.
#include "approvals.h"

#include <gtest/gtest.h>

#include "approver.h"
#include "fakes/node/harness.h"
#include "poller.h"
#include "state.h"
#include "support/recording_services.h"
#include "support/test_signer.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A consent verifier whose answers the test sets; an error text makes that call fail.
struct FakeVerifier final : quarn::ConsentVerifier {
  std::expected<bool, std::string> availability = true;
  std::expected<bool, std::string> answer = true;
  std::vector<std::string> prompts;
  std::expected<bool, std::string> available() override { return availability; }
  std::expected<bool, std::string> verify(const std::string& prompt) override {
    prompts.push_back(prompt);
    return answer;
  }
};

json approval(std::int64_t id, json ts, std::string summary = "Open Mail") {
  return {{"id", id},
          {"ts", ts},
          {"summary", summary},
          {"nonce", "n" + std::to_string(id)},
          {"request_id", "r" + std::to_string(id)},
          {"tool", "open_app"}};
}

struct Fixture {
  fake_node::TempHome home{"approvals"};
  quarn::AppState state;
  testing_support::RecordingServices services;
  FakeVerifier verifier;
  std::optional<fake_node::Helper> helper;

  explicit Fixture(const json& approvals = json::array(), bool start = true) {
    state.node_config = quarn::NodeConfig::with_api_base(home.path(), std::nullopt);
    state.node_config.limits.connect = 500ms;
    state.supervisor_handle.set_state(quarn::SupState::Running);
    home.scenario({{"state", {{"approvals", approvals}, {"keep_resolved", true}}}});
    if (start) helper.emplace(home.path());
  }
  void poll(bool full = false) {
    quarn::poll_once(state, services, full,
                     [this](const json& list) { quarn::update_approval_sheet(state, services, list); });
  }
  std::expected<void, std::string> decide(std::int64_t id, bool allow, bool always = false) {
    return quarn::decide_approval(state, services, verifier, id, allow, always);
  }
  // The parameters of every "approvals.resolve" the helper received.
  std::vector<json> resolves() const {
    std::vector<json> out;
    for (const auto& line : home.request_lines()) {
      auto r = json::parse(line);
      if (r.value("op", "") != "approvals.resolve") continue;
      r.erase("op"), r.erase("id"), r.erase("token");
      out.push_back(r);
    }
    return out;
  }
  // The sheet calls only: show, hide, notify and the approval window's events.
  std::vector<std::string> sheet_calls() const {
    std::vector<std::string> out;
    for (const auto& c : services.calls()) {
      if (c.name == "emit_to_window")
      {
        const json& p = c.args["payload"];
        out.push_back(c.args["event"].get<std::string>() + ":" + (p.is_null() ? "null" : p.value("summary", "")));
      }
      else if (c.name == "show_approval_sheet" || c.name == "hide_approval_sheet" || c.name == "notify")
        out.push_back(c.name);
    }
    return out;
  }
};

}  // namespace

TEST(ApprovalRecord, TagsViewsAndChoice) {
  struct Case {
    json record;
    std::string tag;
  } cases[] = {
      {{{"id", 7}, {"ts", 100}}, "7-100"},
      {{{"id", 7}, {"ts", "100"}}, "7-\"100\""},  // a text ts keeps its quotes
      {{{"id", -3}, {"ts", {{"a", 1}}}}, "-3-{\"a\":1}"},
      {{{"ts", 1}}, "-1-1"},
      {{{"id", "7"}, {"ts", 1}}, "-1-1"},
      {{{"id", 7.5}}, "-1-"},
      {{{"id", std::numeric_limits<std::uint64_t>::max()}}, "-1-"},
      {{{"id", 9}}, "9-"},
  };
  for (const auto& c : cases) EXPECT_EQ(quarn::approval_tag(c.record), c.tag) << c.record.dump();

  const json a7 = approval(7, 100), a8 = approval(8, 101);
  EXPECT_FALSE(quarn::approval_view(a7).contains("nonce"));
  EXPECT_EQ(quarn::approval_view(a7)["tool"], "open_app");

  const json list = {a7, a8};
  using quarn::choose_current_approval;
  EXPECT_EQ(choose_current_approval(std::nullopt, list, {}), a7);
  EXPECT_EQ(choose_current_approval(std::nullopt, list, {"7-100"}), a8);
  EXPECT_EQ(choose_current_approval(std::nullopt, list, {"7-100", "8-101"}), std::nullopt);
  EXPECT_EQ(choose_current_approval(a7, json::array(), {}), std::nullopt);
  // The current one stays chosen, as the helper's newer copy, even when already decided.
  json newer = a8;
  newer["summary"] = "changed";
  EXPECT_EQ(choose_current_approval(a8, {a7, newer}, {"8-101"}), newer);
}

TEST(ApprovalSheet, FollowsThePolls) {
  const std::string long_summary(300, 'x');
  Fixture f(json::array({approval(7, 100, long_summary), approval(8, 101, "Send mail")}));

  f.poll();
  EXPECT_EQ(f.sheet_calls(),
            (std::vector<std::string>{"show_approval_sheet", "notify", "approval-current:" + long_summary}));
  const auto notify = f.services.calls_named("notify").at(0).args;
  EXPECT_EQ(notify["title"], "Quarn wants to use this computer");
  EXPECT_EQ(notify["body"], long_summary.substr(0, 140));
  const auto event = f.services.calls_named("emit_to_window").at(0).args;
  EXPECT_EQ(event["label"], "approval");
  EXPECT_FALSE(event["payload"].contains("nonce"));
  EXPECT_FALSE(quarn::approval_current(f.state).contains("nonce"));
  EXPECT_EQ(quarn::approval_current(f.state)["id"], 7);

  // Unchanged, or resent with a new summary: no new event, but the newer copy is current.
  f.services.clear();
  f.poll();
  json resent = approval(7, 100, "newer");
  quarn::update_approval_sheet(f.state, f.services, json::array({resent}));
  EXPECT_TRUE(f.sheet_calls().empty());
  EXPECT_EQ(quarn::approval_current(f.state)["summary"], "newer");
  quarn::update_approval_sheet(f.state, f.services, json::array({approval(7, 100, long_summary)}));

  // Decided: the sheet closes; the next poll shows 8 while the helper still lists 7.
  f.verifier.availability = false;  // no consent prompt on this computer: the click confirms
  ASSERT_TRUE(f.decide(7, true));
  EXPECT_EQ(f.resolves(), (std::vector<json>{{{"approval_id", 7}, {"allow", true}, {"nonce", "n7"}}}));
  EXPECT_TRUE(f.verifier.prompts.empty());
  EXPECT_EQ(f.sheet_calls(), (std::vector<std::string>{"hide_approval_sheet", "approval-current:null"}));
  f.services.clear();
  f.poll();
  EXPECT_EQ(f.sheet_calls(),
            (std::vector<std::string>{"show_approval_sheet", "notify", "approval-current:Send mail"}));

  // Decided too, none left: hidden again and stays hidden.
  ASSERT_TRUE(f.decide(8, false));
  f.services.clear();
  f.poll();
  f.poll();
  EXPECT_TRUE(f.sheet_calls().empty());
  EXPECT_EQ(quarn::approval_current(f.state), nullptr);

  // A list that is gone altogether hides a current approval.
  quarn::update_approval_sheet(f.state, f.services, json::array({approval(9, 1)}));
  f.services.clear();
  quarn::update_approval_sheet(f.state, f.services, json::array());
  EXPECT_EQ(f.sheet_calls(), (std::vector<std::string>{"hide_approval_sheet", "approval-current:null"}));
}

TEST(ApprovalDecide, WhatIsSent) {
  Fixture f({approval(7, 100, std::string(300, 's')), approval(8, 101), approval(9, 102)});
  f.poll();
  EXPECT_EQ(f.decide(8, true).error(), "That request is gone.");

  // The prompt cut to 200 characters; cancelling sends nothing and keeps the sheet.
  f.verifier.answer = false;
  f.services.clear();
  EXPECT_EQ(f.decide(7, true).error(), "cancelled");
  EXPECT_EQ(f.verifier.prompts.at(0), "Allow Quarn AI to: " + std::string(200, 's'));
  EXPECT_TRUE(f.resolves().empty());
  EXPECT_TRUE(f.sheet_calls().empty());
  EXPECT_EQ(quarn::approval_current(f.state)["id"], 7);

  // Confirmed, "always": sent with it.
  f.verifier.answer = true;
  ASSERT_TRUE(f.decide(7, true, true));
  f.poll();
  // A deny never carries "always", "sig" or "ts", and asks no one.
  const auto prompts = f.verifier.prompts.size();
  ASSERT_TRUE(f.decide(8, false, true));
  EXPECT_EQ(f.verifier.prompts.size(), prompts);
  EXPECT_EQ(f.resolves(), (std::vector<json>{{{"approval_id", 7}, {"allow", true}, {"nonce", "n7"}, {"always", true}},
                                             {{"approval_id", 8}, {"allow", false}, {"nonce", "n8"}}}));
  // A second decision for the same approval finds it gone.
  EXPECT_EQ(f.decide(8, false).error(), "That request is gone.");
}

// A verifier that fails when asked must not count as "no verifier": nothing is allowed.
TEST(ApprovalDecide, ConsentFailsClosed) {
  Fixture f(json::array({approval(7, 100)}));
  f.poll();
  for (bool fail_availability : {true, false}) {
    f.verifier.availability = fail_availability ? std::expected<bool, std::string>(std::unexpected("busy")) : true;
    f.verifier.answer = std::unexpected("prompt crashed");
    auto r = f.decide(7, true);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(fail_availability ? "busy" : "prompt crashed"), std::string::npos) << r.error();
    EXPECT_TRUE(f.resolves().empty());
    EXPECT_EQ(quarn::approval_current(f.state)["id"], 7);
  }
}

// A resolve that failed leaves the approval undecided: the sheet closes, and the next poll
// that still lists it shows it again.
TEST(ApprovalDecide, FailedResolveIsNotDecided) {
  Fixture f({}, false);
  const json list = json::array({approval(7, 100)});
  quarn::update_approval_sheet(f.state, f.services, list);
  f.verifier.availability = false;
  EXPECT_EQ(f.decide(7, true).error(), "The Quarn AI helper is not running.");
  EXPECT_EQ(quarn::approval_current(f.state), nullptr);
  f.services.clear();
  quarn::update_approval_sheet(f.state, f.services, list);
  EXPECT_EQ(f.sheet_calls(), (std::vector<std::string>{"show_approval_sheet", "notify", "approval-current:Open Mail"}));

  // The helper refusing an allow: its message, then a deny for the same approval.
  Fixture g(json::array({approval(7, 100)}));
  g.home.scenario({{"state", {{"approvals", list}, {"keep_resolved", true}}},
                   {"ops", {{"approvals.resolve", {{"error", "refused"}}}}}});
  g.poll();
  g.verifier.availability = false;
  EXPECT_EQ(g.decide(7, true).error(), "refused");
  EXPECT_EQ(g.resolves(), (std::vector<json>{{{"approval_id", 7}, {"allow", true}, {"nonce", "n7"}},
                                             {{"approval_id", 7}, {"allow", false}, {"nonce", "n7"}}}));
}

TEST(ApprovalDecide, WithAnEnrolledSigner) {
  Fixture f(json::array({approval(7, 100, "Open Mail"), approval(8, 101)}));
  auto signer = std::make_shared<testing_support::TestSigner>();
  f.state.approval_key = signer;
  ASSERT_TRUE(quarn::approver_enroll(f.state));
  f.poll(true);  // the full status tells that the helper enrolled the signer

  // Cancelled at the signer: nothing sent, still current.
  signer->cancel = true;
  EXPECT_EQ(f.decide(7, true).error(), "cancelled");
  EXPECT_TRUE(f.resolves().empty());
  // Signed: the stand-in verifies the signature over the approval message.
  signer->cancel = false;
  ASSERT_TRUE(f.decide(7, true)) << "the stand-in refused the signature";
  EXPECT_EQ(signer->prompts.back(), "Allow Quarn AI to: Open Mail");
  const json sent = f.resolves().at(0);
  EXPECT_TRUE(sent["sig"].is_string());
  EXPECT_TRUE(sent["ts"].is_number_unsigned());
  EXPECT_TRUE(f.verifier.prompts.empty()) << "the signer replaces the consent prompt";
}

TEST(NativeApprove, Answers) {
  FakeVerifier v;
  v.availability = false;
  EXPECT_EQ(quarn::native_approve(v, "t", std::nullopt), json("unavailable"));
  EXPECT_EQ(quarn::native_approve(quarn::platform_consent_verifier(), "t", "b"), json("unavailable"));
  EXPECT_FALSE(quarn::user_consent_available());
  v.availability = true;
  EXPECT_EQ(quarn::native_approve(v, "Title", std::string("")), json("once"));
  EXPECT_EQ(v.prompts.back(), "Allow Quarn AI: Title");
  v.answer = false;
  EXPECT_EQ(quarn::native_approve(v, "Title", std::string(300, 'b')), json(nullptr));
  EXPECT_EQ(v.prompts.back(), "Allow Quarn AI: " + std::string(160, 'b'));
  v.answer = std::unexpected("no device");
  EXPECT_FALSE(quarn::native_approve(v, "Title", std::nullopt));
}
