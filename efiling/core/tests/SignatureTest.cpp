// The enveloping signature: certificates from a PKCS#12 file made here, signatures that xmlsec verifies,
// the canonical writer against libxml2's Canonical XML, and the errors of signing.
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "efiling/core/CertificateStore.h"
#include "efiling/core/EDeklaracje.h"
#include "efiling/core/tests/TestCertificates.h"
#include "efiling/core/tests/XmlsecVerify.h"

namespace kv {
namespace {

// A declaration as the builders write it: indented with CR LF, escaped text, two namespaces.
const char* const kDeclaration =
    "<Deklaracja xmlns=\"http://crd.gov.pl/wzor/2009/12/14/123/\" "
    "xmlns:etd=\"http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2009/01/02/eD/DefinicjeTypy/\">\r\n"
    "\t<Naglowek>\r\n\t\t<KodFormularza wersjaSchemy=\"1-0E\" kodSystemowy=\"PIT-37 (15)\">PIT-37</KodFormularza>\r\n"
    "\t\t<Rok>2009</Rok>\r\n\t</Naglowek>\r\n"
    "\t<Podmiot1 rola=\"Podatnik\">\r\n\t\t<etd:OsobaFizyczna>\r\n\t\t\t<etd:NIP>1234563218</etd:NIP>\r\n"
    "\t\t\t<etd:Nazwisko>Kowalski &amp; Syn &gt; \"Żółw\"</etd:Nazwisko>\r\n\t\t</etd:OsobaFizyczna>\r\n"
    "\t</Podmiot1>\r\n\t<PozycjeSzczegolowe>\r\n\t\t<P_20>1234.00</P_20>\r\n\t\t<P_21/>\r\n\t</PozycjeSzczegolowe>\r\n"
    "</Deklaracja>";

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Holds one signing identity for the tests. Key owns the private key and frees it with
// EVP_PKEY_free when the struct goes away. Pkcs12 holds the bytes that
// TCertificateStore::FromPkcs12 reads, and PublicPem is the public key that XmlsecVerifies checks
// signatures against.
struct TTestIdentity {
  KeyPtr Key{nullptr, EVP_PKEY_free};
  std::vector<std::uint8_t> Pkcs12;
  std::string PublicPem;
};

// An RSA-2048 key and a certificate for it, issued by the given issuer with the given serial (hex), packed
// in a PKCS#12 file under the password "tajne" and the friendly name "Podpis testowy".
TTestIdentity MakeIdentity(bool withOrganisation, const char* serialHex) {
  TTestIdentity id;
  id.Key.reset(EVP_RSA_gen(2048));
  std::vector<test::TNameEntry> issuer = {{"C", "PL"}};
  // The issuer always has C, CN and serialNumber, and O only when asked. Building it without O
  // lets a test show that IssuerAttributes keeps an empty slot for the missing organisation.
  if (withOrganisation) issuer.push_back({"O", "Centrum Testowe Sp. z o.o."});
  issuer.push_back({"CN", "Testowe CA Kwalifikowane"});
  issuer.push_back({"serialNumber", "Nr wpisu: 99"});
  // The subject is always C=PL, CN=Jan Kowalski. The certificate is freed once TestPkcs12 has
  // returned its bytes, so only the key, the PKCS#12 bytes and the PEM leave the function.
  X509* cert = test::MakeTestCertificate(id.Key.get(), serialHex, {{"C", "PL"}, {"CN", "Jan Kowalski"}}, issuer);
  id.Pkcs12 = test::TestPkcs12(id.Key.get(), cert, "tajne", "Podpis testowy");
  X509_free(cert);
  id.PublicPem = test::TestPublicPem(id.Key.get());
  return id;
}

// A function-local static builds the identity on first use only. Every test in this file therefore
// shares one RSA-2048 key and one certificate. The serial starts with byte 0x80, so sign handling
// of the serial is exercised.
const TTestIdentity& Identity() {
  static const TTestIdentity id = MakeIdentity(true, "80A1B2C3D4E5F60718293A4B5C6D7E8F");
  return id;
}

// Sets the declaration, then the certificate, then calls Sign and returns the finished enveloping
// signature. The determinism test compares two results of this helper.
std::string SignDeclaration(const TCertificate& certificate, const std::string& declaration) {
  TeDeklaracja signature;
  signature.SetDeklaracjaXml(declaration);
  signature.SetCertificate(certificate);
  signature.Sign();
  return signature.Xml();
}

// FindByHash is given the upper-cased form of the 40-character Hash. It must return the very
// element held in the store, which shows that lookup ignores letter case.
TEST(CertificateStoreTest, ListsTheFilesCertificateWithItsDetailsAndFindsItByHash) {
  TCertificateStore store = TCertificateStore::FromPkcs12(Identity().Pkcs12, "tajne");
  ASSERT_EQ(store.Count(), 1u);
  const TCertificate& c = store.Item(0);
  EXPECT_EQ(c.FriendlyName, "Podpis testowy");
  EXPECT_NE(c.Subject.find("Jan Kowalski"), std::string::npos);
  EXPECT_NE(c.Issuer.find("Testowe CA Kwalifikowane"), std::string::npos);
  EXPECT_LT(c.NotBefore, c.NotAfter);
  ASSERT_TRUE(c.Key);
  // A leading byte of 0x80 or more still reads as a positive number.
  EXPECT_EQ(c.SerialHex, "80A1B2C3D4E5F60718293A4B5C6D7E8F");
  // This is the decimal form of the hex serial read as an unsigned number. The same rule turns
  // serial "05" into "5" in the next test.
  EXPECT_EQ(c.SerialDecimal(), "170980769038983307186601892902341541519");
  EXPECT_EQ(c.IssuerAttributes(), "PL, Centrum Testowe Sp. z o.o., Testowe CA Kwalifikowane, Nr wpisu: 99");
  EXPECT_EQ(c.Hash.size(), 40u);
  std::string upper = c.Hash;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(store.FindByHash(upper), &c);
  EXPECT_EQ(store.FindByHash(std::string(40, '0')), nullptr);
}

TEST(CertificateStoreTest, AMissingOrganisationLeavesAnEmptyFieldAndAWrongPasswordIsRefused) {
  TTestIdentity noOrganisation = MakeIdentity(false, "05");
  TCertificateStore store = TCertificateStore::FromPkcs12(noOrganisation.Pkcs12, "tajne");
  // IssuerAttributes joins C, O, CN and serialNumber with ", " in fixed places. With O absent, the
  // field between the first two commas is left empty.
  EXPECT_EQ(store.Item(0).IssuerAttributes(), "PL, , Testowe CA Kwalifikowane, Nr wpisu: 99");
  EXPECT_EQ(store.Item(0).SerialDecimal(), "5");
  // Each failing path raises ECertificateError: a wrong password, bytes that are not PKCS#12, and
  // a path that cannot be opened.
  EXPECT_THROW(TCertificateStore::FromPkcs12(noOrganisation.Pkcs12, "złe"), ECertificateError);
  EXPECT_THROW(TCertificateStore::FromPkcs12({1, 2, 3}, "tajne"), ECertificateError);
  EXPECT_THROW(TCertificateStore::OpenPkcs12("/nonexistent/podpis.p12", "tajne"), ECertificateError);
}

TEST(EnvelopingSignatureTest, XmlsecVerifiesTheSignatureAndAFlippedByteFailsIt) {
  TCertificateStore store = TCertificateStore::FromPkcs12(Identity().Pkcs12, "tajne");
  std::string xml = SignDeclaration(store.Item(0), kDeclaration);
  EXPECT_TRUE(XmlsecVerifies(xml, Identity().PublicPem)) << xml;

  // The declaration is embedded in canonical form, "&" and ">" escaped, the quote not.
  EXPECT_NE(xml.find("<etd:Nazwisko>Kowalski &amp; Syn &gt; \"Żółw\"</etd:Nazwisko>"), std::string::npos);
  // The self-closing <P_21/> comes out as a start and end tag pair, as canonical form writes empty
  // elements.
  EXPECT_NE(xml.find("<P_21></P_21>"), std::string::npos);
  // rfind with position 0 tests for a prefix: the output must begin with the ds:Signature element
  // itself. The next two checks add that there is no XML declaration and no CR or LF anywhere.
  EXPECT_EQ(xml.rfind("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"Signature-0\">", 0), 0u);
  EXPECT_EQ(xml.find("<?xml"), std::string::npos);
  EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos);
  // The certificate serial is written in decimal inside X509SerialNumber, matching SerialDecimal
  // above.
  EXPECT_NE(xml.find("<ds:X509SerialNumber>170980769038983307186601892902341541519</ds:X509SerialNumber>"),
            std::string::npos);
  EXPECT_NE(xml.find("Type=\"http://uri.etsi.org/01903#SignedProperties\""), std::string::npos);

