// The road of an annual return in the program, on the shipped definitions PIT37_17 and PITO_18: a married
// couple's answers in the PIT wizard over a page file of books, the joint PIT-37 with its PIT/O created and
// opened in the form document window, saved into the database, printed from each tab to a PDF file (read
// back with pdftotext), sent signed with a certificate to the fake gateway on loopback (the signature checked with
// libxmlsec1, the declaration checked against the tests' schema of the form's positions in app/tests/data/ed)
// and its receipt stored with the form. A return made by the wizard or from "Nowy dokument" of the main window
// carries its tax year from its creation. With KALVOR_ROAD_PICTURES set to a folder, the wizard's last page,
// every page of the return and of its PIT/O, the printouts and the signed document sent are written there.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/KVXPViewFrm.h"
#include "app/KalvorApp.h"
#include "app/ProgramServices.h"
#include "app/core/ProgramRegistration.h"
#include "catalogue/FormReports.h"
#include "dbforms/InfoFrm.h"
#include "documents/FormView.h"
#include "documents/FormViewFrm.h"
#include "documents/PrintFrm.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "domain/fixture/DomainFixture.h"
#include "efiling/SendDocumentFrm.h"
#include "efiling/core/CertificateStore.h"
#include "efiling/core/FormXML.h"
#include "efiling/core/tests/FakeGateway.h"
#include "efiling/core/tests/TestCertificates.h"
#include "efiling/core/tests/XmlsecVerify.h"
#include "efiling/core/tests/SendFixture.h"
#include "engine/Engine.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "filled/FormReportData.h"
#include "node/FormNode.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "pitwizard/PITCreatorFrm.h"
#include "pitwizard/core/PITRecords.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLib.h"
#include "vx/VXLibSettings.h"
#include "windows/NewFormFrm.h"
#include "windows/NodeEditForms.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using pit::Malzonek;
using pit::Podatnik;

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The text of a PDF file as pdftotext reads it, its ligatures ("fi", "fl") spelled out.
std::string PdfText(const std::string& pdf) {
  std::string text = RunCommand("pdftotext -layout '" + pdf + "' - 2>/dev/null");
  const std::pair<std::string, std::string> ligatures[] = {{"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}};
  for (const auto& [ligature, letters] : ligatures)
    for (size_t at; (at = text.find(ligature)) != std::string::npos;) text.replace(at, ligature.size(), letters);
  return text;
}

int PdfPages(const std::string& pdf) {
  const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The errors of validating the signed document's Deklaracja (the signature's object) against the schema
// file, whose imports lie beside it; empty when it is valid.
std::string SchemaErrors(const std::string& signedXml, const fs::path& schema) {
  std::string errors;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(schema.c_str());
  xmlSchemaPtr compiled = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (!compiled) return "the schema does not compile";
  xmlDocPtr doc = xmlReadMemory(signedXml.data(), static_cast<int>(signedXml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  xmlNodePtr declaration = nullptr;
  std::vector<xmlNodePtr> stack{doc ? xmlDocGetRootElement(doc) : nullptr};
  while (!stack.empty() && !declaration) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "Deklaracja")) declaration = n;
    if (n->next) stack.push_back(n->next);
    if (n->children) stack.push_back(n->children);
  }
  if (!declaration) {
    errors = "no Deklaracja";
  } else {
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(compiled);
    xmlSchemaSetValidStructuredErrors(valid, testing::CollectXmlError, &errors);
    if (xmlSchemaValidateOneElement(valid, declaration) != 0 && errors.empty()) errors = "invalid";
    xmlSchemaFreeValidCtxt(valid);
  }
  if (doc) xmlFreeDoc(doc);
  xmlSchemaFree(compiled);
  return errors;
}

template <class T>
T& AddTo(TSQLDBObjectList& list) {
  list.push_back(std::make_unique<T>());
  return static_cast<T&>(*list.back());
}

// A receipt of the gateway for the return (one element a line).
const char* const kReceipt =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Potwierdzenie>\n"
    "<NazwaPodmiotuPrzyjmujacego>Ministerstwo Finans&#xF3;w</NazwaPodmiotuPrzyjmujacego>\n"
    "<NumerReferencyjny>7f3a9c20b1d4</NumerReferencyjny>\n<DataWplyniecia>2011-04-18T09:12:40</DataWplyniecia>\n"
    "<SkrotDokumentu>QUJD</SkrotDokumentu>\n<SkrotZlozonejStruktury>REVG</SkrotZlozonejStruktury>\n"
    "<NazwaStrukturyLogicznej>PIT-37(17)_v1-0.xsd</NazwaStrukturyLogicznej>\n<KodUrzedu>1438</KodUrzedu>\n"
    "<PESEL1>44051401458</PESEL1>\n<StempelCzasu>2011-04-18T09:12:41</StempelCzasu>\n"
    "<xades:SigningTime>2011-04-18T09:15:00</xades:SigningTime>\n</Potwierdzenie>";

class PITRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("kv-pitroad-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "data");
    fs::create_directories(FDir / "personal");
    // The e-filing schemas of the tests stand where the program keeps the authority's: "ed" in its folder.
    fs::create_directories(FDir / "program" / "ed");
    for (const auto& e : fs::directory_iterator(KALVOR_APP_TEST_DATA "/ed")) fs::copy(e.path(), FDir / "program" / "ed");
    FDataFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, (FDir / "data").string() + "/");
    FPersonalFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::PersonalFolder, (FDir / "personal").string() + "/");
    FProgramFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::ProgramFolder, KALVOR_PROGRAM_FOLDER "/");
    FEngine = std::make_unique<TEngineScope>();
    FRegistration.emplace(FCatalogue, &RegisterProgramWindowClass);
    FServices.emplace();
    FEFiling.emplace(FDir / "program");
    FCatalogue.SetFormsFolder(KALVOR_PROGRAM_FOLDER "/forms");
    FCatalogue.ScanReports();
    TDomainFixtureOptions options;
    options.Documents = 0;
    WriteDomainFixture((FDir / "books.oxn").string(), options);
    FTree = std::make_unique<TServerDBTree>(FDir.string());
    FTree->OpenLocalDatabase((FDir / "books.oxn").string());
    FHook = OXNForm::InstallModalHook([this](OXNForm& form) { Modal(form); });
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TFormViewForm*>(w) || dynamic_cast<pit::TPITCreatorForm*>(w)) w->deleteLater();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FHook.Reset();
    FSending.Reset();
    FTree.reset();
    FEFiling.reset();
    FServices.reset();
    FRegistration.reset();
    VXLib::FreeSettingsDB();
    FEngine.reset();
    FProgramFolder.Reset();
    FPersonalFolder.Reset();
    FDataFolder.Reset();
    fs::remove_all(FDir);
  }

  // The answers the road's modal windows get: the save dialog saves, the print dialog prints to the PDF
  // file, the sending window signs with the test's certificate and closes once the receipt is in; a message
  // box is recorded.
  void Modal(OXNForm& form) {
    if (auto* save = dynamic_cast<TFormSaveForm*>(&form)) {
      for (QPushButton* b : save->findChildren<QPushButton*>())
        if (b->text() == "&Zapisz") b->click();
    } else if (auto* print = dynamic_cast<TPrintForm*>(&form)) {
      ASSERT_EQ(print->Printers().back().toStdString(), TPrintForm::kPdfPrinterName);
      PrintTitle = print->Preview().Title;  // the name the PDF file is offered under
      print->SetPdfFileName(QString::fromStdString((FDir / PdfName).string()));
      print->SetPrinterIndex(static_cast<int>(print->Printers().size()) - 1);
      Printed = print->Print();
    } else if (auto* choose = dynamic_cast<TNewFormForm*>(&form)) {  // "Nowy dokument": NewFormSymbol
      for (int i = 0; i < choose->lvForms->topLevelItemCount(); ++i)
        if (choose->lvForms->topLevelItem(i)->text(1).toStdString() == NewFormSymbol)
          choose->lvForms->setCurrentItem(choose->lvForms->topLevelItem(i));
      choose->btnOK->click();
    } else if (auto* send = dynamic_cast<TSendDocumentForm*>(&form)) {
      IncomeCaption = send->lblKwota->text().toStdString();
      if (!SendIt) {
        send->cmdCancel->click();
        return;
      }
      send->Prompts.Error = [this](const std::string& text) { Boxes.push_back(text); };
      send->Prompts.Message = [this](const std::string& h, const std::string& t) { Boxes.push_back(h + ": " + t); };
      send->rbCertyfikat->click();
      send->listCertyfikaty->setCurrentRow(0);
      send->cmdSend->click();
      SendInfo = send->txtInfoText->toPlainText().toStdString();
      send->cmdCancel->click();
    } else if (auto* box = dynamic_cast<TInfoForm*>(&form)) {
      Boxes.push_back(box->Info());
    }
    for (int i = 0; i < 3 && form.isVisible(); ++i) form.close();
  }

  // A person of the owners' section with an address and a tax office.
  TUdzialowiec* Person(const std::string& imie, const std::string& nazwisko, const std::string& pesel,
                       TDateTime urodzony) {
    TNode* owners = FTree->GetNode(DomainFixtureID(40), false, false)->Parent();
    std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(FTree.get(), owners);
    auto* u = TNode::New<TUdzialowiec>(*set, nullptr, "o" + pesel, owners);
    u->FImie = imie, u->FNazwisko = nazwisko, u->FPESEL = pesel, u->FDataUrodzenia = urodzony;
    u->FKraj = "POLSKA", u->FWojewodztwo = "mazowieckie", u->FPowiat = "Warszawa", u->FGmina = "Śródmieście";
    u->FUlica = "Żurawia", u->FDom = "12", u->FLokal = "7", u->FMiejsowosc = "Warszawa", u->FKod = "00-515";
    u->FPoczta = "Warszawa";
    u->FUrzadSkarbowy.LoadID(DomainFixtureID(30));
    const TGUID id = u->ID();
    set->ApplyUpdates(true);
    return dynamic_cast<TUdzialowiec*>(FTree->GetNode(id, false, false));
  }

  // A key and its certificate as a PKCS#12 store gives them.
  void MakeCertificate() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = test::MakeTestCertificate(key, "5A17", {{"C", "PL"}, {"CN", "Jan Kowalski"}});
    const std::vector<std::uint8_t> p12 = test::TestPkcs12(key, cert, "tajne", "Jan Kowalski");
    PublicPem = test::TestPublicPem(key);
    X509_free(cert);
    EVP_PKEY_free(key);
    Certificate = TCertificateStore::FromPkcs12(p12, "tajne").Item(0);
  }

  static std::optional<std::string> PicturesFolder() {
    const char* folder = std::getenv("KALVOR_ROAD_PICTURES");
    if (!folder || !*folder) return std::nullopt;
    fs::create_directories(folder);
    return std::string(folder);
  }
  // The window as a window manager frames it, its title in a bar above its contents (the offscreen platform
  // draws no frame).
  static void SaveTitled(QWidget& window, const std::string& file) {
    const QPixmap contents = window.grab();
    constexpr int kBar = 30;
    QImage framed(contents.width(), contents.height() + kBar, QImage::Format_RGB32);
    framed.fill(QColor(0xdf, 0xe4, 0xea));
    QPainter painter(&framed);
    QFont font = window.font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(10, 0, contents.width() - 20, kBar), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    painter.drawPixmap(0, kBar, contents);
    painter.end();
    framed.save(QString::fromStdString(file));
  }
  // The program's main window on the open page file, as the program shows its local database.
  std::unique_ptr<TKVXPViewForm> OpenMainWindow(TKalvorApplication& host) {
    auto main = std::make_unique<TKVXPViewForm>(host);
    main->setAttribute(Qt::WA_DeleteOnClose, false);
    main->SetAppModel(amSingleLocal);
    main->SetDatabase(FTree.get());
    main->show();
    QApplication::processEvents();
    return main;
  }
  // The row of the main window's tree at the path ROWS focused, and its list shown; the row found by its
  // text when TEXT is given (a child of the path's row).
  static void FocusTreeRow(TKVXPViewForm& main, std::initializer_list<int> rows, const QString& text = {}) {
    main.tvTree->ExpandAllLoaded(3);
    QModelIndex index;
    for (int row : rows) index = main.tvTree->Model().index(row, 0, index);
    if (!text.isEmpty()) {
      const QModelIndex parent = index;
      for (int row = 0; row < main.tvTree->Model().rowCount(parent); ++row)
        if (main.tvTree->Model().index(row, 0, parent).data().toString() == text)
          index = main.tvTree->Model().index(row, 0, parent);
      ASSERT_EQ(index.data().toString().toStdString(), text.toStdString());
    }
    main.tvTree->setFocus();
    main.tvTree->setCurrentIndex(index);
    QApplication::processEvents();
    main.SelectedStateChanged();
  }
  // "Kreator PIT" of the main window run to its end for the focused taxpayer with one employer's PIT-11,
  // then "Utwórz zeznania".
  static void RunWizard(TKVXPViewForm& main) {
    main.actKreatorPIT->trigger();
    pit::TPITCreatorForm* wizard = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = dynamic_cast<pit::TPITCreatorForm*>(w); c && c->isVisible()) wizard = c;
    ASSERT_NE(wizard, nullptr);
    auto& p = AddTo<pit::TPIT_11>(wizard->Answers().Dochody[Podatnik]);
    p.FNazwa = "Łódzkie Zakłady Włókiennicze S.A.", p.FKosztyUzyskaniaTyp = 1, p.FPrzychodPraca = 84000;
    p.FKosztyPraca = 1335, p.FZaliczkaPraca = 9500;
    wizard->LoadAnswers();
    for (int guard = 0; guard < pit::PITPageCount; ++guard)
      if (wizard->pagesWizard->ActivePage() != pit::tabGotowe) wizard->cmdNext->click();
    wizard->btnSaveAndCreate->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static TFormViewForm* FormWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = dynamic_cast<TFormViewForm*>(w); f && f->isVisible()) return f;
    return nullptr;
  }
  // Every page of the form as the form page view shows it, the page's width at 100 %.
  static void SavePages(OXNFormReportData& form, const std::string& folder, const std::string& stem) {
    TOXNFormView view;
    view.SetReport(&form);
    view.resize(820, 1180);
    view.Core().SetZoomMode(OXNZoomMode::fvzFitWidth);
    for (int p = 0; p < view.Core().PageCount(); ++p) {
      view.Core().SetCurrentPage(p);
      view.viewport()->grab();  // lays the fields out
      view.grab().save(QString::fromStdString(folder + "/" + stem + "-" + std::to_string(p + 1) + ".png"));
    }
  }

  fs::path FDir;
  TScopedInstall<std::string> FDataFolder, FPersonalFolder, FProgramFolder;
  std::unique_ptr<TEngineScope> FEngine;
  OXNFormReports FCatalogue;
  std::optional<TProgramRegistration> FRegistration;
  std::optional<TProgramServices> FServices;
  std::optional<TEFilingSetup> FEFiling;
  std::unique_ptr<TServerDBTree> FTree;
  TScopedInstall<OXNForm::TModalHook> FHook;
  TScopedInstall<TSendDocumentServices> FSending;
  TCertificate Certificate;
  std::string PublicPem;
  std::string PdfName, PrintTitle, NewFormSymbol, IncomeCaption;
  bool Printed = false;
  bool SendIt = true;
  std::string SendInfo;
  std::vector<std::string> Boxes;
};

