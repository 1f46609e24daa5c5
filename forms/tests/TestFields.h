// The stored field of a test definition's page: the forms library's test helpers (FormsFixture.h) and the
// declaration builders' test definitions (builders/tests/BuilderDefinitions.h, also used by the builders'
// benchmark) fill their pages with it. Without gtest.
#pragma once

#include <cstdint>
#include <string>

#include "definitions/FormDef.h"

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

}  // namespace kv::test
