// bytes::find_byte, find_pair, find_byte_or_pair and find_byte_beside, and the nibble tables
// of NibbleSet: each path against the byte loop that defines them, at every level the CPU has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "normalize/byte_search.h"
#include "span/simd_level.h"

namespace veltrane {
namespace {

using simd::Level;
using Digits = bytes::ByteSet<bytes::ByteRange{'0', '9'}>;
using Leads = bytes::ByteSet<bytes::ByteRange{0xC2, 0xC2}, bytes::ByteRange{0xE1, 0xE3},
                             bytes::ByteRange{0xEF, 0xEF}>;
using Dash = bytes::ByteSet<bytes::ByteRange{'-', '-'}>;
using Letter = bytes::ByteSet<bytes::ByteRange{'a', 'a'}>;

constexpr Level kLevels[] = {Level::Scalar, Level::Sse2, Level::Avx2, Level::Avx512};

template <class Set>
bool in(char c) {
  return Set::contains(static_cast<unsigned char>(c));
}

// The first accepted hit at or after every offset, by the byte loop that
// defines the searches, walked backwards once: next[from] for each `from`.
template <class IsHit>
std::vector<std::size_t> next_hits(std::size_t size, IsHit is_hit) {
  std::vector<std::size_t> next(size + 1, size);
  for (std::size_t at = size; at-- > 0;) next[at] = is_hit(at) ? at : next[at + 1];
  return next;
}

TEST(ByteSearch, EveryLevelFindsWhatTheByteLoopFinds) {
  // Random texts over a few bytes of each set and others, long enough for
  // many blocks, and some long enough for the widest blocks; every start,
  // and a predicate that turns down every third hit so that the searches
  // go on within a block.
  constexpr char kBytes[] = {'0', '7', '-', 'a', ' ', '\xc2', '\xe1', '\xe3', '\xea', '\xef',
                             '\x80', '\xbf'};
  std::mt19937 engine(99);
  for (int round = 0; round < 330; ++round) {
    const std::size_t size =
        round < 300 ? engine() % 200 : bytes::kWideSearchBytes + engine() % 300;
    std::string text(size, '\0');
    for (char& c : text) c = kBytes[engine() % std::size(kBytes)];
    // A long text has hits only in its last bytes, so that the widest
    // blocks run from every start up to the text's end.
    if (round >= 300) std::fill(text.begin(), text.end() - static_cast<int>(engine() % 150), 'a');
    const auto picky = [](std::size_t offset) { return offset % 3 != 1; };
    const std::vector<std::size_t> byte_hit = next_hits(size, [&](std::size_t at) {
      return in<Leads>(text[at]) && picky(at);
    });
    const std::vector<std::size_t> pair_hit = next_hits(size, [&](std::size_t at) {
      return at + 1 < size && in<Digits>(text[at]) && in<Dash>(text[at + 1]) && picky(at);
    });
    const std::vector<std::size_t> either_hit = next_hits(size, [&](std::size_t at) {
      return (in<Leads>(text[at]) ||
              (in<Digits>(text[at]) && at + 1 < size && in<Dash>(text[at + 1]))) &&
             picky(at);
    });
    // An "a" after a lead byte or before a digit.
    const std::vector<std::size_t> beside_hit = next_hits(size, [&](std::size_t at) {
      return in<Letter>(text[at]) &&
             ((at > 0 && in<Leads>(text[at - 1])) || (at + 1 < size && in<Digits>(text[at + 1]))) &&
             picky(at);
    });
    for (std::size_t from = 0; from <= size; ++from) {
      for (const Level level : kLevels) {
        if (level > simd::supported_level()) continue;
        ASSERT_EQ(bytes::find_byte<Leads>(text, from, picky, level), byte_hit[from])
            << simd::level_name(level) << " round " << round << " from " << from;
        ASSERT_EQ((bytes::find_pair<Digits, Dash>(text, from, picky, level)), pair_hit[from])
            << simd::level_name(level) << " round " << round << " from " << from;
        ASSERT_EQ((bytes::find_byte_or_pair<Leads, Digits, Dash>(text, from, picky, level)),
                  either_hit[from])
            << simd::level_name(level) << " round " << round << " from " << from;
        ASSERT_EQ((bytes::find_byte_beside<Leads, Letter, Digits>(text, from, picky, level)),
                  beside_hit[from])
            << simd::level_name(level) << " round " << round << " from " << from;
      }
    }
  }
}

// Sets tested through nibble tables: the fold pass's lead bytes, and a set
// with the most distinct rows the tables hold (eight).
using FoldLeads = bytes::NibbleSet<bytes::ByteRange{0xC2, 0xC2}, bytes::ByteRange{0xD9, 0xD9},
                                   bytes::ByteRange{0xDB, 0xDB}, bytes::ByteRange{0xDF, 0xDF},
                                   bytes::ByteRange{0xE0, 0xE3}, bytes::ByteRange{0xEF, 0xF0}>;
using EightRows = bytes::NibbleSet<bytes::ByteRange{0x00, 0x00}, bytes::ByteRange{0x11, 0x12},
                                   bytes::ByteRange{0x2A, 0x2A}, bytes::ByteRange{0x30, 0x39},
                                   bytes::ByteRange{0x41, 0x5A}, bytes::ByteRange{0x80, 0xBF},
                                   bytes::ByteRange{0xE4, 0xE7}>;

template <class Set>
void ExpectNibbleSetFindsWhatItsRangesFind(const std::string& text) {
  const auto picky = [](std::size_t offset) { return offset % 3 != 1; };
  const std::vector<std::size_t> expected = next_hits(text.size(), [&](std::size_t at) {
    return Set::Ranges::contains(static_cast<unsigned char>(text[at])) && picky(at);
  });
  for (std::size_t from = 0; from <= text.size(); from += 1 + from % 7) {
    for (const Level level : kLevels) {
      if (level > simd::supported_level()) continue;
      ASSERT_EQ(bytes::find_byte<Set>(text, from, picky, level), expected[from])
          << simd::level_name(level) << " from " << from;
    }
  }
}

TEST(ByteSearch, NibbleTablesHoldExactlyTheirRanges) {
  // Every byte value, in random order, in texts short and long enough for
  // the widest blocks.
  std::mt19937 engine(5);
  for (const std::size_t size : {std::size_t{40}, std::size_t{300}, bytes::kWideSearchBytes + 200}) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(engine() % 256);
    ASSERT_NO_FATAL_FAILURE(ExpectNibbleSetFindsWhatItsRangesFind<FoldLeads>(text));
    ASSERT_NO_FATAL_FAILURE(ExpectNibbleSetFindsWhatItsRangesFind<EightRows>(text));
  }
}

TEST(ByteSearch, WideBlocksReachEveryOffsetOfALongTextsEnd) {
  // One hit in a long run of other bytes, at each of the last 70 offsets:
  // the widest blocks run up to it from the start, and it lies in their
  // last, overlapping block, or is the lone last byte.
  for (std::size_t extra = 0; extra < 70; ++extra) {
    const std::size_t size = bytes::kWideSearchBytes + 64 + extra;
    for (std::size_t at = size - 70; at < size; ++at) {
      std::string lead(size, 'a');
      lead[at] = '\xe1';
      std::string pair(size, 'a');
      if (at + 1 < size) {
        pair[at] = '7';
        pair[at + 1] = '-';
      }
      const std::size_t pair_at = at + 1 < size ? at : size;
      // A letter after a lead byte (reaching the text's last byte, which
      // has nothing after it), and a letter before a digit.
      std::string after_lead(size, 'b');
      after_lead[at - 1] = '\xe1';
      after_lead[at] = 'a';
      std::string before_digit(size, 'b');
      before_digit[at] = 'a';
      if (at + 1 < size) before_digit[at + 1] = '7';
      for (const Level level : kLevels) {
        if (level > simd::supported_level()) continue;
        ASSERT_EQ(bytes::find_byte<Leads>(lead, 0, bytes::AnyOffset{}, level), at)
            << simd::level_name(level) << " size " << size;
        ASSERT_EQ((bytes::find_byte_or_pair<Leads, Digits, Dash>(lead, 0, bytes::AnyOffset{},
                                                                 level)),
                  at)
            << simd::level_name(level) << " size " << size;
        ASSERT_EQ((bytes::find_pair<Digits, Dash>(pair, 0, bytes::AnyOffset{}, level)), pair_at)
            << simd::level_name(level) << " size " << size;
        ASSERT_EQ((bytes::find_byte_or_pair<Leads, Digits, Dash>(pair, 0, bytes::AnyOffset{},
                                                                 level)),
                  pair_at)
            << simd::level_name(level) << " size " << size;
        ASSERT_EQ((bytes::find_byte_beside<Leads, Letter, Digits>(after_lead, 0,
                                                                  bytes::AnyOffset{}, level)),
                  at)
            << simd::level_name(level) << " size " << size;
        ASSERT_EQ((bytes::find_byte_beside<Leads, Letter, Digits>(before_digit, 0,
                                                                  bytes::AnyOffset{}, level)),
                  pair_at)
            << simd::level_name(level) << " size " << size;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
