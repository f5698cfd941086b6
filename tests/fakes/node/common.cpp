/*
 * Backs the other sources with scenario reading, JSON lookup, raw descriptor output, clocks and
 * libsodium wrappers. Failures come back as plain values rather than exceptions: an unusable
 * scenario becomes an empty object, an absent member becomes null, and a log that cannot be opened
 * is skipped. Callers can therefore chain lookups and apply defaults without testing each step.
 */
#include "common.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "util/files.h"
#include "util/json.h"

namespace fake {

json load_scenario(const fs::path& home) {
  fs::path file = home / kScenarioFile;
  // A non-empty variable replaces the file in the home altogether; the two are not merged.
  if (const char* env = std::getenv("FAKE_NODE_SCENARIO"); env && *env) file = env;
  auto text = quarn::util::read_file(file);
  if (!text) return json::object();
  auto v = quarn::util::parse_json(*text);
  if (!v || !v->is_object()) return json::object();
  return *v;
}

// The result refers into obj, or to one shared null, so it is valid only while obj lives; copy it
// when obj is a temporary.
const json& member(const json& obj, const char* key) {
  static const json null_value;
  if (!obj.is_object()) return null_value;
  auto it = obj.find(key);
  return it == obj.end() ? null_value : *it;
}

void append_line(const fs::path& file, std::string_view line) {
  std::string text(line);
  text += '\n';
  // O_APPEND makes the kernel place each write at the current end of the file, whichever process
  // wrote last.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  write_fd(fd, text);
  ::close(fd);
}

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void sleep_ms(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Decoding never grows the text (4 characters give 3 bytes), so its own length is room enough
  // until the resize.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // The extra byte holds the terminator sodium_bin2hex writes: 16 bytes need 33, and pop_back
  // leaves 32 digits.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  // libsodium reads fixed lengths through bare pointers, so shorter input would be read past its
  // end.
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

}  // namespace fake
