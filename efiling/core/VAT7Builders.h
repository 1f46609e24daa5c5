// The VAT-7 family of declaration builders: TVAT7_XMLBuilder writes the one body of all six versions (the
// correction checks, header, taxpayer, positions by the schema walk, statements and the VAT-ZT, VAT-ZZ and
// ORD-ZU attachments); each version class sets its header values and schema file. Registered by
// RegisterXMLBuilders (HandWrittenBuilders.h); used by the sending window.
#pragma once

#include <string>

#include "efiling/core/DeclarationXMLBuilder.h"

namespace kv {

// The version values of one VAT-7 class.
struct TVAT7Version {
  const char* KodFormularza;
  const char* KodSystemowy;
  const char* Wariant;
  const char* WersjaSchemy;  // "" for none
  const char* PlikSchemy;
};

class TVAT7_XMLBuilder : public TDeklaracja_XMLBuilder {
 public:
  // Every VAT-7 version may only be filed with a qualified signature.
  TVAT7_XMLBuilder(IXMLFieldSource& form, const TVAT7Version& version);
  void InitValues() override;
  void WriteBody() override;

 private:
  TVAT7Version FVersion;
  std::string FSchemaFile;
};

// The six registered versions, in registration order: their class names and values.
struct TVAT7Class {
  const char* ClassName;
  TVAT7Version Version;
};
extern const TVAT7Class kVAT7Classes[6];

}  // namespace kv
