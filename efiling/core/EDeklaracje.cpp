/*
 * Builds and signs an enveloping XAdES signature as a libxml2 tree, and writes its canonical text
 * with its own writer. The constructor lays out the ds:Signature skeleton and keeps pointers to
 * its parts. Sign then fills those parts in a fixed order: the SignedInfo references hold digests
 * of the signed properties and of the declaration, and the signature value covers the canonical
 * SignedInfo. Xml canonicalises the whole tree and puts the declaration's canonical form, kept by
 * CreateSignedInfo, in place of the document object's text.
 */
#include "efiling/core/EDeklaracje.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kv {
namespace {

constexpr const char* kDsNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kXadesNs = "http://uri.etsi.org/01903/v1.3.2#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr const char* kSignedPropertiesType = "http://uri.etsi.org/01903#SignedProperties";
constexpr const char* kPlaceholder = "RYWWDZQOYK_OLYIO_472";

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Maps a null libxml2 string to an empty string, so callers never test for null.
std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// A prefixed name as written in markup; a node without a namespace, or in a default namespace,
// keeps its bare local name.
std::string QualifiedName(const xmlChar* name, const xmlNs* ns) {
  if (ns && ns->prefix) return Text(ns->prefix) + ":" + Text(name);
  return Text(name);
}

// Text escaping of Canonical XML: quotes stay literal, and a carriage return becomes a character
// reference so it survives a later parse.
void EscapeText(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
}

// Attribute values also escape the quote and the tab, line feed and carriage return, which an
// attribute parser would turn into spaces; '>' stays literal here.
std::string EscapeAttribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

// Also true for an empty view, so an empty text node writes nothing.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Appends the canonical text of node and its subtree. Only the namespaces declared on the nodes
// themselves (nsDef) are written, so a prefix declared only on an ancestor comes out undeclared.
void WriteNode(const xmlNode* node, std::string& out) {
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    std::string_view text = node->content ? reinterpret_cast<const char*>(node->content) : "";
    if (!IsBlank(text)) EscapeText(text, out);
    return;
  }
  if (node->type != XML_ELEMENT_NODE) return;  // comments and processing instructions are not in our documents
  std::string name = QualifiedName(node->name, node->ns);
  // Namespace declarations by prefix (the default one first), then attributes by namespace name and local
  // name, those without a namespace first: the order of Canonical XML.
  std::vector<std::pair<std::string, std::string>> namespaces;
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> attributes;
  // Keyed by prefix; the default declaration has an empty prefix and sorts first, e.g. xmlns
  // before xmlns:ds before xmlns:xades.
  for (const xmlNs* ns = node->nsDef; ns; ns = ns->next)
    namespaces.emplace_back(Text(ns->prefix), (ns->prefix ? "xmlns:" + Text(ns->prefix) : std::string("xmlns")) +
                                                  "=\"" + EscapeAttribute(Text(ns->href)) + "\"");
  // Keyed by (namespace URI, local name); unprefixed attributes have an empty URI and sort first,
  // so a Reference's Id, Type and URI come out in that order.
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
    attributes.push_back({{a->ns ? Text(a->ns->href) : std::string(), Text(a->name)},
                          QualifiedName(a->name, a->ns) + "=\"" + EscapeAttribute(Text(value)) + "\""});
    xmlFree(value);
  }
  std::sort(namespaces.begin(), namespaces.end());
  std::sort(attributes.begin(), attributes.end());
  out += '<';
  out += name;
  for (const auto& n : namespaces) out += ' ' + n.second;
  for (const auto& a : attributes) out += ' ' + a.second;
  out += '>';
  // Children follow in document order; an element without children still gets a separate end tag,
  // never the self-closing form.
  for (const xmlNode* child = node->children; child; child = child->next) WriteNode(child, out);
  out += "</" + name + ">";
}

// Deleter so the parsed document is freed on every path out of Canonicalize.
struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Base64 of the SHA-1 digest of the bytes, the form used in every DigestValue here.
std::string Base64Of(std::string_view bytes) {
  return Base64(Sha1(bytes));
}

// Appends an empty element as the last child of parent, so the order of Child calls is the order
// of the elements in the output.
xmlNode* Child(xmlNode* parent, xmlNs* ns, const char* name) { return xmlNewChild(parent, ns, X(name), nullptr); }

// Derived classes are tested before Exception, since each of them is also an Exception and would
// otherwise be reported as one.
const char* ClassName(const std::exception& error) {
  if (dynamic_cast<const EXmlParseError*>(&error)) return "EXmlParseError";
  if (dynamic_cast<const ECertificateError*>(&error)) return "ECertificateError";
  if (dynamic_cast<const ESignatureError*>(&error)) return "ESignatureError";
  if (dynamic_cast<const Exception*>(&error)) return "Exception";
  return "std::exception";
}

}  // namespace

