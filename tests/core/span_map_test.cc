// SpanMap: identity maps, validation messages and mapping back to the source.
#include "span/span_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "span/span_map_builder.h"

namespace veltrane {
namespace {

// Spells out a Span whose byte and character ranges differ, in the aggregate order byte start,
// byte end, char start, char end; "가" alone is bytes_chars(0, 3, 0, 1).
Span bytes_chars(std::uint32_t b0, std::uint32_t b1, std::uint32_t c0, std::uint32_t c1) {
  return Span{b0, b1, c0, c1};
}
// A span over ASCII text, where bytes and characters agree.
Span ascii(std::uint32_t start, std::uint32_t end) { return Span{start, end, start, end}; }

// The Segment aggregate order is src, dst, rules, kind, cost; an identity segment gets no rules
// and a zero cost, since validate() rejects an identity that carries either.
Segment identity(Span src, Span dst) { return Segment{src, dst, {}, SegmentKind::Identity, {}}; }
// Defaults to one rule and a zero cost, so a validation case only has to spell out the field it
// breaks.
Segment rewrite(SegmentKind kind, Span src, Span dst, RuleList rules = {"r.x"},
                NormalizationCost cost = {}) {
  return Segment{src, dst, std::move(rules), kind, cost};
}

TEST(SpanMapIdentity, CoversTheTextWithOneSegment) {
  const SpanMap empty = SpanMap::identity("");
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.validate().ok());
  EXPECT_TRUE(empty.is_identity());
  EXPECT_EQ(empty.src_end(), TextPoint{});
  EXPECT_EQ(empty.dst_end(), TextPoint{});
  // A map with no segments answers every span with the default SourceSpan, even one with reversed
  // bytes such as 3..1.
  EXPECT_EQ(empty.to_source(ascii(0, 5)), SourceSpan{});
  EXPECT_EQ(empty.to_source(Span{3, 1, 0, 9}), SourceSpan{});

  // "가나" is 6 bytes and 2 characters, so the single identity segment covers bytes 0..6 and chars
  // 0..2 on both sides.
  const SpanMap map = SpanMap::identity("가나");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.segments()[0], identity(bytes_chars(0, 6, 0, 2), bytes_chars(0, 6, 0, 2)));
  EXPECT_TRUE(map.validate().ok());
  EXPECT_TRUE(map.is_identity());
  EXPECT_EQ(map.src_end(), (TextPoint{6, 2}));
  EXPECT_EQ(map.dst_end(), (TextPoint{6, 2}));
  // Inside an identity a span maps to the same offsets, unsnapped, with no rules and zero cost.
  EXPECT_EQ(map.to_source(bytes_chars(3, 6, 1, 2)),
            (SourceSpan{bytes_chars(3, 6, 1, 2), false, {}, {}}));

  // finish() yields a pair of output text and map; keeping the whole text must give exactly the
  // map SpanMap::identity makes.
  SpanMapBuilder builder;
  builder.keep("가나");
  EXPECT_EQ(std::move(builder).finish().value().second, map);
}

// One malformed map: a name for failure output, the index of the segment the error must name, and
// the exact invariant message.
struct ValidateCase {
  const char* name;
  std::vector<Segment> segments;
  std::size_t segment;
  const char* message;
};

