// Class registration and the object model: field tables, storage keys, defaults, typed access by name,
// storage key and index, text conversion, comparison and the standard setter.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"

namespace kv {
namespace {

using test::ErrorOf;

// The ordinals 0 to 2 match the identifiers rA, rB, rC registered for TRodzajProby in SetUp.
enum class TRodzaj : uint16_t { rA, rB, rC };

// One property of every scalar type, a calculated one, an accessor pair, a family and two collections.
class TProbe : public OXNObject {
  OXN_CLASS(TProbe, OXNObject)

 public:
  int32_t FLiczba = 0;
  uint32_t FBezZnaku = 0;
  double FKwotaD = 0;
  bool FFlaga = false;
  Currency FKwota;
  double FChwila = 0, FDzien = 0, FGodzina = 0;
  int64_t FDuza = 0;
  uint16_t FSlowo = 0;
  int16_t FMala = 0;
  std::string FNazwa;
  TRodzaj FRodzaj = TRodzaj::rA;
  // Each of the twelve elements is declared as its own property, M1 to M12.
  int32_t FMiesiace[12] = {};
  // The collections receive their owner, so a change inside them reports as a change of their
  // property.
  TGUIDCollection FDzieci{this};
  TNodeRefCollection FPowiazane{this};
  std::vector<std::string> Log;

  std::string GetOpis() const { return "opis " + FNazwa; }
  // Drops the first five characters, the length of the "opis " prefix that GetOpis adds. For
  // example, "opis Kot" stores "Kot".
  void SetOpis(std::string v) { FNazwa = v.substr(5); }
  int32_t GetPodwojna() const { return FLiczba * 2; }
  // Quarter i sums months 3i to 3i+2. For example, i = 1 sums FMiesiace[3..5], which are M4 to M6.
  int32_t GetKwartal(int i) const { return FMiesiace[i * 3] + FMiesiace[i * 3 + 1] + FMiesiace[i * 3 + 2]; }

  // Both hooks only log their calls, for the setter test.
  void BeginEdit(bool) override { Log.push_back("edit"); }
  void FieldChanged(const std::string& name) override { Log.push_back("changed " + name); }

  // Declaration order is field order. Desc "a:b:c" fills the display name, category and
  // autocomplete set. Desc "Nazwa" fills only the display name.
  static void DeclareProperties(OXNProperties<TProbe>& p) {
    p.Member("Liczba", &TProbe::FLiczba).Alias("L").Desc("Liczba:Dane:Liczby").Default(7);
    p.Member("BezZnaku", &TProbe::FBezZnaku);
    p.Member("KwotaD", &TProbe::FKwotaD).Alias("KD").Default(1.5);
    p.Member("Flaga", &TProbe::FFlaga).Default(true);
    p.Member("Kwota", &TProbe::FKwota).Alias("K");
    // As picks a registered type name, so these doubles become a date-time, a date and a time.
    p.Member("Chwila", &TProbe::FChwila).As("TDateTime");
    p.Member("Dzien", &TProbe::FDzien).As("TDate");
    p.Member("Godzina", &TProbe::FGodzina).As("TTime");
    p.Member("Duza", &TProbe::FDuza);
    p.Member("Slowo", &TProbe::FSlowo).Default(uint16_t{3});
    p.Member("Mala", &TProbe::FMala);
    p.Member("Nazwa", &TProbe::FNazwa).Alias("N").Desc("Nazwa").Default("bez nazwy");
    p.Member("Rodzaj", &TProbe::FRodzaj).As("TRodzajProby");
    for (int m = 0; m < 12; ++m) p.Member("M" + std::to_string(m + 1), &TProbe::FMiesiace, m);
    p.Member("Dzieci", &TProbe::FDzieci);
    p.Member("Powiazane", &TProbe::FPowiazane);
    // Getter and setter with NotStored give a writable property that is not saved and is marked
    // calculated.
    p.Property("Opis", &TProbe::GetOpis, &TProbe::SetOpis).NotStored();
    // A getter alone makes the property read-only and unsaved, but not calculated.
    p.Property("Podwojna", &TProbe::GetPodwojna);
    // Each Q property passes its own index 0 to 3 to GetKwartal.
    for (int q = 0; q < 4; ++q) p.Indexed("Q" + std::to_string(q + 1), q, &TProbe::GetKwartal);
  }
};

class TProbeChild : public TProbe {
  OXN_CLASS(TProbeChild, TProbe)

