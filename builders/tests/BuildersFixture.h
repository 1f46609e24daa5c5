// The fixture of the declaration builders' tests: the aggregation tests' books, a catalogue of minimal
// definitions (BuilderDefinitions.h) installed as the program's, a builder registry holding the declaration
// builders, and the VAT month of the worked example: a firm whose March 2026 fills S22 1211, SV22 278,
// S7 100, SV7 8, SZW 50, SWDT 700, ZP 460, ZVP 106, ZST 5000, ZVST 1150.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aggregation/tests/AggregationTestFixture.h"
#include "builders/DeclarationBuilders.h"
#include "builders/VAT7Builders.h"
#include "builders/tests/BuilderDefinitions.h"
#include "catalogue/FormReports.h"
#include "core/Clock.h"
#include "definitions/FormDefinition.h"
#include "filled/FormBuilder.h"
#include "filled/FormReportData.h"
#include "node/FormNode.h"
#include "nodesets/NodeSet.h"

namespace kv::test {

class BuildersTest : public AggregationTest {
 protected:
  void SetUp() override {
    AggregationTest::SetUp();
    RegisterFormNodeClass();
    FFormsFolder = (FDir / "forms").string();
    std::filesystem::create_directories(FFormsFolder);
    for (const TVAT7Version& v : VAT7Versions())
      WriteBuilderDefinition(FFormsFolder + "/" + v.ReportID + ".oxr", v.ReportID, VAT7Fields(v, true));
    FReports.SetFormsFolder(FFormsFolder);
    FReports.ScanReports();
    RegisterDeclarationBuilders(FBuilders);
    FReports.Environment().Builders = &FBuilders;
    FReportsInstall = InstallFormReports(&FReports);
  }

  void TearDown() override {
    FReportsInstall.Reset();
    AggregationTest::TearDown();
  }

  // Writes a definition into the catalogue's folder and scans it again.
  void AddDefinition(const std::string& reportID, const std::vector<TBuilderTestField>& fields,
                     const std::string& script = kUpdatingScript) {
    WriteBuilderDefinition(FFormsFolder + "/" + reportID + ".oxr", reportID, fields, {}, script);
    FReports.ScanReports();
  }

  // A firm with its sections.
  TKlient& NewFirm(const std::string& key = "Klient") {
    TKlient& k = NewClient(key);
    k.CreateSections();
    return k;
  }

  // The worked VAT month: March 2026 of the firm, sales at 23 % (two invoices, 1210.50 / 278.42 together),
  // 8 % (100 / 8) and exempt (50), an intra-Community delivery (700), purchases at 23 % (400 / 92) and by
  // the sales structure (60 / 13.80, all deductible), a fixed asset (5000 / 1150).
  void WorkedVATMonth(TKlient& k) {
    TRejestrVAT& sprzedaz = NewRegister(k, "Sprzedaż krajowa", TTypVAT::tvSprzedaz, DomainFixtureID(501));
    TRejestrVAT& wdt = NewRegister(k, "WDT", TTypVAT::tvSprzedazWDT, DomainFixtureID(502));
    TRejestrVAT& zakup = NewRegister(k, "Zakupy", TTypVAT::tvZakup, DomainFixtureID(503));
    TRejestrVAT& struktura = NewRegister(k, "Zakupy mieszane", TTypVAT::tvZakupStrukturaSprzedazy, DomainFixtureID(504));
    TRejestrVAT& st = NewRegister(k, "Środki trwałe", TTypVAT::tvZakupSrodkiTrwale, DomainFixtureID(505));
    TMiesiac& mar = NewMonth(NewYear(k, 2026), 3);
    const TDateTime day = EncodeDate(2026, 3, 12);
    auto doc = [&](TRejestrVAT& reg, TTypDokumentu typ, auto fill) {
      NewEntry(mar, day, [&](TDokumentKPiR& d) {
        d.FRejestrVATRef.LoadID(reg.ID());
        d.FTypDokumentu = typ;
        fill(d);
      });
    };
    const auto sale = TTypDokumentu::tdSprzedaz;
    const auto purchase = TTypDokumentu::tdZakup;
    doc(sprzedaz, sale, [](TDokumentKPiR& d) {
      d.FNetto[0] = 1000.00;
      d.FVAT[0] = 230.00;
    });
    doc(sprzedaz, sale, [](TDokumentKPiR& d) {
      d.FNetto[0] = 210.50;
      d.FVAT[0] = 48.42;
      d.FNetto[2] = 100;
      d.FVAT[2] = 8;
      d.FNettoZW = 50;
    });
    doc(wdt, sale, [](TDokumentKPiR& d) { d.FNetto0 = 700; });
    doc(zakup, purchase, [](TDokumentKPiR& d) {
      d.FNetto[0] = 400;
      d.FVAT[0] = 92;
    });
    doc(struktura, purchase, [](TDokumentKPiR& d) {
      d.FNetto[0] = 60;
      d.FVAT[0] = 13.80;
    });
    doc(st, TTypDokumentu::tdZakupSrodkaTrwalego, [](TDokumentKPiR& d) {
      d.FNetto[0] = 5000;
      d.FVAT[0] = 1150;
    });
  }

  // A new form of the definition with the firm as its "Firma" (when given) and the period fields set.
  std::unique_ptr<OXNFormReportData> NewForm(const std::string& reportID, TNode* firma, int rok, int period) {
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(reportID, "", FTree.get());
    if (firma) form->AddContextObject("Firma", *firma);
    form->Fields().SetIntegers("Rok", rok);
    const bool quarterly = form->Fields().FieldExists("Kwartal");
    form->Fields().SetIntegers(quarterly ? "Kwartal" : "Miesiac", period);
    return form;
  }

  // A return of the definition for the period's year and month (the node's Year and Month), created on the
  // day and stored in the firm's "Forms", with its carried-over amount VATDoPrzeniesienia.
  void StoreReturn(TKlient& k, const std::string& reportID, int year, int month, TDateTime created,
                   double doPrzeniesienia) {
    TManualClock clock(created);
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(reportID, "", FTree.get());
    form->CreateNewReport();
    form->SetYear(static_cast<uint16_t>(year));
    form->SetMonth(static_cast<uint16_t>(month));
    form->Fields().SetCurrencies("VATDoPrzeniesienia", doPrzeniesienia);
    form->NodeBinding().SetOwnedNodeSet(
        TNodeSet::CreateChildren(FTree.get(), FTree->GetNode(&k, "Forms", false, false), &OXNFormNode::StaticClass()));
    form->NodeBinding().SaveReport(true, false, false, false);
  }

  // Asks the form for an update as the user does (through the filled form's builder hook).
  static void Update(OXNFormReportData& form) { form.UpdateForm(OXNFormActionReason::furUserRequest, ""); }

  std::string FFormsFolder;
  OXNFormReports FReports;
  TFormBuilders FBuilders;
  TScopedInstall<OXNFormReports*> FReportsInstall;
};

}  // namespace kv::test
