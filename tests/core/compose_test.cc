// SpanMap::compose: worked cases and every failure message.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "span/span_map.h"
#include "span/span_map_builder.h"

namespace veltrane {
namespace {

// Byte and character coordinates coincide for ASCII text, so one range fills both halves of the
// Span.
Span ascii(std::uint32_t start, std::uint32_t end) { return Span{start, end, start, end}; }

// An identity segment carries no rules and a zero cost.
Segment identity(Span src, Span dst) { return Segment{src, dst, {}, SegmentKind::Identity, {}}; }
// Hand-written rewrites default to one rule, "r.x", and a zero cost, so tests can build malformed
// or unusual maps directly.
Segment rewrite(SegmentKind kind, Span src, Span dst, RuleList rules = {"r.x"},
                NormalizationCost cost = {}) {
  return Segment{src, dst, std::move(rules), kind, cost};
}

// Composes and checks the result, turning a failure into a test failure that shows the error's
// display text.
SpanMap composed(const SpanMap& inner, const SpanMap& outer) {
  Result<SpanMap> result = SpanMap::compose(inner, outer);
  EXPECT_TRUE(result.ok()) << result.error().display();
  // An empty map is returned on failure so that value() is never called on an error; the caller's
  // later checks then fail on their own.
  if (!result.ok()) return SpanMap();
  // Every successful composition must also pass validate(), so each test checks the map's internal
  // consistency as well as its contents.
  EXPECT_TRUE(result.value().validate().ok());
  return std::move(result).value();
}

// Two empty maps compose to an empty map.
TEST(SpanCompose, EmptyMaps) {
  EXPECT_TRUE(composed(SpanMap(), SpanMap()).empty());

  // An inner map that deletes the whole text meets the empty outer map.
  SpanMapBuilder builder;
  builder.absorb(" ", "whitespace.ascii", AbsorbClass::Whitespace);
  builder.absorb("-", "separator.hyphen", AbsorbClass::Separator);
  const SpanMap deleted = std::move(builder).finish().value().second;
  // The inner output is empty and meets the empty outer map; the two deletions come through
  // unchanged, since there is no outer segment for them to join.
  EXPECT_EQ(composed(deleted, SpanMap()), deleted);
}

// Passing through an identity outer map leaves the inner map as it was: the two replaces are not
// merged, and "１" keeps its three-byte, one-character source.
TEST(SpanCompose, RewritesThroughAnIdentityStayApart) {
  SpanMapBuilder fold;
  fold.replace("１", "1", "fold.one");
  fold.replace("２", "2", "fold.two");
  const auto [digits, inner] = std::move(fold).finish().value();
  const SpanMap result = composed(inner, SpanMap::identity(digits));
  EXPECT_EQ(result, inner);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result.segments()[0].src, (Span{0, 3, 0, 1}));
  EXPECT_EQ(result.segments()[1].dst, ascii(1, 2));
}

// "1-2" with its hyphen absorbed, and the map from it to "12".
std::pair<std::string, SpanMap> hyphen_absorbed() {
  SpanMapBuilder builder;
  builder.keep("1");
  builder.absorb("-", "separator.hyphen", AbsorbClass::Separator);
  builder.keep("2");
  return std::move(builder).finish().value();
}

// The outer identity covers B bytes 0..2, but the result is cut where the inner deletion sits,
// giving identity, deletion at output 1, identity.
TEST(SpanCompose, InnerDeletionLandsBetweenIdentities) {
  const auto [text, inner] = hyphen_absorbed();
  const SpanMap result = composed(inner, SpanMap::identity(text));
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result.segments()[0], identity(ascii(0, 1), ascii(0, 1)));
  // The deletion keeps its rule and its separator cost of one in the second field.
  EXPECT_EQ(result.segments()[1], rewrite(SegmentKind::Delete, ascii(1, 2), ascii(1, 1),
                                          {"separator.hyphen"}, {0, 1, 0, 0}));
  EXPECT_EQ(result.segments()[2], identity(ascii(2, 3), ascii(1, 2)));
}

