// The tree node: records, the edit protocol with its snapshot, children and navigation, node references,
// embedded data trees and which fields a record carries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "engine/tests/RegistryFixture.h"

namespace kv {
namespace {

using test::ErrorOf;

class TTestNode : public TNode {
  OXN_CLASS(TTestNode, TNode)

 public:
  int32_t FLiczba = 0;
  std::string FNazwa;
  double FKwota = 0;
  OXNNodeRef FKontrahent{this};
  TGUIDCollection FLista{this};
  OXNParams FParametry{this};
  TMemBuffer FDane{this};
  OXNDataTree FDrzewo{this};
  int Sections = 0;

  void CreateSections() override { ++Sections; }
  static void DeclareProperties(OXNProperties<TTestNode>& p) {
    p.Member("Liczba", &TTestNode::FLiczba).Alias("L").Default(7);
    p.Member("Nazwa", &TTestNode::FNazwa).Alias("N");
    p.Member("Kwota", &TTestNode::FKwota).Alias("K");
    p.Member("Kontrahent", &TTestNode::FKontrahent).Alias("KR");
    p.Member("Lista", &TTestNode::FLista).Alias("LS");
    p.Member("Parametry", &TTestNode::FParametry).Alias("P");
    p.Member("Dane", &TTestNode::FDane).Alias("D");
    p.Member("Drzewo", &TTestNode::FDrzewo).Alias("T");
  }
};

class TUnnumbered : public TNode {
  OXN_CLASS(TUnnumbered, TNode)
};

// Every property a plain member of a kind a record carries unchanged: copied member to member.
class TPlainNode : public TNode {
  OXN_CLASS(TPlainNode, TNode)

 public:
  int32_t FLiczba = 0;
  uint32_t FLicznik = 0;
  int16_t FMaly = 0;
  uint16_t FSlowo = 0;
  bool FZnacznik = false;
  int64_t FDuzy = 0;
  double FKwota = 0;
  double FZero = 0;
  std::string FNazwa;
  std::string FOpis;

  static void DeclareProperties(OXNProperties<TPlainNode>& p) {
    p.Member("Liczba", &TPlainNode::FLiczba).Default(7);
    p.Member("Licznik", &TPlainNode::FLicznik);
    p.Member("Maly", &TPlainNode::FMaly);
    p.Member("Slowo", &TPlainNode::FSlowo).Default(uint16_t{3});
    p.Member("Znacznik", &TPlainNode::FZnacznik).Default(true);
    p.Member("Duzy", &TPlainNode::FDuzy);
    p.Member("Kwota", &TPlainNode::FKwota).Default(1.5);
    p.Member("Zero", &TPlainNode::FZero);
    p.Member("Nazwa", &TPlainNode::FNazwa).Default("brak");
    p.Member("Opis", &TPlainNode::FOpis);
  }
};

// Plain properties and a calculated one (kept in a member, never stored).
class TPlainCalcNode : public TPlainNode {
  OXN_CLASS(TPlainCalcNode, TPlainNode)

 public:
  double FSuma = 0;

  static void DeclareProperties(OXNProperties<TPlainCalcNode>& p) {
    p.Member("Suma", &TPlainCalcNode::FSuma).Default(2.5).NotStored();
  }
};

// Plain properties and extra data of its own: the extra data goes through a record.
class TPlainExtraNode : public TPlainNode {
  OXN_CLASS(TPlainExtraNode, TPlainNode)

