// Typed values in filter texts: a quote in a value must not change what the filter selects.
#include <string>

#include "domain/ListFilters.h"
#include "domain/Zadania.h"
#include "domain/tests/DomainTestFixture.h"
#include "nodesets/NodeSetFilters.h"

namespace kv::test {
namespace {

class ListFiltersTest : public DomainTest {};

TEST_F(ListFiltersTest, QuotedValueSelectsOnlyItself) {
  EXPECT_EQ(FilterLiteral("O'Brien"), "'O''Brien'");
  EXPECT_EQ(FilterLiteral(""), "''");
  const char* titles[] = {"O'Brien", "a", "x' or Title <> 'y", "b'", "Kowalski"};
  for (const char* title : titles) Stored<TNote>(nullptr, title, [&](TNote& n) { n.FTitle = title; });

  std::unique_ptr<TNodeSet> set = TNodeSet::CreateRoots(FTree.get());
  set->Filters().SetFilter(&TNote::StaticClass(), "");
  ASSERT_EQ(set->Count(), 5);
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    set->Filters().SetContentFilter("Title = " + FilterLiteral(title));
    ASSERT_EQ(set->Count(), 1);
    EXPECT_EQ(set->GetVisibleNode(0)->GetAnsiString("Title"), title);
  }
  // Pasted as it stands, the same value changes the filter's meaning: every note is selected.
  set->Filters().SetContentFilter("Title = 'x' or Title <> 'y'");
  EXPECT_EQ(set->Count(), 5);
}

}  // namespace
}  // namespace kv::test
