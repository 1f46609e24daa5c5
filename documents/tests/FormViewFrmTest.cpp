// The form document window (offscreen): the tab bar follows the appendices, closing tab 0 closes the
// window with the save question, a save as a new node leaves the stored node as it was, "Zapisz" after
// "Otwórz" writes the opened file without asking for one, a damaged or foreign ".frd" file gives its box and
// changes nothing, the window state comes back fitted to the work area, and a window closes or takes
// another form while its pages render.
#include "documents/FormViewFrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QListWidget>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <map>

#include "bridge/QtBridge.h"
#include "documents/FormView.h"
#include "documents/PdfViewFrm.h"
#include "documents/TextEditFrm.h"
#include "documents/tests/DocumentsFixture.h"
#include "filled/FormReportFields.h"
#include "forms/tests/FormsFixture.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSystem.h"
#include "windows/core/HelpTopics.h"

namespace kv {
namespace {

// A catalogue of the shipped definitions and a database with a forms section; the window's prompts are
// recorded and answered by the test.
class FormViewFrmTest : public test::FormsDatabaseTest {
 protected:
  void SetUp() override {
    FormsDatabaseTest::SetUp();
    FReports.SetFormsFolder(KALVOR_FORMS_DIR);
    FReports.ScanReports();
    FDataFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FFolder.File("data"));
  }
  void TearDown() override {
    FWindow.reset();
    FForm.reset();
    FSet.reset();
    FormsDatabaseTest::TearDown();
  }

  // A new TestForm_1 (in the forms section when stored) in a window that is shown.
  TFormViewForm& Open(bool stored, bool newForm = true) {
    if (!FForm) {
      FForm = FReports.GetInstance("TestForm_1", {}, FTree.get());
      FForm->CreateNewReport();
    }
    if (stored) {
      FSet = FormsSet();
      FForm->NodeBinding().SetNodeSet(FSet.get());
    }
    FWindow = std::make_unique<TFormViewForm>(FTree.get(), nullptr, false, true);
    FWindow->Prompts.Ask = [this](const std::string& header, const std::string& text, TButtonsSet, TInfoPictures) {
      FAsked.push_back(header + ": " + text);
      return FAnswer;
    };
    FWindow->Prompts.Error = [this](const std::string& text, const std::string& caption) {
      FErrors.push_back(caption + ": " + text);
    };
    FWindow->Prompts.OpenFileName = [this] { return FOpenFile; };
    FWindow->Prompts.SaveFileName = [this](const std::string&) {
      ++FSaveFileAsked;
      return FSaveFile;
    };
    FWindow->Prompts.SaveDialog = [this](TFormViewForm& window, bool prompt) {
      ++FSaveDialogs;
      window.Save2(prompt && !window.NewForm(), false);
      return true;
    };
    FWindow->SetNewForm(newForm);
    FWindow->SetReport(FForm.get());
    FWindow->resize(800, 600);
    FWindow->show();
    return *FWindow;
  }

  std::string WriteFrd(OXNFormReportData& form, const char* name) {
    const std::string file = FFolder.File(name);
    form.SaveReportFile(file, true, true);
    return file;
  }

