// The domain and the archive and text nodes registered in one process: each of the archive unit's class
// ids is registered once, with the archive unit's class, whichever registers first, and a new company's
// "DocArch" and "Texts" sections are of those classes; with the form nodes too, every id of the domain's
// class table is registered.
#include <gtest/gtest.h>

#include <cstdint>

#include "domain/KV3DBClasses.h"
#include "domain/Klient.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "forms/node/FormNode.h"
#include "forms/tests/FormsFixture.h"
#include "reports/model/ArchiveNodes.h"

namespace kv {
namespace {

struct TArchiveClass {
  int32_t ClassID;
  const OXNClass& (*StaticClass)();
  const char* Name;
};
const TArchiveClass kArchiveClasses[] = {
    {3300, &OXNGraphicsNodes::StaticClass, "OXNGraphicsNodes"},
    {3301, &OXNGraphicsNode::StaticClass, "OXNGraphicsNode"},
    {3310, &OXNTextNodes::StaticClass, "OXNTextNodes"},
    {3311, &OXNTextNode::StaticClass, "OXNTextNode"},
};

void ExpectArchiveClassesOnce() {
  OXNClassInfos& infos = GetOXNClassInfos();
  for (const TArchiveClass& c : kArchiveClasses) {
    EXPECT_EQ(&infos.GetClass(c.ClassID), &c.StaticClass()) << c.Name;
    EXPECT_EQ(&infos.GetClass(c.Name), &c.StaticClass()) << c.Name;
    EXPECT_EQ(infos.GetClassInfo(c.StaticClass(), false).ClassID(), c.ClassID) << c.Name;
  }
  // The domain's table keeps the ids, without a class of its own.
  for (const TDomainClass& c : DomainClasses())
    for (const TArchiveClass& a : kArchiveClasses)
      if (c.ClassID == a.ClassID) {
        EXPECT_EQ(c.StaticClass, nullptr) << a.Name;
      }
}

TEST(DomainArchiveClassesTest, ArchiveClassIdsAreRegisteredOnceByTheArchiveUnit) {
  {
    TEngineScope engine;
    RegisterDBTypes(nullptr);
    const int domainOnly = GetOXNClassInfos().Count();
    RegisterArchiveNodeClasses();
    EXPECT_EQ(GetOXNClassInfos().Count(), domainOnly + 4);
    ExpectArchiveClassesOnce();
  }
  TEngineScope engine;
  RegisterArchiveNodeClasses();
  ASSERT_NO_THROW(RegisterDBTypes(nullptr));
  ExpectArchiveClassesOnce();
}

// With the domain, the form nodes and the archive registered, every class id of the domain's table names a
// registered class of the table's name.
TEST(DomainArchiveClassesTest, EveryClassIdOfTheDomainTableIsRegistered) {
  TEngineScope engine;
  RegisterDBTypes(nullptr);
  RegisterFormNodeClass();
  RegisterArchiveNodeClasses();
  for (const TDomainClass& c : DomainClasses()) {
    const OXNClassInfo* info = GetOXNClassInfos().FindClassInfo(c.ClassID);
    ASSERT_NE(info, nullptr) << c.ClassID << " " << c.Name;
    EXPECT_EQ(info->ClassName(), c.Name) << c.ClassID;
  }
}

class DomainArchiveSectionsTest : public test::FormsBooksTest {};

TEST_F(DomainArchiveSectionsTest, ANewCompanysArchiveAndTextSectionsAreTheArchiveUnitsNodes) {
  RegisterArchiveNodeClasses();
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateRoots(FTree.get());
  const TGUID id = TNode::New<TKlient>(*set, nullptr, "Nowa", nullptr)->ID();
  set->ApplyUpdates(true);
  TNode* company = FTree->GetNode(id, false, false);
  TNode* archive = FTree->GetNode(company, "DocArch", false, true);
  TNode* texts = FTree->GetNode(company, "Texts", false, true);
  ASSERT_NE(archive, nullptr);
  ASSERT_NE(texts, nullptr);
  EXPECT_NE(dynamic_cast<OXNGraphicsNodes*>(archive), nullptr);
  EXPECT_NE(dynamic_cast<OXNTextNodes*>(texts), nullptr);
  EXPECT_EQ(archive->GetNodeDescription(), "Archiwum");
  EXPECT_EQ(texts->GetNodeDescription(), "Dokumenty tekstowe");
}

}  // namespace
}  // namespace kv
