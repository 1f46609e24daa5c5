// The signer's certificates: a store read from a PKCS#12 file (certificate, private key, friendly name),
// listed with friendly name, validity, subject, issuer and decimal serial, each found again by its SHA-1
// hash; a token's certificate (Pkcs11Source.h) is described the same way and opens its key at signing. The
// enveloping signature (EDeklaracje.h) signs with a certificate of this store; the sending window lists
// them. The file's password is used to open it and is neither kept nor shown.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace kv {

// A certificate file that cannot be read, a wrong password, or a key operation that failed.
class ECertificateError : public Exception {
 public:
  using Exception::Exception;
};

struct TCertificate {
  std::vector<std::uint8_t> Der;  // the encoded certificate
  std::string FriendlyName;       // the file's friendly name of the certificate, else the subject's common name
  std::string Subject;            // one-line display names ("C=PL, O=..., CN=...")
  std::string Issuer;
  std::time_t NotBefore = 0;      // validity, UTC
  std::time_t NotAfter = 0;
  std::string SerialHex;          // serial number, hexadecimal digits most significant first
  std::string Hash;               // SHA-1 of Der, lower-case hexadecimal: the certificate's identity
  std::shared_ptr<EVP_PKEY> Key;  // the private key, empty when the store holds none for it
  // A key kept on a token: opened at signing (the token's PIN asked then) and closed when the last copy of
  // the result goes; the key signs on the token and never leaves it. Empty for a certificate of a file.
  // Raises ECertificateError when the key cannot be reached.
  std::function<std::shared_ptr<EVP_PKEY>()> OpenKey;

  bool HasPrivateKey() const { return Key || OpenKey; }

  // The serial number read as an unsigned number, in decimal.
  std::string SerialDecimal() const;
  // The issuer's country, organisation, common name and serial number attributes (the first of each),
  // values only, joined with ", "; a missing attribute gives an empty value.
  std::string IssuerAttributes() const;
};

class TCertificateStore {
 public:
  // The longest PKCS#12 file read (a file holds a key and a few certificates: some kilobytes).
  static constexpr std::uintmax_t kMaxPkcs12FileBytes = 1 << 20;

  // The certificates of a PKCS#12 file: the one with the private key first, then the file's others.
  static TCertificateStore OpenPkcs12(const std::string& path, std::string_view password);
  // The bytes of a PKCS#12 file, checked as far as they can be without its password, so that no password
  // is asked for a file that cannot be opened: read whole (a regular file of at most kMaxPkcs12FileBytes),
  // not empty, and a PKCS#12 structure. Raises ECertificateError saying why not ("Nie można otworzyć pliku
  // certyfikatu: <path> (<cause>)", "Plik certyfikatu jest pusty.", "Plik nie jest plikiem certyfikatu
  // PKCS#12: ...").
  static std::vector<std::uint8_t> ReadPkcs12File(const std::string& path);
  static TCertificateStore FromPkcs12(const std::vector<std::uint8_t>& bytes, std::string_view password);

  std::size_t Count() const { return FItems.size(); }
  const TCertificate& Item(std::size_t index) const { return FItems.at(index); }
  // The certificate whose hash is the given one (letter case ignored); null when none is.
  const TCertificate* FindByHash(std::string_view hash) const;

 private:
  std::vector<TCertificate> FItems;
};

// The details of an encoded certificate (friendly name: the subject's common name), without a key; raises
// ECertificateError when the bytes are no certificate.
TCertificate DescribeCertificate(const std::vector<std::uint8_t>& der);

// RSA signature (PKCS #1 version 1.5) of the SHA-1 digest of the bytes under the certificate's private key
// (its Key, else the key OpenKey opens), most significant byte first.
std::vector<std::uint8_t> GetSignatureValue(const TCertificate& certificate, std::string_view bytes);
// The text of OpenSSL's oldest queued error, the queue cleared; "nieznany błąd" when none is queued.
std::string OpenSslError();
// Wipes a secret's bytes (a password, a PIN) before its memory is freed or reused, and empties it. Every
// copy of a secret the program makes goes through it.
void WipeSecret(std::string& secret);
// SHA-1 of the bytes; standard Base64 with "=" fill and no line breaks.
std::vector<std::uint8_t> Sha1(std::string_view bytes);
std::string Base64(const std::uint8_t* data, std::size_t size);
inline std::string Base64(const std::vector<std::uint8_t>& data) { return Base64(data.data(), data.size()); }

}  // namespace kv