TEST_F(PITRoadTest, AJointReturnGoesFromTheWizardsAnswersToItsStoredReceipt) {
  const std::optional<std::string> pictures = PicturesFolder();
  TUdzialowiec* jan = Person("Jan", "Kowalski", "44051401458", EncodeDate(1944, 5, 14));
  TUdzialowiec* anna = Person("Anna", "Kowalska", "85010112345", EncodeDate(1985, 1, 1));
  const TGUID janID = jan->ID();

  // ---- the wizard: the answers, the pages, the summary, "Utwórz zeznania" ----
  pit::TPITCreatorForm* wizard = pit::OpenPITCreator(nullptr, jan, FTree.get(), 0);
  ASSERT_NE(wizard, nullptr);
  wizard->rbSposobOpodatkowania_wspolnie->click();
  wizard->UstawOsobe(2, anna);
  pit::TPITAnswers& a = wizard->Answers();
  auto employer = [&a](pit::TOsoba o, const char* nazwa, double przychod, double zaliczka, double spoleczne,
                       double zdrowotne) {
    auto& p = AddTo<pit::TPIT_11>(a.Dochody[o]);
    p.FNazwa = nazwa, p.FKosztyUzyskaniaTyp = 1, p.FPrzychodPraca = przychod, p.FKosztyPraca = 1335;
    p.FZaliczkaPraca = zaliczka, p.FZUSSpoleczne = spoleczne, p.FZUSZdrowotne = zdrowotne;
  };
  employer(Podatnik, "Łódzkie Zakłady Włókiennicze S.A.", 84000, 9500, 11516.40, 5900);
  employer(Malzonek, "Szkoła Podstawowa nr 5", 36000, 3300, 4935.60, 2500);
  a.UlgaInternetowa = a.UlgaDarowizny = a.UlgaProrodzinna = true;
  for (int m = 0; m < 12; ++m) a.Internet[Podatnik][m] = 50;
  auto& dar = AddTo<pit::TDarowiznaPrzelew>(a.Darowizny);
  dar.FNazwa = "Fundacja Świętego Łukasza", dar.FKraj = "Polska", dar.FMiejscowosc = "Łódź";
  dar.FUlica = "Piotrkowska", dar.FNumerDomu = "104", dar.FKodPocztowy = "90-926", dar.FPoczta = "Łódź";
  dar.FKwotaPodatnik = 500;
  auto& dziecko = AddTo<pit::TDziecko>(a.Dzieci);
  dziecko.FPESEL = "05210112348", dziecko.FImie = "Zofia", dziecko.FNazwisko = "Kowalska";
  dziecko.FDataUrodzenia = EncodeDate(2005, 1, 1), dziecko.FPodatnikCalyRok = true;
  dziecko.FPodatnikOdliczenie = 1112.04;
  wizard->LoadAnswers();
  for (int guard = 0; guard < pit::PITPageCount && wizard->pagesWizard->ActivePage() != pit::tabGotowe; ++guard)
    wizard->cmdNext->click();
  ASSERT_EQ(wizard->pagesWizard->ActivePage(), pit::tabGotowe);
  const std::string& summary = wizard->Summary().Html;
  EXPECT_NE(summary.find("<li>zeznanie roczne PIT-37 wspólnie z małżonkiem</li>"), std::string::npos) << summary;
  EXPECT_NE(summary.find("<li>załączniki: PIT/O</li>"), std::string::npos);
  EXPECT_NE(summary.find("<li>podstawa opodatkowania: 99 778,00 zł</li>"), std::string::npos);
  EXPECT_NE(summary.find("<li>podatek należny: 7 336,00 zł</li>"), std::string::npos);
  EXPECT_NE(summary.find("<li>wartość podatku do zwrotu (nadpłata): 5 464,00 zł</li>"), std::string::npos);
  if (pictures) wizard->grab().save(QString::fromStdString(*pictures + "/wizard-summary.png"));
  ASSERT_TRUE(wizard->btnSaveAndCreate->isEnabled());
  wizard->btnSaveAndCreate->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // ---- the form document window with the return and its PIT/O ----
  TFormViewForm* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TFormViewForm*>(w); f && f->isVisible()) window = f;
  ASSERT_NE(window, nullptr);
  window->Prompts.Ask = [](const std::string&, const std::string&, TButtonsSet, TInfoPictures) { return drYes; };
  window->Prompts.Error = [this](const std::string& text, const std::string&) { Boxes.push_back(text); };
  OXNFormReportData& pit37 = *window->Report();
  ASSERT_EQ(pit37.ReportID(), "PIT37_17");
  ASSERT_EQ(window->ViewCount(), 2);
  OXNFormReportData& pito = *window->View(1).Report();
  EXPECT_EQ(pito.ReportID(), "PITO_18");
  EXPECT_EQ(pito.Year(), 2010);  // the return's tax year
  EXPECT_EQ(pito.Month(), 12);
  // The identification from the owners' nodes and the figures by the law of 2010 (the arithmetic: the
  // hand-computed joint return of pitwizard/core/tests/PIT37ReturnsTest.cpp, with these amounts:
  // 99 = 82 665.00 - 11 516.40 - (500.00 + 600.00) = 70 048.60; 100 = 34 665.00 - 4 935.60 = 29 729.40;
  // 101 = 99 778; 102 = 2 x (18 % x 49 889 - 556.02) = 16 848.00; 109 = 5 900.00 + 2 500.00 + 1 112.04;
  // 110 = 7 335.96; 112 = 7 336; 113 = 12 800.00; 115 = 5 464.00).
  auto& fields = pit37.Fields();
  EXPECT_EQ(fields.GetString("WNIP"), "44051401458");
  EXPECT_TRUE(fields.GetBoolean("NipSkr1"));
  EXPECT_EQ(fields.GetString("Nazwisko"), "Kowalski");
  EXPECT_EQ(fields.GetString("Gmina"), "Śródmieście");
  EXPECT_EQ(fields.GetString("WNIP_M"), "85010112345");
  EXPECT_EQ(fields.GetString("Imie_M"), "Anna");
  EXPECT_EQ(fields.GetString("Ulica_M"), "Żurawia");  // the spouse's address of residence
  EXPECT_EQ(fields.GetString("US"), "Urząd Skarbowy Warszawa-Śródmieście");
  EXPECT_EQ(pit37.StoredValues().GetStoredValueString("str_KodUrzedu"), "1438");
  EXPECT_TRUE(fields.GetBoolean("SpO2"));
  EXPECT_DOUBLE_EQ(fields.GetCurrency("OdliczeniaPITO"), 1100);
  EXPECT_DOUBLE_EQ(fields.GetCurrency("PodstawaOpodatkowania"), 99778);
  EXPECT_DOUBLE_EQ(fields.GetCurrency("PodatekObliczony"), 16848);
  EXPECT_DOUBLE_EQ(fields.GetCurrency("OdliczeniaOdPodatku"), 9512.04);
  EXPECT_DOUBLE_EQ(fields.GetCurrency("PodatekNalezny"), 7336);
  EXPECT_DOUBLE_EQ(fields.GetCurrency("NadwyzkaZaliczek"), 5464);
  EXPECT_EQ(pito.Fields().GetString("Nazwisko"), "Kowalski");  // from the return
  if (pictures) {
    SavePages(pit37, *pictures, "pit37");
    SavePages(pito, *pictures, "pito");
  }

  // ---- saved into the page file under the taxpayer ----
  window->Action("actSave")->trigger();
  EXPECT_FALSE(window->NewForm());
  std::unique_ptr<TNodeSet> forms = TNodeSet::CreateChildren(FTree.get(), janID, &OXNFormNode::StaticClass());
  ASSERT_EQ(forms->Count(), 1);
  const TGUID formID = forms->GetVisibleNode(0)->ID();

  // ---- printed to PDF files, the return and its PIT/O from their tabs ----
  auto print = [&](int tab, const std::string& name) {
    window->TabBar().setCurrentIndex(tab);
    PdfName = name;
    Printed = false;
    window->Action("actPrint")->trigger();
    EXPECT_TRUE(Printed) << name << (Boxes.empty() ? std::string() : ": " + Boxes.front());
    const std::string pdf = (FDir / name).string();
    if (pictures) fs::copy_file(pdf, *pictures + "/" + name, fs::copy_options::overwrite_existing);
    return std::make_pair(PdfText(pdf), PdfPages(pdf));
  };
  const auto [text37, pages37] = print(0, "pit37.pdf");
  EXPECT_EQ(pages37, 3);
  for (const char* expected : {"PIT-37", "ZEZNANIE O WYSOKOŚCI OSIĄGNIĘTEGO DOCHODU", "44051401458", "Kowalski",
                               "Śródmieście", "Żurawia", "Urząd Skarbowy Warszawa-Śródmieście", "2010", "99 778",
                               "16 848,00", "7 336", "5 464,00", "82 665,00", "29 729,40"})
    EXPECT_NE(text37.find(expected), std::string::npos) << expected;
  const auto [textO, pagesO] = print(1, "pito.pdf");
  EXPECT_EQ(pagesO, 2);
  for (const char* expected : {"PIT/O", "INFORMACJA O ODLICZENIACH", "Kowalski", "500,00", "600,00", "1 112,04",
                               "Fundacja Świętego Łukasza", "Piotrkowska", "Łódź", "Zofia", "05210112348"})
    EXPECT_NE(textO.find(expected), std::string::npos) << expected;
  window->TabBar().setCurrentIndex(0);

  // ---- signed and sent to the gateway, the receipt fetched ----
  MakeCertificate();
  TFakeGateway gateway({{200, testing::SendReply("sendDocument", "7f3a9c20b1d4", 301)},
                        {200, testing::UPOReply(200, kReceipt)}});
  TSendDocumentServices services;
  services.OpenCertificateStore = [this] { return TCertificateListing{{Certificate}, {}}; };
  services.GateAddress = gateway.Url();
  services.GateTransport = [] {
    TGateTransportSettings settings;
    settings.TimeoutSeconds = 10;
    return std::make_shared<TCurlGateTransport>(settings);
  };
  services.ReceiptPollIntervalMs = 20;
  FSending = InstallSendDocumentServices(services);
  window->Action("actSend")->trigger();
  EXPECT_EQ(SendInfo, "Dokument został wysłany oraz pobrano Urzędowe Poświadczenie Odbioru.");
  EXPECT_EQ(Boxes, std::vector<std::string>{});
  const std::vector<TRecordedRequest> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string sent = testing::SentDocument(requests[0].body);
  if (pictures) std::ofstream(*pictures + "/pit37-sent.xml", std::ios::binary) << sent;
  EXPECT_TRUE(XmlsecVerifies(sent, PublicPem));
  EXPECT_EQ(SchemaErrors(sent, FDir / "program" / "ed" / "PIT-37(17)_v1-0.xsd"), "");
  for (const char* expected : {"<KodUrzedu>1438</KodUrzedu>", "<Rok>2010</Rok>", "<etd:PESEL>44051401458</etd:PESEL>",
                               "<Podmiot2 poz=\"P_2A\" rola=\"Małżonek\">", "<P_6>2</P_6>", "<P_101>99778</P_101>",
                               "<P_112>7336</P_112>", "<P_115>5464.00</P_115>", "<zo3x:P_6>500.00</zo3x:P_6>",
                               "<zo3x:P_D1>Fundacja Świętego Łukasza</zo3x:P_D1>", "<zo3x:P_D3>PL</zo3x:P_D3>",
                               "<zo3x:P_E1>05210112348</zo3x:P_E1>", "<zo3x:P_E5>1</zo3x:P_E5>"})
    EXPECT_NE(sent.find(expected), std::string::npos) << expected;

  // ---- the receipt stored with the form in the page file ----
  EXPECT_TRUE(pit37.UPOReceived());
  window->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  FTree.reset();
  FTree = std::make_unique<TServerDBTree>(FDir.string());
  FTree->OpenLocalDatabase((FDir / "books.oxn").string());
  auto* node = dynamic_cast<OXNFormNode*>(FTree->GetNode(formID, false, false));
  ASSERT_NE(node, nullptr);
  std::unique_ptr<OXNFormReportData> stored = FCatalogue.LoadReport(*node, nullptr, FTree.get(), true);
  EXPECT_TRUE(stored->Sent());
  EXPECT_TRUE(stored->UPOReceived());
  EXPECT_EQ(stored->RefId(), "7f3a9c20b1d4");
  EXPECT_EQ(stored->upo_KodUrzedu(), "1438");
  EXPECT_EQ(stored->Appendixes().AppendixCount("PITO_18"), 1);
  EXPECT_DOUBLE_EQ(stored->Fields().GetCurrency("PodatekNalezny"), 7336);
}

