// Salted PBKDF2 password hashes and random numbers through OpenSSL (Passwords.h).
#include "core/Passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

#include "core/Exceptions.h"

namespace kv::OXNPasswords {

namespace {

// Stored text starts with this tag. Parse requires it, and VerifyPassword treats a value that has
// the tag but does not parse as a damaged hash rather than as a password kept in the clear.
constexpr std::string_view kPrefix = "pbkdf2-sha256$";
// 16 bytes of salt and 32 of hash appear in the stored text as 32 and 64 hex digits.
constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;
// Stored hashes with more iterations than this are damaged (a login would spin for minutes).
constexpr uint32_t kMaxIterations = 100000000;

// Lower-case hex, two digits per byte, high nibble first.
std::string Hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 15]);
  }
  return text;
}

// An odd length fails at once. Each pair must parse entirely as one base-16 byte, so one stray
// character fails the whole text. Bytes is cleared first, so it holds only this text's bytes.
bool FromHex(std::string_view text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return false;
    bytes.push_back(value);
  }
  return true;
}

// The int casts hold for iterations because callers keep them at or below kMaxIterations. An
// OpenSSL failure raises, and the message names HashPassword even when VerifyPassword is the
// caller.
std::vector<uint8_t> Derive(std::string_view password, const uint8_t* salt, size_t saltSize, uint32_t iterations) {
  std::vector<uint8_t> hash(kHashSize);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1) {
    throw Exception("OXNPasswords.HashPassword: PBKDF2 failed.");
  }
  return hash;
}

// The parts of a stored hash; false for anything not in the form.
bool Parse(std::string_view stored, uint32_t& iterations, std::vector<uint8_t>& salt, std::vector<uint8_t>& hash) {
  // After the prefix, a is the first '$' and b the second. The digits before a must all form the
  // count: no sign, not 0, at most kMaxIterations. Everything after b, including any further '$',
  // must be exactly 64 hex digits.
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  stored.remove_prefix(kPrefix.size());
  size_t a = stored.find('$');
  if (a == std::string_view::npos) return false;
  size_t b = stored.find('$', a + 1);
  if (b == std::string_view::npos) return false;
  auto [end, error] = std::from_chars(stored.data(), stored.data() + a, iterations);
  if (error != std::errc() || end != stored.data() + a || iterations == 0 || iterations > kMaxIterations) return false;
  return FromHex(stored.substr(a + 1, b - a - 1), salt) && salt.size() == kSaltSize &&
         FromHex(stored.substr(b + 1), hash) && hash.size() == kHashSize;
}

// Different lengths fail without comparing bytes. Equal lengths compare with CRYPTO_memcmp, whose
// time does not depend on where the bytes differ. Two empty values are equal.
bool EqualConstantTime(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  if (aSize != bSize) return false;
  return aSize == 0 || CRYPTO_memcmp(a, b, aSize) == 0;
}

}  // namespace

std::string HashPassword(std::string_view password, uint32_t iterations) {
  // These are the same bounds Parse applies, so every hash made here parses back and verifies.
  if (iterations == 0 || iterations > kMaxIterations) throw Exception("OXNPasswords.HashPassword: iterations.");
  uint8_t salt[kSaltSize];
  RandomBytes(salt, sizeof salt);
  std::vector<uint8_t> hash = Derive(password, salt, sizeof salt, iterations);
  // With the default count this gives the tag, "600000", '$', 32 salt digits, '$', 64 hash digits.
  return std::string(kPrefix) + std::to_string(iterations) + "$" + Hex(salt, sizeof salt) + "$" +
         Hex(hash.data(), hash.size());
}

bool IsHashed(std::string_view stored) {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt, hash;
  return Parse(stored, iterations, salt, hash);
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt, hash;
  // The hash is recomputed with its own salt and count, so hashes made with other iteration
  // settings still verify.
  if (Parse(stored, iterations, salt, hash)) {
    std::vector<uint8_t> computed = Derive(password, salt.data(), salt.size(), iterations);
    return EqualConstantTime(computed.data(), computed.size(), hash.data(), hash.size());
  }
  if (stored.substr(0, kPrefix.size()) == kPrefix) return false;  // a damaged hash
  // Any other stored value is a password kept in the clear, compared byte for byte.
  return EqualConstantTime(reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                           reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
}

void RandomBytes(void* data, size_t size) {
  // Raises rather than leaving the buffer unfilled when OpenSSL's generator fails.
  if (RAND_bytes(static_cast<unsigned char*>(data), static_cast<int>(size)) != 1) {
    throw Exception("OXNPasswords.RandomBytes: no random numbers.");
  }
}

uint32_t RandomUInt32() {
  uint32_t value = 0;
  RandomBytes(&value, sizeof value);
  return value;
}

}  // namespace kv::OXNPasswords