// Each map breaks exactly the invariant named, or shows which of two broken
// invariants is reported first.
TEST(SpanMapValidate, ReportsTheFirstViolationWithItsSegment) {
  // Ends at byte 2 char 2 on both sides, so every second segment below is expected to start at
  // that point.
  const Segment head = identity(ascii(0, 2), ascii(0, 2));
  const std::vector<ValidateCase> cases = {
      {"src gap", {head, identity(ascii(3, 4), Span{2, 3, 2, 3})}, 1,
       "src not contiguous: expected byte 2 char 2, found byte 3 char 3"},
      {"src char gap at start", {identity(Span{0, 1, 1, 2}, ascii(0, 1))}, 0,
       "src not contiguous: expected byte 0 char 0, found byte 0 char 1"},
      {"dst gap", {head, identity(ascii(2, 3), Span{2, 3, 1, 2})}, 1,
       "dst not contiguous: expected byte 2 char 2, found byte 2 char 1"},
      {"src and dst gap: src first", {head, identity(ascii(5, 6), ascii(7, 8))}, 1,
       "src not contiguous: expected byte 2 char 2, found byte 5 char 5"},
      {"reversed src bytes", {head, rewrite(SegmentKind::Replace, Span{2, 1, 2, 3}, ascii(2, 3))},
       1, "reversed byte range"},
      {"reversed dst bytes", {head, rewrite(SegmentKind::Replace, ascii(2, 3), Span{2, 1, 2, 3})},
       1, "reversed byte range"},
      {"reversed src chars", {head, rewrite(SegmentKind::Replace, Span{2, 3, 2, 1}, ascii(2, 3))},
       1, "reversed char range"},
      {"reversed dst chars", {head, rewrite(SegmentKind::Replace, ascii(2, 3), Span{2, 3, 2, 1})},
       1, "reversed char range"},
      {"bytes reported before chars",
       {head, rewrite(SegmentKind::Replace, Span{2, 3, 2, 1}, Span{2, 1, 2, 3})}, 1,
       "reversed byte range"},
      {"identity unequal bytes", {identity(bytes_chars(0, 3, 0, 1), bytes_chars(0, 1, 0, 1))}, 0,
       "identity segment has unequal lengths"},
      {"identity unequal chars", {identity(bytes_chars(0, 3, 0, 1), bytes_chars(0, 3, 0, 3))}, 0,
       "identity segment has unequal lengths"},
      {"identity with a rule",
       {rewrite(SegmentKind::Identity, ascii(0, 1), ascii(0, 1), {"r.x"}, {})}, 0,
       "identity segment carries rules or cost"},
      {"identity with a cost",
       {rewrite(SegmentKind::Identity, ascii(0, 1), ascii(0, 1), {}, {0, 0, 0, 1})}, 0,
       "identity segment carries rules or cost"},
      {"lengths reported before rules",
       {rewrite(SegmentKind::Identity, ascii(0, 1), ascii(0, 2), {"r.x"}, {})}, 0,
       "identity segment has unequal lengths"},
      {"replace without source", {head, rewrite(SegmentKind::Replace, ascii(2, 2), ascii(2, 3))},
       1, "replace segment must have both sides"},
      {"replace without output", {head, rewrite(SegmentKind::Replace, ascii(2, 3), ascii(2, 2))},
       1, "replace segment must have both sides"},
      {"delete without source", {head, rewrite(SegmentKind::Delete, ascii(2, 2), ascii(2, 2))}, 1,
       "delete segment must consume src and produce nothing"},
      {"delete with output", {head, rewrite(SegmentKind::Delete, ascii(2, 3), ascii(2, 3))}, 1,
       "delete segment must consume src and produce nothing"},
      {"expand of equal chars",
       {rewrite(SegmentKind::Expand, bytes_chars(0, 6, 0, 2), bytes_chars(0, 2, 0, 2))}, 0,
       "expand segment must grow in chars"},
      {"expand that shrinks",
       {rewrite(SegmentKind::Expand, bytes_chars(0, 6, 0, 2), bytes_chars(0, 1, 0, 1))}, 0,
       "expand segment must grow in chars"},
      {"identity insertion", {head, identity(ascii(2, 2), ascii(2, 2))}, 1,
       "segment has an empty source range; insertion is not supported"},
      {"expand insertion", {head, rewrite(SegmentKind::Expand, ascii(2, 2), ascii(2, 4))}, 1,
       "segment has an empty source range; insertion is not supported"},
  };
  // Each map is built straight from its segment list, and validate() must then fail with
  // Error::invariant holding that segment index and message.
  for (const ValidateCase& test : cases) {
    const Status status = SpanMap(test.segments).validate();
    ASSERT_FALSE(status.ok()) << test.name;
    EXPECT_EQ(status.error(), Error::invariant(test.segment, test.message)) << test.name;
  }
}

// Trace of the ends: delete turns src 1..2 into dst 1..1, replace shrinks bytes 2..5 to 1..2,
// expand grows char 3..4 into chars 2..4, so src ends at (9, 5) and dst at (5, 5), the end of the
// last segment.
TEST(SpanMapValidate, AcceptsEveryKindAndIgnoresTextLengths) {
  const SpanMap map({identity(ascii(0, 1), ascii(0, 1)),
                     rewrite(SegmentKind::Delete, ascii(1, 2), ascii(1, 1)),
                     rewrite(SegmentKind::Replace, bytes_chars(2, 5, 2, 3), ascii(1, 2)),
                     rewrite(SegmentKind::Expand, bytes_chars(5, 8, 3, 4), ascii(2, 4)),
                     identity(bytes_chars(8, 9, 4, 5), ascii(4, 5))});
  EXPECT_TRUE(map.validate().ok());
  EXPECT_FALSE(map.is_identity());
  EXPECT_EQ(map.src_end(), (TextPoint{9, 5}));
  EXPECT_EQ(map.dst_end(), (TextPoint{5, 5}));
}