TEST(SpanCompose, OntoAListShiftsTheResultAndJoinsItsLastIdentity) {
  // A piece "1-2" after a piece "abc" left as it is: the piece's map is
  // added to the whole text's, moved on by three bytes and characters, and
  // its leading identity continues the one before it.
  const auto [text, inner] = hyphen_absorbed();
  std::vector<Segment> whole = {identity(ascii(0, 3), ascii(0, 3))};
  // compose_onto appends to `whole` rather than returning a map, moving every result span on by
  // the two TextPoint offsets (source and output, three bytes and three characters each).
  const Status appended = SpanMap::compose_onto(inner, SpanMap::identity(text), whole,
                                                TextPoint{3, 3}, TextPoint{3, 3});
  ASSERT_TRUE(appended.ok()) << appended.error().display();
  // The appended leading identity 3..4 continues the existing 0..3, so the list ends with three
  // segments and not four.
  const SpanMap expected({identity(ascii(0, 4), ascii(0, 4)),
                          rewrite(SegmentKind::Delete, ascii(4, 5), ascii(4, 4),
                                  {"separator.hyphen"}, {0, 1, 0, 0}),
                          identity(ascii(5, 6), ascii(4, 5))});
  EXPECT_EQ(SpanMap(whole), expected);

  // An outer map whose input is five bytes cannot meet an inner output of two; the call reports
  // CoordinateMismatch as a Status.
  const Status mismatched =
      SpanMap::compose_onto(inner, SpanMap::identity("12345"), whole, {}, {});
  ASSERT_FALSE(mismatched.ok());
  EXPECT_EQ(mismatched.error().kind(), Error::Kind::CoordinateMismatch);
}

// Identities fold on either side: splitting the inner or the outer identity at byte 2 still yields
// one identity over "abcd".
TEST(SpanCompose, AdjacentIdentitiesFold) {
  const SpanMap inner({identity(ascii(0, 4), ascii(0, 4))});
  const SpanMap outer({identity(ascii(0, 2), ascii(0, 2)), identity(ascii(2, 4), ascii(2, 4))});
  EXPECT_EQ(composed(inner, outer), SpanMap::identity("abcd"));
  EXPECT_EQ(composed(outer, inner), SpanMap::identity("abcd"));
}

// The inner identity over "ab" is split at the outer map's boundary at byte 1; the second half
// takes the outer replace's rule, kind and cost.
TEST(SpanCompose, IdentityIsCutAtTheOtherSidesBoundary) {
  SpanMapBuilder builder;
  builder.keep("a");
  builder.replace("b", "x", "r.outer");
  const SpanMap outer = std::move(builder).finish().value().second;
  const SpanMap result = composed(SpanMap::identity("ab"), outer);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result.segments()[0], identity(ascii(0, 1), ascii(0, 1)));
  EXPECT_EQ(result.segments()[1], rewrite(SegmentKind::Replace, ascii(1, 2), ascii(1, 2),
                                          {"r.outer"}, {0, 0, 0, 1}));
}

// The outer deletion covers only part of what the inner reading wrote, so the whole reading and
// the deletion become one segment. Six bytes and two characters map to the single "2", which is
// Replace.
TEST(SpanCompose, RewriteIsNeverCut) {
  // "이삼" (A 0..6) read as "23" (B 0..2); then the "3" is deleted.
  SpanMapBuilder reading;
  reading.numeral("이삼", "23", "hangul.digit_reading");
  const auto [digits, inner] = std::move(reading).finish().value();
  SpanMapBuilder drop;
  drop.keep("2");
  drop.absorb("3", "r.drop", AbsorbClass::Other);
  const auto [text, outer] = std::move(drop).finish().value();
  ASSERT_EQ(text, "2");

  const SpanMap result = composed(inner, outer);
  ASSERT_EQ(result.size(), 1u);
  // The cost sums the inner reading's two characters in the third field; an Other absorb adds
  // nothing.
  EXPECT_EQ(result.segments()[0],
            rewrite(SegmentKind::Replace, Span{0, 6, 0, 2}, ascii(0, 1),
                    {"hangul.digit_reading", "r.drop"}, {0, 0, 2, 0}));
}