 public:
  std::string FDodatek;
  static void DeclareProperties(OXNProperties<TProbeChild>& p) { p.Member("Dodatek", &TProbeChild::FDodatek).Alias("D"); }
};

// Leaves its inherited fields without storage keys.
class TProbeBare : public TProbe {
  OXN_CLASS(TProbeBare, TProbe)

 public:
  // kSkipInheritedAliases leaves the inherited fields without their storage keys, while their
  // defaults still come from TProbe.
  static constexpr bool kSkipInheritedAliases = true;
};

class ObjectModel : public test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // Value 0 gets its description through the chained call. The other two get theirs through a
    // fresh lookup, which must return the same enum.
    FTypes->AddEnum("TRodzajProby", {"rA", "rB", "rC"}).AddDesc(0, "Pierwszy");
    FTypes->GetEnumInfo("TRodzajProby").AddDesc(1, "Drugi");
    FTypes->GetEnumInfo("TRodzajProby").AddDesc(2, "Trzeci");
    // TProbe is registered as 5001 in every test. The other classes are added only where needed.
    FClasses->Add(TProbe::StaticClass(), 5001);
  }
};

TEST_F(ObjectModel, FieldTableFollowsTheDeclarationsInheritedFirst) {
  FClasses->Add(TProbeChild::StaticClass(), 5002);
  const OXNClassInfo& info = FClasses->GetClassInfo(TProbeChild::StaticClass(), false);
  // 34 = 13 scalars + 12 months + 2 collections + Opis + Podwojna + 4 quarters from TProbe, plus
  // Dodatek.
  ASSERT_EQ(info.FieldCount(), 34);
  EXPECT_EQ(info.GetFieldDef(0).Name, "Liczba");
  EXPECT_EQ(info.GetFieldDef(33).Name, "Dodatek");
  EXPECT_EQ(info.GetFieldDef(33).Alias, "D");
  EXPECT_EQ(info.GetFieldDef(0).Alias, "L");  // inherited keys come with the parent's hooks
  EXPECT_EQ(info.ClassID(), 5002);
  EXPECT_EQ(info.SQLTableName(), "TProbeChild");

  struct Row {
    const char* name;
    TFieldType type;
    bool dontSave, readOnly, calculated, direct;
  } rows[] = {
      {"Liczba", ftInteger, false, false, false, true},  {"BezZnaku", ftCardinal, false, false, false, true},
      {"KwotaD", ftDouble, false, false, false, true},   {"Flaga", ftBoolean, false, false, false, true},
      {"Kwota", ftCurrency, false, false, false, true},  {"Chwila", ftDateTime, false, false, false, true},
      {"Dzien", ftDate, false, false, false, true},      {"Godzina", ftTime, false, false, false, true},
      {"Duza", ftInt64, false, false, false, true},      {"Slowo", ftWord, false, false, false, true},
      {"Mala", ftSmallInt, false, false, false, true},   {"Nazwa", ftAnsiString, false, false, false, true},
      {"Rodzaj", ftEnum, false, false, false, true},     {"M5", ftInteger, false, false, false, true},
      {"Dzieci", ftGUIDCollection, false, true, false, true},
      {"Powiazane", ftNodeRefCollection, false, true, false, true},
      {"Opis", ftAnsiString, true, false, true, false},  // writable, not stored: calculated
      {"Podwojna", ftInteger, true, true, false, false},  // read-only scalar: not saved
      {"Q2", ftInteger, true, true, false, false},
  };
  for (const Row& r : rows) {
    const OXNObjectFieldDef* d = info.GetFieldDef(r.name);
    ASSERT_TRUE(d) << r.name;
    EXPECT_EQ(d->FieldType, r.type) << r.name;
    EXPECT_EQ(d->DontSave, r.dontSave) << r.name;
    EXPECT_EQ(d->ReadOnly, r.readOnly) << r.name;
    EXPECT_EQ(d->Calculated, r.calculated) << r.name;
    // Members bound to a data member have a positive offset. Properties served by functions do
    // not.
    EXPECT_EQ(d->Offset > 0, r.direct) << r.name;
  }
  EXPECT_TRUE(info.HasCalculatedFields());
}

