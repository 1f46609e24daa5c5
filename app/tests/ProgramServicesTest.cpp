// The program's registrations and window services over the domain fixture's books, as kvmain installs them:
// every look-up window the domain names is made by its name and keeps its size in the program's settings
// store, the list windows and message boxes the layers below ask for are the program's, a form opened from
// a list shows in the form document window (a text document in the rich-text editor), and that window prints through the print dialog and adds an
// appendix through the appendix chooser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/ProgramServices.h"
#include "app/core/ProgramRegistration.h"
#include "app/tests/ProgramBooksFixture.h"
#include "documents/NewAppendixFrm.h"
#include "documents/PrintFrm.h"
#include "efiling/SendDocumentFrm.h"
#include "efiling/core/FormXMLFields.h"
#include "efiling/core/Pkcs11Source.h"
#include "efiling/core/tests/FakeGateway.h"
#include "filled/FormReportData.h"
#include "catalogue/FormReports.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "pitwizard/OXNFormPropertiesFrm.h"
#include "pitwizard/PITCreatorFrm.h"
#include "reports/model/ArchiveNodes.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"
#include "windows/LookUpFrm.h"
#include "windows/NewFormFrm.h"
#include "workspaces/Services.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

class ProgramServicesTest : public ProgramBooksTest {};

TEST_F(ProgramServicesTest, EveryLookUpWindowTheDomainNamesIsMadeByNameAndKeepsItsSizeInTheSettingsStore) {
  ASSERT_EQ(DomainLookUpForms().size(), 8u);
  for (const char* name : DomainLookUpForms()) {
    std::unique_ptr<TLookUpForm> form = CreateLookUpForm(name, FTree.get(), nullptr);
    EXPECT_NE(form, nullptr) << name;
  }
  EXPECT_EQ(CreateLookUpForm("TNieznanyLookUpForm", FTree.get(), nullptr), nullptr);

  {
    std::unique_ptr<TLookUpForm> form = CreateLookUpForm("TUSLookUpForm", FTree.get(), nullptr);
    ASSERT_NE(form, nullptr);
    form->show();
    form->resize(700, 380);
    QApplication::processEvents();
  }
  EXPECT_EQ(VXLib::SettingsDB().AsInteger("LookupForm\\Width"), 700);
  EXPECT_EQ(VXLib::SettingsDB().AsInteger("LookupForm\\Height"), 380);
  std::unique_ptr<TLookUpForm> other = CreateLookUpForm("TKlienciLookUpForm", FTree.get(), nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->size(), QSize(700, 380));
}

// The token module is the settings store's, read at each opening of the certificate store; without the
// setting it is p11-kit's proxy. A module that cannot be loaded adds nothing and asks nothing.
TEST_F(ProgramServicesTest, TheCertificateStoreTakesItsPkcs11ModuleFromTheSettings) {
  EXPECT_EQ(ProgramPkcs11Module(), TPkcs11Source::DefaultModulePath());
  const TSendDocumentServices services = ProgramSendDocumentServices();
  VXLib::SettingsDB().SetString(kPkcs11ModuleSetting, "/nonexistent/token-module.so");
  EXPECT_EQ(ProgramPkcs11Module(), "/nonexistent/token-module.so");
  const TCertificateListing listing = services.OpenCertificateStore();
  EXPECT_TRUE(listing.Certificates.empty());
  EXPECT_TRUE(listing.Errors.empty());
}

