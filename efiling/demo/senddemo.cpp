// senddemo: renders the sending window to PNG files in the folder given (default "."), as a user sees it:
// a signed filing with the certificate list (also the whole screen with the window on it), its XML preview, and an unsigned filing that was sent and has its receipt.
#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>

#include <filesystem>
#include <iostream>
#include <string>

#include "efiling/SendDocumentFrm.h"
#include "efiling/core/SendDocumentRules.h"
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
  services.Declaration = [&](OXNFormReportData&) -> std::unique_ptr<IDeclarationSource> {
    auto made = std::make_unique<testing::TFixtureDeclaration>();
    made->Mode = signedFiling;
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
  return ok ? 0 : 1;
}
