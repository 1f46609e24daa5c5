// The domain's registration: enumerations in their list order, class ids, categories, windows, refusal of a
// second registration.
#include <set>

#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/KV3DBClasses.h"
#include "domain/tests/DomainTestFixture.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"

namespace kv::test {
namespace {

// Each test gets its own engine scope, created before it and destroyed after it. The tests rely on
// this: each calls RegisterDBTypes once, and a second call in the same scope throws.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { FEngine = std::make_unique<TEngineScope>(); }
  void TearDown() override { FEngine.reset(); }
  std::unique_ptr<TEngineScope> FEngine;
};

// The choice list of an enumeration: its listed descriptions in order.
std::vector<std::string> ChoiceList(const char* enumName) {
  // The enumeration is looked up by name in the type registry that RegisterDBTypes fills.
  const OXNEnumInfo& info = GetOXNTypes().GetEnumInfo(enumName);
  std::vector<std::string> list;
  // Entries are visited in index order, and only those flagged ShowInCombo are kept. A value left
  // out of the list keeps its description but is skipped here.
  for (int i = 0; i < info.Count(); ++i)
    if (info.GetEnumEntry(i).ShowInCombo) list.push_back(info.GetDescByIndex(i));
  return list;
}

TEST_F(RegistrationTest, ChoiceListsKeepTheRegisteredOrderAndLeaveOutUnlistedValues) {
  // No host is passed, so categories and windows are not collected.
  // CategoriesFormOneTreeOfUniqueNames checks those with a fake host.
  RegisterDBTypes(nullptr);
  struct TCase {
    const char* Enum;
    std::vector<std::string> List;
  };
  const TCase cases[] = {
      {"TTrybNumerowania", {"Rocznie", "Miesięcznie"}},
      {"TFakturyRodzajPlatnosci",
       {"Gotówka", "Przelew", "Za pobraniem", "Zapłacono przelewem", "Zapłacono gotówką", "Weksel", "Czek",
        "Kompensata", "Karta płatnicza", "Przekaz pocztowy"}},
      {"TFormaEwidencji", {"Nie zdefiniowana", "Podatkowa księga przychodów i rozchodów", "Ryczałt"}},
      {"TKolumnyKPiR",
       {"Nie do księgi", "Przychody ze sprzedaży", "Pozostałe przychody", "Zakup towarów handlowych i materiałów",
        "Koszty uboczne zakupu", "Koszty reprezentacji i reklamy", "Wydatki na wynagrodzenia", "Pozostałe wydatki"}},
      {"TTaskState", {"Nierozpoczęte", "W trakcie wykonywania", "Wykonane", "Anulowane"}},
      {"TTypKontaKontrahenta", {"Nie kontrahent", "Dostawca", "Odbiorca"}},
      {"TFakturyFormaWydruku", {"Oryginał i kopia", "Bez napisu (1x)", "Oryginał\\kopia", "Oryginał + "}},
  };
  // Comparing whole vectors checks the order and the number of entries as well as the texts.
  for (const TCase& c : cases) EXPECT_EQ(ChoiceList(c.Enum), c.List) << c.Enum;
}

TEST_F(RegistrationTest, DescriptionsOfValuesLeftOutOfListsAreStillThere) {
  RegisterDBTypes(nullptr);
  OXNTypes& types = GetOXNTypes();
  // These ordinals fall outside the choice lists above but still carry descriptions.
  EXPECT_EQ(types.GetEnumInfo("TFormaEwidencji").GetDesc(3), "Księga rachunkowa");
  EXPECT_EQ(types.GetEnumInfo("TKolumnyKPiR").GetDesc(9), "Przychody razem");
  EXPECT_EQ(types.GetEnumInfo("TKolumnyKPiR").GetDesc(15), "Wydatki razem");
  EXPECT_EQ(types.GetEnumInfo("TTaskState").GetDesc(4), "Odłożone");
  EXPECT_EQ(types.GetEnumInfo("TTypKonta").GetDesc(4), "Pozabilansowe");
  EXPECT_EQ(types.GetEnumInfo("TTypKonta").GetDesc(3), "Inne");
  // Values without a description raise the registry's error.
  EXPECT_THROW(types.GetEnumInfo("TTypKontaKontrahenta").GetDesc(3), OXNException);
  EXPECT_THROW(types.GetEnumInfo("TKolumnyKPiR").GetDesc(16), OXNException);
  // The identifiers are the constants in ordinal order.
  EXPECT_EQ(types.GetEnumInfo("TFakturyRodzajPlatnosci").IdentifierOf(5), "fkrpKarta");
  EXPECT_EQ(types.GetEnumInfo("TKolumnyKPiR").IdentifierOf(17), "kUwagi");
  EXPECT_EQ(types.GetType("TKlient").DBType, ftNodeClass);
  EXPECT_EQ(types.GetType("TUrzadSkarbowy").DBType, ftNodeClass);
}

TEST_F(RegistrationTest, EnumerationsAreRegisteredInTheirOrderAndNumber) {
  // No registration is needed here. DomainEnums is read as it stands, 27 enumerations from TGender
  // to TTaskPriority.
  EXPECT_EQ(DomainEnums().size(), 27u);
  EXPECT_STREQ(DomainEnums().front().Name, "TGender");
  EXPECT_STREQ(DomainEnums().back().Name, "TTaskPriority");
  // Every listed value's ordinal must index into that enumeration's identifiers, so IdentifierOf
  // can name it.
  for (const TDomainEnum& e : DomainEnums())
    for (const TDomainEnumValue& v : e.Values) EXPECT_LT(v.Value, e.Identifiers.size()) << e.Name;
}

TEST_F(RegistrationTest, ClassIdsResolveBothWays) {
  RegisterDBTypes(nullptr);
  OXNClassInfos& infos = GetOXNClassInfos();
  EXPECT_EQ(infos.GetClassInfo(2015).ClassName(), "TDokumentKR");
  EXPECT_EQ(infos.GetClassInfo(TDokumentKPiR::StaticClass(), false).ClassID(), 2017);
  // insert reports false for an ID already seen, so any duplicate class ID fails with that ID.
  std::set<int32_t> ids;
  for (const TDomainClass& c : DomainClasses()) {
    EXPECT_TRUE(ids.insert(c.ClassID).second) << c.ClassID;
    // Every ID lies between 2001 and 3503, and 2060 and 2061 are never used.
    EXPECT_TRUE(c.ClassID >= 2001 && c.ClassID <= 3503 && c.ClassID != 2060 && c.ClassID != 2061) << c.Name;
    // Entries without a StaticClass are skipped for the lookup, but their IDs still count toward
    // uniqueness and the range.
    if (c.StaticClass == nullptr) continue;
    EXPECT_EQ(infos.GetClassInfo(c.ClassID).ClassName(), c.Name);
  }
  // 2009 comes before 2006 in the registration.
  const auto& list = DomainClasses();
  // pos returns an iterator, so comparing two of them compares their places in the list. An ID
  // that is missing yields end(), which fails the ordering check.
  const auto pos = [&](int32_t id) {
    return std::find_if(list.begin(), list.end(), [id](const TDomainClass& c) { return c.ClassID == id; });
  };
  EXPECT_LT(pos(2009), pos(2006));
  EXPECT_EQ(list.size(), 99u);
}

TEST_F(RegistrationTest, CategoriesFormOneTreeOfUniqueNames) {
  // The fake host records the categories and windows it is given, and how many categories existed
  // when the scan ran.
  TFakeRegistrationHost host;
  RegisterDBTypes(&host);
  ASSERT_EQ(host.Categories.size(), 157u);
  EXPECT_EQ(host.ScannedAfter, 157);  // the scan runs after every category exists
  std::set<std::string> names;
  std::vector<std::string> tops;
  for (const TDomainCategory& c : host.Categories) {
    // Names are added in order of registration, so a parent is found only if it was registered
    // earlier.
    EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
    if (c.ParentName.empty()) tops.push_back(c.Name);
    else EXPECT_TRUE(names.count(c.ParentName)) << c.Name << " before its parent";
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"FIRMA", "SM", "ST", "WLASCICIEL", "PRACOWNIK", "PLACE", "INNE"}));
  // find returns a copy, or an empty category when the name is absent, so a missing name fails the
  // check instead of crashing.
  const auto find = [&](const std::string& name) {
    for (const TDomainCategory& c : host.Categories)
      if (c.Name == name) return c;
    return TDomainCategory{};
  };
  EXPECT_EQ(find("FIRMA\\UC\\AKC").Description, "Podatek akcyzowy");
  EXPECT_EQ(find("FIRMA\\US\\CIT\\O").Description, "Oświadczenia");
  EXPECT_EQ(find("WLASCICIEL\\US\\PIT\\O").ParentName, "WLASCICIEL\\US\\PIT");
  EXPECT_EQ(find("INNE\\POCZTA").Description, "Pocztowe");
  EXPECT_EQ(host.Windows, (std::vector<std::string>{"TUSLookUpForm", "TFirmLookUpForm", "TZUSLookUpForm",
                                                     "TWlascicieleLookUpForm", "TPracownicyLookUpForm",
                                                     "TProduktyLookUpForm", "TKontrahenciLookUpForm",
                                                     "TKlienciLookUpForm"}));
}

TEST_F(RegistrationTest, ASecondRegistrationIsRefusedBeforeItChangesAnything) {
  RegisterDBTypes(nullptr);
  // The registry counts are taken after the first registration, so the refused call can be shown
  // to add nothing.
  const int types = GetOXNTypes().Count();
  const int classes = GetOXNClassInfos().Count();
  TFakeRegistrationHost host;
  EXPECT_THROW(RegisterDBTypes(&host), OXNException);
  EXPECT_EQ(GetOXNTypes().Count(), types);
  EXPECT_EQ(GetOXNClassInfos().Count(), classes);
  // The host stays empty, so the refusal comes before any category is handed out.
  EXPECT_TRUE(host.Categories.empty());
}

}  // namespace
}  // namespace kv::test
