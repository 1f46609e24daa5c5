// The editors' field tables against the domain's classes, the address copy, the task rules and the mileage
// rate.
#include <gtest/gtest.h>

#include <string>

#include "core/DateUtils.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Pojazdy.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "windows/core/NodeEditorsCore.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv {
namespace {

using test::EditorsCoreTest;

// Every property an editor's table names is one its node class publishes, so no control stays unbound.
TEST_F(EditorsCoreTest, EveryTableNamesPropertiesOfTheEditedClass) {
  struct Case {
    const char* Editor;
    const char* Caption;
    int Help;
    TNode* (*Make)();
  };
  const Case cases[] = {
      {"TPodatnikNodeEditForm", "Firma", 101, [] { return static_cast<TNode*>(new TKlient); }},
      {"TPracownikNodeEditForm", "Pracownik", 12, [] { return static_cast<TNode*>(new TPracownik); }},
      {"TWlascicielNodeEditForm", "Właściciel", 12, [] { return static_cast<TNode*>(new TUdzialowiec); }},
      {"TWlasciciel2NodeEditForm", "Edycja danych podatnika", 12,
       [] { return static_cast<TNode*>(new TUdzialowiec); }},
      {"TTaskNodeEditForm", "Zadanie", 108, [] { return static_cast<TNode*>(new TTask); }},
      {"TPojazdEditForm", "Pojazd", 138, [] { return static_cast<TNode*>(new TSamochodOsobowy); }},
      {"TPojazdPrzebiegiEditForm", "Przebiegi pojazdu", 138,
       [] { return static_cast<TNode*>(new TPojazdPrzebiegi); }},
      {"TUSEditForm", "Urząd Skarbowy", 15, [] { return static_cast<TNode*>(new TUrzadSkarbowy); }},
      {"TZUSEditForm", "Zakład Ubezpieczeń Społecznych", 15, [] { return static_cast<TNode*>(new TZUS); }},
      {"TFirmaNodeEditForm", "Firma", 15, [] { return static_cast<TNode*>(new TFirma); }},
      {"TKontrahentNodeEditForm", "Kontrahent", 15, [] { return static_cast<TNode*>(new TFakturyKontrahent); }},
      {"TProduktNodeEditForm", "Produkt", 15, [] { return static_cast<TNode*>(new TProdukt); }},
      {"TStawkaPrzebieguEditForm", "Stawka za 1 km przebiegu", 138,
       [] { return static_cast<TNode*>(new TStawkaPrzebiegu); }},
  };
  // Equal counts mean each registered editor has a row here, so no table goes unchecked.
  ASSERT_EQ(NodeEditorDescs().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Editor);
    const TEditorDesc* desc = FindNodeEditorDesc(c.Editor);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->Caption, c.Caption);
    EXPECT_EQ(desc->HelpContext, c.Help);
    // A fresh node of the edited class, owned here, exists only to ask whether each named property
    // exists.
    std::unique_ptr<TNode> node(c.Make());
    for (const TEditorPage& page : desc->Pages)
      for (const TEditorField& field : page.Fields) {
        SCOPED_TRACE(field.Property);
        // Edit-button fields and PojazdID are read as node references; every other field is read
        // as a plain value. The check expects the read to raise nothing for each property the
        // table names.
        if (field.Control == TEditorControl::ecEditBtn || field.Property == "PojazdID")
          EXPECT_NO_THROW(node->GetNodeRef(field.Property));
        else
          EXPECT_NO_THROW(node->GetFieldValue(field.Property));
        EXPECT_FALSE(field.Label.empty());
      }
    // The tax-office look-ups name reference properties and are checked the same way.
    for (const std::string& lookUp : desc->TaxOfficeLookUps) EXPECT_NO_THROW(node->GetNodeRef(lookUp));
  }
  // An unknown editor name yields nullptr rather than a default table.
  EXPECT_EQ(FindNodeEditorDesc("TNieznanyEditForm"), nullptr);
  // The taxpayer editor is tabbed with ten pages; the task editor has no tabs.
  EXPECT_TRUE(FindNodeEditorDesc("TPodatnikNodeEditForm")->Tabs());
  EXPECT_EQ(FindNodeEditorDesc("TPodatnikNodeEditForm")->Pages.size(), 10u);
  EXPECT_FALSE(FindNodeEditorDesc("TTaskNodeEditForm")->Tabs());
}

