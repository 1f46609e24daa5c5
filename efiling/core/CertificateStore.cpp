/*
 * Wraps OpenSSL to turn PKCS#12 bytes or a DER certificate into TCertificate values, and to hash
 * and sign with them. ReadPkcs12File checks without a password that a file is a readable,
 * non-empty PKCS#12 structure. FromPkcs12 parses the bytes again with the password, and Describe
 * fills the descriptive fields, giving the leaf certificate a shared reference to the private key.
 * OpenSSL objects are freed on both the normal and the exception path. OpenSslError reports the
 * earliest queued error and discards the rest of the queue.
 */
#include "efiling/core/CertificateStore.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>

#include "efiling/core/FileRead.h"

namespace kv {
namespace {

std::string NameLine(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  // One-line form, with non-ASCII bytes converted to UTF-8 rather than escaped.
  X509_NAME_print_ex(bio, name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string FirstEntry(const X509_NAME* name, int nid) {
  // Only the first entry of that type is used; an absent entry or a failed UTF-8 conversion gives
  // an empty string.
  int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  int size = ASN1_STRING_to_UTF8(&utf8, value);
  if (size < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(size));
  OPENSSL_free(utf8);
  return text;
}

std::time_t AsTime(const ASN1_TIME* time) {
  struct tm parts {};
  // A time OpenSSL cannot convert yields 0; timegm reads the parts as UTC.
  if (ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  return timegm(&parts);
}

std::string Hex(const std::vector<std::uint8_t>& bytes, bool upper) {
  static const char* lower = "0123456789abcdef";
  static const char* capital = "0123456789ABCDEF";
  const char* digits = upper ? capital : lower;
  std::string text;
  for (std::uint8_t b : bytes) {
    // High nibble first: byte 0x3A gives "3a", or "3A" when upper is set.
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

TCertificate Describe(X509* x509, EVP_PKEY* key) {
  TCertificate c;
  unsigned char* der = nullptr;
  int size = i2d_X509(x509, &der);
  if (size <= 0) throw ECertificateError("Nie można odczytać certyfikatu: " + OpenSslError());
  c.Der.assign(der, der + size);
  OPENSSL_free(der);
  int aliasSize = 0;
  // The alias is used with its returned length. A certificate without one takes the subject's
  // common name as its friendly name, or an empty string when that is absent too.
  const unsigned char* alias = X509_alias_get0(x509, &aliasSize);
  c.Subject = NameLine(X509_get_subject_name(x509));
  c.Issuer = NameLine(X509_get_issuer_name(x509));
  c.FriendlyName = alias ? std::string(reinterpret_cast<const char*>(alias), static_cast<std::size_t>(aliasSize))
                         : FirstEntry(X509_get_subject_name(x509), NID_commonName);
  c.NotBefore = AsTime(X509_get0_notBefore(x509));
  c.NotAfter = AsTime(X509_get0_notAfter(x509));
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x509);
  const unsigned char* digits = ASN1_STRING_get0_data(serial);
  // A zero-length serial becomes "00" so that SerialDecimal has a value it can parse.
  c.SerialHex = Hex(std::vector<std::uint8_t>(digits, digits + ASN1_STRING_length(serial)), true);
  if (c.SerialHex.empty()) c.SerialHex = "00";
  // Lowercase hex of the SHA-1 over the DER, 40 characters long; the hash lookups compare it
  // ignoring case.
  c.Hash = Hex(Sha1(std::string_view(reinterpret_cast<const char*>(c.Der.data()), c.Der.size())), false);
  if (key) {
    // The caller frees its own reference to key, so the certificate takes one more to keep the key
    // alive.
    EVP_PKEY_up_ref(key);
    c.Key.reset(key, EVP_PKEY_free);
  }
  return c;
}

std::string NotPkcs12Text() { return "Plik nie jest plikiem certyfikatu PKCS#12: " + OpenSslError(); }

}  // namespace

std::string OpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "nieznany błąd";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string TCertificate::SerialDecimal() const {
  BIGNUM* number = nullptr;
  // BN_hex2bn returns the number of digits parsed, 0 on failure. For example, SerialHex "0A" gives
  // "10".
  if (BN_hex2bn(&number, SerialHex.c_str()) == 0) return "0";
  char* text = BN_bn2dec(number);
  std::string result(text);
  OPENSSL_free(text);
  BN_free(number);
  return result;
}

std::string TCertificate::IssuerAttributes() const {
  const unsigned char* p = Der.data();
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(Der.size()));
  if (!x509) throw ECertificateError("Nie można odczytać certyfikatu: " + OpenSslError());
  const X509_NAME* issuer = X509_get_issuer_name(x509);
  // Four issuer entries joined by ", ". A missing entry leaves an empty field between commas, e.g.
  // "PL, , CA, ".
  std::string text = FirstEntry(issuer, NID_countryName) + ", " + FirstEntry(issuer, NID_organizationName) + ", " +
                     FirstEntry(issuer, NID_commonName) + ", " + FirstEntry(issuer, NID_serialNumber);
  X509_free(x509);
  return text;
}

TCertificateStore TCertificateStore::OpenPkcs12(const std::string& path, std::string_view password) {
  return FromPkcs12(ReadPkcs12File(path), password);
}

std::vector<std::uint8_t> TCertificateStore::ReadPkcs12File(const std::string& path) {
  // Files larger than kMaxPkcs12FileBytes, or not regular files, are refused with the cause given
  // by FileReadFaultText.
  const TFileRead read = ReadRegularFile(path, kMaxPkcs12FileBytes);
  if (!read.Ok())
    throw ECertificateError("Nie można otworzyć pliku certyfikatu: " + path + " (" + FileReadFaultText(read) + ")");
  if (read.Bytes.empty()) throw ECertificateError("Plik certyfikatu jest pusty.");
  std::vector<std::uint8_t> bytes(read.Bytes.begin(), read.Bytes.end());
  const unsigned char* p = bytes.data();
  // Parsed only to prove the structure, then freed. No password is needed yet, so a damaged file
  // fails before the user is asked.
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
  if (!p12) throw ECertificateError(NotPkcs12Text());
  PKCS12_free(p12);
  return bytes;
}

void WipeSecret(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

TCertificateStore TCertificateStore::FromPkcs12(const std::vector<std::uint8_t>& bytes, std::string_view password) {
  const unsigned char* p = bytes.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
  if (!p12) throw ECertificateError(NotPkcs12Text());
  // Copied so the password is NUL-terminated for PKCS12_parse and can be cleansed right after.
  std::string secret(password);
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* others = nullptr;
  int ok = PKCS12_parse(p12, secret.c_str(), &key, &cert, &others);
  WipeSecret(secret);
  PKCS12_free(p12);
  if (ok != 1) throw ECertificateError("Nie można otworzyć pliku certyfikatu (błędne hasło?): " + OpenSslError());
  TCertificateStore store;
  try {
    // Only the leaf certificate gets the key; the chain certificates are described without one.
    if (cert) store.FItems.push_back(Describe(cert, key));
    for (int i = 0; others && i < sk_X509_num(others); ++i) store.FItems.push_back(Describe(sk_X509_value(others, i), nullptr));
  } catch (...) {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(others, X509_free);
    throw;
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(others, X509_free);
  return store;
}

const TCertificate* TCertificateStore::FindByHash(std::string_view hash) const {
  for (const TCertificate& c : FItems) {
    if (c.Hash.size() == hash.size() &&
        std::equal(c.Hash.begin(), c.Hash.end(), hash.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return &c;
  }
  return nullptr;
}

TCertificate DescribeCertificate(const std::vector<std::uint8_t>& der) {
  const unsigned char* p = der.data();
  X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x509) throw ECertificateError("Nie można odczytać certyfikatu: " + OpenSslError());
  try {
    TCertificate c = Describe(x509, nullptr);
    X509_free(x509);
    return c;
  } catch (...) {
    X509_free(x509);
    throw;
  }
}

std::vector<std::uint8_t> GetSignatureValue(const TCertificate& certificate, std::string_view bytes) {
  if (!certificate.HasPrivateKey())
    throw ECertificateError("Błąd w GetSignatureValue: certyfikat nie ma klucza prywatnego.");
  // A token's key stays open for this signature only.
  const std::shared_ptr<EVP_PKEY> key = certificate.Key ? certificate.Key : certificate.OpenKey();
  if (!key) throw ECertificateError("Błąd w GetSignatureValue: certyfikat nie ma klucza prywatnego.");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<std::uint8_t> signature;
  size_t size = 0;
  // With a null buffer, the first EVP_DigestSign only reports the largest signature size. The
  // second call signs, and the resize after it trims to the length actually written.
  bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key.get()) == 1 &&
            EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  if (ok) {
    signature.resize(size);
    ok = EVP_DigestSign(ctx, signature.data(), &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                        bytes.size()) == 1;
    signature.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) throw ECertificateError("Błąd w GetSignatureValue przy podpisywaniu: " + OpenSslError());
  return signature;
}

std::vector<std::uint8_t> Sha1(std::string_view bytes) {
  // EVP_MAX_MD_SIZE is enough for any digest; the buffer is then cut to the 20 bytes SHA-1 writes.
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1)
    throw ECertificateError("Błąd przy obliczaniu skrótu SHA-1: " + OpenSslError());
  digest.resize(size);
  return digest;
}

std::string Base64(const std::uint8_t* data, std::size_t size) {
  // Four characters per started 3-byte group, plus one for the NUL that EVP_EncodeBlock appends.
  // For example, 5 bytes give a 9-character buffer, trimmed to the 8 characters written.
  std::string text(4 * ((size + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

}  // namespace kv
