// TTableFields: an IXMLFieldSource for the electronic filing tests, filled from tables of named fields; and
// the libxml2 helpers that validate a built document against an authored schema and read a value back.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "efiling/core/XMLFields.h"

namespace kv::testing {

// An in-memory IXMLFieldSource. Fields live in two maps keyed by the upper-cased name, one for
// form names and one for XML names. Stored texts sit in a separate case-sensitive map, and owned
// child sources are handed out as appendixes. Setters return *this so a test can chain them.
class TTableFields : public IXMLFieldSource {
 public:
  explicit TTableFields(std::string reportID = "TEST") : FReportID(std::move(reportID)) {}

  // A field by name; xmlName (when given) makes it found by XML name too.
  TTableFields& Set(const std::string& name, TXMLFieldValue value, const std::string& xmlName = {}) {
    // Keys are upper-cased here and on every lookup, so "nazwa" and "NAZWA" are one field. Setting
    // the same name again overwrites the earlier value.
    FByName[Upper(name)] = value;
    // The value is copied rather than moved because it goes into both maps. An empty xmlName
    // leaves the XML map untouched.
    if (!xmlName.empty()) FByXML[Upper(xmlName)] = value;
    return *this;
  }
  // A field known by its XML name only.
  TTableFields& X(const std::string& xmlName, TXMLFieldValue value) {
    FByXML[Upper(xmlName)] = std::move(value);
    return *this;
  }
  // Each factory sets Type and only the member that matches it. The other members keep whatever a
  // default-constructed TXMLFieldValue holds.
  static TXMLFieldValue Text(std::string t) {
    TXMLFieldValue v;
    v.Type = TXMLFieldType::String;
    v.Text = std::move(t);
    return v;
  }
  static TXMLFieldValue Cur(double d) {
    TXMLFieldValue v;
    v.Type = TXMLFieldType::Currency;
    v.Number = d;
    return v;
  }
  static TXMLFieldValue Int(int32_t i) {
    TXMLFieldValue v;
    v.Type = TXMLFieldType::Integer;
    v.Integer = i;
    return v;
  }
  static TXMLFieldValue Bool(bool b) {
    TXMLFieldValue v;
    v.Type = TXMLFieldType::Boolean;
    v.Boolean = b;
    return v;
  }
  static TXMLFieldValue Date(TDateTime d) {
    TXMLFieldValue v;
    v.Type = TXMLFieldType::Date;
    v.Date = d;
    return v;
  }

  // Children are held by unique_ptr, so the returned reference and the pointers from Appendixes
  // stay valid while more appendixes are added. They live as long as this object.
  TTableFields& AddAppendix(std::string reportID) {
    FAppendixes.push_back(std::make_unique<TTableFields>(std::move(reportID)));
    return *FAppendixes.back();
  }

  // An index other than -1 is appended in decimal before the lookup; for example, Field("P_", 12)
  // looks up "P_12". A missing key throws an Exception that names the full key.
  TXMLFieldValue Field(std::string_view name, int index = -1) override {
    std::string full(name);
    if (index != -1) full += std::to_string(index);
    auto it = FByName.find(Upper(full));
    if (it == FByName.end()) throw Exception("OXNFormReport.GetField: pole \"" + full + "\" nie istnieje.");
    return it->second;
  }
  // Builds the key the same way as Field, but answers instead of throwing.
  bool HasField(std::string_view name, int index = -1) override {
    std::string full(name);
    if (index != -1) full += std::to_string(index);
    return FByName.count(Upper(full)) > 0;
  }
  bool HasXMLName(std::string_view xmlName) override { return FByXML.count(Upper(std::string(xmlName))) > 0; }
  TXMLFieldValue FieldByXMLName(std::string_view xmlName) override {
    auto it = FByXML.find(Upper(std::string(xmlName)));
    if (it == FByXML.end())
      throw Exception("OXNFormReport.GetFieldByXMLName: pole \"" + std::string(xmlName) + "\" nie istnieje.");
    return it->second;
  }
  // Unlike the field maps, stored texts are matched case-sensitively, and an unknown name yields
  // an empty string.
  std::string StoredValueText(std::string_view name) override {
    auto it = FStored.find(std::string(name));
    return it == FStored.end() ? std::string() : it->second;
  }
  TTableFields& Store(const std::string& name, std::string text) {
    FStored[name] = std::move(text);
    return *this;
  }
  std::string ReportID() override { return FReportID; }
  std::vector<IXMLFieldSource*> Appendixes() override {
    std::vector<IXMLFieldSource*> out;
    for (auto& a : FAppendixes) out.push_back(a.get());
    return out;
  }