 public:
  int32_t FExtra = 0;
  void SaveExtraData(TDataPacket& packet, bool) override {
    if (FExtra != 0) packet.WriteInteger("EX", FExtra);
  }
  void LoadExtraData(TDataPacket& packet) override {
    bool found = false;
    FExtra = packet.ReadInteger("EX", found);
  }
};

// A database of cached nodes by ID and a node set that records what nodes tell it.
struct TFakeTree : IDBTree {
  std::map<TGUID, TNode*, GuidLess> Cache;
  IOXNNodeSet* Default = nullptr;
  std::vector<std::string> Log;
  TNode* GetNode(const TGUID& id) override {
    auto it = Cache.find(id);
    if (it == Cache.end()) throw OXNNodeNotFoundException("TBaseDBTree.GetNode: węzeł nie istnieje.");
    return it->second;
  }
  TNode* LoadNode(const TGUID& id) override { return GetNode(id); }
  bool Exists(const TGUID& id) override { return Cache.count(id) > 0; }
  TNode* GetParent(TNode&, const OXNClass&, bool) override { return nullptr; }
  TNode* GetSectionNode(TNode&, const std::string&, const OXNClass&) override { return nullptr; }
  void SwapParents(const TGUID& id, const TGUID& from, const TGUID& to) override {
    Log.push_back("swap " + GUIDToString(id).substr(1, 4) + " " + GUIDToString(from).substr(1, 4) + "->" +
                  GUIDToString(to).substr(1, 4));
  }
  IOXNNodeSet* DefaultNodeSet() override { return Default; }
  void ApplyUpdates(IOXNNodeSet&, bool unlock) override { Log.push_back(unlock ? "apply+unlock" : "apply"); }
};

struct TFakeNodeSet : IOXNNodeSet {
  TFakeTree* FTree;
  std::vector<std::string> Log;
  TNode* Root = nullptr;
  explicit TFakeNodeSet(TFakeTree* tree) : FTree(tree) {}
  IDBTree* Tree() override { return FTree; }
  void AddNew(TNode& node) override {
    Log.push_back("addnew");
    node.BeginEdit(true);
  }
  void NodeFieldChanged(TNode&, const std::string& name) override { Log.push_back("changed " + name); }
  void NodeParentChanged(TNode&) override { Log.push_back("parent"); }
  void NodeReverted(TNode&) override { Log.push_back("reverted"); }
  bool IsDataChainProducer() override { return false; }
  void BeforeNodeChange(const TGUID&) override {}
  void SendBeginEditToEditObservers(const TGUID&) override { Log.push_back("begin"); }
  void SendEndEditToEditObservers(const TGUID&, bool canceled) override {
    Log.push_back(canceled ? "end canceled" : "end");
  }
  TNode* XGet(const TGUID& id) override { return FTree->GetNode(id); }
  TNode* RootNode() override { return Root; }
  IOXNNodeSet* InternalNodeSet() override { return this; }
};

// Nothing is stored for the test nodes: a BLOB fetched from the database arrives empty.
struct TNoBlobs : IBlobFieldLoader {
  void LoadBlobField(IDBTree&, TMemBuffer& field) override { field.LoadData(nullptr, 0); }
};

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLoaderInstall = InstallBlobFieldLoader(&FNoBlobs);
    GetOXNClassInfos().Add(TTestNode::StaticClass(), 2900);
    GetOXNClassInfos().Add(TPlainNode::StaticClass(), 2901);
    GetOXNClassInfos().Add(TPlainExtraNode::StaticClass(), 2902);
    GetOXNClassInfos().Add(TPlainCalcNode::StaticClass(), 2903);
    FTree.Default = &FDefaultSet;
  }
  void TearDown() override {
    for (auto& [id, node] : FTree.Cache) delete node;
    FLoaderInstall.Reset();
  }
  TNoBlobs FNoBlobs;
  TScopedInstall<IBlobFieldLoader*> FLoaderInstall;
  // A stored node: written to a packet and loaded back as the cache would.
  TTestNode* Cached(TTestNode& original) {
    TDataPacket packet;
    packet.BeginNode(original.ID(), original.Key());
    original.SaveBaseData(packet);
    original.SaveChildren(packet);
    original.SaveFields(packet, false, false, true);
    original.SaveExtraData(packet, false);
    packet.EndNode();
    packet.OpenFirstNode();
    auto* node = static_cast<TTestNode*>(TNode::Load(TTestNode::StaticClass(), &FTree, false, packet));
    FTree.Cache[node->ID()] = node;
    return node;
  }
  TTestNode* Clone(const TTestNode& cached, IOXNNodeSet& set) {
    TDataPacket packet;
    packet.BeginNode(cached.ID(), cached.Key());
    cached.SaveBaseData(packet);
    const_cast<TTestNode&>(cached).SaveFields(packet, true, false, true);
    const_cast<TTestNode&>(cached).SaveExtraData(packet, true);
    packet.EndNode();
    packet.OpenFirstNode();
    auto* clone = static_cast<TTestNode*>(TNode::Load(TTestNode::StaticClass(), &FTree, true, packet));
    clone->SetNodeSet(&set);
    return clone;
  }
  TEngineScope FEngine;
  TFakeTree FTree;
  TFakeNodeSet FDefaultSet{&FTree};
  TFakeNodeSet FOtherSet{&FTree};
};

