#include "secrets.h"

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>

#include "framework/log.h"
#include "framework/runtime.h"
#include "command.h"

namespace quarn {

namespace {

std::shared_ptr<spdlog::logger> secrets_log() { return fw::log::target("quarn_desktop_lib::secrets"); }

// --- the keyring item ------------------------------------------------------------------------

// Whether an error says there is no keyring at all, rather than one that failed this once.
bool keyring_missing(const GError* error) {
  if (error->domain == G_DBUS_ERROR)
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:   // no Secret Service on the bus
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:    // the default keyring's object is gone
      case G_DBUS_ERROR_UNKNOWN_METHOD:    // (the service's answer for an object path it lacks)
        return true;
      default:
        return false;
    }
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  // No session bus to reach a keyring through; a call that timed out is a keyring that hangs.
  return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_TIMED_OUT && error->code != G_IO_ERROR_CANCELLED;
}

std::string take_message(GError* error) {
  std::string text = error->message ? error->message : "The keyring failed.";
  // The page knows this case by the leading sentence; the keyring's own words follow it.
  if (keyring_missing(error)) text = std::string(kKeyringMissingText) + " The keyring said: " + text;
  g_error_free(error);
  return text;
}

class KeyringStore final : public SecretStore {
 public:
  KeyringStore(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  std::expected<std::optional<std::string>, std::string> read() override {
    GHashTable* attributes = attributes_new();
    GError* error = nullptr;
    // Unlocking may show the system's prompt; the worker waits for it.
    GList* items = secret_service_search_sync(
        nullptr, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
      g_list_free_full(items, g_object_unref);
      return std::unexpected(take_message(error));
    }
    if (!items) return std::optional<std::string>();

    auto* item = SECRET_ITEM(items->data);
    // Later writes go to the keyring that holds the item, so it is replaced, never duplicated
    // in the default keyring.
    std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    if (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) collection_ = path.substr(0, slash);

    std::expected<std::optional<std::string>, std::string> out;
    if (secret_item_get_locked(item)) {
      out = std::unexpected(std::string("The keyring that holds the saved secrets is locked."));
    } else if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* data = secret_value_get(value, &length);
      out = std::optional<std::string>(std::string(data, length));
      secret_value_unref(value);
    } else {
      out = std::unexpected(std::string("The keyring did not hand out the saved secrets."));
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

  std::expected<void, std::string> write(const std::string& text) override {
    GHashTable* attributes = attributes_new();
    SecretValue* value = secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
    GError* error = nullptr;
    // Replaces the item with the same attributes; without a known keyring, in the default one
    // (which libsecret offers to create when there is none). No schema name goes with the
    // attributes: the keyring replaces only an item whose attributes match exactly, and the
    // item may have been stored by another tool without one.
    secret_service_store_sync(nullptr, nullptr, attributes, collection_ ? collection_->c_str() : nullptr,
                              "Quarn AI", value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (error) return std::unexpected(take_message(error));
    return {};
  }

 private:
  // The item is found by these two attributes alone.
  GHashTable* attributes_new() const {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(user_.c_str()));
    return attributes;
  }

  std::string service_, user_;
  std::optional<std::string> collection_;
};

// --- the vault text ----------------------------------------------------------------------------

// A JSON object whose members are all texts; nothing otherwise. Parse errors are not kept:
// their messages quote the text, which holds secrets.
std::optional<std::map<std::string, std::string>> parse_vault(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  std::map<std::string, std::string> map;
  for (auto& [key, value] : doc.items()) {
    if (!value.is_string()) return std::nullopt;
    map.emplace(key, value.get<std::string>());
  }
  return map;
}

fw::Reply to_reply(const SecretResult& result) {
  if (!result) return fw::Reply::fail(result.error());
  if (*result) return fw::Reply::json(**result);
  return fw::Reply::json(nullptr);
}

}  // namespace

std::unique_ptr<SecretStore> keyring_store(std::string service, std::string user) {
  return std::make_unique<KeyringStore>(std::move(service), std::move(user));
}

// --- the vault ---------------------------------------------------------------------------------

struct SecretVault::Job {
  std::packaged_task<SecretResult()> task;
};

SecretVault::SecretVault(std::unique_ptr<SecretStore> store, std::chrono::milliseconds limit)
    : store_(std::move(store)), limit_(limit), worker_([this] { work(); }) {}

SecretVault::~SecretVault() {
  {
    std::lock_guard lk(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void SecretVault::work() {
  fw::name_this_thread("secret-vault");
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job->task();
  }
}

SecretResult SecretVault::submit(const std::string& key, std::function<SecretResult()> op) {
  if (key.empty() || key.size() > kMaxKeyBytes) return std::unexpected(std::string(kBadKeyText));
  auto job = std::make_shared<Job>(Job{std::packaged_task<SecretResult()>(std::move(op))});
  auto result = job->task.get_future();
  {
    std::lock_guard lk(m_);
    queue_.push_back(job);
  }
  cv_.notify_one();

  if (result.wait_for(limit_) != std::future_status::ready) {
    {
      // A job that has not started yet is dropped, so a call reported as failed never takes
      // effect later. One already running finishes; what it writes stands.
      std::lock_guard lk(m_);
      if (auto it = std::find(queue_.begin(), queue_.end(), job); it != queue_.end()) queue_.erase(it);
    }
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      secrets_log()->warn("the keyring did not answer within {} ms", limit_.count());
      return std::unexpected(std::string(kKeyringTimeoutText));
    }
  }
  try {
    return result.get();
  } catch (const std::exception&) {
    // The operation ended without an answer; its message may quote stored text.
    secrets_log()->error("a keyring operation ended without an answer");
    return std::unexpected(std::string(kKeyringTimeoutText));
  }
}

std::string SecretVault::keep_in_memory_if_missing(std::string error) {
  if (!memory_only_ && error.starts_with(kKeyringMissingText)) {
    memory_only_ = true;
    // What this run has read or written stays; nothing of it is ever written.
    if (!cache_) cache_.emplace();
    secrets_log()->warn("no keyring: this run keeps its secrets in memory only");
  }
  return error;
}

std::expected<SecretVault::Map*, std::string> SecretVault::loaded() {
  if (cache_) return &*cache_;
  auto text = store_->read();
  if (!text) {
    secrets_log()->warn("cannot read the keyring: {}", text.error());
    return std::unexpected(keep_in_memory_if_missing(text.error()));
  }
  if (!*text) return &cache_.emplace();
  auto map = parse_vault(**text);
  if (!map) {
    secrets_log()->warn("the keyring item is not a JSON object of texts; it was left unchanged");
    return std::unexpected(std::string(kUnreadableVaultText));
  }
  return &cache_.emplace(std::move(*map));
}

SecretResult SecretVault::store_and_keep(Map next) {
  if (memory_only_) {
    cache_ = std::move(next);
    return std::optional<std::string>();
  }
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : next) doc[key] = value;
  auto written = store_->write(doc.dump());
  if (!written) {
    secrets_log()->warn("cannot write the keyring: {}", written.error());
    return std::unexpected(keep_in_memory_if_missing(written.error()));
  }
  // Only what the store took is cached, so reads never claim a value the keyring lacks.
  cache_ = std::move(next);
  return std::optional<std::string>();
}

SecretResult SecretVault::get(const std::string& key) {
  return submit(key, [this, key]() -> SecretResult {
    auto map = loaded();
    if (!map) return std::unexpected(map.error());
    auto it = (*map)->find(key);
    if (it == (*map)->end()) return std::optional<std::string>();
    return it->second;
  });
}

SecretResult SecretVault::set(const std::string& key, const std::string& value) {
  return submit(key, [this, key, value]() -> SecretResult {
    auto map = loaded();
    if (!map) return std::unexpected(map.error());
    Map next = **map;
    next.insert_or_assign(key, value);
    return store_and_keep(std::move(next));
  });
}

SecretResult SecretVault::remove(const std::string& key) {
  return submit(key, [this, key]() -> SecretResult {
    auto map = loaded();
    if (!map) return std::unexpected(map.error());
    Map next = **map;
    next.erase(key);
    // Written also when nothing was removed.
    return store_and_keep(std::move(next));
  });
}

SecretVault& secret_vault() {
  // Never destroyed: leaving the program must not wait for a keyring call that hangs.
  static SecretVault* vault = new SecretVault(keyring_store());
  return *vault;
}

void register_secret_commands() {
  register_command("secret_get", Run::Async, [](Invocation& inv) {
    auto key = inv.args.text("key");
    return to_reply(secret_vault().get(key));
  });
  register_command("secret_set", Run::Async, [](Invocation& inv) {
    auto key = inv.args.text("key");
    auto value = inv.args.text("value");
    return to_reply(secret_vault().set(key, value));
  });
  register_command("secret_delete", Run::Async, [](Invocation& inv) {
    auto key = inv.args.text("key");
    return to_reply(secret_vault().remove(key));
  });
}

}  // namespace quarn