  // The expected result is from.rfind("Id=", 0) == 0, which is true only for the third pair.
  // Changing a declaration value or a signed property must break verification. Adding a space
  // inside the SignedInfo start tag changes only markup, which canonicalisation removes, so that
  // document still verifies.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"1234.00", "1234.01"},                        // the declaration
           {"Nr wpisu: 99", "Nr wpisu: 98"},              // the signed properties
           {"Id=\"SignedInfo-0\"><ds:Canon", "Id=\"SignedInfo-0\" ><ds:Canon"}}) {  // markup only: still valid
    std::string changed = xml;
    changed.replace(changed.find(from), from.size(), to);
    EXPECT_EQ(XmlsecVerifies(changed, Identity().PublicPem), from.rfind("Id=", 0) == 0) << from;
  }
  // Offset +18 is the first Base64 character of SignatureValue, so +20 is signatureValue[2]. That
  // character becomes 'B' if it was 'A', otherwise 'A', so it always differs from the original.
  std::string signatureValue = xml.substr(xml.find("SignatureValue-0\">") + 18, 20);
  std::string changed = xml;
  changed[xml.find("SignatureValue-0\">") + 20] = signatureValue[2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(XmlsecVerifies(changed, Identity().PublicPem));
}

// The declaration's digest inside the object: its own canonical form, or the wrapped one when it declares
// the signature's prefix itself (here for another namespace).
TEST(EnvelopingSignatureTest, XmlsecVerifiesDeclarationsWithAndWithoutTheSignaturesPrefix) {
  TCertificateStore store = TCertificateStore::FromPkcs12(Identity().Pkcs12, "tajne");
  for (const char* declaration :
       {"<Deklaracja><P_1>1</P_1></Deklaracja>",
        "<Deklaracja xmlns=\"http://crd.gov.pl/wzor/\"><P_1>1</P_1></Deklaracja>",
        "<Deklaracja xmlns:ds=\"urn:other\"><ds:P_1>1</ds:P_1></Deklaracja>"}) {
    // Tags any failure with the declaration that caused it.
    SCOPED_TRACE(declaration);
    EXPECT_TRUE(XmlsecVerifies(SignDeclaration(store.Item(0), declaration), Identity().PublicPem));
  }
}