TEST_F(NodeTest, NewNodesStartInAnEditOfTheirNodeSet) {
  std::unique_ptr<TTestNode> node(TNode::New<TTestNode>(FOtherSet, nullptr, "Firma", nullptr));
  EXPECT_FALSE(node->ID().IsEmpty());
  EXPECT_EQ(node->Key(), "Firma");
  EXPECT_EQ(node->Version(), 1);
  EXPECT_TRUE(node->VersionAware());
  EXPECT_TRUE(node->Modified());
  EXPECT_FALSE(node->Loaded());
  EXPECT_TRUE(node->Editing());
  EXPECT_EQ(node->Sections, 1);  // InitNewNode made the sections
  EXPECT_EQ(FOtherSet.Log, (std::vector<std::string>{"addnew", "begin"}));
  node->SetInteger("Liczba", 3);
  EXPECT_EQ(FOtherSet.Log.back(), "changed Liczba");
  const TGUID forced = NewGuid();
  std::unique_ptr<TNode> child(TNode::Create(TTestNode::StaticClass(), FOtherSet, &forced, "k", node.get()));
  EXPECT_EQ(child->ID(), forced);
  EXPECT_EQ(child->ParentID(), node->ID());
  EXPECT_EQ(ErrorOf([&] { child->SetParentID(NewGuid()); }), "TNode.SetParentID: can not change parent in new node.");
  EXPECT_EQ(ErrorOf([&] { TNode::Create(TTestNode::StaticClass(), nullptr, nullptr); }),
            "TNode.Create: nodeset not specified.");
  EXPECT_EQ(ErrorOf([&] { TNode::Create(TTestNode::StaticClass(), &FOtherSet, nullptr); }),
            "TNode.Create: root node not definded in nodeset.");
  // Update of a node of the default set applies it at once; of another set it only closes the edit.
  node->Update();
  EXPECT_TRUE(FTree.Log.empty());
  std::unique_ptr<TNode> applied(TNode::CreateAndApply(TTestNode::StaticClass(), FTree, "x", nullptr));
  EXPECT_EQ(FTree.Log, (std::vector<std::string>{"apply+unlock"}));
}

TEST_F(NodeTest, CachedNodesRefuseEditsClonesEditWithOneSnapshot) {
  std::unique_ptr<TTestNode> fresh(TNode::New<TTestNode>(FOtherSet, nullptr, "A", nullptr));
  fresh->FNazwa = "stara";
  fresh->FLiczba = 5;
  TTestNode* cached = Cached(*fresh);
  EXPECT_TRUE(cached->Loaded());
  EXPECT_FALSE(cached->Modified());
  EXPECT_EQ(cached->FNazwa, "stara");
  EXPECT_EQ(ErrorOf([&] { cached->SetAnsiString("Nazwa", "x"); }), "TNode.BeginEdit: edycja nie jest dozwolona.");
  EXPECT_EQ(cached->FNazwa, "stara");
  EXPECT_EQ(ErrorOf([&] { cached->BeforeChange(); }), "TNode.BeforeChange: calculated property update not allowed.");

  std::unique_ptr<TTestNode> clone(Clone(*cached, FOtherSet));
  FOtherSet.Log.clear();
  const TGUID newParent = NewGuid();
  clone->SetAnsiString("Nazwa", "nowa");
  clone->SetInteger("L", 9);
  clone->SetParentID(newParent);
  clone->Delete();
  EXPECT_TRUE(clone->Deleted());
  EXPECT_EQ(std::count(FOtherSet.Log.begin(), FOtherSet.Log.end(), "begin"), 1);  // one edit, one snapshot
  clone->CancelUpdate();
  EXPECT_EQ(clone->FNazwa, "stara");
  EXPECT_EQ(clone->FLiczba, 5);
  EXPECT_EQ(clone->ParentID(), TGUID{});
  EXPECT_FALSE(clone->Deleted());
  EXPECT_FALSE(clone->Editing());
  ASSERT_EQ(FTree.Log.size(), 1u);  // the ID moved back between the parents' child lists
  EXPECT_EQ(FOtherSet.Log.back(), "end canceled");
  EXPECT_EQ(FOtherSet.Log[FOtherSet.Log.size() - 2], "reverted");

  clone->SetAnsiString("Nazwa", "zostaje");
  clone->CancelUpdateWithoutRestore();
  EXPECT_EQ(clone->FNazwa, "zostaje");
  EXPECT_FALSE(clone->Editing());
  clone->SetInteger("Liczba", 1);
  clone->Update();
  EXPECT_TRUE(clone->Modified());
  EXPECT_EQ(FOtherSet.Log.back(), "end");
}

