// scanner::find_scan_sites: every vector path against the byte loop, the
// character offsets read off its counts, and the cursor over its lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "detect/scan_sites.h"
#include "span/span.h"
#include "simd_levels.h"

namespace veltrane {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The lists as the invariant of ScanSites states them.
scanner::ScanSites sites_bytewise(const std::string& text) {
  scanner::ScanSites sites;
  std::uint32_t chars = 0;
  for (std::size_t p = 0; p <= text.size(); ++p) {
    if (text.size() >= scanner::ScanSites::kCountedBytes && p % scanner::ScanSites::kCharBlock == 0) {
      sites.chars_before_block.push_back(chars);
    }
    if (p == text.size()) break;
    chars += (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80;
    const auto at = static_cast<std::uint32_t>(p);
    if (text[p] == '@') sites.at_signs.push_back(at);
    if (p + 1 == text.size()) continue;
    const char next = text[p + 1];
    if (text[p] >= 'A' && text[p] <= 'Z' && digit(next)) sites.capital_digits.push_back(at);
    if (digit(text[p]) && (digit(next) || next == '*' || next == 'X' || next == 'x') &&
        (p == 0 || !digit(text[p - 1]))) {
      sites.digit_pairs.push_back(at);
    }
  }
  return sites;
}

TEST(ScanSites, EveryLevelListsWhatTheByteLoopLists) {
  // Bytes of every class and their neighbours ("9" and ":" around the
  // digits, "@" and "[" around the capitals, "Y" beside "X"), in texts from
  // empty to past the widest blocks' threshold, some of them sparse (most
  // blocks without a site) and ending at every offset of a block.
  constexpr char kBytes[] = {'0', '9', '/', ':', '@', 'A', 'Z', '[', 'X', 'Y', 'x', '*',
                             ' ', 'a', '\xea', '\x80', '\xbf', '\xc0'};
  std::mt19937 engine(77);
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = round < 300 ? engine() % 300 : 4096 + engine() % 300;
    std::string text(size, ' ');
    const bool sparse = round % 2 == 1;
    for (char& c : text) {
      if (!sparse || engine() % 40 == 0) c = kBytes[engine() % std::size(kBytes)];
    }
    const scanner::ScanSites expected = sites_bytewise(text);
    for (const simd::Level level : testing::levels_of_this_cpu(true)) {
      scanner::ScanSites found;
      found.digit_pairs.push_back(7);  // stale entries are cleared
      scanner::find_scan_sites(text, found, level);
      ASSERT_EQ(found.at_signs, expected.at_signs) << simd::level_name(level) << " round " << round;
      ASSERT_EQ(found.capital_digits, expected.capital_digits)
          << simd::level_name(level) << " round " << round;
      ASSERT_EQ(found.digit_pairs, expected.digit_pairs)
          << simd::level_name(level) << " round " << round;
      ASSERT_EQ(found.chars_before_block, expected.chars_before_block)
          << simd::level_name(level) << " round " << round;
      for (std::size_t byte = 0; byte <= size; byte += 1 + engine() % 50) {
        ASSERT_EQ(scanner::char_offset(text, found, byte),
                  count_chars(std::string_view(text).substr(0, byte)))
            << "byte " << byte;
      }
    }
  }
}

TEST(ScanSites, CursorAnswersAnyOrderOfOffsets) {
  const std::vector<std::uint32_t> sites = {3, 8, 12, 20};
  scanner::SiteCursor cursor(sites, 30);
  struct Ask {
    std::size_t from;
    std::size_t first;
  };
  // Forward, then back behind an answer given, then past the last.
  for (const Ask ask : {Ask{0, 3}, Ask{4, 8}, Ask{13, 20}, Ask{2, 3}, Ask{9, 12}, Ask{21, 30},
                        Ask{0, 3}}) {
    EXPECT_EQ(cursor.first_from(ask.from), ask.first) << "from " << ask.from;
  }
}

}  // namespace
}  // namespace veltrane
