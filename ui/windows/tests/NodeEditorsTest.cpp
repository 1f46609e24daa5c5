// The node editor windows over the domain fixture's books, offscreen, with a scripted prompt: each editor's
// fields load and save, the address copy, the task rules, the mileage rate, and the delete confirmation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "controls/OXNChoice.h"
#include "controls/OXNDate.h"
#include "controls/OXNEdit.h"
#include "core/Clock.h"
#include "dbforms/InfoFrm.h"
#include "demo/DemoEditors.h"
#include "demo/DemoWindows.h"
#include "domain/Ewidencje.h"
#include "domain/Faktury.h"
#include "domain/Klient.h"
#include "domain/Place.h"
#include "domain/Pojazdy.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNMessage.h"
#include "lists/ListSpaces.h"
#include "vx/VXAnsiStrings.h"
#include "windows/ListWindows.h"
#include "windows/NodeDeleteFrm.h"
#include "windows/NodeEditForms.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv {
namespace {

// Fixture over the editors core fixture. It answers every info box by itself and records the box's
// header in Shown. It also records every error message in Errors, so each test can check which
// boxes appeared and that no error reached the user.
class NodeEditorsTest : public test::EditorsCoreTest {
 protected:
  void SetUp() override {
    EditorsCoreTest::SetUp();
    // Only TInfoForm boxes are answered; other modal forms pass the hook untouched. Cancel is
    // clicked where the box offers it, otherwise OK, so a question is refused while a plain notice
    // is still dismissed.
    FModalHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      auto* box = dynamic_cast<TInfoForm*>(&form);
      if (box == nullptr) return;
      Shown.push_back(box->Header());
      box->ClickButton(box->VisibleButtons().Contains(btCancel) ? btCancel : btOK);
    });
    // Errors are collected rather than shown. TearDown expects the vector to be empty, so a test
    // that raises an error fails there even if its own checks pass.
    FErrorHandler =
        UIBridge::InstallErrorHandler([this](QWidget*, const std::string& message) { Errors.push_back(message); });
  }
  void TearDown() override {
    // Deferred deletions run before the check, so errors raised while closed windows are destroyed
    // are still counted.
    Flush();
    EXPECT_EQ(Errors, std::vector<std::string>{});
    // The handler and the hook are released before the base fixture tears down the tree they may
    // still reach.
    FErrorHandler.Reset();
    FModalHook.Reset();
    EditorsCoreTest::TearDown();
  }
  // Processes only DeferredDelete events. Windows queued with deleteLater are destroyed here
  // rather than at some later turn of the event loop.
  static void Flush() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // An editor of the class editing the stored node, shown modeless.
  std::unique_ptr<TTableNodeEditForm> Open(const std::string& editorClass, const TGUID& id) {
    // MakeNodeEditor hands back a raw pointer; wrapping it at once gives the editor the single
    // owner that Close later releases.
    std::unique_ptr<TTableNodeEditForm> editor(MakeNodeEditor(editorClass, FTree.get(), nullptr));
    editor->Edit(id, false, false);
    return editor;
  }
  static void Close(std::unique_ptr<TTableNodeEditForm>& editor) {
    // Close sets force close and cancels pending updates before close() and the reset. After a
    // successful Save, the tree still holds the saved values that the tests read back.
    editor->SetForceClose(true);
    editor->CancelUpdates(true);
    editor->close();
    editor.reset();
  }
  std::string StoredText(const TGUID& id, const std::string& prop) {
    // Reads through the tree, not the editor, so a check sees what was stored rather than what a
    // control shows.
    return FTree->GetNode(id, false, false)->GetAsAnsiString(prop, 4);
  }

  // Another process locks the node (the server's lock notice).
  void RemoteLock(const TGUID& id) {
    // Builds the notice a server sends: the locked ids under LockedNodes and one description per
    // id under LockedNodesdesc. It is then fed to the tree as if it had arrived.
    OXNMessage notice;
    TGUIDCollection locked;
    locked.Add(id);
    TVXAnsiStringList descs;
    descs.Add("KSIEGOWA-PC:anna");
    notice.Params().AddGUIDCollection("LockedNodes", locked);
    notice.Params().AddStringList("LockedNodesdesc", descs);
    FTree->NodesLocked(notice);
  }

  TScopedInstall<OXNForm::TModalHook> FModalHook;
  TScopedInstall<UIBridge::TErrorHandler> FErrorHandler;
  // Headers of the info boxes the hook answered, in the order shown.
  std::vector<std::string> Shown;
  // Messages the error handler received; TearDown requires this to be empty.
  std::vector<std::string> Errors;
};