// Rules from every segment of the group are sorted and a repeated name appears once. The fourth
// cost field sums 1 + 60000 + 9000 = 69001, which stops at 65535; the third field is the outer
// expand's 9000.
TEST(SpanCompose, GroupsGatherRulesSortedAndCostsSummed) {
  // inner: "ab" -> "xy" by two rewrites; outer: "xy" -> "zzz" by one expand.
  const SpanMap inner(
      {rewrite(SegmentKind::Replace, ascii(0, 1), ascii(0, 1), {"r.b"}, {0, 0, 0, 1}),
       rewrite(SegmentKind::Replace, ascii(1, 2), ascii(1, 2), {"r.a"}, {0, 0, 0, 60000})});
  const SpanMap outer(
      {rewrite(SegmentKind::Expand, ascii(0, 2), ascii(0, 3), {"r.b"}, {0, 0, 9000, 9000})});
  const SpanMap result = composed(inner, outer);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.segments()[0], rewrite(SegmentKind::Expand, ascii(0, 2), ascii(0, 3),
                                          {"r.a", "r.b"}, {0, 0, 9000, 65535}));
}

// An inner deletion between two rewrites that one outer segment covers joins the group, so the
// result's source runs 0..3 across it and its rule appears among the sorted names.
TEST(SpanCompose, DeletionsInsideAGroupJoinIt) {
  // inner: "a-b" -> "ab" where "a" and "b" are rewrites around a deletion;
  // outer: "ab" -> "c" in one rewrite.
  const SpanMap inner({rewrite(SegmentKind::Replace, ascii(0, 1), ascii(0, 1), {"r.one"}),
                       rewrite(SegmentKind::Delete, ascii(1, 2), ascii(1, 1), {"r.gap"}),
                       rewrite(SegmentKind::Replace, ascii(2, 3), ascii(1, 2), {"r.two"})});
  const SpanMap outer({rewrite(SegmentKind::Replace, ascii(0, 2), ascii(0, 1), {"r.out"})});
  const SpanMap result = composed(inner, outer);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.segments()[0].src, ascii(0, 3));
  EXPECT_EQ(result.segments()[0].rules, (RuleList{"r.gap", "r.one", "r.out", "r.two"}));
}

// The outer map deletes the whole "1", so the result is one Delete from "１" (three bytes, one
// character) to an empty output, carrying both rules. The cost is only the fold's one, as an Other
// absorb adds nothing.
TEST(SpanCompose, OuterDeletionOfEverything) {
  SpanMapBuilder builder;
  builder.replace("１", "1", "fold.fullwidth");
  const auto [text, inner] = std::move(builder).finish().value();
  SpanMapBuilder drop;
  drop.absorb(text, "r.drop", AbsorbClass::Other);
  const SpanMap outer = std::move(drop).finish().value().second;
  const SpanMap result = composed(inner, outer);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.segments()[0], rewrite(SegmentKind::Delete, Span{0, 3, 0, 1}, ascii(0, 0),
                                          {"fold.fullwidth", "r.drop"}, {0, 0, 0, 1}));
}

// The inner deletion after "ab" sits at the end of B, so in the result it lands at the end of the
// output. The outer map turned "b" into the three-byte "가", making that end byte 4, character 2.
TEST(SpanCompose, TrailingInnerDeletionsLandAtTheOutputEnd) {
  SpanMapBuilder builder;
  builder.keep("ab");
  builder.absorb(" ", "r.blank", AbsorbClass::Whitespace);
  const auto [text, inner] = std::move(builder).finish().value();
  SpanMapBuilder fold;
  fold.keep("a");
  fold.replace("b", "가", "r.wide");
  const SpanMap outer = std::move(fold).finish().value().second;
  const SpanMap result = composed(inner, outer);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result.segments()[2], rewrite(SegmentKind::Delete, ascii(2, 3), Span{4, 4, 2, 2},
                                          {"r.blank"}, {1, 0, 0, 0}));
}

// `message` is the text of the expected coordinate-mismatch error, without the prefix that
// display() adds.
struct FailureCase {
  const char* name;
  SpanMap inner;
  SpanMap outer;
  const char* message;
};