// The program's gateway transport takes its deadlines and reply cap from the settings store, read at each
// call, with finite defaults: a gateway that takes the request and stays silent cannot hold the window.
TEST_F(ProgramServicesTest, TheGatewayTransportHasTheDeadlinesAndTheCapOfTheSettings) {
  const TGateTransportSettings defaults = ProgramGateTransportSettings(VXLib::SettingsDB());
  EXPECT_EQ(defaults.ConnectTimeout(), 30);
  EXPECT_EQ(defaults.Timeout(), 120);
  EXPECT_EQ(defaults.MaxReply(), 4 << 20);

  VXLib::SettingsDB().SetInteger(kGateConnectTimeoutSetting, 5);
  VXLib::SettingsDB().SetInteger(kGateTimeoutSetting, 1);
  VXLib::SettingsDB().SetInteger(kGateMaxReplySetting, 1 << 20);
  const TSendDocumentServices services = ProgramSendDocumentServices();
  ASSERT_TRUE(services.GateTransport);
  std::shared_ptr<IGateTransport> transport = services.GateTransport();
  auto* curl = dynamic_cast<TCurlGateTransport*>(transport.get());
  ASSERT_NE(curl, nullptr);
  EXPECT_EQ(curl->Settings().ConnectTimeout(), 5);
  EXPECT_EQ(curl->Settings().Timeout(), 1);
  EXPECT_EQ(curl->Settings().MaxReply(), 1 << 20);

  TFakeGateway silent({{200, "", 20000}});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(GetGateServicePortType(silent.Url(), transport)->requestUPO({"ref"}), EGateError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The password of a certificate file and the PIN of a token come through one helper: the answer in UTF-8,
// the typed text wiped.
TEST_F(ProgramServicesTest, ASecretIsTakenAsUtf8AndTheTypedTextIsWiped) {
  QString typed = QString::fromUtf8("Zażółć-1");
  std::string answer = "earlier";
  TakeSecret(typed, answer);
  EXPECT_EQ(answer, "Zażółć-1");
  EXPECT_EQ(typed.size(), 8);
  EXPECT_EQ(typed, QString(8, QChar(0)));
}

TEST_F(ProgramServicesTest, TheLayersBelowReachTheProgramsWindows) {
  EXPECT_NE(dynamic_cast<TListWindows*>(&ListWindows()), nullptr);
  EXPECT_NE(dynamic_cast<TWSWindows*>(&WSUserInterface()), nullptr);
  EXPECT_TRUE(static_cast<bool>(PITCreator()));
  EXPECT_TRUE(static_cast<bool>(FormViewServices().PITCreator));
  FServices.reset();
  EXPECT_EQ(dynamic_cast<TListWindows*>(&ListWindows()), nullptr);
  EXPECT_EQ(dynamic_cast<TWSWindows*>(&WSUserInterface()), nullptr);
  EXPECT_FALSE(static_cast<bool>(PITCreator()));
}

// "Nowy dokument" of the taxpayer's forms and of the other forms lists, over the catalogue the program scans
// in its own folder: the shipped declarations and transfer orders, and no test form.
TEST_F(ProgramServicesTest, NowyDokumentOffersTheShippedFormsAndNoTestForm) {
  std::vector<std::string> shown;
  const auto hook = OXNForm::InstallModalHook([&](OXNForm& modal) {
    auto* window = dynamic_cast<TNewFormForm*>(&modal);
    ASSERT_NE(window, nullptr);
    std::string listed;
    for (int i = 0; i < window->lvForms->topLevelItemCount(); ++i)
      listed += (listed.empty() ? "" : ", ") + window->lvForms->topLevelItem(i)->text(1).toStdString();
    shown.push_back(listed);
    window->btnCancel->click();
  });
  FCatalogue.ScanReports();
  TNodeSet forms(FTree.get());
  for (const char* root : {"WLASCICIEL", "INNE"}) EXPECT_EQ(ListWindows().CreateNewForm(*FTree, forms, root), "");
  EXPECT_EQ(shown, (std::vector<std::string>{"PIT-37, PIT/O, Przelew, Przelew US", "Przelew, Przelew US"}));
}

// The explorer's "Kreator PIT" (and the forms workspaces' operation 2001 through it): the wizard opens on
// the database semi-modally, its owner disabled until it closes.
TEST_F(ProgramServicesTest, KreatorPITOpensTheWizardSemiModallyOverItsOwner) {
  QWidget owner;
  owner.show();
  const int before = pit::GetSDBFormsList().Count();
  PITCreator()(owner, nullptr, FTree.get());
  ASSERT_EQ(pit::GetSDBFormsList().Count(), before + 1);
  auto* wizard = dynamic_cast<pit::TPITCreatorForm*>(pit::GetSDBFormsList().Last());
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_TRUE(wizard->SemiModal());
  EXPECT_EQ(wizard->Tree(), FTree.get());
  EXPECT_FALSE(owner.isEnabled());
  EXPECT_TRUE(wizard->close());  // nothing entered: no question
  EXPECT_TRUE(owner.isEnabled());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(pit::GetSDBFormsList().Count(), before);
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// The program's form windows over the form definitions of the tests.
class ProgramFormWindowsTest : public ProgramServicesTest {
 protected:
  void SetUp() override {
    ProgramServicesTest::SetUp();
    FCatalogue.SetFormsFolder(KALVOR_FORMS_DIR);
    FCatalogue.ScanReports();
  }
  void TearDown() override {
    for (TFormViewForm* window : FormWindows()) window->deleteLater();
    ProgramServicesTest::TearDown();  // runs the deferred deletes first
  }

  std::unique_ptr<OXNFormReportData> NewForm() {
    std::unique_ptr<OXNFormReportData> form = FCatalogue.GetInstance("TestForm_1", {}, FTree.get());
    form->CreateNewReport();
    return form;
  }
  // A form document window on a new form, answering Tak to its questions.
  TFormViewForm& OpenWindow() {
    TFormViewForm* window = TFormViewForm::EditForm(FTree.get(), NewForm().release(), "Deklaracje", nullptr,
                                                    true, true, true);
    window->Prompts.Ask = [](const std::string&, const std::string&, TButtonsSet, TInfoPictures) { return drYes; };
    window->Prompts.Error = [this](const std::string& text, const std::string&) { FErrors.push_back(text); };
    window->PrintersInstalled = [] { return true; };
    return *window;
  }
  static std::vector<TFormViewForm*> FormWindows() {
    std::vector<TFormViewForm*> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* form = dynamic_cast<TFormViewForm*>(window)) windows.push_back(form);
    return windows;
  }
  std::vector<std::string> FErrors;
};

TEST_F(ProgramFormWindowsTest, AFormOpenedFromAListShowsInTheFormDocumentWindowThatOwnsIt) {
  std::unique_ptr<OXNFormReportData> form = NewForm();
  OXNFormReportData* shown = form.get();
  TGUID root;
  root.D1 = 0x1234;
  ListWindows().EditForm(*FTree, std::move(form), "Deklaracje", root, true, true);
  const std::vector<TFormViewForm*> windows = FormWindows();
  ASSERT_EQ(windows.size(), 1u);
  TFormViewForm& window = *windows.front();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.Report(), shown);
  EXPECT_TRUE(window.FreeReport());  // the window frees the form
  EXPECT_EQ(window.FormCaption(), "Deklaracje");
  EXPECT_EQ(window.LookUpRoot(), root);
  EXPECT_TRUE(window.NewForm());
  EXPECT_TRUE(window.CanSave());
  // The program's services are in place: Drukuj and Dodaj załącznik are enabled, sending stays hidden.
  EXPECT_TRUE(window.Action("actPrint")->isEnabled());
  EXPECT_TRUE(window.Action("actAddAppendix")->isEnabled());
  EXPECT_FALSE(window.Action("actSend")->isVisible());
  EXPECT_TRUE(window.Action("actProperties")->isEnabled());
}

TEST_F(ProgramFormWindowsTest, ATextDocumentOpenedFromAListShowsInTheRichTextEditorOnItsOwnNodeSet) {
  TNode* section = TNode::CreateAndApply(OXNTextNodes::StaticClass(), *FTree, "Teksty", nullptr);
  const TGUID parentID = section->ID();
  TGUID textID;
  {
    auto set = TNodeSet::CreateChildren(FTree.get(), parentID);
    auto* text = static_cast<OXNTextNode*>(TNode::Create(OXNTextNode::StaticClass(), set.get(), nullptr));
    text->SetTitle("Umowa");
    text->SetTextContent("<p>Treść umowy</p>");
    textID = text->ID();
    set->ApplyUpdates(true);
  }
  auto* windows = dynamic_cast<TProgramListWindows*>(&ListWindows());
  ASSERT_NE(windows, nullptr);
  TGUID unknown;
  unknown.D1 = 0x4321;
  EXPECT_EQ(windows->OpenText(*FTree, parentID, unknown, true), nullptr);  // no such text: no window

  TTextEditForm* stored = windows->OpenText(*FTree, parentID, textID, true);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->isVisible());
  EXPECT_EQ(stored->TextID(), textID);
  EXPECT_FALSE(stored->NewText());
  EXPECT_EQ(stored->windowTitle().toStdString(), "Umowa");
  EXPECT_EQ(stored->Editor()->toPlainText().toStdString(), "Treść umowy");
  stored->close();

  ListWindows().EditText(*FTree, parentID, TGUID{}, true);  // a new text
  TTextEditForm* created = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TTextEditForm*>(window); form && form->isVisible()) created = form;
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->NewText());
  ASSERT_NE(created->Text(), nullptr);
  EXPECT_NE(created->TextID(), textID);
  created->close();  // nothing typed: closes without a question and drops the new text
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TNodeSet::CreateChildren(FTree.get(), parentID)->Count(), 1);
}

