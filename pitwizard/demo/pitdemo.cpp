// pitdemo <folder>: renders the wizard's input dialogs, filled with sample records, to PNG files in Folder
// (one file a dialog, named after it) for looking at them, and the wizard window over the domain fixture's
// books with the rich joint scenario (also the whole screen as it opens): the manner of filing, the
// taxpayer's incomes, the children, the summary of the last page (declarations made from the authored test
// definitions), the spouse's incomes and relief, the persons' page of the single-parent manner; and the
// question on leaving the wizard.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <utility>
#include <vector>

#include <filesystem>
#include <unistd.h>

#include "core/DateUtils.h"
#include "domain/KV3DBClasses.h"
#include "domain/Udzialy.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "dbforms/InfoFrm.h"
#include "pitwizard/PITCreatorFrm.h"
#include "pitwizard/core/tests/PITTestDefinitions.h"
#include "pitwizard/IncomeDialogs.h"
#include "pitwizard/InputDialogs.h"
#include "pitwizard/ReliefDialogs.h"

using namespace kv::pit;

namespace {

// Shown as the program shows it (at its whole size, cut to the screen's work area).
void Render(QWidget& w, const QDir& dir, const char* name) {
  if (auto* form = dynamic_cast<kv::OXNForm*>(&w))
    form->Show();
  else
    w.show();
  QApplication::processEvents();
  const QString path = dir.filePath(QString::fromUtf8(name));
  if (!w.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  w.hide();
}

// Opens a dialog of class D over Record for editing and renders it.
template <class D, class R, class... A>
void Show(R& record, const QDir& dir, const char* name, A&&... args) {
  D dlg(nullptr, false, true, std::forward<A>(args)...);
  dlg.dbo = &record;
  dlg.Edit();
  Render(dlg, dir, name);
}

// The wizard over the fixture's books: its owner is the taxpayer, a second owner the spouse.
void RenderWizard(const QDir& dir) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pitdemo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    kv::TEngineScope engine;
    kv::RegisterDBTypes(nullptr);
    kv::TDomainFixtureOptions options;
    options.Documents = 0;
    kv::WriteDomainFixture((folder / "books.oxn").string(), options);
    kv::TServerDBTree tree(folder.string());
    tree.OpenLocalDatabase((folder / "books.oxn").string());
    auto* podatnik = dynamic_cast<kv::TUdzialowiec*>(tree.GetNode(kv::DomainFixtureID(40), false, false));
    podatnik->FImie = "Jan";
    podatnik->FNazwisko = "Kowalski";
    std::unique_ptr<kv::TNodeSet> owners = kv::TNodeSet::CreateChildren(&tree, podatnik->Parent());
    auto* malzonek = kv::TNode::New<kv::TUdzialowiec>(*owners, nullptr, "Malzonek", podatnik->Parent());
    malzonek->FImie = "Anna";
    malzonek->FNazwisko = "Kowalska";
    owners->ApplyUpdates(true);

    kv::pit::test::TPITTestCatalogue catalogue;
    catalogue.WithScripts = true;
    QWidget owner;
    auto* w = new TPITCreatorForm(&owner, false, true);
    w->SetStoreFolder(folder.string());
    w->SetMakerFactory([&](TPITCreatorForm&) { return std::make_unique<kv::pit::test::TPITTestMaker>(catalogue); });
    w->SetPodatnikNode(podatnik);
    w->SetTree(&tree);
    w->EditNew(0);
    w->UstawOsobe(2, malzonek);
    kv::pit::test::FillRichJointScenario(w->Answers(), podatnik->ID(), malzonek->ID());
    w->LoadAnswers();
    w->Show();  // its own size, fitted to the screen
    QApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir.filePath("kreator_screen.png"));
    auto grabPage = [&](int page, const char* name) {
      w->pagesWizard->SetActivePage(page);
      QApplication::processEvents();
      const QString path = dir.filePath(QString::fromUtf8(name));
      if (!w->grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    };
    grabPage(tabSposobOpodatkowania, "kreator_sposob.png");
    grabPage(tabPrzychody, "kreator_przychody.png");
    grabPage(tabZaliczkiPodatnika, "kreator_zaliczki.png");
    grabPage(tabUlgaNaDzieci, "kreator_dzieci.png");
    grabPage(tabGotowe, "kreator_podsumowanie.png");
    // The last page filling a laptop's screen and at the size of the offscreen pictures: the create button
    // stands in view under the summary.
    const QSize opened = w->size();
    for (const QSize size : {QSize(1366, 768), QSize(1060, 760)}) {
      w->resize(size);
      grabPage(tabGotowe, qPrintable(QString("kreator_podsumowanie_%1x%2.png").arg(size.width()).arg(size.height())));
    }
    w->resize(opened);
    // The spouse's incomes and rehabilitation relief, then the single-parent manner, which hides the spouse.
    grabPage(tabPrzychodyMalzonka, "kreator_przychody_malzonka.png");
    grabPage(tabUlgaRehabilitacyjnaMalzonek, "kreator_ulga_malzonka.png");
    w->pagesWizard->SetActivePage(tabSposobOpodatkowania);
    w->rbSposobOpodatkowania_samwych->click();
    grabPage(tabSposobOpodatkowania, "kreator_sposob_samotnie.png");
    grabPage(tabWyborPodatnika, "kreator_osoby_samotnie.png");
    w->SetForceClose(true);
    delete w;
  }
  std::filesystem::remove_all(folder);
}

