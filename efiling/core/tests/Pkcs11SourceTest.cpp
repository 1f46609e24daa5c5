// Certificates on a PKCS#11 token: a SoftHSM token made here in a temporary folder, holding an RSA-2048 key
// and its certificate under one identifier, listed with its details without a PIN, a declaration signed
// on the token that xmlsec verifies, the PIN asked at signing, a wrong or withheld PIN refused with its
// message, and a module that cannot be loaded giving no certificates and no error.
#include <gtest/gtest.h>
#include <libp11.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "efiling/core/CertificateSources.h"
#include "efiling/core/EDeklaracje.h"
#include "efiling/core/Pkcs11Source.h"
#include "efiling/core/tests/TestCertificates.h"
#include "efiling/core/tests/XmlsecVerify.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kTokenLabel = "Kalvor test";
constexpr const char* kUserPin = "4321";
constexpr const char* kDeclaration =
    "<Deklaracja xmlns=\"http://crd.gov.pl/wzor/2009/12/14/123/\"><Naglowek><Rok>2009</Rok></Naglowek>"
    "<PozycjeSzczegolowe><P_20>1234.00</P_20></PozycjeSzczegolowe></Deklaracja>";

PKCS11_SLOT* SlotOf(PKCS11_CTX* ctx, PKCS11_SLOT* slots, unsigned int count, const char* label) {
  for (PKCS11_SLOT* slot = PKCS11_find_token(ctx, slots, count); slot;
       slot = PKCS11_find_next_token(ctx, slots, count, slot))
    if (slot->token->initialized == (label != nullptr) && (!label || std::string(slot->token->label) == label))
      return slot;
  return nullptr;
}

// A SoftHSM token in its own folder (SOFTHSM2_CONF points there for the test's process), initialised with
// the user PIN kUserPin and holding an RSA-2048 key with its self-signed certificate, both of identifier 01
// and label "Podpis z tokenu", and one more certificate (identifier 02) whose key is not on the token.
class Pkcs11SourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = fs::temp_directory_path() / ("kv-softhsm-" + std::to_string(::getpid()));
    fs::remove_all(FFolder);
    fs::create_directories(FFolder / "tokens");
    std::ofstream(FFolder / "softhsm2.conf") << "directories.tokendir = " << (FFolder / "tokens").string()
                                             << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    ::setenv("SOFTHSM2_CONF", (FFolder / "softhsm2.conf").c_str(), 1);

    PKCS11_CTX* ctx = PKCS11_CTX_new();
    ASSERT_EQ(PKCS11_CTX_load(ctx, kModule), 0);
    PKCS11_SLOT* slots = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(PKCS11_enumerate_slots(ctx, &slots, &count), 0);
    PKCS11_SLOT* free = SlotOf(ctx, slots, count, nullptr);
    ASSERT_NE(free, nullptr);
    // The module reads the label as its 32 characters padded with spaces.
    std::string padded = kTokenLabel;
    padded.resize(32, ' ');
    ASSERT_EQ(PKCS11_init_token(free->token, "12345678", padded.c_str()), 0);
    PKCS11_release_all_slots(ctx, slots, count);
    ASSERT_EQ(PKCS11_enumerate_slots(ctx, &slots, &count), 0);
    PKCS11_SLOT* slot = SlotOf(ctx, slots, count, kTokenLabel);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(PKCS11_open_session(slot, 1), 0);
    ASSERT_EQ(PKCS11_login(slot, 1, "12345678"), 0);
    ASSERT_EQ(PKCS11_init_pin(slot->token, kUserPin), 0);
    ASSERT_EQ(PKCS11_logout(slot), 0);
    ASSERT_EQ(PKCS11_login(slot, 0, kUserPin), 0);

    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = Certificate(key, "0A1B2C3D4E", "Jan Kowalski");
    unsigned char id = 1;
    char label[] = "Podpis z tokenu";
    ASSERT_EQ(PKCS11_store_private_key(slot->token, key, label, &id, 1), 0);
    ASSERT_EQ(PKCS11_store_certificate(slot->token, cert, label, &id, 1, nullptr), 0);
    EVP_PKEY* other = EVP_RSA_gen(2048);
    X509* otherCert = Certificate(other, "07", "Anna Nowak");
    unsigned char otherId = 2;
    char otherLabel[] = "Bez klucza";
    ASSERT_EQ(PKCS11_store_certificate(slot->token, otherCert, otherLabel, &otherId, 1, nullptr), 0);

    FPublicPem = test::TestPublicPem(key);
    X509_free(otherCert);
    EVP_PKEY_free(other);
    X509_free(cert);
    EVP_PKEY_free(key);
    PKCS11_logout(slot);
    PKCS11_release_all_slots(ctx, slots, count);
    PKCS11_CTX_unload(ctx);
    PKCS11_CTX_free(ctx);
  }

  void TearDown() override { fs::remove_all(FFolder); }

  // A self-signed certificate of the key, valid for a year, with the serial (hex) and the common name.
  static X509* Certificate(EVP_PKEY* key, const char* serialHex, const char* name) {
    return test::MakeTestCertificate(key, serialHex, {{"C", "PL"}, {"O", "Centrum Testowe"}, {"CN", name}});
  }

  // A source of the token whose PIN question answers with the given PIN (none: the question cancelled),
  // counting the questions and the token labels they named.
  std::shared_ptr<TPkcs11Source> Source(const char* pin) {
    return std::make_shared<TPkcs11Source>(kModule, [this, pin](const std::string& token, std::string& answer) {
      FAsked.push_back(token);
      if (!pin) return false;
      answer = pin;
      return true;
    });
  }

  fs::path FFolder;
  std::string FPublicPem;
  std::vector<std::string> FAsked;
};

