// The masked texts a batch keeps: each kept text reads back unchanged for
// as long as its arena lives, whatever was kept after it.
#include "python/text_arena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::py {
namespace {

TEST(TextArena, EveryKeptTextReadsBackAfterManyMore) {
  std::mt19937 rng(5);
  TextArena arena;
  std::vector<std::string> texts;
  std::vector<std::string_view> kept;
  // Short rows that fill block after block, now and then a text too long
  // for the open block's room or for a shared block at all, and empty ones.
  const std::size_t sizes[] = {0, 1, 90, 140, 4000, 60000, 70000, 300000};
  for (int k = 0; k < 6000; ++k) {
    const std::size_t size = k % 50 == 0 ? sizes[rng() % std::size(sizes)] : rng() % 200;
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>('a' + rng() % 26);
    kept.push_back(arena.keep(text));
    texts.push_back(std::move(text));
  }
  for (std::size_t k = 0; k < texts.size(); ++k) ASSERT_EQ(kept[k], texts[k]) << k;
}

TEST(TextArenas, EachAddIsAnArenaOfItsOwn) {
  TextArenas arenas;
  TextArena& first = arenas.add();
  const std::string_view a = first.keep("first");
  for (int k = 0; k < 100; ++k) arenas.add().keep("other");  // more arenas do not move the first
  EXPECT_EQ(a, "first");
  EXPECT_EQ(first.keep("again"), "again");
  EXPECT_EQ(a, "first");
}

}  // namespace
}  // namespace veltrane::py
