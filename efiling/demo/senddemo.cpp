// senddemo: renders the sending window to PNG files in the folder given (default "."), as a user sees it:
// a signed filing with the certificate list (also the whole screen with the window on it), its XML preview,
// an unsigned filing that was sent and has its receipt, a filing the gateway answered with a long status
// text (shown cut), and the error box of a declaration whose schema is missing over the window.
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <filesystem>
#include <iostream>
#include <string>

#include "efiling/SendDocumentFrm.h"
#include "efiling/core/SendDocumentRules.h"
#include "efiling/core/XMLBuilder.h"
#include "efiling/core/tests/SendFixture.h"

using namespace kv;

namespace {

// The window, and with Screen the whole screen as the user sees the window on it.
bool Render(TSendDocumentForm& window, const std::string& file, bool screen = false) {
  window.Show();
  QApplication::processEvents();
  const QPixmap picture = screen ? QGuiApplication::primaryScreen()->grabWindow(0) : window.grab();
  if (!picture.save(QString::fromStdString(file))) {
    std::cerr << "senddemo: cannot write " << file << "\n";
    return false;
  }
  std::cout << file << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string folder = argc > 1 ? argv[1] : ".";
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  bool ok = true;
  const std::vector<TCertificate> certificates = testing::MakeCertificates({"Jan Kowalski", "Anna Nowak"});
  TSendDocumentServices services;
  services.OpenCertificateStore = [&] { return TCertificateListing{certificates, {}}; };
  bool signedFiling = true;
  std::string schema;
  services.Declaration = [&](OXNFormReportData&) -> std::unique_ptr<IDeclarationSource> {
    auto made = std::make_unique<testing::TFixtureDeclaration>();
    made->Mode = signedFiling;
    made->Schema = schema;
    return made;
  };
  const auto installed = InstallSendDocumentServices(services);

  auto form = testing::MakeDeclarationForm(2011);
  {
    TSendDocumentForm window(nullptr, nullptr, false, true);
    window.SetReport(form.get());
    ok = Render(window, folder + "/senddocument_signed.png") && ok;
    ok = Render(window, folder + "/senddocument_screen.png", true) && ok;
    window.ShowXMLClick();
    ok = Render(window, folder + "/senddocument_xml.png") && ok;
    window.close();
  }
  signedFiling = false;
  auto sent = testing::MakeDeclarationForm(2011);
  TSendDocumentResponse reply;
  reply.refId = "a1b2c3d4e5f6";
  reply.status = 301;
  reply.statusOpis = "Dokument w trakcie przetwarzania";
  StoreSendReply(*sent, reply, false, EncodeDate(2012, 4, 20) + EncodeTime(10, 11, 12, 0));
  sent->SetStatus(200);
  sent->SetStatusOpis("Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO");
  sent->SetUPO(testing::kReceipt);
  sent->SetUPOReceived(true);
  sent->SetUPODate(EncodeDate(2012, 4, 20) + EncodeTime(10, 15, 30, 0));
  StoreReceiptDetails(*sent, ReadReceiptDetails(testing::kReceipt));
  {
    TSendDocumentForm window(nullptr, nullptr, false, true);
    window.SetReport(sent.get());
    ok = Render(window, folder + "/senddocument_unsigned_sent.png") && ok;
    window.close();
  }
  // The gateway's rejection with a status text of a megabyte: the window shows its start under a note.
  auto rejected = testing::MakeDeclarationForm(2011);
  reply.status = 408;
  reply.statusOpis.clear();
  for (int i = 0; reply.statusOpis.size() < (1u << 20); ++i)
    reply.statusOpis += "Dokument zawiera błędy uniemożliwiające jego przetworzenie, element " + std::to_string(i) +
                        " jest niezgodny ze schematem. ";
  StoreSendReply(*rejected, reply, false, EncodeDate(2012, 4, 20) + EncodeTime(10, 11, 12, 0));
  {
    TSendDocumentForm window(nullptr, nullptr, false, true);
    window.SetReport(rejected.get());
    ok = Render(window, folder + "/senddocument_long_status.png") && ok;
    window.close();
  }
  // "Pokaż XML" of a declaration whose schema is not in the program's schema folder: the error box over the
  // window, as on the screen.
  schema = "PIT-37(17)_v1-0.xsd";
  TXMLBuilder::SetSchemaFolder(std::filesystem::absolute(folder) / "program" / "ed");
  auto unsent = testing::MakeDeclarationForm(2011);
  {
    TSendDocumentForm window(nullptr, nullptr, false, true);
    window.SetReport(unsent.get());
    window.Show();
    window.Prompts.Error = [&](const std::string& text) {
      QMessageBox box(QMessageBox::Critical, window.windowTitle(), QString::fromStdString(text), QMessageBox::Ok,
                      &window);
      box.show();
      ok = Render(window, folder + "/senddocument_missing_schema.png", true) && ok;
    };
    window.cmdShowXML->click();
    window.close();
  }
  return ok ? 0 : 1;
}
