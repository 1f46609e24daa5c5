// The payroll builders' tests' fixture: the builders' fixture with definitions of the stored payroll
// documents (the three list types, the list without contributions, the individual list and the two
// contract bills; their scripts empty, the summary fields stored as the tests write them) and of the returns
// and statements the payroll builders fill, a firm with its employees, and helpers that store a document in
// the firm's payroll forms or in an employee's forms.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "builders/PayrollBuilders.h"
#include "builders/tests/BuildersFixture.h"
#include "domain/Place.h"
#include "vx/VXLibNumbers.h"

namespace kv::test {

class PayrollTest : public BuildersTest {
 protected:
  using TFill = std::function<void(TFormReportFields&)>;

  void SetUp() override {
    BuildersTest::SetUp();
    const std::vector<std::string> rowFields = {"RazemPrzychod", "KosztyUzyskania", "PodatekDoWplaty",
                                                "PodatekPotracony", "Emerytalne", "Rentowe", "Chorobowe",
                                                "ZdrowotneDoOdliczenia", "Zdrowotne775_", "Zaliczka", "Ulga"};
    auto list = [&](const char* id, int rows, const char* dateField, const std::string& summary,
                    const std::vector<std::string>& summaryFields) {
      std::vector<TBuilderTestField> f = {{"Rok", kFieldTypeInteger}, {"Miesiac", kFieldTypeInteger},
                                          {dateField, kFieldTypeDate}};
      for (int r = 1; r <= rows; ++r) {
        f.push_back({"NazwiskoImie" + std::to_string(r), kFieldTypeString});
        f.push_back({"NIP" + std::to_string(r), kFieldTypeString});
        for (const std::string& n : rowFields) f.push_back({n + std::to_string(r)});
      }
      for (const std::string& n : summaryFields) f.push_back({n + summary});
      WriteBuilderDefinition(FFormsFolder + "/" + id + ".oxr", id, f, {std::string(id) + ";-1;Strona;"}, "");
    };
    list(kListaPlac1, 11, "DataZatwierdzenia", "12",
         {"RazemPrzychod", "Emerytalne", "Rentowe", "Chorobowe", "PodatekDoWplaty"});
    list(kListaPlac2, 11, "DataZatwierdzenia", "14",
         {"RazemPrzychod", "Emerytalne", "Rentowe", "Chorobowe", "PodatekDoWplaty"});
    list(kListaPlac3, 20, "DataWyplaty", "23",
         {"RazemPrzychod", "Emerytalne", "Rentowe", "Chorobowe", "PodatekDoWplaty"});
    list(kListaPlacBezZUS, 11, "DataZatwierdzenia", "14", {"RazemPrzychod", "PodatekPotracony"});

    std::vector<TBuilderTestField> single = {{"Rok", kFieldTypeInteger}, {"Miesiac", kFieldTypeInteger},
                                             {"Data", kFieldTypeDate}};
    for (const char* n : {"RazemPrzychod", "ZUSRazem", "KosztyUzyskania", "PodatekDoWplaty", "PodatekPotracony",
                          "Emerytalne", "Rentowe", "Chorobowe", "ZdrowotneDoOdliczenia"})
      single.push_back({n});
    WriteBuilderDefinition(FFormsFolder + "/ListaPlac1P.oxr", kListaPlac1P, single, {}, "");
    std::vector<TBuilderTestField> bill = {{"Data", kFieldTypeDate}};
    for (const char* n : {"Wynagrodzenie", "KosztyUzyskania", "Zaliczka", "PodatekDochodowy", "Emerytalne",
                          "Rentowe", "Chorobowe", "Zdrowotne"})
      bill.push_back({n});
    WriteBuilderDefinition(FFormsFolder + "/RZ.oxr", kRachunekZlecenie, bill, {}, "");
    WriteBuilderDefinition(FFormsFolder + "/RD.oxr", kRachunekDzielo, bill, {}, "");

    // The returns and statements.
    AddDefinition("PIT4_16", {{"Rok", kFieldTypeInteger}, {"Miesiac", kFieldTypeInteger},
                              {"LiczbaPod1", kFieldTypeInteger}, {"SumaWyplat1"}, {"Zaliczki1"},
                              {"ZaliczkiUmowaZlecenie"}});
    for (const char* id : {"PIT4R_1", "PIT4R_3"}) {
      std::vector<TBuilderTestField> f = {{"Rok", kFieldTypeInteger}};
      const std::string wiersz = PodatekZleceniaWiersz(id);
      for (int m = 1; m <= 12; ++m) {
        const std::string r = VXLib::RomanMonth(m);
        f.push_back({"LiczbaPod_" + r + "_1", kFieldTypeInteger});
        f.push_back({"Zaliczki_" + r + "_1"});
        f.push_back({"Zaliczki_" + r + "_" + wiersz});
      }
      AddDefinition(id, f);
    }
    std::vector<TBuilderTestField> statement = {{"Rok", kFieldTypeInteger}, {"DataOd", kFieldTypeDate},
                                                {"DataDo", kFieldTypeDate}};
    for (const char* n : {"PrzychodPraca", "KUPPraca", "ZaliczkaPraca", "PrzychodZlecenia", "KUPZlecenia",
                          "ZaliczkaZlecenia", "Spoleczne", "Zdrowotne"})
      statement.push_back({n});
    WriteBuilderDefinition(FFormsFolder + "/PIT11_19.oxr", "PIT11_19", statement, {}, kUpdatingScript, 19);
    WriteBuilderDefinition(FFormsFolder + "/PIT11_18.oxr", "PIT11_18", statement, {}, kUpdatingScript, 18);
    WriteBuilderDefinition(FFormsFolder + "/PIT40_17.oxr", "PIT40_17", statement, {}, kUpdatingScript, 17);
    statement.push_back({"Skr1", kFieldTypeBoolean});
    statement.push_back({"Skr2", kFieldTypeBoolean});
    WriteBuilderDefinition(FFormsFolder + "/PIT118B_12.oxr", "PIT118B_12", statement, {}, kUpdatingScript, 12);
    FReports.ScanReports();
  }