TEST_F(ObjectModel, CaptionsCategoriesAndDefaults) {
  const OXNClassInfo& info = FClasses->GetClassInfo(TProbe::StaticClass(), false);
  // The storage key "L" finds the same definition as "Liczba".
  const OXNObjectFieldDef& liczba = *info.GetFieldDef("L");
  EXPECT_EQ(liczba.DisplayName, "Liczba");
  EXPECT_EQ(liczba.Category, "Dane");
  EXPECT_EQ(liczba.AutoCompleteSet, "Liczby");
  EXPECT_TRUE(liczba.HasDefaultVal);
  EXPECT_EQ(liczba.DefaultInteger, 7);
  EXPECT_EQ(info.GetFieldDef("Nazwa")->DisplayName, "Nazwa");
  EXPECT_EQ(info.GetFieldDef("Nazwa")->Category, "");
  EXPECT_EQ(info.GetFieldDef("Nazwa")->DefaultString, "bez nazwy");
  EXPECT_EQ(info.GetFieldDef("KwotaD")->DefaultDouble, 1.5);
  EXPECT_TRUE(info.GetFieldDef("Flaga")->DefaultBoolean);
  EXPECT_EQ(info.GetFieldDef("Slowo")->DefaultWord, 3);
  EXPECT_FALSE(info.GetFieldDef("Duza")->HasDefaultVal);
  EXPECT_EQ(info.GetAlias("Kwota"), "K");
  // GetAlias maps a name to its key only. A key passed in finds nothing and returns empty.
  EXPECT_EQ(info.GetAlias("K"), "");  // aliases are not searched
  // ErrorOf returns the text raised by the call, or "no error" when nothing is raised, as checked
  // at the end of the next test.
  EXPECT_EQ(ErrorOf([&] { info.GetFieldDef(""); }), "OXNClassInfo.GetFieldDef: nazwa właściwości nie może być pusta.");

  FClasses->Add(TProbeBare::StaticClass(), 5003);
  const OXNClassInfo& bare = FClasses->GetClassInfo(TProbeBare::StaticClass(), false);
  EXPECT_EQ(bare.GetFieldDef("Liczba")->Alias, "");
  EXPECT_EQ(bare.GetFieldDef("L"), nullptr);
  // Defaults still come from the parent.
  EXPECT_TRUE(bare.GetFieldDef("Liczba")->HasDefaultVal);  // defaults still come from the parent
}

TEST_F(ObjectModel, RegistrationRefusals) {
  const std::string dup = "OXNClassInfos.Add: klasa 'TProbe' jest już zarejestrowana lub ClassID nie jest unikalny.";
  // A second registration of a class, or a reused ID, raises the same text.
  EXPECT_EQ(ErrorOf([&] { FClasses->Add(TProbe::StaticClass(), 6000); }), dup);
  EXPECT_EQ(ErrorOf([&] { FClasses->Add(TProbeChild::StaticClass(), 5001); }),
            "OXNClassInfos.Add: klasa 'TProbeChild' jest już zarejestrowana lub ClassID nie jest unikalny.");
  // Id 0 may be shared.
  FClasses->Add(TProbeChild::StaticClass(), 0);
  // ID 0 may repeat. A lookup by 0 returns the first class registered with it, TProbeChild.
  FClasses->Add(TProbeBare::StaticClass(), 0);
  EXPECT_EQ(&FClasses->GetClassInfo(0).Class(), &TProbeChild::StaticClass());
  EXPECT_EQ(&FClasses->GetClass(5001), &TProbe::StaticClass());
  EXPECT_EQ(&FClasses->GetClass("TProbeBare"), &TProbeBare::StaticClass());
  // Class names are matched case-sensitively, unlike the type names tested below.
  EXPECT_EQ(ErrorOf([&] { FClasses->GetClassInfo("tprobe"); }), "OXNClassInfos.GetClassInfo: class tprobe not found");
  EXPECT_EQ(ErrorOf([&] { FClasses->GetClassInfo(77); }), "OXNClassInfos.GetClassInfo: class not found, ID: 77");
  EXPECT_EQ(ErrorOf([&] { FClasses->GetClassInfo(TProbe::StaticClass(), false); }), "no error");
}

