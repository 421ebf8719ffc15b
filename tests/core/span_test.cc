// Value types of the span layer and their JSON forms.
#include "span/span.h"

#include <gtest/gtest.h>

#include <string>

#include "error/error.h"
#include "error/precondition.h"
#include "span/span_json.h"
#include "span/span_map.h"

namespace veltrane {
namespace {

// On a serialization failure the test records the error message and returns an empty string, so
// the comparison fails instead of reading a missing value.
std::string dump(const Json& value) {
  auto text = dump_compact(value);
  EXPECT_TRUE(text.ok()) << text.error().message;
  return text.ok() ? text.value() : std::string();
}

// Lengths clamp to 0 when end is below start: bytes 5..3 give 0 while chars 0..7 give 7, and
// is_empty() looks only at bytes.
TEST(SpanValue, LengthsSaturateAndEmptinessIsJudgedOnBytes) {
  const Span reversed{5, 3, 0, 7};
  EXPECT_EQ(reversed.byte_len(), 0u);
  EXPECT_EQ(reversed.char_len(), 7u);
  EXPECT_TRUE(reversed.is_empty());

  const Span bytes_only{0, 3, 4, 2};  // characters reversed, bytes not
  EXPECT_FALSE(bytes_only.is_empty());
  EXPECT_EQ(bytes_only.char_len(), 0u);

  const std::string text = "가나";
  const Span syllable{0, 3, 0, 1};
  EXPECT_EQ(syllable.byte_len(), 3u);
  EXPECT_EQ(syllable.char_len(), 1u);
  // slice() cuts by the byte range: bytes 0..3 of "가나" are "가".
  EXPECT_EQ(syllable.slice(text), "가");
}

TEST(SpanValue, SliceChecksItsPrecondition) {
  const std::string text = "가a";  // bytes: 3 + 1
  EXPECT_EQ((Span{0, 0, 0, 0}.slice("")), "");
  EXPECT_EQ((Span{4, 4, 2, 2}.slice(text)), "");
  EXPECT_EQ((Span{3, 4, 1, 2}.slice(text)), "a");
  EXPECT_EQ((Span{0, 4, 0, 2}.slice(text)), text);

  // slice() throws PreconditionBreach for each of these; an empty range is accepted only within
  // the text, as (4, 4) above shows.
  const Span outside[] = {
      {0, 5, 0, 2},  // past the end
      {3, 2, 0, 0},  // reversed
      {1, 3, 0, 1},  // starts inside a sequence
      {0, 2, 0, 1},  // ends inside a sequence
      {9, 9, 0, 0},  // empty but outside
  };
  for (const Span& span : outside) {
    EXPECT_THROW(span.slice(text), PreconditionBreach)
        << span.byte_start << ".." << span.byte_end;
  }
}

TEST(SpanValue, CostAddsFieldByFieldAndSaturates) {
  // Each field adds separately and clamps at 65535: 65000 + 1000 gives 65535, and 65535 + 65535
  // stays 65535, while 1 + 2 and 2 + 3 add normally.
  NormalizationCost total{65000, 1, 2, 65535};
  total += NormalizationCost{1000, 2, 3, 65535};
  EXPECT_EQ(total, (NormalizationCost{65535, 3, 5, 65535}));
  EXPECT_FALSE(total.is_zero());
  EXPECT_TRUE(NormalizationCost{}.is_zero());
  EXPECT_FALSE((NormalizationCost{0, 0, 0, 1}.is_zero()));

  // saturate_count clamps any 32-bit count to 65535 and leaves smaller counts unchanged.
  EXPECT_EQ(saturate_count(0), 0);
  EXPECT_EQ(saturate_count(65535), 65535);
  EXPECT_EQ(saturate_count(65536), 65535);
  EXPECT_EQ(saturate_count(0xFFFFFFFFu), 65535);
}

TEST(SpanValue, RulesSortByteWiseWithoutDuplicates) {
  // "\xEA..." (a Hangul name) sorts after ASCII names when bytes compare
  // unsigned.
  RuleList rules = {"separator.hyphen", "규칙", "fold.fullwidth", "separator.hyphen", "a",
                    "fold.fullwidth"};
  // Duplicates need not be adjacent in the input; six names come out as four.
  sort_unique_rules(rules);
  EXPECT_EQ(rules, (RuleList{"a", "fold.fullwidth", "separator.hyphen", "규칙"}));

  RuleList empty;
  sort_unique_rules(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(SpanValue, CountsCodePoints) {
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars("abc"), 3u);
  // Counts code points, not bytes: 9 bytes give 3, and the six Hangul syllables below are 18
  // bytes.
  EXPECT_EQ(count_chars("é가😀"), 3u);  // 2 + 3 + 4 bytes
  EXPECT_EQ(count_chars("팔팔공일공일"), 6u);
}

TEST(SpanValue, SegmentKindNames) {
  EXPECT_EQ(segment_kind_name(SegmentKind::Identity), "identity");
  EXPECT_EQ(segment_kind_name(SegmentKind::Replace), "replace");
  EXPECT_EQ(segment_kind_name(SegmentKind::Delete), "delete");
  EXPECT_EQ(segment_kind_name(SegmentKind::Expand), "expand");
}

TEST(SpanJson, ValueFormsKeepTheirKeyOrder) {
  // Keys come out byte before char and start before end, and a reversed span is written as it
  // stands, 5 then 3.
  EXPECT_EQ(dump(to_json_value(Span{})), R"({"byte":{"start":0,"end":0},"char":{"start":0,"end":0}})");
  EXPECT_EQ(dump(to_json_value(Span{5, 3, 1, 2})),
            R"({"byte":{"start":5,"end":3},"char":{"start":1,"end":2}})");
  EXPECT_EQ(dump(to_json_value(NormalizationCost{})),
            R"({"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":0,"replaced_chars":0})");
  // NormalizationCost's aggregate order matches its JSON key order, as {1, 2, 3, 65535} shows.
  EXPECT_EQ(dump(to_json_value(NormalizationCost{1, 2, 3, 65535})),
            R"({"absorbed_whitespace":1,"absorbed_separators":2,"expanded_syllables":3,"replaced_chars":65535})");

  const Segment segment{Span{0, 3, 0, 1}, Span{0, 1, 0, 1}, RuleList{"fold.fullwidth"},
                        SegmentKind::Replace, NormalizationCost{0, 0, 0, 1}};
  // Segment's JSON order is src, dst, kind, rules, cost, which differs from its aggregate order
  // src, dst, rules, kind, cost.
  EXPECT_EQ(dump(to_json_value(segment)),
            R"({"src":{"byte":{"start":0,"end":3},"char":{"start":0,"end":1}},)"
            R"("dst":{"byte":{"start":0,"end":1},"char":{"start":0,"end":1}},)"
            R"("kind":"replace","rules":["fold.fullwidth"],)"
            R"("cost":{"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":0,"replaced_chars":1}})");

  const SourceSpan source{Span{0, 6, 0, 2}, true, RuleList{"a.b", "c.d"},
                          NormalizationCost{0, 0, 2, 0}};
  EXPECT_EQ(dump(to_json_value(source)),
            R"({"span":{"byte":{"start":0,"end":6},"char":{"start":0,"end":2}},"snapped":true,)"
            R"("rules":["a.b","c.d"],)"
            R"("cost":{"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":2,"replaced_chars":0}})");
  // A default SourceSpan still writes an empty rules array and a zero cost, and omits neither.
  EXPECT_EQ(dump(to_json_value(SourceSpan{})),
            R"({"span":{"byte":{"start":0,"end":0},"char":{"start":0,"end":0}},"snapped":false,)"
            R"("rules":[],)"
            R"("cost":{"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":0,"replaced_chars":0}})");
}

TEST(SpanJson, MapListsItsSegmentsInOrder) {
  // An empty map writes an empty segments array.
  EXPECT_EQ(dump(to_json_value(SpanMap{})), R"({"segments":[]})");
  EXPECT_EQ(dump(to_json_value(SpanMap::identity("가"))),
            R"({"segments":[{"src":{"byte":{"start":0,"end":3},"char":{"start":0,"end":1}},)"
            R"("dst":{"byte":{"start":0,"end":3},"char":{"start":0,"end":1}},)"
            R"("kind":"identity","rules":[],)"
            R"("cost":{"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":0,"replaced_chars":0}}]})");
}

TEST(SpanJson, NonAsciiIsWrittenUnescapedAndInvalidUtf8IsAnError) {
  const SourceSpan source{Span{}, false, RuleList{"규칙.\"q\""}, NormalizationCost{}};
  const std::string text = dump(to_json_value(source));
  // The Hangul bytes are written raw and only the embedded quotes are escaped.
  EXPECT_NE(text.find(R"("rules":["규칙.\"q\""])"), std::string::npos) << text;

  const SourceSpan broken{Span{}, false, RuleList{"bad\xFF"}, NormalizationCost{}};
  // A rule name holding byte 0xFF is not valid UTF-8, so dump_compact fails instead of writing it.
  auto failed = dump_compact(to_json_value(broken));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("invalid UTF-8"), std::string::npos)
      << failed.error().message;
}

TEST(SpanError, DisplayTexts) {
  // Each error kind has its own display prefix ahead of its message.
  EXPECT_EQ(Error::invariant(2, "reversed byte range").display(),
            "span map invariant violated at segment 2: reversed byte range");
  EXPECT_EQ(Error::coordinate_mismatch("inner output (3, 3) != outer input (4, 4)").display(),
            "span map coordinate mismatch: inner output (3, 3) != outer input (4, 4)");
  EXPECT_EQ(Error::restore_token("x").display(), "restore token error: x");
}

}  // namespace
}  // namespace veltrane
