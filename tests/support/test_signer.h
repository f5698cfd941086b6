// A libsodium Ed25519 key pair standing in for the device approval signer.
#pragma once

#include <sodium.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "approver.h"

namespace testing_support {

// Signs with a fresh key pair per object, held in memory, so signatures can be verified against
// public_key().
class TestSigner final : public quarn::ApprovalKey {
 public:
  TestSigner() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(pk_, sk_);
  }
  std::expected<std::string, quarn::ApprovalKeyError> public_key() const override {
    return quarn::base64url(std::string_view(reinterpret_cast<const char*>(pk_), sizeof pk_));
  }
  std::expected<std::string, quarn::ApprovalKeyError> sign(const std::string& message,
                                                           const std::string& prompt) const override {
    // Recorded before the cancel check, so a cancelled request leaves its prompt too.
    prompts.push_back(prompt);
    if (cancel) return std::unexpected(quarn::ApprovalKeyError::cancelled());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk_);
    // The raw 64 signature bytes, unlike the base64url text of public_key().
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
  }
  bool cancel = false;
  mutable std::vector<std::string> prompts;

 private:
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES], sk_[crypto_sign_SECRETKEYBYTES];
};

}  // namespace testing_support