// Every open edit keeps a snapshot of its own: cancelling one restores that node's values whatever was
// snapshotted after it, a large BLOB's included, in any order.
TEST_F(NodeTest, EachOpenEditRestoresItsOwnSnapshot) {
  struct TCase {
    const char* Name;
    int32_t Number;
    size_t BlobBytes;
  };
  const std::vector<TCase> cases = {{"pierwsza", 1, 0}, {"druga", 2, 300}, {"trzecia", 3, size_t{2} << 20}, {"czwarta", 4, 0}};
  std::vector<std::unique_ptr<TTestNode>> made, clones;
  for (const TCase& c : cases) {
    made.emplace_back(TNode::New<TTestNode>(FOtherSet, nullptr, c.Name, nullptr));
    made.back()->FNazwa = c.Name;
    made.back()->FLiczba = c.Number;
    const std::string blob(c.BlobBytes, static_cast<char>('a' + c.Number));
    if (!blob.empty()) made.back()->FDane.Write(blob.data(), blob.size());
    clones.emplace_back(Clone(*Cached(*made.back()), FOtherSet));
  }
  const std::string changedBlob(100, 'z');
  for (size_t i = 0; i < clones.size(); ++i) {
    clones[i]->SetAnsiString("Nazwa", "zmieniona");
    clones[i]->SetInteger("Liczba", 0);
    if (cases[i].BlobBytes != 0) clones[i]->FDane.Write(changedBlob.data(), changedBlob.size());
  }
  for (size_t i : {size_t{1}, size_t{3}, size_t{0}, size_t{2}}) {
    SCOPED_TRACE(cases[i].Name);
    clones[i]->CancelUpdate();
    EXPECT_FALSE(clones[i]->Editing());
    EXPECT_EQ(clones[i]->FNazwa, cases[i].Name);
    EXPECT_EQ(clones[i]->FLiczba, cases[i].Number);
    EXPECT_EQ(clones[i]->FDane.DataLen(), cases[i].BlobBytes);
  }
}

TEST_F(NodeTest, RecordsCarryOnlyWhatDiffersFromTheDefaults) {
  std::unique_ptr<TTestNode> node(TNode::New<TTestNode>(FOtherSet, nullptr, "A", nullptr));
  TDataPacket packet;
  auto save = [&](TTestNode& n, bool checkRefs) {
    packet.Clear();
    packet.BeginNode(n.ID(), n.Key());
    n.SaveBaseData(packet);
    n.SaveFields(packet, false, checkRefs, true);
    n.SaveExtraData(packet, false);
    packet.EndNode();
    packet.OpenFirstNode();
  };
  node->FLiczba = 7;  // equal to its default
  save(*node, false);
  for (const char* key : {"L", "N", "K", "KR", "LS", "P", "D"}) EXPECT_FALSE(packet.FieldExists(key)) << key;
  EXPECT_TRUE(packet.FieldExists("T"));  // a data tree is always written
  std::unique_ptr<TTestNode> back(static_cast<TTestNode*>(TNode::Load(TTestNode::StaticClass(), &FTree, false, packet)));
  EXPECT_EQ(back->FLiczba, 7);  // absent: the default

  // A reference to a node the database does not hold is dropped with CheckRefs, kept without.
  node->FKontrahent.SetID(NewGuid());
  save(*node, true);
  EXPECT_FALSE(packet.FieldExists("KR"));
  save(*node, false);
  EXPECT_TRUE(packet.FieldExists("KR"));

  node->FLiczba = 0;
  node->FNazwa = "Żółć";
  node->FKwota = 12.5;
  node->FLista.Add(NewGuid());
  node->FParametry.AddInteger("X", 4);
  const std::string blob(5000, 'b');
  node->FDane.Write(blob.data(), blob.size());
  node->FDrzewo.DataTree().SetVal("A\\B", Variant(5));
  save(*node, false);
  back.reset(static_cast<TTestNode*>(TNode::Load(TTestNode::StaticClass(), &FTree, false, packet)));
  EXPECT_EQ(back->ID(), node->ID());
  EXPECT_EQ(back->FLiczba, 0);
  EXPECT_EQ(back->FNazwa, "Żółć");
  EXPECT_EQ(back->FKwota, 12.5);
  EXPECT_EQ(back->FKontrahent.ID(), node->FKontrahent.ID());
  EXPECT_EQ(back->FLista.ToVector(), node->FLista.ToVector());
  EXPECT_EQ(back->FParametry.GetInteger("X"), 4);
  EXPECT_EQ(back->FDane.DataLen(), blob.size());
  EXPECT_EQ(back->FDrzewo.DataTree().Get("A\\B").AsInteger(), 5);
}

