/*
 * Tests the data-tree row rules: which value types get a row kind, which nodes become rows, how a
 * typed value is written back, and how a value is shown and read for editing by the row's kind.
 */
#include <gtest/gtest.h>

#include "documents/core/DataTreeRows.h"

namespace kv {
namespace {

TEST(DataTreeRowsTest, RowsByValueTypeForTheRootsChildrenOnly) {
  struct TCase {
    TDataValType Type;
    std::optional<TDataRowKind> Kind;
  } cases[] = {
      {1, TDataRowKind::drInteger}, {10, TDataRowKind::drInteger}, {13, TDataRowKind::drInteger},
      {14, TDataRowKind::drInteger}, {3, TDataRowKind::drFloat},   {4, TDataRowKind::drBoolean},
      {5, TDataRowKind::drCurrency}, {11, TDataRowKind::drDate},   {20, TDataRowKind::drString},
      {2, std::nullopt},             {37, std::nullopt},            {0, std::nullopt},
  };
  // Types with no kind, such as 2, 37 and 0, give nullopt. The streamed type number names a
  // failing case.
  for (const TCase& c : cases) EXPECT_EQ(DataRowKind(c.Type), c.Kind) << int(c.Type);

  TDataTree tree;
  auto* year = new TDataTreeNode(tree.Root(), 1, Variant(int32_t(2024)), "Rok");
  year->SetDescription("Rok podatkowy");
  auto* group = new TDataTreeNode(tree.Root(), 20, Variant("x"), "Grupa");
  group->SetDescription("Grupa");
  new TDataTreeNode(group, 1, Variant(int32_t(1)), "Wnuk");  // grandchildren are not listed
  new TDataTreeNode(tree.Root(), 37, Variant("y"), "Szeroki");  // no editor for this type
  auto* from = new TDataTreeNode(tree.Root(), 11, Variant(45366.0), "Od");
  from->SetDescription("Data od");
  // Only the root's direct children whose type has a kind are listed, so four children yield three
  // rows in creation order.
  std::vector<TDataRow> rows = DataTreeRows(&tree);
  ASSERT_EQ(rows.size(), 3u);
  // The caption comes from the node's description and the path from its name.
  EXPECT_EQ(rows[0].Caption, "Rok podatkowy");
  EXPECT_EQ(rows[0].Path, "Rok");
  EXPECT_EQ(rows[1].Path, "Grupa");
  EXPECT_EQ(rows[2].Kind, TDataRowKind::drDate);
  EXPECT_TRUE(DataTreeRows(nullptr).empty());

  // The text "2025" is converted for the integer node. An unreadable date and an unknown path both
  // return false.
  EXPECT_TRUE(SetDataRowValue(tree, "Rok", Variant("2025")));
  EXPECT_EQ(year->Value().AsDouble(), 2025);
  EXPECT_FALSE(SetDataRowValue(tree, "Od", Variant("nie data")));
  EXPECT_EQ(from->Value().AsDouble(), 45366.0) << "a rejected value leaves the node";
  EXPECT_FALSE(SetDataRowValue(tree, "Brak", Variant(1)));
}

// A row shows its value by the row's kind, whatever kind the value has.
TEST(DataTreeRowsTest, TextsByTheRowsKind) {
  struct TCase {
    TDataRowKind Kind;
    Variant Value;
    const char* Text;
  } cases[] = {
      {TDataRowKind::drDate, Variant(45366.0), "2024-03-15"},
      {TDataRowKind::drDate, Variant(int32_t(45366)), "2024-03-15"},
      {TDataRowKind::drDate, Variant(), ""},
      {TDataRowKind::drFloat, Variant(1.0 / 3), "0,33"},
      {TDataRowKind::drFloat, Variant(int32_t(7)), "7,00"},
      {TDataRowKind::drCurrency, Variant(Currency::FromDouble(1234.5)), "1 234,50"},
      {TDataRowKind::drCurrency, Variant(Currency::FromDouble(-0.5)), "-0,50"},
      {TDataRowKind::drInteger, Variant(int32_t(2024)), "2024"},
      {TDataRowKind::drString, Variant("tekst"), "tekst"},
      {TDataRowKind::drDate, Variant("nie data"), "nie data"},
  };
  // The row's kind picks the format: floats get two decimals after a comma, currency gets a space
  // between thousands, and a date row shows a non-date value as it stands.
  for (const TCase& c : cases) EXPECT_EQ(DataRowText(c.Kind, c.Value), c.Text) << c.Text;
  // The edit value drops the thousands space so the text reads back as a number; strings stay as
  // typed.
  EXPECT_EQ(VarToStr(DataRowEditValue(TDataRowKind::drCurrency, "1 234,50")), "1234,50");
  EXPECT_EQ(VarToStr(DataRowEditValue(TDataRowKind::drString, "a b")), "a b");
}

}  // namespace
}  // namespace kv
