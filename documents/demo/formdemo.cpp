// formdemo: renders filled form pages as the form page view paints them to PNG files: the comb and split
// test form (a bitmap background) and the transfer order (a metafile background), each at 100 % and 200 %,
// the form page view showing the transfer order fitted to its width with the pointer over a field, and the
// form document window of the test form with its appendix's tab selected.
// Usage: formdemo <forms folder> <output folder> (QT_QPA_PLATFORM=offscreen renders without a display).
#include <QApplication>

#include <filesystem>
#include <iostream>

#include "catalogue/FormReports.h"
#include "documents/FormView.h"
#include "documents/FormViewFrm.h"
#include "filled/FormReportFields.h"
#include "documents/demo/FormPageDemo.h"
#include "filled/FormReportData.h"
#include "reports/drawing/PagePainter.h"
#include "reports/tests/ReferenceScenes.h"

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
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "formdemo: " << e.what() << "\n";
    return 1;
  }
}
