// Helpers of the forms library's tests: a temporary folder per test, definition files written from a
// header and a few fields, the definitions the build makes from forms/sources (KALVOR_FORMS_DIR), a
// notifier that records the message boxes a form shows, and a fixture with a running engine, a page file
// opened in a node cache and a catalogue.
//
// The fixture's database: the root "Firma" (TTestFolder) with its section "Forms" (TTestFolder), where the
// forms are stored.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/FormReports.h"
#include "definitions/FormDefinition.h"
#include "domain/KV3DBClasses.h"
#include "domain/fixture/DomainFixture.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/OXNClassInfo.h"
#include "filled/FormEnvironment.h"
#include "node/FormNode.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "sql/SQLite.h"
#include "storage/StorageTree.h"
#include "forms/tests/TestFields.h"

namespace kv::test {

// A folder of its own for the running test, removed when the helper goes.
class TTempFolder {
 public:
  TTempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FPath = std::filesystem::temp_directory_path() / ("kv-forms-" + std::to_string(::getpid()) + "-" +
                                                      info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

// One field of a test definition.
struct TTestField {
  std::string Name;
  uint8_t Type = kFieldTypeString;
};

// Adds a page holding the fields (stored, precision 2, indexed in order), each adjusted by the function.
inline void AddTestPage(OXNFormDefinition& d, const std::vector<TTestField>& fields,
                        const std::function<void(OXNFormField&)>& adjust = {}) {
  OXNFormDef& page = d.AddPage();
  for (const TTestField& tf : fields) {
    OXNFormField& f = AddStoredField(page, tf.Name, tf.Type);
    if (adjust) adjust(f);
  }
}

// Writes a definition of one page holding the fields.
inline void WriteDefinition(const std::string& fileName, const TReportFileHeader& header,
                            const std::vector<TTestField>& fields = {}, const std::string& code = {}) {
  OXNFormDefinition d;
  d.Header = header;
  d.Code = code;
  AddTestPage(d, fields);
  d.SaveToFile(fileName);
}

// A filled form over the catalogue of a one-page definition made in memory: the ReportID, the script and
// the fields, each adjusted by the function.
inline std::unique_ptr<OXNFormReportData> MemoryForm(IFormCatalogue& catalogue, const std::string& id,
                                                     const std::string& code, const std::vector<TTestField>& fields,
                                                     const std::function<void(OXNFormField&)>& adjust = {},
                                                     OXNFormReportData* owner = nullptr) {
  OXNFormDefinition d;
  d.Header.ReportID = id;
  d.Code = code;
  AddTestPage(d, fields, adjust);
  TMemoryStream m;
  d.SaveToStream(m);
  auto form = std::make_unique<OXNFormReportData>(&catalogue, owner);
  form->LoadDefinition(std::make_unique<TMemoryStream>(m.Bytes()));
  return form;
}

inline TReportFileHeader Header(std::string reportID, std::string family, uint16_t version, TDateTime modified = 1,
                                std::string category = "TEST", std::string description = {}) {
  TReportFileHeader h;
  h.ReportID = std::move(reportID);
  h.FamilyID = std::move(family);
  h.ReportVersion = version;
  h.ReportVersionString = std::to_string(version);
  h.ReportSymbol = h.ReportID;
  h.ReportModifiedDate = modified;
  h.ReportCategory = std::move(category);
  h.ReportDescription = description.empty() ? "Formularz " + h.ReportID : std::move(description);
  return h;
}

// The definition built from forms/sources/<reportID>.
inline std::string BuiltDefinition(const std::string& reportID) {
  return std::string(KALVOR_FORMS_DIR) + "/" + reportID + ".oxr";
}

// A small definitions database: countries (table "kraje") and two tax offices (table "us", codes "1471"
// and "0202" with an apostrophe in its name).
inline void WriteDefinitionsDatabase(const std::string& fileName) {
  TSQLiteDatabase db(fileName);
  db.Exec(
      "CREATE TABLE kraje (Nazwa TEXT, Kod TEXT);"
      "INSERT INTO kraje VALUES ('Polska', 'PL'), ('Francja', 'FR'), ('Wyspy Owcze', 'FO'), ('Łotwa', 'LV');"
      "CREATE TABLE us (KodUrzedu TEXT, Nazwa TEXT, KontoCIT TEXT, KontoPIT TEXT, KontoVAT TEXT);"
      "INSERT INTO us VALUES ('1471', 'Urząd Skarbowy Warszawa-Śródmieście', '11 1010 0000', "
      "'22 1010 0000', '33 1010 0000'),"
      "('0202', 'Urząd Skarbowy w O''Bielsku', 'C0202', 'P0202', 'V0202');");
}

// The message boxes a form showed: "caption: text".
struct TRecordingNotifier : IFormNotifier {
  std::vector<std::string> Messages;
  void FormError(const std::string& text, const std::string& caption) override {
    Messages.push_back(caption + ": " + text);
  }
};

// A plain section node of the test database.
class TTestFolder : public TNode {
  OXN_CLASS(TTestFolder, TNode)
};
inline constexpr int32_t kTestFolderClassID = 9801;

class FormsDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterFormNodeClass();
    GetOXNClassInfos().Add(TTestFolder::StaticClass(), kTestFolderClassID);
    FPath = FFolder.File("books.oxn");
    { TStorageTree("books", FPath).SetSaveInterval(0); }
    Open();
    TNode* firma = TNode::CreateAndApply(TTestFolder::StaticClass(), *FTree, "Firma", nullptr);
    FFormsID = TNode::CreateAndApply(TTestFolder::StaticClass(), *FTree, "Forms", firma)->ID();
    FReports.SetFormsFolder(FFolder.File("forms"));
    std::filesystem::create_directories(FFolder.File("forms"));
    FReports.Environment().Notifier = &FNotes;
  }