std::string TVXXmlCanonicalizer::Canonicalize(std::string_view text) {
  // A context of its own, so the parser's last error can be read for the message after a failed
  // parse.
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw EXmlParseError("out of memory");
  // NONET keeps the parser off the network; NOWARNING and NOERROR stop libxml2 from printing,
  // since the reason is read from the context instead.
  std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                                         "UTF-8", XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR));
  if (!doc) {
    std::string reason = ctxt->lastError.message ? ctxt->lastError.message : "XML parse error";
    while (!reason.empty() && static_cast<unsigned char>(reason.back()) < 33) reason.pop_back();
    xmlFreeParserCtxt(ctxt);
    throw EXmlParseError(reason);
  }
  xmlFreeParserCtxt(ctxt);
  // Takes the last top-level node, so a leading comment or processing instruction is passed over.
  const xmlNode* last = doc->last;
  if (!last) throw EXmlParseError("Document is empty");
  std::string out;
  WriteNode(last, out);
  return out;
}

std::string TVXXmlCanonicalizer::Canonicalize(const xmlNode* node) {
  std::string out;
  WriteNode(node, out);
  return out;
}

// Children are added in this order: SignedInfo, SignatureValue, KeyInfo, the Object with the
// qualifying properties, then the Object that holds the declaration.
TeDeklaracja::TeDeklaracja() : FDOM(xmlNewDoc(X("1.0"))) {
  FSignature = xmlNewDocNode(FDOM, nullptr, X("Signature"), nullptr);
  xmlSetNs(FSignature, xmlNewNs(FSignature, X(kDsNs), X("ds")));
  xmlDocSetRootElement(FDOM, FSignature);
  xmlSetProp(FSignature, X("Id"), X("Signature-0"));
  xmlNs* ds = FSignature->ns;

  FSignedInfo = Child(FSignature, nullptr, "SignedInfo");
  // SignedInfo, SignedProperties and the document Object each declare their prefixes on
  // themselves, so the canonical text of each subtree alone carries its declarations, as the
  // digests and the signature need.
  xmlSetNs(FSignedInfo, xmlNewNs(FSignedInfo, X(kDsNs), X("ds")));
  xmlSetProp(FSignedInfo, X("Id"), X("SignedInfo-0"));
  FSignatureValue = Child(FSignature, ds, "SignatureValue");
  xmlSetProp(FSignatureValue, X("Id"), X("SignatureValue-0"));
  FKeyInfo = Child(FSignature, ds, "KeyInfo");
  xmlSetProp(FKeyInfo, X("Id"), X("KeyInfo-0"));
  xmlNode* object = Child(FSignature, ds, "Object");
  xmlNode* qualifying = xmlNewChild(object, nullptr, X("QualifyingProperties"), nullptr);
  xmlSetNs(qualifying, xmlNewNs(qualifying, X(kXadesNs), X("xades")));
  xmlSetProp(qualifying, X("Target"), X("#Signature-0"));
  FSignedProperties = xmlNewChild(qualifying, nullptr, X("SignedProperties"), nullptr);
  xmlNewNs(FSignedProperties, X(kDsNs), X("ds"));
  xmlSetNs(FSignedProperties, xmlNewNs(FSignedProperties, X(kXadesNs), X("xades")));
  xmlSetProp(FSignedProperties, X("Id"), X("SignedProperties-0"));
  FDocument = Child(FSignature, nullptr, "Object");
  xmlSetNs(FDocument, xmlNewNs(FDocument, X(kDsNs), X("ds")));
  xmlSetProp(FDocument, X("Id"), X("Dokument-0"));
  // The document Object holds only this text while the tree is built; Xml swaps it for the
  // declaration's canonical markup, which added here as content would be escaped.
  xmlNodeAddContent(FDocument, X(kPlaceholder));
}

// The document owns every node, so all the member node pointers die with it; that is why copying
// is deleted.
TeDeklaracja::~TeDeklaracja() { xmlFreeDoc(FDOM); }

void TeDeklaracja::Sign() {
  if (FSignReferences.empty()) throw ESignatureError("Błąd w TeDeklaracja.Sign: Brak odnośników do podpisania.");
  if (!FHasCertificate) throw ESignatureError("Błąd w TeDeklaracja.Sign: Brak certyfikatu.");
  if (FSigned) throw ESignatureError("Błąd w TeDeklaracja.Sign: Dokument został już podpisany.");
  // Set before the steps run, so a Sign that fails partway also refuses a second call on the same
  // object.
  FSigned = true;
  struct Step {
    const char* name;
    void (TeDeklaracja::*run)();
  };
  // The order is needed: SignedInfo digests the finished SignedProperties, the signature covers
  // the finished SignedInfo, and KeyInfo comes last because nothing signed depends on it.
  const Step steps[] = {{"CreateSignedProperties", &TeDeklaracja::CreateSignedProperties},
                        {"CreateSignedInfo", &TeDeklaracja::CreateSignedInfo},
                        {"CreateSignature", &TeDeklaracja::CreateSignature},
                        {"CreateKeyInfo", &TeDeklaracja::CreateKeyInfo}};
  for (const Step& step : steps) {
    try {
      (this->*step.run)();
    } catch (const std::exception& error) {
      // The error is thrown again with the step's name and the original class, e.g. "... przy
      // CreateSignature: ECertificateError->" followed by its message.
      throw ESignatureError(std::string("Błąd w TeDeklaracja.Sign przy ") + step.name + ": " + ClassName(error) +
                            "->" + error.what());
    }
  }
}

