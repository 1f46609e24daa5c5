// Test helper of the e-filing tests and benchmarks: RSA certificates signed with their own key (under
// their subject, or an issuer's name given), their PKCS#12 files and their keys' public PEM text, as the
// certificate store, the token source and the signature read them.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

// One entry of a distinguished name: its field ("C", "O", "CN", "serialNumber") and UTF-8 value.
struct TNameEntry {
  const char* Field;
  std::string Value;
};

inline void AddNameEntries(X509_NAME* name, const std::vector<TNameEntry>& entries) {
  for (const TNameEntry& e : entries)
    X509_NAME_add_entry_by_txt(name, e.Field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(e.Value.c_str()),
                               -1, -1, 0);
}

// A certificate of Key with the serial (hex) and the subject, issued under Issuer (empty: the subject),
// valid from now for ValidSeconds, signed by Key with SHA-256. The caller frees it (X509_free).
inline X509* MakeTestCertificate(EVP_PKEY* key, const char* serialHex, const std::vector<TNameEntry>& subject,
                                 const std::vector<TNameEntry>& issuer = {}, long validSeconds = 3600L * 24 * 365) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  BIGNUM* serial = nullptr;
  BN_hex2bn(&serial, serialHex);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
  BN_free(serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), validSeconds);
  AddNameEntries(X509_get_subject_name(cert), subject);
  if (issuer.empty()) {
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
  } else {
    X509_NAME* name = X509_NAME_new();
    AddNameEntries(name, issuer);
    X509_set_issuer_name(cert, name);
    X509_NAME_free(name);
  }
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

// The PKCS#12 file of Key and Cert under Password, with the friendly name.
inline std::vector<std::uint8_t> TestPkcs12(EVP_PKEY* key, X509* cert, const char* password, const char* friendlyName) {
  PKCS12* p12 = PKCS12_create(password, friendlyName, key, cert, nullptr, 0, 0, 0, 0, 0);
  unsigned char* der = nullptr;
  const int size = i2d_PKCS12(p12, &der);
  std::vector<std::uint8_t> bytes(der, der + size);
  OPENSSL_free(der);
  PKCS12_free(p12);
  return bytes;
}

// Key's public key as PEM text.
inline std::string TestPublicPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

}  // namespace kv::test
