// The list workspaces' own operations: the bank transfer to an invoice contractor, the envelopes, the
// company list and the stocktaking list, the text documents opening in the editor, and the combinations
// that do nothing.
#include "catalogue/FormReports.h"
#include "core/Clock.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Udzialy.h"
#include "engine/OXNExcept.h"
#include "lists/ListSpaces.h"
#include "lists/PrintedLists.h"
#include "reports/model/ArchiveNodes.h"
#include "reports/model/TreeReport.h"
#include "lists/tests/ListSpacesFixture.h"

namespace kv::test {
namespace {

class ListSpaceOperationsTest : public ListSpacesTest {
 protected:
  // The base set-up runs first. The catalogue is pointed at the forms folder and scanned before it
  // is installed, so the installed catalogue already holds the reports that the operations open,
  // such as "PrzelewX2_1".
  void SetUp() override {
    ListSpacesTest::SetUp();
    FCatalogue.SetFormsFolder(KALVOR_FORMS_DIR);
    FCatalogue.ScanReports();
    FCatalogueInstall = InstallFormReports(&FCatalogue);
  }
  // Ends the catalogue's install before the base tear-down, which frees the engine and expects an
  // empty leak report.
  void TearDown() override {
    FCatalogueInstall.Reset();
    ListSpacesTest::TearDown();
  }
  OXNFormReports FCatalogue;
  // Scoped install of the catalogue; Reset in TearDown ends it while the engine is still alive.
  TScopedInstall<OXNFormReports*> FCatalogueInstall;
};

TEST_F(ListSpaceOperationsTest, ContractorOperation2001OpensTheTransferFromTheCompany) {
  TNode& firm = Firm();
  {
    // The firm's account is written through a set of its parent's children and then applied, so
    // the payer's account on the transfer comes from the stored firm. The set is freed when the
    // block ends.
    std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(FTree.get(), firm.ParentID());
    set->BeginEdit(firm.ID())->SetFieldValue("BankNumerRachunku", Variant("PL 10 1010"));
    set->ApplyUpdates(true);
  }
  // The contractor's own name and account become the recipient fields of the form. The firm's
  // name, "Firma Testowa", comes from the domain fixture.
  const TGUID id = Stored<TFakturyKontrahent>(firm, [](TFakturyKontrahent& k) {
                     k.FNazwa = "Hurtownia Kwiat";
                     k.FBankNumerRachunku = "PL 20 2020";
                   }).ID();
  TWSFakturyKontrahenci space(FTree.get(), "");
  space.Open(firm.ID());
  // The operation gets the node's ID, the operation number and the node's class. Only the
  // contractor class on this list opens a form.
  space.CustomOperation(&id, 2001, &TFakturyKontrahent::StaticClass());
  ASSERT_EQ(Windows().FormWindows.size(), 1u);
  const auto& window = Windows().FormWindows[0];
  // The form window has no look-up root and cannot be saved. It only shows the filled transfer.
  EXPECT_EQ(window.Caption, "Przelew");
  EXPECT_TRUE(window.LookUpRoot.IsEmpty());
  EXPECT_FALSE(window.CanSave);
  ASSERT_TRUE(window.Report);
  OXNFormReportData& f = *window.Report;
  EXPECT_EQ(f.ReportID(), "PrzelewX2_1");
  EXPECT_EQ(f.Fields().GetString("NazwaOdbiorcy"), "Hurtownia Kwiat");
  EXPECT_EQ(f.Fields().GetString("RachunekOdbiorcy"), "PL 20 2020");
  EXPECT_EQ(f.Fields().GetString("NazwaZleceniodawcy1"), "Firma Testowa");
  EXPECT_EQ(f.Fields().GetString("RachunekZleceniodawcy"), "PL 10 1010");
  // The form is marked as a transfer and not as a payment. The amount starts at zero and the date
  // is today.
  EXPECT_TRUE(f.Fields().GetBoolean("Przelew"));
  EXPECT_FALSE(f.Fields().GetBoolean("Wplata"));
  EXPECT_EQ(f.Fields().GetCurrency("Kwota"), 0);
  EXPECT_EQ(f.Fields().GetDate("Data"), Today());

  // Another class, another operation or a node the list does not hold: nothing.
  space.CustomOperation(&id, 2001, &TFirma::StaticClass());
  space.CustomOperation(&id, 2003, &TFakturyKontrahent::StaticClass());
  // The fixture's tax office, which the contractors' list does not hold.
  const TGUID other = DomainFixtureID(30);
  space.CustomOperation(&other, 2001, &TFakturyKontrahent::StaticClass());
  // Still one window and no printouts: none of the three calls above opened anything.
  EXPECT_EQ(Windows().FormWindows.size(), 1u);
  EXPECT_TRUE(Windows().PrintWindows.empty());
}

TEST_F(ListSpaceOperationsTest, EnvelopesGoToTheirAddresseesAndOtherCombinationsDoNothing) {
  TNode& firm = Firm();
  const TGUID kontrahent = Stored<TFakturyKontrahent>(firm, [](TFakturyKontrahent& k) { k.FNazwa = "Kwiat"; }).ID();
  const TGUID pracownik = Stored<TPracownik>(firm, [](TPracownik& p) { p.FNazwisko = "Nowak"; }).ID();
  const TGUID us = DomainFixtureID(30);
  // What each envelope's report was given: the addressee's ID under its kind's key and the operation.
  struct TEnvelope {
    std::string US, Kontrahent, Pracownik;
    int Operation = 0;
  };
  std::vector<TEnvelope> envelopes;
  // Records each envelope's render context as its report is set. The dynamic_cast of a reference
  // throws std::bad_cast if the report is not a tree report.
  Windows().OnSetReport = [&](OXNReport& report) {
    TDataTree& context = dynamic_cast<OXNTreeReport&>(report).RenderContext();
    // Reads the value under the ID key of one addressee kind as text.
    auto text = [&](TKopertaAddressee a) { return VarToStr(context.Get(KopertaIDKey(a))); };
    envelopes.push_back({text(TKopertaAddressee::UrzadSkarbowy), text(TKopertaAddressee::Kontrahent),
                         text(TKopertaAddressee::Pracownik), context.Get(kKopertaOperationKey).AsInteger()});
  };

  TWSUSy usy(FTree.get(), "");
  usy.Open();
  // The office gives envelope 0. The same call with the ZUS class on the next line adds none.
  usy.CustomOperation(&us, 17, &TUrzadSkarbowy::StaticClass());
  usy.CustomOperation(&us, 17, &TZUS::StaticClass());  // not an office of the list
  TWSFakturyKontrahenci kontrahenci(FTree.get(), "");
  kontrahenci.Open(firm.ID());
  // The contractor gives envelope 1, and its context carries operation 2002.
  kontrahenci.CustomOperation(&kontrahent, 2002, &TFakturyKontrahent::StaticClass());
  TWSPracownicy pracownicy(FTree.get(), "");
  pracownicy.Open(firm.ID());
  // Both operation 2001 and operation 2002 print an employee's envelope, as envelopes 2 and 3. The
  // operation number is passed into the context unchanged.
  pracownicy.CustomOperation(&pracownik, 2001, &TPracownik::StaticClass());
  pracownicy.CustomOperation(&pracownik, 2002, &TPracownik::StaticClass());
  // The natural-person class and a null ID both do nothing, as the count of four shows.
  pracownicy.CustomOperation(&pracownik, 2002, &TOsobaFizyczna::StaticClass());
  pracownicy.CustomOperation(nullptr, 2002, &TPracownik::StaticClass());

  // Four printouts: one office, one contractor and two employee envelopes. Each is a "Koperta"
  // report that is shown.
  ASSERT_EQ(Windows().PrintWindows.size(), 4u);
  for (const auto& window : Windows().PrintWindows) {
    EXPECT_EQ(window.ReportID, "Koperta");
    EXPECT_TRUE(window.Shown);
  }
  ASSERT_EQ(envelopes.size(), 4u);
  EXPECT_EQ(envelopes[0].US, GUIDToString(us));
  EXPECT_EQ(envelopes[1].Kontrahent, GUIDToString(kontrahent));
  EXPECT_EQ(envelopes[1].Operation, 2002);
  EXPECT_EQ(envelopes[2].Pracownik, GUIDToString(pracownik));
  EXPECT_EQ(envelopes[2].Operation, 2001);
  EXPECT_EQ(envelopes[3].Pracownik, GUIDToString(pracownik));
  EXPECT_EQ(envelopes[3].Operation, 2002);

  // Lists without operations of their own keep the workspace's answer.
  TWSUdzialowcy2 owners(FTree.get(), "");
  owners.Open();
  const TGUID owner = DomainFixtureID(40);
  // The plain owners' list has no operations of its own, so the call throws the workspace's
  // unsupported-method exception.
  EXPECT_THROW(owners.CustomOperation(&owner, 2001, &TUdzialowiec::StaticClass()), EWSMethodUnsupported);
}

TEST_F(ListSpaceOperationsTest, CompanyListAndStocktakingAreRoutedToTheirPrintouts) {
  TWSKlienci klienci(FTree.get(), "");
  klienci.Open();
  // The companies' list prints through the "WykazFirm" report.
  klienci.Print(true, false);
  ASSERT_EQ(Windows().PrintWindows.size(), 1u);
  EXPECT_EQ(Windows().PrintWindows[0].ReportID, "WykazFirm");
  EXPECT_TRUE(Windows().PrintWindows[0].Shown);

  TWSProdukty produkty(FTree.get(), "");
  produkty.Open(Firm().ID());
  produkty.ProcessReport("remanent", nullptr);  // the ID is exact
  produkty.ProcessReport("Spis", nullptr);
  // Neither "remanent" nor "Spis" opened a printout; only "Remanent" does, on the next call.
  EXPECT_EQ(Windows().PrintWindows.size(), 1u);
  produkty.ProcessReport("Remanent", nullptr);
  ASSERT_EQ(Windows().PrintWindows.size(), 2u);
  EXPECT_EQ(Windows().PrintWindows[1].ReportID, "Remanent");
  EXPECT_TRUE(Windows().PrintWindows[1].Shown);
}

TEST_F(ListSpaceOperationsTest, TextDocumentsOpenInTheEditorAndAreDeletedByTitle) {
  // The texts workspace is registered under its class name.
  EXPECT_EQ(FindListSpaceClass("TWSTexts"), &TWSTexts::StaticSpaceClass());
  // A text section under the firm, made and applied at once, which the texts list then opens on.
  TNode& section = *TNode::CreateAndApply(OXNTextNodes::StaticClass(), *FTree, "Texts", &Firm());
  const TGUID id = Stored<OXNTextNode>(section, [](OXNTextNode& t) { t.FTitle = "Umowa najmu"; }).ID();
  TWSTexts space(FTree.get(), "");
  space.Open(section.ID());
  ASSERT_NE(space.Text(id), nullptr);

  // Adding opens a text window with an empty text ID under the section. Editing opens one with the
  // document's ID. Neither uses the node editors, which stay empty.
  space.AddNew(&OXNTextNode::StaticClass(), nullptr);
  space.Edit(&id, &OXNTextNode::StaticClass());
  const TGUID missing = DomainFixtureID(30);
  space.Edit(&missing, &OXNTextNode::StaticClass());  // not in the list: nothing
  ASSERT_EQ(Windows().TextWindows.size(), 2u);
  EXPECT_EQ(Windows().TextWindows[0].ParentID, section.ID());
  EXPECT_TRUE(Windows().TextWindows[0].TextID.IsEmpty());
  EXPECT_EQ(Windows().TextWindows[1].ParentID, section.ID());
  EXPECT_EQ(Windows().TextWindows[1].TextID, id);
  EXPECT_TRUE(Windows().TextWindows[0].CanSave && Windows().TextWindows[1].CanSave);
  EXPECT_TRUE(Windows().Editors.empty());

  // The delete prompt names the document by its title.
  space.Delete(&id, &OXNTextNode::StaticClass());
  ASSERT_EQ(Windows().Deletions.size(), 1u);
  EXPECT_EQ(Windows().Deletions[0].Message, "Czy skasować dokument Umowa najmu ?");
}

}  // namespace
}  // namespace kv::test