  // The pay card's definition; Drop leaves one column out; Script is its script.
  void AddPayCard(const std::string& drop = {}, const std::string& script = kUpdatingScript) {
    std::vector<TBuilderTestField> f = {{"Rok", kFieldTypeInteger}};
    for (const char* n :
         {"Przychod", "Koszty", "Emerytalne", "Rentowe", "Chorobowe", "Zaliczka", "Zdrowotne", "ZalNal"})
      if (n != drop)
        for (int m = 1; m <= 13; ++m) f.push_back({n + std::to_string(m)});
    for (int m = 1; m <= 12; ++m) f.push_back({"DataWpl" + std::to_string(m), kFieldTypeDate});
    AddDefinition("KartaWynagrodzen_1", f, script);
  }

  // A firm with its sections and its payroll settings.
  TKlient& PayrollFirm(const std::string& key, bool byPaymentDate, bool individual) {
    TKlient& k = Stored<TKlient>(nullptr, key, [&](TKlient& n) {
      n.FNazwa = key;
      n.FKlient = true;
      n.FListyPlacWgDatyWyplaty = byPaymentDate;
      n.FUwzglednijIndywidualneListyPlac = individual;
    });
    k.CreateSections();
    return k;
  }

  TPracownik& NewEmployee(TKlient& k, const std::string& nazwisko, const std::string& imie, const std::string& nip,
                          const std::string& pesel) {
    TNode* pracownicy = FTree->GetNode(&k, "Place/Pracownicy", false, false);
    TPracownik& p = Stored<TPracownik>(pracownicy, nazwisko + " " + imie, [&](TPracownik& n) {
      n.FNazwisko = nazwisko;
      n.FImie = imie;
      n.FNIP = nip;
      n.FPESEL = pesel;
    });
    p.CreateSections();
    return p;
  }

  // A document of the definition filled by Fill (and each page of Pages as one more appendix of the same
  // ReportID), stored below Parent.
  void Store(TNode& parent, const std::string& reportID, const TFill& fill, const std::vector<TFill>& pages = {}) {
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(reportID, "", FTree.get());
    form->CreateNewReport();
    fill(form->Fields());
    for (const TFill& page : pages) page(form->Appendixes().CreateAppendix(reportID, "").Fields());
    form->NodeBinding().SetOwnedNodeSet(
        TNodeSet::CreateChildren(FTree.get(), &parent, &OXNFormNode::StaticClass()));
    form->NodeBinding().SaveReport(true, false, false, false);
  }
  void StoreList(TKlient& k, const std::string& reportID, const TFill& fill, const std::vector<TFill>& pages = {}) {
    Store(*FTree->GetNode(&k, "Place/Forms", false, false), reportID, fill, pages);
  }
  void StoreOwn(TPracownik& p, const std::string& reportID, const TFill& fill) {
    Store(*FTree->GetNode(&p, "Forms", false, false), reportID, fill);
  }

  // A form of the definition with the firm (and the employee) as its context and the year set.
  std::unique_ptr<OXNFormReportData> PayrollForm(const std::string& reportID, TKlient& k, TPracownik* p, int rok) {
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(reportID, "", FTree.get());
    form->AddContextObject("Firma", k);
    if (p) form->AddContextObject("Pracownik", *p);
    form->Fields().SetIntegers("Rok", rok);
    return form;
  }
};

// A list's row: the name, the NIP column and the amounts by field name.
struct TRow {
  int Index;
  std::string Name, NIP;
  std::vector<std::pair<const char*, double>> Amounts;
  void WriteTo(TFormReportFields& f) const {
    f.SetStrings("NazwiskoImie", Name, Index);
    f.SetStrings("NIP", NIP, Index);
    for (const auto& [name, value] : Amounts) f.SetCurrencies(name, value, Index);
  }
};

}  // namespace kv::test
