// Embedded front-end assets: a constant table of Brotli streams found by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// One file of the table: its key ("/assets/x.js") and where its stream sits in the blob.
struct AssetRecord {
  const char* key;
  std::size_t offset;
  std::size_t size;
};

// What the build tool generates: records sorted by key, the sorted script-hash list
// and the keys of the HTML pages. Constant data; nothing is built at start-up.
struct AssetTable {
  const AssetRecord* records;
  std::size_t count;
  const unsigned char* blob;
  const char* const* script_hashes;
  std::size_t hash_count;
  const char* const* pages;
  std::size_t page_count;
};

struct PolicyHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string source;
};

// The asset-source operations the application protocol uses.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual void prepare() {}
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  virtual bool contains(std::string_view key) const { return get(key).has_value(); }
  virtual std::vector<PolicyHash> policy_hashes(std::string_view page_key) const = 0;
};

class BuiltinAssets final : public AssetSource {
 public:
  explicit BuiltinAssets(const AssetTable& table) : table_(table) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<PolicyHash> policy_hashes(std::string_view page_key) const override;
  // (key, stored stream) in table order; the bytes are compressed.
  std::vector<std::pair<std::string_view, std::string_view>> entries() const;
  bool contains(std::string_view key) const override { return find(key) != nullptr; }

 private:
  const AssetRecord* find(std::string_view key) const;
  const AssetTable& table_;
};

// Decodes one complete Brotli stream; nothing when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decode(const std::uint8_t* data, std::size_t size);

}  // namespace fw
