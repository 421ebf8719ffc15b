// The block filter of the context sweep: its vector path against its
// scalar one, and no word of the index ever filtered out.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "detect/context.h"
#include "detect/cue_start_search.h"
#include "simd_levels.h"
#include "span/simd_level.h"

namespace veltrane {
namespace {

using simd::Level;

void ExpectSameBits(std::string_view text) {
  const context::CueIndex& index = context::cue_index();
  for (Level level : testing::levels_of_this_cpu(false)) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      ASSERT_EQ(context::cue_block_bits(index, text, at, level),
                context::cue_block_bits(index, text, at, Level::Scalar))
          << "level " << simd::level_name(level) << ", at " << at << ", size " << text.size();
    }
  }
}

TEST(CueStartSearch, VectorPathsGiveTheScalarBits) {
  // Random bytes biased towards the ones the filter looks at: syllable lead
  // bytes, continuation bytes of every low six bits, ASCII cue starts, and
  // the first two bytes of cue words.
  std::mt19937 rng(17);
  const std::string_view pieces[] = {"\xea", "\xeb", "\xec", "\xed", "\xe9", "\xee", "\x80",
                                     "\xbf", "\x9e", "\xa3", "A", "B", "a", " ", "7", "\xff",
                                     "전", "주", "카", "계", "가", "힣", "ARS", "화", "민",
                                     "드", "좌"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t length = rng() % 120;
    while (text.size() < length) text += pieces[rng() % std::size(pieces)];
    for (std::size_t k = 0; k < 8; ++k) text += static_cast<char>(rng() & 0xFF);
    ExpectSameBits(text);
  }
}

TEST(CueStartSearch, EveryWordOfTheIndexPassesTheFilter) {
  // Each word at every offset of a block and a half of prose that starts
  // no word, on every path; the character starts are those of the text.
  const context::CueIndex& index = context::cue_index();
  for (const Cue& cue : index.cues) {
    for (std::size_t at = 0; at < 48; ++at) {
      std::string text(at, 'x');
      text += cue.word;
      text += "하다 하다 하다 하다 하다 하다";
      for (Level level : {Level::Scalar, Level::Avx2}) {
        if (level > simd::supported_level()) continue;
        const std::size_t from = at - at % context::kCueBlockBytes;
        const context::CueBlockBits bits = context::cue_block_bits(index, text, from, level);
        EXPECT_TRUE(bits.starts >> (at - from) & 1) << cue.word << " at " << at;
        EXPECT_TRUE(bits.leads >> (at - from) & 1) << cue.word << " at " << at;
      }
    }
  }
}

TEST(CueStartSearch, MarksCharacterStartsAndFewOthers) {
  // 주 starts 주민번호 and 'A' starts ARS; no word starts with a syllable
  // encoded as 나 and 다 are (EB 82 .., EB 8B ..).  (하, ED 95 98, would
  // pass: 핸드폰 starts with ED 95 B8.)  No word has a second syllable
  // encoded as 나 is, nor an ASCII one, so 주나 and 주A start nothing; 주민
  // may.
  const std::string text = "나다주나주민A주A다";
  const context::CueBlockBits bits =
      context::cue_block_bits(context::cue_index(), text, 0, Level::Scalar);
  EXPECT_EQ(bits.leads, 0b110011001001001001001001u);
  EXPECT_EQ(bits.starts, 0b10001000001000000000000u);
}

}  // namespace
}  // namespace veltrane
