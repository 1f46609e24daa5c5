// The import of reference rows from the definitions database into a workspace's node set.
#include <gtest/gtest.h>

#include "sql/SQLite.h"
#include "workspaces/WorkSpace.h"
#include "workspaces/tests/WorkSpaceFixture.h"

namespace kv::test {
namespace {

// Test workspace whose Import runs the shared definitions import into its "Firmy" node set, with
// TBookFirma as the class of nodes it creates.
class TImportSpace : public TWorkSpace {
  KV_WORKSPACE_CLASS(TImportSpace, false)

 public:
  TImportSpace(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name) {}
  // Returns how many rows changed or created a node: 2 for one changed plus one new row, and 0
  // when every row equals its node.
  int Import(const std::string& table) {
    return ImportFromDefsDatabase(GetNodeSet("Firmy"), table, TBookFirma::StaticClass());
  }

 protected:
  // Import looks up the "Firmy" node set made here, so Open must come before Import.
  void DoOpen(const TGUID& parentID) override { CreateChildrenNodeSet(parentID, "Firmy", &TBookFirma::StaticClass()); }
};

class DefsImportTest : public WorkSpaceFixture {
 protected:
  // "us": firm 1 as stored, firm 2 renamed, and a firm the books do not have.
  void WriteDefs() {
    // The same path the missing-database test points at, so the fake application opens this file
    // only once it exists.
    FDefsPath = (FDir / "program" / "cdb" / "defs.db").string();
    TSQLiteDatabase db(FDefsPath);
    // Lowercase column names still reach FNazwa, FMiejscowosc and FTrafienia, as the first test
    // checks.
    db.Exec("CREATE TABLE us (ID INTEGER, GUID TEXT, NAZWA TEXT, miejscowosc TEXT, Trafienia INTEGER)");
    TSQLQuery insert(db, "INSERT INTO us VALUES (?, ?, ?, ?, ?)");
    // Matches firm 1 as the books store it; its NULL town still counts as equal, so no update
    // follows.
    insert.BindAll(1, GUIDToString(BookID(1)), "Firma 1", Variant::Null(), 0).Execute();
    insert.BindAll(2, GUIDToString(BookID(2)), "Urząd Skarbowy Warszawa-Wola", "Warszawa", 4).Execute();
    // BookID(50) is not in the books, so the import must create it with this GUID.
    insert.BindAll(3, GUIDToString(BookID(50)), "Urząd Skarbowy w Ząbkach", "Ząbki", 0).Execute();
  }
  std::string FDefsPath;
};

TEST_F(DefsImportTest, EqualRowsStayChangedRowsApplyAndNewRowsKeepTheirIDs) {
  WriteDefs();
  App().DefsPath = FDefsPath;
  TServerDBTree& tree = OpenBooks();
  const int32_t version1 = tree.GetNode(BookID(1))->Version();
  const int32_t version2 = tree.GetNode(BookID(2))->Version();
  {
    TImportSpace space(&tree, "us");
    space.Open(kFirmy);
    EXPECT_EQ(space.Import("us"), 2);
    // The definitions database is closed once, after the whole table is read.
    EXPECT_EQ(App().DefsClosed, 1);  // closed after the table
    // The node set holds no pending edits, so the import has already applied its changes itself.
    EXPECT_FALSE(space.GetNodeSet("Firmy")->Modified());
  }
  EXPECT_EQ(tree.GetNode(BookID(1))->Version(), version1);  // untouched
  auto* changed = static_cast<TBookFirma*>(tree.GetNode(BookID(2)));
  // A changed node's version goes up by exactly one.
  EXPECT_EQ(changed->Version(), version2 + 1);
  EXPECT_EQ(changed->FNazwa, "Urząd Skarbowy Warszawa-Wola");
  EXPECT_EQ(changed->FMiejscowosc, "Warszawa");
  EXPECT_EQ(changed->FTrafienia, 4);
  // The books are reopened so the created firm is read back from storage rather than from the old
  // tree.
  FBooks.reset();
  TServerDBTree& again = OpenBooks();
  auto* created = dynamic_cast<TBookFirma*>(again.GetNode(BookID(50)));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->ParentID(), kFirmy);
  EXPECT_EQ(created->FNazwa, "Urząd Skarbowy w Ząbkach");
  EXPECT_EQ(created->FMiejscowosc, "Ząbki");

