// formdemo: renders filled form pages as the form page view paints them to PNG files: the comb and split
// test form (a bitmap background) and the transfer order (a metafile background), each at 100 % and 200 %,
// the form page view showing the transfer order fitted to its width with the pointer over a field, a date
// field's editor with its calendar dropped down, the
// form document window of the test form with its appendix's tab selected, the print dialog previewing the
// transfer order (also the screen as it opens, and with the PDF file printer's save dialog), the PDF window
// showing the transfer order printed to PDF, and the rich-text editor on an
// HTML note and on a text document stored in a page file, with its "Zapisz dokument" dialog.
// Usage: formdemo <forms folder> <output folder> (QT_QPA_PLATFORM=offscreen renders without a display).
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "catalogue/FormReports.h"
#include "core/DateUtils.h"
#include "core/Streams.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "documents/FormView.h"
#include "documents/FormViewFrm.h"
#include "documents/PdfView.h"
#include "documents/PdfViewFrm.h"
#include "documents/PrintFrm.h"
#include "documents/FormViewBitmaps.h"
#include "documents/ParagraphFormatFormU.h"
#include "documents/TextEditFrm.h"
#include "documents/TextSaveFrm.h"
#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "reports/model/ArchiveNodes.h"
#include "storage/StorageTree.h"
#include "documents/demo/FormPageDemo.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"
#include "reports/drawing/PagePainter.h"
#include "reports/model/FormReport.h"
#include "reports/tests/ReferenceScenes.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"