// Every text edit, number edit and check box of every editor shows the stored value and saves what the user
// typed.
TEST_F(NodeEditorsTest, EachEditorsFieldsLoadAndSave) {
  // One editor class and the node it edits: either a domain fixture node or a node freshly stored
  // with default values.
  struct Case {
    const char* Editor;
    TGUID Node;
  };
  const std::vector<Case> cases = {
      {"TPodatnikNodeEditForm", DomainFixtureID(1)},
      {"TPracownikNodeEditForm", Stored<TPracownik>(nullptr, [](TPracownik&) {})},
      {"TWlascicielNodeEditForm", DomainFixtureID(40)},
      {"TWlasciciel2NodeEditForm", DomainFixtureID(40)},
      {"TTaskNodeEditForm", Stored<TTask>(nullptr, [](TTask&) {})},
      {"TPojazdEditForm", Stored<TSamochodOsobowy>(nullptr, [](TSamochodOsobowy&) {})},
      {"TUSEditForm", Stored<TUrzadSkarbowy>(nullptr, [](TUrzadSkarbowy&) {})},
      {"TZUSEditForm", Stored<TZUS>(nullptr, [](TZUS&) {})},
      {"TFirmaNodeEditForm", Stored<TFirma>(nullptr, [](TFirma&) {})},
      {"TKontrahentNodeEditForm", Stored<TFakturyKontrahent>(nullptr, [](TFakturyKontrahent&) {})},
      {"TProduktNodeEditForm", Stored<TProdukt>(nullptr, [](TProdukt&) {})},
      {"TStawkaPrzebieguEditForm", Stored<TStawkaPrzebiegu>(nullptr, [](TStawkaPrzebiegu&) {})},
  };
  // For each case: store distinct values, open the editor, check its controls show them, change
  // them, save, close, and read the tree back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Editor);
    // Dereferenced without a check, so every class in the cases must have a description.
    const TEditorDesc& desc = *FindNodeEditorDesc(c.Editor);
    // Distinct stored values for the text and number properties; check boxes set.
    std::vector<std::string> texts, numbers, checks;
    {
      // A separate node set writes the seeded values and applies them before the editor opens, so
      // the editor has to load them from the tree.
      auto set = TNodeSet::CreateRoots(FTree.get());
      TNode* node = set->BeginEdit(c.Node);
      for (const TEditorPage& page : desc.Pages)
        for (const TEditorField& f : page.Fields) {
          // A text edit whose property does not currently hold a string is left out of the check.
          if (f.Control == TEditorControl::ecEdit && node->GetFieldValue(f.Property).IsString()) {
            node->SetFieldValue(f.Property, Variant("s-" + f.Property));
            texts.push_back(f.Property);
          } else if (f.Control == TEditorControl::ecNumericEdit) {
            // The seeded 1.25 is expected to show as "1,25", with a comma as the decimal
            // separator. The typed "0,8358" must come back as the double 0.8358.
            node->SetFieldValue(f.Property, Variant(1.25));
            numbers.push_back(f.Property);
          } else if (f.Control == TEditorControl::ecCheckBox) {
            node->SetFieldValue(f.Property, Variant(true));
            checks.push_back(f.Property);
          }
        }
      set->ApplyUpdates(true);
    }
    // Every editor must expose at least one text or number field; check boxes alone do not satisfy
    // this.
    ASSERT_FALSE(texts.empty() && numbers.empty());
    auto editor = Open(c.Editor, c.Node);
    EXPECT_EQ(editor->windowTitle().toStdString(), desc.Caption);
    for (const std::string& p : texts) {
      auto* edit = editor->ControlAs<QLineEdit>(p);
      ASSERT_NE(edit, nullptr) << p;
      EXPECT_EQ(edit->text().toStdString(), "s-" + p);
      // The "ż-" prefix passes a non-ASCII letter through UIBridge::Q. The stored text must equal
      // "ż-" plus the property name, so any encoding loss fails the check.
      edit->setText(UIBridge::Q("ż-" + p));
    }
    for (const std::string& p : numbers) {
      auto* edit = editor->ControlAs<TOXNNumericEdit>(p);
      ASSERT_NE(edit, nullptr) << p;
      EXPECT_EQ(edit->text().toStdString(), "1,25") << p;
      edit->setText("0,8358");
    }
    for (const std::string& p : checks) {
      auto* box = editor->ControlAs<TOXNCheckBox>(p);
      EXPECT_TRUE(box->isChecked()) << p;
      // Boxes seeded as true are cleared, so the save has to write false for each of them.
      box->setChecked(false);
    }
    // The save must succeed before Close, because Close cancels whatever updates remain.
    ASSERT_TRUE(editor->Save(true));
    Close(editor);
    // Read after Close, so the values come from the tree and not from the editor's controls.
    for (const std::string& p : texts) EXPECT_EQ(StoredText(c.Node, p), "ż-" + p);
    for (const std::string& p : numbers) EXPECT_DOUBLE_EQ(Node(c.Node)->GetFieldValue(p).AsDouble(), 0.8358) << p;
    for (const std::string& p : checks) EXPECT_FALSE(Node(c.Node)->GetFieldValue(p).AsBoolean()) << p;
  }
}

