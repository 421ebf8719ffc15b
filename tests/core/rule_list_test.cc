// RuleList: names kept inline up to its inline capacity and on the heap
// beyond, with the same behaviour either way.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "span/rule_list.h"

namespace veltrane {
namespace {

constexpr std::string_view kNames[] = {"a.one", "b.two", "c.three", "d.four", "e.five"};

RuleList first_names(std::size_t count) {
  RuleList list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(kNames[i]);
  return list;
}

TEST(RuleList, KeepsOrderAcrossTheMoveToTheHeap) {
  for (std::size_t count = 0; count <= std::size(kNames); ++count) {
    const RuleList list = first_names(count);
    ASSERT_EQ(list.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(list[i], kNames[i]) << count;
    EXPECT_EQ(list.empty(), count == 0);
  }
}

TEST(RuleList, CopiesAreIndependentAndMovesEmptyTheSource) {
  for (std::size_t count : {std::size_t{1}, RuleList::kInline, RuleList::kInline + 2}) {
    RuleList original = first_names(count);
    RuleList copy = original;
    copy.push_back("z.extra");
    EXPECT_EQ(original, first_names(count));
    EXPECT_EQ(copy.size(), count + 1);

    RuleList moved = std::move(original);
    EXPECT_EQ(moved, first_names(count));
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    original.push_back("a.one");    // and usable again
    EXPECT_EQ(original, RuleList{"a.one"});

    RuleList assigned{"q.q"};
    assigned = moved;
    EXPECT_EQ(assigned, moved);
    assigned = std::move(copy);
    EXPECT_EQ(assigned.size(), count + 1);
  }
}

TEST(RuleList, EqualityComparesNamesNotStorage) {
  RuleList grown = first_names(RuleList::kInline + 1);
  grown.resize(1);  // stays on the heap
  EXPECT_EQ(grown, RuleList{kNames[0]});
  EXPECT_NE(grown, (RuleList{kNames[0], kNames[1]}));
  grown.resize(3);  // padded with empty names
  EXPECT_EQ(grown, (RuleList{kNames[0], "", ""}));
}

}  // namespace
}  // namespace veltrane