// Builder-made maps can only fail to meet; the other messages report
// malformed (hand-written) maps.
TEST(SpanCompose, FailuresNameTheirPlace) {
  // Positions print as (bytes, characters), and "inner i/n, outer j/m" give how many segments of
  // each side had been used, out of how many. In the second case "가" is three bytes but one
  // character, while the hand-made outer map claims three characters, so the maps meet on bytes
  // yet still fail.
  const std::vector<FailureCase> cases = {
      {"maps do not meet", SpanMap::identity("abc"), SpanMap::identity("abcd"),
       "inner output (3, 3) != outer input (4, 4)"},
      {"characters do not meet", SpanMap::identity("가"),
       SpanMap({identity(Span{0, 3, 0, 3}, Span{0, 3, 0, 3})}),
       "inner output (3, 1) != outer input (3, 3)"},
      {"outer insertion", SpanMap::identity("ab"),
       SpanMap({identity(ascii(0, 2), ascii(0, 2)), identity(ascii(2, 2), ascii(2, 2))}),
       "outer segment 1 has an empty source range; insertion is not supported"},
      {"outer insertion at the start", SpanMap(),
       SpanMap({rewrite(SegmentKind::Expand, ascii(0, 0), ascii(0, 1))}),
       "outer segment 0 has an empty source range; insertion is not supported"},
      {"outer runs out at a group start",
       SpanMap({rewrite(SegmentKind::Replace, ascii(0, 1), ascii(0, 2)),
                rewrite(SegmentKind::Replace, ascii(1, 2), ascii(1, 2))}),
       SpanMap({identity(ascii(0, 2), ascii(0, 2))}),
       "segment exhausted at B byte 2 (inner 1/2, outer 1/1)"},
      {"inner runs out at a group start", SpanMap({identity(ascii(0, 2), ascii(0, 2))}),
       SpanMap({rewrite(SegmentKind::Replace, ascii(0, 2), ascii(0, 1)),
                rewrite(SegmentKind::Replace, ascii(1, 2), ascii(1, 2))}),
       "segment exhausted at B byte 2 (inner 1/1, outer 1/2)"},
      {"outer runs out while grouping",
       SpanMap({identity(ascii(0, 1), ascii(0, 1)),
                rewrite(SegmentKind::Replace, ascii(1, 2), ascii(1, 6)),
                rewrite(SegmentKind::Replace, ascii(2, 3), ascii(4, 5))}),
       SpanMap({identity(ascii(0, 5), ascii(0, 5))}),
       "outer exhausted while grouping at B byte 1"},
      {"inner runs out while grouping", SpanMap({identity(ascii(0, 5), ascii(0, 5))}),
       SpanMap({identity(ascii(0, 1), ascii(0, 1)),
                rewrite(SegmentKind::Replace, ascii(1, 6), ascii(1, 2)),
                rewrite(SegmentKind::Replace, ascii(4, 5), ascii(2, 3))}),
       "inner exhausted while grouping at B byte 1"},
      {"B position inside an inner rewrite",
       SpanMap({rewrite(SegmentKind::Replace, ascii(0, 1), ascii(0, 2)),
                rewrite(SegmentKind::Replace, ascii(1, 2), ascii(1, 3))}),
       SpanMap({identity(ascii(0, 3), ascii(0, 3))}),
       "dst byte 2 falls inside non-identity segment 1"},
      {"B position inside an outer rewrite", SpanMap({identity(ascii(0, 3), ascii(0, 3))}),
       SpanMap({rewrite(SegmentKind::Replace, ascii(0, 2), ascii(0, 1)),
                rewrite(SegmentKind::Replace, ascii(1, 3), ascii(1, 2))}),
       "src byte 2 falls inside non-identity segment 1"},
  };
  // Each error must equal a coordinate mismatch with exactly the expected message, so both the
  // kind and the text are checked.
  for (const FailureCase& test : cases) {
    const Result<SpanMap> result = SpanMap::compose(test.inner, test.outer);
    ASSERT_FALSE(result.ok()) << test.name;
    EXPECT_EQ(result.error(), Error::coordinate_mismatch(test.message)) << test.name;
  }
}

TEST(SpanCompose, MismatchDisplayText) {
  const Result<SpanMap> result =
      SpanMap::compose(SpanMap::identity("abc"), SpanMap::identity("abcd"));
  ASSERT_FALSE(result.ok());
  // display() puts "span map coordinate mismatch: " before the message that the error was built
  // with.
  EXPECT_EQ(result.error().display(),
            "span map coordinate mismatch: inner output (3, 3) != outer input (4, 4)");
}

}  // namespace
}  // namespace veltrane
