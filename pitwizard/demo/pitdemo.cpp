// pitdemo <folder>: renders the wizard's input dialogs, filled with sample records, to PNG files in Folder
// (dziecko.png, dzialalnosc.png, dzialalnosc_ryczalt.png) for looking at them.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

#include "core/DateUtils.h"
#include "pitwizard/InputDialogs.h"

using namespace kv::pit;

namespace {

void Render(QWidget& w, const QDir& dir, const char* name) {
  w.adjustSize();
  w.show();
  QApplication::processEvents();
  const QString path = dir.filePath(QString::fromUtf8(name));
  if (!w.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  w.hide();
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
  return 0;
}