// The display text is the prefix "span map invariant violated at segment N: " followed by the
// message; here the first segment ends at 1 and the second starts at 2.
TEST(SpanMapValidate, DisplayTextNamesTheSegment) {
  const SpanMap map({identity(ascii(0, 1), ascii(0, 1)), identity(ascii(2, 3), ascii(1, 2))});
  const Status status = map.validate();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(),
            "span map invariant violated at segment 1: src not contiguous: expected byte 1 char "
            "1, found byte 2 char 2");
}

// Source "0 1" read as keep "0", absorb " ", keep "1".
class SpanToSourceAbsorbed : public ::testing::Test {
 protected:
  // The map is identity src 0..1 to dst 0..1, delete src 1..2 to dst 1..1, and identity src 2..3
  // to dst 1..2, so the output is "01".
  SpanToSourceAbsorbed() {
    SpanMapBuilder builder;
    builder.keep("0");
    builder.absorb(" ", "whitespace.ascii", AbsorbClass::Whitespace);
    builder.keep("1");
    map_ = std::move(builder).finish().value().second;
  }
  SpanMap map_;
};

// Output 0..2 crosses the deletion point strictly inside, so the blank, its rule and its
// absorbed_whitespace cost of 1 are included; 0..1 and 1..2 only touch that point, so the blank is
// left out of both.
TEST_F(SpanToSourceAbsorbed, DeletionsCountOnlyStrictlyInside) {
  ASSERT_EQ(map_.size(), 3u);
  const NormalizationCost blank{1, 0, 0, 0};
  EXPECT_EQ(map_.to_source(ascii(0, 2)),
            (SourceSpan{ascii(0, 3), false, {"whitespace.ascii"}, blank}));
  EXPECT_EQ(map_.to_source(ascii(0, 1)), (SourceSpan{ascii(0, 1), false, {}, {}}));
  EXPECT_EQ(map_.to_source(ascii(1, 2)), (SourceSpan{ascii(2, 3), false, {}, {}}));
  // The empty span at the deletion maps to the point after the deleted blank.
  EXPECT_EQ(map_.to_source(ascii(1, 1)), (SourceSpan{ascii(2, 2), false, {}, {}}));
  // Empty spans at the output's start and end map to the source's start and end.
  EXPECT_EQ(map_.to_source(ascii(0, 0)), (SourceSpan{ascii(0, 0), false, {}, {}}));
  EXPECT_EQ(map_.to_source(ascii(2, 2)), (SourceSpan{ascii(3, 3), false, {}, {}}));
}

// The output is 2 bytes long; a span starting there or beyond, even 7..9, maps to the empty span
// at the source end, byte 3 char 3.
TEST_F(SpanToSourceAbsorbed, SpansAtOrPastTheEndMapToTheSourceEnd) {
  for (const Span& span : {ascii(2, 2), ascii(2, 9), ascii(7, 9), ascii(9, 9)}) {
    EXPECT_EQ(map_.to_source(span), (SourceSpan{ascii(3, 3), false, {}, {}}))
        << span.byte_start << ".." << span.byte_end;
  }
}

TEST(SpanToSource, RewritesAreWidenedAndSnapped) {
  // "１" (3 bytes) became "1".
  SpanMapBuilder fold;
  // The replaced segment takes source bytes 0..3 and chars 0..1 to output byte 0..1, costing one
  // replaced character.
  fold.replace("１", "1", "fold.fullwidth");
  const SpanMap folded = std::move(fold).finish().value().second;
  // The output span covers the segment's whole output, so the source span is exact and not
  // snapped.
  EXPECT_EQ(folded.to_source(ascii(0, 1)),
            (SourceSpan{bytes_chars(0, 3, 0, 1), false, {"fold.fullwidth"}, {0, 0, 0, 1}}));

  // "팔팔" (6 bytes, 2 characters) read as "88" in one segment.
  SpanMapBuilder reading;
  // Source chars 0..2 become output chars 0..2 in one segment costing 2 expanded syllables.
  reading.numeral("팔팔", "88", "hangul.digit_reading");
  const SpanMap numeral = std::move(reading).finish().value().second;
  const SourceSpan whole{bytes_chars(0, 6, 0, 2), true, {"hangul.digit_reading"}, {0, 0, 2, 0}};
  // Any output span covering only part of the segment, an empty one strictly inside included,
  // widens to the segment's whole source and is marked snapped.
  EXPECT_EQ(numeral.to_source(ascii(1, 2)), whole);  // only the second digit
  EXPECT_EQ(numeral.to_source(ascii(0, 1)), whole);  // only the first digit
  EXPECT_EQ(numeral.to_source(ascii(1, 1)), whole);  // empty, strictly inside
  SourceSpan exact = whole;
  exact.snapped = false;
  // Covering the segment's whole output gives the same source span, but unsnapped.
  EXPECT_EQ(numeral.to_source(ascii(0, 2)), exact);
}

