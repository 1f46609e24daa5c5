// Test fixture of the database tree view: the node-set fixture's page file (NodeSetFixture.h) with a view
// of its months ("Firma/2026": "Styczeń" with ten documents, "Luty" with none), a log of what the tree's
// core tells its view, the loaded tree written out as text, and a second node set that makes changes
// the way another window would (edit, add, delete, then apply). The core's tests and the Qt model's tests
// (ui/explorer/tests) build on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Node.h"
#include "explorer/core/OXNTreeCore.h"
#include "nodesets/NodeSet.h"
#include "nodesets/tests/NodeSetFixture.h"

namespace kv::explorer::test {

using kv::test::FixtureID;
using kv::test::TFixtureDoc;
using kv::test::TFixtureFolder;

// Writes each callback as one line.
class TEventLog : public IOXNTreeCoreEvents {
 public:
  static std::string Name(const TOXNTreeNode& node) {
    if (node.IsRoot()) return "root";
    if (node.DBNode && node.NodeSet) return node.NodeSet->Get(node.NodeID)->Key();
    return node.Template ? node.Template->NodeText() : "?";
  }
  void BeginInsertNodes(TOXNTreeNode& parent, int first, int last) override {
    Lines.push_back("insert " + Name(parent) + " " + std::to_string(first) + ".." + std::to_string(last));
  }
  void EndInsertNodes() override {}
  void BeginRemoveNodes(TOXNTreeNode& parent, int first, int last) override {
    Lines.push_back("remove " + Name(parent) + " " + std::to_string(first) + ".." + std::to_string(last));
  }
  void EndRemoveNodes() override {}
  void BeginMoveNode(TOXNTreeNode& parent, int from, int to) override {
    Lines.push_back("move " + Name(parent) + " " + std::to_string(from) + "->" + std::to_string(to));
  }
  void EndMoveNode() override {}
  void BeginReorder(TOXNTreeNode& parent) override { Lines.push_back("reorder " + Name(parent)); }
  void EndReorder() override {}
  void BeginReset() override { Lines.push_back("reset"); }
  void EndReset() override {}
  void NodeChanged(TOXNTreeNode& node) override { Lines.push_back("changed " + Name(node)); }
  void FocusChanged(TOXNTreeNode* node) override { Lines.push_back("focus " + (node ? Name(*node) : "none")); }
  void ExpandNode(TOXNTreeNode& node, bool expanded) override {
    Lines.push_back(std::string(expanded ? "expand " : "collapse ") + Name(node));
  }
  std::vector<std::string> Lines;
};

class TreeCoreFixture : public kv::test::NodeSetFixture {
 protected:
  // The months of "Firma/2026", each with its documents sorted by "Kwota" (columns "Nazwa", "Kwota").
  static void MonthLevels(OXNTreeTemplates& top) {
    OXNTreeTmpl& months = top.Add("Miesiące", "Miesiąc", "Firma/2026", &TFixtureFolder::StaticClass(), 1, 3);
    OXNTreeTmpl& docs = months.Add("Dokumenty", "Dokument", "./", &TFixtureDoc::StaticClass(), 1, 4, "Kwota");
    docs.Properties().Add("Nazwa", "Nazwa", 150);
    docs.Properties().Add("Kwota", "Kwota", 80);
  }

  // The loaded tree: one line per node (its key, or its level's text), "+" when it shows an expand button,
  // children indented below a node whose children were loaded.
  static std::string Dump(const TOXNTreeNode& node, int depth = 0) {
    std::string text;
    for (const auto& child : node.Children) {
      text += std::string(static_cast<size_t>(depth) * 2, ' ') + TEventLog::Name(*child) +
              (child->HasChildren ? " +" : "") + "\n";
      text += Dump(*child, depth + 1);
    }
    return text;
  }
  std::string Dump() { return Dump(Core.Root()); }

  TOXNTreeNode& Child(TOXNTreeNode& parent, const std::string& name) {
    for (auto& child : parent.Children)
      if (TEventLog::Name(*child) == name) return *child;
    ADD_FAILURE() << "no tree node " << name;
    return parent;
  }

  // Changes made by a second set, applied at once.
  TGUID AddDocument(const TGUID& parentID, const std::string& key, double kwota) {
    static uint32_t next = 40000;
    const TGUID id = FixtureID(next++);
    auto set = TNodeSet::CreateChildren(Tree(), parentID);
    TNode::Create(TFixtureDoc::StaticClass(), *set, &id, key, set->XGet(parentID))->SetDouble("Kwota", kwota);
    set->ApplyUpdates(true);
    return id;
  }
  void SetKwota(const TGUID& id, double kwota) { SetKwotas({{id, kwota}}); }
  // Several amounts in one apply.
  void SetKwotas(const std::vector<std::pair<TGUID, double>>& changes) {
    auto set = std::make_unique<TNodeSet>(Tree());
    for (const auto& [id, kwota] : changes) {
      set->Add(id);
      set->BeginEdit(id)->SetDouble("Kwota", kwota);
    }
    set->ApplyUpdates(true);
  }
  void DeleteNodes(const std::vector<TGUID>& ids) {
    auto set = std::make_unique<TNodeSet>(Tree());
    for (const TGUID& id : ids) {
      set->Add(id);
      set->Delete(id);
    }
    set->ApplyUpdates(true);
  }

  void TearDown() override {
    Core.SetDataBase(nullptr);
    NodeSetFixture::TearDown();
  }

  TEventLog Log;
  TOXNTreeCore Core{&Log};
};

}  // namespace kv::explorer::test
