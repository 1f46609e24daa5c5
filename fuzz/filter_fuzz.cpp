// libFuzzer target for the filter-expression language (database/nodesets): the input is a filter text,
// compiled for a test class with a property of every scalar kind (both case options), dumped, and
// evaluated for two nodes. Any text must compile or end in EDatabaseError, and evaluate or end in a
// kv::Exception subclass, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Currency.h"
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "engine/OXNClass.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNObject.h"
#include "engine/OXNTypes.h"
#include "fuzz/FuzzSetUp.h"
#include "nodesets/FilterEval.h"
#include "nodesets/FilterExpr.h"

namespace kv {
namespace {

enum class TRodzaj : uint16_t { rdA, rdB, rdC };

class TFuzzProbe : public OXNObject {
  OXN_CLASS(TFuzzProbe, OXNObject)

 public:
  std::string FNazwa;
  int32_t FRok = 0;
  Currency FKwota;
  double FCena = 0, FDataVAT = 0, FChwila = 0;
  bool FTak = false;
  TRodzaj FRodzaj = TRodzaj::rdA;
  Variant FZaliczka;

  static void DeclareProperties(OXNProperties<TFuzzProbe>& p) {
    p.Member("Nazwa", &TFuzzProbe::FNazwa);
    p.Member("Rok", &TFuzzProbe::FRok);
    p.Member("Kwota", &TFuzzProbe::FKwota);
    p.Member("Cena", &TFuzzProbe::FCena);
    p.Member("DataVAT", &TFuzzProbe::FDataVAT).As("TDate");
    p.Member("Chwila", &TFuzzProbe::FChwila).As("TDateTime");
    p.Member("Tak", &TFuzzProbe::FTak);
    p.Member("Rodzaj", &TFuzzProbe::FRodzaj).As("TRodzajFuzz");
    p.Member("Zaliczka", &TFuzzProbe::FZaliczka).As("Currency");
  }
};

struct TSetup {
  OXNTypes Types;
  std::unique_ptr<OXNClassInfos> Classes;
  TScopedInstall<OXNTypes*> TypesInstall;
  TScopedInstall<OXNClassInfos*> ClassesInstall;
  const OXNClassInfo* Info = nullptr;
  std::unique_ptr<TFuzzProbe> Empty, Full;  // made once the registries are in place

  TSetup() { FuzzSetUp("the test class and its nodes", [&] { Build(); }); }
  void Build() {
    Classes = std::make_unique<OXNClassInfos>(Types);
    TypesInstall = InstallOXNTypes(&Types);
    ClassesInstall = InstallOXNClassInfos(Classes.get());
    Classes->Add(OXNObject::StaticClass(), 1);
    Types.AddEnum("TRodzajFuzz", {"rdA", "rdB", "rdC"});
    Info = &Classes->Add(TFuzzProbe::StaticClass(), 5901);
    Empty = std::make_unique<TFuzzProbe>();
    Full = std::make_unique<TFuzzProbe>();
    Full->FNazwa = "Łódź Kowalski";
    Full->FRok = 2011;
    Full->FKwota = Currency::FromDouble(1234.5);
    Full->FCena = -0.25;
    Full->FDataVAT = 40603;
    Full->FChwila = 40603.75;
    Full->FTak = true;
    Full->FRodzaj = TRodzaj::rdC;
    Full->FZaliczka = Variant(12.5);
  }
};

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::TSetup setup;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (kv::TFilterOptions options : {kv::TFilterOptions{0}, kv::TFilterOptions{kv::foCaseInsensitive}}) {
    try {
      kv::TExprParser parser(setup.Info, text, options, kv::poExtSyntax);
      (void)kv::DumpFilterData(parser.FilterData());
      for (const kv::TFuzzProbe* node : {setup.Empty.get(), setup.Full.get()}) {
        try {
          (void)kv::FilterEval::Accepts(parser.FilterData(), *node);
        } catch (const kv::Exception&) {
        }
      }
    } catch (const kv::Exception&) {
    }
  }
  return 0;
}
