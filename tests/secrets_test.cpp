// The secret vault against a real gnome-keyring daemon on a private session bus: the stored
// item as secret-tool reads it, key bounds, unreadable items, failed writes and a keyring
// that stops answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>

#include "lib/dispatcher.h"
#include "secrets.h"
#include "state.h"
#include "support/keyring.h"

using namespace std::chrono_literals;
using nlohmann::json;
using quarn::SecretResult;
using quarn::SecretVault;
using testing_support::secret_tool;
using testing_support::TestKeyring;

namespace {

const std::vector<std::string> kItem = {"service", "dev.ferolt.desktop", "username", "vault-v2"};

std::vector<std::string> with_item(std::vector<std::string> args) {
  args.insert(args.end(), kItem.begin(), kItem.end());
  return args;
}

// The vault item's text as another program sees it; none when there is no item.
std::optional<std::string> stored_text() {
  auto run = secret_tool(with_item({"lookup"}));
  if (run.exit_code != 0) return std::nullopt;
  return run.out;
}

// Items with the vault's attributes; secret-tool starts each with its "[path]" line.
int item_count() {
  auto run = secret_tool(with_item({"search", "--all"}));
  int n = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) n += line.starts_with("[");
  return n;
}

void plant(const std::string& text) {
  secret_tool(with_item({"clear"}));
  auto run = secret_tool(with_item({"store", "--label=planted"}), text);
  ASSERT_EQ(run.exit_code, 0) << run.err;
}

// "null", "=<value>" or "error: <text>", so one comparison shows every outcome.
std::string show(const SecretResult& r) {
  if (!r) return "error: " + r.error();
  return *r ? "=" + **r : "null";
}

const std::string kTimeout = "error: " + std::string(quarn::kKeyringTimeoutText);
const std::string kBadKey = "error: bad key";
const std::string kUnreadable = "error: " + std::string(quarn::kUnreadableVaultText);

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class Vault : public ::testing::Test {
 protected:
  void SetUp() override { keyring_ = std::make_unique<TestKeyring>(); }
  void TearDown() override { keyring_.reset(); }
  std::unique_ptr<TestKeyring> keyring_;
};

TEST_F(Vault, KeepsOneItemHoldingAnOrderedJsonObject) {
  {
    SecretVault vault(quarn::keyring_store());
    EXPECT_EQ(show(vault.get("ambrel.tokens")), "null");
    EXPECT_EQ(stored_text(), std::nullopt) << "reading creates no item";
    EXPECT_EQ(show(vault.remove("missing")), "null");
    EXPECT_EQ(stored_text(), "{}") << "a delete writes the vault even when nothing was removed";

    EXPECT_EQ(show(vault.set("é", "accent")), "null");
    EXPECT_EQ(show(vault.set("a", "first")), "null");
    EXPECT_EQ(show(vault.set("B", "x \"quoted\" ü\n")), "null");
    EXPECT_EQ(show(vault.set("a", "second")), "null");
    EXPECT_EQ(show(vault.get("a")), "=second");
    EXPECT_EQ(show(vault.get("B")), "=x \"quoted\" ü\n");
    // Members in byte order of their keys: "B" (0x42) < "a" (0x61) < "é" (0xC3 0xA9).
    EXPECT_EQ(stored_text(), R"({"B":"x \"quoted\" ü\n","a":"second","é":"accent"})");
  }
  {
    // A later run reads what the earlier one wrote, and keeps replacing the same item.
    SecretVault vault(quarn::keyring_store());
    EXPECT_EQ(show(vault.get("é")), "=accent");
    EXPECT_EQ(show(vault.remove("a")), "null");
    EXPECT_EQ(show(vault.get("a")), "null");
    EXPECT_EQ(stored_text(), R"({"B":"x \"quoted\" ü\n","é":"accent"})");
  }
  EXPECT_EQ(item_count(), 1);
}

TEST_F(Vault, ReadsAndReplacesAnItemAnotherProgramWrote) {
  plant(R"({"z":"last","a":"first"})");
  SecretVault vault(quarn::keyring_store());
  EXPECT_EQ(show(vault.get("a")), "=first");
  EXPECT_EQ(show(vault.set("m", "middle")), "null");
  EXPECT_EQ(stored_text(), R"({"a":"first","m":"middle","z":"last"})");
  EXPECT_EQ(item_count(), 1);
}