// An editor built from its class: each field the control of its property's type, the dictionary its
// declaration names and a Polish caption.
TEST_F(EditorsCoreTest, AClassEditorTakesControlsDictionariesAndCaptionsFromTheProperties) {
  // Returns the first field with this property across all pages. When none matches it records a
  // failure without stopping and returns an empty field, so the remaining expectations fail
  // instead of crashing.
  auto field = [](const char* editor, const std::string& property) -> TEditorField {
    for (const TEditorPage& page : FindNodeEditorDesc(editor)->Pages)
      for (const TEditorField& f : page.Fields)
        if (f.Property == property) return f;
    ADD_FAILURE() << editor << " has no " << property;
    return {};
  };
  struct Case {
    const char* Editor;
    const char* Property;
    TEditorControl Control;
    const char* Dictionary;
    const char* Label;
  };
  // An empty dictionary means the field has none. The postal code takes a mask edit, flags take
  // check boxes, remarks a memo, prices and rates a numeric edit, and the start date a date edit.
  const Case cases[] = {
      {"TUSEditForm", "KodUrzedu", TEditorControl::ecEdit, "", "Kod urzędu"},
      {"TUSEditForm", "Ulica", TEditorControl::ecEdit, "Ulice", "Ulica"},
      {"TUSEditForm", "Miejscowosc", TEditorControl::ecEdit, "Miasta", "Miejscowość"},
      {"TUSEditForm", "Kod", TEditorControl::ecMaskEdit, "", "Kod pocztowy"},
      {"TUSEditForm", "KontoPIT", TEditorControl::ecEdit, "", "Konto PIT"},
      {"TZUSEditForm", "Wojewodztwo", TEditorControl::ecEdit, "Wojewodztwa", "Województwo"},
      {"TFirmaNodeEditForm", "OsobaFizyczna", TEditorControl::ecCheckBox, "", "Osoba fizyczna"},
      {"TFirmaNodeEditForm", "Nazwisko", TEditorControl::ecEdit, "Nazwiska", "Nazwisko właściciela"},
      {"TKontrahentNodeEditForm", "Dostawca", TEditorControl::ecCheckBox, "", "Dostawca"},
      {"TKontrahentNodeEditForm", "Uwagi", TEditorControl::ecMemo, "", "Uwagi"},
      {"TProduktNodeEditForm", "CenaSprzedazy", TEditorControl::ecNumericEdit, "", "Cena sprzedaży"},
      {"TProduktNodeEditForm", "Usluga", TEditorControl::ecCheckBox, "", "Usługa"},
      {"TStawkaPrzebieguEditForm", "StartDate", TEditorControl::ecDateEdit, "", "Obowiązuje od"},
      {"TStawkaPrzebieguEditForm", "StawkaMotorower", TEditorControl::ecNumericEdit, "", "Motorower"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Editor) + "." + c.Property);
    const TEditorField f = field(c.Editor, c.Property);
    EXPECT_EQ(f.Control, c.Control);
    EXPECT_EQ(f.Dictionary, c.Dictionary);
    EXPECT_EQ(f.Label, c.Label);
  }
  // NodeClass is compared by address, so the table must point at the class's own static class
  // object.
  EXPECT_EQ(FindNodeEditorDesc("TUSEditForm")->NodeClass, &TUrzadSkarbowy::StaticClass());
  EXPECT_TRUE(FindNodeEditorDesc("TUSEditForm")->Tabs());
  EXPECT_FALSE(FindNodeEditorDesc("TProduktNodeEditForm")->Tabs());
}

