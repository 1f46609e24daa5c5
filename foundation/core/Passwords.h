// Password hashes and random numbers (OpenSSL), in the foundation so that every layer hashes passwords
// the same way. A password is kept as a salted PBKDF2-HMAC-SHA256 hash in the text form
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>" (16 bytes of salt, 32 of hash); it is compared in
// constant time and never logged. Used by the database server's login and user administration
// (server/Server.h) and by the domain's program users (domain/Klient.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::OXNPasswords {

// The iterations the server uses unless configured otherwise.
inline constexpr uint32_t kDefaultIterations = 600000;

// A new hash of Password with a fresh random salt.
std::string HashPassword(std::string_view password, uint32_t iterations = kDefaultIterations);
// Whether Stored is a hash in the form above (anything else is a password an older configuration database
// kept in the clear).
bool IsHashed(std::string_view stored);
// Whether Password matches Stored: a hash (recomputed with its own salt and iterations), or a password
// kept in the clear; both compared in constant time. A damaged hash never matches.
bool VerifyPassword(std::string_view password, std::string_view stored);

// Cryptographically random bytes (OpenSSL's generator); Exception when it fails.
void RandomBytes(void* data, size_t size);
uint32_t RandomUInt32();

}  // namespace kv::OXNPasswords
