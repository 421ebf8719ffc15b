// UTF-8 encoding of code points: the scalar path against the definition,
// and the vector path against the scalar one.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "simd_levels.h"
#include "span/simd_level.h"
#include "span/utf8_encode.h"

namespace veltrane {
namespace {

using simd::Level;

std::string encoded(const std::vector<char32_t>& chars, Level level) {
  std::string out(utf8::encode_capacity(chars.size()), '\0');
  const std::size_t size = utf8::encode(chars, out.data(), level);
  if (size == utf8::kNotEncodable) return "(not encodable)";
  out.resize(size);
  return out;
}

TEST(Utf8Encode, EncodesEveryLengthAndTheirBoundaries) {
  const std::vector<char32_t> chars = {U'a',  0x7F,   0x80,   0x7FF,  0x800, U'가', U'힣',
                                       0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0};
  const std::string expected =
      "a\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xea\xb0\x80\xed\x9e\xa3\xed\x9f\xbf\xee\x80\x80"
      "\xef\xbf\xbf\xf0\x90\x80\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf" + std::string(1, '\0');
  for (Level level : testing::levels_of_this_cpu(true)) EXPECT_EQ(encoded(chars, level), expected);
}

TEST(Utf8Encode, RefusesSurrogatesAndCodePointsPastTheLast) {
  for (char32_t bad : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF},
                       char32_t{0x110000}}) {
    // At every position of a short text, and of the first blocks and the
    // tail of a text long enough for the widest path.
    for (const std::size_t length : {std::size_t{37}, std::size_t{4096 + 37}}) {
      for (std::size_t k = 0; k < 74; ++k) {
        const std::size_t at = k < 37 ? k : length - 74 + k;
        if (at >= length) continue;
        std::vector<char32_t> chars(length, U'가');
        chars[at] = bad;
        for (Level level : testing::levels_of_this_cpu(true)) {
          EXPECT_EQ(encoded(chars, level), "(not encodable)") << length << " at " << at;
        }
      }
    }
  }
}

TEST(Utf8Encode, VectorPathsGiveTheScalarBytes) {
  // Mixtures of every length at every alignment, as Korean text mixes
  // syllables with spaces and punctuation.
  std::mt19937 rng(3);
  const char32_t samples[] = {U' ', U'.', U'7', U'é', 0x7FF, U'가', U'한', U'ー', 0xFFFF,
                              0x1F600, 0xD7A3, 0xE000, 0x80, 0x800};
  for (int round = 0; round < 2000; ++round) {
    // Short texts, and every tenth one long enough for the widest path.
    std::vector<char32_t> chars(round % 10 == 0 ? 4096 + rng() % 40 : rng() % 40);
    for (char32_t& c : chars) c = samples[rng() % std::size(samples)];
    const std::string scalar = encoded(chars, Level::Scalar);
    for (Level level : testing::levels_of_this_cpu(true)) ASSERT_EQ(encoded(chars, level), scalar) << round;
  }
}

}  // namespace
}  // namespace veltrane
