// bytes::find_byte, find_pair and find_byte_or_pair: each path against the byte loop
// that defines them, at every level the CPU has.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "normalize/byte_search.h"
#include "span/simd_level.h"

namespace veltrane {
namespace {

using simd::Level;
using Digits = bytes::ByteSet<bytes::ByteRange{'0', '9'}>;
using Leads = bytes::ByteSet<bytes::ByteRange{0xC2, 0xC2}, bytes::ByteRange{0xE1, 0xE3},
                             bytes::ByteRange{0xEF, 0xEF}>;
using Dash = bytes::ByteSet<bytes::ByteRange{'-', '-'}>;

constexpr Level kLevels[] = {Level::Scalar, Level::Sse2, Level::Avx2, Level::Avx512};

template <class Set>
bool in(char c) {
  return Set::contains(static_cast<unsigned char>(c));
}

TEST(ByteSearch, EveryLevelFindsWhatTheByteLoopFinds) {
  // Random texts over a few bytes of each set and others, long enough for
  // many blocks; every start, and a predicate that turns down every third
  // hit so that the searches go on within a block.
  constexpr char kBytes[] = {'0', '7', '-', 'a', ' ', '\xc2', '\xe1', '\xe3', '\xea', '\xef',
                             '\x80', '\xbf'};
  std::mt19937 engine(99);
  for (int round = 0; round < 300; ++round) {
    std::string text(engine() % 200, '\0');
    for (char& c : text) c = kBytes[engine() % std::size(kBytes)];
    const auto picky = [](std::size_t offset) { return offset % 3 != 1; };
    for (std::size_t from = 0; from <= text.size(); ++from) {
      std::size_t byte_hit = from;
      while (byte_hit < text.size() && !(in<Leads>(text[byte_hit]) && picky(byte_hit))) ++byte_hit;
      std::size_t pair_hit = from;
      while (pair_hit + 1 < text.size() &&
             !(in<Digits>(text[pair_hit]) && in<Dash>(text[pair_hit + 1]) && picky(pair_hit))) {
        ++pair_hit;
      }
      if (pair_hit + 1 >= text.size()) pair_hit = text.size();
      std::size_t either_hit = from;
      while (either_hit < text.size() &&
             !((in<Leads>(text[either_hit]) ||
                (in<Digits>(text[either_hit]) && either_hit + 1 < text.size() &&
                 in<Dash>(text[either_hit + 1]))) &&
               picky(either_hit))) {
        ++either_hit;
      }
      for (const Level level : kLevels) {
        if (level > simd::supported_level()) continue;
        ASSERT_EQ(bytes::find_byte<Leads>(text, from, picky, level), byte_hit)
            << simd::level_name(level) << " round " << round << " from " << from;
        ASSERT_EQ((bytes::find_pair<Digits, Dash>(text, from, picky, level)), pair_hit)
            << simd::level_name(level) << " round " << round << " from " << from;
        ASSERT_EQ((bytes::find_byte_or_pair<Leads, Digits, Dash>(text, from, picky, level)),
                  either_hit)
            << simd::level_name(level) << " round " << round << " from " << from;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