// Source bytes: 가 0..3, blank 3..4, １ 4..7, 나다 7..13; output 가1나다 has 가 0..3, 1 3..4, 나다 4..10, so
// the last identity maps dst (4, 2) to src (7, 3).
TEST(SpanToSource, IdentityPositionsMapExactlyAcrossRewrites) {
  // "가 １나" -> "가1나": identity, delete, replace, identity.
  SpanMapBuilder builder;
  builder.keep("가");
  builder.absorb(" ", "whitespace.ascii", AbsorbClass::Whitespace);
  builder.replace("１", "1", "fold.fullwidth");
  builder.keep("나다");
  const auto [text, map] = std::move(builder).finish().value();
  ASSERT_EQ(text, "가1나다");
  ASSERT_TRUE(map.validate().ok());

  // Inside the last identity: linear.
  EXPECT_EQ(map.to_source(bytes_chars(7, 7, 3, 3)),
            (SourceSpan{bytes_chars(10, 10, 4, 4), false, {}, {}}));
  // Output 4..7 is 나, offset 0 into the last identity, so it lands at source 7..10 and char 3..4.
  EXPECT_EQ(map.to_source(bytes_chars(4, 7, 2, 3)),
            (SourceSpan{bytes_chars(7, 10, 3, 4), false, {}, {}}));
  // From inside the first identity to inside the last one: every rewrite
  // between counts, nothing snaps.
  const SourceSpan across = map.to_source(bytes_chars(0, 7, 0, 3));
  // Crossing the delete and the replace collects both rules in sorted order and adds their costs,
  // {1, 0, 0, 0} plus {0, 0, 0, 1}.
  EXPECT_EQ(across.span, bytes_chars(0, 10, 0, 4));
  EXPECT_FALSE(across.snapped);
  EXPECT_EQ(across.rules, (RuleList{"fold.fullwidth", "whitespace.ascii"}));
  EXPECT_EQ(across.cost, (NormalizationCost{1, 0, 0, 1}));
}

TEST(SpanToSource, ReportsEveryTouchedRuleOnceWithSaturatedCost) {
  // Four 1-byte replace segments with rules b, a, b, a, each costing 40000 expanded syllables and
  // one replaced character.
  std::vector<Segment> segments;
  std::uint32_t at = 0;
  for (const RuleName rule : {"b.rule", "a.rule", "b.rule", "a.rule"}) {
    segments.push_back(rewrite(SegmentKind::Replace, ascii(at, at + 1), ascii(at, at + 1), {rule},
                               {0, 0, 40000, 1}));
    ++at;
  }
  const SpanMap map(std::move(segments));
  ASSERT_TRUE(map.validate().ok());
  const SourceSpan source = map.to_source(ascii(0, 4));
  // The rules are sorted and each appears once; 4 × 40000 = 160000 expanded syllables saturates to
  // 65535, while the replaced characters add to 4.
  EXPECT_EQ(source.rules, (RuleList{"a.rule", "b.rule"}));
  EXPECT_EQ(source.cost, (NormalizationCost{0, 0, 65535, 4}));
  // Segments 1 and 2 still sum to 80000, which saturates; only 2 characters are replaced.
  EXPECT_EQ(map.to_source(ascii(1, 3)).cost, (NormalizationCost{0, 0, 65535, 2}));
  // Output 1..2 touches only segment 1, so only its rule is reported.
  EXPECT_EQ(map.to_source(ascii(1, 2)).rules, (RuleList{"a.rule"}));
}

TEST(SpanToSource, MismatchedCharactersStayInsideTheSegment) {
  const SpanMap map = SpanMap::identity("abcd");
  // Character offsets that do not describe the byte range are not trusted to
  // leave the segment they fall into.
  const SourceSpan source = map.to_source(Span{1, 3, 0, 99});
  // Bytes 1..3 map exactly, while char_end 99 is held to the identity segment's char end 4.
  EXPECT_EQ(source.span, (Span{1, 3, 0, 4}));
  EXPECT_FALSE(source.snapped);
}

}  // namespace
}  // namespace veltrane
