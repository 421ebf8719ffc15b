// The block-wise UTF-8 check against utf8::is_valid, which defines it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "simd_levels.h"
#include "span/simd_level.h"
#include "span/utf8.h"
#include "span/utf8_validate.h"

namespace veltrane {
namespace {

using simd::Level;

void ExpectAgrees(const std::string& text) {
  const bool expected = utf8::is_valid(text);
  for (Level level : testing::levels_of_this_cpu(true)) {
    ASSERT_EQ(utf8::is_well_formed(text, level), expected)
        << simd::level_name(level) << " on " << ::testing::PrintToString(text);
  }
}

TEST(Utf8Validate, EveryLeadAndSecondByteAtEveryBlockPosition) {
  // Each pair of a first and a second byte (with a continuation byte after
  // them, so that three- and four-byte leads are judged on their second
  // byte), placed in Hangul text at offsets that cross each block edge.
  const std::string filler = "한국어 문장";
  for (int first = 0x80; first <= 0xFF; ++first) {
    for (int second = 0x70; second <= 0xC5; ++second) {
      for (std::size_t at : {0u, 15u, 16u, 31u, 32u, 40u}) {
        std::string text;
        while (text.size() < at) text += 'a';
        text += static_cast<char>(first);
        text += static_cast<char>(second);
        text += "\x80\x80";
        text += filler + filler + filler;
        ExpectAgrees(text);
      }
    }
  }
}

TEST(Utf8Validate, RandomMixturesAgree) {
  std::mt19937 rng(29);
  const std::string pieces[] = {"가", "힣", "\xed\x9f\xbf", "\xed\xa0\x80", "\xe0\xa0\x80",
                                "\xe0\x9f\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf",
                                "\xf4\x90\x80\x80", "\xc2\x80", "\xc1\xbf", "a", " ", "\x80",
                                "\xe2\x82", "\xf5", "😀"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t count = rng() % 30;
    for (std::size_t k = 0; k < count; ++k) text += pieces[rng() % std::size(pieces)];
    ExpectAgrees(text);
  }
}

}  // namespace
}  // namespace veltrane
