// The passes on longer texts.  The passes search their input a block of
// bytes at a time, so a rewrite has to be found wherever it falls relative
// to a block edge; and a text with thousands of rewrites makes maps of
// thousands of segments, whose list is grown by estimate.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "normalize/normalize.h"
#include "normalize/passes.h"
#include "normalize_test_support.h"

namespace veltrane {
namespace {

using testing::ExpectMapFits;

// `bytes` bytes of text that no pass acts on, nor looks at as a neighbour:
// syllables (not number words, not counters) and then ASCII letters.
std::string filler(std::size_t bytes) {
  std::string text;
  for (std::size_t k = 0; k < bytes / 3; ++k) text += "가";
  return text + std::string(bytes % 3, 'a');
}

std::size_t rewrites(const SpanMap& map) {
  std::size_t count = 0;
  for (const Segment& segment : map.segments()) count += segment.kind != SegmentKind::Identity;
  return count;
}

TEST(NormalizeScan, FindsEachRewriteWhereverItFalls) {
  struct Needle {
    std::function<PassOutput(std::string_view)> pass;
    std::string_view input;
    std::string_view output;
    std::size_t rewrites;
  };
  const std::vector<Needle> needles = {
      {nfc::apply, "\u1100\u1161", "가", 1},
      {fold::apply, "０\u2212\u00A0", "0- ", 3},
      {[](std::string_view text) { return hangul::apply(text, Config{}); }, "팔팔공일공일",
       "880101", 1},
      {lookalike::apply, "1O2", "102", 1},
      {separator::apply, "1-2", "12", 1},
      {separator::apply, "1·2", "12", 1},
  };
  for (const Needle& needle : needles) {
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after : {0, 1, 2, 15, 16, 17}) {
        const std::string input = filler(before) + std::string(needle.input) + filler(after);
        SCOPED_TRACE("input: " + input);
        const PassOutput result = needle.pass(input);
        EXPECT_EQ(result.text, filler(before) + std::string(needle.output) + filler(after));
        EXPECT_EQ(rewrites(result.map), needle.rewrites);
        ASSERT_NO_FATAL_FAILURE(ExpectMapFits(input, result.text, result.map));
      }
    }
  }
}

TEST(NormalizeScan, KeepsThousandsOfRewritesInOrder) {
  constexpr std::size_t kGaps = 3000;
  std::string input;
  for (std::size_t k = 0; k < kGaps; ++k) input += "1-";
  input += "1";

  const PassOutput absorbed = separator::apply(input);
  EXPECT_EQ(absorbed.text, std::string(kGaps + 1, '1'));
  ASSERT_EQ(absorbed.map.size(), 2 * kGaps + 1);
  for (std::size_t k = 0; k < kGaps; ++k) {
    const Segment& gap = absorbed.map.segments()[2 * k + 1];
    ASSERT_EQ(gap.kind, SegmentKind::Delete) << "gap " << k;
    ASSERT_EQ(gap.src, (Span{static_cast<std::uint32_t>(2 * k + 1),
                             static_cast<std::uint32_t>(2 * k + 2),
                             static_cast<std::uint32_t>(2 * k + 1),
                             static_cast<std::uint32_t>(2 * k + 2)}))
        << "gap " << k;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectMapFits(input, absorbed.text, absorbed.map));

  // Full-width digits and hyphens: folded, then the hyphens absorbed; the
  // composed map keeps one segment per source character.
  std::string wide;
  for (std::size_t k = 0; k < kGaps; ++k) wide += "１－";
  wide += "１";
  const Result<Normalized> normalized = normalize(wide, Config{});
  ASSERT_TRUE(normalized.ok());
  EXPECT_EQ(normalized.value().text, std::string(kGaps + 1, '1'));
  const SpanMap& map = normalized.value().map;
  ASSERT_EQ(map.size(), 2 * kGaps + 1);
  const RuleList both = {"fold.fullwidth", "separator.hyphen"};
  for (std::size_t k = 0; k < kGaps; ++k) {
    ASSERT_EQ(map.segments()[2 * k + 1].rules, both) << "gap " << k;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectMapFits(wide, normalized.value().text, map));
}

}  // namespace
}  // namespace veltrane
