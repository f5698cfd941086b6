// The stand-in helper itself: its command line, its files and the behaviour of its operations
// that the supervisor, pairing, approvals and computer tests rely on.
#include <gtest/gtest.h>
#include <thread>
#include <sodium.h>

#include <fstream>

#include "fakes/node/harness.h"
#include "nodeapi.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A final newline adds no empty line, while an empty line in the middle is kept: "a\n\nb\n" gives
// "a", "" and "b". Text after the last newline counts as a line, even if it is still being
// written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    // For an unfinished last line nl equals the size, so start moves past the end and the loop
    // stops.
    start = nl + 1;
  }
  return out;
}

// The length macro counts the terminating zero, so the string is cut back to the text. A 32-byte
// key takes 44 places and gives 43 characters.
std::string b64url(const unsigned char* bytes, std::size_t n) {
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Gives 64 lower-case hex digits. The array has one place more for the terminating zero that
// sodium_bin2hex writes.
std::string sha256_hex(std::string_view s) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(s.data()), s.size());
  char hex[sizeof d * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

// An Ed25519 signer standing in for the device approval key.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  // libsodium must be initialised before the key pair is made. sodium_init answers 1 when that was
  // already done, so just a negative value is a failure. Each instance has a new pair.
  Signer() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(pk, sk);
  }
  std::string public_key() const { return b64url(pk, sizeof pk); }
  // The signature covers the exact bytes of the message, so the caller must build the same text as
  // the helper does, newlines included. The length is not asked for, as a detached signature has a
  // fixed size.
  std::string sign(const std::string& message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    return b64url(sig, sizeof sig);
  }
};

bool process_gone(pid_t pid) {
  auto stat = fake_node::read_text("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The stat line reads "pid (name) state ...", and the name may contain blanks or brackets
  // itself. Searching from the end finds the real closing one, and two places on is the state
  // letter.
  auto close = stat->rfind(')');
  return close != std::string::npos && stat->substr(close + 2, 1) == "Z";  // a zombie has ended too
}

}  // namespace

TEST(FakeNode, LogsEveryInvocationAndAcceptsThePythonPrefix) {
  fake_node::TempHome home;
  auto python = home.file("pythonw");
  // The link gives the helper's binary a Python-like name, so it can be started with a Python
  // command line and has to skip "-I -m ambrel_node" by itself.
  std::filesystem::create_symlink(fake_node::binary(), python);
  home.write("stop-reason.json", R"({"at":1.5,"reason":"app_quit"})");
  fake_node::Child c({python.string(), "-I", "-m", "ambrel_node", "--home", home.path().string(), "workspaces", "list"},
                     {{"PYTHONUNBUFFERED", "1"}, {"PYTHONUTF8", "1"}, {"QUARN_APP_VERSION", "26.1203.1006"}},
                     home.file("out"), home.file("err"));
  auto st = c.wait(10s);
  ASSERT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << home.read("err").value_or("");
  EXPECT_EQ(home.read("out"), "(no workspaces)\n");

  auto inv = home.invocations();
  ASSERT_EQ(inv.size(), 1u);
  EXPECT_EQ(inv[0]["argv"], json({"-I", "-m", "ambrel_node", "--home", home.path().string(), "workspaces", "list"}));
  EXPECT_EQ(inv[0]["program"], python.string());
  EXPECT_EQ(inv[0]["env"],
            json({{"PYTHONUNBUFFERED", "1"}, {"PYTHONUTF8", "1"}, {"QUARN_APP_VERSION", "26.1203.1006"}}));
  EXPECT_EQ(inv[0]["stdin"], "null");
  // The recorded stop reason is compared as text, so the file's content must be passed on
  // unchanged and not written out anew as JSON.
  EXPECT_EQ(inv[0]["stop_reason"], R"({"at":1.5,"reason":"app_quit"})");
  EXPECT_EQ(inv[0]["pid"], c.pid());
}