// A class whose property has a type nobody registered.
struct TUnknown : OXNField {
  // kTypeName is the name looked up in the type registry. "TNieznany" is never registered, so
  // registration fails.
  static constexpr const char* kTypeName = "TNieznany";
  using OXNField::OXNField;
};
class TProbeUnknownType : public OXNObject {
  OXN_CLASS(TProbeUnknownType, OXNObject)

 public:
  TUnknown FX{this};
  static void DeclareProperties(OXNProperties<TProbeUnknownType>& p) { p.Member("X", &TProbeUnknownType::FX); }
};

class TProbeBadAlias : public OXNObject {
  OXN_CLASS(TProbeBadAlias, OXNObject)

 public:
  int32_t FA = 0, FB = 0;
  // Mode selects which misuse DefineAliases commits. -1 matches no case, so the final registration
  // succeeds.
  static inline int Mode = 0;
  static void DeclareProperties(OXNProperties<TProbeBadAlias>& p) {
    p.Member("A", &TProbeBadAlias::FA);
    p.Member("B", &TProbeBadAlias::FB);
  }
  static void DefineAliases(OXNClassInfo& ci) {
    switch (Mode) {
      case 0: ci.AddAlias("A", "B"); break;          // another field's name
      case 1: ci.AddAlias("A", "ł"); break;          // one character above 127
      case 2: ci.AddAliasAndDesc("A", "ł", "x"); break;
      case 3: ci.AddAlias("A", "x"); ci.AddAlias("A", "y"); break;
      case 4: ci.AddAlias("C", "x"); break;
      case 5: ci.AddAliasAndDesc("A", "B", "x"); break;
    }
  }
};

TEST_F(ObjectModel, UnknownTypesAndBadAliasesAreRefused) {
  EXPECT_EQ(ErrorOf([&] { FClasses->Add(TProbeUnknownType::StaticClass(), 5100); }), "OXNTypes.GetType: type not found.");
  // A failed Add leaves nothing behind. The loop below relies on this, since each attempt reuses
  // ID 5200 without reaching the duplicate error.
  EXPECT_EQ(FClasses->FindClassInfo(TProbeUnknownType::StaticClass()), nullptr);  // nothing registered
  const char* expected[] = {
      "OXNClassInfo.AddAlias: alias has been defined or alias is equal to the name of one of the properties: "
      "TProbeBadAlias.\"B\"",
      "OXNClassInfo.AddAlias: jednoznakowy alias nie może być większy niż 127",
      "OXNClassInfo.AddAlias: jednoznakowy alias nie może być większy niż 127",
      "OXNClassInfo.AddAlias: property has alias already.",
      "OXNClassInfo.AddAlias: property not found.",
      "OXNClassInfo.AddAliasAndDesc: alias has been defined or alias is equal to the name of one of the "
      "properties: TProbeBadAlias.\"B\"",
  };
  for (int v = 0; v < 6; ++v) {
    TProbeBadAlias::Mode = v;
    EXPECT_EQ(ErrorOf([&] { FClasses->Add(TProbeBadAlias::StaticClass(), 5200); }), expected[v]) << v;
  }
  TProbeBadAlias::Mode = -1;
  FClasses->Add(TProbeBadAlias::StaticClass(), 5200);
}