TEST_F(ProgramFormWindowsTest, APaymentOrderOfANodeEditorShowsInAFormDocumentWindowThatCannotSave) {
  const TPaymentOrderServices services = ProgramPaymentOrderServices();
  EXPECT_EQ(services.Catalogue, &FCatalogue);
  std::unique_ptr<OXNFormReportData> form = NewForm();
  OXNFormReportData* shown = form.get();
  services.ShowWindow(std::move(form), "Przelew na podatek");
  const std::vector<TFormViewForm*> windows = FormWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows.front()->Report(), shown);
  EXPECT_EQ(windows.front()->DBOwner(), nullptr);
  EXPECT_EQ(windows.front()->FormCaption(), "Przelew na podatek");
  EXPECT_TRUE(windows.front()->NewForm());
  EXPECT_TRUE(windows.front()->FreeReport());
  EXPECT_FALSE(windows.front()->CanSave());
}

TEST_F(ProgramFormWindowsTest, DrukujShowsThePrintDialogWithTheFormsDefaultsAndAPrintoutMarksTheFormPrinted) {
  TFormViewForm& window = OpenWindow();
  const std::string pdf = (FDir / "form.pdf").string();
  int shown = 0;
  bool print = false;
  const auto hook = OXNForm::InstallModalHook([&](OXNForm& form) {
    auto* dialog = dynamic_cast<TPrintForm*>(&form);
    ASSERT_NE(dialog, nullptr);
    ++shown;
    ASSERT_NE(dialog->Report(), nullptr);
    EXPECT_GE(dialog->PageCount(), 1);  // the preview holds the form's pages
    const TPrintOptions& options = dialog->Options();
    EXPECT_TRUE(options.PrintTextEnabled);
    EXPECT_TRUE(options.PrintBackgroundEnabled);
    EXPECT_TRUE(options.ScaleEnabled);
    EXPECT_TRUE(options.AlignEnabled);
    if (print) {
      dialog->SetPrinterIndex(static_cast<int>(dialog->Printers().size()) - 1);
      dialog->SetPdfFileName(QString::fromStdString(pdf));
      EXPECT_TRUE(dialog->Print());
    } else {
      dialog->close();
    }
  });

  window.Print();  // closed without printing
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(window.Report()->Printed());
  EXPECT_FALSE(fs::exists(pdf));

  print = true;
  window.Print();
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(window.Report()->Printed());
  std::ifstream in(pdf, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
  EXPECT_TRUE(FErrors.empty()) << FErrors.front();
}

TEST_F(ProgramFormWindowsTest, DodajZalacznikAddsTheAppendixChosenInTheChooser) {
  TFormViewForm& window = OpenWindow();
  bool choose = false;
  const auto hook = OXNForm::InstallModalHook([&](OXNForm& form) {
    auto* chooser = dynamic_cast<TNewAppendixForm*>(&form);
    ASSERT_NE(chooser, nullptr);
    ASSERT_FALSE(chooser->Rows().empty());
    if (!choose) {
      chooser->CancelButton()->click();
      return;
    }
    chooser->List()->setCurrentRow(0);
    chooser->OKButton()->click();
  });
  window.AddAppendix();  // Anuluj adds nothing
  EXPECT_EQ(window.ViewCount(), 1);
  choose = true;
  window.AddAppendix();
  EXPECT_EQ(window.ViewCount(), 2);
  EXPECT_EQ(window.Report()->Appendixes().AppendixCount(), 1);
  EXPECT_TRUE(window.TabBar().isVisible());
}

TEST_F(ProgramFormWindowsTest, WlasciwosciShowsThePropertiesDialogOverTheWindowAndZapiszWritesIntoTheForm) {
  TFormViewForm& window = OpenWindow();
  window.Action("actProperties")->trigger();
  auto* dialog = dynamic_cast<pit::TOXNFormPropertiesForm*>(GetOXNFormsList().Last());
  ASSERT_NE(dialog, nullptr);
  // Semi-modal: the document window waits, disabled, for the dialog on its form.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(window.isEnabled());
  EXPECT_EQ(dialog->Report(), window.Report());
  EXPECT_EQ(dialog->txtIdentyfikator->text(), "TestForm_1");
  // The test form has no XML builder: neither filing page.
  EXPECT_FALSE(dialog->tabPages->isTabVisible(dialog->tabPages->indexOf(dialog->tabEDeklaracja)));
  EXPECT_FALSE(dialog->tabPages->isTabVisible(dialog->tabPages->indexOf(dialog->tabDaneAutoryzujace)));
  dialog->txtOpis->setText("Zeznanie roczne");
  dialog->cmdSave->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isEnabled());
  EXPECT_EQ(window.Report()->Description(), "Zeznanie roczne");
  EXPECT_TRUE(window.Report()->IsModified());
}