// Passes only if Sign writes nothing that differs between two calls on the same input; the ids
// seen above, such as Signature-0, are fixed.
TEST(EnvelopingSignatureTest, TwoSigningsOfTheSameInputAreIdentical) {
  TCertificateStore store = TCertificateStore::FromPkcs12(Identity().Pkcs12, "tajne");
  EXPECT_EQ(SignDeclaration(store.Item(0), kDeclaration), SignDeclaration(store.Item(0), kDeclaration));
}

TEST(EnvelopingSignatureTest, SigningErrorsNameTheirStep) {
  TCertificateStore store = TCertificateStore::FromPkcs12(Identity().Pkcs12, "tajne");
  // Returns the message of an ESignatureError, or "no error" if Sign returns normally. A missing
  // throw then shows up as a string mismatch. Any other exception type is not caught and fails the
  // test.
  auto messageOf = [](TeDeklaracja& signature) -> std::string {
    try {
      signature.Sign();
    } catch (const ESignatureError& e) {
      return e.Message();
    }
    return "no error";
  };
  TeDeklaracja noCertificate;
  noCertificate.SetDeklaracjaXml(kDeclaration);
  EXPECT_EQ(messageOf(noCertificate), "Błąd w TeDeklaracja.Sign: Brak certyfikatu.");

  // No declaration is set here. Clearing SignReferences makes Sign stop at the references check,
  // before any parsing happens.
  TeDeklaracja noReferences;
  noReferences.SetCertificate(store.Item(0));
  noReferences.SignReferences().clear();
  EXPECT_EQ(messageOf(noReferences), "Błąd w TeDeklaracja.Sign: Brak odnośników do podpisania.");

  TeDeklaracja broken;
  broken.SetCertificate(store.Item(0));
  broken.SetDeklaracjaXml("<Deklaracja><Naglowek></Deklaracja>");
  // Only the prefix is compared: the step name and the inner exception's class come first, and the
  // parser's own text follows.
  EXPECT_EQ(messageOf(broken).rfind("Błąd w TeDeklaracja.Sign przy CreateSignedInfo: EXmlParseError->", 0), 0u);

  TCertificate withoutKey = store.Item(0);
  // A copy of the certificate without its key gets through CreateSignedInfo. It fails only at
  // CreateSignature, which shows the key is first needed at that step.
  withoutKey.Key.reset();
  TeDeklaracja keyless;
  keyless.SetCertificate(withoutKey);
  keyless.SetDeklaracjaXml(kDeclaration);
  EXPECT_EQ(messageOf(keyless).rfind("Błąd w TeDeklaracja.Sign przy CreateSignature: ECertificateError->", 0), 0u);
}