TEST_F(ObjectModel, TypedAccessByNameStorageKeyAndIndex) {
  TProbe p;
  p.SetInteger("Liczba", 5);
  EXPECT_EQ(p.GetInteger("L"), 5);
  // Index 0 is Liczba, the first field declared.
  EXPECT_EQ(p.GetInteger(0), 5);
  p.SetDouble("KD", 2.25);
  EXPECT_EQ(p.FKwotaD, 2.25);
  // Currency keeps four decimals, so a scaled value of 123456 reads back as 12.3456.
  p.SetCurrency("Kwota", Currency::FromScaled(123456));
  EXPECT_EQ(p.FKwota.Value, 123456);
  EXPECT_EQ(p.GetCurrency("K").Value, 123456);
  EXPECT_DOUBLE_EQ(p.GetDouble("Kwota"), 12.3456);
  p.SetBoolean("Flaga", true);
  EXPECT_TRUE(p.GetBoolean(p.GetFieldIndex("Flaga")));
  p.SetInt64("Duza", int64_t{1} << 40);
  EXPECT_EQ(p.GetInt64("Duza"), int64_t{1} << 40);
  p.SetWord("Slowo", 65535);
  p.SetSmallInt("Mala", -3);
  EXPECT_EQ(p.GetWord("Slowo"), 65535);
  EXPECT_EQ(p.GetSmallInt("Mala"), -3);
  // Dates are stored as day serial numbers.
  p.SetDate("Dzien", 45351);
  EXPECT_EQ(p.GetDate("Dzien"), 45351);
  // SetEnum takes the ordinal, so 2 selects rC.
  p.SetEnum("Rodzaj", 2);
  EXPECT_EQ(p.FRodzaj, TRodzaj::rC);
  p.SetAnsiString("N", "Żółw");
  EXPECT_EQ(p.GetAnsiString("Nazwa"), "Żółw");
  for (int m = 1; m <= 12; ++m) p.SetInteger("M" + std::to_string(m), m);
  EXPECT_EQ(p.FMiesiace[11], 12);
  // Q1 adds M1 to M3, which hold 1, 2 and 3 after the loop.
  EXPECT_EQ(p.GetInteger("Q1"), 1 + 2 + 3);
  EXPECT_EQ(p.GetInteger("Q4"), 10 + 11 + 12);
  // FLiczba is still 5, so the doubled value reads 10.
  EXPECT_EQ(p.GetInteger("Podwojna"), 10);
  // The setter strips "opis ", and the getter adds it back.
  p.SetAnsiString("Opis", "opis Kot");
  EXPECT_EQ(p.FNazwa, "Kot");
  EXPECT_EQ(p.GetAnsiString("Opis"), "opis Kot");
  p.FDzieci.Add(NewGuid());
  EXPECT_EQ(p.GetGUIDCollection("Dzieci").Count(), 1);
  EXPECT_EQ(&p.GetNodeRefCollection("Powiazane"), &p.FPowiazane);
  EXPECT_EQ(p.GetFieldType("Q3"), ftInteger);
  EXPECT_EQ(p.GetFieldType(p.GetFieldIndex("Nazwa")), ftAnsiString);
}

TEST_F(ObjectModel, AccessorErrorTexts) {
  TProbe p;
  // FieldCount is the first index past the end. -1 is refused as well.
  const int past = p.FieldCount();
  struct Case {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { p.GetInteger("x"); }, "TNode.GetInteger: pole nie istnieje"},
      {[&] { p.SetInteger("x", 1); }, "TNode.SetInteger: pole nie istnieje"},
      {[&] { p.SetInteger(past, 1); }, "TNode.SetInteger: indeks poza zakresem"},
      {[&] { p.GetWord("x"); }, "TNode.GetWord: pole nie istnieje."},
      {[&] { p.SetWord(past, 1); }, "TNode.SetWord: indeks poza zakresem."},
      {[&] { p.SetSmallInt(-1, 1); }, "TNode.SetSmallInt: indeks poza zakresem."},
      {[&] { p.GetEnum("x"); }, "TNode.GetEnum: pole nie istnieje."},
      {[&] { p.SetDouble(past, 1); }, "TNode.SetDouble: indeks poza zakresem"},
      {[&] { p.SetDate("x", 1); }, "TNode.SetDouble: pole nie istnieje"},
      {[&] { p.GetDateTime("x"); }, "TNode.GetDateTime: pole nie istnieje"},
      {[&] { p.GetDate("x"); }, "TNode.GetDate: field \"x\" not found"},
      {[&] { p.GetTime("x"); }, "TNode.GetTime: pole nie istnieje"},
      {[&] { p.GetCurrency("x"); }, "TNode.GetCurrency: pole nie istnieje."},
      {[&] { p.SetInt64(past, 1); }, "TNode.SetInt64: indeks poza zakresem"},
      {[&] { p.GetAnsiString("x"); }, "TNode.GetAnsiString: pole x nie istnieje"},
      {[&] { p.SetAnsiString(past, ""); }, "TNode.SetAnsiString: indeks poza zakresem"},
      {[&] { p.GetGUIDCollection("x"); }, "TNode.GetGUIDCollection: pole nie istnieje."},
      {[&] { p.GetNodeRefCollection(past); }, "TNode.GetNodeRefCollection: indeks poza zakresem."},
      {[&] { p.GetVariant("x"); }, "TNode.GetVariant: pole nie istnieje."},
      {[&] { p.GetFieldValue(past); }, "TNode.GetFieldValue: indeks poza zakresem."},
      {[&] { p.GetAsAnsiString("x"); }, "OXNObject.GetAsAnsiString: field \"x\" not found."},
      {[&] { p.GetAsAnsiString(past); }, "TNode.GetAsAnsiString: indeks poza zakresem."},
      {[&] { p.SetAsAnsiString("x", ""); }, "TNode.SetAsAnsiString: pole nie istnieje."},
      {[&] { p.SetAsAnsiString(past, ""); }, "TNode.SetAsAnsiString: indeks poza zakresem."},
      {[&] { p.GetInteger(""); }, "OXNObject.GetFieldIndex: property name can't be empty AnsiString."},
      {[&] { p.GetFieldDef("x"); }, "TNode.GetFieldDef: pole nie istnieje."},
      {[&] { p.GetFieldType(past); }, "TNode.GetFieldType: indeks poza zakresem"},
      {[&] { p.GetFieldType("x"); }, "TNode.GetFieldDef: pole x nie istnieje"},
      {[&] { p.GetFieldValue("L"); }, "OXNObject.GetFieldValue: nieznana właściwość L."},
  };
  // Each text must match exactly, trailing period included, because the accessors word their
  // errors differently.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.text);
  EXPECT_THROW(p.SetInteger("Podwojna", 1), OXNException);  // read-only
  EXPECT_THROW(p.GetInteger("Nazwa"), OXNException);        // a text is no integer
}

