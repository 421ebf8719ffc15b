// utf8::walks_on_leads(): each path against the walk it stands for.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "span/simd_level.h"
#include "span/utf8_structure.h"

namespace veltrane {
namespace {

using simd::Level;

// The definition, walked: from each lead byte, its sequence length on.
bool walk(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if ((lead & 0xC0) == 0x80) return false;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > text.size() - pos) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return false;
    }
    pos += length;
  }
  return true;
}

void ExpectEveryLevelWalks(std::string_view text) {
  const bool expected = walk(text);
  for (Level level : {Level::Scalar, Level::Sse2, Level::Avx2, Level::Avx512}) {
    if (level > simd::supported_level()) continue;
    ASSERT_EQ(utf8::walks_on_leads(text, level), expected)
        << "level " << simd::level_name(level) << ", size " << text.size();
  }
}

TEST(Utf8Structure, FaultAtEveryOffsetOfEveryBlock) {
  // Mixed one- to four-byte characters over several blocks of every width;
  // then, at every offset, a lead byte dropped, a continuation byte
  // dropped or doubled, and the text cut short there.
  std::string text;
  while (text.size() < 300) text += "a가é😀-공일";
  ExpectEveryLevelWalks(text);
  for (std::size_t at = 0; at < text.size(); ++at) {
    ExpectEveryLevelWalks(std::string_view(text).substr(0, at));
    std::string dropped = text;
    dropped.erase(at, 1);
    ExpectEveryLevelWalks(dropped);
    std::string doubled = text;
    doubled.insert(at, 1, text[at]);
    ExpectEveryLevelWalks(doubled);
  }
}

TEST(Utf8Structure, RandomBytes) {
  std::mt19937 random(5);
  const std::string alphabet = "a가é😀\x80\xBF\xC0\xDF\xE0\xEF\xF0\xF8\xFF";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t size = random() % 200;
    while (text.size() < size) text += alphabet[random() % alphabet.size()];
    ExpectEveryLevelWalks(text);
  }
  ExpectEveryLevelWalks("");
}

}  // namespace
}  // namespace veltrane
