// Minimal definition files for the declaration builders' tests and benchmark: written from a list of
// fields, allowed-appendix lines and a script text (by default one that mentions "UpdateForm", so the filled
// form's builder hook runs), and the fields of a VAT return version taken from the family's list of the
// names its builder reads and writes. Used by BuildersFixture.h and bench/builders_bench.cpp.
#pragma once

#include <string>
#include <vector>

#include "builders/VAT7Builders.h"
#include "definitions/FormDefinition.h"
#include "forms/tests/TestFields.h"

namespace kv::test {

// One field of a minimal definition.
struct TBuilderTestField {
  std::string Name;
  uint8_t Type = kFieldTypeCurrency;
};

// The script of every builder test definition: it mentions UpdateForm, so the form asks its builder.
inline constexpr const char* kUpdatingScript = "procedure UpdateForm; begin end;";

// Writes a definition of one page holding the fields (stored, precision 2), the allowed-appendix lines
// ("ReportID;MaxCount;InstanceDesc;InstanceTag"), the script and the form version.
inline void WriteBuilderDefinition(const std::string& fileName, const std::string& reportID,
                                   const std::vector<TBuilderTestField>& fields,
                                   const std::vector<std::string>& appendixLines = {},
                                   const std::string& script = kUpdatingScript, uint16_t reportVersion = 1) {
  OXNFormDefinition d;
  d.Header.ReportID = reportID;
  d.Header.FamilyID = reportID;
  d.Header.ReportVersion = reportVersion;
  d.Header.ReportVersionString = std::to_string(d.Header.ReportVersion);
  d.Header.ReportSymbol = reportID;
  d.Header.ReportModifiedDate = 1;
  d.Header.ReportCategory = "FIRMA";
  d.Header.ReportDescription = "Formularz " + reportID;
  for (size_t i = 0; i < appendixLines.size(); ++i)
    d.AllowedAppendixesText += (i ? "\r\n" : "") + appendixLines[i];
  d.AllowedAppendixes = ParseAllowedAppendixes(d.AllowedAppendixesText);
  d.Code = script;
  OXNFormDef& page = d.AddPage();
  for (const TBuilderTestField& tf : fields) AddStoredField(page, tf.Name, tf.Type);
  d.SaveToFile(fileName);
}

// The fields of a VAT return version from the family's list: the period fields as integers, the rest as
// currency; the fields written only where they exist are left out unless asked for; Drop leaves one out.
inline std::vector<TBuilderTestField> VAT7Fields(const TVAT7Version& version, bool withOptional,
                                                 const std::string& drop = {}) {
  const TBuilderFieldNames names = VAT7FieldNames(version);
  std::vector<TBuilderTestField> fields;
  for (const std::string& n : names.Reads) fields.push_back({n, kFieldTypeInteger});
  for (const std::string& n : names.Writes) fields.push_back({n});
  if (withOptional)
    for (const std::string& n : names.WritesWhereExist) fields.push_back({n});
  for (const std::string& n : names.ReadsFromStored) fields.push_back({n});
  std::erase_if(fields, [&](const TBuilderTestField& f) { return f.Name == drop; });
  return fields;
}

}  // namespace kv::test
