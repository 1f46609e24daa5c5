// The address and company node classes: their composed texts, change reports and registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Variant.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "engine/tests/RecordingNodeSet.h"
#include "domain/Adres.h"

namespace kv {
namespace {

using test::TRecordingNodeSet;

// Each test in this suite runs while the fixture's TEngineScope member is alive. The scope is
// built before the test body and destroyed after it.
class AdresTest : public ::testing::Test {
 protected:
  TEngineScope FEngine;
};

// One row gives the input parts of an address and the three texts expected from them.
struct TAddressCase {
  const char* Ulica;
  const char* Dom;
  const char* Lokal;
  const char* Kod;
  const char* Poczta;
  const char* Miejscowosc;
  const char* Adres;
  const char* UlicaDomLokal;
  const char* KodPoczta;
};

TEST_F(AdresTest, ComposedAddressTexts) {
  // The second row differs from the first only in the town. A town other than the post office is
  // appended after the postal line: "00-001 Warszawa, Ząbki".
  const TAddressCase cases[] = {
      {"Długa", "5", "3", "00-001", "Warszawa", "Warszawa", "Długa 5/3, 00-001 Warszawa", "Długa 5/3",
       "00-001 Warszawa"},
      {"Długa", "5", "3", "00-001", "Warszawa", "Ząbki", "Długa 5/3, 00-001 Warszawa, Ząbki", "Długa 5/3",
       "00-001 Warszawa, Ząbki"},
      {"Długa", "5", "", "00-001", "Warszawa", "Warszawa", "Długa 5, 00-001 Warszawa", "Długa 5", "00-001 Warszawa"},
      // Without a street the town stands in its place, and again at the end when it is not the post office.
      {"", "12", "", "05-091", "Ząbki", "Ząbki", "Ząbki 12, 05-091 Ząbki", "Ząbki 12", "05-091 Ząbki"},
      {"", "12", "", "05-091", "Ząbki", "Kozia Wólka", "Kozia Wólka 12, 05-091 Ząbki, Kozia Wólka",
       "Kozia Wólka 12", "05-091 Ząbki, Kozia Wólka"},
  };
  // Each row fills a fresh TAdres, so no field left over from an earlier row can reach the
  // composed texts.
  for (const TAddressCase& c : cases) {
    TAdres a;
    a.FUlica = c.Ulica;
    a.FDom = c.Dom;
    a.FLokal = c.Lokal;
    a.FKod = c.Kod;
    a.FPoczta = c.Poczta;
    a.FMiejsowosc = c.Miejscowosc;
    EXPECT_EQ(a.GetAdres(), c.Adres);
    EXPECT_EQ(a.GetUlicaDomLokal(), c.UlicaDomLokal);
    EXPECT_EQ(a.GetKodPoczta(), c.KodPoczta);
    // The node description is the full one-line address, the same text as GetAdres.
    EXPECT_EQ(a.GetNodeDescription(), c.Adres);
  }
}

TEST_F(AdresTest, ComposedContactAndNameTexts) {
  struct TCase {
    const char* Telefon;
    const char* Telefon2;
    const char* Komorka;
    const char* EMail;
    const char* Telefony;
    const char* Kontakt;
  };
  const TCase cases[] = {
      {"", "", "600 100 200", "", "600 100 200", "600 100 200"},
      {"22 123", "22 456", "600", "a@b.pl", "22 123, 22 456, 600", "22 123, 22 456, 600, a@b.pl"},
      {"22 123", "", "600", "", "22 123, 600", "22 123, 600"},
      {"", "", "", "a@b.pl", "", "a@b.pl"},
      {"", "", "", "", "", ""},
  };
  for (const TCase& c : cases) {
    TAdres a;
    a.FTelefon = c.Telefon;
    a.FTelefon2 = c.Telefon2;
    a.FKomorka = c.Komorka;
    a.FEMail = c.EMail;
    EXPECT_EQ(a.GetTelefony(), c.Telefony);
    EXPECT_EQ(a.GetKontakt(), c.Kontakt);
  }
  TAdres a;
  a.FImie = "Jan";
  a.FNazwisko = "Kowalski";
  EXPECT_EQ(a.GetImieNazwisko(), "Jan Kowalski");
  EXPECT_EQ(a.GetNazwiskoImie(), "Kowalski Jan");
}

TEST_F(AdresTest, CompanyTextsAndNames) {
  TFirma f;
  f.FNazwa = "Kalvor sp. z o.o.";
  f.FUlica = "Długa";
  f.FDom = "5";
  f.FKod = "00-001";
  f.FPoczta = "Warszawa";
  f.FMiejsowosc = "Warszawa";
  f.SetKey("firma");
  // The name and the address are joined with CRLF. Setting FNIP adds a third line with the "NIP: "
  // prefix.
  EXPECT_EQ(f.GetNazwaAdresNIP(), "Kalvor sp. z o.o.\r\nDługa 5, 00-001 Warszawa");  // two lines without NIP
  f.FNIP = "525-000-00-00";
  EXPECT_EQ(f.GetNazwaAdresNIP(), "Kalvor sp. z o.o.\r\nDługa 5, 00-001 Warszawa\r\nNIP: 525-000-00-00");
  // A company's node name and description are its FNazwa. The key "firma" does not appear in
  // either.
  EXPECT_EQ(f.GetNodeName(), "Kalvor sp. z o.o.");
  EXPECT_EQ(f.GetNodeDescription(), "Kalvor sp. z o.o.");
  TAdres a;
  a.SetKey("adres");
  // A plain TAdres has no name of its own, so its node name falls back to the key.
  EXPECT_EQ(a.GetNodeName(), "adres");
}

TEST_F(AdresTest, RegisteredWithStorageKeysAndChangeReports) {
  const OXNClassInfo* adres = GetOXNClassInfos().FindClassInfo(TAdres::StaticClass());
  const OXNClassInfo* firma = GetOXNClassInfos().FindClassInfo(TFirma::StaticClass());
  ASSERT_NE(adres, nullptr);
  ASSERT_NE(firma, nullptr);
  // Pins the class IDs under which the two classes are registered.
  EXPECT_EQ(adres->ClassID(), 2060);
  EXPECT_EQ(firma->ClassID(), 2061);
  EXPECT_EQ(firma->GetAlias("Miejscowosc"), "M");
  EXPECT_EQ(firma->GetAlias("NazwaSkrocona"), "NS");
  EXPECT_EQ(firma->GetFieldDef("NIP")->StorageKey(), "NIP");  // stored under its own name
  // The address fields are declared before the company's own fields, so Skrytka gets a lower field
  // index than Nazwa.
  EXPECT_LT(firma->GetFieldDefIndex("Skrytka"), firma->GetFieldDefIndex("Nazwa"));  // the address fields first

  // Every writer reports its own property, Imie2 and the property behind FMiejsowosc included.
  TRecordingNodeSet set;
  TFirma f;
  // From here on the recording set collects the name of each property that f reports as changed.
  f.SetNodeSet(&set);
  f.SetFieldValue("Imie2", Variant(std::string("Anna")));
  f.SetFieldValue("Miejscowosc", Variant(std::string("Ząbki")));
  f.SetFieldValue("Trafienia", Variant(int32_t(3)));
  EXPECT_EQ(set.Changed, (std::vector<std::string>{"Imie2", "Miejscowosc", "Trafienia"}));
  EXPECT_EQ(f.FImie2, "Anna");
  // Kod and Poczta are empty, which leaves the single space between them. The town differs from
  // the empty post office, so ", Ząbki" is appended.
  EXPECT_EQ(f.GetFieldValue("KodPoczta").AsString(), " , Ząbki");
  f.SetNodeSet(nullptr);
}

}  // namespace
}  // namespace kv