// Every editor class a list opens has a window, captioned as its table says.
TEST_F(NodeEditorsTest, EveryListsEditorIsMade) {
  const std::vector<std::string> classes = ListEditorClasses();
  // The lists open 13 editor classes in all; adding an editor class to a list or dropping one
  // changes this count.
  EXPECT_EQ(classes.size(), 13u);
  for (const std::string& name : classes) {
    SCOPED_TRACE(name);
    // Construction only: the editor is never given a node, and only its caption is compared with
    // the description's.
    std::unique_ptr<TTableNodeEditForm> editor(MakeNodeEditor(name, FTree.get(), nullptr));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle().toStdString(), FindNodeEditorDesc(name)->Caption);
  }
}

// A list whose editor class has no window says so and keeps no empty new node.
TEST_F(NodeEditorsTest, AnEditorThatCannotBeMadeSaysSoAndKeepsNoNewNode) {
  TListWindows windows;
  auto set = TNodeSet::CreateRoots(FTree.get());
  // A new, unsaved node in the set; after the failed edit the set must not be Modified, meaning
  // this node was dropped.
  TNode* node = TNode::New<TSamochodOsobowy>(*set, nullptr, "nowy", nullptr);
  // The class has no editor, so the box with kNoEditorHeader is the only box shown.
  windows.EditNew("TNieznanyEditForm", *FTree, *node, *set, true, false, false);
  EXPECT_EQ(Shown, std::vector<std::string>{TListWindows::kNoEditorHeader});
  EXPECT_FALSE(set->Modified());
  // Editing an existing node through the same unknown class shows a second box.
  windows.Edit("TNieznanyEditForm", *FTree, DomainFixtureID(1), *set, true, false);
  EXPECT_EQ(Shown.size(), 2u);
}

TEST_F(NodeEditorsTest, TabbedEditorsShowTheFirstTabAndTheirOwnHelp) {
  std::vector<int> topics;
  // Help requests are recorded as topic numbers instead of opening help.
  auto help = UIBridge::InstallHelpHandler([&topics](int context) { topics.push_back(context); });
  auto editor = Open("TPracownikNodeEditForm", Stored<TPracownik>(nullptr, [](TPracownik&) {}));
  // Tab 3 is chosen while the editor is hidden; Show must bring the editor back on tab 0.
  editor->hide();
  editor->Pages()->setCurrentIndex(3);
  editor->Show();
  EXPECT_EQ(editor->Pages()->currentIndex(), 0);
  EXPECT_EQ(editor->Pages()->tabText(6).toStdString(), "Płace");
  Close(editor);
  for (const char* name : {"TPodatnikNodeEditForm", "TTaskNodeEditForm"}) {
    std::unique_ptr<TTableNodeEditForm> other(MakeNodeEditor(name, FTree.get(), nullptr));
    // Each editor's help action sends its own context: 101 for the taxpayer editor, then 108 for
    // the task editor.
    other->Action("actHelp")->trigger();
  }
  EXPECT_EQ(topics, (std::vector<int>{101, 108}));
  // An unknown class yields no editor at all.
  EXPECT_EQ(MakeNodeEditor("TNieznanyEditForm", FTree.get(), nullptr), nullptr);
}

