// Sealing of stored passwords (SecretStore.h): AES-256-GCM under the installation's key file.
#include "workspaces/SecretStore.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Exceptions.h"
#include "core/ThreadSafety.h"
#include "core/Warnings.h"
#include "vx/VXLib.h"

namespace kv::SecretStore {

namespace {

constexpr const char* kMark = "enc1:";
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
using TKey = std::array<unsigned char, kKeySize>;

TMutex gKeyLock;

std::string KeyFileName() { return VXLib::AppDocumentsFolder() + "ldb.key"; }

enum class TKeyFile { Missing, Whole, Damaged };

// Reads the key file: Whole when it holds exactly one key; Size is then the number of bytes it holds.
TKeyFile ReadKeyFile(const std::string& file, TKey& key, off_t& size) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TKeyFile::Missing : TKeyFile::Damaged;
  struct stat st {};
  size = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  const ssize_t n = size == static_cast<off_t>(key.size()) ? ::read(fd, key.data(), key.size()) : -1;
  ::close(fd);
  return n == static_cast<ssize_t>(key.size()) ? TKeyFile::Whole : TKeyFile::Damaged;
}

// Puts a new random key in place: written whole to a temporary file of the same folder (mode 0600 from its
// creation), synchronised, then moved onto the key file, so a crash leaves either the old file or the new
// one. With Replace false an existing key file wins (two processes making the key at once keep the first
// one's); with Replace true the new key takes the place of a damaged one. False when it cannot be done.
bool WriteNewKey(const std::string& file, bool replace) {
  TKey key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return false;
  std::string temp = file + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return false;
  bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  OPENSSL_cleanse(key.data(), key.size());
  ok = ::close(fd) == 0 && ok;
  // A link never replaces the name: an existing key file stays. A folder without links (some network and
  // removable file systems) takes the rename.
  bool placed = false;
  if (ok && !replace && (::link(temp.c_str(), file.c_str()) == 0 || errno == EEXIST)) {
    ::unlink(temp.c_str());
    placed = true;
  }
  if (ok && !placed) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The new name is made lasting with the folder.
  const std::string folder = file.substr(0, file.find_last_of('/') + 1);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Reads the installation's key; with Make a missing one is made. A key file that does not hold exactly one
// key (cut short by a crash of an older program, damaged) is reported and replaced by a new key: what was
// sealed under it cannot be opened any more. False when there is no key (or it cannot be made).
bool LoadKey(TKey& key, bool make) {
  TMutexLock lock(gKeyLock);
  const std::string file = KeyFileName();
  off_t size = 0;
  const TKeyFile found = ReadKeyFile(file, key, size);
  if (found == TKeyFile::Whole) return true;
  if (found == TKeyFile::Missing && !make) return false;
  if (found == TKeyFile::Damaged) {
    Warning("SecretStore",
            "plik klucza haseł \"" + file + "\" jest uszkodzony (" +
                (size >= 0 ? std::to_string(size) + " B zamiast " + std::to_string(kKeySize) + " B" : "nie daje się odczytać") +
                "); zostaje zastąpiony nowym kluczem, a zapisane hasła serwerów trzeba podać ponownie w konfiguracji.");
  }
  if (!WriteNewKey(file, found == TKeyFile::Damaged)) return false;
  return ReadKeyFile(file, key, size) == TKeyFile::Whole;
}

struct TCipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

std::string Base64(const std::vector<unsigned char>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& bytes) {
  if (text.size() % 4 != 0) return false;
  bytes.assign(3 * text.size() / 4 + 1, 0);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t size = static_cast<size_t>(n);
  // The decoder counts the padding as bytes.
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  bytes.resize(size);
  return true;
}

// No window asks for a server password: a sealed password that does not open is reported (once until a
// sealed password opens again: the configuration reads its passwords at every connection), reads as the
// empty password, and the user enters it again in the configuration window.
TRepeatedWarning gNotOpened;

void NotOpened() {
  gNotOpened.Report("SecretStore",
          "zapisane hasło serwera nie daje się odczytać (klucz haseł jest inny lub nowy); przyjęto puste hasło, "
          "trzeba je podać ponownie w konfiguracji.");
}

}  // namespace

bool IsSealed(const std::string& text) { return text.rfind(kMark, 0) == 0; }

std::string Seal(const std::string& password) {
  if (password.empty()) return {};
  TKey key;
  if (!LoadKey(key, true)) throw Exception("SecretStore.Seal: nie można utworzyć klucza haseł.");
  std::vector<unsigned char> out(kNonceSize + password.size() + kTagSize);
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) throw Exception("SecretStore.Seal: brak liczb losowych.");
  TCipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int total = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(password.data()), static_cast<int>(password.size())) != 1)
    throw Exception("SecretStore.Seal: szyfrowanie nie powiodło się.");
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + password.size()) != 1)
    throw Exception("SecretStore.Seal: szyfrowanie nie powiodło się.");
  OPENSSL_cleanse(key.data(), key.size());
  return kMark + Base64(out);
}

std::string Unseal(const std::string& sealed) {
  if (!IsSealed(sealed)) return sealed;
  std::vector<unsigned char> bytes;
  if (!FromBase64(sealed.substr(std::strlen(kMark)), bytes) || bytes.size() < kNonceSize + kTagSize) {
    NotOpened();
    return {};
  }
  TKey key;
  if (!LoadKey(key, false)) {
    NotOpened();
    return {};
  }
  const size_t size = bytes.size() - kNonceSize - kTagSize;
  std::string out(size, '\0');
  TCipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes.data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                              bytes.data() + kNonceSize, static_cast<int>(size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                bytes.data() + kNonceSize + size) == 1;
  unsigned char final[16];
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), final, &len) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (ok) gNotOpened.Clear();
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    NotOpened();
    return {};
  }
  return out;
}

}  // namespace kv::SecretStore
