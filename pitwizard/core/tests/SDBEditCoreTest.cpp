// The record windows' edit protocol without a display: over an SQLite table (a new row posted at once,
// deleted again on No, updated on Yes, stamps, values bound) and without a connection (the hooks in
// order), the validation flows and the close question, with a scripted user.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "pitwizard/core/SDBEditCore.h"
#include "sql/SQLStorage.h"

namespace kv::pit {
namespace {

// A connection over the given folder whose DefineSchema adds nothing. The Osoby table the tests
// use is created by the fixture's own CREATE TABLE.
class TTestConn : public TSSQLConn {
 public:
  explicit TTestConn(const std::string& folder) : TSSQLConn("sdbedit", false, "", folder) { Initialize(); }

 protected:
  void DefineSchema() override {}
};

// A record window of the table "Osoby" (or of its own data without a connection) that records its hooks
// and answers its questions from a script.
class TRecordWindow : public TSDBEditCore {
 public:
  using TSDBEditCore::TSDBEditCore;
  // The table name the core asks for. It defaults to the fixture's Osoby. The last test empties
  // it, then names a table that does not exist.
  std::string Table = "Osoby";
  // Stands in for the control's text. LoadControls copies the row's Nazwa into it and
  // StoreControls writes it back, so a test edits the record by assigning Name and calling
  // Changed().
  std::string Name;  // the control
  // Each hook appends its own name, so a test can compare the whole order in which the core called
  // them.
  std::vector<std::string> Calls;
  // Script for Ask, taken from the front one answer per question.
  std::deque<TSDBAnswer> Answers;
  // Each question as "header|text|buttons", compared whole by the tests.
  std::vector<std::string> Questions;
  // Read by Validate: Valid decides the result and Critical is passed on through SetCriticalError.
  bool Valid = true, Critical = false;
  // The what() text of every exception the core hands to ReportError.
  std::vector<std::string> Errors;