TEST(FakeNode, LoginModes) {
  const std::vector<std::string> args = {
      "login",      "--json", "--force", "--api", "https://api.example.test", "--edge", "https://edge.example.test",
      "--lan-http", "--name", "My PC"};
  std::vector<std::string> plain_args = args;
  // The range is positions 1 and 2; "login" at 0 stays. The rest is the same in both lists, so the
  // rows differ in output form and not in request.
  plain_args.erase(plain_args.begin() + 1, plain_args.begin() + 3);  // no --json, no --force
  // The keys are in alphabetical order, as nlohmann::json writes them. The rows compare output
  // byte for byte, so another order would fail.
  const std::string code_line =
      R"({"code":"ABCD-1234","event":"code","expiresIn":600,"pairingId":"6f1c-77","url":"https://quarn.example.test/app/devices?pair=ABCD-1234"})";
  const std::string approved_line = R"({"approvedBy":{"email":"a@example.test"},"event":"approved"})";
  // Each row sets the scenario and arguments and states the exit code, the exact output and
  // whether pairing files appear. Exit 1 goes with a reported error, and 2 with an expired code or
  // a refused option.
  struct Row {
    const char* name;
    json login;
    std::vector<std::string> args;
    int exit;
    std::string out;
    bool paired;
  } rows[] = {
      {"json", json::object(), args, 0, code_line + "\n" + approved_line + "\n", true},
      {"plain", json::object(), plain_args, 0, "Enter code ABCD-1234.\nPaired as My PC\n", true},
      {"crlf",
       {{"crlf", true}, {"mode", "plain"}},
       plain_args,
       0,
       "Enter code ABCD-1234.\r\nPaired as My PC\r\n",
       true},
      {"denied",
       {{"outcome", "error"}},
       args,
       1,
       code_line + "\n" +
           R"({"code":"denied","event":"error","message":"declined by user"})"
           "\n",
       false},
      {"plain failure",
       {{"outcome", "error"}},
       plain_args,
       1,
       "Enter code ABCD-1234.\nPairing failed: denied: declined by user\n",
       false},
      {"expired", {{"outcome", "expire"}}, args, 2, code_line + "\n", false},
      {"error then success",
       {{"outcome", "error_then_success"}, {"error_code", "already_paired"}, {"error_message", "x"}},
       args,
       0,
       code_line + "\n" +
           R"({"code":"already_paired","event":"error","message":"x"})"
           "\n" +
           approved_line + "\n",
       true},
      {"no json", {{"mode", "no_json"}}, args, 2, "", false},
      {"no json, run plainly", {{"mode", "no_json"}}, plain_args, 0, "Enter code ABCD-1234.\nPaired as My PC\n", true},
  };
  for (const auto& row : rows) {
    fake_node::TempHome home;
    home.scenario({{"login", row.login}});
    // The policy is written before login to show that pairing adds api_url to the existing
    // settings and does not replace the file.
    home.write("config.json", R"({"policy":{"terminal_confinement":"off"}})");
    home.write("revoked.json", "{}");
    auto r = fake_node::run(home.path(), row.args);
    EXPECT_EQ(r.code, row.exit) << row.name << r.err;
    EXPECT_EQ(r.out, row.out) << row.name;
    EXPECT_EQ(home.exists("paired.json") && home.exists("tokens.json"), row.paired) << row.name;
    EXPECT_TRUE(home.exists("revoked.json")) << row.name;  // removing it is the desktop's job
    if (row.paired) {
      EXPECT_EQ(json::parse(*home.read("config.json")),
                json({{"api_url", "https://api.example.test"}, {"policy", {{"terminal_confinement", "off"}}}}))
          << row.name;
    }
    // The name is a char pointer, so it is wrapped in a string to compare the text and not the
    // address.
    if (std::string(row.name) == "no json") {
      EXPECT_NE(r.err.find("error: unrecognized arguments: --json"), std::string::npos) << r.err;
    }
    // Even the run that rejects "--json" must be logged, since at(0) throws on an empty list. "My
    // PC" also has to arrive as one argument despite the blank.
    EXPECT_EQ(home.invocations().at(0)["argv"].back(), row.args.back());
  }
}