  TScopedInstall<std::string> FDataFolder;
  std::unique_ptr<TNodeSet> FSet;
  std::unique_ptr<OXNFormReportData> FForm;
  std::unique_ptr<TFormViewForm> FWindow;
  std::vector<std::string> FAsked, FErrors;
  TDialogResult FAnswer = drNo;
  std::string FOpenFile, FSaveFile;
  int FSaveFileAsked = 0, FSaveDialogs = 0;
};

TEST_F(FormViewFrmTest, TheTabBarAppearsWithTheFirstAppendixAndAClosedTabRemovesIt) {
  TAppendixInfo chosen = ParseAllowedAppendixes("TestForm_1;2;Załącznik testowy;ZT").front();
  TFormViewServices chooser;
  chooser.ChooseAppendix = [&](TFormViewForm&, OXNFormReportData&) { return std::optional(chosen); };
  const auto services = InstallFormViewServices(chooser);
  TFormViewForm& window = Open(false);
  EXPECT_TRUE(window.Action("actAddAppendix")->isEnabled());
  EXPECT_FALSE(window.TabBar().isVisible());
  EXPECT_EQ(window.TabBar().tabText(0).toStdString(), "TEST");

  window.AddAppendix();
  ASSERT_EQ(window.ViewCount(), 2);
  EXPECT_TRUE(window.TabBar().isVisible());
  EXPECT_EQ(window.TabBar().tabText(1).toStdString(), "TEST - Załącznik testowy");
  EXPECT_EQ(&window.CurrentView(), &window.View(1));
  EXPECT_EQ(window.View(1).Report(), FForm->Appendixes().GetAppendix(0));

  FAnswer = drNo;  // the appendix stays
  window.CloseTab(1);
  EXPECT_EQ(FAsked.back(), "Usuwanie załącznika: Czy usunąć załącznik TEST - Załącznik testowy ?");
  EXPECT_EQ(window.ViewCount(), 2);
  FAnswer = drYes;
  window.CloseTab(1);
  EXPECT_EQ(window.ViewCount(), 1);
  EXPECT_EQ(FForm->Appendixes().AppendixCount(), 0);
  EXPECT_FALSE(window.TabBar().isVisible());
}

TEST_F(FormViewFrmTest, ClosingTabZeroClosesTheWindowAskingWhenTheFormChanged) {
  TFormViewForm& window = Open(false, /*newForm=*/false);
  FForm->Modified = false;
  window.CloseTab(0);  // unchanged: closes without a question
  EXPECT_TRUE(FAsked.empty());
  EXPECT_FALSE(window.isVisible());

  window.show();
  FForm->Fields().SetCurrency("Przychod", 100);
  FAnswer = drCancel;
  window.CloseTab(0);
  ASSERT_EQ(FAsked.size(), 1u);
  EXPECT_EQ(FAsked[0], "Zamykanie formularza: Formularz został zmieniony, czy zapisać zmiany przed zamknięciem?");
  EXPECT_TRUE(window.isVisible());
  FAnswer = drNo;  // closes without saving
  window.CloseTab(0);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(FSaveDialogs, 0);
  EXPECT_EQ(FSaveFileAsked, 0);
}

TEST_F(FormViewFrmTest, SavingAsANewNodeLeavesTheStoredNodeAsItWas) {
  TFormViewForm& window = Open(true);
  FForm->Fields().SetCurrency("Przychod", 100);
  ASSERT_TRUE(window.Save(false));  // a new form: through the save dialog, into a new node
  EXPECT_FALSE(window.NewForm());
  const TGUID first = FForm->NodeBinding().NodeID();
  ASSERT_FALSE(first.IsEmpty());

  FForm->Fields().SetCurrency("Przychod", 250);
  window.Save2(/*saveAsNew=*/true, false);
  const TGUID second = FForm->NodeBinding().NodeID();
  ASSERT_FALSE(second.IsEmpty());
  EXPECT_NE(second, first);

  auto value = [&](const TGUID& id) {
    auto form = FReports.LoadReport(dynamic_cast<OXNFormNode&>(*FSet->Get(id)), FormsSet(), FTree.get(), true);
    return form->Fields().GetField("Przychod")->DCurrency;
  };
  EXPECT_DOUBLE_EQ(value(first), 100);
  EXPECT_DOUBLE_EQ(value(second), 250);
}

TEST_F(FormViewFrmTest, SaveAfterOpenWritesTheOpenedFileWithoutAskingForOne) {
  {
    auto other = FReports.GetInstance("TestForm_1", {}, nullptr);
    other->CreateNewReport();
    other->Fields().SetCurrency("Przychod", 500);
    FOpenFile = WriteFrd(*other, "opened.frd");
  }
  FForm = FReports.GetInstance("TestForm_1", {}, FTree.get());
  FForm->CreateNewReport();
  FForm->Appendixes().CreateAppendix("TestForm_1", "ZT");  // the opened file has none
  TFormViewForm& window = Open(false);
  ASSERT_EQ(window.ViewCount(), 2);
  EXPECT_FALSE(window.Action("actExport")->isVisible());  // not stored in the database
  EXPECT_FALSE(window.Action("actImport")->isVisible());
  window.LoadFromFile(false);
  ASSERT_TRUE(FErrors.empty());
  EXPECT_EQ(window.FileName(), FOpenFile);
  EXPECT_EQ(window.ViewCount(), 1);
  EXPECT_FALSE(window.TabBar().isVisible());
  EXPECT_DOUBLE_EQ(FForm->Fields().GetField("Przychod")->DCurrency, 500);

  FForm->Fields().SetCurrency("Przychod", 650);
  ASSERT_TRUE(window.Save(false));
  EXPECT_EQ(FSaveDialogs, 1);  // a file save leaves the form new: the period dialog still comes
  EXPECT_EQ(FSaveFileAsked, 0);
  auto reread = FReports.GetInstance("TestForm_1", {}, nullptr);
  reread->LoadReportFile(FOpenFile, false, false, true);
  EXPECT_DOUBLE_EQ(reread->Fields().GetField("Przychod")->DCurrency, 650);
}

// Each file leaves the form, its appendices and the window's file name as they were and shows its box.
TEST_F(FormViewFrmTest, ADamagedOrForeignFileGivesItsBoxAndChangesNothing) {
  std::vector<uint8_t> valid;
  {
    auto other = FReports.GetInstance("TestForm_1", {}, nullptr);
    other->CreateNewReport();
    other->SetDescription("Z pliku");
    other->Fields().SetCurrency("Przychod", 900);
    TMemoryStream m;
    other->SaveReport(m, true, false);
    valid = m.Bytes();
  }
  auto compressed = [](const std::vector<uint8_t>& bytes) {
    TMemoryStream out;
    {
      TZCompressionStream z(out, 9);
      z.WriteBuffer(bytes.data(), bytes.size());
    }
    return out.Bytes();
  };
  auto foreign = [&] {
    auto combs = FReports.GetInstance("TestCombSplit_1", {}, nullptr);
    combs->CreateNewReport();
    TMemoryStream m;
    combs->SaveReport(m, true, true);
    return m.Bytes();
  };
  // The description, the periods and the first page are read before the stream ends.
  std::vector<uint8_t> truncated(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() * 3 / 4));
  const std::string notAForm = "Nieprawidłowy plik.: Wskazany plik nie zawiera danych dokumentu.";
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Box;
  };
  const std::vector<TCase> cases = {
      {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'r', 'm'}, notAForm},
      {"plain stream", valid, notAForm},
      {"compressed text", compressed({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}), notAForm},
      {"another form", foreign(),
       "Nieprawidłowy typ dokumentu.: Wskazany plik nie zawiera danych dokumentu tego typu."},
      {"truncated", compressed(truncated), "Nieprawidłowy plik.: Nie można wczytać danych formularza z pliku: "},
  };
  TAppendixInfo chosen = ParseAllowedAppendixes("TestForm_1;2;Załącznik testowy;ZT").front();
  TFormViewServices chooser;
  chooser.ChooseAppendix = [&](TFormViewForm&, OXNFormReportData&) { return std::optional(chosen); };
  const auto services = InstallFormViewServices(chooser);
  TFormViewForm& window = Open(false);
  window.AddAppendix();
  FForm->SetDescription("Mój formularz");
  FForm->Fields().SetCurrency("Przychod", 100);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FErrors.clear();
    FOpenFile = FFolder.File(std::string(c.Name) + ".frd");
    std::ofstream(FOpenFile, std::ios::binary).write(reinterpret_cast<const char*>(c.Bytes.data()),
                                                     static_cast<std::streamsize>(c.Bytes.size()));
    window.LoadFromFile(false);
    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_EQ(FErrors[0].substr(0, c.Box.size()), c.Box);
    EXPECT_EQ(FForm->Description(), "Mój formularz");
    EXPECT_DOUBLE_EQ(FForm->Fields().GetField("Przychod")->DCurrency, 100);
    EXPECT_EQ(FForm->Appendixes().AppendixCount(), 1);
    EXPECT_EQ(window.ViewCount(), 2);
    EXPECT_EQ(window.FileName(), "");
    EXPECT_EQ(FForm->FileName, "");
  }
}