TEST_F(Pkcs11SourceTest, ListsTheTokensCertificatesWithTheirDetailsWithoutAskingThePin) {
  TCertificateSources store;
  store.Add(Source(kUserPin));
  const std::vector<TCertificate> certificates = store.Open();
  EXPECT_TRUE(store.Errors().empty());
  ASSERT_EQ(certificates.size(), 2u);
  EXPECT_EQ(certificates[0].FriendlyName, "Bez klucza");  // by name
  const TCertificate& c = certificates[1];
  EXPECT_EQ(c.FriendlyName, "Podpis z tokenu");
  EXPECT_NE(c.Subject.find("CN = Jan Kowalski"), std::string::npos) << c.Subject;
  EXPECT_NE(c.Issuer.find("Centrum Testowe"), std::string::npos) << c.Issuer;
  EXPECT_LT(c.NotBefore, c.NotAfter);
  EXPECT_EQ(c.SerialDecimal(), "43405557070");  // 0x0A1B2C3D4E
  EXPECT_FALSE(c.Key);
  EXPECT_TRUE(c.HasPrivateKey());
  EXPECT_EQ(FindCertificateByHash(certificates, c.Hash), &certificates[1]);
  EXPECT_TRUE(FAsked.empty());
}

TEST_F(Pkcs11SourceTest, SignsOnTheTokenAfterThePinAndXmlsecVerifiesTheSignature) {
  TCertificateSources store;
  store.Add(Source(kUserPin));
  std::string hash;
  {
    const std::vector<TCertificate> listed = store.Open();
    ASSERT_EQ(listed.size(), 2u);
    hash = listed[1].Hash;
  }
  // As the sending window does: the store opened again at signing, the certificate found by its hash.
  std::vector<TCertificate> certificates = store.Open();
  const TCertificate* certificate = FindCertificateByHash(certificates, hash);
  ASSERT_NE(certificate, nullptr);
  std::string first;
  for (int round = 0; round < 2; ++round) {
    TeDeklaracja signature;
    signature.SetDeklaracjaXml(kDeclaration);
    signature.SetCertificate(*certificate);
    signature.Sign();
    const std::string xml = signature.Xml();
    EXPECT_TRUE(XmlsecVerifies(xml, FPublicPem)) << xml;
    if (round == 0) first = xml;
    else EXPECT_EQ(xml, first);
  }
  // Each signature logs in anew with a PIN asked at that moment, naming the token.
  EXPECT_EQ(FAsked, (std::vector<std::string>{kTokenLabel, kTokenLabel}));
}

TEST_F(Pkcs11SourceTest, AWrongOrWithheldPinAndAMissingKeyAreRefusedWithTheirMessages) {
  struct TCase {
    const char* Pin;
    std::size_t Certificate;
    const char* Message;
  };
  const TCase cases[] = {
      {"0000", 1, "Nie można zalogować się do tokenu \"Kalvor test\", błędny kod PIN."},
      {nullptr, 1, "Nie podano kodu PIN tokenu \"Kalvor test\", nie można użyć jego certyfikatu."},
      {kUserPin, 0, "Token \"Kalvor test\" nie ma klucza prywatnego wybranego certyfikatu."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    TCertificateSources store;
    store.Add(Source(c.Pin));
    const std::vector<TCertificate> certificates = store.Open();
    ASSERT_EQ(certificates.size(), 2u);
    TeDeklaracja signature;
    signature.SetDeklaracjaXml(kDeclaration);
    signature.SetCertificate(certificates[c.Certificate]);
    try {
      signature.Sign();
      ADD_FAILURE() << "signed";
    } catch (const ESignatureError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Błąd w TeDeklaracja.Sign przy CreateSignature: ECertificateError->") + c.Message);
    }
  }
  // The right PIN after a wrong one still signs.
  TCertificateSources store;
  store.Add(Source(kUserPin));
  const std::vector<TCertificate> certificates = store.Open();
  TeDeklaracja signature;
  signature.SetDeklaracjaXml(kDeclaration);
  signature.SetCertificate(certificates[1]);
  signature.Sign();
  EXPECT_TRUE(XmlsecVerifies(signature.Xml(), FPublicPem));
}

TEST(Pkcs11SourceModuleTest, AModuleThatCannotBeLoadedGivesNoCertificatesAndNoError) {
  const fs::path notAModule = fs::temp_directory_path() / ("kv-not-a-module-" + std::to_string(::getpid()) + ".so");
  std::ofstream(notAModule) << "not a shared library";
  for (const std::string& path : {std::string("/nonexistent/pkcs11-module.so"), notAModule.string(), std::string()}) {
    SCOPED_TRACE(path);
    TCertificateSources store;
    store.Add(std::make_shared<TPkcs11Source>(path, nullptr));
    EXPECT_TRUE(store.Open().empty());
    EXPECT_TRUE(store.Errors().empty());
  }
  fs::remove(notAModule);
}

}  // namespace
}  // namespace kv