// One click moves the ten fields and the date; the other tab's controls show them at once.
TEST_F(NodeEditorsTest, AddressCopyButtonsMoveTheAddressIntoTheOtherTab) {
  // A distinct value per field; the post code one its mask takes.
  auto value = [](const std::string& f) { return f == "Kod" ? std::string("90-001") : "r-" + f; };
  // Every residential field gets its own value, so a field copied into the wrong counterpart would
  // show the wrong text.
  const TGUID id = Stored<TPracownik>(nullptr, [&value](TPracownik& p) {
    for (const std::string& f : ResidentialAddressFields()) p.SetFieldValue(f, Variant(value(f)));
    p.FDataZamieszkania = EncodeDate(2001, 2, 3);
  });
  auto editor = Open("TPracownikNodeEditForm", id);
  ASSERT_NE(editor->CopyFromResidentialButton(), nullptr);
  ASSERT_NE(editor->CopyFromRegisteredButton(), nullptr);
  EXPECT_EQ(editor->CopyFromResidentialButton()->text().toStdString(), "Skopiuj z adresu zamieszkania");
  // Fields are matched by position in the two lists: reg[i] receives value(res[i]). For example,
  // ZMiejscowosc ends up stored as "r-Miejscowosc".
  editor->CopyFromResidentialButton()->click();
  const auto& res = ResidentialAddressFields();
  const auto& reg = RegisteredAddressFields();
  for (size_t i = 0; i < reg.size(); ++i)
    EXPECT_EQ(editor->ControlAs<QLineEdit>(reg[i])->text().toStdString(), value(res[i])) << reg[i];
  // The copied residence date is shown in the yyyy-MM-dd form.
  EXPECT_EQ(editor->ControlAs<QLineEdit>("DataZameldowania")->text().toStdString(), "2001-02-03");
  // And back: a changed registered street returns to the residential address.
  editor->ControlAs<QLineEdit>("ZUlica")->setText("Długa");
  // The reverse copy overwrites the residential street with the edited registered one, so both
  // store "Długa".
  editor->CopyFromRegisteredButton()->click();
  EXPECT_EQ(editor->ControlAs<QLineEdit>("Ulica")->text().toStdString(), "Długa");
  ASSERT_TRUE(editor->Save(true));
  Close(editor);
  EXPECT_EQ(StoredText(id, "ZMiejscowosc"), "r-Miejscowosc");
  EXPECT_EQ(StoredText(id, "Ulica"), "Długa");
  EXPECT_EQ(StoredText(id, "ZUlica"), "Długa");
  // The owner's second editor has only the copy into the registered address.
  auto owner = Open("TWlasciciel2NodeEditForm", DomainFixtureID(40));
  // This editor has only one of the two copy buttons; the other getter returns null.
  EXPECT_NE(owner->CopyFromResidentialButton(), nullptr);
  EXPECT_EQ(owner->CopyFromRegisteredButton(), nullptr);
  Close(owner);
}

TEST_F(NodeEditorsTest, TaskCompletionDrivesItsState) {
  // The manual clock sits half a day past the encoded date. The stored completion date is that
  // whole day without the half, and the same day is expected in the date field.
  TManualClock clock{EncodeDate(2026, 12, 15) + 0.5};
  TScopedInstall<IClock*> installed = InstallClock(&clock);
  const TGUID id = Stored<TTask>(nullptr, [](TTask& t) { t.FTopic = "VAT-7"; });
  auto editor = Open("TTaskNodeEditForm", id);
  auto* completed = editor->ControlAs<TOXNSpinEdit>("Completed");
  auto* date = editor->ControlAs<QLineEdit>("CompletedDate");
  auto* state = editor->ControlAs<TOXNComboBox>("State");
  // Typing 100 into the spin edit's text fills in today's date and switches the state to completed
  // at once.
  completed->TextEdit()->setText("100");  // typed
  EXPECT_EQ(date->text().toStdString(), "2026-12-15");
  EXPECT_EQ(state->currentIndex(), static_cast<int>(TTaskState::tsCompleted));
  // Dropping below 100 sets the state to in progress and clears the completion date.
  completed->TextEdit()->setText("40");
  EXPECT_EQ(state->currentIndex(), static_cast<int>(TTaskState::tsInProgress));
  EXPECT_EQ(date->text().toStdString(), "");
  // Choosing "completed" in the combo completes the task today.
  state->setCurrentIndex(static_cast<int>(TTaskState::tsCompleted));
  EXPECT_EQ(completed->value(), 100);
  EXPECT_EQ(date->text().toStdString(), "2026-12-15");
  ASSERT_TRUE(editor->Save(true));
  Close(editor);
  auto* task = dynamic_cast<TTask*>(Node(id));
  EXPECT_EQ(task->FState, TTaskState::tsCompleted);
  EXPECT_EQ(task->FCompleted, 100);
  EXPECT_EQ(task->FCompletedDate, EncodeDate(2026, 12, 15));
}