// A stored width wider than the work area comes back as the area's width and the window ends at the area's
// right edge, measured from the area's own left edge; a stored minimised state is not applied, and a window
// closed minimised keeps the state stored before.
TEST_F(FormViewFrmTest, TheStoredStateIsFittedToTheWorkAreaAndAMinimisedStateIsKept) {
  TSQLParamsOxnara store("settings");  // in the data folder
  TFormViewServices settings;
  settings.Settings = &store;
  const auto services = InstallFormViewServices(settings);
  store.SetInteger("FormViewForm\\TestForm_1\\Width", 3000);
  store.SetInteger("FormViewForm\\TestForm_1\\Height", 500);
  store.SetInteger("FormViewForm\\TestForm_1\\State", 1);
  store.SetInteger("FormViewForm\\TestForm_1\\ZoomMode", 0);
  store.SetDouble("FormViewForm\\TestForm_1\\Scale", 1.5);
  TFormViewForm& window = Open(false, false);
  window.WorkArea = [] { return TOXNRect{200, 40, 1600, 900}; };
  window.move(1000, 100);
  window.LoadFormState();
  EXPECT_EQ(window.width(), 1600);
  EXPECT_EQ(window.height(), 500);
  EXPECT_EQ(window.x(), 200);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_DOUBLE_EQ(window.MainView().Core().Scale(), 1.5);
  EXPECT_FALSE(window.Action("actPageWidth")->isChecked());
  EXPECT_FALSE(window.Action("actFullPage")->isChecked());

  store.SetInteger("FormViewForm\\TestForm_1\\State", 2);
  window.showMinimized();
  FForm->Modified = false;
  window.close();
  EXPECT_EQ(store.GetInteger("FormViewForm\\TestForm_1\\State"), 2);
  EXPECT_EQ(store.GetInteger("FormViewForm\\TestForm_1\\ZoomMode"), 0);
}

