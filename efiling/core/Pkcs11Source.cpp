#include "efiling/core/Pkcs11Source.h"

#include <libp11.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <tuple>

#include "efiling/core/CertificateStore.h"

namespace kv {
namespace {

// PKCS#11 return values that libp11 leaves as the reason of its error (pkcs11.h).
constexpr unsigned long kPinIncorrect = 0xA0;  // CKR_PIN_INCORRECT
constexpr unsigned long kPinInvalid = 0xA1;    // CKR_PIN_INVALID
constexpr unsigned long kPinLenRange = 0xA2;   // CKR_PIN_LEN_RANGE
constexpr unsigned long kPinLocked = 0xA4;     // CKR_PIN_LOCKED


// The reasons of the errors waiting in the queue, which is emptied.
std::vector<unsigned long> ErrorReasons() {
  std::vector<unsigned long> reasons;
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error())
    reasons.push_back(static_cast<unsigned long>(ERR_GET_REASON(code)));
  return reasons;
}

bool Holds(const std::vector<unsigned long>& reasons, std::initializer_list<unsigned long> wanted) {
  for (unsigned long r : reasons)
    for (unsigned long w : wanted)
      if (r == w) return true;
  return false;
}

std::string Quoted(const std::string& label) { return "\"" + label + "\""; }

// A token's identity within its module: the slot it sits in and the token's own label and serial number,
// so a token exchanged in the same reader is not taken for the listed one.
struct TTokenIdentity {
  unsigned long SlotId = 0;
  std::string Label;
  std::string Serial;
};

// One loaded module with its slots, shared by every listing and every open key of that module in the
// process: a second context of the same module would end the first one's sessions when it is freed
// (C_Finalize is process-wide), and freeing a slot list closes that slot's sessions.
class TPkcs11Module {
 public:
  TPkcs11Module() = default;
  TPkcs11Module(const TPkcs11Module&) = delete;
  TPkcs11Module& operator=(const TPkcs11Module&) = delete;
  ~TPkcs11Module() {
    if (FSlots) PKCS11_release_all_slots(FCtx, FSlots, FCount);
    if (FCtx) {
      if (FLoaded) PKCS11_CTX_unload(FCtx);
      PKCS11_CTX_free(FCtx);
    }
    ERR_clear_error();
  }

  // The module of the path, loaded on first use; null when it cannot be loaded.
  static std::shared_ptr<TPkcs11Module> Load(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<TPkcs11Module>> loaded;
    std::lock_guard<std::mutex> guard(lock);
    if (std::shared_ptr<TPkcs11Module> module = loaded[path].lock()) return module;
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return nullptr;
    auto module = std::make_shared<TPkcs11Module>();
    module->FCtx = PKCS11_CTX_new();
    if (!module->FCtx || PKCS11_CTX_load(module->FCtx, path.c_str()) != 0) {
      ERR_clear_error();
      return nullptr;
    }
    module->FLoaded = true;
    // The slots are read once per loading: a token inserted later is seen when the module is loaded again,
    // that is when no certificate of an earlier listing is held any more (each opening of the user's store).
    if (PKCS11_enumerate_slots(module->FCtx, &module->FSlots, &module->FCount) != 0) {
      module->FSlots = nullptr;
      module->FCount = 0;
      throw ECertificateError("Nie można odczytać listy tokenów modułu PKCS#11: " + OpenSslError());
    }
    loaded[path] = module;
    return module;
  }

  std::mutex& Lock() { return FLock; }

  // The slots holding a token, in slot order; the caller holds Lock().
  std::vector<PKCS11_SLOT*> TokenSlots() {
    std::vector<PKCS11_SLOT*> slots;
    for (PKCS11_SLOT* slot = PKCS11_find_token(FCtx, FSlots, FCount); slot;
         slot = PKCS11_find_next_token(FCtx, FSlots, FCount, slot))
      slots.push_back(slot);
    ERR_clear_error();
    return slots;
  }

 private:
  PKCS11_CTX* FCtx = nullptr;
  bool FLoaded = false;
  PKCS11_SLOT* FSlots = nullptr;
  unsigned int FCount = 0;
  std::mutex FLock;
};

TTokenIdentity IdentityOf(PKCS11_SLOT* slot) {
  return {PKCS11_get_slotid_from_slot(slot), slot->token->label ? slot->token->label : "",
          slot->token->serialnr ? slot->token->serialnr : ""};
}

bool IsRsa(X509* x509) {
  const EVP_PKEY* key = X509_get0_pubkey(x509);
  ERR_clear_error();
  return key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
}

std::vector<std::uint8_t> Der(X509* x509) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(x509, &der);
  if (size <= 0) throw ECertificateError("Nie można odczytać certyfikatu tokenu: " + OpenSslError());
  std::vector<std::uint8_t> bytes(der, der + size);
  OPENSSL_free(der);
  return bytes;
}

