// The form document window's rules without a display: the captions, the page box, the description a save
// proposes, the window state in the settings store, the official receipt's fields, and loading a form
// file through a copy.
#include "documents/core/FormViewFormCore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/Streams.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSystem.h"

namespace kv {
namespace {

// A form of one page with the named text fields, symbol "SYM".
std::unique_ptr<OXNFormReportData> Form(const std::vector<std::string>& fields, const char* id = "Test_1") {
  // The definition goes through a memory stream and is loaded back, then CreateNewReport starts a
  // filled report on it, whose fields the receipt test reads by name.
  OXNFormDefinition d;
  d.Header.ReportID = id;
  d.Header.ReportSymbol = "SYM";
  OXNFormDef& page = d.AddPage();
  for (const std::string& name : fields) {
    OXNFormField& f = page.AddField();
    f.Name = name;
    f.FieldType = kFieldTypeString;
    f.Visible = true;
    f.Index = page.FieldCount() - 1;
  }
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(nullptr);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  form->CreateNewReport();
  return form;
}

TEST(FormViewFormCoreTest, CaptionsFollowTheDescriptionAndTheFormCaption) {
  auto form = Form({});
  struct TCase {
    const char* Description;
    const char* FormCaption;
    const char* Caption;
  } cases[] = {
      {"PIT za 2012", "Jan Kowalski", "PIT za 2012 - SYM - Jan Kowalski"},
      {" ", "Jan Kowalski", "SYM - Jan Kowalski"},
      {"", "", "Nowy formularz - SYM"},
      {"X", "", "Nowy formularz - SYM"},  // one character is no description
  };
  // A one-character description, blank or not, counts as none. The form caption then follows the
  // symbol, and with no form caption "Nowy formularz" leads.
  for (const TCase& c : cases) {
    form->SetDescription(c.Description);
    EXPECT_EQ(FormWindowCaption(form.get(), c.FormCaption), c.Caption) << '"' << c.Description << '"';
  }
  // With no form, only the form caption is given.
  EXPECT_EQ(FormWindowCaption(nullptr, "Jan Kowalski"), "Jan Kowalski");
  EXPECT_EQ(FormTabCaption("PIT-36", "Załącznik PIT/B"), "PIT-36 - Załącznik PIT/B");
  EXPECT_EQ(FormTabCaption("PIT-36", ""), "PIT-36");
  // The page index is counted from 0 and shown from 1.
  EXPECT_EQ(FormPageStatusText(1, 4), "Strona 2 z 4");
}

TEST(FormViewFormCoreTest, ThePageBoxKeepsWithinThePages) {
  struct TCase {
    int Value, Count, Page, Box;
  } cases[] = {{1, 4, 0, 1}, {3, 4, 2, 3}, {9, 4, 3, 4}, {0, 4, 0, 1}, {-5, 4, 0, 1}};
  // The box value is clamped to 1..Count and the page is that value minus 1: 9 of 4 gives page 3
  // and box 4, while 0 and -5 give page 0 and box 1.
  for (const TCase& c : cases) {
    const TPageBoxMove move = PageBoxMove(c.Value, c.Count);
    EXPECT_EQ(move.Page, c.Page) << c.Value;
    EXPECT_EQ(move.BoxValue, c.Box) << c.Value;
  }
}

TEST(FormViewFormCoreTest, ASaveProposesTheDefinitionsDescriptionOrThePeriod) {
  // With no description in the definition, the symbol, year and month are joined, and the month is
  // padded to two digits (3 gives "03").
  EXPECT_EQ(ProposedFormDescription("", "VAT-7", "2012", 3), "VAT-7 za 2012-03");
  EXPECT_EQ(ProposedFormDescription("", "VAT-7", "2012", 12), "VAT-7 za 2012-12");
  EXPECT_EQ(ProposedFormDescription("Deklaracja za marzec", "VAT-7", "2012", 3), "Deklaracja za marzec");
}

TEST(FormViewFormCoreTest, TheWindowStateRoundTripsAndAMinimisedStateIsNotStored) {
  // A folder named by the process id keeps concurrent test runs apart.
  const std::string folder = (std::filesystem::temp_directory_path() / ("kv-fvf-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  {
    // The inner block destroys the store and the override before remove_all deletes the folder.
    const auto data = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, folder);
    TSQLParamsOxnara store("settings");
    const TFormViewFormState current{800, 600, TOXNWindowState::wsNormal, 2, 1.0, true};
    EXPECT_EQ(LoadFormViewState(store, "PIT36_1", current), current);  // nothing stored: the current values

    const TFormViewFormState saved{1024, 700, TOXNWindowState::wsMaximized, 0, 1.75, false};
    SaveFormViewState(store, "PIT36_1", saved);
    EXPECT_EQ(LoadFormViewState(store, "PIT36_1", current), saved);
    // Values sit under FormViewForm\<form id>\<name> keys; the 0 read here is the saved zoom mode.
    EXPECT_EQ(store.GetInteger("FormViewForm\\PIT36_1\\ZoomMode"), 0);

    TFormViewFormState minimised = saved;
    minimised.State = TOXNWindowState::wsMinimized;
    minimised.Width = 640;
    SaveFormViewState(store, "PIT36_1", minimised);
    // A minimised state is not written, so the stored maximised state stays, while the width from
    // that save is written.
    EXPECT_EQ(LoadFormViewState(store, "PIT36_1", current).State, TOXNWindowState::wsMaximized);
    EXPECT_EQ(LoadFormViewState(store, "PIT36_1", current).Width, 640);

    store.SetInteger("FormViewForm\\PIT36_1\\ZoomMode", 7);  // no zoom mode: the default
    store.SetInteger("FormViewForm\\PIT36_1\\State", 9);
    // Out-of-range stored values are not used: zoom mode 7 gives 2, and state 9 gives wsNormal.
    EXPECT_EQ(LoadFormViewState(store, "PIT36_1", current).ZoomMode, 2);
    EXPECT_EQ(LoadFormViewState(store, "PIT36_1", current).State, TOXNWindowState::wsNormal);
  }
  std::filesystem::remove_all(folder);
}

TEST(FormViewFormCoreTest, TheReceiptTakesTheDeclarationsReceiptProperties) {
  auto declaration = Form({});
  auto receipt = Form({"NazwaPodmiotu", "IdentyfikatorDokumentu", "NazwaStrukturyLogicznej", "NIP1", "IdT1", "NIP2",
                       "IdT2", "UrzadSkarbowy", "StempelCzasu"},
                      "UPO_4");
  declaration->Setupo_NazwaPodmiotuPrzyjmujacego("Ministerstwo Finansów");
  declaration->Setupo_NumerReferencyjny("ABC123");
  declaration->Setupo_NazwaStrukturyLogicznej("Struktura schemat PIT schemat 2");
  declaration->Setupo_PESEL1("80010112345");
  declaration->Setupo_StempelCzasu("2013-04-30T10:00:00");
  // The office name is written in capitals, Polish letters included. A PESEL fills the first
  // party's id with the type "numer PESEL", while the second party, with no NIP or PESEL set,
  // stays empty.
  FillReceiptForm(*declaration, *receipt, "Pierwszy Urząd Skarbowy w Łodzi");
  auto text = [&](const char* name) { return receipt->Fields().GetField(name)->DString; };
  EXPECT_EQ(text("NazwaPodmiotu"), "Ministerstwo Finansów");
  EXPECT_EQ(text("IdentyfikatorDokumentu"), "ABC123");
  // A line break goes before the first lowercase "schemat" only; an input starting with a capital
  // S is left unchanged.
  EXPECT_EQ(text("NazwaStrukturyLogicznej"), "Struktura \r\nschemat PIT schemat 2");  // the first one only
  EXPECT_EQ(text("NIP1"), "80010112345");
  EXPECT_EQ(text("IdT1"), "numer PESEL");
  EXPECT_EQ(text("NIP2"), "");  // neither NIP nor PESEL: unset
  EXPECT_EQ(text("IdT2"), "");
  EXPECT_EQ(text("UrzadSkarbowy"), "PIERWSZY URZĄD SKARBOWY W ŁODZI");
  EXPECT_EQ(text("StempelCzasu"), "2013-04-30T10:00:00");

  EXPECT_EQ(ReceiptStructureName("Schemat PIT"), "Schemat PIT");  // capital S: unchanged
  // With both a NIP and a PESEL the NIP is chosen; with neither the result is empty.
  EXPECT_EQ(ReceiptPartyId("1234563218", "80010112345")->second, "NIP");
  EXPECT_FALSE(ReceiptPartyId("", ""));
}

}  // namespace
}  // namespace kv