// The logs list the client's vehicles; choosing one takes its type's rate from the first rate period
// holding the log's month, and a month outside every period keeps its rate.
TEST_F(NodeEditorsTest, MileageRateComesFromThePeriodHoldingTheMonth) {
  // A vehicle section under the client holds one moped. The combo then lists exactly that one
  // vehicle, checked by count 1 and by its name.
  const TGUID pojazdy = Stored<TSamochodyOsobowe>(Node(DomainFixtureID(1)), [](TSamochodyOsobowe&) {}, "Pojazdy");
  const TGUID moped = Stored<TSamochodOsobowy>(Node(pojazdy), [](TSamochodOsobowy& c) {
    c.FNazwa = "Romet";
    c.FTypPojazdu = TTypPojazduOsobowego::tpoMotorower;
  });
  // One rate period with a moped rate and a different rate for another vehicle type, so taking the
  // wrong type's rate would show in the result.
  TNode* rates = FTree->GetRootSectionNode("StawkiPrzebiegu", &TStawkiPrzebiegu::StaticClass());
  Stored<TStawkaPrzebiegu>(rates, [](TStawkaPrzebiegu& r) {
    r.FStartDate = EncodeDate(2026, 1, 1);
    r.FEndDate = EncodeDate(2026, 6, 30);
    r.FStawkaMotorower = 0.1382;
    r.FStawkaDo900 = 0.5214;
  });
  TNode* przebiegi3 = FTree->GetNode(Node(DomainFixtureID(103)), "Przebiegi", false, false);
  TNode* przebiegi9 = FTree->GetNode(Node(DomainFixtureID(109)), "Przebiegi", false, false);
  // Both logs start at rate 9. The first log's month must fall in the period and the second's must
  // not, as the expected rates below show.
  const TGUID march = Stored<TPojazdPrzebiegi>(przebiegi3, [](TPojazdPrzebiegi& l) { l.FStawka = 9; });
  const TGUID september = Stored<TPojazdPrzebiegi>(przebiegi9, [](TPojazdPrzebiegi& l) { l.FStawka = 9; });
  for (const TGUID& log : {march, september}) {
    auto editor = Open("TPojazdPrzebiegiEditForm", log);
    auto& form = dynamic_cast<TPojazdPrzebiegiEditForm&>(*editor);
    ASSERT_NE(form.Vehicles(), nullptr);
    auto* combo = editor->ControlAs<TOXNComboBox>("PojazdID");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0).toStdString(), "Romet");
    // Choosing the vehicle starts the rate lookup. The first log takes 0.1382, while the second
    // keeps 9.
    combo->setCurrentIndex(0);
    ASSERT_TRUE(editor->Save(true));
    Close(editor);
    EXPECT_EQ(dynamic_cast<TPojazdPrzebiegi*>(Node(log))->FPojazdID.ID(), moped);
  }
  EXPECT_DOUBLE_EQ(dynamic_cast<TPojazdPrzebiegi*>(Node(march))->FStawka, 0.1382);
  EXPECT_DOUBLE_EQ(dynamic_cast<TPojazdPrzebiegi*>(Node(september))->FStawka, 9);
}

