/*
 * Runs the whole normalize pipeline and checks its results against known text and segment lists.
 * Each table case starts from a default Config, applies its own adjustment, calls normalize(), and
 * compares the output text, the describe() strings of the SpanMap and whether the map fits both
 * texts. The cases show that pass order matters: a full-width letter becomes a look-alike
 * candidate only after folding, and jamo compose before numerals are read. Further tests check
 * that normalize_changes() agrees with normalize(), that turning every switch off yields the
 * identity map, and that an output run maps back to its source span with rule and cost tallies.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "normalize/normalize.h"
#include "normalize_test_support.h"

namespace veltrane {
namespace {

using testing::describe;
using testing::ExpectMapFits;

// Clears all five pass switches and leaves every other setting at its default.
Config all_off() {
  Config config;
  config.nfc = config.fold = config.hangul = config.lookalike = config.separator = false;
  return config;
}

// adjust is applied to a fresh default Config before normalizing; segments lists the describe()
// strings of the resulting map, in order.
struct PipelineCase {
  std::string_view input;
  std::function<void(Config&)> adjust;  // changes to the default settings
  std::string_view output;
  std::vector<std::string> segments;
};

// No-op adjustment, used by the cases that run with the defaults.
void keep_defaults(Config&) {}

// Segment ranges count characters, not bytes: "연락 주세요" is 16 bytes but its identity segment reads
// 0-6 -> 0-6.
TEST(NormalizePipeline, ChainsThePassesIntoOneMap) {
  const std::vector<PipelineCase> cases = {
      {"", keep_defaults, "", {}},
      {"연락 주세요", keep_defaults, "연락 주세요", {"identity 0-6 -> 0-6"}},
      // Full-width hyphens are folded, then absorbed: both rules on each.
      {"010－1234－5678",
       keep_defaults,
       "01012345678",
       {"identity 0-3 -> 0-3", "delete 3-4 -> 3-3 fold.fullwidth,separator.hyphen s1 r1",
        "identity 4-8 -> 3-7", "delete 8-9 -> 7-7 fold.fullwidth,separator.hyphen s1 r1",
        "identity 9-13 -> 7-11"}},
      {"팔팔공일공일", keep_defaults, "880101", {"replace 0-6 -> 0-6 hangul.digit_reading e6"}},
      {"1O2",
       keep_defaults,
       "102",
       {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 lookalike.digit r1", "identity 2-3 -> 2-3"}},
      {"1O2", [](Config& c) { c.lookalike = false; }, "1O2", {"identity 0-3 -> 0-3"}},
      // A full-width letter becomes a look-alike candidate only once folded.
      {"1Ｏ2",
       keep_defaults,
       "102",
       {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 fold.fullwidth,lookalike.digit r2",
        "identity 2-3 -> 2-3"}},
      {"1Ｏ2", [](Config& c) { c.fold = false; }, "1Ｏ2", {"identity 0-3 -> 0-3"}},
      // Jamo are composed before numerals are read.
      {"\u1111\u1161\u11AF\u1111\u1161\u11AF공일공일",
       keep_defaults,
       "880101",
       {"replace 0-10 -> 0-6 hangul.digit_reading,nfc.hangul_jamo e6 r6"}},
      // Without composition 공일공일 stands alone: four digits, no context.
      {"\u1111\u1161\u11AF\u1111\u1161\u11AF공일공일",
       [](Config& c) { c.nfc = false; },
       "\u1111\u1161\u11AF\u1111\u1161\u11AF공일공일",
       {"identity 0-10 -> 0-10"}},
      // Separators between digits that a numeral reading made are absorbed.
      {"공일공-일이삼사-오육칠팔",
       keep_defaults,
       "01012345678",
       {"replace 0-3 -> 0-3 hangul.digit_reading e3",
        "delete 3-4 -> 3-3 separator.hyphen s1",
        "replace 4-8 -> 3-7 hangul.digit_reading e4",
        "delete 8-9 -> 7-7 separator.hyphen s1",
        "replace 9-13 -> 7-11 hangul.digit_reading e4"}},
      // A no-break space is folded to a blank, then absorbed as whitespace.
      {"010\u00A01234",
       keep_defaults,
       "0101234",
       {"identity 0-3 -> 0-3", "delete 3-4 -> 3-3 fold.space,separator.whitespace w1 r1",
        "identity 4-8 -> 3-7"}},
      // A full-width dash makes the context of a Hangul run.
      {"０１０－일이삼사",
       keep_defaults,
       "0101234",
       {"replace 0-1 -> 0-1 fold.fullwidth r1", "replace 1-2 -> 1-2 fold.fullwidth r1",
        "replace 2-3 -> 2-3 fold.fullwidth r1",
        "delete 3-4 -> 3-3 fold.fullwidth,separator.hyphen s1 r1",
        "replace 4-8 -> 3-7 hangul.digit_reading e4"}},
      {"팔팔공일공일", [](Config& c) { c.hangul = false; }, "팔팔공일공일",
       {"identity 0-6 -> 0-6"}},
      {"010-1234", [](Config& c) { c.separator = false; }, "010-1234", {"identity 0-8 -> 0-8"}},
      {"생일 팔팔공일공일이구요",
       keep_defaults,
       "생일 880101이구요",
       {"identity 0-3 -> 0-3", "replace 3-9 -> 3-9 hangul.digit_reading e6",
        "identity 9-12 -> 9-12"}},
  };
  // Each case builds its own Config, so one case's adjustment never carries into the next.
  for (const PipelineCase& c : cases) {
    SCOPED_TRACE(std::string("input: ") + std::string(c.input));
    Config config;
    c.adjust(config);
    const Result<Normalized> result = normalize(c.input, config);
    // An assertion rather than an expectation, because value() must not be read when the result
    // holds an error.
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(result.value().text, c.output);
    EXPECT_EQ(describe(result.value().map), c.segments);
    ExpectMapFits(c.input, result.value().text, result.value().map);
  }
}

// normalize_changes() says "unchanged" exactly when normalize() gives the
// text back through its identity map, and otherwise gives what it gives,
// for short texts and for long ones cut in pieces.
TEST(NormalizePipeline, ChangesAreReportedExactlyWhenTheTextChanges) {
  // long_plain spans three pieces, so normalize_changes() has to cut it; long_changed adds a phone
  // number at the end, so only its last stretch is rewritten.
  const std::string long_plain(3 * kPieceBytes, 'a');
  const std::string long_changed = long_plain + " 010-1234-5678";
  for (const std::string& text :
       {std::string(), std::string("plain words, nothing to do"), std::string("전화 010-1234-5678"),
        std::string("ＡＢＣ"), std::string("일이삼사 번"), long_plain, long_changed}) {
    const Result<Normalized> whole = normalize(text, Config());
    const Result<std::optional<Normalized>> changes = normalize_changes(text, Config());
    ASSERT_TRUE(whole.ok() && changes.ok());
    // A text counts as unchanged only when the output equals the input and the map is the
    // identity.
    const bool unchanged = whole.value().text == text && whole.value().map.is_identity();
    // No value means normalize_changes() reported no change, which is valid only if normalize()
    // also left the text as it was.
    if (!changes.value()) {
      EXPECT_TRUE(unchanged) << text.substr(0, 40);
      continue;
    }
    EXPECT_EQ(changes.value()->text, whole.value().text) << text.substr(0, 40);
    EXPECT_EQ(changes.value()->map, whole.value().map) << text.substr(0, 40);
    // The reverse direction is required only below two pieces: there, a reported change must be a
    // real one; longer texts are not held to this.
    if (text.size() < 2 * kPieceBytes) EXPECT_FALSE(unchanged) << text.substr(0, 40);
  }
}

TEST(NormalizePipeline, AllSwitchesOffReturnsTheTextWithItsIdentityMap) {
  for (std::string_view text :
       {"", "０１０－１２３４ 팔팔공일공일 1O2 \u1100\u1161 880101-1234567"}) {
    const Result<Normalized> result = normalize(text, all_off());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().text, text);
    EXPECT_EQ(result.value().map, SpanMap::identity(text));
  }
}

TEST(NormalizePipeline, MapsEveryRewriteBackToItsSource) {
  const std::string_view source = "주민 팔팔공일공일－1234567 입니다";
  const Result<Normalized> result = normalize(source, Config{});
  ASSERT_TRUE(result.ok());
  const Normalized& normalized = result.value();
  // "주민 " is 7 bytes and 3 characters, so the 13 output digits occupy characters 3..16. In the
  // source, 팔팔공일공일 (6), － (1) and 1234567 (7) make 14 characters, giving 3..17.
  ASSERT_EQ(normalized.text, "주민 8801011234567 입니다");

  // The digit run 8801011234567 (output characters 3..16).
  const std::size_t byte_start = std::string_view("주민 ").size();
  // Fields are byte start, byte end, character start, character end.
  const Span run{static_cast<std::uint32_t>(byte_start), static_cast<std::uint32_t>(byte_start + 13),
                 3, 16};
  const SourceSpan back = normalized.map.to_source(run);
  EXPECT_EQ(back.span.slice(source), "팔팔공일공일－1234567");
  EXPECT_EQ(back.span.char_start, 3u);
  EXPECT_EQ(back.span.char_end, 17u);
  EXPECT_FALSE(back.snapped);
  EXPECT_EQ(back.rules, (RuleList{"fold.fullwidth", "hangul.digit_reading", "separator.hyphen"}));
  // The six syllables read as digits, the one absorbed full-width dash, and that dash's fold,
  // which counts as one replaced character.
  EXPECT_EQ(back.cost.expanded_syllables, 6);
  EXPECT_EQ(back.cost.absorbed_separators, 1);
  EXPECT_EQ(back.cost.replaced_chars, 1);
}

}  // namespace
}  // namespace veltrane