TEST_F(Vault, KeysAreOneTo200Bytes) {
  struct Case {
    std::string key;
    bool accepted;
  };
  std::string e_acute_100;
  for (int i = 0; i < 100; ++i) e_acute_100 += "é";
  const Case cases[] = {
      {"", false},
      {"k", true},
      {std::string(200, 'k'), true},
      {std::string(201, 'k'), false},
      {e_acute_100, true},         // 100 characters, 200 bytes
      {e_acute_100 + "k", false},  // 101 characters, 201 bytes
  };
  SecretVault vault(quarn::keyring_store());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key.size()) + " bytes");
    if (c.accepted) {
      EXPECT_EQ(show(vault.set(c.key, "v")), "null");
      EXPECT_EQ(show(vault.get(c.key)), "=v");
      EXPECT_EQ(show(vault.remove(c.key)), "null");
    } else {
      EXPECT_EQ(show(vault.set(c.key, "v")), kBadKey);
      EXPECT_EQ(show(vault.get(c.key)), kBadKey);
      EXPECT_EQ(show(vault.remove(c.key)), kBadKey);
    }
  }
  EXPECT_EQ(stored_text(), "{}");
}

TEST_F(Vault, AnUnreadableItemFailsEveryOperationAndIsLeftAsItIs) {
  for (const std::string planted : {"not json", R"(["a","b"])", R"({"a":1})", R"({"a":"x")", R"("text")"}) {
    SCOPED_TRACE(planted);
    plant(planted);
    SecretVault vault(quarn::keyring_store());
    EXPECT_EQ(show(vault.get("a")), kUnreadable);
    EXPECT_EQ(show(vault.set("a", "new")), kUnreadable);
    EXPECT_EQ(show(vault.remove("a")), kUnreadable);
    // Still unloaded: the next call reads the item again instead of trusting an empty map.
    EXPECT_EQ(show(vault.set("b", "new")), kUnreadable);
    EXPECT_EQ(stored_text(), planted);
  }
}

TEST_F(Vault, AFailedWriteLeavesReadsUnchangedAndTheRunGoesOnInMemory) {
  ASSERT_EQ(show(SecretVault(quarn::keyring_store()).set("a", "1")), "null");
  SecretVault vault(quarn::keyring_store());
  ASSERT_EQ(show(vault.get("a")), "=1");
  // The keyring that holds the item goes away under the running program.
  keyring_->delete_collection(TestKeyring::kLoginCollection);

  auto failed = vault.set("a", "second-secret");
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), testing::HasSubstr("collection/login")) << "the keyring's own error text";
  EXPECT_THAT(failed.error(), testing::StartsWith(std::string(quarn::kKeyringMissingText))) << "a keyring with no default collection";
  EXPECT_THAT(failed.error(), testing::Not(testing::HasSubstr("second-secret")));
  EXPECT_EQ(show(vault.get("a")), "=1");
  // From then on the run goes on in memory: a change is kept for every caller, never written.
  EXPECT_EQ(show(vault.remove("a")), "null");
  EXPECT_EQ(show(vault.get("a")), "null");
  EXPECT_EQ(show(vault.set("b", "memory-secret")), "null");
  EXPECT_EQ(show(vault.get("b")), "=memory-secret");
  EXPECT_EQ(item_count(), 0);
}

// A system without a Secret Service: every call says there is no keyring; what reaches it is counted.
struct NoKeyring final : quarn::SecretStore {
  int reads = 0, writes = 0;
  std::expected<std::optional<std::string>, std::string> read() override {
    ++reads;
    return std::unexpected(std::string(quarn::kKeyringMissingText) + " The keyring said: no such service");
  }
  std::expected<void, std::string> write(const std::string&) override {
    ++writes;
    return std::unexpected(std::string(quarn::kKeyringMissingText));
  }
};

TEST(VaultWithoutKeyring, SaysSoOnceThenKeepsTheRunsSecretsInMemoryAndWritesNothing) {
  auto owned = std::make_unique<NoKeyring>();
  NoKeyring& store = *owned;
  SecretVault vault(std::move(owned));
  auto first = vault.get("ambrel.tokens");
  ASSERT_FALSE(first.has_value());
  EXPECT_THAT(first.error(), testing::StartsWith(std::string(quarn::kKeyringMissingText)));
  // Asked again (another window of the program, or the same page), the run goes on in memory.
  EXPECT_EQ(show(vault.get("ambrel.tokens")), "null");
  EXPECT_EQ(show(vault.set("ambrel.tokens", "memory-secret")), "null");
  EXPECT_EQ(show(vault.get("ambrel.tokens")), "=memory-secret");
  EXPECT_EQ(show(vault.remove("ambrel.tokens")), "null");
  EXPECT_EQ(show(vault.get("ambrel.tokens")), "null");
  EXPECT_EQ(show(vault.set("", "x")), kBadKey);
  EXPECT_EQ(store.reads, 1);
  EXPECT_EQ(store.writes, 0);
}

