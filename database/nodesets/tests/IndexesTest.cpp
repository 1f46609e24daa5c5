// Indexes of a node set: field lists, orders (Polish collation, case and locale options, descending),
// unique indexes, upkeep on add/delete/update against a full re-sort, searches, the collection's rules
// and the counted class list. The node set is a fake over a vector of test nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/Text.h"
#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/Indexes.h"

namespace kv {
namespace {

using test::ErrorOf;

enum class TIdxRodzaj : uint16_t { rzA, rzB, rzC };

// Test node class whose declared fields cover what the index tests compare: text, integers, a
// date, an amount, an enum, a node reference, and a GUID collection that cannot be sorted. SetUp
// registers its class info, and TFakeNodeSet::Add builds only this class.
class TMiasto : public TNode {
  OXN_CLASS(TMiasto, TNode)

 public:
  std::string FNazwa;
  int32_t FRok = 0;
  int32_t FMiesiac = 0;
  TDate FData = 0;
  Currency FKwota;
  TIdxRodzaj FRodzaj = TIdxRodzaj::rzA;
  // Reference field. The value test loads its ID directly with LoadID. There, the node that never
  // got a reference sorts before both nodes that did.
  OXNNodeRef FRef{this};
  // A GUID collection. An index over it raises the unsupported-type error, but only once two nodes
  // actually have to be compared.
  TGUIDCollection FLista{this};

  // Declaration order fixes each field's index in the class info, and the field-list test reads
  // those indexes back through GetFieldDefIndex. TKrotki repeats the first declaration, alias
  // included, so the two classes agree on that field only.
  static void DeclareProperties(OXNProperties<TMiasto>& p) {
    p.Member("Nazwa", &TMiasto::FNazwa).Alias("N");
    p.Member("Rok", &TMiasto::FRok);
    p.Member("Miesiac", &TMiasto::FMiesiac);
    p.Member("Data", &TMiasto::FData).As("TDate");
    p.Member("Kwota", &TMiasto::FKwota);
    // Ties the field to the enum type of the same name. SetUp adds that enum before it registers
    // any class info.
    p.Member("Rodzaj", &TMiasto::FRodzaj).As("TIdxRodzaj");
    p.Member("Ref", &TMiasto::FRef);
    p.Member("Lista", &TMiasto::FLista);
  }
};

// A node of another class whose field table differs from TMiasto's.
class TInny : public TNode {
  OXN_CLASS(TInny, TNode)

 public:
  // Same name as TMiasto's text field but a double. CompareRecords therefore refuses to compare a
  // TInny with a TMiasto, whether against a node or against a key.
  double FNazwa = 0;
  static void DeclareProperties(OXNProperties<TInny>& p) { p.Member("Nazwa", &TInny::FNazwa); }
};

// Shares TMiasto's first field (same position, name and type) and nothing after it.
class TKrotki : public TNode {
  OXN_CLASS(TKrotki, TNode)

 public:
  std::string FNazwa;
  static void DeclareProperties(OXNProperties<TKrotki>& p) { p.Member("Nazwa", &TKrotki::FNazwa).Alias("N"); }
};

// Its text comes from a getter, not from a member the index could read in place.
class TWyliczany : public TNode {
  OXN_CLASS(TWyliczany, TNode)

 public:
  std::string FRdzen;
  std::string GetNazwa() const { return FRdzen + "!"; }
  // Declared with a getter and no member, so an index must call GetNazwa for every comparison. The
  // getter test expects the same collation as for stored text.
  static void DeclareProperties(OXNProperties<TWyliczany>& p) { p.Property("Nazwa", &TWyliczany::GetNazwa); }
};

// The node set as the indexes see it: a list of held nodes (all visible) and a log of the hooks.
class TFakeNodeSet : public IIndexedNodeSet {
 public:
  // Each fake set gets its own index collection. A fresh collection already holds the node order
  // index, which is why counts start at 1 in the tests that refuse an index.
  explicit TFakeNodeSet(const OXNClassInfo* classInfo) : FClassInfo(classInfo) {
    FIndexes = std::make_unique<TIndexes>(*this);
  }

  // Held and visible; the indexes are told unless Silent.
  TMiasto& Add(std::string nazwa, int32_t rok = 0, int32_t miesiac = 0, bool silent = false) {
    // Nodes are created here and owned by the fake set. The returned reference stays valid after
    // Remove, because FOwned keeps the node.
    auto node = std::make_unique<TMiasto>();
    node->SetID(NewGuid());
    node->FNazwa = std::move(nazwa);
    node->FRok = rok;
    node->FMiesiac = miesiac;
    TMiasto& n = *node;
    // Hold comes before NodeAdded, so the node is already in FByID and FList when the indexes hear
    // of it and look it up by ID.
    Hold(std::move(node));
    // Silent additions let a test add many nodes before an index exists, or set fields first and
    // tell the indexes afterwards, as ChangedNodesAreFoundByTheValueTheyWerePlacedBy does.
    if (!silent) FIndexes->NodeAdded(n);
    return n;
  }
  // Makes a node held and visible without telling any index. An index created afterwards picks it
  // up from the node list, as the TKrotki and TWyliczany tests rely on.
  void Hold(std::unique_ptr<TNode> node) {
    FByID[node->ID()] = node.get();
    FList.push_back(node.get());
    FOwned.push_back(std::move(node));
  }
  // NodeDeleted runs while the node is still listed and can be found by ID, so the indexes can
  // still read it and look it up. The node itself stays in FOwned.
  void Remove(TNode& node) {
    FIndexes->NodeDeleted(node);
    FList.erase(std::find(FList.begin(), FList.end(), &node));
    FByID.erase(node.ID());
  }

  // Every index-to-node lookup in these tests goes through here. An ID the set no longer holds
  // raises instead of returning a stale node.
  TNode& GetIndexedNode(const TGUID& id) override {
    auto it = FByID.find(id);
    if (it == FByID.end()) throw OXNException("TNodeSet.Get: obiekt nie istnieje.");
    return *it->second;
  }
  // Together with NodeListItem this is the set's own order. The node order index and the unsorted
  // indexes follow it, as "b,a" for nodes added b then a shows. The position is not checked.
  int NodeListCount() override { return static_cast<int>(FList.size()); }
  TNode& NodeListItem(int position) override { return *FList[static_cast<size_t>(position)]; }
  const OXNClassInfo* IndexClassInfo() override { return FClassInfo; }
  // The single locale the fake set reports. The text-order expectations below are written for it.
  uint32_t LocaleID() override { return 1045; }
  TIndexes& Indexes() override { return *FIndexes; }
  TIndex* CurIndex() override { return FCur; }
  // Logs every switch of the current index. Tests that only want a current index set FCur
  // directly, so the log stays free of this entry.
  void SetCurIndex(TIndex* index) override {
    FCur = index;
    Log.push_back("SetCurIndex " + (index ? index->Name() : std::string("nil")));
  }
  // This hook and the three after it only log. ChangesOfTheCurrentIndexResynchroniseTheNodeSet
  // checks the exact sequence the indexes call them in.
  void MarkForResync() override { Log.push_back("MarkForResync"); }
  void SynchronizeCurrentNode() override { Log.push_back("Sync"); }
  void ResyncDataSets() override { Log.push_back("DataSets"); }
  void SendIndexChangedRefresh() override { Log.push_back("Refresh"); }