namespace {

// The whole screen: every window where the user sees it.
QImage ScreenShot() {
  QApplication::processEvents();
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: formdemo <forms folder> <output folder>\n";
    return 2;
  }
  QApplication app(argc, argv);
  const kv::TQtReportPainting painting = kv::InstallQtReportPainting();
  const std::filesystem::path forms = argv[1], out = argv[2];
  std::filesystem::create_directories(out);
  try {
    bool ok = true;
    struct TScene {
      const char* Name;
      const char* ReportID;
      void (*Fill)(kv::OXNFormReportData&);
    };
    for (const TScene& scene : {TScene{"testform", "TestCombSplit_1", &kv::test::FillCombSplit},
                                TScene{"przelew", "PrzelewX2_1", &kv::test::FillTransferOrder}}) {
      kv::OXNFormReportData form(nullptr);
      form.LoadDefinitionFile((forms / (std::string(scene.ReportID) + ".oxr")).string());
      scene.Fill(form);
      for (int zoom : {100, 200}) {
        const std::filesystem::path file = out / (std::string(scene.Name) + "_" + std::to_string(zoom) + ".png");
        ok = kv::RenderFormPage(form, 0, zoom / 100.0).save(QString::fromStdString(file.string())) && ok;
      }
    }
    {
      kv::OXNFormReportData form(nullptr);
      form.LoadDefinitionFile((forms / "PrzelewX2_1.oxr").string());
      kv::test::FillTransferOrder(form);
      kv::TOXNFormView view;
      view.resize(720, 520);
      view.SetReport(&form);
      view.Core().SetZoomMode(kv::OXNZoomMode::fvzFitWidth);
      view.viewport()->grab();  // lays the fields out
      view.Core().MouseMove(300, 130, false);
      ok = view.grab().save(QString::fromStdString((out / "formview.png").string())) && ok;
    }
    {
      // The date editor of a field with its calendar dropped down, under the field's label.
      kv::OXNFormDefinition d;
      d.Header.ReportID = "Kalendarz_1";
      d.FontName = "DejaVu Sans";
      d.FontSize = 10;
      kv::OXNFormDef& page = d.AddPage();
      kv::OXNFormField& f = page.AddField();
      f.Name = "DataZlozenia";
      f.FieldType = kv::kFieldTypeDate;
      f.Left = 1000, f.Top = 1500, f.Right = 5000, f.Bottom = 2100;
      f.Visible = true;
      f.Border = kv::TFormsLineStyle::lsSolid;
      f.LabelPosition = kv::TFormsLabelPosition::lpTopLeft;
      f.LabelText = "4. Data złożenia";
      kv::TMemoryStream m;
      d.SaveToStream(m);
      kv::OXNFormReportData form(nullptr);
      form.LoadDefinition(std::make_unique<kv::TMemoryStream>(m.Bytes()));
      form.CreateNewReport();
      kv::OXNFormField& field = *form.Fields().GetField("DataZlozenia");
      form.Fields().SetEditDate(field, kv::EncodeDate(2026, 4, 30), true);
      kv::TOXNFormView view;
      view.resize(520, 380);
      view.SetReport(&form);
      view.show();
      view.viewport()->grab();  // lays the fields out
      view.BeginEdit(field, false);
      auto& editor = static_cast<kv::TOXNFormDateEdit&>(*view.OpenEditor());
      editor.ShowCalendar();
      QImage shot = view.grab().toImage();
      QWidget* popup = editor.Calendar()->window();
      QPainter painter(&shot);
      painter.drawPixmap(view.mapFromGlobal(popup->pos()), popup->grab());
      painter.end();
      ok = shot.save(QString::fromStdString((out / "formview_calendar.png").string())) && ok;
      view.EndEditing();
    }
    {
      // The document window of the test form with one appendix, the appendix's tab selected.
      kv::OXNFormReports catalogue;
      catalogue.SetFormsFolder(forms.string());
      catalogue.ScanReports();
      std::unique_ptr<kv::OXNFormReportData> form = catalogue.GetInstance("TestForm_1", {}, nullptr);
      form->CreateNewReport();
      form->SetDescription("TEST za 2012-12");
      form->Fields().SetCurrency("Przychod", 12500);
      form->Fields().SetCurrency("Koszty", 4300);
      kv::OXNFormReportData& appendix = form->Appendixes().CreateAppendix("TestForm_1", "ZT");
      appendix.AppendixDesc = "Załącznik testowy";
      kv::TFormViewForm window(nullptr, nullptr, false, true);
      window.SetFormCaption("Jan Kowalski");
      window.SetNewForm(false);
      window.SetReport(form.get());
      window.resize(1100, 760);
      window.show();
      window.ShowView(window.View(1));
      window.grab();  // lays the fields out
      ok = window.grab().save(QString::fromStdString((out / "formwindow.png").string())) && ok;
      window.ShowView(window.View(0));
      form->Fields().SetCurrency("Koszty", 14300);  // a negative income: the form's error
      window.Validate();  // the messages pane pops up with the error
      ok = window.grab().save(QString::fromStdString((out / "formwindow_messages.png").string())) && ok;
      window.SetReport(nullptr);
      window.RebuildViews();
    }
    {
      // The print dialog and the PDF window keep their settings in a store of their own below the output.
      auto folder = kv::VXLib::InstallFolderOverride(kv::VXLib::TFolderKind::DataFolder, (out / "settings").string() + "/");
      kv::OXNFormReportData form(nullptr);
      form.LoadDefinitionFile((forms / "PrzelewX2_1.oxr").string());
      kv::test::FillTransferOrder(form);
      const std::string pdf = (out / "przelew.pdf").string();
      {
        kv::TPrintForm dialog(nullptr, nullptr, false, false);
        kv::OXNFormReport report(&dialog.Preview(), "", "Przelew", "", "", "");
        report.SetReport(&form);
        dialog.BeginPropsLoading();
        kv::TPrintOptions& o = dialog.Options();
        o.PrintGraysEnabled = o.PrintBackgroundEnabled = o.PrintTextEnabled = true;
        o.ScaleEnabled = o.AlignEnabled = o.DPIEnabled = o.SplashEnabled = true;
        dialog.EndPropsLoading();
        dialog.SetReport(&report);
        dialog.SetPrinterIndex(static_cast<int>(dialog.Printers().size()) - 1);
        dialog.resize(1100, 760);
        dialog.show();
        dialog.SetZoomMode(kv::OXNZoomMode::fvzFitPage);
        ok = dialog.grab().save(QString::fromStdString((out / "printdialog.png").string())) && ok;
        {  // the page images of a form view's cache
          kv::TFormViewBitmaps bitmaps;
          bitmaps.SetReport(&form);
          dialog.SetPageImageHandler([&bitmaps](int index, const std::vector<uint8_t>& image, bool isBitmap,
                                                double width, double height, bool printing, QImage& bitmap,
                                                QImage& bitmap32) {
            bitmaps.GetPreviewBitmap(index, image, isBitmap, width, height, printing, bitmap, bitmap32);
          });
          ok = dialog.grab().save(QString::fromStdString((out / "printdialog_pageimages.png").string())) && ok;
          dialog.SetPageImageHandler(nullptr);
          bitmaps.SetReport(nullptr);
        }
        dialog.SetPdfFileName(QString::fromStdString(pdf));
        ok = dialog.Print() && ok;
      }
      {
        // The screen as the dialog opens (its own size, fitted to the screen), and the save dialog of the
        // PDF file printer over it.
        kv::TPrintForm dialog(nullptr, nullptr, false, false);
        kv::OXNFormReport report(&dialog.Preview(), "", "Przelew", "", "", "");
        report.SetReport(&form);
        dialog.SetReport(&report);
        dialog.Show();
        QApplication::processEvents();
        ok = ScreenShot().save(QString::fromStdString((out / "printdialog_screen.png").string())) && ok;
        dialog.SetPrinterIndex(static_cast<int>(dialog.Printers().size()) - 1);
        QTimer::singleShot(300, [&] {
          ok = ScreenShot().save(QString::fromStdString((out / "pdfsave_screen.png").string())) && ok;
          if (QWidget* asking = QApplication::activeModalWidget()) asking->close();
        });
        dialog.Print();
        dialog.close();
      }
      kv::TPdfViewForm* window = kv::TPdfViewForm::ShowPdfFile(nullptr, pdf, "Przelew");
      window->resize(950, 540);
      window->PdfView().SetZoomMode(kv::OXNZoomMode::fvzFitWidth);
      ok = window->grab().save(QString::fromStdString((out / "pdfwindow.png").string())) && ok;
      {  // its print dialog, whose preview takes the page images from the PDF control
        auto hook = kv::OXNForm::InstallModalHook([&](kv::OXNForm& shown) {
          shown.resize(1100, 760);
          if (auto* dialog = dynamic_cast<kv::TPrintForm*>(&shown)) dialog->SetZoomMode(kv::OXNZoomMode::fvzFitPage);
          ok = shown.grab().save(QString::fromStdString((out / "pdfwindow_print.png").string())) && ok;
        });
        window->Print();
      }
      window->SetForceClose(true);
      window->close();
      {
        const std::string note = (out / "notatka.htm").string();
        std::ofstream(note) << "<h2>Pouczenie</h2><p>Zeznanie składa się do <b>30 kwietnia</b> roku następującego po "
                               "roku podatkowym.</p><ul><li>PIT-37</li><li>PIT-36</li></ul>"
                               "<p>Więcej: <a href=\"https://www.podatki.gov.pl\">podatki.gov.pl</a></p>";
        kv::TTextEditForm editor(nullptr, nullptr, false, false);
        editor.SetCaptionPrefix("Instrukcja");
        editor.SetFileName(note);
        editor.resize(800, 420);
        editor.Show();
        ok = editor.grab().save(QString::fromStdString((out / "textedit.png").string())) && ok;
        {  // a picture, a table and a link inserted, and the editor's dialogs
          QImage picture(120, 60, QImage::Format_RGB32);
          picture.fill(QColor(40, 90, 160));
          const std::string pictureFile = (out / "obraz.png").string();
          picture.save(QString::fromStdString(pictureFile), "PNG");
          editor.Editor()->moveCursor(QTextCursor::End);
          editor.InsertPicture(pictureFile);
          editor.InsertTable(2, 3);
          editor.Editor()->moveCursor(QTextCursor::End);
          editor.InsertLink("mailto:biuro@example.pl", "Napisz do biura");
          editor.resize(800, 560);
          ok = editor.grab().save(QString::fromStdString((out / "textedit_objects.png").string())) && ok;
          QDialog* replace = editor.ShowReplaceDialog();
          ok = replace->grab().save(QString::fromStdString((out / "textedit_replace.png").string())) && ok;
          replace->close();
          QDialog* object = editor.ShowInsertObjectDialog();
          ok = object->grab().save(QString::fromStdString((out / "textedit_object.png").string())) && ok;
          object->close();
          kv::TParagraphFormatForm paragraph;
          paragraph.SetAttributes({20, 0, 10, kv::TParaAlignment::paJustify, 4, 6, 0});
          ok = paragraph.grab().save(QString::fromStdString((out / "textedit_paragraph.png").string())) && ok;
          editor.Editor()->document()->setModified(false);
        }
        editor.SetForceClose(true);
        editor.close();
      }
      {  // the editor on a stored text document of a page file
        kv::TEngineScope engine;
        kv::RegisterArchiveNodeClasses();
        const std::string books = (out / "texts.oxn").string();
        std::filesystem::remove(books);
        { kv::TStorageTree("books", books).SetSaveInterval(0); }
        kv::TServerDBTree tree(out.string());
        tree.OpenLocalDatabase(books);
        kv::TNode* texts = kv::TNode::CreateAndApply(kv::OXNTextNodes::StaticClass(), tree, "Teksty", nullptr);
        auto set = kv::TNodeSet::CreateChildren(&tree, texts->ID());
        auto* text = static_cast<kv::OXNTextNode*>(kv::TNode::Create(kv::OXNTextNode::StaticClass(), set.get(), nullptr));
        text->SetTitle("Umowa najmu lokalu");
        text->SetTextContent(
            "<h2>Umowa najmu</h2><p>Najemca płaci czynsz do <b>10. dnia</b> każdego miesiąca; kwota "
            "<i>1 850,00 zł</i> brutto.</p><ol><li>Kaucja: 3 700,00 zł</li><li>Okres: 12 miesięcy</li></ol>");
        set->ApplyUpdates(true);
        kv::TTextEditForm editor(&tree, nullptr, false, false);
        editor.SetNodeSet(set.get(), false);
        editor.SetText(static_cast<kv::OXNTextNode*>(set->Get(text->ID())));
        editor.resize(800, 420);
        editor.Show();
        ok = editor.grab().save(QString::fromStdString((out / "textnode.png").string())) && ok;
        {
          kv::TTextSaveForm dialog(&tree, &editor, false);
          ok = dialog.grab().save(QString::fromStdString((out / "textsave.png").string())) && ok;
        }
        editor.SetForceClose(true);
        editor.close();
      }
      kv::VXLib::FreeSettingsDB();
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "formdemo: " << e.what() << "\n";
    return 1;
  }
}
