// Sealing of the passwords the client configuration keeps (the server passwords of "ldb.oxn"): a sealed
// text is "enc1:" followed by the base64 of a 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag,
// under a key made once per installation and kept in the file "ldb.key" in the data folder (VXLib),
// readable and writable by the user only (mode 0600). The configuration database thus never holds a
// password in the clear; nothing here logs or shows one.
// Threading: any thread; the key is read under a lock.
#pragma once

#include <string>

namespace kv::SecretStore {

// The sealed form of Password ("" stays ""). Makes the key file when there is none.
std::string Seal(const std::string& password);
// The password of a sealed text. A text without the "enc1:" mark is taken as a password kept in the clear
// by an older configuration and returned as it is; a sealed text that does not open (another
// installation's key, damage) gives "".
std::string Unseal(const std::string& sealed);
// Whether the text is sealed.
bool IsSealed(const std::string& text);

}  // namespace kv::SecretStore