TEST_F(ObjectModel, TextConversionBothWays) {
  TProbe p;
  struct Case {
    const char* field;
    const char* text;
    const char* back;
  } cases[] = {
      {"Liczba", " -1 234,5", "-1234"}, {"Liczba", "(12)", "12"},     {"Liczba", "", "0"},
      {"Slowo", "65535", "65535"},      {"Mala", "-7,9", "-7"},        {"BezZnaku", "4000000000", "4000000000"},
      {"Duza", "-9000000000", "-9000000000"},
      {"KwotaD", "1 234,5", "1 234,50"}, {"Flaga", "1", "1"},         {"Flaga", "true", "0"},
      {"Flaga", "0", "0"},              {"Flaga", "", "0"},
      {"Kwota", "1234567,891", "1 234 567,89"},                        {"Kwota", "-0,5", "-0,50"},
      {"Dzien", "2024-02-29", "2024-02-29"},
      {"Chwila", "2024-02-29 13:45:10", "2024-02-29 13:45:10"},        {"Godzina", "13:45", "13:45:00"},
      {"Nazwa", "Łódź", "Łódź"},         {"Rodzaj", "Drugi", "Drugi"},
  };
  // Spaces are dropped, the comma is the decimal mark, and integers truncate the fraction, so " -1
  // 234,5" becomes -1234. Only "1" sets the Boolean, so "true" reads back as 0. Currency keeps two
  // decimals with space-separated thousands.
  for (const Case& c : cases) {
    p.SetAsAnsiString(c.field, c.text);
    EXPECT_EQ(p.GetAsAnsiString(c.field), c.back) << c.field << " <- '" << c.text << "'";
  }
  // Zero dates and times read as empty; Precision chooses the decimals of a Double.
  p.SetDouble("Chwila", 0);
  // A date of 0.5 has a zero day part, so it reads back as empty like a plain zero.
  p.SetDouble("Dzien", 0.5);
  p.SetDouble("Godzina", 0);
  EXPECT_EQ(p.GetAsAnsiString("Chwila"), "");
  EXPECT_EQ(p.GetAsAnsiString("Dzien"), "");
  EXPECT_EQ(p.GetAsAnsiString("Godzina"), "");
  p.SetDouble("KwotaD", 1234.5);
  EXPECT_EQ(p.GetAsAnsiString("KwotaD", 2), "1 234,50");
  // Precision 0 rounds 1234.5 up to 1 235.
  EXPECT_EQ(p.GetAsAnsiString("KwotaD", 0), "1 235");
  const TGUID a = NewGuid(), b = NewGuid();
  p.FDzieci.Add(a);
  p.FDzieci.Add(b);
  // Collection entries are joined with CR LF.
  EXPECT_EQ(p.GetAsAnsiString("Dzieci"), GUIDToString(a) + "\r\n" + GUIDToString(b));
  // Failures keep the value and raise one text.
  p.SetInteger("Liczba", 3);
  for (const char* field : {"Dzien", "Kwota", "Duza", "Rodzaj"}) {
    // Each type refuses "abc" with the same text.
    EXPECT_EQ(ErrorOf([&] { p.SetAsAnsiString(field, "abc"); }), "OXNObject.SetAsAnsiString: błąd konwersji.") << field;
  }
  // Writing to a read-only property raises the same conversion text.
  EXPECT_EQ(ErrorOf([&] { p.SetAsAnsiString("Podwojna", "1"); }), "OXNObject.SetAsAnsiString: błąd konwersji.");
  // The failed writes left the earlier value in place.
  EXPECT_EQ(p.FLiczba, 3);
}