// Both directions move the ten address fields and the date through the setters of a node in edit.
TEST_F(EditorsCoreTest, AddressCopyMovesTheTenFieldsAndTheDate) {
  // Residential fields hold "zam-i" and registered fields "zam-ł-i". Each side and index therefore
  // has a value of its own, and the two dates differ.
  const TGUID id = Stored<TPracownik>(nullptr, [](TPracownik& p) {
    const auto& res = ResidentialAddressFields();
    const auto& reg = RegisteredAddressFields();
    // The loop indexes both lists with one counter, so the two field lists must be the same
    // length.
    for (size_t i = 0; i < res.size(); ++i) {
      p.SetFieldValue(res[i], Variant("zam-" + std::to_string(i)));
      p.SetFieldValue(reg[i], Variant("zam-ł-" + std::to_string(i)));
    }
    p.FDataZamieszkania = EncodeDate(2001, 2, 3);
    p.FDataZameldowania = EncodeDate(1999, 9, 9);
  });
  for (bool fromResidential : {true, false}) {
    SCOPED_TRACE(fromResidential);
    auto set = TNodeSet::CreateRoots(FTree.get());
    // BeginEdit hands back the node held in edit; the cast fails, and the test stops, if it is not
    // a TPracownik.
    auto* person = dynamic_cast<TPracownik*>(set->BeginEdit(id));
    ASSERT_NE(person, nullptr);
    CopyAddress(*person, fromResidential);
    const auto& from = fromResidential ? ResidentialAddressFields() : RegisteredAddressFields();
    const auto& to = fromResidential ? RegisteredAddressFields() : ResidentialAddressFields();
    for (size_t i = 0; i < from.size(); ++i)
      EXPECT_EQ(person->GetFieldValue(to[i]).AsString(), person->GetFieldValue(from[i]).AsString()) << to[i];
    // Equal pairs alone would also pass if both sides were overwritten. Index 3 is therefore
    // checked against the literal the source held: "zam-3" one way, "zam-ł-3" the other.
    EXPECT_EQ(person->GetFieldValue(to[3]).AsString(),
              std::string(fromResidential ? "zam-3" : "zam-ł-3"));
    // The date follows the direction: 2001-02-03 from the residential side, 1999-09-09 from the
    // registered side.
    const TDate date = fromResidential ? EncodeDate(2001, 2, 3) : EncodeDate(1999, 9, 9);
    EXPECT_EQ(person->FDataZameldowania, date);
    EXPECT_EQ(person->FDataZamieszkania, date);
    // Modified shows the copy went through the node's setters. Cancelling restores the stored
    // values for the next direction.
    EXPECT_TRUE(set->Modified());
    set->CancelUpdates(true);
  }
}

TEST_F(EditorsCoreTest, TaskStateFollowsTheCompletion) {
  const TDate today = EncodeDate(2026, 12, 15);
  const TDate earlier = EncodeDate(2026, 1, 2);
  struct Case {
    TTaskState State;
    int Completed;
    TDate CompletedDate;
    TTaskState WantState;
    TDate WantDate;
    bool Changed;
  };
  // Completed 100 completes the task with today's date. A value below 100 on a completed task
  // moves it to in progress and clears the date. 0 makes it not started. Unchanged states report
  // false and keep their date.
  const Case cases[] = {
      {TTaskState::tsNotStarted, 100, 0, TTaskState::tsCompleted, today, true},
      {TTaskState::tsCompleted, 40, earlier, TTaskState::tsInProgress, 0, true},
      {TTaskState::tsInProgress, 0, earlier, TTaskState::tsNotStarted, 0, true},
      {TTaskState::tsInProgress, 60, earlier, TTaskState::tsInProgress, earlier, false},
      {TTaskState::tsCompleted, 100, earlier, TTaskState::tsCompleted, earlier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Completed);
    // Each row stores a new task, so no row sees another row's edits.
    const TGUID id = Stored<TTask>(nullptr, [&](TTask& t) {
      t.FState = c.State;
      t.FCompletedDate = c.CompletedDate;
    });
    auto set = TNodeSet::CreateRoots(FTree.get());
    auto* task = dynamic_cast<TTask*>(set->BeginEdit(id));
    // Completed is set through the setter first; TaskCompletedChanged then reads it and reports
    // whether state or date changed.
    task->SetFieldValue("Completed", Variant(int64_t{c.Completed}));
    // Today is passed in, so the expected dates never depend on the clock.
    EXPECT_EQ(TaskCompletedChanged(*task, today), c.Changed);
    EXPECT_EQ(task->FState, c.WantState);
    EXPECT_EQ(task->FCompletedDate, c.WantDate);
    set->CancelUpdates(true);
  }
}

