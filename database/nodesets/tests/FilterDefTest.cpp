// Filter definitions: the model, and the stored state read back by ID into a freshly built definition.
#include <gtest/gtest.h>

#include "nodesets/FilterDef.h"

namespace kv {
namespace {

constexpr uint8_t kInteger = 1, kBoolean = 4, kDate = 11;

// The definition a list workspace builds: captions, tags, defaults and choices come from here.
void Build(TFilterDef& def, bool reversed = false) {
  auto rok = [&] {
    TFilterDefItem& i = def.AddItem("Rok", "Rok podatkowy");
    i.AddValue("Rok", "Rok", Variant(int32_t{2024}), kInteger).AddComboItem("2024");
    i.SetTag(11);
  };
  auto daty = [&] {
    TFilterDefItem& i = def.AddItem("Daty", "Okres");
    i.AddValue("Od", "Od", Variant::Date(45292), kDate);
    i.AddValue("Do", "Do", Variant::Date(45657), kDate).SetTag(22);
  };
  auto opis = [&] {
    TFilterDefItem& i = def.AddItem("Opis", "Opis zawiera");
    i.AddValue("Tekst", "Tekst", Variant(""), kFilterTextType);
    i.AddValue("Wielkosc", "Wielkość liter", Variant(false), kBoolean);
  };
  if (reversed) {
    opis(), daty(), rok();
  } else {
    rok(), daty(), opis();
  }
}

void Choose(TFilterDef& def) {
  def.SetEnabled(true);
  def.GetItem("Rok")->SetEnabled(true);
  def.GetItem("Rok")->GetValue("Rok")->SetValue(Variant(int32_t{2023}));
  def.GetItem("Daty")->GetValue("Do")->SetValue(Variant::Date(45000.5));
  def.GetItem("Opis")->SetEnabled(true);
  def.GetItem("Opis")->GetValue("Tekst")->SetValue(Variant("Łódź"));
  def.GetItem("Opis")->GetValue("Wielkosc")->SetValue(Variant(true));
}

std::vector<uint8_t> Saved(const TFilterDef& def) {
  TMemoryStream m;
  def.Save(m);
  return m.Bytes();
}

TEST(TFilterDef, EmptyDefinitionSavesAsFiveBytes) {
  TFilterDef def;
  EXPECT_EQ(Saved(def), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  def.SetEnabled(true);
  EXPECT_EQ(Saved(def), (std::vector<uint8_t>{1, 0, 0, 0, 0}));
  EXPECT_FALSE(def.IsFiltered());
}

TEST(TFilterDef, StreamLayout) {
  TFilterDef def;
  def.SetEnabled(true);
  TFilterDefItem& a = def.AddItem("A", "Caption not stored");
  a.SetEnabled(true);
  a.AddValue("v", "", Variant(int32_t{7}), kInteger);
  a.AddValue("t", "", Variant("ż"), kFilterTextType);
  const std::vector<uint8_t> expected = {
      1, 1, 0, 0, 0,                                     // enabled, one item
      1, 0, 0, 0, 'A', 1, 2, 0, 0, 0,                    // ID "A", enabled, two values
      1, 0, 0, 0, 'v', 3, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0,  // varInteger 7
      1, 0, 0, 0, 't', 1, 0, 0, 0, 0xBF,                 // the text in code page 1250
  };
  EXPECT_EQ(Saved(def), expected);
}

TEST(TFilterDef, StateIsRestoredByIDIntoAFreshDefinition) {
  TFilterDef source;
  Build(source);
  Choose(source);
  TMemoryStream m;
  source.Save(m);
  m.WriteValue<uint32_t>(0xDEADBEEF);  // what follows the state stays for the next reader

  TFilterDef fresh;
  Build(fresh, true);  // the items in another order
  m.SetPosition(0);
  ASSERT_TRUE(fresh.Load(m));
  EXPECT_EQ(m.Position(), m.Size() - 4);
  EXPECT_TRUE(fresh.IsFiltered());
  EXPECT_TRUE(fresh.GetItem("Rok")->Enabled());
  EXPECT_FALSE(fresh.GetItem("Daty")->Enabled());
  EXPECT_EQ(fresh.GetItem("Rok")->GetValue("Rok")->Value().AsInteger(), 2023);
  EXPECT_EQ(fresh.GetItem("Daty")->GetValue("Od")->Value().AsDouble(), 45292);
  EXPECT_EQ(fresh.GetItem("Daty")->GetValue("Do")->Value().AsDouble(), 45000.5);
  EXPECT_EQ(fresh.GetItem("Daty")->GetValue("Do")->Value().VType(), varDate);
  EXPECT_EQ(fresh.GetItem("Opis")->GetValue("Tekst")->Value().AsString(), "Łódź");
  EXPECT_TRUE(fresh.GetItem("Opis")->GetValue("Wielkosc")->Value().AsBoolean());
  // What is not state stays as the workspace built it.
  EXPECT_EQ(fresh.GetItem("Rok")->Caption(), "Rok podatkowy");
  EXPECT_EQ(fresh.GetItem("Rok")->GetValue("Rok")->ComboItemsCount(), 1);
  EXPECT_EQ(fresh.GetItemByTag(11), fresh.GetItem("Rok"));
  EXPECT_EQ(fresh.GetValueByTag(22), fresh.GetItem("Daty")->GetValue("Do"));
  EXPECT_EQ(fresh.GetItem("Rok")->GetValue("Rok")->DefaultValue().AsInteger(), 2024);
}

// A stored item the definition no longer has (non-text values only), and a stored text value an item no
// longer has: the text value was read as 16 bytes, which put the rest of the stream out of step.
TEST(TFilterDef, StoredItemsAndValuesTheDefinitionNoLongerHasAreSkipped) {
  for (const char* removedText : {"", "abc", "abcdefghijkl", "a much longer text than an image"}) {
    SCOPED_TRACE(removedText);
    TFilterDef older;  // an earlier version of the workspace's definition
    TFilterDefItem& stary = older.AddItem("Stary", "");
    stary.AddValue("x", "", Variant(int64_t{5}), kInteger);
    stary.AddValue("y", "", Variant::Date(1), kDate);
    TFilterDefItem& rok = older.AddItem("Rok", "");
    rok.SetEnabled(true);
    rok.AddValue("Rok", "", Variant(int32_t{2023}), kInteger);
    TFilterDefItem& opis = older.AddItem("Opis", "");
    opis.SetEnabled(true);
    opis.AddValue("Usuniety", "", Variant(removedText), kFilterTextType);
    opis.AddValue("Tekst", "", Variant("Łódź"), kFilterTextType);
    opis.AddValue("Wielkosc", "", Variant(true), kBoolean);
    TMemoryStream m;
    older.Save(m);
    m.SetPosition(0);
    TFilterDef fresh;
    Build(fresh);
    ASSERT_TRUE(fresh.Load(m));
    EXPECT_EQ(m.Position(), m.Size());
    EXPECT_TRUE(fresh.GetItem("Rok")->Enabled());
    EXPECT_EQ(fresh.GetItem("Rok")->GetValue("Rok")->Value().AsInteger(), 2023);
    EXPECT_TRUE(fresh.GetItem("Opis")->Enabled());
    EXPECT_EQ(fresh.GetItem("Opis")->GetValue("Tekst")->Value().AsString(), "Łódź");
    EXPECT_TRUE(fresh.GetItem("Opis")->GetValue("Wielkosc")->Value().AsBoolean());
    EXPECT_EQ(fresh.GetItem("Daty")->GetValue("Od")->Value().AsDouble(), 45292);
  }
}

TEST(TFilterDef, DamagedStreamIsRejectedAndTheBuiltDefinitionKept) {
  TFilterDef source;
  Build(source);
  Choose(source);
  const std::vector<uint8_t> good = Saved(source);
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t n = 0; n < good.size(); ++n) damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  auto with = [&](size_t at, uint8_t byte) {
    std::vector<uint8_t> b = good;
    b[at] = byte;
    damaged.push_back(b);
  };
  with(0, 2);              // the enabled flag is 0 or 1
  with(4, 0x80);           // a negative item count
  with(1, 200);            // more items than there are bytes for
  with(5, 0xFF);           // a text longer than the stream
  with(5 + 4 + 3, 7);      // an item's enabled flag
  with(5 + 4 + 3 + 1 + 3, 0x7F);  // a value count beyond the bytes
  with(5 + 4 + 3 + 1 + 4 + 4 + 3, 0x42);  // an image of no known kind
  for (const auto& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    TFilterDef fresh;
    Build(fresh);
    TMemoryStream m(bytes);
    EXPECT_FALSE(fresh.Load(m));
    EXPECT_EQ(m.Position(), 0);
    EXPECT_FALSE(fresh.Enabled());
    EXPECT_FALSE(fresh.GetItem("Rok")->Enabled());
    EXPECT_EQ(fresh.GetItem("Rok")->GetValue("Rok")->Value().AsInteger(), 2024);
    EXPECT_EQ(fresh.GetItem("Opis")->GetValue("Tekst")->Value().AsString(), "");
  }
}

TEST(TFilterDef, AssignClearAndIsFiltered) {
  TFilterDef a;
  Build(a);
  Choose(a);
  a.GetItem("Rok")->SetIsRadioGroup(true);
  TFilterDef b;
  b.Assign(a);
  EXPECT_EQ(Saved(b), Saved(a));
  EXPECT_TRUE(b.GetItem("Rok")->IsRadioGroup());
  EXPECT_EQ(b.GetItem("Rok")->Caption(), "Rok podatkowy");
  EXPECT_EQ(b.GetItem("Rok")->GetValue("Rok")->Parent(), b.GetItem("Rok"));
  EXPECT_EQ(b.GetItem("Rok")->GetValue("Rok")->ComboItems()[0], "2024");
  EXPECT_EQ(b.GetItem("Rok")->Tag(), 0);  // tags belong to the panel that shows the item
  b.GetItem("Rok")->SetEnabled(false);
  b.GetItem("Opis")->SetEnabled(false);
  EXPECT_FALSE(b.IsFiltered());  // enabled, with every item off
  b.GetItem("Opis")->Clear();
  EXPECT_EQ(b.GetItem(2).ID(), "");
  EXPECT_EQ(b.GetItem(2).Count(), 0);
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_FALSE(b.Enabled());
  EXPECT_EQ(a.GetItem("nothing"), nullptr);
  EXPECT_THROW(a.GetItem(3), EListError);
}

}  // namespace
}  // namespace kv
