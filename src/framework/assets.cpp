/*
 * Looks up brotli-compressed records in a key-sorted table and unpacks them on request. A get()
 * passes through find() to a record's offset and size in one shared blob, then through
 * brotli_decode(). Nothing is cached, so repeated requests decompress again.
 */
#include "framework/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace fw {

// Input that ends early stops the loop with a needs-more-input result and yields nullopt, never
// partial output.
std::optional<std::vector<std::uint8_t>> brotli_decode(const std::uint8_t* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buf[64 * 1024];
  const std::uint8_t* next_in = data;
  std::size_t avail_in = size;
  BrotliDecoderResult r;
  do {
    std::uint8_t* next_out = buf;
    std::size_t avail_out = sizeof buf;
    // The decoder advances next_in and lowers avail_in, so both persist across rounds while the
    // output buffer starts afresh.
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // Trailing bytes after the stream mean the record is not one complete stream.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

const AssetRecord* BuiltinAssets::find(std::string_view key) const {
  const AssetRecord* begin = table_.records;
  const AssetRecord* end = begin + table_.count;
  // Records must be in ascending byte order of key, or the binary search can miss existing ones.
  // An absent key lands on its successor: "b" among "a" and "c" stops at "c", hence the equality
  // test.
  auto it = std::lower_bound(begin, end, key,
                             [](const AssetRecord& r, std::string_view k) { return std::string_view(r.key) < k; });
  if (it == end || std::string_view(it->key) != key) return nullptr;
  return it;
}

std::optional<std::vector<std::uint8_t>> BuiltinAssets::get(std::string_view key) const {
  const AssetRecord* r = find(key);
  if (!r) return std::nullopt;
  return brotli_decode(table_.blob + r->offset, r->size);
}

std::vector<PolicyHash> BuiltinAssets::policy_hashes(std::string_view) const {
  // Pages of this build carry no inline script or style, so no page adds hashes of its own.
  std::vector<PolicyHash> out;
  out.reserve(table_.hash_count);
  for (std::size_t i = 0; i < table_.hash_count; ++i)
    out.push_back({PolicyHash::Kind::Script, table_.script_hashes[i]});
  return out;
}

std::vector<std::pair<std::string_view, std::string_view>> BuiltinAssets::entries() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (std::size_t i = 0; i < table_.count; ++i) {
    const auto& r = table_.records[i];
    // These views hold still-compressed bytes and point into the table's storage, so they must not
    // outlive it.
    out.emplace_back(r.key, std::string_view(reinterpret_cast<const char*>(table_.blob + r.offset), r.size));
  }
  return out;
}

}  // namespace fw