// A return for a tax year carries that year and its last month from its creation, whether the wizard makes it
// or the user picks it in "Nowy dokument" of the taxpayer's list: the window's title (with the taxpayer's
// Polish name whole), the name the printout's PDF file is offered under, the stored node and the list's "Rok",
// and the previous year whose revenue the sending window asks for.
TEST_F(PITRoadTest, AReturnForATaxYearCarriesThatYearHoweverItIsMade) {
  const std::optional<std::string> pictures = PicturesFolder();
  {
    TNode* section = FTree->GetNode(DomainFixtureID(40), false, false)->Parent();
    std::unique_ptr<TNodeSet> owners = TNodeSet::CreateChildren(FTree.get(), section);
    auto* taxpayer = dynamic_cast<TUdzialowiec*>(owners->BeginEdit(DomainFixtureID(40)));
    ASSERT_NE(taxpayer, nullptr);
    taxpayer->FNazwisko = "Żółkiewski";
    taxpayer->SetModified(true);
    owners->ApplyUpdates(true);
  }
  FTree->GetRootSectionNode("OtherForms", &TForms::StaticClass());  // as the master workspace makes it
  TKalvorApplication host;
  std::unique_ptr<TKVXPViewForm> main = OpenMainWindow(host);
  // The taxpayer focused in the tree: his forms in the list.
  auto focusTaxpayer = [&main] { FocusTreeRow(*main, {0, 0, 0}); };
  struct TWay {
    const char* Name;
    std::function<void()> Make;
  };
  const TWay ways[] = {
      {"Kreator PIT", [&] { RunWizard(*main); }},
      {"Nowy dokument",
       [&] {
         NewFormSymbol = "PIT-37";
         main->actObjectNew->trigger();
       }},
  };
  int stored = 0;
  for (const TWay& way : ways) {
    SCOPED_TRACE(way.Name);
    focusTaxpayer();
    way.Make();
    TFormViewForm* window = FormWindow();
    ASSERT_NE(window, nullptr);
    window->Prompts.Error = [this](const std::string& text, const std::string&) { Boxes.push_back(text); };
    OXNFormReportData& pit37 = *window->Report();
    ASSERT_EQ(pit37.ReportID(), "PIT37_17");
    EXPECT_EQ(pit37.Year(), 2010);
    EXPECT_EQ(pit37.Month(), 12);
    EXPECT_EQ(window->windowTitle().toStdString(), "PIT-37 - 2010-12 - PIT-37 - Żółkiewski Jan");
    if (pictures) SaveTitled(*window, *pictures + "/title-" + (&way == ways ? "wizard" : "new-document") + ".png");

    PdfName = "year.pdf";
    Printed = false;
    window->Action("actPrint")->trigger();
    EXPECT_TRUE(Printed);
    EXPECT_EQ(PrintTitle, "PIT-37 - 2010-12");

    window->Action("actSave")->trigger();
    ASSERT_FALSE(window->NewForm());
    auto* node = dynamic_cast<OXNFormNode*>(FTree->GetNode(pit37.NodeBinding().NodeID(), false, false));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->FYear, 2010);
    EXPECT_EQ(node->FMonth, 12);

    SendIt = false;
    window->Action("actSend")->trigger();
    EXPECT_EQ(IncomeCaption, "Kwota przychodu z zeznania za poprzedni rok (2009)");

    window->SetForceClose(true);
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++stored;
    focusTaxpayer();
    auto* list = dynamic_cast<QAbstractItemView*>(main->TreeDetailView->CurrentDetailView());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), stored);
    int rok = -1;
    for (int c = 0; c < list->model()->columnCount(); ++c)
      if (list->model()->headerData(c, Qt::Horizontal).toString() == "Rok") rok = c;
    ASSERT_GE(rok, 0);
    for (int r = 0; r < stored; ++r)
      EXPECT_EQ(list->model()->index(r, rok).data().toString().toStdString(), "2010") << r;
  }
  EXPECT_EQ(Boxes, std::vector<std::string>{});
  main.reset();
}

