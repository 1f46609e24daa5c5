// The SQL record windows as windows: listed while they live, closed when their connection closes (a
// failure closes without asking), moved left and up into the work area, and shown semi-modally over an
// owner that stays disabled until they close, focused again unless the window says otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <deque>
#include <filesystem>

#include "dbforms/InfoFrm.h"
#include "pitwizard/SDBFrm.h"

namespace kv::pit {
namespace {

class TTestConn : public TSSQLConn {
 public:
  explicit TTestConn(const std::string& folder) : TSSQLConn("sdbfrm", false, "", folder) { Initialize(); }

 protected:
  void DefineSchema() override {}
};

// A record window of its own data that always has something to save.
class TAskingWindow : public TSDBEditForm {
 public:
  using TSDBEditForm::TSDBEditForm;
  int Asked = 0;

 protected:
  bool FormCloseQuery() override {
    ++Asked;
    return false;
  }
};

TEST(SDBFrmTest, AClosingConnectionClosesItsWindowsAndAFailureClosesWithoutAsking) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sdbfrm_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    TTestConn conn(dir.string() + "/");
    const int before = GetSDBFormsList().Count();
    QPointer<TAskingWindow> w = new TAskingWindow(&conn, nullptr, true, true);
    EXPECT_EQ(GetSDBFormsList().Count(), before + 1);
    EXPECT_EQ(GetSDBFormsList().IndexOf(w), before);
    EXPECT_EQ(conn.DBOwnedCount(), 1);
    w->Show();
    conn.SendDBClosedNotification(false);  // asked, refused: stays open, unbound
    EXPECT_EQ(w->Asked, 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->SQLClosed());
    EXPECT_EQ(w->SQLOwner(), nullptr);
    w->SetSQLOwner(&conn);
    conn.SendDBClosedNotification(true);  // a failure: closed without asking, freed
    EXPECT_EQ(w->Asked, 1);
    EXPECT_TRUE(w->DBFailure());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(GetSDBFormsList().Count(), before);
  }
  std::filesystem::remove_all(dir);
}

// A record window of the table "Osoby" whose new row gets a name by default.
class TOsobaWindow : public TSDBEditForm {
 public:
  using TSDBEditForm::TSDBEditForm;

 protected:
  std::string GetTableName() const override { return "Osoby"; }
  void InitNewRow() override { Row()->SetValue("Nazwa", std::string("Nowa osoba")); }
};

TEST(SDBFrmTest, TheCloseQuestionOfANewRowAsksInAMessageBoxAndNoDeletesTheRow) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sdbfrm_q_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    TTestConn conn(dir.string() + "/");
    conn.Execute("CREATE TABLE Osoby (ID INTEGER PRIMARY KEY, Nazwa TEXT)");
    std::vector<std::string> shown;
    std::deque<TButtons> answers = {btCancel, btNo};
    const auto hook = OXNForm::InstallModalHook([&](OXNForm& form) {
      auto& box = dynamic_cast<TInfoForm&>(form);
      shown.push_back(box.Info());
      box.ClickButton(answers.front());
      answers.pop_front();
    });
    QPointer<TOsobaWindow> w = new TOsobaWindow(&conn, nullptr, true, true);
    w->EditNew(0).Show();
    EXPECT_EQ(conn.Select("SELECT Nazwa FROM Osoby").AsString(0), "Nowa osoba");  // posted at once
    EXPECT_FALSE(w->close());  // Cancel
    EXPECT_TRUE(w->close());   // No: the new row goes again
    EXPECT_EQ(shown, (std::vector<std::string>{"Czy zapisać zmiany?", "Czy zapisać zmiany?"}));
    EXPECT_EQ(conn.Select("SELECT COUNT(*) FROM Osoby").AsInt64(0), 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
  }
  std::filesystem::remove_all(dir);
}

TEST(SDBFrmTest, AWindowBeyondTheWorkAreaMovesLeftAndUpByItsOverflowAndALargerOneIsCutToIt) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TSDBForm w(nullptr, nullptr, false, true);
  w.show();  // fitted with the frame it has (none offscreen)
  w.resize(300, 200);
  w.move(area.width() - 100, area.height() - 50);
  w.FitToWorkArea();
  EXPECT_EQ(w.frameGeometry().bottomRight(), area.bottomRight());
  EXPECT_EQ(w.size(), QSize(300, 200));
  w.resize(area.width() + 40, area.height() + 30);
  w.move(10, 10);
  w.FitToWorkArea();
  EXPECT_EQ(w.frameGeometry(), area);  // larger than the work area: cut to it, at its corner
}

TEST(SDBFrmTest, ASemiModalWindowReturnsAtOnceAndKeepsItsOwnerDisabledUntilItCloses) {
  QWidget owner;
  owner.show();
  for (bool noFocus : {false, true}) {
    QPointer<TSDBEditForm> w = new TSDBEditForm(nullptr, &owner, true, false);
    w->SetSemiModalDoNotSetFocusOnOwner(noFocus);
    int closed = 0;
    w->Edit(0, {}, [&] { ++closed; });
    EXPECT_EQ(w->ShowModal(false), 0);
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(w->close());  // an unchanged existing record: no question
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(closed, 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
  }
}

}  // namespace
}  // namespace kv::pit