TEST_F(ObjectModel, VariantAccessUsesPublishedNamesAndEnumIdentifiers) {
  TProbe p;
  p.SetEnum("Rodzaj", 1);
  // Variant access yields the enum identifier, not the description used by the text conversion.
  EXPECT_EQ(p.GetFieldValue("Rodzaj").AsString(), "rB");
  p.SetFieldValue("Rodzaj", Variant("rC"));
  EXPECT_EQ(p.FRodzaj, TRodzaj::rC);
  p.SetFieldValue("Kwota", Variant(2.5));
  // 2.5 scaled by 10 000 gives 25000.
  EXPECT_EQ(p.FKwota.Value, 25000);
  EXPECT_EQ(p.GetFieldValue("Kwota").VType(), varCurrency);
  EXPECT_EQ(p.GetFieldValue("Dzien").VType(), varDate);
  // The text "42" converts to the integer type of the field.
  p.SetFieldValue(p.GetFieldIndex("L"), Variant("42"));
  EXPECT_EQ(p.FLiczba, 42);
  EXPECT_THROW(p.SetFieldValue("Rodzaj", Variant("rZ")), EConvertError);
}

TEST_F(ObjectModel, FieldComparison) {
  TProbe a, b;
  a.FNazwa = "x";
  b.FNazwa = "X";
  // Strings compare case-sensitively.
  EXPECT_FALSE(a.IsFieldEqual(b, "Nazwa"));
  b.FNazwa = "x";
  EXPECT_TRUE(a.IsFieldEqual(b, "N"));
  a.FKwota = Currency::FromScaled(5);
  EXPECT_FALSE(a.IsFieldEqual(b, "Kwota"));
  EXPECT_TRUE(a.IsFieldEqual(b, "Liczba"));
  // Collection fields cannot be compared and raise instead.
  EXPECT_EQ(ErrorOf([&] { a.IsFieldEqual(b, "Dzieci"); }), "OXNObject.IsFieldEqual: field \"Dzieci\": unsupported type.");
  EXPECT_EQ(ErrorOf([&] { a.IsFieldEqual(b, "Brak"); }), "OXNObject.IsFieldEqual: pole \"Brak\" nie istnieje.");
  FClasses->Add(TProbeChild::StaticClass(), 5002);
  TProbeChild c;
  // Both objects hold FLiczba 0, so their computed Podwojna values match.
  EXPECT_TRUE(a.IsFieldEqual(c, "Podwojna"));
  // The name must exist in the class of the object the method is called on, and TProbe has no
  // Dodatek.
  EXPECT_EQ(ErrorOf([&] { a.IsFieldEqual(c, "Dodatek"); }), "OXNObject.IsFieldEqual: pole \"Dodatek\" nie istnieje.");
}

// Two classes with a field of one name but different types.
class TProbeOtherType : public OXNObject {
  OXN_CLASS(TProbeOtherType, OXNObject)

 public:
  std::string FLiczba;
  static void DeclareProperties(OXNProperties<TProbeOtherType>& p) { p.Member("Liczba", &TProbeOtherType::FLiczba); }
};

TEST_F(ObjectModel, ComparingFieldsOfDifferentTypesRaises) {
  TProbe a;
  TProbeOtherType b;
  EXPECT_EQ(ErrorOf([&] { a.IsFieldEqual(b, "Liczba"); }), "OXNObject.IsFieldEqual: typy pól \"Liczba\" są różne.");
}