TEST_F(FormViewFrmTest, ValidationFillsTheListSilentlyUntilTheFirstExplicitCheck) {
  TFormViewForm& window = Open(false);
  FForm->Fields().SetCurrency("Przychod", 100);
  FForm->Fields().SetCurrency("Koszty", 400);  // a negative income: the script's error
  window.MainView().Validate();  // as an edit's continuous validation does
  ASSERT_EQ(window.ErrorList().count(), 1);
  EXPECT_EQ(window.ErrorList().item(0)->text().toStdString(), "TEST: Dochód nie może być ujemny");
  EXPECT_FALSE(window.MessagesPane().isVisible());
  EXPECT_FALSE(window.Validate());  // "Weryfikuj"
  EXPECT_TRUE(window.MessagesPane().isVisible());
  FForm->Fields().SetCurrency("Koszty", 40);
  EXPECT_TRUE(window.Validate());
  EXPECT_EQ(window.ErrorList().count(), 0);
  EXPECT_FALSE(window.MessagesPane().isVisible());
}

// The commands that reach other windows follow what is installed: without services Drukuj, Właściwości
// and Dodaj załącznik are disabled and the sending commands hidden.
TEST_F(FormViewFrmTest, CommandsReachingOtherWindowsFollowTheInstalledServices) {
  {
    TFormViewForm& window = Open(false);
    EXPECT_FALSE(window.Action("actPrint")->isEnabled());
    EXPECT_FALSE(window.Action("actProperties")->isEnabled());
    EXPECT_FALSE(window.Action("actAddAppendix")->isEnabled());
    EXPECT_FALSE(window.Action("actSend")->isVisible());
    EXPECT_FALSE(window.Action("actPrintUPO")->isVisible());
    EXPECT_FALSE(window.Action("actPrintPayment")->isVisible());  // the test form's script has no payment
  }
  TFormViewServices services;
  services.Print = [](TFormViewForm&, OXNFormReportData&, TOXNFormView&, const TFormPrintDefaults&) { return true; };
  services.Properties = [](TFormViewForm&, OXNFormReportData&) {};
  services.Send = [](TFormViewForm&, OXNFormReportData&, bool) { return true; };
  services.CanSend = [](OXNFormReportData&) { return false; };  // no XML builder for the form
  const auto installed = InstallFormViewServices(services);
  TFormViewForm& window = Open(false);
  EXPECT_TRUE(window.Action("actPrint")->isEnabled());
  EXPECT_TRUE(window.Action("actProperties")->isEnabled());
  EXPECT_FALSE(window.Action("actSend")->isVisible());
  EXPECT_FALSE(window.Action("actPrintUPO")->isVisible());
  window.SetCanSave(false);  // a read-only view such as the receipt
  EXPECT_FALSE(window.Action("actSave")->isEnabled());
  EXPECT_FALSE(window.Action("actProperties")->isEnabled());
}

