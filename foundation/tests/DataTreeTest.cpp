// Tests of the typed data tree: the typing rule, paths, node links, sorting, copying and the stream form,
// including old streams without string texts and damaged streams.
#include "vx/DataTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Guid.h"
#include "core/Streams.h"
#include "core/Variant.h"

namespace kv {
namespace {

// Date values are day counts held as doubles, and the fraction is the time of day: 0.75 is 18:00,
// and adding 0.5 gives noon.
constexpr double k2024_03_15 = 45366;  // days since 1899-12-30

// These are two fixed GUIDs. Their braced text form is what a GUID-named node takes as its name.
const TGUID kGuid1 = *TryStringToGUID("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
const TGUID kGuid2 = *TryStringToGUID("{11111111-2222-3333-4444-555555555555}");

// Passes only when fn raises an E whose Message() equals message exactly. A call that raises
// nothing is reported as a failure, and an exception of another type escapes to gtest as an error.
template <typename E>
void ExpectRaises(const std::function<void()>& fn, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "nothing raised, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

// ---------------------------------------------------------------------------------------------------
// The typing rule

struct TypingCase {
  // NodeType 0 is an untyped node, which takes any value together with the type of its kind. The
  // other numbers are the value types that KindsMapToValueTypes pairs with Variant kinds: 1
  // integer, 3 double, 4 boolean, 5 currency, and so on.
  const char* Label;
  TDataValType NodeType;
  Variant Value;
  // Expected outcome: the stored kind and value, or the error text (EConvertError).
  TVarType Kind;
  Variant Stored;
  // Error is null when the assignment must succeed; otherwise Kind and Stored are not used.
  const char* Error;
};

// Most refusals give the English text. A node of a type the rule does not know (35 in the table)
// gives the Polish one.
const char* const kConvert = "TDataTreeNode.SetValue: convert error.";
const char* const kConvertPl = "TDataTreeNode.SetValue: błąd konwersji danych.";

// Doubles are not narrowed into integer nodes, but currency, date and time nodes keep them as they
// are. Typed nodes refuse null and empty. Texts are parsed with a comma as the decimal mark. An
// 8-bit text into an integer node is truncated toward zero ("12,9" gives 12, "-7,5" gives -7),
// while a wide text must be a whole number. Values past 32 bits fit only the int64 kinds.
std::vector<TypingCase> TypingCases() {
  return {
      {"untyped takes integer", 0, Variant(5), varInteger, Variant(5), nullptr},
      {"untyped takes null", 0, Variant::Null(), varNull, Variant::Null(), nullptr},
      {"integer into integer", 1, Variant(7), varInteger, Variant(7), nullptr},
      {"double into integer", 1, Variant(2.5), 0, {}, kConvert},
      {"double into currency kept", 5, Variant(2.5), varDouble, Variant(2.5), nullptr},
      {"double into datetime kept", 7, Variant(2.25), varDouble, Variant(2.25), nullptr},
      {"double into date kept", 11, Variant(3.0), varDouble, Variant(3.0), nullptr},
      {"single into time kept", 12, Variant(0.5f), varSingle, Variant(0.5f), nullptr},
      {"null into integer", 1, Variant::Null(), 0, {}, kConvert},
      {"empty into boolean", 4, Variant(), 0, {}, kConvert},
      {"int64 into integer", 1, Variant(int64_t{5}), 0, {}, kConvert},
      {"integer into double", 3, Variant(5), 0, {}, kConvert},
      {"text 12,50 into double", 3, Variant("12,50"), varDouble, Variant(12.5), nullptr},
      {"8-bit text into double", 3, Variant::AnsiString("12,50"), varDouble, Variant(12.5), nullptr},
      {"bad text into double", 3, Variant("12.5x"), 0, {}, "'12.5x' is not a valid floating point value"},
      {"abc into boolean", 4, Variant("abc"), 0, {}, "'abc' is not a valid boolean value"},
      {"Yes into boolean", 4, Variant("yes"), varBoolean, Variant(true), nullptr},
      {"T into boolean", 4, Variant("t"), varBoolean, Variant(true), nullptr},
      {"1 into boolean", 4, Variant::AnsiString("1"), varBoolean, Variant(true), nullptr},
      {"FALSE into boolean", 4, Variant("FALSE"), varBoolean, Variant(false), nullptr},
      {"n into boolean", 4, Variant("n"), varBoolean, Variant(false), nullptr},
      {"8-bit text into integer, lenient", 1, Variant::AnsiString("12,9"), varInteger, Variant(12), nullptr},
      {"8-bit negative text truncates toward zero", 14, Variant::AnsiString("-7,5"), varInteger, Variant(-7), nullptr},
      {"8-bit text beyond 32 bits", 1, Variant::AnsiString("5000000000"), 0, {}, kConvert},
      {"wide text into integer", 1, Variant("42"), varInteger, Variant(42), nullptr},
      {"wide text into word", 13, Variant("7"), varInteger, Variant(7), nullptr},
      {"wide decimal text into integer", 1, Variant("12,9"), 0, {}, "'12,9' is not a valid integer value"},
      {"8-bit text into int64", 10, Variant::AnsiString("5000000000"), varInt64, Variant(int64_t{5000000000}), nullptr},
      {"wide text into cardinal", 2, Variant("4000000000"), varInt64, Variant(int64_t{4000000000}), nullptr},
      {"text into currency", 5, Variant("12,34"), varCurrency, Variant(Currency::FromScaled(123400)), nullptr},
      {"text into date", 11, Variant("2024-03-15"), varDate, Variant::Date(k2024_03_15), nullptr},
      {"text into time", 12, Variant("18:00:00"), varDate, Variant::Date(0.75), nullptr},
      {"text into unknown type", 35, Variant("x"), 0, {}, kConvertPl},
      {"wide text into 8-bit string node", 20, Variant("abc"), varString, Variant::AnsiString("abc"), nullptr},
      {"8-bit text into wide string node", 37, Variant::AnsiString("abc"), varUString, Variant("abc"), nullptr},
  };
}

TEST(DataTreeTyping, TypingRuleTable) {
  for (const TypingCase& c : TypingCases()) {
    SCOPED_TRACE(c.Label);
    TDataTree tree;
    TDataTreeNode* node = tree.Add("N", c.NodeType);
    ASSERT_NE(node, nullptr);
    // On refusal the node must keep its declared type and the kind of its old value, so a failed
    // SetValue changes nothing.
    if (c.Error) {
      const Variant before = node->Value();
      ExpectRaises<EConvertError>([&] { node->SetValue(c.Value); }, c.Error);
      EXPECT_EQ(node->ValType(), c.NodeType);
      EXPECT_EQ(node->Value().VType(), before.VType());
    } else {
      node->SetValue(c.Value);
      EXPECT_EQ(node->Value().VType(), c.Kind);
      EXPECT_TRUE(node->Value() == c.Stored) << VarToStr(node->Value());
      // An untyped node takes the type that matches the kind of the given value; for example,
      // "untyped takes integer" ends as type 1.
      EXPECT_EQ(node->ValType(), c.NodeType == 0 ? TDataTreeNode::VarTypeToValType(c.Value.VType()) : c.NodeType);
    }
  }
}

TEST(DataTreeTyping, FailedAssignmentKeepsPreviousValueAndType) {
  TDataTree tree;
  // This is a type 1 node holding 3. Both a double and a non-numeric text are refused, and the 3
  // stays.
  TDataTreeNode* node = tree.Add("N", Variant(3), "", 1);
  EXPECT_THROW(node->SetValue(Variant(2.5)), EConvertError);
  EXPECT_THROW(node->SetValue(Variant("nie liczba")), EConvertError);
  EXPECT_EQ(node->ValType(), 1);
  EXPECT_EQ(node->Value().VType(), varInteger);
  EXPECT_EQ(node->Value().AsInteger(), 3);
}

TEST(DataTreeTyping, KindsMapToValueTypes) {
  struct {
    TVarType Kind;
    TDataValType Type;
  } cases[] = {{varSmallint, 14}, {varShortInt, 14}, {varByte, 14}, {varInteger, 1}, {varSingle, 3},
               {varDouble, 3},    {varCurrency, 5},  {varDate, 11},  {varBoolean, 4}, {varWord, 13},
               {varLongWord, 2},  {varInt64, 10},    {varString, 20}, {varUString, 37}, {varEmpty, 0},
               {varNull, 0},      {varOleStr, 0},    {varUInt64, 0}, {varArray | varVariant, 0}};
  // Each small signed kind maps to 14, and single and double both map to 3. Kinds with no value
  // type (OLE strings, unsigned 64-bit, arrays, empty, null) map to 0.
  for (const auto& c : cases) EXPECT_EQ(TDataTreeNode::VarTypeToValType(c.Kind), c.Type) << c.Kind;
}

TEST(DataTreeTyping, TypeInfoNamesTheDeclaredType) {
  // Only some types have a name: type 7 gives "TDateTime" and type 6 gives an empty text.
  TDataTreeNode node(nullptr, 7, "D");
  EXPECT_EQ(node.TypeInfo(), "TDateTime");
  TDataTreeNode other(nullptr, 6, "X");
  EXPECT_EQ(other.TypeInfo(), "");
}

// ---------------------------------------------------------------------------------------------------
// Paths

TEST(DataTreePaths, SetValMakesTheMissingNodesUntyped) {
  TDataTree tree;
  // A backslash separates the components. A is made untyped and null at the default sort position
  // 100, while B takes the type of its value.
  tree.SetVal("A\\B", 5);
  TDataTreeNode* a = tree.GetNode("A");
  TDataTreeNode* b = tree.GetNode("A\\B");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->ValType(), 0);
  EXPECT_TRUE(a->Value().IsNull());
  EXPECT_EQ(a->SortPos(), 100);
  EXPECT_EQ(b->ValType(), 1);
  EXPECT_EQ(b->Value().AsInteger(), 5);
  EXPECT_EQ(b->Parent(), a);
  EXPECT_EQ(tree.Count(), 2);
  // A second assignment goes through the typing rule of the now typed node.
  EXPECT_THROW(tree.SetVal("A\\B", 2.5), EConvertError);
  // The text "9" is parsed into the now integer node B by the same rule.
  tree.SetVal(a, "B", "9");
  EXPECT_EQ(tree.Get("A\\B").AsInteger(), 9);
}

TEST(DataTreePaths, MissingAndEmptyPathsFindNothingAndMakeNothing) {
  TDataTree tree;
  EXPECT_EQ(tree.Count(), 0);
  // Reading a missing path gives Null instead of raising. An empty path neither matches nor
  // creates anything.
  EXPECT_TRUE(tree.Get("missing\\path").IsNull());
  EXPECT_FALSE(tree.Exists(""));
  EXPECT_EQ(tree.GetNode(""), nullptr);
  EXPECT_EQ(tree.Add(nullptr, "", "opis", 1), nullptr);
  EXPECT_EQ(tree.Count(), 0);
}

TEST(DataTreePaths, ComponentsMatchWholeNamesByteForByte) {
  TDataTree tree;
  tree.SetVal("A\\B", 1);
  tree.SetVal("Zażółć\\gęślą", 2);
  struct {
    const char* Path;
    bool Found;
  } cases[] = {
      {"A", true},   {"A\\", true},          // a trailing separator adds nothing
      {"a", false},  {"A\\b", false},        // case-sensitive
      {"A\\\\B", false},                     // an empty middle component
      {"\\A", false},                        // a leading separator makes an empty first component
      {"AB", false}, {"A\\B\\C", false},
      {"Zażółć\\gęślą", true}, {"ZAŻÓŁĆ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tree.Exists(c.Path), c.Found) << c.Path;
}

TEST(DataTreePaths, EmptyComponentsMatchNodesWithEmptyNames) {
  TDataTree tree;
  // In C++ source "A\\\\B" is A, an empty name, then B, so the empty component becomes a node
  // named "" rather than being skipped. Likewise "\\X" later lands under a root child named "",
  // which comes second after A.
  TDataTreeNode* node = tree.Add(nullptr, "A\\\\B", "", 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(tree.GetNode("A\\\\B"), node);
  EXPECT_EQ(tree.GetNode("A")->FirstChild()->Name(), "");
  tree.SetVal("\\X", 3);
  EXPECT_EQ(tree.Root()->GetChildIndex(""), 1);
  EXPECT_EQ(tree.Get("\\X").AsInteger(), 3);
}

TEST(DataTreePaths, NamesHoldWhatCodePage1250Holds) {
  TDataTree tree;
  TDataTreeNode* node = tree.Add("Łódź\\日本", 1);
  EXPECT_EQ(node->Name(), "??");
  EXPECT_EQ(node->Parent()->Name(), "Łódź");
  EXPECT_EQ(tree.GetNode("Łódź\\日本"), node);  // the path is converted the same way
  node->SetDescription("Opis €");
  EXPECT_EQ(node->Description(), "Opis €");
}

TEST(DataTreePaths, AddTypesEveryNewNodeAndKeepsExistingValues) {
  TDataTree tree;
  // Add gives type 5 to every node it makes on the path, the intermediate ones included, whereas
  // SetVal leaves those untyped.
  TDataTreeNode* z = tree.Add("X\\Y\\Z", 5, "Kwota");
  EXPECT_EQ(tree.GetNode("X")->ValType(), 5);
  EXPECT_EQ(tree.GetNode("X\\Y")->ValType(), 5);
  EXPECT_EQ(z->Description(), "Kwota");
  EXPECT_TRUE(z->Value().IsNull());
  z->SetValue(Currency::FromInt(3));
  // Adding an existing path retypes and redescribes the last node but keeps its value.
  EXPECT_EQ(tree.Add("X\\Y\\Z", 3), z);
  EXPECT_EQ(z->ValType(), 3);
  EXPECT_EQ(z->Description(), "");
  EXPECT_EQ(z->Value().VType(), varCurrency);
  EXPECT_EQ(tree.Count(), 3);
  // The value-taking form then assigns through the typing rule.
  TDataTreeNode* k = tree.Add("K", Variant(2.5), "d", 5);
  EXPECT_EQ(k->Value().VType(), varDouble);
  EXPECT_THROW(tree.Add("L", Variant(2.5), "d", 1), EConvertError);
  EXPECT_EQ(tree.GetNode("L")->ValType(), 1);  // the path stays made
}

TEST(DataTreePaths, EmptyPathsAreRefusedWhereAValueIsAssigned) {
  TDataTree tree;
  // Every form that assigns a value refuses an empty path with an Exception naming the method, and
  // makes no node. The reading forms just find nothing.
  ExpectRaises<Exception>([&] { tree.SetVal("", 1); }, "TDataTree.SetVal: empty path.");
  ExpectRaises<Exception>([&] { tree.SetVal(tree.Root(), "", 1); }, "TDataTree.SetVal: empty path.");
  ExpectRaises<Exception>([&] { tree.Add("", Variant(1), "", 1); }, "TDataTree.Add: empty path.");
  ExpectRaises<Exception>([&] { tree.Add(nullptr, "", "", 1, Variant(1)); }, "TDataTree.Add: empty path.");
  ExpectRaises<Exception>([&] { tree.Add("", kGuid1, "", 1, Variant(1)); }, "TDataTree.Add: empty path.");
  ExpectRaises<Exception>([&] { tree.Add("", kGuid1, "", 1); }, "TDataTree.Add: empty path.");
  EXPECT_EQ(tree.Count(), 0);
}

TEST(DataTreePaths, GuidNamedChildren) {
  TDataTree tree;
  // The GUID form makes "Lista" untyped and names the new child with the GUID's braced upper-case
  // text. The child gets the given type, description and value.
  TDataTreeNode* n = tree.Add("Lista", kGuid1, "Pierwszy", 1, Variant(7));
  EXPECT_EQ(n->Name(), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  EXPECT_EQ(n->GUID(), kGuid1);
  EXPECT_EQ(n->Description(), "Pierwszy");
  EXPECT_EQ(n->ValType(), 1);
  TDataTreeNode* lista = tree.GetNode("Lista");
  EXPECT_EQ(lista->ValType(), 0);
  EXPECT_EQ(tree.GetNode(lista, kGuid1), n);
  EXPECT_EQ(tree.Get(lista, kGuid1).AsInteger(), 7);
  EXPECT_TRUE(tree.Exists(lista, kGuid1));
  EXPECT_FALSE(tree.Exists(kGuid1));  // only the root's own children are searched
  EXPECT_EQ(tree.GetNode("Lista\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), n);
  // The form without a value leaves a typed new node null instead of refusing the null.
  TDataTreeNode* m = tree.Add("Lista", kGuid2, "Drugi", 5);
  EXPECT_TRUE(m->Value().IsNull());
  EXPECT_EQ(m->ValType(), 5);
  EXPECT_EQ(lista->ChildCount(), 2);
  // Adding the same GUID again finds the node; the value is reassigned.
  EXPECT_EQ(tree.Add(nullptr, "Lista", "Nowy", 1, Variant(8), kGuid1), n);
  EXPECT_EQ(n->Value().AsInteger(), 8);
  EXPECT_EQ(n->Description(), "Nowy");
}

TEST(DataTreePaths, GetNodeByGuidFindsTheFirstMatchingChild) {
  TDataTree tree;
  tree.SetVal("a", 1);
  TDataTreeNode* b = tree.Add("b", 1);
  TDataTreeNode* c = tree.Add("c", 1);
  // Two children may share a GUID. A look-up by GUID returns the first one in child order, and a
  // GUID no child has gives nullptr or a Null value.
  b->SetGUID(kGuid1);
  c->SetGUID(kGuid1);
  EXPECT_EQ(tree.GetNode(kGuid1), b);
  EXPECT_EQ(tree.Root()->GetChild(kGuid1), b);
  EXPECT_EQ(tree.GetNode(kGuid2), nullptr);
  EXPECT_TRUE(tree.Get(kGuid2).IsNull());
}

TEST(DataTreePaths, DeleteRemovesTheSubtree) {
  TDataTree tree;
  tree.SetVal("A\\B\\C", 1);
  tree.SetVal("A\\D", 2);
  // Deleting frees the node with its subtree, so A\B\C goes too and two nodes remain. Missing and
  // empty paths are ignored.
  tree.Delete("A\\B");
  EXPECT_FALSE(tree.Exists("A\\B"));
  EXPECT_TRUE(tree.Exists("A\\D"));
  EXPECT_EQ(tree.Count(), 2);
  tree.Delete("A\\nothing");
  tree.Delete("");
  EXPECT_EQ(tree.Count(), 2);
}

// ---------------------------------------------------------------------------------------------------
// Node links and ownership

// Checks every link of Parent's child list against the expected names.
void ExpectChildren(const TDataTreeNode* parent, const std::vector<std::string>& names) {
  // ChildCount is checked against a walk over NextSibling, and every step checks Parent and
  // PrevSibling. A broken back link or a stale LastChild therefore shows up.
  ASSERT_EQ(parent->ChildCount(), static_cast<int>(names.size()));
  const TDataTreeNode* prev = nullptr;
  const TDataTreeNode* n = parent->FirstChild();
  for (const std::string& name : names) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Name(), name);
    EXPECT_EQ(n->Parent(), parent);
    EXPECT_EQ(n->PrevSibling(), prev);
    prev = n;
    n = n->NextSibling();
  }
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(parent->LastChild(), prev);
}

class DataTreeNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four children "a" to "d" with text values give each test a known order to delete from, look
    // up and move.
    for (const char* name : {"a", "b", "c", "d"}) tree.SetVal(name, std::string(name));
  }
  TDataTreeNode* Root() { return tree.Root(); }
  TDataTree tree;
};

TEST_F(DataTreeNodeTest, DeletingKeepsTheListLinked) {
  // DeleteChild accepts an index, a name or a node pointer, and each form must leave the sibling
  // links consistent.
  Root()->DeleteChild(1);
  ExpectChildren(Root(), {"a", "c", "d"});
  Root()->DeleteChild("a");
  ExpectChildren(Root(), {"c", "d"});
  Root()->DeleteChild(Root()->LastChild());
  ExpectChildren(Root(), {"c"});
  delete Root()->FirstChild();  // freeing a child directly unlinks it too
  ExpectChildren(Root(), {});
}

TEST_F(DataTreeNodeTest, DeleteAndGetChildRefusals) {
  TDataTreeNode stranger(nullptr, 0, "x");
  // Only a direct child can be deleted. An unparented node and a grandchild are both refused with
  // "Not my child" and nothing is removed, so Count stays at four children plus a\g.
  ExpectRaises<Exception>([&] { Root()->DeleteChild(&stranger); }, "Not my child");
  TDataTreeNode* grandchild = tree.Add("a\\g", 1);
  ExpectRaises<Exception>([&] { Root()->DeleteChild(grandchild); }, "Not my child");
  ExpectRaises<Exception>([&] { Root()->DeleteChild("zz"); }, "TDataTreeNode.DeleteChild: node not found.");
  // Indexes run from 0 to ChildCount - 1, and an index outside at either end raises EListError.
  ExpectRaises<EListError>([&] { Root()->GetChild(4); }, "Index out of bounds");
  ExpectRaises<EListError>([&] { Root()->GetChild(-1); }, "Index out of bounds");
  ExpectRaises<EListError>([&] { Root()->DeleteChild(7); }, "Index out of bounds");
  EXPECT_EQ(Root()->GetChild(3)->Name(), "d");
  EXPECT_EQ(tree.Count(), 5);
}

TEST_F(DataTreeNodeTest, ChildLookups) {
  EXPECT_EQ(Root()->GetChildIndex("c"), 2);
  EXPECT_EQ(Root()->GetChildIndex("C"), -1);
  EXPECT_EQ(Root()->GetChild("c"), Root()->GetChild(2));
  // GetChild with a value makes the child when the name is missing. The child is typed from the
  // value (1.5 gives 3), gets the given GUID and the default position 100. A later call with the
  // same name returns that child and leaves its value alone.
  TDataTreeNode* made = Root()->GetChild("e", Variant(1.5), kGuid1);
  EXPECT_EQ(made, Root()->LastChild());
  EXPECT_EQ(made->ValType(), 3);
  EXPECT_EQ(made->GUID(), kGuid1);
  EXPECT_EQ(made->SortPos(), 100);
  EXPECT_EQ(Root()->GetChild("e", Variant(9)), made);  // found, not made again
  EXPECT_EQ(made->Value().AsDouble(), 1.5);
}

TEST_F(DataTreeNodeTest, AddChildMovesANodeBetweenParents) {
  TDataTreeNode* a = Root()->GetChild("a");
  TDataTreeNode* d = Root()->GetChild("d");
  // Moving d under a unlinks it from the root first. A node cannot take itself or one of its
  // ancestors as a child, since that would make a cycle.
  a->AddChild(d);
  ExpectChildren(Root(), {"a", "b", "c"});
  ExpectChildren(a, {"d"});
  EXPECT_THROW(d->AddChild(Root()), Exception);
  EXPECT_THROW(a->AddChild(a), Exception);
  auto* orphan = new TDataTreeNode(nullptr, 1, "o");
  Root()->AddChild(orphan);  // ownership passes to the tree
  ExpectChildren(Root(), {"a", "b", "c", "o"});
}

TEST_F(DataTreeNodeTest, ConstructorWithARefusedValueAppendsNothing) {
  // A value the type refuses makes the constructor raise before the node is appended, so the
  // root's list is unchanged.
  EXPECT_THROW(TDataTreeNode(Root(), 1, Variant(2.5), "bad"), EConvertError);
  ExpectChildren(Root(), {"a", "b", "c", "d"});
  auto* ok = new TDataTreeNode(Root(), 5, Variant(Currency::FromInt(2)), "ok");
  EXPECT_EQ(Root()->LastChild(), ok);
  EXPECT_EQ(ok->SortPos(), 100);
}

TEST(DataTreeNode, AssignCopiesTheValueOnly) {
  TDataTreeNode src(nullptr, 3, Variant(1.25), "src");
  TDataTreeNode dst(nullptr, 1, "dst");
  // Assign copies the value as it is, without the typing rule: dst keeps type 1 and its own name
  // but holds the double 1.25.
  dst.Assign(src);
  EXPECT_EQ(dst.Value().AsDouble(), 1.25);
  EXPECT_EQ(dst.ValType(), 1);
  EXPECT_EQ(dst.Name(), "dst");
}

TEST(DataTreeNode, DeepTreesAreWalkedWithoutRecursion) {
  TDataTree tree;
  TDataTreeNode* n = tree.Root();
  // The tree nests 200000 nodes. Count, CopyTree and Clear must cope with that depth. Saving
  // refuses it because it passes MaxDepth, and writes nothing first.
  constexpr int kDepth = 200000;
  for (int i = 0; i < kDepth; ++i) n = new TDataTreeNode(n, 1, "n");
  EXPECT_EQ(tree.Count(), kDepth);
  TDataTreeNode* copy = tree.CopyTree(tree.Root()->FirstChild());
  EXPECT_EQ(copy->AllChildCount(), kDepth - 1);
  TMemoryStream s;
  EXPECT_THROW(tree.SaveToStream(s), EWriteError);
  EXPECT_EQ(s.Size(), 0);
  tree.Clear();
  EXPECT_EQ(tree.Count(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Sorting

std::vector<std::string> ChildNames(const TDataTreeNode* parent) {
  std::vector<std::string> names;
  for (const TDataTreeNode* n = parent->FirstChild(); n; n = n->NextSibling()) names.push_back(n->Name());
  return names;
}

class DataTreeSortTest : public ::testing::Test {
 protected:
  // Three amounts at the default position and the totals an aggregator marks 997 to 1000.
  void SetUp() override {
    tree.SetVal("v3", 3.0);
    tree.SetVal("v1", 1.0);
    tree.SetVal("v2", 2.0);
    // The positions are given out of order, so it is the sort, not the order of adding, that must
    // put them in place.
    const int16_t positions[] = {1000, 997, 999, 998};
    const char* names[] = {"t1000", "t997", "t999", "t998"};
    for (int i = 0; i < 4; ++i) tree.Add(names[i], Variant(0.5 * i), "", 3)->SetSortPos(positions[i]);
  }
  TDataTree tree;
};

TEST_F(DataTreeSortTest, AscendingPutsGreaterPositionsFirstThenValues) {
  // Ascending puts greater sort positions first: the totals 1000 down to 997 lead, then the
  // amounts at 100 in rising value. ExpectChildren then checks the links after the relinking.
  tree.Root()->SortChildren(true, false);
  EXPECT_EQ(ChildNames(tree.Root()), (std::vector<std::string>{"t1000", "t999", "t998", "t997", "v1", "v2", "v3"}));
  ExpectChildren(tree.Root(), ChildNames(tree.Root()));
}

TEST_F(DataTreeSortTest, DescendingAsTheAggregatorsSort) {
  // Ascending positions, and values descending within the default position.
  tree.Root()->SortChildren(false, false);
  EXPECT_EQ(ChildNames(tree.Root()), (std::vector<std::string>{"v3", "v2", "v1", "t997", "t998", "t999", "t1000"}));
  ExpectChildren(tree.Root(), ChildNames(tree.Root()));
}

TEST(DataTreeSort, ByNameUsesTheCodePage1250ByteOrder) {
  TDataTree tree;
  for (const char* name : {"ą", "b", "Ł", "a", "z"}) tree.SetVal(name, 1);
  tree.Root()->SortChildren(true, true);
  // Code page 1250: a 61, b 62, z 7A, Ł A3, ą B9 (UTF-8 would put ą before Ł).
  EXPECT_EQ(ChildNames(tree.Root()), (std::vector<std::string>{"a", "b", "z", "Ł", "ą"}));
  tree.Root()->SortChildren(false, true);
  EXPECT_EQ(ChildNames(tree.Root()), (std::vector<std::string>{"ą", "Ł", "z", "b", "a"}));
}

TEST(DataTreeSort, FewerThanTwoChildrenStayAsTheyAre) {
  TDataTree tree;
  // Sorting an empty list, and then a one-child list, must change nothing.
  tree.Root()->SortChildren(true, false);
  tree.SetVal("x", 1);
  tree.Root()->SortChildren(false, true);
  ExpectChildren(tree.Root(), {"x"});
}

// ---------------------------------------------------------------------------------------------------
// Copying

TEST(DataTreeCopy, CopyTreeCopiesTheWholeSubtree) {
  TDataTree tree;
  // The source is Stawki with a GUID, a currency node with a value, a typed node never assigned,
  // and a text node at position 7. It is copied under Udzialy\1 in another tree.
  TDataTreeNode* stawki = tree.Add("Stawki", 0, "Stawki ryczałtu");
  stawki->SetGUID(kGuid1);
  tree.Add("Stawki\\3%\\Wartosc", Variant(Currency::FromInt(100)), "Wartość", 5);
  tree.Add("Stawki\\3%\\Udzial", 3, "typed, never assigned");
  tree.Add("Stawki\\8,5%", Variant("tekst"), "", 37)->SetSortPos(7);
  TDataTree dest;
  TDataTreeNode* target = dest.Add("Udzialy\\1", 0);
  TDataTreeNode* copy = dest.CopyTree(stawki, target);
  EXPECT_EQ(copy->Parent(), target);
  EXPECT_EQ(copy->Name(), "Stawki");
  EXPECT_EQ(copy->GUID(), kGuid1);
  EXPECT_EQ(copy->Description(), "Stawki ryczałtu");
  EXPECT_EQ(dest.Get("Udzialy\\1\\Stawki\\3%\\Wartosc").AsCurrency(), Currency::FromInt(100));
  TDataTreeNode* udzial = dest.GetNode("Udzialy\\1\\Stawki\\3%\\Udzial");
  ASSERT_NE(udzial, nullptr);
  EXPECT_EQ(udzial->ValType(), 3);
  EXPECT_TRUE(udzial->Value().IsNull());
  TDataTreeNode* tekst = dest.GetNode("Udzialy\\1\\Stawki\\8,5%");
  EXPECT_EQ(tekst->Value().AsString(), "tekst");
  EXPECT_EQ(tekst->SortPos(), 100);  // positions are not copied
  EXPECT_EQ(ChildNames(copy), ChildNames(stawki));
  // The count is 2 for Udzialy and 1, plus 5 for Stawki, 3%, Wartosc, Udzial and 8,5%.
  EXPECT_EQ(dest.Count(), 2 + 5);
  EXPECT_EQ(tree.Count(), 5);  // the source is untouched
}

TEST(DataTreeCopy, CopyingIntoTheSourceItselfCopiesItOnce) {
  TDataTree tree;
  tree.SetVal("A\\B", 1);
  tree.SetVal("A\\C", 2);
  TDataTreeNode* a = tree.GetNode("A");
  // The copy is made from A as it was, so the copy placed under A holds only B and C, giving 5
  // nodes below A. CopyChildren then adds B, C and the copied A with its two children, 10 in all.
  tree.CopyTree(a, a);
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(a->AllChildCount(), 5);
  tree.CopyChildren(a, a);
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"B", "C", "A", "B", "C", "A"}));
  EXPECT_EQ(a->AllChildCount(), 10);
  // With no destination, the children go to the root, which already had A: 1 + 6 = 7.
  tree.CopyChildren(a);  // to the root
  EXPECT_EQ(tree.Root()->ChildCount(), 7);
}

// ---------------------------------------------------------------------------------------------------
// Stream form

// Little-endian byte builder for hand-made streams.
struct Bytes {
  std::vector<uint8_t> B;
  Bytes& U8(uint8_t v) { B.push_back(v); return *this; }
  Bytes& U16(uint16_t v) { return Raw(&v, 2); }
  Bytes& I32(int32_t v) { return Raw(&v, 4); }
  Bytes& I64(int64_t v) { return Raw(&v, 8); }
  Bytes& Raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    B.insert(B.end(), b, b + n);
    return *this;
  }
  Bytes& Text(const std::string& cp1250) {
    I32(static_cast<int32_t>(cp1250.size()));
    return Raw(cp1250.data(), cp1250.size());
  }
  // The 16-byte value image is the kind, three 16-bit words, then 64 bits of data.
  Bytes& Image(uint16_t kind, int64_t data, uint16_t r1 = 0, uint16_t r2 = 0, uint16_t r3 = 0) {
    return U16(kind).U16(r1).U16(r2).U16(r3).I64(data);
  }
  Bytes& Guid(const TGUID& g) { auto b = g.Bytes(); return Raw(b.data(), 16); }
  // A record with a null value, no GUID and no description.
  Bytes& Record(const std::string& name, int32_t children) {
    // For "ROOT" a record is 49 bytes: 8 for the name, 16 for the image, 16 for the GUID, 4 for
    // the empty description and 1 for the type, so the child count starts at offset 45.
    return Text(name).Image(varNull, 0).Guid(GUID_NULL).Text("").U8(0).I32(children);
  }
};

// A stream that cannot tell its size (as a decompression stream), over a byte vector.
class TUnsizedStream : public TStream {
 public:
  explicit TUnsizedStream(std::vector<uint8_t> bytes) : FMem(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override { return FMem.Read(buffer, count); }
  size_t Write(const void*, size_t) override { throw EStreamError("read only"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Only the call that asks for the current position is allowed, so the loader can learn where
    // it is but cannot skip ahead or measure. Size -1 says the total length is unknown.
    if (offset != 0 || origin != TSeekOrigin::soCurrent) throw EStreamError("cannot seek");
    return FMem.Position();
  }
  int64_t Size() override { return -1; }

 private:
  TMemoryStream FMem;
};

void BuildSampleTree(TDataTree& tree) {
  // The sample covers every stored kind: currency, double, int64, date, both booleans, small and
  // unsigned integers, single, a typed null, and 8-bit and wide texts including an empty one. It
  // also has a GUID-named child, a GUID on an inner node and a sort position.
  tree.Add("Przychody", Variant(Currency::FromScaled(1234567)), "Przychody ogółem", 5);
  tree.Add("Przychody\\Miesiące\\Styczeń", Variant(12.5), "Żółty opis", 3);
  tree.Add("Przychody\\Miesiące\\Luty", Variant(int64_t{-5000000000}), "", 10);
  tree.Add("Daty\\Od", Variant::Date(k2024_03_15 + 0.5), "", 11);
  tree.Add("Daty\\Znacznik", Variant(true), "", 4);
  tree.Add("Daty\\Fałsz", Variant(false), "", 4);
  tree.Add("Liczby\\i16", Variant(int16_t{-2}), "", 14);
  tree.Add("Liczby\\i8", Variant(int8_t{-3}), "", 14);
  tree.Add("Liczby\\u8", Variant(uint8_t{250}), "", 14);
  tree.Add("Liczby\\w", Variant(uint16_t{65000}), "", 13);
  tree.Add("Liczby\\lw", Variant(uint32_t{4000000000u}), "", 2);
  tree.Add("Liczby\\i32", Variant(-123456), "", 1);
  tree.Add("Liczby\\f", Variant(0.25f), "", 3);
  tree.Add("Liczby\\pusty", 1);  // a typed node still null
  tree.Add("Teksty\\ansi", Variant::AnsiString("Zażółć gęślą jaźń"), "", 20);
  tree.Add("Teksty\\wide", Variant("Ελληνικά и 日本"), "", 37);
  tree.Add("Teksty\\pusty", Variant(""), "", 37);
  tree.Add("Lista", kGuid2, "Kontrahent", 1, Variant(17));
  tree.GetNode("Przychody")->SetGUID(kGuid1);
  tree.GetNode("Daty")->SetSortPos(999);
}

void ExpectSameTrees(const TDataTreeNode* a, const TDataTreeNode* b) {
  // The walk uses an explicit work list, not recursion. Sort positions in the loaded tree must be
  // 0, because they are not stored.
  std::vector<std::pair<const TDataTreeNode*, const TDataTreeNode*>> work{{a, b}};
  while (!work.empty()) {
    auto [p, q] = work.back();
    work.pop_back();
    SCOPED_TRACE(p->Name());
    EXPECT_EQ(p->Name(), q->Name());
    EXPECT_EQ(p->Description(), q->Description());
    EXPECT_EQ(p->GUID(), q->GUID());
    EXPECT_EQ(p->ValType(), q->ValType());
    EXPECT_EQ(p->Value().VType(), q->Value().VType());
    EXPECT_TRUE(p->Value() == q->Value()) << VarToStr(p->Value()) << " / " << VarToStr(q->Value());
    EXPECT_EQ(q->SortPos(), 0);
    ASSERT_EQ(p->ChildCount(), q->ChildCount());
    for (auto *c = p->FirstChild(), *d = q->FirstChild(); c; c = c->NextSibling(), d = d->NextSibling())
      work.emplace_back(c, d);
  }
}

TEST(DataTreeStream, RoundTripKeepsEverythingButSortPositions) {
  TDataTree tree;
  BuildSampleTree(tree);
  TMemoryStream s;
  tree.SaveToStream(s);
  s.SetPosition(0);
  TDataTree loaded;
  // The stale node must be gone after loading.
  loaded.SetVal("stale", 1);  // loading clears first
  loaded.LoadFromStream(s);
  EXPECT_EQ(s.Position(), s.Size());
  // The root's own record is loaded too, and its name in the stream is ROOT.
  EXPECT_EQ(loaded.Root()->Name(), "ROOT");
  EXPECT_EQ(loaded.Count(), tree.Count());
  EXPECT_FALSE(loaded.Exists("stale"));
  ExpectSameTrees(tree.Root(), loaded.Root());
  EXPECT_EQ(loaded.Get("Teksty\\wide").AsString(), "Ελληνικά и 日本");
  EXPECT_EQ(loaded.Get("Liczby\\f").VType(), varSingle);
  EXPECT_EQ(loaded.GetNode("Lista")->GetChild(kGuid2)->Value().AsInteger(), 17);
  // Saving the loaded tree gives the same bytes.
  TMemoryStream again;
  loaded.SaveToStream(again);
  EXPECT_EQ(again.Bytes(), s.Bytes());
}

TEST(DataTreeStream, RecordLayout) {
  TDataTree tree;
  TDataTreeNode* n = tree.Add("Ł", Variant(true), "ó", 4);
  n->SetGUID(kGuid1);
  tree.Add("f", Variant(1.5f), "", 3);
  tree.Add("c", Variant(Currency::FromScaled(-25)), "", 5);
  tree.Add("s", Variant::AnsiString("ż"), "", 20);
  tree.Add("w", Variant("ż"), "", 37);
  TMemoryStream s;
  tree.SaveToStream(s);
  float f = 1.5f;
  int32_t fbits;
  std::memcpy(&fbits, &f, 4);
  Bytes expected;
  expected.Record("ROOT", 5);
  // Boolean true is stored as 0xFFFF in the image's data, the currency as its scaled integer -25,
  // and the single as its bit pattern. Ł and ó are one code page 1250 byte each.
  expected.Text("\xA3").Image(varBoolean, 0xFFFF).Guid(kGuid1).Text("\xF3").U8(4).I32(0);
  expected.Text("f").Image(varSingle, fbits).Guid(GUID_NULL).Text("").U8(3).I32(0);
  expected.Text("c").Image(varCurrency, -25).Guid(GUID_NULL).Text("").U8(5).I32(0);
  // For string kinds, two of the image words are set and the text follows the image, before the
  // GUID. The 8-bit node stores ż as one code page 1250 byte, and the wide node stores it as its
  // two UTF-8 bytes.
  expected.Text("s").Image(varString, 0, 0x5458, 1250).Text("\xBF").Guid(GUID_NULL).Text("").U8(20).I32(0);
  expected.Text("w").Image(varUString, 0, 0x5458, 65001).Text("\xC5\xBC").Guid(GUID_NULL).Text("").U8(37).I32(0);
  // The root is a fresh node: null value, type 0.
  EXPECT_EQ(s.Bytes(), expected.B);
}

TEST(DataTreeStream, OldStreamsWithoutStringTextsLoadEmptyStrings) {
  // As the old writer left them: a memory address in the image, no marker, no text.
  Bytes b;
  b.Record("ROOT", 3);
  // The image words of these records do not carry the values a string record gets, so no text is
  // read after them. The GUID and description that follow still land where they belong.
  b.Text("a").Image(varString, 0x00007FF612345678, 0x1234).Guid(kGuid1).Text("opis").U8(20).I32(0);
  b.Text("w").Image(varUString, 0x0000000001234568).Guid(GUID_NULL).Text("").U8(37).I32(0);
  b.Text("n").Image(varInteger, 42).Guid(GUID_NULL).Text("").U8(1).I32(0);
  TMemoryStream s(b.B);
  TDataTree tree;
  tree.LoadFromStream(s);
  EXPECT_EQ(tree.Get("a").VType(), varString);
  EXPECT_EQ(tree.Get("a").AsString(), "");
  EXPECT_EQ(tree.GetNode("a")->GUID(), kGuid1);
  EXPECT_EQ(tree.GetNode("a")->Description(), "opis");
  EXPECT_EQ(tree.Get("w").VType(), varUString);
  EXPECT_EQ(tree.Get("w").AsString(), "");
  EXPECT_EQ(tree.Get("n").AsInteger(), 42);
}

TEST(DataTreeStream, EveryTruncationRaisesAndLeavesAnEmptyTree) {
  TDataTree tree;
  tree.Add("A\\B", Variant("tekst"), "opis", 37);
  tree.Add("A\\C", Variant(2.5), "", 3);
  tree.Add("D", Variant::AnsiString("ą"), "", 20);
  TMemoryStream full;
  tree.SaveToStream(full);
  const std::vector<uint8_t>& bytes = full.Bytes();
  // Every proper prefix of a valid stream, from empty to one byte short, must raise EReadError
  // through both a sized and an unsized stream. Each failure must leave the tree empty with only
  // its ROOT root.
  for (size_t len = 0; len < bytes.size(); ++len) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(len));
    TMemoryStream sized(prefix);
    TDataTree t;
    t.SetVal("stale", 1);
    EXPECT_THROW(t.LoadFromStream(sized), EReadError);
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.Root()->Name(), "ROOT");
    TUnsizedStream unsized(prefix);
    EXPECT_THROW(t.LoadFromStream(unsized), EReadError);
    EXPECT_EQ(t.Count(), 0);
  }
  TUnsizedStream whole(bytes);
  TDataTree t;
  t.LoadFromStream(whole);
  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t.Get("A\\B").AsString(), "tekst");
}

TEST(DataTreeStream, DamagedStreamsRaiseReadErrors) {
  static const uint8_t kZeros[64] = {};
  struct DamageCase {
    const char* Label;
    Bytes Stream;
    const char* Message;
  };
  std::vector<DamageCase> cases;
  // The child count is read at offset 45, and a million children cannot fit in the single 46-byte
  // record that follows.
  cases.push_back({"impossible child count", Bytes().Record("ROOT", 1000000).Record("a", 0),
                   "TDataTree.LoadFromStream: damaged stream at offset 45: child count 1000000 exceeds what the "
                   "stream holds."});
  cases.push_back({"negative child count", Bytes().Record("ROOT", -1),
                   "TDataTree.LoadFromStream: damaged stream at offset 45: negative child count -1."});
  // A name length of 0x7FFFFFFF is read at offset 0, with only four bytes after it.
  cases.push_back({"2 GB name", Bytes().I32(0x7FFFFFFF).Raw("ROOT", 4),
                   "TDataTree.LoadFromStream: damaged stream at offset 0: name length 2147483647 exceeds what the "
                   "stream holds."});
  // Padded, so that the child record itself fits in what remains.
  Bytes hugeString;
  // The string length sits at offset 70: 49 bytes for the root record, 5 for the name "s" and 16
  // for the image.
  hugeString.Record("ROOT", 1).Text("s").Image(varString, 0, 0x5458, 1250).I32(0x7FFFFFFF).Raw(kZeros, 64);
  cases.push_back({"2 GB string value", hugeString,
                   "TDataTree.LoadFromStream: damaged stream at offset 70: string value length 2147483647 exceeds "
                   "what the stream holds."});
  // The value kind is read at offset 8, right after the name "ROOT" (4 length bytes and 4
  // characters).
  cases.push_back({"unknown value kind", Bytes().Text("ROOT").Image(0x2009, 0).Guid(GUID_NULL).Text("").U8(0).I32(0),
                   "TDataTree.LoadFromStream: damaged stream at offset 8: unknown value kind 0x2009."});
  // Children announced by ancestors count against the remaining bytes too.
  cases.push_back({"counts beyond the stream in total",
                   Bytes().Record("ROOT", 2).Record("a", 1).Record("b", 0),
                   "TDataTree.LoadFromStream: damaged stream at offset 91: child count 1 exceeds what the stream "
                   "holds."});
  // In the last case, a's count is read at offset 91: 49 bytes for the root plus 42 bytes of a's
  // record. At that point ROOT's second child and a's child are both still owed, yet only b's 46
  // bytes remain. Each case must raise with exactly its message and leave no nodes.
  for (DamageCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TMemoryStream s(c.Stream.B);
    TDataTree tree;
    ExpectRaises<EReadError>([&] { tree.LoadFromStream(s); }, c.Message);
    EXPECT_EQ(tree.Count(), 0);
  }
}

TEST(DataTreeStream, HugeLengthsInAnUnsizedStreamAllocateOnlyWhatArrives) {
  Bytes b;
  // An unsized stream cannot be checked against a total, so the loader must fail on the bytes that
  // actually arrive (three of a claimed 0x7FFFFFFF) without reserving the claimed size. A
  // 0x7FFFFFFF child count likewise ends at the end of the stream.
  b.Record("ROOT", 1).Text("s").Image(varUString, 0, 0x5458, 65001).I32(0x7FFFFFFF).Raw("abc", 3);
  TUnsizedStream s(b.B);
  TDataTree tree;
  EXPECT_THROW(tree.LoadFromStream(s), EReadError);
  Bytes counts;
  counts.Record("ROOT", 0x7FFFFFFF).Record("a", 0);
  TUnsizedStream s2(counts.B);
  EXPECT_THROW(tree.LoadFromStream(s2), EReadError);
  EXPECT_EQ(tree.Count(), 0);
}

TEST(DataTreeStream, NestingIsLimited) {
  auto chain = [](int depth) {
    Bytes b;
    // chain(d) builds ROOT with one child at each level down to depth d, and the last level has no
    // child.
    b.Record("ROOT", depth > 0 ? 1 : 0);
    for (int i = 1; i <= depth; ++i) b.Record("n", i < depth ? 1 : 0);
    return b;
  };
  TDataTree tree;
  TMemoryStream ok(chain(TDataTreeNode::MaxDepth).B);
  // MaxDepth levels load, and saving them gives back exactly the chain's bytes.
  tree.LoadFromStream(ok);
  EXPECT_EQ(tree.Count(), TDataTreeNode::MaxDepth);
  TMemoryStream saved;
  tree.SaveToStream(saved);  // what loads can be saved again
  EXPECT_EQ(saved.Bytes(), chain(TDataTreeNode::MaxDepth).B);
  // A second branch as deep as the first, after it: the depth is counted per branch.
  TDataTreeNode* branch = tree.Root();
  for (int i = 0; i < TDataTreeNode::MaxDepth; ++i) branch = new TDataTreeNode(branch, 0, "m");
  TMemoryStream twoBranches;
  tree.SaveToStream(twoBranches);
  twoBranches.SetPosition(0);
  tree.LoadFromStream(twoBranches);
  // Two branches, each MaxDepth deep, load, because depth is counted down one branch and not over
  // all nodes.
  EXPECT_EQ(tree.Count(), 2 * TDataTreeNode::MaxDepth);
  TMemoryStream deep(chain(TDataTreeNode::MaxDepth + 1).B);
  // One level more is refused on loading and leaves the tree empty. A tree built one level past
  // MaxDepth is refused on saving, with nothing written.
  EXPECT_THROW(tree.LoadFromStream(deep), EReadError);
  EXPECT_EQ(tree.Count(), 0);
  TDataTreeNode* n = tree.Root();
  for (int i = 0; i <= TDataTreeNode::MaxDepth; ++i) n = new TDataTreeNode(n, 0, "n");
  TMemoryStream refused;
  EXPECT_THROW(tree.SaveToStream(refused), EWriteError);
  EXPECT_EQ(refused.Size(), 0);
}

TEST(DataTreeStream, ArraysCannotBeSaved) {
  TDataTree tree;
  // An array value has no stored form, so saving raises EWriteError naming its kind and leaves the
  // stream empty.
  tree.SetVal("a", Variant::Array({Variant(1), Variant(2)}));
  TMemoryStream s;
  ExpectRaises<EWriteError>([&] { tree.SaveToStream(s); },
                            "TDataTree.SaveToStream: a value of kind 0x200C cannot be stored.");
  EXPECT_EQ(s.Size(), 0);
}

TEST(DataTreeStream, NodeLevelLoadingAppendsAndFailsWithoutChanges) {
  TDataTree source;
  source.SetVal("x\\y", 1);
  source.SetVal("z", 2);
  TMemoryStream children;
  // SaveChildren writes only the children. LoadChildren appends them after the children already
  // there ("old") and leaves the node's own name, value and position 100. The loaded children get
  // position 0.
  source.Root()->SaveChildren(children);

  TDataTree tree;
  TDataTreeNode* node = tree.Add("n", Variant(5), "opis", 1);
  tree.SetVal("n\\old", 0);
  children.SetPosition(0);
  node->LoadChildren(children);
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"old", "x", "z"}));
  EXPECT_EQ(tree.Get("n\\x\\y").AsInteger(), 1);
  EXPECT_EQ(node->SortPos(), 100);
  EXPECT_EQ(node->GetChild("x")->SortPos(), 0);

  TMemoryStream damaged(Bytes().Record("R", 3).Record("a", 0).B);
  // "R" announces 3 children but holds one. The failed load leaves the node, its value and the
  // four nodes below it (old, x, x\y and z) untouched.
  EXPECT_THROW(node->LoadFromStream(damaged), EReadError);
  EXPECT_EQ(node->Name(), "n");
  EXPECT_EQ(node->Value().AsInteger(), 5);
  EXPECT_EQ(node->AllChildCount(), 4);

  TMemoryStream one(Bytes().Record("R", 1).Record("a", 0).B);
  // On a node, LoadFromStream takes the record's name, value, type and a zero position for the
  // node itself. It appends the record's children after the existing ones.
  node->LoadFromStream(one);
  EXPECT_EQ(node->Name(), "R");
  EXPECT_TRUE(node->Value().IsNull());
  EXPECT_EQ(node->ValType(), 0);
  EXPECT_EQ(node->SortPos(), 0);
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"old", "x", "z", "a"}));
}

TEST(DataTreeStream, ThroughZlibAsTheEngineStoresIt) {
  TDataTree tree;
  BuildSampleTree(tree);
  TMemoryStream packed;
  {
    TZCompressionStream z(packed);
    tree.SaveToStream(z);
    // Finish completes the compressed data in packed before the compression stream goes, and the
    // loaded tree must match the sample.
    z.Finish();
  }
  packed.SetPosition(0);
  TZDecompressionStream unz(packed);
  TDataTree loaded;
  loaded.LoadFromStream(unz);
  ExpectSameTrees(tree.Root(), loaded.Root());
}

}  // namespace
}  // namespace kv
