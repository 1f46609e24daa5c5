// Sealing of stored passwords (SecretStore.h): AES-256-GCM under the installation's key file.
#include "workspaces/SecretStore.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Exceptions.h"
#include "core/ThreadSafety.h"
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

// Reads the installation's key; with Make a missing one is made (random, mode 0600). False when there is
// none (or it cannot be made).
bool LoadKey(TKey& key, bool make) {
  TMutexLock lock(gKeyLock);
  const std::string file = KeyFileName();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    return n == static_cast<ssize_t>(key.size());
  }
  if (!make) return false;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return false;
  // O_EXCL: two processes making the key at once keep the first one's.
  fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    return n == static_cast<ssize_t>(key.size());
  }
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  return written;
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
  if (!FromBase64(sealed.substr(std::strlen(kMark)), bytes) || bytes.size() < kNonceSize + kTagSize) return {};
  TKey key;
  if (!LoadKey(key, false)) return {};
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
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return {};
  }
  return out;
}

}  // namespace kv::SecretStore
