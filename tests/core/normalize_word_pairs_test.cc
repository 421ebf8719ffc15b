// The vector paths of find_word_pair() against its scalar path.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "simd_levels.h"
#include "span/simd_level.h"
#include "normalize/word_pair_search.h"

namespace veltrane {
namespace {

using simd::Level;

// Every hit of every path from every start offset, compared with the
// scalar path's.
void ExpectSameHits(std::string_view text) {
  for (Level level : testing::levels_of_this_cpu(false)) {
    for (std::size_t from = 0; from <= text.size(); ++from) {
      ASSERT_EQ(numeral::find_word_pair(text, from, level),
                numeral::find_word_pair(text, from, Level::Scalar))
          << "level " << simd::level_name(level) << ", from " << from << ", size "
          << text.size();
    }
  }
}

TEST(WordPairSearch, ScalarPathFindsPairsOnly) {
  const std::string text = "회사 이 일요일에 공일공 하나 일곱 이나";
  std::vector<std::string_view> hits;
  for (std::size_t p = numeral::find_word_pair(text, 0, Level::Scalar); p < text.size();
       p = numeral::find_word_pair(text, p + 1, Level::Scalar)) {
    hits.push_back(std::string_view(text).substr(p, 6));
  }
  // 일요 is no pair (요 is no number word); 공일, 일공, 하나, 일곱 and 이나 are.
  EXPECT_EQ(hits, (std::vector<std::string_view>{"공일", "일공", "하나", "일곱", "이나"}));
}

TEST(WordPairSearch, PairsAtEveryBlockBoundary) {
  // A pair placed at every offset of a 200-byte stretch of ASCII and of
  // non-number syllables, so that it straddles each block edge of each
  // width, and cut short at every length (a truncated sequence at the end).
  for (std::string_view filler : {"a", "회"}) {
    for (std::size_t at = 0; at < 200; ++at) {
      std::string text;
      while (text.size() < at) text += filler;
      text += "공일";
      while (text.size() < 260) text += filler;
      for (std::size_t cut : {text.size(), at + 6, at + 5, at + 4, at + 3}) {
        ExpectSameHits(std::string_view(text).substr(0, cut));
      }
    }
  }
}

TEST(WordPairSearch, LookAlikeBytesAndInvalidUtf8) {
  // Bytes that pass the per-byte tests without making a pair: other lead
  // bytes with the same continuation bits, continuation bits without
  // their top bits set, lone lead bytes, and random bytes.
  const std::string near_misses =
      "\xEA\xB3\xB5\xEC\x9D\xBC"   // 공일
      "\xE2\xB3\xB5\xEC\x9D\xBC"   // another lead byte
      "\xEA\x33\x35\xEC\x1D\x3C"   // the same six low bits, top bits cleared
      "\xEA\xB3\xEC\x9D\xBC\xED"   // a truncated sequence
      "\xED\xED\xED\xED\xED\xED\xED";
  ExpectSameHits(near_misses);

  // Whole syllables (number words, others, the second syllables) mixed
  // with loose bytes, so that real pairs meet broken ones.
  std::mt19937 random(9);
  std::vector<std::string> pieces = {" ", "-", ".", "0", "\xEA", "\xED", "\x80", "\xBF", "\x3F"};
  for (std::string_view syllables = "공영빵일이둘삼셋사넷오육륙칠팔구십백천만억하나다섯여덟곱홉아회요가";
       !syllables.empty(); syllables.remove_prefix(3)) {
    pieces.emplace_back(syllables.substr(0, 3));
  }
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t size = random() % 300;
    while (text.size() < size) text += pieces[random() % pieces.size()];
    ExpectSameHits(text);
  }
}

TEST(SimdLevel, NamesRoundTrip) {
  for (Level level : {Level::Scalar, Level::Sse2, Level::Avx2, Level::Avx512}) {
    EXPECT_EQ(simd::level_from_name(simd::level_name(level)), level);
  }
  EXPECT_FALSE(simd::level_from_name("avx1024").has_value());
  EXPECT_LE(simd::active_level(), simd::supported_level());
}

}  // namespace
}  // namespace veltrane