  // A second import finds everything equal.
  TImportSpace space(&again, "us");
  space.Open(kFirmy);
  // Rerunning against the same table changes nothing.
  EXPECT_EQ(space.Import("us"), 0);
}

// A NULL cell is a value the definitions do not know: what the node holds stays (the user's entry), while
// the cells that are given still apply.
TEST_F(DefsImportTest, ANullCellKeepsWhatTheNodeHolds) {
  TServerDBTree& tree = OpenBooks();
  {
    TNodeSet set(&tree);
    // Both firms get a town and a hit count that the definitions will leave as NULL.
    for (uint32_t n : {1u, 2u}) {
      TNode* firm = set.BeginEdit(BookID(n));
      firm->SetFieldValue("Miejscowosc", Variant(std::string("Kraków")));
      firm->SetFieldValue("Trafienia", Variant(7));
    }
    set.ApplyUpdates(true);
  }
  FDefsPath = (FDir / "program" / "cdb" / "defs.db").string();
  {
    TSQLiteDatabase db(FDefsPath);
    db.Exec("CREATE TABLE us (ID INTEGER, GUID TEXT, Nazwa TEXT, Miejscowosc TEXT, Trafienia INTEGER)");
    TSQLQuery insert(db, "INSERT INTO us VALUES (?, ?, ?, ?, ?)");
    insert.BindAll(1, GUIDToString(BookID(1)), "Firma 1", Variant::Null(), Variant::Null()).Execute();
    insert.BindAll(2, GUIDToString(BookID(2)), "Urząd Skarbowy w Ząbkach", Variant::Null(), 3).Execute();
    insert.BindAll(3, GUIDToString(BookID(50)), "Urząd Skarbowy w Piasecznie", Variant::Null(), Variant::Null())
        .Execute();
  }
  App().DefsPath = FDefsPath;
  const int32_t version1 = tree.GetNode(BookID(1))->Version();
  TImportSpace space(&tree, "us");
  space.Open(kFirmy);
  // The count is firm 2 changed plus firm 50 created.
  EXPECT_EQ(space.Import("us"), 2);  // firm 1 is equal in what the row gives
  auto* kept = static_cast<TBookFirma*>(tree.GetNode(BookID(1)));
  EXPECT_EQ(kept->Version(), version1);
  EXPECT_EQ(kept->FMiejscowosc, "Kraków");
  auto* changed = static_cast<TBookFirma*>(tree.GetNode(BookID(2)));
  EXPECT_EQ(changed->FNazwa, "Urząd Skarbowy w Ząbkach");
  EXPECT_EQ(changed->FMiejscowosc, "Kraków");
  EXPECT_EQ(changed->FTrafienia, 3);
  auto* created = static_cast<TBookFirma*>(tree.GetNode(BookID(50)));
  // On a new node, NULL cells leave the field at its default.
  EXPECT_EQ(created->FMiejscowosc, "");
  EXPECT_EQ(created->FTrafienia, 0);
}

TEST_F(DefsImportTest, AMissingDefinitionsDatabaseIsANoOp) {
  // The fake application opens no database when the file is absent, so the import finds nothing to
  // read.
  App().DefsPath = (FDir / "program" / "cdb" / "defs.db").string();  // not there
  TServerDBTree& tree = OpenBooks();
  TImportSpace space(&tree, "us");
  space.Open(kFirmy);
  EXPECT_EQ(space.Import("us"), 0);
  EXPECT_FALSE(std::filesystem::exists(App().DefsPath));  // not made by the attempt
  // The node set keeps exactly what the books already held.
  EXPECT_EQ(space.GetNodeSet("Firmy")->Count(), 3);
}

TEST_F(DefsImportTest, TheTableNameIsQuotedAndAFailureClosesTheDatabase) {
  WriteDefs();
  App().DefsPath = FDefsPath;
  TServerDBTree& tree = OpenBooks();
  TImportSpace space(&tree, "us");
  space.Open(kFirmy);
  // The whole string is quoted as one table name, which does not exist, so preparing the query
  // throws.
  EXPECT_THROW(space.Import("us; DROP TABLE us"), ESQLError);
  EXPECT_EQ(App().DefsClosed, 1);
  TSQLiteDatabase db(FDefsPath);
  TSQLQuery count(db, "SELECT COUNT(*) FROM us");
  ASSERT_TRUE(count.Open());
  // All three rows remain, so the DROP inside the name never ran.
  EXPECT_EQ(count.AsInt64(0), 3);
}

}  // namespace
}  // namespace kv::test