TEST(FakeNode, LoginWaitsForApprovalAndHangsUntilKilled) {
  fake_node::TempHome home;
  home.scenario({{"login", {{"wait_for_approve_file", true}}}});
  fake_node::Child c({fake_node::binary(), "--home", home.path().string(), "login", "--json"}, {}, home.file("out"),
                     home.file("err"));
  // An empty result means the process was still running after 150 ms, so the code alone does not
  // finish the login.
  EXPECT_FALSE(c.wait(150ms));  // waiting for the user
  home.write("approve", "");
  auto st = c.wait(10s);
  ASSERT_TRUE(st && WIFEXITED(*st));
  EXPECT_EQ(WEXITSTATUS(*st), 0);
  // One line is the code and the other the approval, which came after the "approve" file was
  // written.
  EXPECT_EQ(lines_of(*home.read("out")).size(), 2u);

  home.scenario({{"login", {{"mode", "hang"}}}});
  fake_node::Child hang({fake_node::binary(), "--home", home.path().string(), "login", "--json"}, {}, home.file("out2"),
                        home.file("err2"));
  // The code comes first (on a busy machine it may take a while), then nothing.
  for (int i = 0; i < 200 && lines_of(home.read("out2").value_or("")).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(hang.wait(150ms));
  EXPECT_EQ(lines_of(home.read("out2").value_or("")).size(), 1u);
  hang.signal(SIGTERM);
  // WIFSIGNALED is true when the signal itself ended the process. A helper that caught SIGTERM and
  // exited in order would fail here.
  auto hs = hang.wait(5s);
  ASSERT_TRUE(hs && WIFSIGNALED(*hs));
}

TEST(FakeNode, LogoutAndWorkspaces) {
  fake_node::TempHome home;
  home.write("paired.json", "{}");
  home.write("tokens.json", "{}");
  // The scripted exit code does not stop the work: the pairing files are gone although logout
  // answers 4.
  home.scenario({{"logout", {{"exit", 4}}}});
  EXPECT_EQ(fake_node::run(home.path(), {"logout"}).code, 4);
  EXPECT_FALSE(home.exists("paired.json") || home.exists("tokens.json"));

  // A path that starts with "-" is still a path.
  EXPECT_EQ(fake_node::run(home.path(), {"workspaces", "add", "-rf folder"}).code, 0);
  EXPECT_EQ(fake_node::run(home.path(), {"workspaces", "add", "/home/u/Projects"}).code, 0);
  EXPECT_EQ(fake_node::run(home.path(), {"workspaces", "list"}).out, "-rf folder\n/home/u/Projects\n");
  home.scenario({{"workspaces", {{"pad", true}, {"crlf", true}, {"blank_lines", true}, {"list_exit", 3}}}});
  auto padded = fake_node::run(home.path(), {"workspaces", "list"});
  EXPECT_EQ(padded.code, 3);
  // Each path has two blanks on both sides, a CRLF ending and an empty line after it. The list is
  // complete even though the exit code is 3.
  EXPECT_EQ(padded.out, "  -rf folder  \r\n\r\n  /home/u/Projects  \r\n\r\n");
  home.scenario({{"workspaces", {{"refuse", "That folder is not allowed."}}}});
  auto refused = fake_node::run(home.path(), {"workspaces", "remove", "/home/u/Projects"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "That folder is not allowed.\n");
  home.scenario(json::object());
  EXPECT_EQ(fake_node::run(home.path(), {"workspaces", "remove", "-rf folder"}).code, 0);
  // The earlier refused removal must have changed nothing: /home/u/Projects is still there, and
  // just the folder removed last is missing.
  EXPECT_EQ(home.read("fake-workspaces.json"), R"(["/home/u/Projects"])");
  // Index 0 is the logout, so index 1 is the first "workspaces add".
  EXPECT_EQ(home.invocations().at(1)["argv"],
            json({"--home", home.path().string(), "workspaces", "add", "-rf folder"}));
}

TEST(FakeNode, ProofsEnrolmentAndOperationEffects) {
  fake_node::TempHome home;
  // The proof rule makes apps.set refuse unsigned calls. The approval's id, request id, nonce and
  // summary return below in the text that is signed.
  home.scenario({{"ops", {{"apps.set", {{"require_proof", true}}}}},
                 {"state",
                  {{"approvals",
                    {{{"id", 7},
                      {"ts", 100},
                      {"summary", "Open Mail"},
                      {"nonce", "n7"},
                      {"request_id", "r7"},
                      {"timeout_s", 60}}}}}}});
  fake_node::Helper helper(home.path());
  auto cfg = quarn::NodeConfig::with_api_base(home.path(), std::nullopt);
  auto call = [&](const std::string& op, const json& params) { return quarn::node_call(cfg, op, params, 2s); };

  auto denied = call("apps.set", {{"apps", {"b", "a"}}});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), quarn::NodeError::coded("proof_required", "proof required"));

  // Enrolment with a real signature.
  Signer key;
  auto challenge = call("approver.challenge", {})->at("challenge").get<std::string>();
  // One fixed time is used in the signed texts and in the parameters beside them. The two must
  // match, or the signature would cover a different message.
  auto ts = 1'700'000'000;
  // The signature ties together the node, the one-time challenge, the key and the time, each on
  // its own line. Changing any of them or their order gives another message.
  std::string enroll = "ferolt-enroll-v1\nnode-1\n" + challenge + "\n" + key.public_key() + "\n" + std::to_string(ts);
  ASSERT_TRUE(
      call("approver.enroll",
           {{"public_key", key.public_key()}, {"challenge", challenge}, {"ts", ts}, {"sig", key.sign(enroll)}}));
  auto status = call("status", {{"fresh", false}});
  // The key id is the first 16 hex digits of a SHA-256 over the raw key bytes, not over their
  // base64 text.
  EXPECT_EQ((*status)["approver"],
            json({{"enrolled", true},
                  {"key_id", sha256_hex(std::string(reinterpret_cast<char*>(key.pk), sizeof key.pk)).substr(0, 16)}}));

  // A proof over the sorted, de-duplicated ids; never-controllable ones are dropped.
  challenge = call("approver.challenge", {})->at("challenge").get<std::string>();
  // The request lists b, a, b and Dev.Ferolt.Tool. Sorted by byte value, capitals come first, and
  // the second b drops out. The id that will be refused is still part of the signed list.
  std::string op_msg =
      "ferolt-op-v1\napps.set\n" + sha256_hex("Dev.Ferolt.Tool\na\nb") + "\n" + challenge + "\n" + std::to_string(ts);
  json proof = {{"challenge", challenge}, {"ts", ts}, {"sig", key.sign(op_msg)}};
  auto set = call("apps.set", {{"apps", {"b", "a", "b", "Dev.Ferolt.Tool"}}, {"proof", proof}});
  ASSERT_TRUE(set) << set.error().display_text();
  // The answer keeps the order and the duplicate of the request and lacks just the forbidden id,
  // so it differs from the list that was signed.
  EXPECT_EQ(*set, json({{"apps", {"b", "a", "b"}}}));
  // The same proof again: the challenge was used up.
  EXPECT_EQ(call("apps.set", {{"apps", {"b", "a", "b", "Dev.Ferolt.Tool"}}, {"proof", proof}}).error(),
            quarn::NodeError::coded("proof_required", "proof rejected"));

  // Approvals: the nonce must match; a resolved approval leaves the list.
  EXPECT_EQ(call("approvals.list", {})->size(), 1u);
  EXPECT_EQ(call("approvals.resolve", {{"approval_id", 7}, {"allow", true}, {"nonce", "n8"}}).error().display_text(),
            "bad nonce");
  // The summary goes in as a hash, so the signature also covers what the user was shown. The
  // "always" flag sent below is not part of this text.
  std::string approval_msg =
      "ferolt-approval-v1\n7\nr7\nn7\nallow\n" + sha256_hex("Open Mail") + "\n" + std::to_string(ts);
  // The signature is genuine but made over "x". The failure must leave approval 7 open, because
  // the correct answer follows and has to succeed.
  EXPECT_EQ(call("approvals.resolve",
                 {{"approval_id", 7}, {"allow", true}, {"nonce", "n7"}, {"sig", key.sign("x")}, {"ts", ts}})
                .error()
                .display_text(),
            "bad signature");
  EXPECT_TRUE(call("approvals.resolve", {{"approval_id", 7},
                                         {"allow", true},
                                         {"nonce", "n7"},
                                         {"always", true},
                                         {"sig", key.sign(approval_msg)},
                                         {"ts", ts}}));
  EXPECT_EQ(*call("approvals.list", {}), json::array());

  // Stop, resume, browsers and the runner change what status reports.
  ASSERT_TRUE(call("stop", {}));
  EXPECT_EQ((*call("status", {}))["computer"]["stopped"], true);
  ASSERT_TRUE(call("resume", {}));
  EXPECT_EQ(*call("browsers.set", {{"browser", "safari"}, {"on", true}}), json({{"browsers", {"safari"}}}));
  EXPECT_EQ(call("browsers.set", {{"browser", "firefox"}, {"on", true}}).error().display_text(),
            "browsers.set needs one of: safari, quarn-chrome");
  EXPECT_EQ((*call("runner.set", {{"preferred", true}}))["preferred"], true);
  auto bridge = *call("factory.bridge", {{"origins", {"quarn-app://localhost"}}});
  EXPECT_TRUE(bridge["url"].get<std::string>().starts_with("http://127.0.0.1:")) << bridge;
  EXPECT_GE(bridge["token"].get<std::string>().size(), 32u) << "a random token of its own, not the control token";
  EXPECT_NE(bridge["token"], helper.token());

  // The scenario reshapes status live: null removes a member, others replace.
  home.scenario({{"status_patch", {{"name", nullptr}, {"computer", {{"approval", "yes"}}}}}});
  auto patched = *call("status", {});
  EXPECT_FALSE(patched.contains("name"));
  EXPECT_EQ(patched["computer"]["approval"], "yes");
  // The patch names just "approval" inside "computer", so "stopped" surviving shows that nested
  // objects are merged and not replaced whole.
  EXPECT_EQ(patched["computer"]["stopped"], false);
  EXPECT_EQ(patched["browsers"], json({"safari"}));
}