// A record of Node (base data, properties, extra data), opened.
std::unique_ptr<TDataPacket> PlainRecord(TNode& node, bool withCalculated) {
  auto packet = std::make_unique<TDataPacket>();
  packet->BeginNode(node.ID(), node.Key());
  node.SaveBaseData(*packet);
  node.SaveFields(*packet, withCalculated, false, false);
  node.SaveExtraData(*packet, withCalculated);
  packet->EndNode();
  packet->OpenFirstNode();
  return packet;
}

// The base data and the stored properties of two plain nodes are equal (doubles to the bit).
void ExpectSameContent(const TPlainNode& a, const TPlainNode& b) {
  EXPECT_EQ(a.ID(), b.ID());
  EXPECT_EQ(a.ParentID(), b.ParentID());
  EXPECT_EQ(a.Key(), b.Key());
  EXPECT_EQ(a.Version(), b.Version());
  EXPECT_EQ(a.CreationDateTime(), b.CreationDateTime());
  EXPECT_EQ(a.ModificationDateTime(), b.ModificationDateTime());
  EXPECT_EQ(a.FLiczba, b.FLiczba);
  EXPECT_EQ(a.FLicznik, b.FLicznik);
  EXPECT_EQ(a.FMaly, b.FMaly);
  EXPECT_EQ(a.FSlowo, b.FSlowo);
  EXPECT_EQ(a.FZnacznik, b.FZnacznik);
  EXPECT_EQ(a.FDuzy, b.FDuzy);
  EXPECT_EQ(0, std::memcmp(&a.FKwota, &b.FKwota, sizeof(double))) << a.FKwota << " " << b.FKwota;
  EXPECT_EQ(0, std::memcmp(&a.FZero, &b.FZero, sizeof(double))) << a.FZero << " " << b.FZero;
  EXPECT_EQ(a.FNazwa, b.FNazwa);
  EXPECT_EQ(a.FOpis, b.FOpis);
}

// Contents of plain nodes whose records differ from the members: defaults, negative zeros, texts the
// record's code page changes.
const std::vector<std::pair<const char*, std::function<void(TPlainNode&)>>>& PlainCases() {
  static const std::vector<std::pair<const char*, std::function<void(TPlainNode&)>>> cases = {
      {"defaults", [](TPlainNode&) {}},
      {"values", [](TPlainNode& n) {
         n.FLiczba = -5;
         n.FLicznik = 4000000000u;
         n.FMaly = -300;
         n.FSlowo = 65535;
         n.FZnacznik = false;
         n.FDuzy = int64_t{1} << 40;
         n.FKwota = 0;
         n.FZero = 2.25;
         n.FNazwa = "Żółć gęślą";
         n.FOpis = "Kontrahent 1";
       }},
      {"negative zeros", [](TPlainNode& n) {
         n.FKwota = -0.0;
         n.FZero = -0.0;
       }},
      {"texts the code page cannot hold", [](TPlainNode& n) {
         n.FNazwa = "日本 ż";
         n.FOpis = std::string("a\0b", 3);
       }},
      {"texts equal to the defaults", [](TPlainNode& n) {
         n.FNazwa = "brak";
         n.FOpis = "";
       }},
  };
  return cases;
}

// Cancelling an edit gives the node what a record of it taken when the edit began gives: kept as member
// bytes for a plain node with a key a record keeps unchanged, as a record otherwise (the Polish key); the
// calculated property takes its default either way, and the deleted mark and the key come back.
TEST_F(NodeTest, CancellingAnEditRestoresWhatARecordOfTheNodeGives) {
  for (const auto& [name, fill] : PlainCases())
  for (const char* key : {"Klucz ż", "Klucz 1"}) {
    SCOPED_TRACE(std::string(name) + ", key " + key);
    // A clone of a stored node, its members then set as they are (a new node's edit is open from its start).
    std::unique_ptr<TPlainCalcNode> made(TNode::New<TPlainCalcNode>(FOtherSet, nullptr, key, nullptr));
    std::unique_ptr<TPlainCalcNode> node(
        static_cast<TPlainCalcNode*>(TNode::Load(TPlainCalcNode::StaticClass(), &FTree, true, *PlainRecord(*made, false))));
    fill(*node);
    node->FSuma = 9.75;
    node->SetVersion(4);
    std::unique_ptr<TPlainCalcNode> expected(
        static_cast<TPlainCalcNode*>(TNode::Load(TPlainCalcNode::StaticClass(), &FTree, false, *PlainRecord(*node, false))));

    node->BeginEdit(true);
    node->FLiczba = 123;
    node->FLicznik = 1;
    node->FZnacznik = !node->FZnacznik;
    node->FKwota = -7;
    node->FZero = 0.5;
    node->FNazwa = "zmieniona";
    node->FOpis = "inny opis";
    node->FSuma = 1;
    node->SetKey("Nowy klucz");
    node->Delete();
    node->CancelUpdate();

    ExpectSameContent(*expected, *node);
    EXPECT_EQ(node->FSuma, 2.5);
    EXPECT_FALSE(node->Deleted());
    EXPECT_FALSE(node->Editing());
  }
}