TEST_F(ProgramFormWindowsTest, AFormsXMLBuilderComesFromTheRegistryByItsReportID) {
  EXPECT_EQ(FormFilingKind(*NewForm()), pit::TFormFilingKind::None);
  OXNFormReportData pit37(nullptr);
  pit37.Definition().Header.ReportID = "PIT37_17";
  EXPECT_NE(FormFilingKind(pit37), pit::TFormFilingKind::None);
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// A declaration whose signature is required (no authorisation data to prefill), built as a fixed text.
class TSignedOnlyDeclaration : public IDeclarationSource {
 public:
  explicit TSignedOnlyDeclaration(OXNFormReportData& form) : FFields(form) {}
  bool QualifiedSignRequired() const override { return true; }
  bool QualifiedSignMode() const override { return true; }
  void SetQualifiedSignMode(bool) override {}
  bool PeselLubNIP() const override { return false; }
  IXMLFieldSource& Fields() override { return FFields; }
  void BuildXML(const TDaneAutoryzujace&) override {}
  bool WystapilBlad() const override { return false; }
  const std::string& OpisBledu() const override { return FXml; }
  const std::string& Xml() const override { return FXml; }

 private:
  TFormXMLFields FFields;
  std::string FXml = "<Deklaracja/>";
};

TEST_F(ProgramFormWindowsTest, EDeklaracjeShowsTheSendingWindowOnTheFormTrulyModal) {
  TFormViewForm& window = OpenWindow();
  OXNFormReportData& form = *window.Report();
  // The form's definition has no XML builder: the commands stay hidden, as they do for every such form.
  EXPECT_FALSE(FormViewServices().CanSend(form));
  TSendDocumentServices services = SendDocumentServices();
  EXPECT_EQ(services.GateAddress, kGateProductionEndpoint);
  services.Declaration = [](OXNFormReportData& f) { return std::make_unique<TSignedOnlyDeclaration>(f); };
  services.OpenCertificateStore = [] { return TCertificateListing{}; };
  const auto installed = InstallSendDocumentServices(services);
  TSendDocumentForm* shown = nullptr;
  QWidget* owner = nullptr;
  bool receiptOnly = true;
  const auto hook = OXNForm::InstallModalHook([&](OXNForm& modal) {
    shown = dynamic_cast<TSendDocumentForm*>(&modal);
    if (!shown) return;
    owner = shown->OwnerForm();
    receiptOnly = shown->GetUPO();
    shown->CancelClick();  // closed at once: nothing sent, nothing fetched
  });
  EXPECT_FALSE(FormViewServices().Send(window, form, false));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(owner, &window);
  EXPECT_FALSE(receiptOnly);
  // A form without a declaration to file: an error box, no window.
  services.Declaration = [](OXNFormReportData&) { return std::unique_ptr<IDeclarationSource>(); };
  const auto none = InstallSendDocumentServices(services);
  shown = nullptr;
  int boxes = 0;
  const auto boxHook = OXNForm::InstallModalHook([&](OXNForm& modal) {
    if (auto* box = dynamic_cast<TInfoForm*>(&modal)) {
      ++boxes;
      box->close();
    }
    shown = dynamic_cast<TSendDocumentForm*>(&modal);
  });
  EXPECT_FALSE(FormViewServices().Send(window, form, true));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(shown, nullptr);
}

}  // namespace
}  // namespace kv::test
