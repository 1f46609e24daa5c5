// Sealing of the passwords the client configuration keeps (the server passwords of "ldb.oxn"): a sealed
// text is "enc1:" followed by the base64 of a 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag,
// under a key made once per installation and kept in the file "ldb.key" in the data folder (VXLib),
// readable and writable by the user only (mode 0600). The key file is written whole to a temporary file
// of the same folder, synchronised and renamed, so a crash leaves the old file or the new one; a key file
// that does not hold exactly one key is reported through the warnings channel and replaced by a new key.
// The configuration database thus never holds a password in the clear; nothing here logs or shows one.
// Threading: any thread; the key is read under a lock.
#pragma once

#include <string>

namespace kv::SecretStore {

// The sealed form of Password ("" stays ""). Makes the key file when there is none.
std::string Seal(const std::string& password);
// The password of a sealed text. A text without the "enc1:" mark is taken as a password kept in the clear
// by an older configuration and returned as it is; a sealed text that does not open (another
// installation's key, a key file replaced after damage, a damaged text) gives "" with a warning: no window
// asks for the password, the user enters it again in the configuration window.
std::string Unseal(const std::string& sealed);
// Whether the text is sealed.
bool IsSealed(const std::string& text);

}  // namespace kv::SecretStore