// One editor of each kind looks as its kept reference (uidemo renders them again).
TEST_F(NodeEditorsTest, EachEditorLooksAsItsReference) {
  // The pictures come from a freshly written demo database opened in its own tree, not from the
  // fixture's tree.
  const TEditorsDemoIDs ids = WriteEditorsDemoDatabase((FDir / "demo.oxn").string());
  TServerDBTree tree(FDir.string());
  tree.OpenLocalDatabase((FDir / "demo.oxn").string());
  const auto pictures = RenderNodeEditors(&tree, ids);
  // Eight pictures, each compared with the stored reference of the same name.
  ASSERT_EQ(pictures.size(), 8u);  // the seven with behaviour of their own and the tax office's
  for (const auto& [name, image] : pictures) {
    const QImage reference(QString::fromUtf8(KALVOR_UI_REFERENCES) + "/" + QString::fromStdString(name));
    ASSERT_FALSE(reference.isNull()) << name;
    // ImageDifference must stay below 0.02, which tolerates small rendering differences.
    EXPECT_LT(ImageDifference(image, reference), 0.02) << name;
  }
}

// Adds a stored car named "Skoda" and a roots node set for the delete tests.
class DeleteConfirmationTest : public NodeEditorsTest {
 protected:
  void SetUp() override {
    NodeEditorsTest::SetUp();
    FCar = Stored<TSamochodOsobowy>(nullptr, [](TSamochodOsobowy& c) { c.FNazwa = "Skoda"; });
    FSet = TNodeSet::CreateRoots(FTree.get());
  }
  void TearDown() override {
    // The set was made over FTree, so it is freed before the base fixture tears the tree down.
    FSet.reset();
    NodeEditorsTest::TearDown();
  }
  // The list windows' confirmation, answered with Answer.
  void AskAndAnswer(TButtons answer) {
    TListWindows windows;
    // DeleteNode returns false while the confirmation it opened is still waiting. That box is then
    // taken as the most recently opened form and answered directly.
    EXPECT_FALSE(windows.DeleteNode(*FTree, "Czy skasować pojazd Skoda ?", FCar, *FSet));
    auto* box = dynamic_cast<TNodeDeleteForm*>(GetOXNFormsList().Last());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Header(), "Potwierdzanie usunięcia obiektu");
    EXPECT_EQ(box->Info(), "Czy skasować pojazd Skoda ?");
    EXPECT_EQ(box->VisibleButtons(), (TButtonsSet{btYes, btNo}));
    EXPECT_EQ(box->windowTitle().toStdString(), "Usuwanie");
    box->ClickButton(answer);
    // Runs the deferred deletions so the answered box is destroyed before the next call.
    Flush();
  }
  TGUID FCar;
  std::unique_ptr<TNodeSet> FSet;
};

TEST_F(DeleteConfirmationTest, YesDeletesAndNoChangesNothing) {
  // Answering No leaves the car and the set untouched; answering Yes then deletes the car without
  // any info box.
  AskAndAnswer(btNo);
  EXPECT_TRUE(FTree->Exists(FCar));
  EXPECT_FALSE(FSet->Modified());
  AskAndAnswer(btYes);
  EXPECT_FALSE(FTree->Exists(FCar));
  EXPECT_TRUE(Shown.empty());
}

TEST_F(DeleteConfirmationTest, ANodeLockedElsewhereShowsTheLockBox) {
  // With the car locked elsewhere, even Yes only shows the lock box, and nothing is deleted or
  // left pending.
  RemoteLock(FCar);
  AskAndAnswer(btYes);
  EXPECT_EQ(Shown, std::vector<std::string>{"Obiekt zablokowany"});
  EXPECT_TRUE(FTree->Exists(FCar));
  EXPECT_FALSE(FSet->Modified());
}

// A refused deletion showed its box and stayed pending: the set's next apply deleted the node unasked.
TEST_F(DeleteConfirmationTest, ARefusalShowsTheErrorAndCancelsThePendingDeletion) {
  // Fail makes the tree refuse the deletion.
  FTree->Fail = true;
  AskAndAnswer(btYes);
  EXPECT_EQ(Shown, std::vector<std::string>{"Obiekt nie skasowany"});
  EXPECT_FALSE(FSet->Modified());
  FTree->Fail = false;
  // Adding another node and applying the set proves the refused deletion was dropped: the car
  // still exists afterwards.
  TNode::New<TSamochodOsobowy>(*FSet, nullptr, "inny", nullptr);
  FSet->ApplyUpdates(true);
  EXPECT_TRUE(FTree->Exists(FCar));
}

}  // namespace
}  // namespace kv