  const OXNClassInfo* FClassInfo;
  std::unique_ptr<TIndexes> FIndexes;
  TIndex* FCur = nullptr;
  // Owns every node ever held, removed ones included, so references handed out by Add stay valid
  // for the set's life.
  std::vector<std::unique_ptr<TNode>> FOwned;
  // Visible nodes in insertion order. Remove erases from it, which shifts later positions, and the
  // random tests pick nodes by position here.
  std::vector<TNode*> FList;
  // ID lookup behind GetIndexedNode, ordered by GuidLess.
  std::map<TGUID, TNode*, GuidLess> FByID;
  std::vector<std::string> Log;
};

class IndexesTest : public ::testing::Test {
 protected:
  // The enum is registered before any class info, since TMiasto's Rodzaj field is declared as that
  // enum type. FInfo is kept for the parser tests and for extra fake sets.
  void SetUp() override {
    GetOXNTypes().AddEnum("TIdxRodzaj", {"rzA", "rzB", "rzC"});
    FInfo = &GetOXNClassInfos().Add(TMiasto::StaticClass(), 9101);
    GetOXNClassInfos().Add(TInny::StaticClass(), 9102);
    GetOXNClassInfos().Add(TKrotki::StaticClass(), 9103);
    GetOXNClassInfos().Add(TWyliczany::StaticClass(), 9104);
    FSet = std::make_unique<TFakeNodeSet>(FInfo);
  }
  // Drops the set, with its nodes and indexes, while the engine scope FEngine is still alive.
  void TearDown() override { FSet.reset(); }

  // Creates the index and registers it in FSet's collection, which owns it; the reference points
  // into that collection. Tests that make more than one index pass distinct names.
  TIndex& Make(const std::string& fields, bool unsorted = false, bool unique = false,
               const std::string& name = "Idx") {
    return TIndex::Create(*FSet, name, fields, unsorted, unique);
  }
  // Comma-joined FNazwa values in index order. It assumes every indexed node is a TMiasto.
  std::string Names(const TIndex& index) {
    std::string out;
    for (const TGUID& id : index.Nodes()) {
      if (!out.empty()) out += ",";
      out += static_cast<TMiasto&>(FSet->GetIndexedNode(id)).FNazwa;
    }
    return out;
  }
  TMiasto& At(const TIndex& index, int position) {
    return static_cast<TMiasto&>(FSet->GetIndexedNode(index.NodeID(position)));
  }