// A node copied member to member (a node set's clone, the cache's node taking an applied edit) is what a
// record of it gives: the defaults' forms, -0.0 as 0.0 where 0 is the default, texts in the record's code
// page. A node with other properties is left to the record.
TEST_F(NodeTest, MemberCopiesGiveWhatARecordGives) {
  auto record = PlainRecord;
  auto same = [](const TPlainNode& a, const TPlainNode& b) {
    ExpectSameContent(a, b);
    EXPECT_EQ(a.Loaded(), b.Loaded());
    EXPECT_EQ(a.IsClone(), b.IsClone());
    EXPECT_EQ(a.Modified(), b.Modified());
  };
  const auto& cases = PlainCases();
  for (const auto& [name, fill] : cases)
  for (const char* key : {"Klucz ż", "Klucz 1"}) {
    SCOPED_TRACE(std::string(name) + ", key " + key);
    std::unique_ptr<TPlainNode> made(TNode::New<TPlainNode>(FOtherSet, nullptr, key, nullptr));
    fill(*made);
    made->SetVersion(4);
    auto stored = record(*made, false);
    std::unique_ptr<TPlainNode> cached(
        static_cast<TPlainNode*>(TNode::Load(TPlainNode::StaticClass(), &FTree, false, *stored)));

    // A clone.
    auto clonePacket = record(*cached, true);
    std::unique_ptr<TPlainNode> byRecord(
        static_cast<TPlainNode*>(TNode::Load(TPlainNode::StaticClass(), &FTree, true, *clonePacket)));
    TDataPacket scratch;
    std::unique_ptr<TPlainNode> byMembers(static_cast<TPlainNode*>(TNode::LoadCopy(*cached, &FTree, true, scratch)));
    ASSERT_NE(byMembers, nullptr);
    same(*byRecord, *byMembers);

    // An edited clone's content into the cached node.
    made->SetVersion(5);
    made->SetModificationDateTime(made->ModificationDateTime() + 1);
    std::unique_ptr<TPlainNode> target(
        static_cast<TPlainNode*>(TNode::Load(TPlainNode::StaticClass(), &FTree, false, *record(*made, false))));
    target->FLiczba = 99;
    target->FNazwa = "inna";
    std::unique_ptr<TPlainNode> targetByRecord(
        static_cast<TPlainNode*>(TNode::Load(TPlainNode::StaticClass(), &FTree, false, *record(*made, false))));
    targetByRecord->RefreshContent(*record(*made, false));
    ASSERT_TRUE(target->CopyContentFrom(*made, false, scratch));
    same(*targetByRecord, *target);
  }

  // Extra data of the class's own comes with the copy into a node; a clone of such a class is left to the
  // record.
  {
    std::unique_ptr<TPlainExtraNode> made(TNode::New<TPlainExtraNode>(FOtherSet, nullptr, "E", nullptr));
    made->FExtra = 42;
    made->FOpis = "z dodatkami";
    auto stored = record(*made, false);
    std::unique_ptr<TPlainExtraNode> cached(
        static_cast<TPlainExtraNode*>(TNode::Load(TPlainExtraNode::StaticClass(), &FTree, false, *stored)));
    cached->FExtra = 0;
    TDataPacket scratch;
    ASSERT_TRUE(cached->CopyContentFrom(*made, false, scratch));
    EXPECT_EQ(cached->FExtra, 42);
    EXPECT_EQ(cached->FOpis, "z dodatkami");
    EXPECT_EQ(TNode::LoadCopy(*cached, &FTree, true, scratch), nullptr);
  }

  // Object-valued properties go through a record: nothing is made or changed.
  std::unique_ptr<TTestNode> other(TNode::New<TTestNode>(FOtherSet, nullptr, "B", nullptr));
  TTestNode* otherCached = Cached(*other);
  TDataPacket scratch;
  EXPECT_EQ(TNode::LoadCopy(*otherCached, &FTree, true, scratch), nullptr);
  std::unique_ptr<TTestNode> dest(Clone(*otherCached, FOtherSet));
  dest->FLiczba = 12;
  EXPECT_FALSE(dest->CopyContentFrom(*otherCached, false, scratch));
  EXPECT_EQ(dest->FLiczba, 12);
}

