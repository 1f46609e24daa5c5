// Signing a declaration of 1 MB with an RSA-2048 key in the enveloping XAdES-BES signature (TeDeklaracja),
// beside libxmlsec1 (its OpenSSL back end) called in this process, signing an enveloping signature template
// that holds the same declaration, with the same key and certificate. Both sides are handed the text and give
// back the signed document's text; each loads its key once, before the pairs. Each pair's result is the
// digest of the declaration's reference, which both sides compute over the same canonical ds:Object.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "efiling/core/CertificateStore.h"
#include "efiling/core/EDeklaracje.h"
#include "efiling/core/tests/TestCertificates.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const char* const kDsNs = "http://www.w3.org/2000/09/xmldsig#";

// A declaration of about 1 MB as the builders write it, without whitespace-only text between elements
// (the canonical writer drops such text and xmlsec keeps it, so both sides digest the same bytes).
std::string Declaration() {
  std::string xml = "<Deklaracja xmlns=\"http://crd.gov.pl/wzor/2011/12/19/731/\" "
                    "xmlns:etd=\"http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2011/06/21/eD/DefinicjeTypy/\">"
                    "<Naglowek><KodFormularza kodSystemowy=\"PIT-37 (18)\">PIT-37</KodFormularza><Rok>2011</Rok>"
                    "</Naglowek><PozycjeSzczegolowe>";
  for (int i = 0; xml.size() < (1u << 20); ++i)
    xml += "<P_" + std::to_string(i) + " opis=\"Kowalski &amp; Syn &gt; &quot;Żółw&quot;\">" +
           std::to_string(i * 37 % 100000) + ".00</P_" + std::to_string(i) + ">";
  xml += "</PozycjeSzczegolowe></Deklaracja>";
  return xml;
}

struct TSigner {
  fs::path Folder, Key, Cert;
  TCertificate Certificate;
  std::string Xml, Template;
  xmlSecKeyPtr PeerKey = nullptr;

  TSigner() {
    Folder = fs::temp_directory_path() / ("kv-efiling-bench-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
    Key = Folder / "key.pem";
    Cert = Folder / "cert.pem";
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = test::MakeTestCertificate(key, "1092", {{"CN", "Jan Kowalski"}});  // serial 4242
    FILE* file = std::fopen(Key.c_str(), "w");
    PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
    file = std::fopen(Cert.c_str(), "w");
    PEM_write_X509(file, cert);
    std::fclose(file);
    const std::vector<std::uint8_t> bytes = test::TestPkcs12(key, cert, "x", "Jan Kowalski");
    X509_free(cert);
    EVP_PKEY_free(key);
    Certificate = TCertificateStore::FromPkcs12(bytes, "x").Item(0);
    Xml = Declaration();
    std::ostringstream text;
    text << "<ds:Signature xmlns:ds=\"" << kDsNs << "\" Id=\"Signature-0\"><ds:SignedInfo>"
                            << "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                            << "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
                            << "<ds:Reference URI=\"#Dokument-0\"><ds:DigestMethod "
                            << "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue/></ds:Reference>"
                            << "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/>"
                            << "</ds:X509Data></ds:KeyInfo><ds:Object Id=\"Dokument-0\">" << Xml
                            << "</ds:Object></ds:Signature>";
    Template = text.str();
    xmlSecInit();
    xmlSecOpenSSLAppInit(nullptr);
    xmlSecOpenSSLInit();
    PeerKey = xmlSecOpenSSLAppKeyLoad(Key.c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
    if (!PeerKey || xmlSecOpenSSLAppKeyCertLoad(PeerKey, Cert.c_str(), xmlSecKeyDataFormatPem) != 0)
      throw std::runtime_error("signing_bench: xmlsec could not load the key");
  }
  ~TSigner() {
    xmlSecKeyDestroy(PeerKey);
    xmlSecOpenSSLShutdown();
    xmlSecOpenSSLAppShutdown();
    xmlSecShutdown();
    std::error_code error;
    fs::remove_all(Folder, error);
  }

  std::string Ours() const {
    TeDeklaracja signature;
    signature.SetCertificate(Certificate);
    signature.SetDeklaracjaXml(Xml);
    signature.Sign();
    return signature.Xml();
  }

  // The template's text parsed, its Id attributes registered (as xmlsec1's --id-attr does), signed with the
  // loaded key and written back to text.
  std::string Peer() const {
    xmlDocPtr doc = xmlReadMemory(Template.data(), static_cast<int>(Template.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc) return {};
    xmlNodePtr root = xmlDocGetRootElement(doc);
    const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
    xmlSecAddIDs(doc, root, ids);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = xmlSecKeyDuplicate(PeerKey);
    std::string signedXml;
    if (ctx->signKey && xmlSecDSigCtxSign(ctx, root) == 0) {
      xmlChar* bytes = nullptr;
      int size = 0;
      xmlDocDumpMemory(doc, &bytes, &size);
      signedXml.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
      xmlFree(bytes);
    }
    xmlSecDSigCtxDestroy(ctx);
    xmlFreeDoc(doc);
    return signedXml;
  }
};

// The digest of the declaration's reference in a signature's markup; empty when there is none.
std::string DocumentDigest(const std::string& xml) {
  const size_t reference = xml.find("URI=\"#Dokument-0\"");
  if (reference == std::string::npos) return {};
  const size_t start = xml.find("DigestValue>", reference);
  const size_t end = xml.find("</", start);
  return start == std::string::npos ? std::string() : xml.substr(start + 12, end - start - 12);
}

void BM_Sign1MBDeclarationRSA2048_VsLibxmlsec1(benchmark::State& state) {
  static const TSigner signer;
  std::string ours, peer;
  bench::RunPaired(state, {"libxmlsec1 (OpenSSL) in this process, key loaded once", "in memory"},
                   bench::Side([&] { ours = signer.Ours(); }, [&] { return DocumentDigest(ours); }),
                   bench::Side([&] { peer = signer.Peer(); }, [&] { return DocumentDigest(peer); }));
  state.counters["declaration_bytes"] = static_cast<double>(signer.Xml.size());
  state.counters["signature_bytes"] = static_cast<double>(ours.size());
}
BENCHMARK(BM_Sign1MBDeclarationRSA2048_VsLibxmlsec1)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv
