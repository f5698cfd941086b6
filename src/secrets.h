// The secret vault: every value the pages keep in the credential store lives in one keyring
// item, as one JSON object of key -> text. Keyring calls can block for minutes (an unlock
// prompt waiting for the user), so they run on one worker thread of their own and callers
// give up after a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quarn {

// The vault item's names: the service (the application identifier) and the user.
inline constexpr std::string_view kVaultService = "dev.ferolt.desktop";
inline constexpr std::string_view kVaultUser = "vault-v2";

// How long a command waits for the keyring, and what it says when that runs out.
inline constexpr std::chrono::milliseconds kKeyringTimeLimit = std::chrono::seconds(180);
inline constexpr std::string_view kKeyringTimeoutText =
    "macOS did not answer the keychain request in time. Try again, and choose Always Allow if it asks.";

inline constexpr std::string_view kBadKeyText = "bad key";
// The system has no keyring to use (no Secret Service, no session bus, no default keyring): the
// error then starts with this sentence, which the page matches to keep its secrets in memory for
// the run.
inline constexpr std::string_view kKeyringMissingText =
    "There is no keyring to keep secrets in: the system's Secret Service is missing or has no default keyring.";
// An item that holds something other than a JSON object of texts. It is never read as an
// empty vault: the next write would replace whatever it holds.
inline constexpr std::string_view kUnreadableVaultText =
    "The secrets saved in the keyring cannot be read, so they were left as they are.";

// Keys are 1 to 200 bytes long.
inline constexpr std::size_t kMaxKeyBytes = 200;

// The credential store holding the vault item. Called from the vault's worker thread only.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The item's text; none when the store has no such item; otherwise the store's error text.
  virtual std::expected<std::optional<std::string>, std::string> read() = 0;
  // Creates the item or replaces its text.
  virtual std::expected<void, std::string> write(const std::string& text) = 0;
};

// The item in the Secret Service whose "service" and "username" attributes carry these names.
std::unique_ptr<SecretStore> keyring_store(std::string service = std::string(kVaultService),
                                           std::string user = std::string(kVaultUser));

// A value, or none when the key is not stored; or an error text for the page.
using SecretResult = std::expected<std::optional<std::string>, std::string>;

// Where the system has no keyring (kKeyringMissingText), the vault says so once, at the operation
// that found out, and from then on keeps this run's secrets in its memory alone: every window of
// the program finds them there, and nothing is written anywhere. The next start tries the keyring
// again.
class SecretVault {
 public:
  explicit SecretVault(std::unique_ptr<SecretStore> store, std::chrono::milliseconds limit = kKeyringTimeLimit);
  // Waits for the operation in hand (the process-wide vault is never destroyed).
  ~SecretVault();
  SecretVault(const SecretVault&) = delete;
  SecretVault& operator=(const SecretVault&) = delete;

  SecretResult get(const std::string& key);
  SecretResult set(const std::string& key, const std::string& value);
  SecretResult remove(const std::string& key);

 private:
  struct Job;
  using Map = std::map<std::string, std::string>;

  SecretResult submit(const std::string& key, std::function<SecretResult()> op);
  void work();
  // The cached map, loaded from the store at the first operation. Worker thread only.
  std::expected<Map*, std::string> loaded();
  SecretResult store_and_keep(Map next);
  // After a store error: the error, having switched to memory when it says there is no keyring.
  std::string keep_in_memory_if_missing(std::string error);

  std::unique_ptr<SecretStore> store_;
  std::chrono::milliseconds limit_;
  // The worker's queue serialises every operation, store calls included: it is the
  // cache's lock, and a hung store holds up one thread, not one per call.
  std::optional<Map> cache_;
  // Set once the store said there is no keyring; `cache_` then holds this run's secrets.
  bool memory_only_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

// The process-wide vault over the keyring item.
SecretVault& secret_vault();

// Binds `secret_get`, `secret_set` and `secret_delete` to the dispatcher.
void register_secret_commands();

}  // namespace quarn