  void TearDown() override {
    FTree.reset();
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  // Opens the page file in a new node cache (closing the one open).
  void Open() {
    FTree.reset();
    FTree = std::make_unique<TServerDBTree>(FFolder.Path().string());
    FTree->OpenLocalDatabase(FPath);
  }

  // A set of the forms stored in "Forms".
  std::unique_ptr<TNodeSet> FormsSet() { return TNodeSet::CreateChildren(FTree.get(), FFormsID); }

  TTempFolder FFolder;
  std::unique_ptr<TEngineScope> FEngine;
  std::string FPath;
  std::unique_ptr<TServerDBTree> FTree;
  TGUID FFormsID;
  TRecordingNotifier FNotes;
  OXNFormReports FReports;
};

// The books of the domain fixture (a firm "Firma Testowa" with its years and months, the tax office
// "1438", the owner "Jan Kowalski" with a share in the firm; IDs DomainFixtureID) opened in a node cache,
// with the domain registered, and a catalogue of the shipped definitions.
class FormsBooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterDBTypes(nullptr);
    FPath = FFolder.File("books.oxn");
    TDomainFixtureOptions options;
    options.Documents = 12;
    options.Year = 2012;
    WriteDomainFixture(FPath, options);
    FTree = std::make_unique<TServerDBTree>(FFolder.Path().string());
    FTree->OpenLocalDatabase(FPath);
    FReports.SetFormsFolder(KALVOR_FORMS_DIR);
    FReports.ScanReports();
    FReports.Environment().Notifier = &FNotes;
  }

  void TearDown() override {
    FTree.reset();
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  TNode* Node(uint32_t fixtureID) { return FTree->GetNode(DomainFixtureID(fixtureID), false, false); }
  // Edits the node in a set of its parent's children and applies the change.
  void Edit(uint32_t fixtureID, const std::function<void(TNode&)>& change) {
    TNode* node = Node(fixtureID);
    auto set = TNodeSet::CreateChildren(FTree.get(), node->ParentID());
    change(*set->BeginEdit(node->ID()));
    set->ApplyUpdates(true);
  }

  TTempFolder FFolder;
  std::unique_ptr<TEngineScope> FEngine;
  std::string FPath;
  std::unique_ptr<TServerDBTree> FTree;
  TRecordingNotifier FNotes;
  OXNFormReports FReports;
};

}  // namespace kv::test
