// The enveloping XAdES-BES signature of a filed declaration (`TeDeklaracja`): a ds:Signature whose
// ds:Object carries the declaration in canonical form, with signed properties binding the signer's
// certificate, RSA-SHA1 over the canonical SignedInfo; and the canonical writer (`TVXXmlCanonicalizer`)
// that the digests are computed over. Used by the sending window; certificates come from CertificateStore.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"
#include "efiling/core/CertificateStore.h"

typedef struct _xmlNode xmlNode;
typedef struct _xmlDoc xmlDoc;

namespace kv {

// A text that is not well-formed XML; the message is the parser's reason.
class EXmlParseError : public Exception {
 public:
  using Exception::Exception;
};

class ESignatureError : public Exception {
 public:
  using Exception::Exception;
};

// Canonical XML 1.0 (without comments) of our documents: whitespace-only text dropped, text and attribute
// values escaped as the recommendation prescribes, namespace declarations (the default one first) before the
// attributes, each group sorted, empty elements as start and end tag pairs.
class TVXXmlCanonicalizer {
 public:
  // The canonical text (UTF-8) of the document's last top-level node.
  static std::string Canonicalize(std::string_view text);
  // The canonical text of an element as it stands, with the namespaces declared on its own nodes.
  static std::string Canonicalize(const xmlNode* node);
};

class TeDeklaracja {
 public:
  TeDeklaracja();
  ~TeDeklaracja();
  TeDeklaracja(const TeDeklaracja&) = delete;
  TeDeklaracja& operator=(const TeDeklaracja&) = delete;

  // The declaration as built, without an XML declaration.
  void SetDeklaracjaXml(std::string xml) { FDeklaracjaXml = std::move(xml); }
  const std::string& DeklaracjaXml() const { return FDeklaracjaXml; }
  // The signer; the object keeps its own copy.
  void SetCertificate(const TCertificate& certificate) { FCertificate = certificate; FHasCertificate = true; }
  std::vector<std::string>& SignReferences() { return FSignReferences; }
  const std::string& DeklaracjaXmlCanonical() const { return FDeklaracjaXmlCanonical; }

  // Fills the signature; raises ESignatureError with the failing step's prefix. An object signs once.
  void Sign();
  // The signature's markup with the declaration embedded in canonical form.
  std::string Xml() const;

 private:
  void CreateSignedProperties();
  void CreateSignedInfo();
  void CreateSignature();
  void CreateKeyInfo();

  xmlDoc* FDOM = nullptr;
  std::vector<std::string> FSignReferences{"SignedProperties-0", "Dokument-0"};
  xmlNode* FSignature = nullptr;
  xmlNode* FSignedInfo = nullptr;
  xmlNode* FSignatureValue = nullptr;
  xmlNode* FKeyInfo = nullptr;
  xmlNode* FSignedProperties = nullptr;
  xmlNode* FDocument = nullptr;
  TCertificate FCertificate;
  bool FHasCertificate = false;
  bool FSigned = false;
  std::string FDeklaracjaXml;
  std::string FDeklaracjaXmlCanonical;
  std::string FDeklaracjaXmlCanonicalBezObject;
};

}  // namespace kv
