// SpanMapBuilder: the output text and the segments it records.
#include "span/span_map_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

// Byte and character coordinates coincide for ASCII, so one pair of numbers gives both halves of a
// Span: byte start, byte end, character start, character end.
Span ascii(std::uint32_t start, std::uint32_t end) { return Span{start, end, start, end}; }

TEST(SpanBuilder, ConsecutiveKeepsFoldIntoOneIdentity) {
  // The keep("") between the other two keeps neither breaks the run nor adds a segment, so all
  // three fold into the single identity 0..3.
  SpanMapBuilder builder(16);
  builder.keep("ab");
  builder.keep("");
  builder.keep("c");
  // Cursors are TextPoint{bytes, characters}; after "ab" and "c" both stand at three bytes and
  // three characters.
  EXPECT_EQ(builder.source_cursor(), (TextPoint{3, 3}));
  EXPECT_EQ(builder.output_cursor(), (TextPoint{3, 3}));
  // finish() is called on an rvalue and hands back the text and the map as a pair, unwrapped here
  // with value().
  auto [text, map] = std::move(builder).finish().value();
  EXPECT_EQ(text, "abc");
  ASSERT_EQ(map.size(), 1u);
  // The segment's fields in order are source span, output span, rule list, kind and cost; an
  // identity carries no rules and a zero cost.
  EXPECT_EQ(map.segments()[0], (Segment{ascii(0, 3), ascii(0, 3), {}, SegmentKind::Identity, {}}));
}

// "５" is three bytes but one character, so its source span is bytes 1..4 and characters 1..2,
// while its output "5" is one byte.
TEST(SpanBuilder, ReplaceBetweenKeepsRecordsBothCoordinates) {
  SpanMapBuilder builder;
  builder.keep("a");
  builder.replace("５", "5", "fold.fullwidth");
  builder.keep("b");
  builder.keep("가");
  auto [text, map] = std::move(builder).finish().value();
  EXPECT_EQ(text, "a5b가");
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.segments()[0].kind, SegmentKind::Identity);
  // A replace charges the fourth cost field one per source character: one here.
  EXPECT_EQ(map.segments()[1], (Segment{Span{1, 4, 1, 2}, ascii(1, 2), {"fold.fullwidth"},
                                        SegmentKind::Replace, {0, 0, 0, 1}}));
  // A keep after a rewrite starts a new identity, and later keeps fold into it.
  EXPECT_EQ(map.segments()[2], (Segment{Span{4, 8, 2, 4}, Span{2, 6, 2, 4}, {},
                                        SegmentKind::Identity, {}}));
  // "b" starts at source byte 4 and output byte 2; adding the three-byte "가" gives source 4..8,
  // output 2..6, characters 2..4 on both sides.
  EXPECT_TRUE(map.validate().ok());
}

// A rewrite with an empty source writes nothing, not even its output text, so "x" and "12" never
// appear and the two keeps fold into one identity.
TEST(SpanBuilder, EmptySourcePiecesRecordNothing) {
  SpanMapBuilder builder;
  builder.keep("a");
  builder.absorb("", "r.absorb", AbsorbClass::Whitespace);
  builder.replace("", "x", "r.replace");
  builder.numeral("", "12", "r.numeral");
  builder.keep("b");
  auto [text, map] = std::move(builder).finish().value();
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(map, SpanMap::identity("ab"));
}

// Whitespace charges the first cost field and Separator the second, one per character absorbed;
// Other charges nothing.
TEST(SpanBuilder, AbsorbChargesTheCostOfItsClass) {
  struct Case {
    AbsorbClass cls;
    NormalizationCost cost;
  };
  for (const Case& test : {Case{AbsorbClass::Other, {}}, Case{AbsorbClass::Separator, {0, 3, 0, 0}},
                           Case{AbsorbClass::Whitespace, {3, 0, 0, 0}}}) {
    SpanMapBuilder builder;
    builder.keep("1");
    // U+3000 takes three bytes, so the piece spans source bytes 1..6 and characters 1..4, and its
    // output span is empty at 1.
    builder.absorb("\u3000 \t", "r.absorb", test.cls);  // 3 characters, 5 bytes
    auto [text, map] = std::move(builder).finish().value();
    EXPECT_EQ(text, "1");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.segments()[1], (Segment{Span{1, 6, 1, 4}, ascii(1, 1), {"r.absorb"},
                                          SegmentKind::Delete, test.cost}));
    EXPECT_TRUE(map.validate().ok());
  }
}

// Cost fields stop at 65535, the largest 16-bit value, instead of wrapping; the source span still
// records all 70000 bytes.
TEST(SpanBuilder, CostsSaturateAtTheFieldLimit) {
  SpanMapBuilder builder;
  builder.absorb(std::string(70000, ' '), "r.absorb", AbsorbClass::Whitespace);
  builder.replace(std::string(70000, 'x'), "y", "r.replace");
  auto [text, map] = std::move(builder).finish().value();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.segments()[0].cost, (NormalizationCost{65535, 0, 0, 0}));
  EXPECT_EQ(map.segments()[0].src, ascii(0, 70000));
  EXPECT_EQ(map.segments()[1].cost, (NormalizationCost{0, 0, 0, 65535}));
}

