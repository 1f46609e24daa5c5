#include <gtest/gtest.h>

#include <QTextDocument>
#include <QTextEdit>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "documents/DocumentBoxes.h"
#include "documents/tests/DocumentWindowFixture.h"
#include "documents/TextEditFrm.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"

namespace kv {
namespace {

class TextEditFormTest : public testing::DocumentWindowTest {
 protected:
  TextEditFormTest() : DocumentWindowTest("kv-textedit-") {}
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::unique_ptr<TTextEditForm> Open(const std::string& name) {
    auto form = std::make_unique<TTextEditForm>(nullptr, nullptr, false, false);
    form->SetCaptionPrefix("Instrukcja");
    form->SetFileName(File(name));
    form->LoadFromFile(File(name));
    form->AskFileName = [this](bool) {
      ++Asked;
      return QString::fromStdString(AskedName);
    };
    return form;
  }

  int Asked = 0;
  std::string AskedName;
};

TEST_F(TextEditFormTest, AnOpenedFileIsUnmodifiedAndZapiszWritesItWithoutADialog) {
  Write("notatka.htm", "<html><body><p>Pierwszy <b>akapit</b></p></body></html>");
  auto form = Open("notatka.htm");
  EXPECT_EQ(form->windowTitle().toStdString(), "Instrukcja (" + File("notatka.htm") + ")");
  EXPECT_FALSE(form->Editor()->document()->isModified());
  EXPECT_TRUE(form->CanBeClosed(false));
  EXPECT_TRUE(Boxes.empty()) << "closing without changes asks nothing";
  form->Editor()->append("Drugi akapit");
  EXPECT_FALSE(form->CanBeClosed(true));
  EXPECT_TRUE(form->Save(false));
  EXPECT_EQ(Asked, 0);
  EXPECT_NE(Read("notatka.htm").find("Drugi akapit"), std::string::npos);
  EXPECT_NE(Read("notatka.htm").find("font-weight"), std::string::npos) << "kept as HTML";
  AskedName = File("kopia.txt");
  EXPECT_TRUE(form->Save(true));
  EXPECT_EQ(Asked, 1) << "Zapisz jako... always asks";
  EXPECT_EQ(Read("kopia.txt"), "Pierwszy akapit\nDrugi akapit");
  EXPECT_EQ(form->FileName(), File("kopia.txt"));
}

TEST_F(TextEditFormTest, AnRtfFileOpensAsPlainTextAndIsNeverOverwrittenWithHtml) {
  Write("pit37.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Tahoma;}}\\f0 Pouczenie\\par Druga linia\\par}");
  auto form = Open("pit37.rtf");
  EXPECT_EQ(form->Editor()->toPlainText().toStdString().substr(0, 9), "Pouczenie");
  EXPECT_NE(form->Editor()->toPlainText().toStdString().find("Druga linia"), std::string::npos);
  form->Editor()->append("x");
  AskedName = "";
  EXPECT_FALSE(form->Save(false)) << "a cancelled dialog";
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Read("pit37.rtf").substr(0, 5), "{\\rtf");
}

TEST_F(TextEditFormTest, AFailedWriteShowsItsBoxAndKeepsTheWindow) {
  Write("a.txt", "abc");
  auto form = Open("a.txt");
  form->Editor()->append("d");
  AskedName = File("brak/folder/b.txt");
  EXPECT_FALSE(form->Save(true));
  EXPECT_EQ(Boxes, std::vector<std::string>{"Błąd.: Wystąpił błąd podczas zapisywania pliku."});
  EXPECT_EQ(form->FileName(), File("a.txt"));
  // The close question: Anuluj keeps the window, Nie closes without saving.
  Boxes.clear();
  Answer = kBoxCancel;
  EXPECT_FALSE(form->CanBeClosed(false));
  Answer = kBoxNo;
  EXPECT_TRUE(form->CanBeClosed(false));
  EXPECT_EQ(Boxes.back(), "Zamykanie dokumentu: Dokument został zmieniony, czy zapisać zmiany przed zamknięciem?");
  EXPECT_EQ(Read("a.txt"), "abc");
}

TEST_F(TextEditFormTest, LinksOpenOnlyForWebAndMailAndTheTextPrintsToPdf) {
  Write("a.htm", "<p>Zobacz <a href=\"https://www.podatki.gov.pl\">stronę</a></p>");
  auto form = Open("a.htm");
  std::vector<std::string> opened;
  form->OpenUrl = [&](const QString& url) { opened.push_back(url.toStdString()); };
  EXPECT_TRUE(form->OpenLink("https://www.podatki.gov.pl"));
  EXPECT_FALSE(form->OpenLink("file:///etc/passwd"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.podatki.gov.pl"});
  EXPECT_EQ(form->SizeStatus().toStdString(), "Rozmiar: 0,01 KB");  // 13 characters

  form->Print(QString::fromStdString(File("druk.pdf")));
  EXPECT_TRUE(Boxes.empty()) << Boxes.front();
  std::array<char, 4096> buffer{};
  std::string text;
  if (FILE* pipe = popen(("pdftotext '" + File("druk.pdf") + "' - 2>/dev/null").c_str(), "r")) {
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    pclose(pipe);
  }
  EXPECT_NE(text.find("Zobacz"), std::string::npos) << text;
}

}  // namespace
}  // namespace kv
