// count_chars(): each vector path against the definition, byte by byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "span/char_count.h"
#include "span/simd_level.h"

namespace veltrane {
namespace {

using simd::Level;

std::uint32_t definition(std::string_view text) {
  std::uint32_t chars = 0;
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

void ExpectEveryLevelCounts(std::string_view text) {
  const std::uint32_t expected = definition(text);
  for (Level level : {Level::Scalar, Level::Sse2, Level::Avx2, Level::Avx512}) {
    if (level > simd::supported_level()) continue;
    ASSERT_EQ(count_chars(text, level), expected)
        << "level " << simd::level_name(level) << ", size " << text.size();
  }
}

TEST(CharCount, EveryLengthAndOffsetAcrossBlocks) {
  // Every cut of a mixed text spanning several blocks of every width, from
  // every start within the first block: partial blocks and unaligned loads.
  std::string text;
  while (text.size() < 400) text += "a가é😀-공일\x80\xff";
  for (std::size_t start = 0; start < 70; ++start) {
    for (std::size_t end = start; end <= text.size(); end += 1 + end % 7) {
      ExpectEveryLevelCounts(std::string_view(text).substr(start, end - start));
    }
  }
}

TEST(CharCount, LongTextsOverflowNoLane) {
  // Far more than 255 blocks of continuation bytes only, of lead bytes
  // only, and of random bytes: the per-lane counters are summed in time.
  ExpectEveryLevelCounts(std::string(100'000, '\x80'));
  ExpectEveryLevelCounts(std::string(100'000, 'a'));
  std::mt19937 engine(17);
  std::string random(300'001, '\0');
  for (char& c : random) c = static_cast<char>(engine());
  ExpectEveryLevelCounts(random);
}

}  // namespace
}  // namespace veltrane