TEST_F(NodeTest, ObjectValuedFieldsBracketTheirChangesWithTheOwnersEdit) {
  std::unique_ptr<TTestNode> fresh(TNode::New<TTestNode>(FOtherSet, nullptr, "A", nullptr));
  fresh->FKontrahent.LoadID(NewGuid());
  TTestNode* cached = Cached(*fresh);
  // Changing a reference or clearing a non-empty tree of a cached node is refused before anything changes.
  const TGUID kept = cached->FKontrahent.ID();
  EXPECT_EQ(ErrorOf([&] { cached->FKontrahent.SetID(NewGuid()); }), "TNode.BeginEdit: edycja nie jest dozwolona.");
  EXPECT_EQ(cached->FKontrahent.ID(), kept);
  cached->FDrzewo.Clear();  // empty: no edit, allowed

  std::unique_ptr<TTestNode> clone(Clone(*cached, FOtherSet));
  FOtherSet.Log.clear();
  clone->FKontrahent.SetID(clone->FKontrahent.ID());  // the same ID still opens the edit and reports
  EXPECT_EQ(FOtherSet.Log, (std::vector<std::string>{"begin", "changed Kontrahent"}));
  clone->FDrzewo.DataTree().SetVal("X", Variant(1));
  clone->FDrzewo.Clear();
  EXPECT_EQ(FOtherSet.Log.back(), "changed Drzewo");
  EXPECT_EQ(clone->FDrzewo.DataTree().Count(), 0);
  // The reference finds its node through the database.
  clone->FKontrahent.SetNode(*cached);
  EXPECT_EQ(clone->FKontrahent.Node(), cached);
  clone->FKontrahent.SetID(TGUID{});
  EXPECT_EQ(clone->FKontrahent.Node(), nullptr);
  EXPECT_EQ(clone->GetAsAnsiString("Kontrahent"), "{00000000-0000-0000-0000-000000000000}");
}

TEST_F(NodeTest, ChildrenNavigationAndCounts) {
  std::unique_ptr<TTestNode> top(TNode::New<TTestNode>(FOtherSet, nullptr, "top", nullptr));
  TTestNode* cachedTop = Cached(*top);
  std::unique_ptr<TTestNode> mid(TNode::New<TTestNode>(FOtherSet, nullptr, "mid", cachedTop));
  TTestNode* cachedMid = Cached(*mid);
  std::unique_ptr<TTestNode> leaf(TNode::New<TTestNode>(FOtherSet, nullptr, "leaf", cachedMid));
  TTestNode* cachedLeaf = Cached(*leaf);
  cachedTop->AddChild(*cachedMid);
  cachedMid->AddChild(*cachedLeaf);
  EXPECT_EQ(cachedLeaf->NextSibling(), nullptr);
  EXPECT_EQ(cachedLeaf->PrevSibling(), nullptr);
  cachedMid->AddChild(NewGuid());  // an entry whose node is not loaded

  EXPECT_EQ(cachedTop->Level(), 0);
  EXPECT_EQ(cachedLeaf->Level(), 2);
  EXPECT_FALSE(cachedTop->IsRoot());
  EXPECT_TRUE(cachedMid->IsRoot());
  EXPECT_EQ(cachedLeaf->Path(), "top/mid/leaf");
  EXPECT_EQ(cachedLeaf->Root(), cachedTop);
  EXPECT_TRUE(cachedLeaf->IsOverMe(*cachedTop));
  EXPECT_TRUE(cachedMid->IsMyParent(*cachedTop));
  EXPECT_TRUE(cachedTop->IsUnderMe(*cachedLeaf));
  EXPECT_FALSE(cachedLeaf->IsUnderMe(*cachedTop));
  EXPECT_TRUE(cachedMid->IsMyChild(*cachedLeaf));
  EXPECT_EQ(cachedMid->ChildCount(), 2);
  EXPECT_EQ(cachedMid->FirstChild(), cachedLeaf);
  EXPECT_THROW(cachedMid->LastChild(), OXNNodeNotFoundException);  // loaded through the database
  EXPECT_EQ(cachedTop->TotalCount(), 3);

  // A clone answers its child queries from the cached node and refuses to change them.
  std::unique_ptr<TTestNode> clone(Clone(*cachedMid, FOtherSet));
  EXPECT_EQ(clone->ChildCount(), 2);
  EXPECT_EQ(clone->GetChild(0), cachedLeaf);
  EXPECT_EQ(clone->Children(), cachedMid->Children());
  EXPECT_EQ(ErrorOf([&] { clone->AddChild(NewGuid()); }), "TNode.AddChild: can not add child to cloned node.");
  EXPECT_EQ(ErrorOf([&] { cachedLeaf->DeleteChild(0); }), "TNode.DeleteChild: node have no children.");

  // Children survive the record.
  TDataPacket packet;
  packet.BeginNode(cachedMid->ID(), cachedMid->Key());
  cachedMid->SaveBaseData(packet);
  cachedMid->SaveChildren(packet);
  packet.EndNode();
  packet.OpenFirstNode();
  std::unique_ptr<TNode> loaded(TNode::Load(TTestNode::StaticClass(), &FTree, false, packet));
  EXPECT_EQ(loaded->ChildCount(), 2);
  EXPECT_EQ(loaded->GetChildID(0), cachedLeaf->ID());
  // Reading a list that held children replaces them all by the stored IDs, none with a node.
  TNodeList list(nullptr, false);
  list.AddNode(cachedTop);
  list.Read(packet);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetNodeRef(0).ID, cachedLeaf->ID());
  EXPECT_EQ(list.GetNodeRef(0).Ref, nullptr);
}