TEST_F(ObjectModel, SettersBeginTheEditAndReportTheChangeLoadingBypassesThem) {
  TProbe p;
  p.SetInteger("L", 9);
  p.SetAnsiString(p.GetFieldIndex("Nazwa"), "a");
  p.SetInteger("M3", 1);
  // Every setter first opens the edit, then reports the declared name. The key "L" therefore
  // reports Liczba, and an array element reports its own name M3.
  EXPECT_EQ(p.Log, (std::vector<std::string>{"edit", "changed Liczba", "edit", "changed Nazwa", "edit", "changed M3"}));
  p.Log.clear();
  p.FDzieci.Add(NewGuid());  // a change inside a field object counts as a change of its property
  p.FDzieci.Clear();         // clearing does not
  EXPECT_EQ(p.Log, (std::vector<std::string>{"edit", "changed Dzieci"}));
}

TEST_F(ObjectModel, TypeRegistryLooksNamesUpInAnyCase) {
  // Type names are matched in any case, unlike class names.
  EXPECT_EQ(FTypes->GetType("INTEGER").DBType, ftInteger);
  EXPECT_EQ(FTypes->GetType("tdate").DBTypeLen, 8);
  EXPECT_EQ(FTypes->GetType("oxnappmodel").DBType, ftEnum);
  const OXNEnumInfo& model = FTypes->GetEnumInfo("OXNAppModel");
  EXPECT_EQ(model.Count(), 4);
  EXPECT_EQ(model.GetDesc(3), "Wiele serwerów, wiele baz danych");
  EXPECT_EQ(model.GetValueByDesc("Lokalna baza danych"), 0);
  EXPECT_EQ(FTypes->GetEnumInfo("TAutoUpdateMode").GetDesc(6), "Manualnie");
  EXPECT_EQ(ErrorOf([&] { model.GetDesc(9); }), "OXNEnumInfo.GetDesc: value not found.");
  // The lookup by description is case-sensitive, and a miss raises the same text as GetDesc.
  EXPECT_EQ(ErrorOf([&] { model.GetValueByDesc("lokalna baza danych"); }), "OXNEnumInfo.GetDesc: value not found.");
  EXPECT_EQ(ErrorOf([&] { FTypes->GetType("Brak"); }), "OXNTypes.GetType: type not found.");
  EXPECT_EQ(ErrorOf([&] { FTypes->GetEnumInfo("Brak"); }), "OXNTypes.GetEnumInfo: type not found.");
  EXPECT_EQ(ErrorOf([&] { FTypes->GetEnumInfo("Integer"); }), "OXNTypes.GetEnumInfo: type is not an enum.");
  // IndexOfType returns -1 where the lookups above raise.
  EXPECT_EQ(FTypes->IndexOfType("nic"), -1);
}

TEST_F(ObjectModel, ClassesRegisterSafelyFromManyThreads) {
  // Objects of an unregistered class register it (id 0) on first construction, from any thread.
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        TProbeChild c;
        TProbeBare b;
        // Eight threads each construct 50 pairs, so the count must reach 8 × 50 × 2 = 800.
        made += 2;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 800);
  EXPECT_EQ(FClasses->GetClassInfo(TProbeChild::StaticClass(), false).ClassID(), 0);
  // Four classes in the registry show that concurrent first constructions added each class only
  // once.
  EXPECT_EQ(FClasses->Count(), 4);
}

TEST_F(ObjectModel, ClassDescriptorsKnowTheirAncestry) {
  // The ancestor comes first in the argument list, and a class counts as inheriting from itself.
  EXPECT_TRUE(ClassInheritsFrom(OXNObject::StaticClass(), TProbeChild::StaticClass()));
  EXPECT_TRUE(ClassInheritsFrom(TProbe::StaticClass(), TProbe::StaticClass()));
  EXPECT_FALSE(ClassInheritsFrom(TProbeChild::StaticClass(), TProbe::StaticClass()));
  // NewInstance builds an object of the described class, and the caller owns it.
  std::unique_ptr<OXNObject> made(TProbeChild::StaticClass().NewInstance());
  EXPECT_EQ(&made->ClassType(), &TProbeChild::StaticClass());
  EXPECT_EQ(made->DBClassInfo().ClassName(), "TProbeChild");
}

}  // namespace
}  // namespace kv
