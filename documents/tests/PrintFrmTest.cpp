/*
 * Tests for the print dialog and the document windows around it. They run offscreen against the
 * fixture's own settings store and read back the PDFs the dialog writes with the pdfinfo,
 * pdftotext and pdfimages command-line tools, called through popen. Most tests build a form, hand
 * it to an OXNFormReport that draws into the dialog's preview, choose the last printer (the PDF
 * file one) and print. The fixture collects message boxes in Boxes, so a test can check that none
 * appeared or that exactly the expected texts did. Other tests cover the appendix chooser, the PDF
 * viewer window and its control's page images, the data tree view and the help action.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QScrollArea>
#include <QPrinterInfo>
#include <QComboBox>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QAction>
#include <QBuffer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/QtBridge.h"
#include "documents/DataTreeView.h"
#include "documents/DocumentBoxes.h"
#include "documents/FormViewBitmaps.h"
#include "documents/tests/DocumentWindowFixture.h"
#include "documents/NewAppendixFrm.h"
#include "documents/PdfView.h"
#include "documents/PdfViewFrm.h"
#include "documents/PrintFrm.h"
#include "documents/ParagraphFormatFormU.h"
#include "documents/TextSaveFrm.h"
#include "documents/TextEditFrm.h"
#include "documents/FormViewFrm.h"
#include "documents/tests/DocumentsFixture.h"
#include "ui/tests/LaptopScreen.h"
#include "reports/drawing/TextReportDocuments.h"
#include "reports/model/FormReport.h"
#include "reports/model/TextReport.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"
#include "windows/core/HelpTopics.h"

namespace kv {
namespace {

using testing::AddField;
using testing::MakeForm;

// Runs the command through the shell and collects everything it writes to stdout. It returns an
// empty string if popen fails and ignores the exit status, so callers see a failed tool as missing
// output.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// Reads the page count that pdfinfo prints after "Pages:". std::stoi skips the padding, so "Pages:
// 2" gives 2. When the label is absent, for example because the file does not exist and stderr is
// discarded, it returns -1, and that fails any page-count expectation.
int PdfPages(const std::string& file) {
  std::string info = RunCommand("pdfinfo '" + file + "' 2>/dev/null");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The images of a PDF file as `pdfimages -list` shows them: colour space and bits per component.
struct TPdfImage {
  // The colour space column as pdfimages prints it, for example "gray" or "rgb".
  std::string Color;
  // Width is in pixels. Bits holds the bits-per-component column.
  int Width = 0, Bits = 0;
};
// Keeps one entry for each line whose first eight columns parse as page, number, type, width,
// height, colour, components and bits. The header and the dashed separator fail at the numeric
// page column and are skipped. For example, "1 0 image 827 1169 gray 1 1 ..." gives Color "gray",
// Width 827 and Bits 1.
std::vector<TPdfImage> PdfImages(const std::string& file) {
  std::vector<TPdfImage> images;
  std::istringstream lines(RunCommand("pdfimages -list '" + file + "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int page = 0, number = 0, height = 0, components = 0;
    std::string type;
    TPdfImage image;
    if (fields >> page >> number >> type >> image.Width >> height >> image.Color >> components >> image.Bits)
      images.push_back(image);
  }
  return images;
}

// A data folder of its own for the settings store, and the boxes recorded.
class PrintFormTest : public testing::DocumentWindowTest {
 protected:
  // The string is handed to the base fixture, which sets up this test's own data folder for the
  // settings store.
  PrintFormTest() : DocumentWindowTest("kv-printform-") {}

  // Builds two pages, each with one string field at the same rectangle, and types a different
  // value into each. Because the values differ, a printed page's text shows which form page it
  // came from.
  static std::unique_ptr<OXNFormReportData> TwoPageForm() {
    auto form = MakeForm([](OXNFormDefinition& d) {
      AddField(d.AddPage(), "Nazwisko", kFieldTypeString, 2000, 2000, 12000, 3000);
      AddField(d.AddPage(), "Miasto", kFieldTypeString, 2000, 2000, 12000, 3000);
    });
    // Each page has a single field, so GetField(0) is always the one just added.
    auto type = [&form](int page, const char* text) {
      OXNFormField& f = form->Definition().GetPage(page).GetField(0);
      f.DString = text;
      f.IsValid = true;
    };
    type(0, "Kowalski Jan");
    type(1, "Warszawa Mokotów");
    return form;
  }

};

// Prints the two-page form to a PDF file and checks that each printed page carries only its own
// page's value.
TEST_F(PrintFormTest, ATwoPageFormPrintedToPdfReadsBackWithItsValues) {
  auto form = TwoPageForm();
  TPrintForm dialog(nullptr, nullptr, false, false);
  // The report is built on the dialog's preview, so rendering the report fills the pages the
  // dialog shows and prints.
  OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
  report.SetReport(form.get());
  // Without a header and footer, the extracted text holds only the form's own values. The footer
  // adds page numbering and program text, which a later test checks.
  dialog.SetHeaderFooterVisible(false);
  dialog.SetReport(&report);
  // The tests rely on the PDF file printer being last in the list, so they choose it by index
  // size() - 1.
  ASSERT_EQ(dialog.Printers().back().toStdString(), TPrintForm::kPdfPrinterName);
  // The file name is set before printing, so Print writes there without prompting. The button test
  // below covers the prompting path through AskFileName.
  dialog.SetPdfFileName(QString::fromStdString(File("form.pdf")));
  dialog.SetPrinterIndex(static_cast<int>(dialog.Printers().size()) - 1);
  EXPECT_EQ(dialog.PageCount(), 2);
  EXPECT_TRUE(dialog.Print());
  EXPECT_TRUE(dialog.Printed());
  // No message box may appear on a successful print.
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(PdfPages(File("form.pdf")), 2);
  std::string page1 = RunCommand("pdftotext -f 1 -l 1 '" + File("form.pdf") + "' - 2>/dev/null");
  std::string page2 = RunCommand("pdftotext -f 2 -l 2 '" + File("form.pdf") + "' - 2>/dev/null");
  EXPECT_NE(page1.find("Kowalski Jan"), std::string::npos) << page1;
  EXPECT_NE(page2.find("Warszawa Mokotów"), std::string::npos) << page2;
  // Page 1 must not contain page 2's value. This shows that each form page prints on its own PDF
  // page.
  EXPECT_EQ(page1.find("Warszawa"), std::string::npos);
  // The printer is remembered for the report.
  EXPECT_EQ(VXLib::SettingsDB().GetString(ReportPrinterKey("Test_1")), TPrintForm::kPdfPrinterName);
}

// The PDF file printer is always offered, last, whatever printers the system has (none on a machine
// without CUPS printers): "Drukuj" asks for the file and writes it.
TEST_F(PrintFormTest, ThePdfFilePrinterIsAlwaysOfferedAndPrintsThroughTheButton) {
  // Clicks the real "Drukuj" button with the PDF printer chosen in the combo box, so the file name
  // has to come from AskFileName.
  auto form = TwoPageForm();
  TPrintForm dialog(nullptr, nullptr, false, false);
  OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
  report.SetReport(form.get());
  dialog.SetReport(&report);
  // The expected list is the system's printers in QPrinterInfo's order, followed by the PDF one.
  // The dialog's list and the static PrinterNames must both match it.
  QStringList expected = QPrinterInfo::availablePrinterNames();
  expected << TPrintForm::kPdfPrinterName;
  EXPECT_EQ(dialog.Printers(), expected);
  EXPECT_EQ(TPrintForm::PrinterNames(), expected);
  auto* printers = dialog.findChild<QComboBox*>("comboPrinters");
  ASSERT_NE(printers, nullptr);
  // Choosing the last combo entry goes through the control's own selection path, not
  // SetPrinterIndex.
  printers->setCurrentIndex(printers->count() - 1);
  std::vector<bool> asked;
  // This replaces the file dialog so the test runs unattended. It records the flag of each call,
  // and the test expects exactly one call, with true.
  dialog.AskFileName = [&](bool save) {
    asked.push_back(save);
    return QString::fromStdString(File("wydruk.pdf"));
  };
  QPushButton* print = nullptr;
  // The button is found by its caption. If several buttons shared it, the last one found would be
  // used.
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->text() == "Drukuj") print = b;
  ASSERT_NE(print, nullptr);
  print->click();
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_TRUE(dialog.Printed());
  // On failure, the folder listing is printed to show what was actually written.
  EXPECT_TRUE(std::filesystem::exists(File("wydruk.pdf"))) << RunCommand("ls -la " + FDir.string());
  EXPECT_EQ(PdfPages(File("wydruk.pdf")), 2);
  EXPECT_TRUE(Boxes.empty());
}

// As the dialog opens, the page fills the preview (it fits after the window's first layout), and the
// dialog's smallest size fits a laptop's screen: its options scroll.
TEST_F(PrintFormTest, ThePageFitsThePreviewAsTheDialogOpensAndTheDialogFitsALaptop) {
  // Opens the dialog and checks how the page fits the preview, that the dialog fits a laptop
  // screen, and that a width-fitted page grows with the window.
  auto form = TwoPageForm();
  TPrintForm dialog(nullptr, nullptr, false, false);
  OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
  report.SetReport(form.get());
  dialog.SetReport(&report);
  // Events are processed after showing, so the first layout runs. The page only fits once the
  // preview has its real size.
  dialog.Show();
  QApplication::processEvents();
  auto* preview = dialog.findChild<QScrollArea*>("GMP");
  ASSERT_NE(preview, nullptr);
  QWidget* page = preview->widget();
  // The room is the scroll area's viewport, not the scroll area itself, because scroll bars and
  // the frame take space from it.
  const QSize room = preview->viewport()->size();
  // The page fills the room in one direction and fits it in the other.
  EXPECT_TRUE(page->height() > room.height() - 40 || page->width() > room.width() - 40)
      << page->width() << " x " << page->height() << " in " << room.width() << " x " << room.height();
  // The page never exceeds the room in either direction, while the check above requires it to come
  // within 40 pixels of filling one direction.
  EXPECT_LE(page->height(), room.height());
  EXPECT_LE(page->width(), room.width());
  EXPECT_TRUE(testing::FitsLaptopScreen(dialog));
  // At the laptop client size, every button's rectangle, mapped into dialog coordinates, must lie
  // wholly inside the dialog. The options scroll instead of pushing the buttons out of sight.
  dialog.resize(testing::LaptopClientSize());
  QApplication::processEvents();
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    const QRect shown = b->rect().translated(b->mapTo(&dialog, QPoint()));
    EXPECT_TRUE(dialog.rect().contains(shown)) << b->text().toStdString() << ": the buttons stay in sight";
  }
  // A page fitted to the width follows the preview's room when the window grows.
  dialog.SetZoomMode(OXNZoomMode::fvzFitWidth);
  const int before = page->width();
  // Only the width grows, by 200 pixels. In fit-width mode the page has to widen with it once the
  // new layout has been processed.
  dialog.resize(dialog.width() + 200, dialog.height());
  QApplication::processEvents();
  EXPECT_GT(page->width(), before);
  dialog.close();
}

// Every form window and dialog fits a laptop's screen with its frame, at its smallest and as it opens.
TEST_F(PrintFormTest, EveryDocumentWindowFitsALaptopScreen) {
  // Each window is built without being shown, so its size is either the size it was given or its
  // size hint.
  TFormViewForm form(nullptr, nullptr, false, true);
  TTextEditForm text(nullptr, nullptr, false, true);
  TPdfViewForm pdf(nullptr, nullptr, false, true);
  TNewAppendixForm appendix(nullptr, nullptr, false, true);
  // The text-save dialog is given the text edit window built on the line above.
  TTextSaveForm textSave(nullptr, &text, false);
  TParagraphFormatForm paragraph;
  TPrintForm print(nullptr, nullptr, false, true);
  for (QWidget* w : std::initializer_list<QWidget*>{&form, &text, &pdf, &appendix, &textSave, &paragraph, &print}) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    EXPECT_TRUE(testing::FitsLaptopScreen(*w));
    // A window that was resized explicitly (WA_Resized) opens at that size, and any other window
    // opens at its size hint. The chosen size plus the window frame must fit the laptop's work
    // area.
    const QSize opens = w->testAttribute(Qt::WA_Resized) ? w->size() : w->sizeHint();
    EXPECT_LE(opens.width() + testing::kWindowFrame.width(), testing::kLaptopWorkArea.width());
    EXPECT_LE(opens.height() + testing::kWindowFrame.height(), testing::kLaptopWorkArea.height());
  }
}

// Runs the same print twice: once through a TFormViewBitmaps page-image handler and once without
// one. The test then compares the image colour space and depth that pdfimages reports.
TEST_F(PrintFormTest, APdfPageFormPrintsThePageImagesOfTheHandlerAtItsDpiAndMonochromeInOneBit) {
  auto form = MakeForm([](OXNFormDefinition& d) {
    // The form carries a two-page A4 PDF, so each printed page has one page image.
    d.PdfDocument = testing::MakePdf({{595.28, 841.89}, {595.28, 841.89}});
    AddField(d.AddPage(), "Nazwisko", kFieldTypeString, 2000, 2000, 12000, 3000);
    d.AddPage();
  });
  // The bitmaps object is bound to the same form, so the handler can answer for its PDF pages.
  TFormViewBitmaps bitmaps;
  bitmaps.SetReport(form.get());
  struct TCase {
    bool Handler;
    const char* Color;
    int Bits;
  };
  // Without a handler the PDF pages print as the report draws them (in colour, at 8 bits).
  for (const TCase& c : {TCase{true, "gray", 1}, TCase{false, "rgb", 8}}) {
    SCOPED_TRACE(c.Handler);
    const std::string file = File(c.Handler ? "mono.pdf" : "plain.pdf");
    TPrintForm dialog(nullptr, nullptr, false, false);
    OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
    report.SetReport(form.get());
    dialog.SetHeaderFooterVisible(false);
    if (c.Handler)
      dialog.SetPageImageHandler([&bitmaps](int index, const std::vector<uint8_t>& image, bool isBitmap, double width,
                                            double height, bool printing, QImage& bitmap, QImage& bitmap32) {
        bitmaps.GetPreviewBitmap(index, image, isBitmap, width, height, printing, bitmap, bitmap32);
      });
    dialog.SetReport(&report);
    dialog.SetPdfFileName(QString::fromStdString(file));
    dialog.SetPrinterIndex(static_cast<int>(dialog.Printers().size()) - 1);
    // Monochrome rendering and 100 DPI are set after SetReport but before Print, and the printed
    // images follow them.
    report.SetRenderMonochromeImages(true);
    report.SetDPI(100);
    ASSERT_TRUE(dialog.Print());
    EXPECT_TRUE(Boxes.empty());
    EXPECT_EQ(PdfPages(file), 2);
    const std::vector<TPdfImage> images = PdfImages(file);
    // There is exactly one image per page, and both pages come out the same way.
    ASSERT_EQ(images.size(), 2u);
    for (const TPdfImage& image : images) {
      EXPECT_EQ(image.Color, c.Color);
      EXPECT_EQ(image.Bits, c.Bits);
    }
    if (c.Handler) {
      // The A4 width is 595.28 pt, which is 595.28 / 72 = 8.27 in. At 100 dpi that gives about 827
      // pixels.
      EXPECT_NEAR(images[0].Width, 827, 1) << "A4 at the form's 100 dpi";
    }
  }
}

// Checks the page-range errors, the odd-pages-first question with Cancel, a single-page range, and
// the footer's page numbering.
TEST_F(PrintFormTest, PageRangesOddFirstAndTheirErrorBoxes) {
  auto form = TwoPageForm();
  TPrintForm dialog(nullptr, nullptr, false, false);
  OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
  report.SetReport(form.get());
  dialog.SetReport(&report);
  dialog.SetPdfFileName(QString::fromStdString(File("range.pdf")));
  dialog.SetPrinterIndex(static_cast<int>(dialog.Printers().size()) - 1);
  // Each group of option changes is wrapped in BeginPropsLoading and EndPropsLoading, the same way
  // throughout these tests.
  dialog.BeginPropsLoading();
  dialog.Options().Range = TPageRange::prSelectedPages;
  dialog.Options().PagesText = "";
  dialog.EndPropsLoading();
  // An empty range text is refused with a box, and nothing is written.
  EXPECT_FALSE(dialog.Print());
  dialog.BeginPropsLoading();
  dialog.Options().PagesText = "x,y";
  dialog.EndPropsLoading();
  // Text that is not a page range ("x,y") gets its own error box. Neither failure creates the file
  // or marks the dialog as printed.
  EXPECT_FALSE(dialog.Print());
  EXPECT_EQ(Boxes, (std::vector<std::string>{"Błąd: Nie wpisano zakresu stron.", "Błąd: Nieprawidłowy zakres stron."}));
  EXPECT_FALSE(std::filesystem::exists(File("range.pdf")));
  EXPECT_FALSE(dialog.Printed());

  // Odd pages first with Cancel on the paper question prints nothing further and keeps the dialog.
  Boxes.clear();
  // This handler records each box and answers false, which declines the paper-turn question asked
  // when odd pages are printed first.
  auto cancel = InstallDocumentBoxHandler([this](TDocumentBox, const std::string& text, const std::string&) {
    Boxes.push_back(text);
    return false;
  });
  dialog.BeginPropsLoading();
  // With odd pages first, Print stops at the paper question, so the answer decides whether the
  // second pass runs.
  dialog.Options().PagesText = "2-1";
  dialog.Options().OddFirst = true;
  dialog.EndPropsLoading();
  EXPECT_FALSE(dialog.Print());
  EXPECT_EQ(Boxes, std::vector<std::string>{"Proszę przełożyć papier."});
  EXPECT_FALSE(dialog.Printed());

  // Page 2 only: no question, one page in the file.
  Boxes.clear();
  dialog.BeginPropsLoading();
  // OddFirst is still set, but the single page "2" raises no question.
  dialog.Options().PagesText = "2";
  dialog.EndPropsLoading();
  EXPECT_TRUE(dialog.Print());
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(PdfPages(File("range.pdf")), 1);
  // The footer names the program and numbers the page among all pages.
  std::string text = RunCommand("pdftotext '" + File("range.pdf") + "' - 2>/dev/null");
  // The footer is visible here. Page 2 is numbered against the whole report as "Strona 2 z 2",
  // even though the file holds one page.
  EXPECT_NE(text.find("Strona 2 z 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Dokument wygenerowany przez program Kalvor - "), std::string::npos) << text;
}

// Stores options through one dialog, checks what the settings store holds, then reopens dialogs to
// see the options come back. It also checks a changed, a reset and an unreadable device-mode blob.
TEST_F(PrintFormTest, OptionsAreStoredPerPrinterAndReportAndComeBack) {
  auto form = TwoPageForm();
  // A throwaway dialog finds the PDF printer's index, which is the last in the list.
  const int pdf = [] {
    TPrintForm probe(nullptr, nullptr, false, false);
    return static_cast<int>(probe.Printers().size()) - 1;
  }();
  {
    TPrintForm dialog(nullptr, nullptr, false, false);
    OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
    report.SetReport(form.get());
    dialog.BeginPropsLoading();
    // Scaling and alignment are switched on before the report is attached, so the scale options
    // apply to it.
    dialog.Options().ScaleEnabled = dialog.Options().AlignEnabled = true;
    dialog.EndPropsLoading();
    dialog.SetReport(&report);
    dialog.SetPrinterIndex(pdf);
    dialog.BeginPropsLoading();
    dialog.Options().Scale = TScaleChoice::scCustom;
    dialog.Options().ScaleValue = 1000;
    dialog.Options().Copies = 2;
    dialog.EndPropsLoading();
    // A control change stores the options (the dialog's own handler path).
    dialog.findChild<QSpinBox*>("editCopies")->setValue(3);
    EXPECT_EQ(report.CustomScale, 800);
    EXPECT_TRUE(report.UseCustomScale);
  }
  const std::string prefix = PrinterSettingsPrefix(TPrintForm::kPdfPrinterName, "Test_1");
  // The stored "PageCount" value holds the 3 set through the spin box.
  EXPECT_EQ(VXLib::SettingsDB().GetInteger(prefix + "PageCount"), 3);
  EXPECT_TRUE(VXLib::SettingsDB().GetBoolean(prefix + "CustomScale"));
  // A stored device-mode blob of nonzero size shows that the printer's settings were saved too.
  EXPECT_GT(VXLib::SettingsDB().GetInteger(prefix + "cDevModeSize"), 0);
  // A new dialog for the same report and printer reads back the copies and the custom scale once
  // the printer is chosen.
  TPrintForm again(nullptr, nullptr, false, false);
  OXNFormReport report(&again.Preview(), "", "Test", "", "", "");
  report.SetReport(form.get());
  again.BeginPropsLoading();
  again.Options().ScaleEnabled = true;
  again.EndPropsLoading();
  again.SetReport(&report);
  again.SetPrinterIndex(pdf);
  EXPECT_EQ(again.Options().Copies, 3);
  EXPECT_EQ(again.Options().Scale, TScaleChoice::scCustom);

  // A stored landscape blob of this printer turns the preview; "Przywróć domyślne ustawienia" stores the
  // driver's defaults; a garbage blob gives them too.
  TPrinterDeviceMode landscape = *LoadDeviceMode(VXLib::SettingsDB(), prefix, TPrintForm::kPdfPrinterName);
  landscape.Landscape = true;
  StoreDeviceMode(VXLib::SettingsDB(), prefix, landscape);
  TPrintForm turned(nullptr, nullptr, false, false);
  turned.SetReport(&report);
  turned.SetPrinterIndex(pdf);
  EXPECT_EQ(turned.Preview().Orientation, TGmOrientation::gmLandscape);
  // The caption is compared with its "&" accelerator mark included, because text() returns it that
  // way.
  QPushButton* reset = nullptr;
  for (QPushButton* b : turned.findChildren<QPushButton*>())
    if (b->text() == QString::fromUtf8("&Przywróć domyślne ustawienia")) reset = b;
  ASSERT_NE(reset, nullptr);
  reset->click();
  EXPECT_EQ(turned.Preview().Orientation, TGmOrientation::gmPortrait);
  EXPECT_FALSE(LoadDeviceMode(VXLib::SettingsDB(), prefix, TPrintForm::kPdfPrinterName)->Landscape);
  // An unreadable blob stored under the DevMode key falls back to the printer's defaults, so the
  // preview stays portrait.
  VXLib::SettingsDB().SetString(prefix + "DevMode", "0102GARBAGE");
  TPrintForm garbage(nullptr, nullptr, false, false);
  garbage.SetReport(&report);
  garbage.SetPrinterIndex(pdf);
  EXPECT_EQ(garbage.Preview().Orientation, TGmOrientation::gmPortrait);
}

// ---- the appendix chooser ----

TEST(NewAppendixFormTest, RowsHaveCaptionsAndSymbolsAndChoosingNeedsASelection) {
  // Builds a report info with only a description and a symbol, which is all the rows need.
  auto info = [](const char* description, const char* symbol) {
    auto r = std::make_shared<OXNFormReportInfo>();
    r->Description = description;
    r->Symbol = symbol;
    return r;
  };
  // There are two instances of one form (different names and tags), one form without instances,
  // and one choice with no info. A choice with no info yields no row.
  std::vector<TAppendixChoice> choices = {
      {{"PIT_ZG_1", -1, "Niemcy", "DE"}, info("Dochody zagraniczne", "PIT/ZG")},
      {{"PIT_ZG_1", -1, "Czechy", "CZ"}, info("Dochody zagraniczne", "PIT/ZG")},
      {{"PIT_B_1", 1, "", ""}, info("Działalność", "PIT/B")},
      {{"PIT_X_1", 1, "", ""}, nullptr},  // not installed
  };
  // The null-info choice is dropped, leaving three rows. An instance row's caption is "description
  // - name", and here the rows come back in caption order, with Czechy ahead of Niemcy although it
  // is listed after it.
  std::vector<TAppendixRow> rows = AppendixRows(choices);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Caption, "Dochody zagraniczne - Czechy");
  EXPECT_EQ(rows[1].Caption, "Dochody zagraniczne - Niemcy");
  EXPECT_EQ(rows[1].Info.InstanceTag, "DE");
  // A row with no instance name is captioned with the description alone and keeps its symbol.
  EXPECT_EQ(rows[2].Caption, "Działalność");
  EXPECT_EQ(rows[2].Symbol, "PIT/B");
  EXPECT_TRUE(AppendixRows({}).empty());

  // A fresh chooser has nothing selected, so OK is disabled. Cancel leaves the selection empty.
  TNewAppendixForm dialog(nullptr);
  EXPECT_FALSE(dialog.OKButton()->isEnabled());
  EXPECT_FALSE(dialog.SelectedForm());
  dialog.CancelButton()->click();
  EXPECT_FALSE(dialog.SelectedForm());
}

// ---- the PDF window ----

TEST_F(PrintFormTest, ThePdfWindowsPageBoxClampsAndItPrintsThePagesToPdf) {
  // Writes a three-page PDF to disk, opens it in the viewer window, and checks the page box,
  // report rasterising, printing, the print dialog's page images, and the stored window settings.
  const std::vector<uint8_t> bytes = testing::MakePdf({{595, 842}, {595, 842}, {842, 595}});
  {
    // The stream is closed at the end of the block, so all bytes are on disk before the window
    // opens the file.
    std::ofstream out(File("doc.pdf"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  TPdfViewForm* window = TPdfViewForm::ShowPdfFile(nullptr, File("doc.pdf"), "Instrukcja");
  ASSERT_NE(window, nullptr);
  // The window title is the given caption followed by the file path in parentheses.
  EXPECT_EQ(window->windowTitle().toStdString(), "Instrukcja (" + File("doc.pdf") + ")");
  EXPECT_EQ(window->PdfView().PageCount(), 3);
  EXPECT_EQ(window->StatusText().toStdString(), "Strona 1 z 3");
  // Typed page numbers are clamped to 1 through PageCount: 0 becomes 1 and 9 becomes 3.
  // CurrentPage counts from 0.
  window->PageNumberTyped(0);
  EXPECT_EQ(window->PageBox()->value(), 1);
  EXPECT_EQ(window->PdfView().CurrentPage(), 0);
  window->PageNumberTyped(9);
  EXPECT_EQ(window->PageBox()->value(), 3);
  EXPECT_EQ(window->PdfView().CurrentPage(), 2);
  EXPECT_EQ(window->StatusText().toStdString(), "Strona 3 z 3");

  // The PDF report rasterises its pages at the report's DPI (the dialog's "Rozdzielczość tła DPI").
  {
    // A standalone report and preview check that pages are rasterised at the report's DPI, which
    // is the Resolution of the page's last draw object.
    TReportPreview preview;
    OXNPdfReport report(&preview, "Pdf");
    report.SetPdf(TPdfDocument::FromData(bytes));
    report.SetDPI(150);
    report.Render(false, false, false);
    ASSERT_EQ(preview.PageCount(), 3);
    ASSERT_FALSE(preview.Page(1).Objects.empty());
    EXPECT_EQ(preview.Page(1).Objects.back().Resolution, 150);
  }
  // Printing with a file name goes straight to that PDF, one page per document page.
  window->Print(QString::fromStdString(File("printed.pdf")));
  EXPECT_TRUE(Boxes.empty()) << Boxes.front();
  EXPECT_EQ(PdfPages(File("printed.pdf")), 3);
  // After printing, the control no longer points at the report.
  EXPECT_EQ(window->PdfView().Report(), nullptr) << "the report is the control's only while the dialog is open";

  // The dialog's preview takes its page images from the control, which answers for the dialog's report.
  {
    bool asked = false;
    // The hook runs when the print dialog is shown modally. Inside it, the control's report must
    // equal the dialog's, and the page-image handler must return a bitmap at the asked 300-pixel
    // width.
    auto hook = OXNForm::InstallModalHook([&](OXNForm& shown) {
      auto* dialog = dynamic_cast<TPrintForm*>(&shown);
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(dialog->PageImageHandler());
      ASSERT_EQ(window->PdfView().Report(), dialog->Report());
      QImage bitmap, bitmap32;
      dialog->PageImageHandler()(0, {}, true, 300, 424, false, bitmap, bitmap32);
      EXPECT_EQ(bitmap.width(), 300);
      asked = true;
    });
    // Print without a file name opens the dialog, which triggers the hook. Afterwards the report
    // is detached again.
    window->Print();
    EXPECT_TRUE(asked);
    EXPECT_EQ(window->PdfView().Report(), nullptr);
  }
  // Force-close lets the window close. Posted deferred deletions are then run, so the window is
  // gone before the zoom setting is read.
  window->SetForceClose(true);
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(VXLib::SettingsDB().GetInteger("PdfViewForm\\ZoomMode"), 2);

  // A stored size larger than the work area is cut to it; a stored free zoom brings its scale back.
  VXLib::SettingsDB().SetInteger("PdfViewForm\\Width", 20000);
  VXLib::SettingsDB().SetInteger("PdfViewForm\\Height", 20000);
  // A stored State of 1 must not open the window minimised.
  VXLib::SettingsDB().SetInteger("PdfViewForm\\State", 1);  // minimised: never restored
  // A stored ZoomMode of 0 with a Scale of 0.5 brings the window back in free zoom at that scale.
  VXLib::SettingsDB().SetInteger("PdfViewForm\\ZoomMode", 0);
  VXLib::SettingsDB().SetDouble("PdfViewForm\\Scale", 0.5);
  TPdfViewForm* again = TPdfViewForm::ShowPdfFile(nullptr, File("doc.pdf"), "Instrukcja");
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(again->width(), area.width());
  EXPECT_LE(again->height(), area.height());
  EXPECT_FALSE(again->isMinimized());
  EXPECT_EQ(again->PdfView().ZoomMode(), OXNZoomMode::fvzFree);
  EXPECT_DOUBLE_EQ(again->PdfView().Scale(), 0.5);
  again->SetForceClose(true);
  again->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Asks the PDF control for page images with and without a report, then checks each image's format
// and width and the reuse of the last preview image.
TEST_F(PrintFormTest, ThePdfControlsPageImagesFollowItsReport) {
  TPdfView pdf(false, false);
  pdf.LoadPdf(testing::MakePdf({{595.28, 841.89}, {841.89, 595.28}}));
  TOXNPdfView view;
  view.SetPdf(&pdf);
  QImage bitmap, bitmap32;
  // With no report attached, the control returns a null image.
  view.GetPreviewBitmap(0, true, 300, 424, false, bitmap);
  EXPECT_TRUE(bitmap.isNull()) << "no report: the dialog draws the page itself";

  TReportPreview preview;
  OXNPdfReport report(&preview, "Pdf");
  report.SetDPI(100);
  report.SetSplashType(TSplashType::stBGR);
  view.SetReport(&report);
  // A picture that is not a bitmap, and a page index past the two pages (2), both get a null
  // image.
  view.GetPreviewBitmap(0, false, 300, 424, false, bitmap);
  EXPECT_TRUE(bitmap.isNull()) << "a picture that is no bitmap";
  view.GetPreviewBitmap(2, true, 300, 424, false, bitmap);
  EXPECT_TRUE(bitmap.isNull()) << "no such page";

  struct TCase {
    int Page;
    bool Printing, Monochrome;
    double Width, Height;
    QImage::Format Format;
    int ExpectedWidth;
  };
  // A preview uses the requested size in the report's device format, and a wide page fills the
  // requested height. Printing ignores the requested size and renders at the report's 100 DPI:
  // 595.28 / 72 × 100 ≈ 827 and 841.89 / 72 × 100 ≈ 1169. Monochrome previews in grey and prints
  // at 1 bit.
  const TCase cases[] = {
      {0, false, false, 300, 424, QImage::Format_BGR888, 300},      // the report's device type
      {1, false, false, 424, 300, QImage::Format_BGR888, 424},      // a wide page fills the asked height
      {0, false, true, 300, 424, QImage::Format_Indexed8, 300},    // monochrome previews in grey
      {0, true, false, 10, 10, QImage::Format_BGR888, 827},         // printing: the report's DPI
      {1, true, true, 10, 10, QImage::Format_Mono, 1169},           // printing monochrome: 1 bit
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Page << (c.Printing ? " printing" : " preview") << c.Monochrome);
    // The monochrome flag is read from the report on each call, so changing it between cases
    // changes the next image.
    report.SetRenderMonochromeImages(c.Monochrome);
    view.GetPreviewBitmap(c.Page, true, c.Width, c.Height, c.Printing, bitmap);
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.format(), c.Format);
    EXPECT_NEAR(bitmap.width(), c.ExpectedWidth, 1);
  }
  // The last preview image is given again while page, resolution, type and flag stay.
  view.GetPreviewBitmap(0, true, 300, 424, false, bitmap);
  QImage again;
  view.GetPreviewBitmap(0, true, 300, 424, false, again);
  EXPECT_EQ(again.cacheKey(), bitmap.cacheKey());
  view.GetPreviewBitmap(0, true, 200, 283, false, again);
  EXPECT_NE(again.cacheKey(), bitmap.cacheKey());
  // The report is detached before it goes out of scope while the control still lives.
  view.SetReport(nullptr);
}

// Builds a two-row data tree and checks that a rejected typed value shows a box and changes
// nothing, that a checkbox writes a boolean, and that the rows are rebuilt only for a different
// tree.
TEST(DataTreeViewTest, EditingWritesTheNodeAndARejectedValueShowsItsBox) {
  std::vector<std::string> boxes;
  // Each box is recorded as "caption: text", and the handler answers true.
  auto handler = InstallDocumentBoxHandler([&](TDocumentBox, const std::string& text, const std::string& caption) {
    boxes.push_back(caption + ": " + text);
    return true;
  });
  TDataTree tree;
  auto* from = new TDataTreeNode(tree.Root(), 11, Variant(45366.0), "Od");
  from->SetDescription("Data od");
  auto* all = new TDataTreeNode(tree.Root(), 4, Variant(false), "Wszystkie");
  all->SetDescription("Wszystkie strony");
  TDataTreeView view;
  int changed = 0;
  view.OnDataNodeChanged = [&](TDataTreeNode&) { ++changed; };
  view.SetDataTree(&tree);
  ASSERT_EQ(view.rowCount(), 2);
  EXPECT_EQ(view.item(0, 0)->text().toStdString(), "Data od");
  // Text the row cannot take raises the box and leaves the node's value and the change count
  // untouched.
  view.item(0, 1)->setText("nie data");
  EXPECT_EQ(boxes, std::vector<std::string>{"Nieprawidłowa wartość: Wpisana wartość jest nieprawidłowa, proszę ją poprawić."});
  EXPECT_EQ(from->Value().AsDouble(), 45366.0);
  EXPECT_EQ(changed, 0);
  // Checking the box writes true into the node and reports exactly one change.
  view.item(1, 1)->setCheckState(Qt::Checked);
  EXPECT_TRUE(all->Value().AsBoolean());
  EXPECT_EQ(changed, 1);
  QTableWidgetItem* kept = view.item(0, 1);
  // Passing the same tree again keeps the existing row items (the same pointer). Null clears all
  // rows.
  view.SetDataTree(&tree);
  EXPECT_EQ(view.item(0, 1), kept) << "the same tree again does not rebuild the rows";
  view.SetDataTree(nullptr);
  EXPECT_EQ(view.rowCount(), 0);
}

// Each row shows its value by the row's kind: a date row holding a number a date, a float row two decimals,
// a currency row two decimals with its thousands apart; the text shown reads back unchanged.
TEST(DataTreeViewTest, ValuesShowByTheRowsKindAndReadBack) {
  // Three rows of different kinds, whose displayed text is compared with fixed strings and then
  // read back after an edit.
  TDataTree tree;
  new TDataTreeNode(tree.Root(), 11, Variant(45366.0), "Od");
  new TDataTreeNode(tree.Root(), 3, Variant(1.0 / 3), "Stawka");
  auto* amount = new TDataTreeNode(tree.Root(), 5, Variant(Currency::FromDouble(1234.5)), "Kwota");
  TDataTreeView view;
  view.SetDataTree(&tree);
  ASSERT_EQ(view.rowCount(), 3);
  EXPECT_EQ(view.item(0, 1)->text().toStdString(), "2024-03-15");
  // One third shows with a decimal comma, rounded to two places: "0,33".
  EXPECT_EQ(view.item(1, 1)->text().toStdString(), "0,33");
  // The currency row separates thousands with a space and shows two decimals with a comma.
  EXPECT_EQ(view.item(2, 1)->text().toStdString(), "1 234,50");
  // The edited text is parsed back into the currency value and shown again exactly as typed.
  view.item(2, 1)->setText("2 345,75");
  EXPECT_EQ(amount->Value().AsCurrency(), Currency::FromDouble(2345.75));
  EXPECT_EQ(view.item(2, 1)->text().toStdString(), "2 345,75");
}

// The parameter panel stays hidden while the report has no parameters. Adding one and attaching
// the report again shows it with one row.
TEST_F(PrintFormTest, TheParameterPanelShowsOnlyForAReportWithParametersAndAWorkspace) {
  auto form = TwoPageForm();
  TPrintForm dialog(nullptr, nullptr, false, false);
  OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
  report.SetReport(form.get());
  dialog.SetReport(&report);
  auto* params = dialog.findChild<TDataTreeView*>("ReportParams");
  ASSERT_NE(params, nullptr);
  EXPECT_TRUE(params->parentWidget()->isHidden());
  new TDataTreeNode(report.ReportParams().Root(), 1, Variant(int32_t(1)), "Kopia");
  int rendered = 0;
  report.ProcessReport = [&](const std::string&, OXNReport&) { ++rendered; };
  // The report is attached again, so the dialog sees the parameter added after the first
  // SetReport.
  dialog.SetReport(&report);
  EXPECT_FALSE(params->parentWidget()->isHidden());
  EXPECT_EQ(params->rowCount(), 1);
  // Editing a parameter row renders the report once through ProcessReport.
  params->EditRow(0, Variant("2"));
  EXPECT_EQ(rendered, 1);
}

// Counts strongly red pixels (red above 200, green and blue below 60) after converting to RGB32.
// The handler's pure red fill counts, while white and grey page content never does.
int RedPixels(const QImage& image) {
  int red = 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = rgb.pixel(x, y);
      if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) ++red;
    }
  return red;
}

// Places one picture on a preview page and checks that the page-image handler is asked for it at
// its on-screen size and that its image is what gets drawn.
TEST_F(PrintFormTest, ThePreviewDrawsThePageImagesTheHandlerGives) {
  TPrintForm dialog(nullptr, nullptr, false, false);
  dialog.resize(1000, 700);
  // A 10 × 10 white PNG supplies the picture's bytes. If the page draws these itself, no red
  // appears.
  QImage white(10, 10, QImage::Format_RGB32);
  white.fill(Qt::white);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  white.save(&buffer, "PNG");
  TReportPreview& preview = dialog.Preview();
  preview.NewPage();
  TDrawObject picture;
  picture.Kind = TDrawKind::dkPicture;
  // The rectangle spans 14000 × 19000 units, so the handler is asked for an image with an aspect
  // of about 0.737.
  picture.Rect = {1000, 1000, 15000, 20000};
  picture.Picture = std::make_shared<const std::vector<uint8_t>>(png.begin(), png.end());
  preview.Add(picture);
  dialog.SetCurrentPage(1);

  struct TAsked {
    int Index;
    size_t Bytes;
    bool IsBitmap, Printing;
    double Width, Height;
  };
  std::vector<TAsked> asked;
  bool answer = true;
  // The handler records its arguments and, when answer is set, returns a red image of the
  // requested size in bitmap32. It leaves the other output untouched.
  dialog.SetPageImageHandler([&](int index, const std::vector<uint8_t>& image, bool isBitmap, double width,
                                 double height, bool printing, QImage&, QImage& bitmap32) {
    asked.push_back({index, image.size(), isBitmap, printing, width, height});
    if (!answer) return;
    bitmap32 = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    bitmap32.fill(Qt::red);
  });
  EXPECT_GT(RedPixels(dialog.grab().toImage()), 1000) << "the picture is the handler's image";
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].Index, 0);
  // The handler receives the picture's own PNG bytes, marked as a bitmap and not for printing.
  EXPECT_EQ(asked[0].Bytes, static_cast<size_t>(png.size()));
  EXPECT_TRUE(asked[0].IsBitmap);
  EXPECT_FALSE(asked[0].Printing);
  EXPECT_NEAR(asked[0].Width / asked[0].Height, 14000.0 / 19000.0, 0.02) << "asked at its size on the screen";

  // When the handler returns no image, the page draws its own white picture, so no red pixels
  // remain.
  answer = false;  // no image: the page draws its own picture (white)
  EXPECT_EQ(RedPixels(dialog.grab().toImage()), 0);
}

// Saves the rendered preview to PDF and opens it again, checks the error and cancel paths, keeps
// each page's paper size through a save, and checks the toolbar help action.
TEST_F(PrintFormTest, ZapiszAndOtworzKeepTheRenderedPages) {
  auto form = TwoPageForm();
  TPrintForm dialog(nullptr, nullptr, false, false);
  OXNFormReport report(&dialog.Preview(), "", "Test", "", "", "");
  report.SetReport(form.get());
  dialog.SetHeaderFooterVisible(false);
  dialog.SetReport(&report);
  // The report is rendered before saving, so the preview holds the two pages.
  dialog.RefreshReport();
  ASSERT_EQ(dialog.PageCount(), 2);
  QString chosen = QString::fromStdString(File("podglad.pdf"));
  dialog.AskFileName = [&](bool) { return chosen; };
  ASSERT_TRUE(dialog.SavePreview());
  EXPECT_EQ(PdfPages(File("podglad.pdf")), 2);
  EXPECT_NE(RunCommand("pdftotext -f 1 -l 1 '" + File("podglad.pdf") + "' - 2>/dev/null").find("Kowalski Jan"),
            std::string::npos);

  TPrintForm opened(nullptr, nullptr, false, false);
  opened.AskFileName = [&](bool) { return chosen; };
  // A freshly loaded preview has both pages and shows page 1.
  ASSERT_TRUE(opened.LoadPreview());
  EXPECT_EQ(opened.PageCount(), 2);
  EXPECT_EQ(opened.CurrentPage(), 1);
  EXPECT_TRUE(Boxes.empty());
  // A file that is no saved preview gives its box and changes nothing.
  std::ofstream(File("zly.pdf")) << "%PDF-1.4 nothing";
  chosen = QString::fromStdString(File("zly.pdf"));
  EXPECT_FALSE(opened.LoadPreview());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].rfind("Błąd: ", 0), 0u) << Boxes[0];
  EXPECT_EQ(opened.PageCount(), 2);
  // An empty name stands for a cancelled file dialog, and loading then fails.
  chosen.clear();
  EXPECT_FALSE(opened.LoadPreview()) << "a cancelled dialog";

  // An opened page keeps its PDF page's paper, on the screen and when saved again.
  {
    const std::vector<uint8_t> bytes = testing::MakePdf({{595.28, 841.89}, {300, 400}});
    std::ofstream(File("maly.pdf"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
  }
  // Loading by path skips the prompt. Page 2's 300 × 400 pt paper is converted to page units with
  // kPageUnitsPerPoint, and saving again writes the same size in points.
  ASSERT_TRUE(opened.LoadPreview(QString::fromStdString(File("maly.pdf"))));
  EXPECT_NEAR(opened.Preview().Page(1).Width(), kA4Width, 5);
  EXPECT_NEAR(opened.Preview().Page(2).Width(), 300 * kPageUnitsPerPoint, 1);
  EXPECT_NEAR(opened.Preview().Page(2).Height(), 400 * kPageUnitsPerPoint, 1);
  ASSERT_TRUE(opened.SavePreview(QString::fromStdString(File("maly2.pdf"))));
  const std::string sizes = RunCommand("pdfinfo -f 1 -l 2 '" + File("maly2.pdf") + "' 2>/dev/null");
  EXPECT_NE(sizes.find("Page    2 size:  300 x 400 pts"), std::string::npos) << sizes;
  // Loading an all-A4 preview again reuses page 2, which must take A4 height and drop the smaller
  // paper it had.
  ASSERT_TRUE(opened.LoadPreview(QString::fromStdString(File("podglad.pdf"))));
  EXPECT_NEAR(opened.Preview().Page(2).Height(), kA4Height, 5) << "a reused page forgets the paper it had";

  std::vector<int> help;
  auto installed = UIBridge::InstallHelpHandler([&help](int context) { help.push_back(context); });
  for (QAction* action : opened.findChildren<QAction*>())
    if (action->text() == QString::fromUtf8("Pomoc")) action->trigger();
  EXPECT_EQ(help, std::vector<int>{17});
}

// F1 and the toolbar's "Pomoc" open the print preview's own help page.
TEST_F(PrintFormTest, F1AndPomocOpenThePrintPreviewsHelpPage) {
  std::vector<int> help;
  auto installed = UIBridge::InstallHelpHandler([&help](int context) { help.push_back(context); });
  TPrintForm form(nullptr, nullptr, false, false);
  // The form is shown, activated and given a turn of the event loop, so the F1 key press reaches
  // it.
  form.show();
  form.activateWindow();
  QApplication::processEvents();
  QTest::keyClick(&form, Qt::Key_F1);
  for (QAction* action : form.findChildren<QAction*>())
    if (action->text() == QString::fromUtf8("Pomoc")) action->trigger();
  // F1 and the toolbar action each ask for the same context, which maps to the print preview's
  // help file.
  ASSERT_EQ(help, (std::vector<int>{17, 17}));
  EXPECT_EQ(HelpPageFile(help[0]), "help/podglad_wydruku.html");
  form.close();
}

}  // namespace
}  // namespace kv