TEST_F(NodeTest, BaseDataReferenceCountsAndClassIds) {
  TUnnumbered unnumbered(&FTree);  // registered implicitly: class id 0
  TDataPacket packet;
  packet.BeginNode(unnumbered.ID(), "u");
  EXPECT_EQ(ErrorOf([&] { unnumbered.SaveBaseData(packet); }), "TNode.SaveBaseData: ClassID not defined.");
  // So a new node of such a class cannot even open its edit (the snapshot is a record).
  EXPECT_EQ(ErrorOf([&] { delete TNode::Create(TUnnumbered::StaticClass(), FOtherSet, nullptr, "u", nullptr); }),
            "TNode.SaveBaseData: ClassID not defined.");

  std::unique_ptr<TTestNode> node(TNode::New<TTestNode>(FOtherSet, nullptr, "A", nullptr));
  node->Delete();
  TDataPacket record;
  record.BeginNode(node->ID(), node->Key());
  node->SaveBaseData(record);
  record.EndNode();
  record.OpenFirstNode();
  const OXNNodeHeader header = *record.OpenedNode();  // a copy: the record's header is unaligned
  EXPECT_EQ(header.Deleted, 1);
  EXPECT_EQ(header.ClassID, 2900);
  std::unique_ptr<TNode> loaded(TNode::Load(TTestNode::StaticClass(), &FTree, false, record));
  EXPECT_FALSE(loaded->Deleted());  // a loaded node is never deleted

  loaded->Release();
  EXPECT_EQ(loaded->RefCount(), 0);
  loaded->AddRef();
  loaded->AddRef();
  loaded->Release();
  EXPECT_EQ(loaded->RefCount(), 1);
  EngineTick = 40;
  loaded->Touch();
  EngineTick = 45;
  EXPECT_EQ(loaded->LastAccessPeriod(), 5);
  EXPECT_EQ(loaded->GetAnsiString("NodeClassName"), "TTestNode");
  EXPECT_EQ(loaded->GetAnsiString("NodeName"), "A");
  EXPECT_EQ(loaded->GetAnsiString("SID"), GUIDToString(loaded->ID()));

  // AssignFrom copies the whole node through a packet.
  std::unique_ptr<TTestNode> copy(TNode::New<TTestNode>(FOtherSet, nullptr, "B", nullptr));
  node->FNazwa = "kopia";
  copy->AssignFrom(*node, false);
  EXPECT_EQ(copy->FNazwa, "kopia");
  EXPECT_EQ(copy->ID(), node->ID());
  EXPECT_EQ(copy->Key(), "A");
}

}  // namespace
}  // namespace kv
