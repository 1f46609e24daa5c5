// The builders of the annual PIT declarations (PIT-28, PIT-36, PIT-36L, PIT-37, PIT-38, PIT-39), of PIT-4R and
// of PIT-11: one body per family, each version described by a row of values (header, schema file, namespaces,
// signature, content checks, person blocks, statements, attachments). Registered by RegisterXMLBuilders
// (HandWrittenBuilders.h); used by the sending window.
#pragma once

#include <string>

#include "efiling/core/DeclarationXMLBuilder.h"

namespace kv {

// The values of one annual PIT version. Checks and Zalaczniki are lists separated by spaces: the checks by
// their codes (DeclarationBuilders.cpp), the attachments by ReportID, "*" after one meaning every such
// attachment rather than the first.
struct TAnnualPITVersion {
  const char* KodFormularza;
  const char* KodSystemowy;
  const char* Wariant;
  const char* KodPodatku;
  const char* WersjaSchemy;  // "" for none
  const char* PlikSchemy;
  bool Namespaces;  // AddNamespaces and PeselLubNIP
  bool Signed;      // QualifiedSignRequired
  const char* Checks;
  int CelPoz;
  const char* Podmiot1;
  const char* Podmiot2;  // "" for none
  bool TwoPouczenia;     // Pouczenie1 and Pouczenie2 in place of Pouczenie
  const char* Zalaczniki;
};

class TAnnualPIT_XMLBuilder : public TDeklaracja_XMLBuilder {
 public:
  TAnnualPIT_XMLBuilder(IXMLFieldSource& form, const TAnnualPITVersion& version);
  void InitValues() override;
  void WriteBody() override;

 private:
  // The first failing check's message; empty when all pass.
  std::string FailedCheck();
  bool Ticked(std::string_view xmlName);
  TAnnualPITVersion FVersion;
};

// PIT-4R and PIT-11 (the payer's declarations).
enum class TPayerKind : uint8_t { PIT4R, PIT11 };
struct TPayerVersion {
  TPayerKind Kind;
  const char* KodFormularza;
  const char* KodSystemowy;
  const char* Wariant;
  const char* KodPodatku;
  const char* RodzajZobowiazania;
  const char* WersjaSchemy;
  const char* PlikSchemy;
  bool Namespaces;
  int CelPoz;
  int DataOdPole, DataDoPole;  // 0: no period positions
  bool BezOkresu;              // the period dates are cleared
  const char* Podmiot2;        // PIT-11: the employee's opening line
};

class TPayer_XMLBuilder : public TDeklaracja_XMLBuilder {
 public:
  // Every PIT-4R and PIT-11 version may only be filed with a qualified signature.
  TPayer_XMLBuilder(IXMLFieldSource& form, const TPayerVersion& version);
  void InitValues() override;
  void WriteBody() override;

 private:
  TPayerVersion FVersion;
};

// The registered versions with their class names, in registration order within each family.
struct TAnnualPITClass {
  const char* ClassName;
  TAnnualPITVersion Version;
};
extern const TAnnualPITClass kAnnualPITClasses[18];
struct TPayerClass {
  const char* ClassName;
  TPayerVersion Version;
};
extern const TPayerClass kPayerClasses[5];

}  // namespace kv
