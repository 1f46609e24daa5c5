// propsdemo <folder>: renders the form properties dialog on a sample invoice, one PNG a page
// ("props_<page>.png"), with the filing pages shown, for looking at it.
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

#include "core/DateUtils.h"
#include "filled/FormReportData.h"
#include "filled/FormStoredValues.h"
#include "pitwizard/OXNFormPropertiesFrm.h"

using namespace kv;

// Builds one invoice form with payment, filing and authorising data, then saves each page of the
// properties dialog as a PNG.
int main(int argc, char** argv) {
  // Defaults to the offscreen platform unless the caller chose one, so no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // No folder argument exits with 2; a folder that cannot be created exits with 1.
  if (argc < 2) {
    std::fprintf(stderr, "usage: propsdemo <folder>\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.exists() && !QDir().mkpath(dir.path())) return 1;

  OXNFormReportData form(nullptr);
  form.Definition().Header.ReportID = "FAKTURA_3";
  form.Definition().Header.ReportSymbol = "Faktura VAT";
  form.SetDescription("Faktura 12/2024 — Hurtownia Łęczyca");
  form.SetYear(2024);
  form.SetMonth(3);
  form.SetPrinted(true);
  form.SetPrintedDateTime(EncodeDate(2024, 3, 14) + EncodeTime(13, 30, 0, 0));
  // A true bol_Faktura with net and VAT sums is what the properties test also uses to make the
  // form an invoice.
  OXNStoredValue& flag = form.StoredValues().AddStoredValue("bol_Faktura");
  flag.FieldType = kFieldTypeBoolean;
  flag.DBoolean = true;
  form.StoredValues().AddStoredValue("str_NazwaKontrahenta").DString = "Hurtownia Łęczyca Sp. z o.o.";
  form.StoredValues().AddStoredValue("cur_SumaNetto").DCurrency = 1000;
  form.StoredValues().AddStoredValue("cur_SumaVAT").DCurrency = 230;
  form.StoredValues().AddStoredValue("str_FormaPlatnosci").DString = "przelew 14 dni";
  form.StoredValues().AddStoredValue("dat_TerminZaplaty").DDate = EncodeDate(2024, 3, 28);
  // Setting the rate date with a foreign currency avoids the validation question the properties
  // test gets without it.
  form.SetFakturaWaluta("EURO");
  form.SetFakturaKursWaluty(4.3215);
  form.SetFakturaDataKursuWaluty(EncodeDate(2024, 3, 13));
  form.SetFakturaZaplaconeKwota(500);
  form.SetFakturaDataZaplaty(EncodeDate(2024, 3, 20));
  form.SetFakturaZaplataUwagi("Reszta po dostawie.");
  form.SetSent(true);
  form.SetStatus(200);
  form.SetStatusOpis("Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO");
  form.SetRefId("a1b2c3d4e5f60718293a4b5c6d7e8f90");
  form.SetSentDateTime(EncodeDate(2024, 3, 14) + EncodeTime(14, 5, 0, 0));
  form.SetUPOReceived(true);
  form.SetUPODate(EncodeDate(2024, 3, 14) + EncodeTime(14, 20, 0, 0));
  form.SetUPO("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Potwierdzenie>\n  <NumerReferencyjny "
              "kod=\"200\">a1b2c3d4</NumerReferencyjny>\n  <Przyjeto>true</Przyjeto>\n</Potwierdzenie>");
  form.Setda_NIP("1234563218");
  form.Setda_ImiePierwsze("Jan");
  form.Setda_Nazwisko("Żółkiewski");
  form.Setda_Kwota(54321.5);
  form.Setda_DataUrodzenia(EncodeDate(1970, 1, 2));

  pit::TOXNFormPropertiesForm dlg(nullptr, nullptr, false, true);
  // Available with an invoice shows the Faktura, e-Deklaracja and authorising pages, as the
  // properties test checks.
  dlg.SetReport(&form, pit::TFormFilingKind::Available);
  dlg.Show();
  // File names are taken by tab index, in the order the pages stand.
  const char* names[] = {"props_dane.png", "props_faktura.png", "props_edeklaracja.png", "props_autoryzacja.png"};
  // Sized to its content after Show, so every grab has the same size.
  dlg.adjustSize();
  for (int i = 0; i < dlg.tabPages->count(); ++i) {
    dlg.tabPages->setCurrentIndex(i);
    QApplication::processEvents();
    const QString path = dir.filePath(QString::fromUtf8(names[i]));
    // A failed write is only reported; the exit code stays 0.
    if (!dlg.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  }
  return 0;
}
