// UpdateTestKey: a fresh Ed25519 key pair for the update tests, which sign manifests as the release
// process does and give the engine the public half as its setting.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

struct TUpdateTestKey {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> Key{nullptr, EVP_PKEY_free};
  std::string PublicHex;
  TUpdateTestKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    Key.reset(key);
    uint8_t raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &length);
    static const char* hex = "0123456789abcdef";
    for (const uint8_t b : raw) {
      PublicHex += hex[b >> 4];
      PublicHex += hex[b & 15];
    }
  }
  std::vector<uint8_t> Sign(const std::vector<uint8_t>& data) const {
    std::vector<uint8_t> signature(64);
    size_t length = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, Key.get());
    EVP_DigestSign(ctx, signature.data(), &length, data.data(), data.size());
    EVP_MD_CTX_free(ctx);
    return signature;
  }
};

}  // namespace kv