 protected:
  std::string GetTableName() const override { return Table; }
  void InitNewRow() override {
    Calls.push_back("InitNewRow");
    // Row() can be null: the connectionless test still expects InitNewRow to run, so only the
    // value is guarded.
    if (Row()) Row()->SetValue("Nazwa", std::string("nowa"));
  }
  void AfterLoadData() override { Calls.push_back("AfterLoadData"); }
  void LoadControls() override {
    Calls.push_back("LoadControls");
    // Without a row the control keeps whatever Name already held.
    Name = Row() ? Row()->Value("Nazwa").AsString() : Name;
    Changed();  // filling the controls is not a change
  }
  void StoreControls() override {
    Calls.push_back("StoreControls");
    if (Row()) Row()->SetValue("Nazwa", Name);
  }
  void RevertData() override { Calls.push_back("RevertData"); }
  void BeforeSave() override { Calls.push_back("BeforeSave"); }
  void DataSaved() override { Calls.push_back("DataSaved"); }
  void AfterSave() override { Calls.push_back("AfterSave"); }
  bool Validate(std::string& msg) override {
    Calls.push_back("Validate");
    // "Brak nazwy." comes back inside the validation question, followed by "<br><br>Czy chcesz
    // zapisać zmiany?" when the error is not critical.
    msg = Valid ? "" : "Brak nazwy.";
    // Set on every call, so a critical failure gets only an OK button and nothing is stored.
    SetCriticalError(Critical);
    return Valid;
  }
  TSDBAnswer Ask(const std::string& header, const std::string& text, const std::string& buttons) override {
    Questions.push_back(header + "|" + text + "|" + buttons);
    // An exhausted script answers None. The core treats None as Cancel at the close question but
    // as Yes at the validation question.
    if (Answers.empty()) return TSDBAnswer::None;
    const TSDBAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  void ReportError(const std::exception& e) override { Errors.push_back(e.what()); }
  // A fixed clock: CreatedDate and ModifiedDate of a saved new row must both read 46000.5.
  double Now() const override { return 46000.5; }
};

class SDBEditCoreTest : public ::testing::Test {
 protected:
  SDBEditCoreTest() {
    // One folder per process id, so concurrent runs never share a database file.
    FFolder = std::filesystem::temp_directory_path() / ("sdbedit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(FFolder);
    FConn = std::make_unique<TTestConn>(FFolder.string() + "/");
    FConn->Execute(
        "CREATE TABLE Osoby (ID INTEGER PRIMARY KEY AUTOINCREMENT, Nazwa TEXT, ModifiedDate REAL, CreatedDate REAL)");
  }
  // The connection is dropped before the folder is removed, so the database is closed when its
  // files go.
  ~SDBEditCoreTest() override {
    FConn.reset();
    std::filesystem::remove_all(FFolder);
  }
  int64_t Rows() { return FConn->Select("SELECT COUNT(*) FROM Osoby").AsInt64(0); }
  std::string NameOf(int64_t id) { return FConn->Select("SELECT Nazwa FROM Osoby WHERE ID=?", id).AsString(0); }

  std::filesystem::path FFolder;
  std::unique_ptr<TTestConn> FConn;
};

TEST_F(SDBEditCoreTest, ANewRowIsPostedAtOnceDeletedOnNoAndStoredWithItsStampsOnYes) {
  TRecordWindow w(FConn.get());
  // The row is inserted here, before any save: the count is already 1 and the parent id 7 is kept.
  w.EditNewRow(7);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(w.ParentRowID(), 7);
  EXPECT_GT(w.RowID(), 0);
  EXPECT_EQ(w.Name, "nowa");
  EXPECT_FALSE(w.ModifiedFlag());  // filling the controls was not a change
  EXPECT_TRUE(w.GetNeedSave());    // a new row always asks

  // No on a new row deletes the row posted at open, so the count drops back to 0.
  w.Answers = {TSDBAnswer::No};
  EXPECT_TRUE(w.CloseQuery());
  EXPECT_EQ(w.Questions, std::vector<std::string>{"Pytanie|Czy zapisać zmiany?|YesNoCancel"});
  EXPECT_EQ(Rows(), 0);

  TRecordWindow y(FConn.get());
  y.EditNewRow(0);
  // Quotes and SQL text in the name. Reading it back unchanged shows the value was bound as a
  // parameter.
  y.Name = "Zażółć'); DROP TABLE Osoby; --";
  y.Changed();
  // Yes stores the controls, then updates the row with both stamps and clears IsNew.
  y.Answers = {TSDBAnswer::Yes};
  EXPECT_TRUE(y.CloseQuery());
  EXPECT_EQ(NameOf(y.RowID()), "Zażółć'); DROP TABLE Osoby; --");  // bound, never spliced
  EXPECT_DOUBLE_EQ(FConn->Select("SELECT CreatedDate FROM Osoby WHERE ID=?", y.RowID()).AsDouble(0), 46000.5);
  EXPECT_DOUBLE_EQ(FConn->Select("SELECT ModifiedDate FROM Osoby WHERE ID=?", y.RowID()).AsDouble(0), 46000.5);
  EXPECT_FALSE(y.IsNew());

  // An existing row: nobody changed it, so it closes without a question; Cancel keeps the window open.
  TRecordWindow e(FConn.get());
  e.EditRow(y.RowID());
  EXPECT_EQ(e.Name, "Zażółć'); DROP TABLE Osoby; --");
  // Unmodified and not new, so CloseQuery returns true without asking.
  EXPECT_TRUE(e.CloseQuery());
  EXPECT_TRUE(e.Questions.empty());
  e.Name = "Inna";
  e.Changed();
  e.Answers = {TSDBAnswer::Cancel};
  // Cancel and None both return false and keep the edit pending.
  EXPECT_FALSE(e.CloseQuery());
  e.Answers = {TSDBAnswer::None};
  EXPECT_FALSE(e.CloseQuery());
  e.Answers = {TSDBAnswer::No};  // reverted: the controls read the row again
  EXPECT_TRUE(e.CloseQuery());
  EXPECT_EQ(e.Name, "Zażółć'); DROP TABLE Osoby; --");
  EXPECT_FALSE(e.ModifiedFlag());
}

TEST_F(SDBEditCoreTest, WithoutAConnectionOnlyTheHooksRunInOrder) {
  // A null connection: no row exists and only the hooks run.
  TRecordWindow w(nullptr);
  w.EditNewRow(0);
  EXPECT_EQ(w.Calls, (std::vector<std::string>{"InitNewRow", "AfterLoadData", "LoadControls"}));
  w.Calls.clear();
  int saved = 0;
  // The callback counts its run and throws. SaveData still returns true, and the exception reaches
  // ReportError.
  w.EditNewRow(0, [&] {
    ++saved;
    throw Exception("Zapis nie powiódł się.");
  });
  w.Calls.clear();
  EXPECT_TRUE(w.SaveData());
  EXPECT_EQ(w.Calls, (std::vector<std::string>{"Validate", "BeforeSave", "StoreControls", "DataSaved", "AfterSave"}));
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(w.Errors, std::vector<std::string>{"Zapis nie powiódł się."});  // reported, the save counts
  EXPECT_FALSE(w.IsNew());
  // After a successful save the window is no longer new, so showing it again needs no save.
  w.Shown();
  EXPECT_FALSE(w.GetNeedSave());
}

TEST_F(SDBEditCoreTest, AFailedValidationAsksUnlessCriticalAndNoKeepsEverything) {
  struct TCase {
    bool critical;
    std::deque<TSDBAnswer> answers;
    bool stored;
    std::string question;
  } cases[] = {
      {false, {TSDBAnswer::Yes}, true, "Błąd kontroli danych|Brak nazwy.<br><br>Czy chcesz zapisać zmiany?|YesNo"},
      {false, {TSDBAnswer::None}, true, "Błąd kontroli danych|Brak nazwy.<br><br>Czy chcesz zapisać zmiany?|YesNo"},
      {false, {TSDBAnswer::No}, false, "Błąd kontroli danych|Brak nazwy.<br><br>Czy chcesz zapisać zmiany?|YesNo"},
      {true, {TSDBAnswer::Yes}, false, "Błąd kontroli danych|Brak nazwy.|OK"},
  };
  // Each case starts from a fresh, freshly posted new row with a changed name.
  for (const TCase& c : cases) {
    TRecordWindow w(FConn.get());
    w.EditNewRow(0);
    w.Name = "zmiana";
    w.Changed();
    w.Valid = false;
    w.Critical = c.critical;
    w.Answers = c.answers;
    // Stored when not critical and the answer is Yes or None. No stores nothing, and a critical
    // error stores nothing whatever the answer.
    EXPECT_EQ(w.SaveData(), c.stored);
    EXPECT_EQ(w.Questions, std::vector<std::string>{c.question});
    EXPECT_EQ(NameOf(w.RowID()) == "zmiana", c.stored);
    // A refused save leaves the row new and still modified.
    EXPECT_EQ(w.IsNew(), !c.stored);
    EXPECT_EQ(w.ModifiedFlag(), !c.stored);
  }
}

TEST_F(SDBEditCoreTest, ATableIsNeededWithAConnection) {
  TRecordWindow w(FConn.get());
  // With a connection, an empty table name makes EditRow throw the core's own Exception.
  w.Table.clear();
  try {
    w.EditRow(1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Nie zdefiniowano nazwy tabeli.");
  }
  // A missing table gets past the name check and fails in the database as ESQLError.
  w.Table = "Brak";
  EXPECT_THROW(w.EditRow(1), ESQLError);
}

}  // namespace
}  // namespace kv::pit