// The kind comes from the output's character count against the source's: an empty output is
// Delete, more characters is Expand, and otherwise Replace. numeral() charges the third cost field
// per source character, replace() the fourth.
TEST(SpanBuilder, RewriteKindFollowsTheOutput) {
  struct Case {
    const char* src;
    const char* dst;
    bool numeral;
    SegmentKind kind;
    NormalizationCost cost;
  };
  const Case cases[] = {
      // As many digits as syllables: a replace that still charges the reading.
      {"팔팔공일공일", "880101", true, SegmentKind::Replace, {0, 0, 6, 0}},
      {"십", "10", true, SegmentKind::Expand, {0, 0, 1, 0}},
      {"공", "", true, SegmentKind::Delete, {0, 0, 1, 0}},
      {"ab", "", false, SegmentKind::Delete, {0, 0, 0, 2}},
      {"Ｏ", "0", false, SegmentKind::Replace, {0, 0, 0, 1}},
      {"x", "yz", false, SegmentKind::Expand, {0, 0, 0, 1}},
  };
  for (const Case& test : cases) {
    SpanMapBuilder builder;
    if (test.numeral) {
      builder.numeral(test.src, test.dst, "r.rule");
    } else {
      builder.replace(test.src, test.dst, "r.rule");
    }
    auto [text, map] = std::move(builder).finish().value();
    EXPECT_EQ(text, test.dst);
    ASSERT_EQ(map.size(), 1u) << test.src;
    EXPECT_EQ(map.segments()[0].kind, test.kind) << test.src;
    EXPECT_EQ(map.segments()[0].cost, test.cost) << test.src;
    const auto src_bytes = static_cast<std::uint32_t>(std::string_view(test.src).size());
    // count_chars gives the character end, so multi-byte sources such as "팔팔공일공일" (18 bytes, 6
    // characters) are checked on both coordinates.
    EXPECT_EQ(map.segments()[0].src, (Span{0, src_bytes, 0, count_chars(test.src)}));
    EXPECT_TRUE(map.validate().ok()) << test.src;
  }
}

// Only keeps fold; two replaces and two absorbs in a row stay four segments.
TEST(SpanBuilder, AdjacentRewritesAreNeverMerged) {
  SpanMapBuilder builder;
  builder.replace("１", "1", "fold.fullwidth");
  builder.replace("２", "2", "fold.fullwidth");
  builder.absorb("-", "separator.hyphen", AbsorbClass::Separator);
  builder.absorb("-", "separator.hyphen", AbsorbClass::Separator);
  auto [text, map] = std::move(builder).finish().value();
  EXPECT_EQ(text, "12");
  EXPECT_EQ(map.size(), 4u);
  EXPECT_TRUE(map.validate().ok());
}

// push_transform records the spans it is given without moving either cursor or writing output, yet
// still picks each kind by comparing character counts: an empty output span gives Delete, three
// output characters against two source characters give Expand, and two against two give Replace.
TEST(SpanBuilder, PushTransformMovesNoCursor) {
  SpanMapBuilder builder;
  builder.keep("ab");
  builder.push_transform(ascii(2, 4), ascii(2, 2), "r.a", {});
  builder.push_transform(ascii(2, 4), Span{2, 3, 2, 5}, "r.b", {});   // more output chars
  builder.push_transform(ascii(2, 4), Span{2, 3, 2, 4}, "r.c", {});   // equal chars
  // Even a source span whose start lies past its end is accepted and gets a kind; finish() still
  // succeeds.
  builder.push_transform(Span{4, 2, 4, 2}, Span{2, 3, 2, 3}, "r.d", {});  // reversed source
  EXPECT_EQ(builder.source_cursor(), (TextPoint{2, 2}));
  EXPECT_EQ(builder.output_cursor(), (TextPoint{2, 2}));
  EXPECT_EQ(builder.output(), "ab");
  auto [text, map] = std::move(builder).finish().value();
  // Five segments: the identity for "ab" plus the four pushed ones, in the order pushed.
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map.segments()[1].kind, SegmentKind::Delete);
  EXPECT_EQ(map.segments()[2].kind, SegmentKind::Expand);
  EXPECT_EQ(map.segments()[3].kind, SegmentKind::Replace);
  EXPECT_EQ(map.segments()[4].kind, SegmentKind::Expand);
}

// The segment holds a view of the rule name, so its data pointer is kRule itself; a name must
// outlive every map that records it, which static storage ensures here.
TEST(SpanBuilder, RuleNamesAreKeptAsViews) {
  static const char kRule[] = "r.static";
  SpanMapBuilder builder;
  builder.replace("a", "b", kRule);
  auto [text, map] = std::move(builder).finish().value();
  ASSERT_EQ(map.segments()[0].rules.size(), 1u);
  EXPECT_EQ(map.segments()[0].rules[0].data(), kRule);
}

TEST(SpanBuilder, FinishHandsEverythingOut) {
  // A builder that never received a piece finishes with an empty text and an empty map.
  auto [empty_text, empty_map] = SpanMapBuilder().finish().value();
  EXPECT_EQ(empty_text, "");
  EXPECT_TRUE(empty_map.empty());

  SpanMapBuilder builder;
  builder.keep("가a");
  auto [text, map] = std::move(builder).finish().value();
  EXPECT_EQ(text, "가a");
  EXPECT_EQ(map, SpanMap::identity("가a"));
  // The source end is four bytes ("가" is three, "a" one) and two characters.
  EXPECT_EQ(map.src_end(), (TextPoint{4, 2}));
}

}  // namespace
}  // namespace veltrane