 private:
  // Only ASCII a to z are changed; multi-byte UTF-8 letters such as "ż" pass through. Names
  // containing them therefore match only when written in the same case.
  static std::string Upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }
  std::string FReportID;
  std::map<std::string, TXMLFieldValue> FByName, FByXML;
  std::map<std::string, std::string> FStored;
  std::vector<std::unique_ptr<TTableFields>> FAppendixes;
};

// Structured-error callback for ValidateXml. ctx must point to the std::string collecting the
// messages, and each message is appended with no separator.
inline void CollectXmlError(void* ctx, xmlErrorPtr error) {
  if (error != nullptr && error->message != nullptr) *static_cast<std::string*>(ctx) += error->message;
}

// Empty when the document is well-formed and valid against the schema text, else libxml2's messages.
inline std::string ValidateXml(const std::string& xml, const std::string& schemaText) {
  std::string errors;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size()));
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  // Once the xmlSchema exists its parser context is no longer needed, so it is freed straight away
  // on both the success and the failure path.
  xmlSchemaFreeParserCtxt(parser);
  if (schema == nullptr) return "schema does not parse";
  // XML_PARSE_NONET stops libxml2 from fetching anything over the network while reading. "doc.xml"
  // is only the name recorded as the document's URL.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "doc.xml", "UTF-8", XML_PARSE_NONET);
  if (doc == nullptr) {
    xmlSchemaFree(schema);
    return "document is not well-formed";
  }
  xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(valid, CollectXmlError, &errors);
  const int rc = xmlSchemaValidateDoc(valid, doc);
  xmlSchemaFreeValidCtxt(valid);
  xmlFreeDoc(doc);
  xmlSchemaFree(schema);
  // A nonzero result with no collected message, such as a negative internal-error code, still
  // gives a non-empty string, so callers can simply compare with "".
  if (rc != 0 && errors.empty()) errors = "invalid (" + std::to_string(rc) + ")";
  return errors;
}

// The text content of the first element with that local name in the document; "<none>" when absent.
inline std::string ElementText(const std::string& xml, const std::string& localName) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "doc.xml", "UTF-8", XML_PARSE_NONET);
  if (doc == nullptr) return "<not well-formed>";
  std::string result = "<none>";
  // Depth-first walk: each popped node pushes its next sibling and then its first child, so the
  // child is taken first and elements are visited in document order. The first match ends the
  // walk.
  std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
  while (!stack.empty()) {
    xmlNodePtr node = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    // node->name holds the name without its namespace prefix, so "Nazwa" also matches "etd:Nazwa".
    if (node->type == XML_ELEMENT_NODE && localName == reinterpret_cast<const char*>(node->name)) {
      // xmlNodeGetContent returns the text of all descendants with entities decoded, in memory
      // allocated by libxml2, which is why xmlFree follows.
      xmlChar* content = xmlNodeGetContent(node);
      result = reinterpret_cast<const char*>(content);
      xmlFree(content);
      break;
    }
    if (node->next) stack.push_back(node->next);
    if (node->children) stack.push_back(node->children);
  }
  xmlFreeDoc(doc);
  return result;
}

}  // namespace kv::testing
