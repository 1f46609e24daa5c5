// The stored field of a test definition's page and the filled form of a test definition: the forms
// library's test helpers (FormsFixture.h), the declaration builders' test definitions
// (builders/tests/BuilderDefinitions.h, also used by the builders' benchmark), the PIT wizard's and the
// e-filing tests and their benchmarks build their forms with them. Without gtest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/Streams.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"

namespace kv::test {

// Adds a field to the page: stored, precision 2, indexed in the order of adding.
inline OXNFormField& AddStoredField(OXNFormDef& page, const std::string& name, uint8_t type) {
  OXNFormField& f = page.AddField();
  f.Name = name;
  f.FieldType = type;
  f.Stored = true;
  f.Precision = 2;
  f.Index = page.FieldCount() - 1;
  return f;
}

// The catalogue of forms without appendices: every appendix asked for is missing.
struct TNoAppendixCatalogue : IFormCatalogue {
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view, std::string_view, OXNFormReportData&) override {
    return nullptr;
  }
};

// A filled form of Definition, stored and loaded back as a form file is, made through Catalogue (its
// appendices) as Owner's appendix with Tag, or as a main form without an owner.
inline std::unique_ptr<OXNFormReportData> LoadedForm(OXNFormDefinition& definition, IFormCatalogue* catalogue,
                                                     OXNFormReportData* owner = nullptr, std::string tag = {}) {
  TMemoryStream stream;
  definition.SaveToStream(stream);
  auto form = std::make_unique<OXNFormReportData>(catalogue, owner, std::move(tag));
  form->LoadDefinition(std::make_unique<TMemoryStream>(stream.Bytes()));
  return form;
}

}  // namespace kv::test