  // Declared before FSet, so it is destroyed after it.
  TEngineScope FEngine;
  OXNClassInfo* FInfo = nullptr;
  std::unique_ptr<TFakeNodeSet> FSet;
};

// ---- field lists ----------------------------------------------------------------------------------------

TEST_F(IndexesTest, FieldListsParseNamesOptionsIndexesAndTypes) {
  struct TCase {
    const char* Fields;
    // For example "Rok 3 1 D--" would read as field Rok, field index 3, type code 1, descending,
    // case counted, locale used.
    std::vector<std::string> Expected;  // "Name index type D C L" per field
  };
  auto fmt = [&](const TOrderField& f) {
    return f.FieldName + " " + std::to_string(f.FieldIndex) + " " + std::to_string(f.FieldType) + " " +
           (f.Descending ? "D" : "-") + (f.CaseInsensitive ? "C" : "-") + (f.IgnoreLocale ? "L" : "-");
  };
  auto idx = [&](const char* name) { return std::to_string(FInfo->GetFieldDefIndex(name)); };
  // Cases trace the parser's rules. Option letters may be lower case and in any order ("LdC" gives
  // DCL). Unknown letters are ignored (":xDq" gives only D). An empty option part or a trailing
  // ';' adds nothing. Surrounding spaces are trimmed. An empty list gives no fields.
  const TCase cases[] = {
      {"Rok:D; Miesiac:D; CreationDateTime:D",
       {"Rok " + idx("Rok") + " 1 D--", "Miesiac " + idx("Miesiac") + " 1 D--",
        "CreationDateTime " + idx("CreationDateTime") + " 7 D--"}},
      {"Nazwa", {"Nazwa " + idx("Nazwa") + " 20 ---"}},
      {"  Nazwa:cl ;Kwota", {"Nazwa " + idx("Nazwa") + " 20 -CL", "Kwota " + idx("Kwota") + " 5 ---"}},
      {"Nazwa:xDq;Data:", {"Nazwa " + idx("Nazwa") + " 20 D--", "Data " + idx("Data") + " 11 ---"}},
      {"Rodzaj:LdC;", {"Rodzaj " + idx("Rodzaj") + " 36 DCL"}},
      {"Ref", {"Ref " + idx("Ref") + " 6 ---"}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    TOrderFieldArray parsed;
    // "I" is only the index name the parser would quote in an error.
    ParseIndexFields("I", c.Fields, FInfo, parsed);
    std::vector<std::string> got;
    for (const TOrderField& f : parsed) got.push_back(fmt(f));
    EXPECT_EQ(got, c.Expected) << c.Fields;
  }
}

TEST_F(IndexesTest, ExtractFieldNameTrimsAndMovesPastTheSeparator) {
  // Worked positions: after the leading space, "Rok:D" runs to index 5, a space follows, and the
  // ';' sits at index 7. The first call therefore leaves pos at 8, just past the separator.
  const std::string list = " Rok:D ; Miesiac;Nazwa ";
  size_t pos = 0;
  EXPECT_EQ(OXN::ExtractFieldName(list, pos), "Rok:D");
  EXPECT_EQ(pos, 8u);
  EXPECT_EQ(OXN::ExtractFieldName(list, pos), "Miesiac");
  EXPECT_EQ(OXN::ExtractFieldName(list, pos), "Nazwa");
  // The last name has no ';' after it, so the final call trims the trailing space and moves pos to
  // the end of the list.
  EXPECT_EQ(pos, list.size());
}

TEST_F(IndexesTest, AnIndexOverAMissingFieldOrWithoutAClassIsRefusedAndNotRegistered) {
  FSet->Add("Lublin");
  EXPECT_EQ(ErrorOf([&] { Make("Rok; Brak:D", false, false, "ByBrak"); }),
            "TIndex.Create: indeks ByBrak, pole Brak nie istnieje w klasie TMiasto.");
  // The refused index is not left in the collection, so only the node order index counts.
  EXPECT_EQ(FSet->Indexes().Count(), 1);

  // A set with no class info can check no field name, so any sorted index with fields is refused.
  TFakeNodeSet bare(nullptr);
  EXPECT_EQ(ErrorOf([&] { TIndex::Create(bare, "ByRok", "Rok", false, false); }),
            "TIndex.Create: indeks ByRok, pole Rok: nodeset nie ma określonej klasy.");
  EXPECT_EQ(bare.Indexes().Count(), 1);
  // An unsorted index without fields needs no class.
  EXPECT_NO_THROW(TIndex::Create(bare, "Kolejnosc", "", true, false));
}

// ---- orders -----------------------------------------------------------------------------------------------

TEST_F(IndexesTest, DescendingFieldsListTheLatestYearAndWithinItTheLatestMonthFirst) {
  FSet->Add("a", 2023, 5);
  FSet->Add("b", 2024, 1);
  FSet->Add("c", 2023, 12);
  FSet->Add("d", 2024, 3);
  FSet->Add("e", 2022, 7);
  TIndex& index = Make("Rok:D; Miesiac:D");
  // Rok descending puts 2024 (b, d) before 2023 (a, c) before 2022 (e). Within each year Miesiac
  // descending orders d(3) before b(1) and c(12) before a(5).
  EXPECT_EQ(Names(index), "d,b,c,a,e");
  EXPECT_TRUE(index.IsOrdered());
  // Rok ascending with Miesiac descending: e from 2022, then c(12) and a(5) from 2023, then d(3)
  // and b(1) from 2024.
  EXPECT_EQ(Names(Make("Rok; Miesiac:D", false, false, "Mixed")), "e,c,a,d,b");
}

TEST_F(IndexesTest, TextOrderFollowsPolishCollationAndTheCaseAndLocaleOptions) {
  for (const char* n : {"Mława", "Łódź", "Zamość", "Lublin", "Ełk", "Elbląg"}) FSet->Add(n);
  // Collation puts "l" before "ł" and "L" before "Ł", so Elbląg precedes Ełk and Lublin precedes
  // Łódź.
  EXPECT_EQ(Names(Make("Nazwa", false, false, "Pl")), "Elbląg,Ełk,Lublin,Łódź,Mława,Zamość");
  EXPECT_EQ(Names(Make("Nazwa:D", false, false, "PlDesc")), "Zamość,Mława,Łódź,Lublin,Ełk,Elbląg");

  // A second set holds case variants of the same letters. Its indexes are built from its own
  // nodes, not FSet's.
  TFakeNodeSet cases(FInfo);
  for (const char* n : {"zebra", "łza", "Lato", "Zebra", "apple"}) cases.Add(n);
  auto names = [&](const TIndex& index) {
    std::string out;
    for (const TGUID& id : index.Nodes())
      out += (out.empty() ? "" : ",") + static_cast<TMiasto&>(cases.GetIndexedNode(id)).FNazwa;
    return out;
  };
  // Locale, case counted: lower case before upper case of the same letter.
  EXPECT_EQ(names(TIndex::Create(cases, "S", "Nazwa", false, false)), "apple,Lato,łza,zebra,Zebra");
  // Ignoring locale: code page 1250 codes; with C the ASCII letters fold, "ł" (0xB3) stays after "Z".
  EXPECT_EQ(names(TIndex::Create(cases, "L", "Nazwa:L", false, false)), "Lato,Zebra,apple,zebra,łza");
  // With C the two zebras compare equal, so their relative order is not pinned; only the ends of
  // the list are checked.
  TIndex& cl = TIndex::Create(cases, "CL", "Nazwa:CL", false, false);
  EXPECT_EQ(names(cl).substr(0, 11), "apple,Lato,");
  EXPECT_EQ(names(cl).substr(names(cl).size() - 5), ",łza");
  // Case-insensitive with the locale: "zebra" and "Zebra" compare equal.
  TIndex& ci = TIndex::Create(cases, "C", "Nazwa:C", false, false);
  EXPECT_EQ(names(ci).rfind("apple,Lato,łza,", 0), 0u);
  // Positions 3 and 4 hold zebra and Zebra in either order, and they compare equal. Position 5
  // below is one past the last of five nodes.
  EXPECT_EQ(ci.CompareNodes(3, 4), 0);
  EXPECT_EQ(ErrorOf([&] { ci.CompareNodes(0, 5); }), "TIndex.CompareNodes: index out of bouns.");
}

TEST_F(IndexesTest, NumericDateCurrencyEnumAndReferenceFieldsCompareByTheirValues) {
  const TGUID low = StringToGUID("{00000000-0000-0000-0000-000000000001}");
  const TGUID high = StringToGUID("{7FFFFFFF-0000-0000-0000-000000000000}");
  TMiasto& a = FSet->Add("a", -5);
  a.FData = 45000;
  a.FKwota = Currency::FromScaled(-1);
  a.FRodzaj = TIdxRodzaj::rzC;
  a.FRef.LoadID(high);
  TMiasto& b = FSet->Add("b", 3);
  b.FData = 44000.5;
  b.FKwota = Currency::FromScaled(20000);
  b.FRodzaj = TIdxRodzaj::rzA;
  b.FRef.LoadID(low);
  TMiasto& c = FSet->Add("c", 0);
  c.FData = 44000.25;
  c.FKwota = Currency::FromScaled(19999);
  c.FRodzaj = TIdxRodzaj::rzB;
  // Rok is signed: a -5, c 0, b 3.
  EXPECT_EQ(Names(Make("Rok", false, false, "R")), "a,c,b");
  // Fractions count: c 44000.25 < b 44000.5 < a 45000.
  EXPECT_EQ(Names(Make("Data", false, false, "D")), "c,b,a");
  // Amounts compare by their scaled values: a -1 < c 19999 < b 20000.
  EXPECT_EQ(Names(Make("Kwota", false, false, "K")), "a,c,b");
  // Enum values compare in declaration order: b rzA, c rzB, a rzC.
  EXPECT_EQ(Names(Make("Rodzaj", false, false, "E")), "b,c,a");
  // c never had its reference loaded and sorts first. b, loaded with the low ID, precedes a,
  // loaded with the high one.
  EXPECT_EQ(Names(Make("Ref", false, false, "G")), "c,b,a");
  EXPECT_EQ(ErrorOf([&] { Make("Lista", false, false, "L"); }),
            "TIndex.CompareField: can't compare fields, unsupported field type.");
  // The index whose sort failed is not kept in the collection.
  EXPECT_EQ(FSet->Indexes().Get("L"), nullptr);
}

TEST_F(IndexesTest, ANodeLackingALaterFieldSortsUntilATieNeedsThatField) {
  FSet->Add("a", 1);
  FSet->Add("c", 3);
  auto shorter = std::make_unique<TKrotki>();
  shorter->SetID(NewGuid());
  shorter->FNazwa = "b";
  TKrotki& b = *shorter;
  // Only held, not announced, so the index made next reads all three nodes from the node list.
  FSet->Hold(std::move(shorter));
  // Nazwa decides every pair, so Rok, which TKrotki lacks, is never compared.
  TIndex& index = Make("Nazwa; Rok", false, false, "NR");
  EXPECT_EQ(index.Count(), 3);
  // The TKrotki node, named "b", lands between "a" and "c".
  EXPECT_EQ(&FSet->GetIndexedNode(index.NodeID(1)), &b);
  // A tie on Nazwa needs Rok: the sort raises and the array keeps its order.
  b.FNazwa = "c";
  // Snapshot of the order, so the failing ReSort can be shown to leave the array untouched.
  const std::vector<TGUID> before = index.Nodes().ToArray();
  EXPECT_EQ(ErrorOf([&] { index.ReSort(); }), "TIndex.CompareRecords: incompatibile field defs.");
  EXPECT_EQ(index.Nodes().ToArray(), before);
  // Unsortable types raise only when reached as well: a single node is never compared.
  TFakeNodeSet one(FInfo);
  one.Add("x");
  EXPECT_EQ(TIndex::Create(one, "L", "Lista", false, false).Count(), 1);
}

TEST_F(IndexesTest, TextsFromGettersSortLikeTextsReadInPlace) {
  // This set's class info is TWyliczany's, so its indexes resolve Nazwa to the getter property.
  OXNClassInfo& info = GetOXNClassInfos().GetClassInfo(TWyliczany::StaticClass(), false);
  TFakeNodeSet set(&info);
  for (const char* n : {"Żary", "Ełk", "Łódź", "Elbląg", "Zabrze", "Lublin"}) {
    auto node = std::make_unique<TWyliczany>();
    node->SetID(NewGuid());
    node->FRdzen = n;
    set.Hold(std::move(node));
  }
  auto names = [&](const TIndex& index) {
    std::string out;
    for (const TGUID& id : index.Nodes()) out += set.GetIndexedNode(id).GetAnsiString("Nazwa") + " ";
    return out;
  };
  TIndex& index = TIndex::Create(set, "N", "Nazwa", false, false);
  EXPECT_EQ(names(index), "Elbląg! Ełk! Lublin! Łódź! Zabrze! Żary! ");
  // By code page 1250 codes "Z" (0x5A) comes before "Ł" (0xA3).
  EXPECT_EQ(names(TIndex::Create(set, "L", "Nazwa:L", false, false)), "Elbląg! Ełk! Lublin! Zabrze! Łódź! Żary! ");
  auto node = std::make_unique<TWyliczany>();
  node->SetID(NewGuid());
  node->FRdzen = "Kraków";
  TWyliczany& added = *node;
  set.Hold(std::move(node));
  // Told like any addition. The index places the getter's text "Kraków!" between Ełk! and Lublin!.
  set.Indexes().NodeAdded(added);
  EXPECT_EQ(names(index), "Elbląg! Ełk! Kraków! Lublin! Łódź! Zabrze! Żary! ");
}

// ---- unique indexes ---------------------------------------------------------------------------------------

TEST_F(IndexesTest, AUniqueIndexRefusesDuplicatesWhenItSorts) {
  FSet->Add("Lublin", 1);
  FSet->Add("Łódź", 2);
  FSet->Add("Lublin", 3);
  // Two "Lublin" nodes make the index's first sort fail. The half-made index is dropped, leaving
  // the count at 1.
  EXPECT_EQ(ErrorOf([&] { Make("Nazwa", false, true, "U"); }), "TIndex.ReSort: duplicates found.");
  EXPECT_EQ(FSet->Indexes().Get("U"), nullptr);
  EXPECT_EQ(FSet->Indexes().Count(), 1);

  // Upkeep takes a duplicate without complaint; the next sort reports it and leaves the array in order.
  TIndex& byRok = Make("Rok", false, true, "UR");
  // Rok 2 now appears twice, yet upkeep inserts Kraków and the count reaches 4 without an error.
  FSet->Add("Kraków", 2);
  EXPECT_EQ(byRok.Count(), 4);
  EXPECT_EQ(ErrorOf([&] { byRok.Rebuild(); }), "TIndex.ReSort: duplicates found.");
  // Equal keys sit side by side, so the array is in order even though it is not unique.
  EXPECT_TRUE(byRok.IsOrdered());
  EXPECT_EQ(At(byRok, 0).FRok, 1);
  EXPECT_EQ(At(byRok, 3).FRok, 3);
}

// ---- upkeep ---------------------------------------------------------------------------------------------

// The key sequence of an index: its nodes' values of the index fields, in index order.
std::vector<std::string> Keys(TFakeNodeSet& set, const TIndex& index) {
  std::vector<std::string> keys;
  for (const TGUID& id : index.Nodes()) {
    auto& n = static_cast<TMiasto&>(set.GetIndexedNode(id));
    keys.push_back(std::to_string(n.FRok) + "|" + n.FNazwa + "|" + std::to_string(n.FMiesiac));
  }
  return keys;
}

TEST_F(IndexesTest, UpkeepAfterAddDeleteAndUpdateMatchesAFullReSort) {
  const char* names[] = {"Łódź", "Lublin", "Mława", "Kowal", "Kowalski",
                         "kowal", "Ełk", "Żary", "Zabrze", "Ząbki"};
  // A fixed seed keeps the random run the same on every execution.
  std::mt19937 rng(20261214);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Made on the empty set, so the first additions go through the short linear path, the later ones bisect.
  TIndex& index = Make("Rok:D; Nazwa; Miesiac", false, false, "Upkeep");
  // Case-insensitive names tie often, for example "Kowal" and "kowal", so this index is checked
  // pairwise for order rather than against a fresh one.
  TIndex& text = Make("Nazwa:C", false, false, "Text");
  for (int i = 0; i < 400; ++i) FSet->Add(names[pick(10)], 2015 + pick(8), pick(12));
  TGUID lastUpdated{};
  for (int round = 0; round < 600; ++round) {
    // The node is picked by its position in the visible list, so removed nodes are never picked
    // again.
    TMiasto& n = static_cast<TMiasto&>(*FSet->FList[static_cast<size_t>(pick(FSet->NodeListCount()))]);
    switch (pick(3)) {
      case 0:
        FSet->Remove(n);
        break;
      case 1:
        FSet->Add(names[pick(10)], 2015 + pick(8), pick(12));
        break;
      default:
        // Told by field name, only the indexes holding the field move the node.
        n.FRok = 2015 + pick(8);
        if (round % 2 == 0) n.FNazwa = names[pick(10)];
        // On odd rounds only Rok changed, so naming Rok suffices: Text does not hold it and its
        // key is unchanged. On even rounds Nazwa changes too, so the empty name reaches every
        // index.
        FSet->FIndexes->NodeUpdated(n, round % 2 ? "Rok" : "");
        // The index tells where it found or placed the node it was told of.
        EXPECT_EQ(index.LastUpdatedPosition(n.ID()), index.IndexOfID(n.ID())) << round;
        // Remembered so the following rounds can check that the reported place follows the node,
        // or is withdrawn, as other nodes move.
        lastUpdated = n.ID();
        break;
    }
    // After other changes it tells the node's place or nothing, never a stale place.
    for (TIndex* each : {&index, &text}) {
      if (const int placed = each->LastUpdatedPosition(lastUpdated); placed >= 0) {
        EXPECT_EQ(placed, each->IndexOfID(lastUpdated)) << round;
      }
    }
    EXPECT_EQ(index.LastUpdatedPosition(TGUID{}), -1);
  }
  ASSERT_EQ(index.Count(), FSet->NodeListCount());
  std::set<TGUID, GuidLess> held;
  for (TNode* n : FSet->FList) held.insert(n->ID());
  const std::set<TGUID, GuidLess> indexed(index.Nodes().begin(), index.Nodes().end());
  // Same count and same IDs: no node is lost or kept twice through the upkeep.
  EXPECT_EQ(indexed, held);

  TIndex& fresh = Make("Rok:D; Nazwa; Miesiac", false, false, "Fresh");
  EXPECT_EQ(Keys(*FSet, index), Keys(*FSet, fresh));
  // Each neighbouring pair compares less or equal; ties are allowed.
  for (int i = 1; i < text.Count(); ++i) EXPECT_LE(text.CompareNodes(i - 1, i), 0) << i;
}

// Thousands of nodes: the array spans many blocks, which split and merge as nodes come and go.
TEST_F(IndexesTest, UpkeepOfAnIndexSpanningManyBlocksMatchesAFullReSort) {
  std::mt19937 rng(77);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto name = [&] { return std::string(1, static_cast<char>('A' + pick(26))) + std::to_string(pick(50)); };
  // Silent additions, so the index made next sorts all 2000 nodes in one go and starts with many
  // full blocks.
  for (int i = 0; i < 2000; ++i) FSet->Add(name(), 2000 + pick(30), pick(12), true);
  TIndex& index = Make("Rok; Nazwa:D; Miesiac", false, false, "Big");
  const int blocks = index.Nodes().BlockCount();
  ASSERT_GT(blocks, 4);
  for (int round = 0; round < 3000; ++round) {
    // Deletions win early (the blocks shrink and merge), additions later (they grow and split again).
    const bool shrink = round < 1500 ? pick(8) != 0 : pick(4) == 0;
    // Roughly seven rounds in eight remove a node in the first half. Starting from 2000 nodes,
    // about 1300 removals against about 120 additions should leave the count near 800 by round
    // 1499, under the 1000 checked there.
    if (shrink && FSet->NodeListCount() > 0) {
      FSet->Remove(*FSet->FList[static_cast<size_t>(pick(FSet->NodeListCount()))]);
    } else if (pick(3) == 0 && FSet->NodeListCount() > 0) {
      TMiasto& n = static_cast<TMiasto&>(*FSet->FList[static_cast<size_t>(pick(FSet->NodeListCount()))]);
      n.FRok = 2000 + pick(30);
      FSet->FIndexes->NodeUpdated(n, "Rok");
    } else {
      FSet->Add(name(), 2000 + pick(30), pick(12));
    }
    if (round == 1499) {
      EXPECT_LT(index.Count(), 1000);
      EXPECT_LT(index.Nodes().BlockCount(), blocks);
    }
  }
  ASSERT_EQ(index.Count(), FSet->NodeListCount());
  int position = 0;
  // Iteration order and positional access agree across all blocks.
  for (const TGUID& id : index.Nodes()) ASSERT_EQ(index.NodeID(position++), id);
  TIndex& fresh = Make("Rok; Nazwa:D; Miesiac", false, false, "Fresh");
  EXPECT_EQ(Keys(*FSet, index), Keys(*FSet, fresh));
  // IndexOfID and NodeID round-trip for every node.
  for (const TGUID& id : fresh.Nodes()) EXPECT_EQ(index.NodeID(index.IndexOfID(id)), id);
}

// An updated or deleted node is found by the first field's value the index placed it by - a number, a date
// or an amount, in long runs of equal values - and, after nodes changed with no word to the index, by a scan.
TEST_F(IndexesTest, ChangedNodesAreFoundByTheValueTheyWerePlacedBy) {
  struct TCase {
    const char* Fields;
    const char* Field;
    std::function<void(TMiasto&, int)> Assign;
    std::function<std::string(const TMiasto&)> Value;
  };
  // Each Assign maps pick(5) to one of five values, so the first field has long runs of equal
  // values. Data gives 45000, 45000.5, ... 45002, and Kwota gives scaled 0, 50, ... 200.
  const std::vector<TCase> cases = {
      {"Rok; Nazwa", "Rok", [](TMiasto& n, int v) { n.FRok = v; },
       [](const TMiasto& n) { return std::to_string(n.FRok); }},
      {"Data:D; Nazwa", "Data", [](TMiasto& n, int v) { n.FData = 45000 + v / 2.0; },
       [](const TMiasto& n) { return std::to_string(n.FData); }},
      {"Kwota; Nazwa", "Kwota", [](TMiasto& n, int v) { n.FKwota = Currency::FromScaled(v * 50); },
       [](const TMiasto& n) { return std::to_string(n.FKwota.Value); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields);
    // A fresh set and collection per case, so the index names "Placed" and "Fresh" can be reused.
    FSet = std::make_unique<TFakeNodeSet>(FInfo);
    std::mt19937 rng(4242);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Added silently, given its value, then announced, so the index places the node by the
    // assigned value and not by the default 0.
    auto add = [&] {
      TMiasto& n = FSet->Add(std::string(1, static_cast<char>('a' + pick(6))), 0, 0, true);
      c.Assign(n, pick(5));
      FSet->FIndexes->NodeAdded(n);
    };
    auto nodeAt = [&](int position) -> TMiasto& { return static_cast<TMiasto&>(*FSet->FList[static_cast<size_t>(position)]); };
    auto keys = [&](const TIndex& index) {
      std::vector<std::string> out;
      for (const TGUID& id : index.Nodes()) {
        const auto& n = static_cast<const TMiasto&>(FSet->GetIndexedNode(id));
        out.push_back(c.Value(n) + "|" + n.FNazwa);
      }
      return out;
    };
    auto sameMembers = [&](const TIndex& index) {
      std::set<TGUID, GuidLess> held;
      for (TNode* n : FSet->FList) held.insert(n->ID());
      const std::set<TGUID, GuidLess> indexed(index.Nodes().begin(), index.Nodes().end());
      EXPECT_EQ(index.Count(), FSet->NodeListCount());
      EXPECT_EQ(indexed, held);
    };
    for (int i = 0; i < 300; ++i) add();
    TIndex& index = Make(c.Fields, false, false, "Placed");
    for (int round = 0; round < 800; ++round) {
      const int which = pick(4);
      if (which == 0) {
        FSet->Remove(nodeAt(pick(FSet->NodeListCount())));
      } else if (which == 1) {
        add();
      } else {
        TMiasto& n = nodeAt(pick(FSet->NodeListCount()));
        c.Assign(n, pick(5));
        // Odd rounds name the field, even rounds pass the empty name that reaches every index.
        FSet->FIndexes->NodeUpdated(n, round % 2 ? c.Field : "");
      }
    }
    sameMembers(index);
    EXPECT_EQ(keys(index), keys(Make(c.Fields, false, false, "Fresh")));

    // Changed with no word to the index: the index is out of order, yet every node is found.
    for (int i = 0; i < 20; ++i) c.Assign(nodeAt(pick(FSet->NodeListCount())), pick(5));
    for (int round = 0; round < 300; ++round) {
      if (pick(2) == 0) {
        FSet->Remove(nodeAt(pick(FSet->NodeListCount())));
      } else {
        TMiasto& n = nodeAt(pick(FSet->NodeListCount()));
        c.Assign(n, pick(5));
        // An empty field name on every update. The index must still find each node even though
        // some nodes moved unannounced.
        FSet->FIndexes->NodeUpdated(n, "");
      }
    }
    sameMembers(index);
    // The index named "Fresh" was registered in this set on the line comparing keys after the
    // first loop.
    TIndex& fresh = *FSet->FIndexes->Get("Fresh");
    // Both indexes are re-sorted, since the unannounced changes left both out of order, and only
    // then compared by keys.
    index.ReSort();
    fresh.ReSort();
    EXPECT_EQ(keys(index), keys(fresh));
  }
}

TEST_F(IndexesTest, AShortIndexPlacesAKeyBeforeTheLongerTextItPrefixes) {
  // "Kowal" 2024 shares its prefix with "Kowalski" 2020; compared in full it still sorts first.
  TIndex& index = Make("Nazwa; Rok");
  FSet->Add("Kowalski", 2020);
  FSet->Add("Kowal", 2024);
  FSet->Add("Kow", 2030);
  // "Kow" prefixes "Kowal", which prefixes "Kowalski". A shorter prefix sorts first whatever its
  // Rok.
  EXPECT_EQ(Names(index), "Kow,Kowal,Kowalski");
}

TEST_F(IndexesTest, UpdatesMoveOnlyMisplacedNodesAndOnlyIndexesHoldingTheField) {
  TMiasto& a = FSet->Add("a", 1);
  FSet->Add("b", 2);
  FSet->Add("c", 3);
  TIndex& byRok = Make("Rok", false, false, "ByRok");
  TIndex& byNazwa = Make("Nazwa", false, false, "ByNazwa");
  a.FRok = 5;
  // Both fields of a change, but the update below names only Rok.
  a.FNazwa = "z";
  FSet->FIndexes->NodeUpdated(a, "Rok");
  EXPECT_EQ(Names(byRok), "b,c,z");
  EXPECT_EQ(Names(byNazwa), "z,b,c");  // not told: it does not hold Rok
  // An update naming a field leaves the unsorted node order index marked ordered.
  EXPECT_TRUE(FSet->Indexes().NodeOrderIndex().IsOrdered());
  FSet->FIndexes->NodeUpdated(a, "");
  EXPECT_EQ(Names(byNazwa), "b,c,z");
  EXPECT_FALSE(FSet->Indexes().NodeOrderIndex().IsOrdered());  // unsorted: only loses its mark
}

TEST_F(IndexesTest, ADisabledIndexDefersItsWorkToItsNextEnabling) {
  FSet->Add("b");
  TIndex& index = Make("Nazwa");
  // The node order index stays enabled through DisableAll.
  FSet->Indexes().DisableAll();
  EXPECT_TRUE(FSet->Indexes().NodeOrderIndex().Enabled());
  FSet->Add("a");
  // A disabled index neither takes the new node nor keeps its ordered mark. The node order index,
  // still enabled, lists "b,a".
  EXPECT_FALSE(index.IsOrdered());
  EXPECT_EQ(Names(index), "b");
  EXPECT_EQ(Names(FSet->Indexes().NodeOrderIndex()), "b,a");
  FSet->Indexes().EnableAll();
  // Enabling rebuilds the deferred index, sorting both nodes.
  EXPECT_EQ(Names(index), "a,b");
  EXPECT_TRUE(index.IsOrdered());
  // The index holds two nodes, so position 3 lies past the end.
  EXPECT_EQ(ErrorOf([&] { index.InsertID(3, NewGuid()); }), "TIndex.InsertID: indeks poza zakresem.");
}

TEST_F(IndexesTest, ChangesOfTheCurrentIndexResynchroniseTheNodeSet) {
  TIndex& index = Make("Nazwa");
  // Set directly so that SetCurIndex's own log entry does not show up.
  FSet->FCur = &index;
  FSet->Log.clear();
  FSet->Add("a");
  // Upkeep of the current index marks the set for resync, then syncs the current node.
  EXPECT_EQ(FSet->Log, (std::vector<std::string>{"MarkForResync", "Sync"}));
  FSet->Log.clear();
  index.Rebuild(true);
  // Rebuild(true) adds the data-set resync to the two hooks of upkeep.
  EXPECT_EQ(FSet->Log, (std::vector<std::string>{"MarkForResync", "Sync", "DataSets"}));
  FSet->Log.clear();
  index.Rebuild();
  // A plain rebuild of the current index ends with the index-changed refresh.
  EXPECT_EQ(FSet->Log.back(), "Refresh");
  FSet->FCur = nullptr;
  FSet->Log.clear();
  index.Rebuild();  // not current
  EXPECT_TRUE(FSet->Log.empty());
}

// ---- searches ---------------------------------------------------------------------------------------------

class IndexSearch : public IndexesTest, public ::testing::WithParamInterface<int> {};

TEST_P(IndexSearch, ExactNearestAndNotFound) {
  // GetParam() nodes: short sets scan, long ones bisect.
  const int n = GetParam();
  // Names run M100, M102, ... up to M218 for 60 nodes. All are three-digit, so text order matches
  // number order, and every name sorts after "Kowal"/"Kowalski".
  for (int i = 0; i < n; ++i) FSet->Add("M" + std::to_string(100 + i * 2), i);
  FSet->Add("Kowal", 500);
  FSet->Add("Kowalski", 501);
  TIndex& index = Make("Nazwa; Rok");
  TPoolBorrow key(ParamsPool(), "test");
  int position = -1;
  bool found = false;

  key->AddAnsiString("Nazwa", "M104");
  index.Search(*key, false, position, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(At(index, position).FNazwa, "M104");

  key->Clear();
  key->AddAnsiString("Nazwa", "M105");
  index.Search(*key, false, position, found);
  EXPECT_FALSE(found);
  // M105 is absent; the nearest search lands on the next greater name, M106.
  index.Search(*key, true, position, found);  // nearest: the next greater
  ASSERT_TRUE(found);
  EXPECT_EQ(At(index, position).FNazwa, "M106");

  key->Clear();
  key->AddAnsiString("Nazwa", "Kow");
  index.Search(*key, true, position, found);  // a prefix: the first node beginning with it
  ASSERT_TRUE(found);
  EXPECT_EQ(At(index, position).FNazwa, "Kowal");

  key->Clear();
  key->AddAnsiString("Nazwa", "Zzz");
  // Nothing is greater than or equal to "Zzz", so even the nearest search finds nothing.
  index.Search(*key, true, position, found);
  EXPECT_FALSE(found);

  // Through the collection: the first compatible index, an ID or the empty GUID.
  key->Clear();
  key->AddAnsiString("Nazwa", "Kowalski");
  key->AddInteger("Rok", 501);
  // Kowal and Kowalski sort first, so Kowalski is at position 1. A key with both fields matches it
  // exactly.
  EXPECT_EQ(FSet->Indexes().Search(*key, false, false), At(index, 1).ID());
  key->Clear();
  key->AddAnsiString("Nazwa", "Kowalski");
  key->AddInteger("Rok", 502);
  EXPECT_TRUE(FSet->Indexes().Search(*key, false, false).IsEmpty());

  // By a node's key.
  TMiasto& probe = static_cast<TMiasto&>(FSet->GetIndexedNode(index.NodeID(3)));
  index.Search(probe, false, position, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(position, 3);
}

// 5 nodes stay short enough to scan; 60 make the search bisect.
INSTANTIATE_TEST_SUITE_P(Sizes, IndexSearch, ::testing::Values(5, 60));

TEST_F(IndexesTest, KeysNoIndexServesAreScannedInTheCurrentIndexWithoutIt) {
  for (const char* n : {"Lublin", "Łódź", "Mława"}) FSet->Add(n);
  TIndex& byRok = Make("Rok");
  TPoolBorrow key(ParamsPool(), "test");
  key->AddAnsiString("Nazwa", "łódź");
  // A Nazwa key does not fit an index over Rok alone, so no sorted index serves it.
  EXPECT_FALSE(byRok.IsCompatibile(*key));
  EXPECT_TRUE(FSet->Indexes().Search(*key, false, false).IsEmpty());
  // FList[1] is Łódź, found despite the lower-case key.
  EXPECT_EQ(FSet->Indexes().Search(*key, false, true), FSet->FList[1]->ID());  // case-insensitive
  TIndex* used = nullptr;
  key->Clear();
  key->AddAnsiString("Nazwa", "Ł");
  // FCur is still null here, and the index reported is the node order index. Position 1 is Łódź,
  // the node the prefix "Ł" matches.
  EXPECT_EQ(FSet->Indexes().SearchIndex(*key, used, true), 1);
  EXPECT_EQ(used, &FSet->Indexes().NodeOrderIndex());

  // A key whose value is of another type than the field: no index takes it, the scan refuses it.
  key->Clear();
  // A double value for the integer field Rok.
  key->AddDouble("Rok", 2024);
  EXPECT_EQ(FSet->Indexes().GetByParams(*key), nullptr);
  EXPECT_EQ(ErrorOf([&] { FSet->Indexes().Search(*key, false, false); }),
            "TIndex.CompareNodesWithoutIndex: niezgodne pola.");
  key->Clear();
  key->AddInteger("Brak", 1);
  EXPECT_EQ(ErrorOf([&] { FSet->Indexes().Search(*key, false, false); }),
            "TIndex.CompareNodesWithoutIndex: niezgodne pola.");

  // The current index answers SearchIndex when it is compatible: positions are its own.
  TIndex& byNazwaDesc = Make("Nazwa:D", false, false, "Desc");
  FSet->FCur = &byNazwaDesc;
  key->Clear();
  key->AddAnsiString("Nazwa", "Lublin");
  // Descending names put Mława, Łódź, Lublin in that order, so Lublin is at 2 in the current
  // index.
  EXPECT_EQ(FSet->Indexes().SearchIndex(*key, used, false), 2);
  EXPECT_EQ(used, &byNazwaDesc);
  // FList[2] is Mława, first in the descending current index.
  EXPECT_EQ(FSet->Indexes().SearchIndex(*FSet->FList[2], used, false), 0);
}

TEST_F(IndexesTest, KeyBlocksAndNodesOfOtherClassesAreRefused) {
  FSet->Add("a", 1);
  TIndex& index = Make("Nazwa; Rok");
  TPoolBorrow key(ParamsPool(), "test");
  // An empty key fits any enabled sorted index.
  EXPECT_TRUE(index.IsCompatibile(*key));  // no values: every enabled sorted index
  key->AddAnsiString("Nazwa", "a");
  key->AddInteger("Rok", 1);
  key->AddInteger("Miesiac", 1);
  EXPECT_FALSE(index.IsCompatibile(*key));  // more values than fields
  // An unsorted index fits no key, not even an empty one.
  EXPECT_FALSE(FSet->Indexes().NodeOrderIndex().IsCompatibile(OXNParams()));  // unsorted

  TInny other;
  other.SetID(NewGuid());
  // TInny's Nazwa is a double where the index expects text, so the comparison is refused in both
  // directions.
  EXPECT_EQ(ErrorOf([&] { index.CompareRecords(other, *FSet->FList[0], false); }),
            "TIndex.CompareRecords: incompatibile field defs.");
  key->Clear();
  key->AddAnsiString("Nazwa", "a");
  EXPECT_EQ(ErrorOf([&] { index.CompareRecords(*key, other, false); }),
            "TIndex.CompareRecords: incompatibile field defs.");
  // A key from a node cannot carry a node reference.
  TIndex& byRef = Make("Ref", false, false, "ByRef");
  // Searching by a node builds a key from its fields, and a Ref field cannot be put into that key.
  EXPECT_EQ(ErrorOf([&] {
              int p;
              bool f;
              byRef.Search(static_cast<TMiasto&>(*FSet->FList[0]), false, p, f);
            }),
            "TIndex.MakeParams: unsupported index field type.");
}

// ---- the ID array -----------------------------------------------------------------------------------------

// Inserts and deletes on the blocked array against a plain vector, checked after every step: content by
// position and by iteration, the last position of an ID, and the blocks (none empty, none over the limit).
TEST(IndexNodeIDs, InsertAndDeleteSequencesMatchAPlainVector) {
  // The largest block size the array allows. The block checks below assert it.
  constexpr int kMax = TIndexNodeIDs::kBlockMax;
  struct TCase {
    const char* Name;
    int Assigned;  // IDs handed over first, as a rebuild does
    // Position of the next step given the current count; negative: delete at -1 - position.
    std::function<int(int count, int step, std::mt19937& rng)> Next;
    int Steps;
  };
  // Every case encodes a step as one number: a value from 0 to count inserts there, and a negative
  // value d deletes at -1 - d. So -1 deletes the front and -count deletes the last position.
  auto random = [](std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const TCase cases[] = {
      {"append past several splits", 0, [](int count, int, std::mt19937&) { return count; }, 3 * kMax + 7},
      {"insert at the front", 0, [](int, int, std::mt19937&) { return 0; }, 3 * kMax + 7},
      {"insert in the middle", 0, [](int count, int, std::mt19937&) { return count / 2; }, 3 * kMax},
      {"insert at block boundaries of an assigned array", 5 * TIndexNodeIDs::kBlockFill,
       [](int, int step, std::mt19937&) { return (step % 5) * TIndexNodeIDs::kBlockFill; }, 2 * kMax},
      {"delete from the front to empty", 3 * kMax, [](int, int, std::mt19937&) { return -1; }, 3 * kMax},
      {"delete from the back to empty", 3 * kMax, [](int count, int, std::mt19937&) { return -count; }, 3 * kMax},
      {"delete in the middle until merges", 4 * kMax,
       [](int count, int, std::mt19937&) { return -1 - count / 2; }, 4 * kMax - 1},
      {"delete every other block's start", 6 * TIndexNodeIDs::kBlockFill,
       [](int count, int step, std::mt19937&) { return -1 - (step * TIndexNodeIDs::kBlockFill / 3) % count; },
       5 * TIndexNodeIDs::kBlockFill},
      {"random, growing", 0,
       [&](int count, int, std::mt19937& rng) {
         return random(rng, 3) == 0 && count ? -1 - random(rng, count) : random(rng, count + 1);
       },
       0},
      {"random mix", 2 * kMax,
       [&](int count, int, std::mt19937& rng) {
         return random(rng, 2) && count ? -1 - random(rng, count) : random(rng, count + 1);
       },
       6 * kMax},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 rng(4242);
    uint32_t next = 1;
    // A few IDs repeat so that LastIndexOf has to find the last of equal ones.
    auto makeID = [&] {
      TGUID id;
      id.D1 = next % 97 == 0 ? 1 : next;
      ++next;
      return id;
    };
    std::vector<TGUID> model;
    for (int i = 0; i < c.Assigned; ++i) model.push_back(makeID());
    TIndexNodeIDs ids;
    // Filled in one call, as a rebuild does, before any step.
    ids.Assign(model);
    // Zero steps means four full blocks' worth.
    const int steps = c.Steps ? c.Steps : 4 * kMax;
    for (int step = 0; step < steps; ++step) {
      const int at = c.Next(static_cast<int>(model.size()), step, rng);
      if (at >= 0) {
        const TGUID id = makeID();
        ids.Insert(at, id);
        model.insert(model.begin() + at, id);
      } else {
        ids.Erase(-1 - at);
        model.erase(model.begin() + (-1 - at));
      }
      // Full checks now and then, and at the end; the count and one position every step.
      ASSERT_EQ(ids.Count(), static_cast<int>(model.size())) << step;
      if (!model.empty()) {
        // After an insertion, its own position. After a deletion, the position now holding the
        // follower, clamped to the last one when the back was deleted.
        const int probe = at >= 0 ? at : std::min(-1 - at, static_cast<int>(model.size()) - 1);
        ASSERT_EQ(ids[probe], model[static_cast<size_t>(probe)]) << step;
      }
      // Full checks only every 61st step and on the last one, keeping the run short.
      if (step % 61 != 0 && step != steps - 1) continue;
      ASSERT_EQ(ids.ToArray(), model) << step;
      ASSERT_EQ(std::vector<TGUID>(ids.begin(), ids.end()), model) << step;
      for (int i = static_cast<int>(model.size()) - 1; i >= 0; i -= 7) ASSERT_EQ(ids[i], model[static_cast<size_t>(i)]);
      int sum = 0;
      // Every block is non-empty and within kMax, and the sizes add up to the count.
      for (int size : ids.BlockSizes()) {
        ASSERT_GT(size, 0);
        ASSERT_LE(size, kMax);
        sum += size;
      }
      ASSERT_EQ(sum, ids.Count());
      for (int i = 0; i < static_cast<int>(model.size()); i += 13) {
        const auto last = std::find(model.rbegin(), model.rend(), model[static_cast<size_t>(i)]);
        // A reverse find gives the last equal ID. With the last match at forward index 7, rend -
        // last is 8, and minus 1 gives 7.
        ASSERT_EQ(ids.LastIndexOf(model[static_cast<size_t>(i)]), static_cast<int>(model.rend() - last) - 1);
      }
    }
    // Deleting down to a handful leaves no swarm of small blocks behind.
    if (model.size() > static_cast<size_t>(kMax)) {
      // The block count is bounded by the count over kBlockMin, doubled, plus two.
      const int blocksAtMost = 2 * ids.Count() / TIndexNodeIDs::kBlockMin + 2;
      EXPECT_LE(ids.BlockCount(), blocksAtMost);
    }
    EXPECT_EQ(ids.LastIndexOf(TGUID{}), -1);
  }
  TIndexNodeIDs empty;
  EXPECT_EQ(empty.begin(), empty.end());
  empty.Assign({});
  // Assigning nothing creates no block.
  EXPECT_EQ(empty.BlockCount(), 0);
  empty.Insert(0, TGUID{});
  EXPECT_EQ(empty.Count(), 1);
  empty.Erase(0);
  // Erasing the only ID removes its block as well.
  EXPECT_EQ(empty.BlockCount(), 0);
  EXPECT_EQ(empty.begin(), empty.end());
}

// ---- the collection -------------------------------------------------------------------------------------

TEST_F(IndexesTest, TheNodeOrderIndexSurvivesDeleteAndClear) {
  FSet->Add("b");
  FSet->Add("a");
  TIndexes& indexes = FSet->Indexes();
  TIndex& nodeOrder = indexes.NodeOrderIndex();
  // The node order index refuses deletion by name, in any case, and by pointer.
  EXPECT_EQ(indexes.Delete("NodeOrderIndex"), nullptr);
  EXPECT_EQ(indexes.Delete("nodeorderindex"), nullptr);
  EXPECT_EQ(indexes.DeleteIndex(&nodeOrder), nullptr);
  EXPECT_EQ(indexes.Get("NODEORDERINDEX"), &nodeOrder);

  TIndex& byNazwa = Make("Nazwa", false, false, "ByNazwa");
  // Unsorted, so it lists nodes in the set's order: "b,a".
  TIndex& unsorted = Make("Rok", true, false, "Unsorted");
  EXPECT_EQ(indexes.Count(), 3);
  EXPECT_EQ(indexes.GetIndex(1), &byNazwa);
  // Only positions 0 to 2 exist.
  EXPECT_EQ(indexes.GetIndex(3), nullptr);
  EXPECT_EQ(indexes.Get("bynazwa"), &byNazwa);
  EXPECT_EQ(indexes.GetByFieldNames("NAZWA"), &byNazwa);
  EXPECT_EQ(Names(unsorted), "b,a");

  FSet->FCur = &byNazwa;
  // Delete hands back ownership. Because the deleted index was current, the set's current index
  // falls back to the node order index.
  std::unique_ptr<TIndex> gone = indexes.Delete("ByNazwa");
  EXPECT_EQ(gone.get(), &byNazwa);
  EXPECT_EQ(FSet->FCur, &nodeOrder);
  EXPECT_EQ(indexes.Get("ByNazwa"), nullptr);

  TIndex& again = Make("Nazwa", false, false, "Again");
  FSet->FCur = &again;
  FSet->Log.clear();
  // Clear first makes the node order index current, then drops the sorted indexes and empties the
  // rest.
  indexes.Clear();
  EXPECT_EQ(FSet->Log.front(), "SetCurIndex NodeOrderIndex");
  // NodeOrderIndex and Unsorted remain; Again is gone.
  EXPECT_EQ(indexes.Count(), 2);  // the unsorted ones stay, empty
  EXPECT_EQ(indexes.Get("Unsorted"), &unsorted);
  EXPECT_EQ(unsorted.Count(), 0);
  EXPECT_EQ(nodeOrder.Count(), 0);
  // Rebuilding refills the node order index from the node list.
  indexes.ReBuildAll(true);
  EXPECT_EQ(Names(nodeOrder), "b,a");
  // FList[0] is b, so only a remains.
  FSet->Remove(*FSet->FList[0]);
  EXPECT_EQ(Names(nodeOrder), "a");
}

TEST_F(IndexesTest, TheClassListCountsNodesPerClass) {
  TNodeClassList list;
  list.AddClass(TMiasto::StaticClass());
  list.AddClass(TInny::StaticClass());
  // Repeated additions only raise TMiasto's count; the list keeps one entry per class.
  list.AddClass(TMiasto::StaticClass());
  list.AddClass(TMiasto::StaticClass());
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Counts(0), 3);
  EXPECT_EQ(list.GetClassIndex("TInny"), 1);
  // Class names are matched case-sensitively.
  EXPECT_EQ(list.GetClassIndex("tinny"), -1);
  EXPECT_EQ(list.GetClass("TMiasto"), &TMiasto::StaticClass());
  list.RemoveClass(TMiasto::StaticClass());
  list.RemoveClass("TMiasto");
  // Each removal lowers the count by one. Two of three removals, one by class and one by name,
  // leave TMiasto present.
  EXPECT_TRUE(list.Exists(TMiasto::StaticClass()));
  list.RemoveClass(TMiasto::StaticClass());
  EXPECT_FALSE(list.Exists("TMiasto"));
  EXPECT_EQ(list.Count(), 1);
  list.RemoveClass("TMiasto");  // absent: nothing
  // TMiasto's entry is gone, so TInny moves to position 0.
  EXPECT_EQ(&list.Classes(0), &TInny::StaticClass());
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace kv