// A taxpayer whose Polish name the user types into his editor ("Nowy podatnik" on "Podatnicy"), saved, and
// the program started again on the same page file: the wizard's return window is titled with the name as it
// was typed, and the return and the list show it so.
TEST_F(PITRoadTest, ATaxpayerTypedInHisEditorKeepsHisPolishNameThroughARestartIntoTheReturnsTitle) {
  const std::optional<std::string> pictures = PicturesFolder();
  FTree->GetRootSectionNode("OtherForms", &TForms::StaticClass());
  TKalvorApplication host;
  {
    std::unique_ptr<TKVXPViewForm> main = OpenMainWindow(host);
    FocusTreeRow(*main, {0, 0});
    main->actObjectNew->trigger();
    TTableNodeEditForm* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = dynamic_cast<TTableNodeEditForm*>(w); e && e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);
    const std::pair<const char*, const char*> typed[] = {
        {"PESEL", "44051401458"}, {"Nazwisko", "Żółkiewski"}, {"Imie", "Jan"}};
    for (const auto& [property, text] : typed) {
      auto* edit = editor->ControlAs<QLineEdit>(property);
      ASSERT_NE(edit, nullptr) << property;
      edit->setFocus();
      // Key by key as a keyboard gives them: a Polish letter, which has no key of the test library, as a key
      // press carrying its text.
      for (const QChar c : QString::fromUtf8(text))
        if (c.unicode() < 128) QTest::keyClick(edit, c.toLatin1());
        else QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    editor->Action("actSaveAndClose")->trigger();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  FTree.reset();
  FTree = std::make_unique<TServerDBTree>(FDir.string());
  FTree->OpenLocalDatabase((FDir / "books.oxn").string());

  std::unique_ptr<TKVXPViewForm> main = OpenMainWindow(host);
  ASSERT_NO_FATAL_FAILURE(FocusTreeRow(*main, {0, 0}, "Żółkiewski Jan"));
  RunWizard(*main);
  TFormViewForm* window = FormWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString(), "PIT-37 - 2010-12 - PIT-37 - Żółkiewski Jan");
  EXPECT_EQ(window->Report()->Fields().GetString("Nazwisko"), "Żółkiewski");
  if (pictures) SaveTitled(*window, *pictures + "/title-typed-after-restart.png");
  window->Prompts.Ask = [](const std::string&, const std::string&, TButtonsSet, TInfoPictures) { return drYes; };
  window->Action("actSave")->trigger();
  ASSERT_FALSE(window->NewForm());
  window->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NO_FATAL_FAILURE(FocusTreeRow(*main, {0, 0}, "Żółkiewski Jan"));
  auto* list = dynamic_cast<QAbstractItemView*>(main->TreeDetailView->CurrentDetailView());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->model()->rowCount(), 1);
  EXPECT_EQ(list->model()->index(0, 0).data().toString().toStdString(), "PIT-37 za 2010 Żółkiewski Jan");
  EXPECT_EQ(Boxes, std::vector<std::string>{});
  main.reset();
}

}  // namespace
}  // namespace kv::test