// The wizard's question on leaving a run that made no declarations, shown without waiting: "Nie" is its
// default button and has the focus.
void RenderCloseQuestion(const QDir& dir) {
  kv::TInfoForm box(nullptr, nullptr, false, true);
  box.Show("Pytanie",
           "Jeśli opuścisz kreator bez wygenerowania PIT-ów to wszystkie dane, które wprowadziłeś w kreatorze "
           "zostną utracone. Czy chcesz opuścić kreator bez generowania zeznań PIT?",
           {kv::btYes, kv::btNo}, kv::pctQuestion, false, kv::btNo);
  QApplication::processEvents();
  const QString path = dir.filePath("kreator_pytanie_zamkniecie.png");
  if (!box.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  box.hide();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: pitdemo <folder>\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.exists() && !QDir().mkpath(dir.path())) return 1;

  TDziecko child;
  child.FPESEL = "02270803624";
  child.FImie = "Zuzanna";
  child.FNazwisko = "Żółkiewska";
  child.FDataUrodzenia = kv::EncodeDate(2002, 7, 8);
  child.FPodatnikCalyRok = true;
  child.Fm[0] = child.Fm[1] = true;
  {
    TDziecko_InputForm dlg(nullptr, false, true);
    dlg.dbo = &child;
    dlg.Edit();
    dlg.chkgMalzonek[3]->click();
    Render(dlg, dir, "dziecko.png");
  }
  TDziałalnośćWszystko firm;
  firm.FNazwa = "Usługi Ślusarskie Gęś";
  firm.FRodzajDzialalnosci = "Ślusarstwo";
  firm.FREGON = "123456785";
  firm.FNIP = "5260001246";
  firm.FMiejsceProwadzenia = "Łódź, ul. Źródlana 5";
  firm.FSpolka = true;
  firm.FUdzial = 0.3333;
  firm.FPrzychod = 1000;
  firm.FKoszty = 300;
  {
    TDzialalnosc_InputForm dlg(nullptr, false, true);
    dlg.dbo = &firm;
    dlg.Edit();
    Render(dlg, dir, "dzialalnosc.png");
  }
  firm.FRyczalt = true;
  firm.FPrzychod85 = 12000;
  firm.FPrzychod3 = 500;
  {
    TDzialalnosc_InputForm dlg(nullptr, false, true);
    dlg.dbo = &firm;
    dlg.Edit();
    Render(dlg, dir, "dzialalnosc_ryczalt.png");
  }
  // Every other dialog, over a record with a Polish name.
  TPIT_11 pit11;
  pit11.FNazwa = "Przedsiębiorstwo Żeglugi Śródlądowej";
  pit11.FPrzychodPraca = 5000;
  pit11.FKosztyPraca = 1335;
  pit11.FKosztyUzyskaniaTyp = 1;
  Show<TPIT_11_18_InputForm>(pit11, dir, "pit11.png");
  TPIT40A11A pit40a;
  pit40a.FNazwa = "Zakład Ubezpieczeń Społecznych";
  Show<TPIT_40A_11A_InputForm>(pit40a, dir, "pit40a11a.png");
  TPIT_8C pit8c;
  pit8c.FNazwa = "Dom Maklerski Łódź";
  Show<TPIT_8C_InputForm>(pit8c, dir, "pit8c.png");
  TDochodNajem najem;
  najem.FNazwa = "Mieszkanie przy ul. Źródlanej";
  najem.FPrzychod = 24000;
  najem.FKoszty = 3100;
  Show<TNajem_InputForm>(najem, dir, "najem.png");
  TDochodDzialySpecjalneProdukcjiRolnej dzialy;
  dzialy.FNazwa = "Hodowla pszczół";
  Show<TDzialySpecjalne_InputForm>(dzialy, dir, "dzialyspecjalne.png");
  TDochodInneZrodla inne;
  inne.FNazwa = "Nagroda w konkursie";
  Show<TInneDochody_InputForm>(inne, dir, "innedochody.png");
  TDochodPrawaAutorskie prawa;
  prawa.FNazwa = "Tłumaczenie książki";
  Show<TPrawaAutorskie_InputForm>(prawa, dir, "prawaautorskie.png");
  TDochodDziecka dochodDziecka;
  dochodDziecka.FNazwa = "Renta rodzinna Józefa";
  Show<TDochodyDziecka_InputForm>(dochodDziecka, dir, "dochodydziecka.png");
  TDochodZagraniczny zagr;
  zagr.FNazwa = "Praca w Niemczech";
  zagr.FKraj = "Niemcy";
  zagr.FKodKraju = "DE";
  zagr.FMetodaOpodatkowania = 1;
  Show<TDochodyZagraniczne_InputForm>(zagr, dir, "dochodyzagraniczne.png",
                                      std::vector<TKraj>{{"Niemcy", "DE", "p"}, {"Włochy", "IT", "z"}});
  TUlgaRehabilitacyjna ulga;
  ulga.FNazwa = "Wydatki żony";
  Show<TUlgaRehabilitacyjna_InputForm>(ulga, dir, "ulgarehabilitacyjna.png");
  TDarowiznaPrzelew dar;
  dar.FNazwa = "Fundacja Świętego Łukasza";
  Show<TDarowizna_InputForm>(dar, dir, "darowizna.png");
  TDarowiznaKrew krew;
  krew.FNazwa = "Regionalne Centrum Krwiodawstwa";
  Show<TDarowiznaKrew_InputForm>(krew, dir, "darowiznakrew.png");
  TDochodZbycieNieruchomosciPIT39 zbycie;
  zbycie.FNazwa = "Działka w Łebie";
  Show<TZbycieNieruchomosci_InputForm>(zbycie, dir, "zbycienieruchomosci.png");
  RenderWizard(dir);
  RenderCloseQuestion(dir);
  return 0;
}
