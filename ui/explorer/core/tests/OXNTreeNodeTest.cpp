// The tree nodes' children list: rows found when asked stay right through any mix of insertions, removals,
// moves and reorders, whichever rows are asked in between and in whatever order.
#include "explorer/core/OXNTreeNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "nodesets/NodeSet.h"

namespace kv::explorer {
namespace {

// A parent with its children list beside a plain vector of the same nodes (the expected rows).
struct TShadowedChildren {
  TOXNTreeNode Parent;
  std::vector<TOXNTreeNode*> Expected;

  TOXNTreeNode& Make() {
    auto node = std::make_unique<TOXNTreeNode>();
    node->Parent = &Parent;
    TOXNTreeNode& made = *node;
    Owned.push_back(std::move(node));
    return made;
  }
  std::unique_ptr<TOXNTreeNode> Hand(TOXNTreeNode& node) {
    auto it = std::find_if(Owned.begin(), Owned.end(), [&](const auto& p) { return p.get() == &node; });
    std::unique_ptr<TOXNTreeNode> handed = std::move(*it);
    Owned.erase(it);
    return handed;
  }
  void Insert(size_t row) {
    TOXNTreeNode& node = Make();
    Parent.Children.Insert(row, Hand(node));
    Expected.insert(Expected.begin() + static_cast<std::ptrdiff_t>(row), &node);
  }
  // Every row checked, asked in the order Order gives.
  void CheckAll(std::mt19937& random) {
    ASSERT_EQ(Parent.Children.size(), Expected.size());
    std::vector<size_t> order(Expected.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t row : order) {
      ASSERT_EQ(Parent.Children[row].get(), Expected[row]);
      ASSERT_EQ(Expected[row]->Row(), static_cast<int>(row));
    }
  }

  std::vector<std::unique_ptr<TOXNTreeNode>> Owned;  // made, not in the list
};

TEST(OXNTreeChildrenTest, RowsFollowInsertionsRemovalsMovesAndReorders) {
  std::mt19937 random(20261215);
  const auto below = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  TShadowedChildren list;
  for (int i = 0; i < 40; ++i) list.Insert(list.Expected.size());
  list.CheckAll(random);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const size_t size = list.Expected.size();
    switch (below(6)) {
      case 0:
        list.Insert(below(size + 1));
        break;
      case 1: {  // a few rows taken out, handed back in row order
        if (size < 2) break;
        const size_t first = below(size);
        const size_t last = std::min(size - 1, first + below(3));
        auto taken = list.Parent.Children.Take(first, last);
        ASSERT_EQ(taken.size(), last - first + 1);
        for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i].get(), list.Expected[first + i]);
        list.Expected.erase(list.Expected.begin() + static_cast<std::ptrdiff_t>(first),
                            list.Expected.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        break;
      }
      case 2:
      case 3: {  // one move, far or near
        const size_t from = below(size), to = below(size);
        list.Parent.Children.Move(from, to);
        TOXNTreeNode* moved = list.Expected[from];
        list.Expected.erase(list.Expected.begin() + static_cast<std::ptrdiff_t>(from));
        list.Expected.insert(list.Expected.begin() + static_cast<std::ptrdiff_t>(to), moved);
        break;
      }
      case 4: {  // the rows from First on shuffled
        const size_t first = below(size);
        std::vector<TOXNTreeNode*> wanted(list.Expected.begin() + static_cast<std::ptrdiff_t>(first),
                                          list.Expected.end());
        std::shuffle(wanted.begin(), wanted.end(), random);
        list.Parent.Children.Reorder(first, wanted);
        std::copy(wanted.begin(), wanted.end(), list.Expected.begin() + static_cast<std::ptrdiff_t>(first));
        break;
      }
      default: {  // a few nodes appended at once
        std::vector<std::unique_ptr<TOXNTreeNode>> nodes;
        for (size_t n = below(3) + 1; n > 0; --n) {
          TOXNTreeNode& node = list.Make();
          list.Expected.push_back(&node);
          nodes.push_back(list.Hand(node));
        }
        list.Parent.Children.Append(std::move(nodes));
        break;
      }
    }
    if (list.Expected.empty()) list.Insert(0);
    // Between changes a view asks a few rows, anywhere.
    for (size_t n = below(3); n > 0; --n) {
      const size_t row = below(list.Expected.size());
      ASSERT_EQ(list.Expected[row]->Row(), static_cast<int>(row));
    }
    if (step % 97 == 0) list.CheckAll(random);
  }
  list.CheckAll(random);
  list.Parent.Children.clear();
  EXPECT_TRUE(list.Parent.Children.empty());
}

}  // namespace
}  // namespace kv::explorer