TEST_F(Vault, AKeyringThatStopsAnsweringHitsTheLimitWithoutPilingUpThreads) {
  SecretVault vault(quarn::keyring_store(), 300ms);
  // A call that runs out of time still finishes behind the next one, so on a slow machine
  // retrying is enough to see the keyring's answer.
  auto answered = [&](auto op) {
    SecretResult r = op();
    for (int i = 0; i < 50 && !r && r.error() == quarn::kKeyringTimeoutText; ++i) r = op();
    return show(r);
  };
  ASSERT_EQ(answered([&] { return vault.set("a", "1"); }), "null");  // the worker and the connection are up
  const auto threads = thread_count();

  keyring_->pause();
  struct Resume {
    TestKeyring& k;
    ~Resume() { k.resume(); }
  } resume_at_exit{*keyring_};
  EXPECT_EQ(show(vault.set("a", "2")), kTimeout);
  EXPECT_EQ(show(vault.set("a", "3")), kTimeout) << "waits behind the hung call, then gives up on its own";
  EXPECT_EQ(show(vault.get("")), kBadKey) << "a bad key is answered without waiting";
  EXPECT_LE(thread_count(), threads) << "no thread was started for the calls";

  keyring_->resume();
  // The running write lands once the keyring answers; the one still queued when its caller
  // gave up never runs, so a call reported as failed does not take effect later.
  EXPECT_EQ(answered([&] { return vault.get("a"); }), "=2");
  EXPECT_EQ(stored_text(), R"({"a":"2"})");
}

// --- the commands --------------------------------------------------------------------------

fw::App& app() {
  static fw::App a(fw::AppOptions{.app_id = "", .unique = false});
  return a;
}

fw::Reply call(const std::string& name, json args) {
  fw::Call c;
  c.command = name;
  c.window = "main";
  c.args = std::move(args);
  std::promise<fw::Reply> p;
  auto answer = p.get_future();
  auto r = std::make_shared<fw::Responder>([&p](fw::Reply rep) { p.set_value(std::move(rep)); });
  EXPECT_TRUE(quarn::invoke_handler(app(), c, r)) << name;
  return answer.get();
}

TEST_F(Vault, CommandsAnswerThePages) {
  quarn::register_app_state(std::make_unique<quarn::AppState>());
  quarn::register_secret_commands();
  struct Case {
    const char* command;
    json args;
    std::optional<std::string> error;
    json result = nullptr;
  };
  const Case cases[] = {
      {"secret_get", {{"key", "ambrel.tokens"}}, {}, nullptr},
      {"secret_set", {{"key", "ambrel.tokens"}, {"value", "t0k"}}, {}, nullptr},
      {"secret_get", {{"key", "ambrel.tokens"}}, {}, "t0k"},
      {"secret_delete", {{"key", "ambrel.tokens"}}, {}, nullptr},
      {"secret_get", {{"key", "ambrel.tokens"}}, {}, nullptr},
      {"secret_delete", {{"key", "ambrel.tokens"}}, {}, nullptr},
      {"secret_get", {{"key", ""}}, "bad key"},
      {"secret_set", {{"key", std::string(201, 'k')}, {"value", "v"}}, "bad key"},
      {"secret_set",
       {{"key", "k"}},
       "invalid args `value` for command `secret_set`: command secret_set missing required key value"},
      {"secret_delete",
       {{"key", 7}},
       "invalid args `key` for command `secret_delete`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto reply = call(c.command, c.args);
    if (c.error) {
      EXPECT_EQ(reply.kind, fw::Reply::Kind::Error);
      EXPECT_EQ(reply.error, *c.error);
    } else {
      EXPECT_EQ(reply.kind, fw::Reply::Kind::Json) << reply.error;
      EXPECT_EQ(reply.value, c.result);
    }
  }
  EXPECT_EQ(stored_text(), "{}");
}

}  // namespace