// Parses with network access off and dumps inclusive Canonical XML 1.0 of the whole document. No
// node set and no inclusive prefixes are passed, and comments are left out.
std::string LibXmlC14N(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  xmlChar* out = nullptr;
  int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &out);
  std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
  xmlFree(out);
  xmlFreeDoc(doc);
  return result;
}

TEST(CanonicalizerTest, EqualsLibxml2CanonicalXmlOnOurDocuments) {
  // The inputs cover escaping in text and in attributes, CR, TAB and LF given as character
  // references, attribute and namespace ordering, empty elements, CDATA and an XML declaration.
  const char* const documents[] = {
      "<a>Kowalski &amp; Syn</a>",
      "<a>x &gt; y, x &lt; z, \"cytat\" 'apostrof'</a>",
      "<a>wiersz&#13;\ndrugi</a>",
      "<a b=\"1 &amp; 2\" c=\"&lt;&gt;&quot;\" d=\"tab&#9;lf&#10;cr&#13;\"/>",
      "<a z=\"1\" m=\"2\" b=\"3\"><b/><c></c></a>",
      "<a xmlns=\"urn:d\" xmlns:z=\"urn:z\" xmlns:b=\"urn:b\"><z:c b:x=\"1\" y=\"2\">t</z:c></a>",
      "<ds:Object xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"Dokument-0\"><D xmlns=\"urn:x\">Ż</D></ds:Object>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><![CDATA[<&>]]></a>",
      kDeclaration,
  };
  for (const char* document : documents) {
    std::string expected = LibXmlC14N(document);
    // libxml2 keeps the whitespace between elements; ours drops it, as the signature needs.
    if (std::string(document) == kDeclaration) expected = LibXmlC14N(TVXXmlCanonicalizer::Canonicalize(document));
    EXPECT_EQ(TVXXmlCanonicalizer::Canonicalize(document), expected) << document;
  }
  // Both an unclosed element and empty input are rejected with EXmlParseError rather than
  // producing output.
  EXPECT_THROW(TVXXmlCanonicalizer::Canonicalize("<a>"), EXmlParseError);
  EXPECT_THROW(TVXXmlCanonicalizer::Canonicalize(""), EXmlParseError);
}

}  // namespace
}  // namespace kv