// Logs in to the token unless a session of the module already is; the PIN is asked here (a reader with its
// own PIN pad asks it itself) and wiped after the login.
void LogIn(PKCS11_SLOT* slot, const TTokenIdentity& token, const TPkcs11Source::TPinPrompt& prompt) {
  if (!slot->token->loginRequired) return;
  int loggedIn = 0;
  if (PKCS11_is_logged_in(slot, 0, &loggedIn) == 0 && loggedIn) return;
  ERR_clear_error();
  int result = 0;
  if (slot->token->secureLogin) {
    result = PKCS11_login(slot, 0, nullptr);
  } else {
    std::string pin;
    if (!prompt || !prompt(token.Label, pin)) {
      WipeSecret(pin);
      throw ECertificateError("Nie podano kodu PIN tokenu " + Quoted(token.Label) +
                              ", nie można użyć jego certyfikatu.");
    }
    result = PKCS11_login(slot, 0, pin.c_str());
    WipeSecret(pin);
  }
  if (result == 0) return;
  const std::vector<unsigned long> reasons = ErrorReasons();
  const std::string head = "Nie można zalogować się do tokenu " + Quoted(token.Label);
  if (Holds(reasons, {kPinLocked}) || slot->token->userPinLocked)
    throw ECertificateError(head + ", kod PIN jest zablokowany.");
  if (Holds(reasons, {kPinIncorrect, kPinInvalid, kPinLenRange})) throw ECertificateError(head + ", błędny kod PIN.");
  throw ECertificateError(head + ".");
}

// The private key of the identifier on the listed token, opened after the login; the result logs out of the
// token when its last copy goes.
std::shared_ptr<EVP_PKEY> OpenTokenKey(const std::shared_ptr<TPkcs11Module>& module, const TTokenIdentity& token,
                                       const std::vector<unsigned char>& id, const TPkcs11Source::TPinPrompt& prompt) {
  std::lock_guard<std::mutex> guard(module->Lock());
  PKCS11_SLOT* slot = nullptr;
  for (PKCS11_SLOT* candidate : module->TokenSlots()) {
    const TTokenIdentity found = IdentityOf(candidate);
    if (found.SlotId == token.SlotId && found.Label == token.Label && found.Serial == token.Serial) slot = candidate;
  }
  if (!slot)
    throw ECertificateError("Tokenu " + Quoted(token.Label) + " z wybranym certyfikatem nie ma już w czytniku.");
  LogIn(slot, token, prompt);
  PKCS11_KEY* keys = nullptr;
  unsigned int count = 0;
  if (PKCS11_enumerate_keys(slot->token, &keys, &count) != 0) {
    const std::string reason = OpenSslError();
    PKCS11_logout(slot);
    ERR_clear_error();
    throw ECertificateError("Nie można odczytać kluczy tokenu " + Quoted(token.Label) + ": " + reason);
  }
  EVP_PKEY* key = nullptr;
  for (unsigned int i = 0; i < count && !key; ++i) {
    const PKCS11_KEY& k = keys[i];
    if (k.isPrivate && k.id_len == id.size() && std::equal(id.begin(), id.end(), k.id))
      key = PKCS11_get_private_key(&keys[i]);
  }
  ERR_clear_error();
  if (!key) {
    PKCS11_logout(slot);
    ERR_clear_error();
    throw ECertificateError("Token " + Quoted(token.Label) + " nie ma klucza prywatnego wybranego certyfikatu.");
  }
  return std::shared_ptr<EVP_PKEY>(key, [module, slot](EVP_PKEY* k) {
    std::lock_guard<std::mutex> hold(module->Lock());
    EVP_PKEY_free(k);
    PKCS11_logout(slot);
    ERR_clear_error();
  });
}

}  // namespace

TPkcs11Source::TPkcs11Source(std::string modulePath, TPinPrompt prompt)
    : FModulePath(std::move(modulePath)), FPrompt(std::move(prompt)) {}

std::string TPkcs11Source::DefaultModulePath() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so", "/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so",
                           "/usr/lib64/p11-kit-proxy.so", "/usr/lib/p11-kit-proxy.so"}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return {};
}

std::vector<TCertificate> TPkcs11Source::Certificates(std::vector<std::string>& /*leftOut*/) {
  std::shared_ptr<TPkcs11Module> module = TPkcs11Module::Load(FModulePath);
  if (!module) return {};
  std::vector<TCertificate> result;
  std::lock_guard<std::mutex> guard(module->Lock());
  for (PKCS11_SLOT* slot : module->TokenSlots()) {
    if (!slot->token->initialized) continue;
    const std::size_t first = result.size();
    const TTokenIdentity token = IdentityOf(slot);
    PKCS11_CERT* certs = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0)
      throw ECertificateError("Nie można odczytać certyfikatów tokenu " + Quoted(token.Label) + ": " +
                              OpenSslError());
    for (unsigned int i = 0; i < count; ++i) {
      const PKCS11_CERT& cert = certs[i];
      // A certificate without an identifier has no key to match; the signature is RSA.
      if (!cert.x509 || cert.id_len == 0 || !IsRsa(cert.x509)) continue;
      TCertificate c = DescribeCertificate(Der(cert.x509));
      if (cert.label && *cert.label) c.FriendlyName = cert.label;
      const std::vector<unsigned char> id(cert.id, cert.id + cert.id_len);
      c.OpenKey = [module, token, id, prompt = FPrompt] { return OpenTokenKey(module, token, id, prompt); };
      result.push_back(std::move(c));
    }
    // A token keeps its objects in no set order: its certificates are listed by name, then by hash.
    std::sort(result.begin() + static_cast<std::ptrdiff_t>(first), result.end(),
              [](const TCertificate& a, const TCertificate& b) {
                return std::tie(a.FriendlyName, a.Hash) < std::tie(b.FriendlyName, b.Hash);
              });
  }
  ERR_clear_error();
  return result;
}

}  // namespace kv
