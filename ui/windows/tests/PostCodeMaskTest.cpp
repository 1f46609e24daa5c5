// The post codes of the address editors go through their edit mask: typed digits take the "-", an emptied
// code stores the empty text, and only a partly typed code is warned about when the user leaves it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "controls/OXNEdit.h"
#include "dbforms/InfoFrm.h"
#include "domain/Place.h"
#include "windows/NodeEditForms.h"
#include "windows/core/tests/EditorsCoreFixture.h"

namespace kv {
namespace {

// Each TInfoForm opened through the modal hook has its text recorded in Warnings and is closed
// with OK, so a warning never blocks the test and each one can be compared afterwards.
class PostCodeMaskTest : public test::EditorsCoreTest {
 protected:
  void SetUp() override {
    EditorsCoreTest::SetUp();
    FModalHook = OXNForm::InstallModalHook([this](OXNForm& form) {
      if (auto* box = dynamic_cast<TInfoForm*>(&form)) {
        Warnings.push_back(box->Info());
        box->ClickButton(btOK);
      }
    });
  }
  void TearDown() override {
    // Pending deleteLater deletions are delivered while the hook and the base fixture still exist,
    // so objects the editor scheduled for deletion are gone before those are torn down.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FModalHook.Reset();
    EditorsCoreTest::TearDown();
  }
  std::vector<std::string> Warnings;
  TScopedInstall<OXNForm::TModalHook> FModalHook;
};

TEST_F(PostCodeMaskTest, PostCodesAreTypedThroughTheMaskAndAnEmptyCodeStaysEmpty) {
  const TGUID id = Stored<TPracownik>(nullptr, [](TPracownik& p) { p.FKod = "90-001"; });
  std::unique_ptr<TTableNodeEditForm> editor(MakeNodeEditor("TPracownikNodeEditForm", FTree.get(), nullptr));
  editor->Edit(id, false, false);
  for (const char* property : {"Kod", "ZKod"}) {
    auto* edit = editor->ControlAs<TOXNMaskEdit>(property);
    ASSERT_NE(edit, nullptr) << property;
    EXPECT_EQ(edit->inputMask().toStdString(), "99-999;_") << property;
  }
  auto* kod = editor->ControlAs<TOXNMaskEdit>("Kod");
  auto stored = [&] { return editor->GetNode("")->GetAsAnsiString("Kod", 2); };
  // The FocusOut event is sent straight to the edit, so its leave handling runs without another
  // control having to take focus.
  auto leave = [&] {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(kod, &out);
  };
  EXPECT_EQ(kod->text().toStdString(), "90-001");

  // Deleting the whole selection leaves only the mask's placeholders; leaving must then store the
  // empty text rather than a bare "-", and raise no warning.
  kod->selectAll();
  QTest::keyClick(kod, Qt::Key_Delete);
  leave();
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(Warnings, std::vector<std::string>{});

  // Typed from position 0 into the emptied mask, the five digits skip over its fixed "-": 95050
  // becomes 95-050.
  kod->setCursorPosition(0);
  QTest::keyClicks(kod, "95050");
  leave();
  EXPECT_EQ(kod->text().toStdString(), "95-050");
  EXPECT_EQ(stored(), "95-050");
  EXPECT_EQ(Warnings, std::vector<std::string>{});

  // Only three of the five digits: a partly typed code is the one case that raises the format
  // warning, which the fixture's hook records.
  kod->setText("95-0");
  leave();
  EXPECT_EQ(Warnings, std::vector<std::string>{"Wprowadzony tekst ma nieprawidłowy format, proszę poprawić."});

  // The edit still holds that partial code, so the editor is closed by force with its updates
  // cancelled.
  editor->SetForceClose(true);
  editor->CancelUpdates(true);
  editor->close();
}

}  // namespace
}  // namespace kv