void TeDeklaracja::CreateSignedProperties() {
  xmlNs* xades = FSignedProperties->ns;
  // Finds the ds declaration that the constructor placed on FSignedProperties next to xades.
  xmlNs* ds = xmlSearchNsByHref(FDOM, FSignedProperties, X(kDsNs));
  xmlNode* cert = Child(Child(Child(FSignedProperties, xades, "SignedSignatureProperties"), xades, "SigningCertificate"),
                        xades, "Cert");
  xmlNode* digest = Child(cert, xades, "CertDigest");
  xmlSetProp(Child(digest, ds, "DigestMethod"), X("Algorithm"), X(kSha1));
  // The certificate digest is taken over its DER bytes.
  std::string der(FCertificate.Der.begin(), FCertificate.Der.end());
  xmlNodeAddContent(Child(digest, ds, "DigestValue"), X(Base64Of(der).c_str()));
  xmlNode* serial = Child(cert, xades, "IssuerSerial");
  xmlNodeAddContent(Child(serial, ds, "X509IssuerName"), X(FCertificate.IssuerAttributes().c_str()));
  xmlNodeAddContent(Child(serial, ds, "X509SerialNumber"), X(FCertificate.SerialDecimal().c_str()));
}

void TeDeklaracja::CreateSignedInfo() {
  xmlNs* ds = FSignedInfo->ns;
  xmlSetProp(Child(FSignedInfo, ds, "CanonicalizationMethod"), X("Algorithm"), X(kC14N));
  xmlSetProp(Child(FSignedInfo, ds, "SignatureMethod"), X("Algorithm"), X(kRsaSha1));
  for (const std::string& id : FSignReferences) {
    xmlNode* reference = Child(FSignedInfo, ds, "Reference");
    std::string digest;
    // Any id that begins with "SignedProperties" digests the properties subtree; every other id is
    // taken to be the declaration's object.
    if (id.compare(0, 16, "SignedProperties") == 0) {
      xmlSetProp(reference, X("Id"), X("SignedProperties-Reference0"));
      xmlSetProp(reference, X("Type"), X(kSignedPropertiesType));
      digest = Base64Of(TVXXmlCanonicalizer::Canonicalize(FSignedProperties));
    } else {
      // Kept for Xml, which embeds this form of the declaration.
      FDeklaracjaXmlCanonicalBezObject = TVXXmlCanonicalizer::Canonicalize(FDeklaracjaXml);
      // Inside the object the declaration's canonical form is its own, as long as it does not declare the
      // object's prefix itself (then the wrapped document is canonicalised as a whole).
      const std::string open = std::string("<ds:Object xmlns:ds=\"") + kDsNs + "\" Id=\"" + id + "\">";
      if (FDeklaracjaXmlCanonicalBezObject.find("xmlns:ds=") == std::string::npos)
        FDeklaracjaXmlCanonical = open + FDeklaracjaXmlCanonicalBezObject + "</ds:Object>";
      else
        FDeklaracjaXmlCanonical = TVXXmlCanonicalizer::Canonicalize(open + FDeklaracjaXml + "</ds:Object>");
      digest = Base64Of(FDeklaracjaXmlCanonical);
    }
    // The URI is "#" plus the id, e.g. "#SignedProperties-0".
    xmlSetProp(reference, X("URI"), X(("#" + id).c_str()));
    xmlSetProp(Child(reference, ds, "DigestMethod"), X("Algorithm"), X(kSha1));
    xmlNodeAddContent(Child(reference, ds, "DigestValue"), X(digest.c_str()));
  }
}

void TeDeklaracja::CreateSignature() {
  // The value is computed over the canonical text of the now complete SignedInfo.
  std::vector<std::uint8_t> value = GetSignatureValue(FCertificate, TVXXmlCanonicalizer::Canonicalize(FSignedInfo));
  xmlNodeAddContent(FSignatureValue, X(Base64(value).c_str()));
}

void TeDeklaracja::CreateKeyInfo() {
  xmlNode* data = Child(FKeyInfo, FKeyInfo->ns, "X509Data");
  // The whole certificate, as Base64 of its DER bytes.
  xmlNodeAddContent(Child(data, FKeyInfo->ns, "X509Certificate"), X(Base64(FCertificate.Der).c_str()));
}

std::string TeDeklaracja::Xml() const {
  std::string xml = TVXXmlCanonicalizer::Canonicalize(FSignature);
  // Only the first occurrence is replaced, and the declaration's canonical text goes in unescaped,
  // as markup inside the document Object.
  std::size_t at = xml.find(kPlaceholder);
  if (at != std::string::npos) xml.replace(at, std::string_view(kPlaceholder).size(), FDeklaracjaXmlCanonicalBezObject);
  return xml;
}

}  // namespace kv