// "Dokumentacja" lists the form's documentation files the update manifest describes, by their
// descriptions; an RTF file opens in the text editor, a PDF file in the PDF window, a missing file or
// another kind nothing. Without the manifest's descriptions the submenu is disabled.
TEST_F(FormViewFrmTest, DokumentacjaOpensTheFormsDocumentsTheManifestDescribes) {
  const std::filesystem::path program = FFolder.Path() / "program";
  std::filesystem::create_directories(program / "docs");
  std::ofstream(program / "docs" / "instrukcja.rtf") << "{\\rtf1 Instrukcja}";
  std::ofstream(program / "docs" / "inny.txt") << "tekst";
  const std::vector<uint8_t> pdf = testing::MakePdf({{595.28, 841.89}});
  std::ofstream(program / "docs" / "Objasnienia.PDF", std::ios::binary)
      .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  const auto folder = VXLib::InstallFolderOverride(VXLib::TFolderKind::ProgramFolder, program.string() + "/");
  FForm = FReports.GetInstance("TestForm_1", {}, FTree.get());
  FForm->CreateNewReport();
  FForm->Definition().Header.ReportOldCategoryString =
      "instrukcja.rtf\r\nObjasnienia.PDF\r\nbrak.rtf\r\nnieznany.pdf\r\ninny.txt";
  {
    TFormViewForm& window = Open(false);
    EXPECT_FALSE(window.findChild<QMenu*>("mnuDokumentacja")->menuAction()->isEnabled());
    FWindow.reset();
  }
  TFormViewServices services;
  const std::map<std::string, std::string> manifest = {{"instrukcja.rtf", "Instrukcja wypełniania"},
                                                       {"Objasnienia.PDF", "Objaśnienia do zeznania"},
                                                       {"brak.rtf", "Brakujący plik"},
                                                       {"inny.txt", "Inny plik"}};
  services.DocumentDescription = [&](const std::string& name) -> std::optional<std::string> {
    auto at = manifest.find(name);
    return at == manifest.end() ? std::nullopt : std::optional(at->second);
  };
  const auto installed = InstallFormViewServices(services);
  TFormViewForm& window = Open(false);
  auto* menu = window.findChild<QMenu*>("mnuDokumentacja");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->menuAction()->isEnabled());
  std::vector<std::string> captions;
  for (QAction* a : menu->actions()) captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Instrukcja wypełniania", "Objaśnienia do zeznania",
                                                "Brakujący plik", "Inny plik"}));
  auto opened = [] {
    std::vector<std::string> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* text = dynamic_cast<TTextEditForm*>(w)) windows.push_back("text: " + text->windowTitle().toStdString());
      if (auto* pdf = dynamic_cast<TPdfViewForm*>(w)) windows.push_back("pdf: " + pdf->windowTitle().toStdString());
    }
    return windows;
  };
  for (QAction* a : menu->actions()) a->trigger();
  std::vector<std::string> windows = opened();
  std::sort(windows.begin(), windows.end());  // the application lists its windows in no fixed order
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_NE(windows[0].find("pdf: Objaśnienia do zeznania"), std::string::npos) << windows[0];
  EXPECT_NE(windows[1].find("text: Instrukcja wypełniania"), std::string::npos) << windows[1];
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<OXNForm*>(w); form && form != &window) {
      form->SetForceClose(true);
      form->close();
    }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(FErrors.empty());
}

// Drukuj: no printer gives its box; errors ask first; the print dialog gets the current tab's form with the
// main form's description as its title, and a printout marks the main form printed.
TEST_F(FormViewFrmTest, PrintingChecksThePrintersAndTheErrorsAndPrintsTheCurrentTab) {
  std::vector<std::pair<OXNFormReportData*, std::string>> printed;
  TFormViewServices services;
  services.Print = [&](TFormViewForm&, OXNFormReportData& form, TOXNFormView&, const TFormPrintDefaults& defaults) {
    printed.emplace_back(&form, defaults.Title);
    EXPECT_TRUE(defaults.PrintBackground);
    EXPECT_EQ(defaults.Scale, 100);
    return true;
  };
  const auto installed = InstallFormViewServices(services);
  FForm = FReports.GetInstance("TestForm_1", {}, FTree.get());
  FForm->CreateNewReport();
  FForm->Appendixes().CreateAppendix("TestForm_1", "ZT");
  TFormViewForm& window = Open(false);
  FForm->SetDescription("TEST za 2012-12");
  // The print dialog's PDF file printer is a printer: Drukuj prints without the system's printers too.
  window.Action("actPrint")->trigger();
  EXPECT_TRUE(FErrors.empty());
  ASSERT_EQ(printed.size(), 1u);
  printed.clear();
  window.PrintersInstalled = [] { return false; };
  window.Print();
  EXPECT_EQ(FErrors, std::vector<std::string>{"Brak drukarki: Nie zainstalowano żadnych drukarek."});
  EXPECT_TRUE(printed.empty());

  window.PrintersInstalled = [] { return true; };
  FForm->Fields().SetCurrency("Koszty", 400);  // a negative income: the form has an error
  FAnswer = drNo;
  window.Print();
  EXPECT_EQ(FAsked.back(), "Błędy lub ostrzeżenia w formularzu: W formularzu występują błędy lub ostrzeżenia, czy "
                           "wydrukować formularz?");
  EXPECT_TRUE(printed.empty());

  FAnswer = drYes;
  window.ShowView(window.View(1));
  window.Print();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].first, FForm->Appendixes().GetAppendix(0));
  EXPECT_EQ(printed[0].second, "TEST za 2012-12");
  EXPECT_TRUE(FForm->Printed());
}

