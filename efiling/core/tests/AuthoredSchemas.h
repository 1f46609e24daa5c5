// Authored schemas of the tax authority's layout (one tag per line) for the electronic filing tests and the
// filing benchmark: a declaration whose header and person blocks are open and whose positions are given,
// and the fixed statement texts; with them the fields of the test forms that fill the header and the
// taxpayer's block, and a filled form of them. The official schemas are not available; these have their
// shape.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "definitions/FormField.h"
#include "filled/FormReportData.h"
#include "forms/tests/TestFields.h"

namespace kv::testing {

// A declaration schema of the authority's layout (one tag per line): the header and the person blocks are
// open, the positions are the given element lines, then the statements, optional attachments and the
// authorisation block of another namespace.
inline std::string DeclarationSchema(const std::string& ns, const std::string& positions,
                                     const std::string& statements) {
  const std::string open =
      "<xsd:complexType>\n<xsd:sequence>\n"
      "<xsd:any namespace=\"##any\" processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>\n"
      "</xsd:sequence>\n";
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
  if (!ns.empty())
    s += " xmlns=\"" + ns + "\" xmlns:etd=\"http://example.org/etd/\" targetNamespace=\"" + ns +
         "\" elementFormDefault=\"qualified\"";
  s += ">\n";
  s += "<xsd:simpleType name=\"TKwotaC\">\n<xsd:restriction base=\"xsd:integer\"/>\n</xsd:simpleType>\n"
       "<xsd:simpleType name=\"TKwota2\">\n<xsd:restriction base=\"xsd:decimal\"/>\n</xsd:simpleType>\n"
       "<xsd:simpleType name=\"TTekstowy\">\n<xsd:restriction base=\"xsd:string\"/>\n</xsd:simpleType>\n"
       "<xsd:element name=\"Deklaracja\">\n<xsd:complexType>\n<xsd:sequence>\n";
  s += "<xsd:element name=\"Naglowek\">\n" + open + "</xsd:complexType>\n</xsd:element>\n";
  for (const char* podmiot : {"Podmiot1", "Podmiot2"}) {
    s += std::string("<xsd:element name=\"") + podmiot + "\" minOccurs=\"0\">\n" + open +
         "<xsd:attribute name=\"rola\" type=\"xsd:string\"/>\n<xsd:attribute name=\"poz\" type=\"xsd:string\"/>\n"
         "</xsd:complexType>\n</xsd:element>\n";
  }
  s += "<xsd:element name=\"PozycjeSzczegolowe\">\n<xsd:complexType>\n<xsd:sequence>\n" + positions +
       "</xsd:sequence>\n</xsd:complexType>\n</xsd:element>\n";
  s += statements;
  s += "<xsd:element name=\"Zalaczniki\" minOccurs=\"0\">\n" + open + "</xsd:complexType>\n</xsd:element>\n";
  s += "<xsd:any namespace=\"##other\" processContents=\"skip\" minOccurs=\"0\"/>\n";
  s += "</xsd:sequence>\n</xsd:complexType>\n</xsd:element>\n</xsd:schema>\n";
  return s;
}

inline std::string Statement(const std::string& name, const std::string& text) {
  return "<xsd:element name=\"" + name +
         "\">\n<xsd:simpleType>\n<xsd:restriction base=\"xsd:string\">\n<xsd:enumeration value=\"" + text +
         "\"/>\n</xsd:restriction>\n</xsd:simpleType>\n</xsd:element>\n";
}

// One field of a test form: its name, its XML name (empty: found by name only) and its type.
struct TFieldRow {
  const char* Name;
  const char* XMLName;
  uint8_t Type;
};

// The declaration's own fields: the year, the purpose, the spouse's marks and the short NIP marks.
inline constexpr TFieldRow kDeclarationHeaderFields[] = {
    {"Rok", "Rok", kFieldTypeInteger},
    {"Zlozenie", "CelZlozenia.Zlozenie", kFieldTypeBoolean},
    {"Korekta", "CelZlozenia.Korekta", kFieldTypeBoolean},
    {"Malzonek1", "6.2", kFieldTypeBoolean},
    {"Malzonek2", "6.3", kFieldTypeBoolean},
    {"NipSkr1", "", kFieldTypeBoolean},
    {"NipSkr2", "", kFieldTypeBoolean},
};

// The taxpayer's fields.
inline constexpr TFieldRow kTaxpayerFields[] = {
    {"NIP", "Podatnik.NIP", kFieldTypeString},
    {"PESEL", "Podatnik.PESEL", kFieldTypeString},
    {"Imie", "Podatnik.ImiePierwsze", kFieldTypeString},
    {"Nazwisko", "Podatnik.Nazwisko", kFieldTypeString},
    {"DataUrodzenia", "Podatnik.DataUrodzenia", kFieldTypeDate},
    {"Wojewodztwo", "Podatnik.Wojewodztwo", kFieldTypeString},
    {"Powiat", "Podatnik.Powiat", kFieldTypeString},
    {"Gmina", "Podatnik.Gmina", kFieldTypeString},
    {"Ulica", "Podatnik.Ulica", kFieldTypeString},
    {"NrDomu", "Podatnik.NrDomu", kFieldTypeString},
    {"NrLokalu", "Podatnik.NrLokalu", kFieldTypeString},
    {"Miejscowosc", "Podatnik.Miejscowosc", kFieldTypeString},
    {"KodPocztowy", "Podatnik.KodPocztowy", kFieldTypeString},
    {"Poczta", "Podatnik.Poczta", kFieldTypeString},
};

// A filled form of the definition reportID with the fields a PIT-37 (17) without spouse reads: the header's,
// the taxpayer's, "CertRezyd" and the positions 29 (amount) and 31 (text). Empty: the caller fills it.
inline std::unique_ptr<OXNFormReportData> MakeDeclarationTestForm(IFormCatalogue& catalogue,
                                                                  const std::string& reportID) {
  OXNFormDefinition definition;
  definition.Header.ReportID = reportID;
  OXNFormDef& page = definition.AddPage();
  const auto add = [&page](const TFieldRow& row) {
    test::AddStoredField(page, row.Name, row.Type).XMLName = row.XMLName;
  };
  for (const TFieldRow& row : kDeclarationHeaderFields) add(row);
  add({"CertRezyd", "", kFieldTypeInteger});
  for (const TFieldRow& row : kTaxpayerFields) add(row);
  add({"P29", "29", kFieldTypeCurrency});
  add({"P31", "31", kFieldTypeString});
  return test::LoadedForm(definition, &catalogue);
}

}  // namespace kv::testing
