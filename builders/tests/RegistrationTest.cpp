// Every declaration builder class in its registration order under "T" + ReportID + "_Builder", each bound
// to its family's fill, and no base class registered.
#include <gtest/gtest.h>

#include "builders/DeclarationBuilders.h"
#include "builders/OwnerBuilders.h"
#include "builders/PayrollBuilders.h"
#include "builders/VAT7Builders.h"

namespace kv {
namespace {

// Checks four things about declaration builder registration: the registered count, the ReportID
// and class name at each position of DeclarationBuilderNames, that each registered class builds an
// instance of its family's base, and that no base class is registered.
TEST(DeclarationBuilderRegistrationTest, FiftyFiveClassesInTheirOrder) {
  // The 55 ReportIDs in the order DeclarationBuilderNames lists them; KartaWynagrodzen_1 sits at
  // index 20, so the VAT family starts at 21.
  const char* order[] = {
      "PIT4_16",       "PIT4_17",       "PIT4R_1",      "PIT4R_2",      "PIT4R_3",           "PIT4R_3_2",
      "PIT4R_3_3",     "PIT118B_12",    "PIT118B_14",   "PIT11_15",     "PIT11_16",          "PIT11_17",
      "PIT11_17_2",    "PIT11_18",      "PIT11_19",     "PIT40_13",     "PIT40_14",          "PIT40_15",
      "PIT40_16",      "PIT40_17",      "KartaWynagrodzen_1", "VAT7_9_2006", "VAT7K_3_2006", "VAT7_10",
      "VAT7K_4",       "VAT7D_1",       "VAT7_11",      "VAT7K_5",      "VAT7D_2",           "VAT7_11_2",
      "VAT7_12",       "VAT7K_5_2",     "VAT7K_6",      "VAT7D_2_2",    "VAT7D_3",           "PIT5_15",
      "PIT5L_3",       "PIT36_10",      "PIT36L_3",     "PIT36_12",     "PIT36L_4",          "PIT36_14",
      "PIT36_14_2009", "PIT36_16",      "PIT36_17",     "PIT36L_5",     "PIT36L_5_2009",     "PIT36L_6",
      "PIT36L_7",      "PIT28_12_2006", "PIT28_13",     "PIT28_14",     "PIT28_14_2009",     "PIT28_15",
      "PIT28_16"};
  TFormBuilders registry;
  RegisterDeclarationBuilders(registry);
  ASSERT_EQ(registry.Count(), 55);
  ASSERT_EQ(DeclarationBuilderNames().size(), std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) {
    const std::string id = order[i];
    SCOPED_TRACE(id);
    // The class name is derived from the ReportID, e.g. "PIT4_16" gives "TPIT4_16_Builder".
    EXPECT_EQ(DeclarationBuilderNames()[i].ClassName, "T" + id + "_Builder");
    EXPECT_EQ(DeclarationBuilderNames()[i].ReportID, id);
    const TFormBuilderClass* cls = registry.Get("T" + id + "_Builder");
    ASSERT_NE(cls, nullptr);
    // Built without a tree, since only the instance's dynamic type is checked.
    std::unique_ptr<TFormBuilder> b = cls->Create(nullptr);
    auto is = [&](auto* p) { return p != nullptr; };
    bool family = false;
    // The prefixes are chosen so families don't overlap: "PIT4_" with its underscore excludes
    // PIT40 ids, and "PIT11" also catches PIT118B ids, so both share the TPIT118B_12_Builder
    // check.
    if (id.starts_with("PIT4R")) family = is(dynamic_cast<TPIT4R_1_Builder*>(b.get()));
    else if (id.starts_with("PIT4_")) family = is(dynamic_cast<TPIT4_16_Builder*>(b.get()));
    else if (id.starts_with("PIT11")) family = is(dynamic_cast<TPIT118B_12_Builder*>(b.get()));
    else if (id.starts_with("PIT40")) family = is(dynamic_cast<TPIT40_13_Builder*>(b.get()));
    else if (id.starts_with("Karta")) family = is(dynamic_cast<TKartaWynagrodzenBuilder*>(b.get()));
    else if (id.starts_with("VAT")) family = is(dynamic_cast<TVAT7_G1_Builder*>(b.get()));
    else if (id.starts_with("PIT5")) family = is(dynamic_cast<TPIT5_G1_Builder*>(b.get()));
    else if (id.starts_with("PIT36")) family = is(dynamic_cast<TPIT36_Builder*>(b.get()));
    else if (id.starts_with("PIT28")) family = is(dynamic_cast<TPIT28_G1_Builder*>(b.get()));
    // An id matching no prefix leaves family false and fails here.
    EXPECT_TRUE(family);
  }
  // Family bases, including ones used in the casts above, must not be reachable by name.
  for (const char* base : {"TPIT4Builder", "TPIT11Builder", "TPIT40Builder", "TKartaWynagrodzenBuilder",
                           "TPIT5_Builder", "TPIT5_G1_Builder", "TPITRoczny_Builder", "TPIT36_G2_Builder",
                           "TPIT28_G1_Builder", "TPIT36_2007_Builder"})
    EXPECT_EQ(registry.Get(base), nullptr) << base;
}

}  // namespace
}  // namespace kv