// Sending needs a tax office; the receipt needs a sent declaration and a received receipt.
TEST_F(FormViewFrmTest, SendingAndTheReceiptStopWithTheirBoxes) {
  std::vector<bool> sendCalls;
  bool sendAnswer = true;
  TFormViewServices services;
  services.Send = [&](TFormViewForm&, OXNFormReportData&, bool getUPO) {
    sendCalls.push_back(getUPO);
    return sendAnswer;
  };
  const auto installed = InstallFormViewServices(services);
  TFormViewForm& window = Open(false);
  EXPECT_TRUE(window.Action("actSend")->isVisible());

  window.Send();  // no tax office, and the test form has no field "US" to pick one
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_NE(FErrors[0].find("Nie wskazano Urzędu Skarbowego"), std::string::npos);
  EXPECT_TRUE(sendCalls.empty());

  FForm->StoredValues().SetStoredValueString("str_KodUrzedu", "1438");
  window.Send();
  ASSERT_EQ(sendCalls.size(), 1u);
  EXPECT_FALSE(sendCalls[0]);

  FErrors.clear();
  window.ShowReceipt();  // nothing sent
  EXPECT_EQ(FErrors, std::vector<std::string>{"e-Deklaracje: Nie wysłano jeszcze e-Deklaracji."});
  FForm->SetRefId("REF-1");
  sendAnswer = false;  // the receipt could not be fetched
  window.ShowReceipt();
  ASSERT_EQ(sendCalls.size(), 2u);
  EXPECT_TRUE(sendCalls[1]);
  EXPECT_EQ(FAsked.back(),
            "e-Deklaracje: Nie odebrano jeszcze Urzędowego Poświadczenia Odbioru, spróbuj pobrać je później.");
}

// Closing a form window, or giving it another form, freed its views' render threads while they rendered a
// page, which then reached the released thread through its view and crashed the program.
TEST_F(FormViewFrmTest, AWindowClosesOrTakesAnotherFormWhileItsPagesRender) {
  auto first = testing::MetafilePagesForm(6), second = testing::MetafilePagesForm(6);
  for (int round = 0; round < 3; ++round) {
    QPointer<TFormViewForm> window =
        TFormViewForm::EditForm(FTree.get(), first.get(), "Przelewy", nullptr, false, false, false);
    window->Prompts.Ask = [](const std::string&, const std::string&, TButtonsSet, TInfoPictures) { return drNo; };
    window->resize(1000, 700);
    QApplication::processEvents();
    // Painting the page waits for its background; the other pages then render in the background.
    window->MainView().viewport()->repaint();
    ASSERT_EQ(window->MainView().Report(), first.get());
    ASSERT_TRUE(testing::OneMorePageRenderedOrNoneLeft(window->MainView().Bitmaps()));
    window->SetReport(second.get());
    ASSERT_EQ(window->MainView().Report(), second.get());
    window->MainView().viewport()->repaint();
    ASSERT_TRUE(testing::OneMorePageRenderedOrNoneLeft(window->MainView().Bitmaps()));
    window->Action("actClose")->trigger();  // "Zamknij": the window goes with its views
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
  }
}

// F1 over a form without explanations and away from any field opens the form window's help page.
TEST_F(FormViewFrmTest, F1InAFormWithoutExplanationsOpensTheFormWindowsHelpPage) {
  std::vector<int> help;
  auto installed = UIBridge::InstallHelpHandler([&help](int context) { help.push_back(context); });
  TFormViewForm& window = Open(false);
  QApplication::processEvents();
  QTest::keyClick(&window.CurrentView(), Qt::Key_F1);
  ASSERT_EQ(help, std::vector<int>{kHelpFormWindow});
  EXPECT_EQ(HelpPageFile(help[0]), "help/formularz.html");
}

}  // namespace
}  // namespace kv