TEST_F(EditorsCoreTest, ChoosingCompletedCompletesTheTaskToday) {
  const TDate today = EncodeDate(2026, 12, 15);
  const TGUID id = Stored<TTask>(nullptr, [](TTask& t) { t.FCompleted = 30; });
  auto set = TNodeSet::CreateRoots(FTree.get());
  auto* task = dynamic_cast<TTask*>(set->BeginEdit(id));
  task->SetFieldValue("State", Variant(int64_t{static_cast<int>(TTaskState::tsCompleted)}));
  TaskStateChanged(*task, today);
  EXPECT_EQ(task->FCompleted, 100);
  EXPECT_EQ(task->FCompletedDate, today);
  // Another state leaves the completion as it is.
  task->SetFieldValue("State", Variant(int64_t{static_cast<int>(TTaskState::tsPostponed)}));
  // A later day is passed, yet the date stays at the first day: a postponed task is not restamped.
  TaskStateChanged(*task, today + 1);
  EXPECT_EQ(task->FCompletedDate, today);
  set->CancelUpdates(true);
}

TEST_F(EditorsCoreTest, MileageRateComesFromTheFirstPeriodHoldingTheMonth) {
  TStawkaPrzebiegu old, current, later;
  old.FEndDate = EncodeDate(2007, 12, 31);
  old.FStawkaMotorower = 0.1;
  current.FStartDate = EncodeDate(2008, 1, 1);
  current.FEndDate = EncodeDate(2008, 12, 31);
  current.FStawkaDo900 = 0.5214;
  current.FStawkaPonad900 = 0.8358;
  current.FStawkaMotocykl = 0.2302;
  current.FStawkaMotorower = 0.1382;
  // Later has no end date, so it also holds every month after its start.
  later.FStartDate = EncodeDate(2008, 6, 1);  // overlaps: the first in order wins
  later.FStawkaMotorower = 0.9;
  const std::vector<const TStawkaPrzebiegu*> rates = {&old, &current, &later};
  // July 2008 lies in both current and later. Current comes first in the vector, so its 0.1382 is
  // returned, not 0.9.
  EXPECT_EQ(MileageRateFor(rates, 2008, 7, TTypPojazduOsobowego::tpoMotorower), 0.1382);
  EXPECT_EQ(MileageRateFor(rates, 2008, 7, TTypPojazduOsobowego::tpoDo900), 0.5214);
  EXPECT_EQ(MileageRateFor(rates, 2008, 7, TTypPojazduOsobowego::tpoPonad900), 0.8358);
  EXPECT_EQ(MileageRateFor(rates, 2008, 7, TTypPojazduOsobowego::tpoMotocykl), 0.2302);
  // Old sets only an end date; March 2007 falls before it, giving old's 0.1.
  EXPECT_EQ(MileageRateFor(rates, 2007, 3, TTypPojazduOsobowego::tpoMotorower), 0.1);
  // January 2009 is past current's end, so only later holds it: 0.9.
  EXPECT_EQ(MileageRateFor(rates, 2009, 1, TTypPojazduOsobowego::tpoMotorower), 0.9);
  const std::vector<const TStawkaPrzebiegu*> closed = {&old, &current};
  // Without later, no period holds January 2009, and the rate is empty rather than zero.
  EXPECT_EQ(MileageRateFor(closed, 2009, 1, TTypPojazduOsobowego::tpoDo900), std::nullopt);
  // An empty list matches no period and yields nullptr.
  EXPECT_EQ(MatchingMileageRate({}, 2008, 1), nullptr);
}

}  // namespace
}  // namespace kv