TEST(FakeNode, ExitKnobsAndTheProcessGroup) {
  // By these rows an exit code other than 0 leaves the endpoint file behind, as a crash would, and
  // a clean exit removes it unless the scenario says otherwise.
  struct Row {
    json run;
    int code;
    bool endpoint_left, revoked;
  } rows[] = {
      {{{"exit_after_ms", 50}, {"exit_code", 3}, {"write_revoked_before_exit", true}}, 3, true, true},
      {{{"exit_after_ms", 50}, {"exit_code", 2}}, 2, true, false},
      {{{"exit_after_ms", 50}}, 0, false, false},  // a clean exit takes its endpoint away
      {{{"exit_after_ms", 50}, {"leave_endpoint", true}}, 0, true, false},
  };
  for (const auto& row : rows) {
    fake_node::TempHome home;
    // The scenario is written before the helper starts, since it decides how that very run will
    // end.
    home.scenario({{"run", row.run}});
    fake_node::Helper helper(home.path());
    auto st = helper.child().wait(10s);
    ASSERT_TRUE(st && WIFEXITED(*st)) << row.run.dump();
    EXPECT_EQ(WEXITSTATUS(*st), row.code) << row.run.dump();
    EXPECT_EQ(home.exists("node.endpoint"), row.endpoint_left) << row.run.dump();
    EXPECT_EQ(home.exists("revoked.json"), row.revoked) << row.run.dump();
    EXPECT_NE(home.read("fake-run.out").value_or("").find("listening on 127.0.0.1"), std::string::npos);
  }

  fake_node::TempHome home;
  home.scenario({{"run", {{"spawn_grandchild", true}}}});
  fake_node::Helper helper(home.path());
  auto pid_text = home.read("fake-grandchild.pid");
  ASSERT_TRUE(pid_text);
  // The grandchild is not a child of this test, so it cannot be waited for. Its pid is kept to
  // look it up in /proc instead.
  pid_t grandchild = std::stoi(*pid_text);
  EXPECT_FALSE(process_gone(grandchild));
  helper.kill();  // the whole group
  // The signal takes effect a little later than the call returns, so the check is repeated for up
  // to five seconds.
  auto end = std::chrono::steady_clock::now() + 5s;
  while (!process_gone(grandchild) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(process_gone(grandchild));
}
