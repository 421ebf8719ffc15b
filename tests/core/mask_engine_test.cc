/*
 * Exercises the masking engine in three ways: mask_findings over hand-built findings, mask end to
 * end through detection, and plan_mask_in_place followed by write_masked or write_plan. Each case
 * checks the rewritten text, which findings land in applied or in skipped, and the restore map.
 * finding and finding_of build findings from byte offsets into the test text, and starts reduces a
 * result list to its byte starts so that lists can be compared. The overlap cases pin down how the
 * engine orders findings and resolves collisions, and the final test requires the plan-then-write
 * path to match mask exactly.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mask/mask.h"

namespace veltrane {
namespace {

// A finding over bytes [start, end) of the caller's text; the engine reads
// only the kind and the byte range, the rest only has to survive.
Finding finding(EntityKind kind, std::uint32_t start, std::uint32_t end) {
  // Value-initialized, so every field the engine does not read still holds a defined value. The
  // score, certainty and rule set here matter only where a test checks that they come back
  // unchanged.
  Finding f{};
  f.entity = kind;
  f.source = Span{start, end, start, end};
  f.normalized = f.source;
  f.certainty = Certainty::Probable;
  f.score = 0.75f;
  f.evidence.rule = "test.rule";
  return f;
}

// Byte range of the first occurrence of `part` in `text`.
Finding finding_of(EntityKind kind, std::string_view text, std::string_view part) {
  // Only the first occurrence is found, so a part that appears twice in the text can be marked
  // only at its first place.
  const std::size_t at = text.find(part);
  EXPECT_NE(at, std::string_view::npos) << part;
  return finding(kind, static_cast<std::uint32_t>(at),
                 static_cast<std::uint32_t>(at + part.size()));
}

// Byte starts are enough to tell which findings were applied or skipped, and in which order.
std::vector<std::uint32_t> starts(const std::vector<Finding>& findings) {
  std::vector<std::uint32_t> out;
  for (const Finding& f : findings) out.push_back(f.source.byte_start);
  return out;
}

TEST(MaskEngine, TextWithoutFindingsIsUnchanged) {
  const std::string text = "연락처 없음, 그냥 문장입니다.";
  const MaskOutput plain = mask_findings(text, {}, PolicySet());
  EXPECT_EQ(plain.text, text);
  EXPECT_TRUE(plain.applied.empty());
  EXPECT_TRUE(plain.skipped.empty());
  // No policy in the default set tokenizes, so no restore map exists at all, not even an empty
  // one.
  EXPECT_FALSE(plain.restore.has_value());

  // A set that could tokenize always yields a map, empty when unused.
  const MaskOutput tokenizing =
      mask_findings(text, {}, PolicySet().with(EntityKind::Passport, Policy::tokenize()));
  // A tokenize override for a single kind is enough to produce a map, even though no finding used
  // it.
  ASSERT_TRUE(tokenizing.restore.has_value());
  EXPECT_TRUE(tokenizing.restore->empty());
  EXPECT_EQ(tokenizing.restore->prefix(), "PII");
}

TEST(MaskEngine, ReplacesFindingAndKeepsSurroundingText) {
  // The resident number falls to the default label policy. partial(3, 4) keeps "010" and "5678" of
  // the 13 characters and fills the six in between, both hyphens included, with '*'. The tab must
  // survive untouched.
  const std::string text = "제 주민번호는 900101-1234568 이고,\t연락은 010-1234-5678 로.";
  const MaskOutput out =
      mask_findings(text,
                    {finding_of(EntityKind::Resident, text, "900101-1234568"),
                     finding_of(EntityKind::Phone, text, "010-1234-5678")},
                    PolicySet().with(EntityKind::Phone, Policy::partial(3, 4, U'*')));
  EXPECT_EQ(out.text, "제 주민번호는 [주민등록번호] 이고,\t연락은 010******5678 로.");
  EXPECT_EQ(out.applied.size(), 2u);
  // Neither policy tokenizes, so no map is returned.
  EXPECT_FALSE(out.restore.has_value());
}

TEST(MaskEngine, TokensFollowTextOrderAndUnmaskRestores) {
  // The text already holds a literal "[[PII:0]]" that must not be confused with a token.
  const std::string text = "A 010-1111-2222, B a@b.kr, C 900101-1234568. [[PII:0]] 는 원래 글";
  const std::vector<Finding> out_of_order = {
      finding_of(EntityKind::Resident, text, "900101-1234568"),
      finding_of(EntityKind::Phone, text, "010-1111-2222"),
      finding_of(EntityKind::Email, text, "a@b.kr"),
  };
  // The findings arrive out of order. Tokens are numbered by position in the text: the phone
  // number at byte 2 gets 0, the email at byte 19 gets 1 and the resident number at byte 29 gets
  // 2.
  const MaskOutput out = mask_findings(text, out_of_order, PolicySet(Policy::tokenize()));
  // The text already holds [[PII:, so the map moves to PII0.
  EXPECT_EQ(out.text, "A [[PII0:0]], B [[PII0:1]], C [[PII0:2]]. [[PII:0]] 는 원래 글");
  // applied is returned in text order, not in the order the findings were given.
  EXPECT_EQ(starts(out.applied), (std::vector<std::uint32_t>{2, 19, 29}));
  ASSERT_TRUE(out.restore.has_value());
  ASSERT_EQ(out.restore->size(), 3u);
  // Map entries follow token order, and each one carries the token, the original text and the
  // kind.
  EXPECT_EQ(out.restore->entries()[0],
            (RestoreEntry{"[[PII0:0]]", "010-1111-2222", EntityKind::Phone}));
  EXPECT_EQ(out.restore->entries()[2].original, "900101-1234568");

  // Unmasking replaces only the PII0 tokens and leaves the literal "[[PII:0]]" as it stood, so the
  // exact input comes back.
  const Result<std::string> restored = unmask(out.text, *out.restore);
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), text);
}

TEST(MaskEngine, OnlyTokenizedKindsTakeNumbers) {
  // The email keeps the default label. Only the two tokenized phone numbers draw numbers, 0 and 1,
  // and the map holds just those two. The text has no "[[PII:", so the prefix stays PII.
  const std::string text = "메일 a@b.kr 전화 010-1111-2222 또 02-123-4567";
  const MaskOutput out =
      mask_findings(text,
                    {finding_of(EntityKind::Email, text, "a@b.kr"),
                     finding_of(EntityKind::Phone, text, "010-1111-2222"),
                     finding_of(EntityKind::Phone, text, "02-123-4567")},
                    PolicySet().with(EntityKind::Phone, Policy::tokenize()));
  EXPECT_EQ(out.text, "메일 [이메일] 전화 [[PII:0]] 또 [[PII:1]]");
  ASSERT_TRUE(out.restore.has_value());
  EXPECT_EQ(out.restore->size(), 2u);
}

TEST(MaskEngine, OverlapsResolveLeftToRight) {
  // With redact_code every replacement is the kind's upper-case name in brackets. The digits-only
  // text makes byte offsets equal character offsets.
  const PolicySet code(Policy::redact_code());
  const std::string text = "0123456789";
  struct Case {
    const char* name;
    std::vector<Finding> findings;
    std::string text;
    std::vector<std::uint32_t> applied;
    std::vector<std::uint32_t> skipped;
  };
  // Findings sort by start and then by end, and a finding that overlaps one already applied is
  // skipped while its bytes stay as they were. Touching spans, where an end equals the next start,
  // do not overlap. An empty span inserts its replacement without consuming bytes, so the longer
  // span at the same start still applies. Reversed spans and spans ending past byte 10 are skipped
  // and leave the text unchanged.
  const std::vector<Case> cases = {
      {"same start: shorter applied, longer skipped",
       {finding(EntityKind::Phone, 2, 8), finding(EntityKind::Email, 2, 5)},
       "01[EMAIL]56789", {2}, {2}},
      {"partial overlap: the rest of the second stays visible",
       {finding(EntityKind::Phone, 1, 4), finding(EntityKind::Email, 3, 7)},
       "0[PHONE]456789", {1}, {3}},
      {"touching spans are both applied",
       {finding(EntityKind::Phone, 1, 4), finding(EntityKind::Email, 4, 6)},
       "0[PHONE][EMAIL]6789", {1, 4}, {}},
      {"empty span inserts and the next at the same start applies",
       {finding(EntityKind::Email, 3, 5), finding(EntityKind::Phone, 3, 3)},
       "012[PHONE][EMAIL]56789", {3, 3}, {}},
      {"equal spans keep detection order",
       {finding(EntityKind::Passport, 0, 2), finding(EntityKind::Phone, 0, 2)},
       "[PASSPORT]23456789", {0}, {0}},
      {"whole text gives exactly the replacement",
       {finding(EntityKind::Phone, 0, 10)}, "[PHONE]", {0}, {}},
      {"reversed and out-of-text spans are skipped",
       {finding(EntityKind::Phone, 6, 5), finding(EntityKind::Phone, 8, 11),
        finding(EntityKind::Phone, 11, 11)},
       "0123456789", {}, {6, 8, 11}},
  };
  for (const Case& c : cases) {
    const MaskOutput out = mask_findings(text, c.findings, code);
    EXPECT_EQ(out.text, c.text) << c.name;
    EXPECT_EQ(starts(out.applied), c.applied) << c.name;
    EXPECT_EQ(starts(out.skipped), c.skipped) << c.name;
  }
  // Equal keys: the first reported finding is the one applied.
  const MaskOutput tie = mask_findings(
      text, {finding(EntityKind::Passport, 0, 2), finding(EntityKind::Phone, 0, 2)}, code);
  // Reported second, Phone is the one skipped among the two identical spans.
  ASSERT_EQ(tie.skipped.size(), 1u);
  EXPECT_EQ(tie.skipped[0].entity, EntityKind::Phone);
}

TEST(MaskEngine, SpanInsideACharacterIsSkipped) {
  // "가나" is two three-byte characters; bytes 1 and 4 are inside them.
  const std::string text = "가나 010";
  // Byte 1 lies inside "가", and the span 3..4 starts on a boundary but ends inside "나", so both
  // are skipped. "010" starts at byte 7, after 3 + 3 + 1 bytes.
  const MaskOutput out = mask_findings(
      text, {finding(EntityKind::Phone, 1, 3), finding(EntityKind::Phone, 3, 4),
             finding(EntityKind::Phone, 7, 10)},
      PolicySet(Policy::redact_code()));
  EXPECT_EQ(out.text, "가나 [PHONE]");
  EXPECT_EQ(starts(out.skipped), (std::vector<std::uint32_t>{1, 3}));
}

TEST(MaskEngine, FindingsPassThroughUntouched) {
  const std::string text = "x 010-1111-2222";
  Finding f = finding_of(EntityKind::Phone, text, "010-1111-2222");
  f.evidence.normalizations = {"separator.hyphen"};
  f.score = 1.25f;
  // The unusual score and the added normalizations must come back in applied exactly as given,
  // together with the source span.
  const MaskOutput out = mask_findings(text, {f}, PolicySet());
  ASSERT_EQ(out.applied.size(), 1u);
  EXPECT_EQ(out.applied[0].score, 1.25f);
  EXPECT_EQ(out.applied[0].evidence.normalizations, f.evidence.normalizations);
  EXPECT_EQ(out.applied[0].source, f.source);
}

// End to end through detection; the resident number below carries a valid
// check digit and a context word.
TEST(MaskEngine, MaskDetectsThenRewrites) {
  const std::string text = "주민등록번호 900101-1234568 입니다";
  // The default Config runs detection, and the default PolicySet labels what it finds.
  const Result<MaskOutput> labelled = mask(text, Config{}, PolicySet());
  ASSERT_TRUE(labelled.ok());
  EXPECT_EQ(labelled.value().text, "주민등록번호 [주민등록번호] 입니다");
  ASSERT_EQ(labelled.value().applied.size(), 1u);
  EXPECT_EQ(labelled.value().applied[0].entity, EntityKind::Resident);

  // This text contains no "[[PII:", so the token prefix stays PII, and unmask restores the input
  // exactly.
  const Result<MaskOutput> tokenized = mask(text, Config{}, PolicySet(Policy::tokenize()));
  ASSERT_TRUE(tokenized.ok());
  EXPECT_EQ(tokenized.value().text, "주민등록번호 [[PII:0]] 입니다");
  const Result<std::string> restored = unmask(tokenized.value().text, *tokenized.value().restore);
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), text);
}

// Planned over a text the caller owns (normalized over itself, then given
// back) and written afterwards: the mask of the text as it was, whatever
// normalization shortened or lengthened on the way.
TEST(MaskEngine, PlanOverOwnedTextThenWrittenIsTheMask) {
  // Repeats sentences with fullwidth digits and hyphen, spaced digits and Hangul digit words until
  // the text passes 200,000 bytes, so that normalization changes byte lengths along the way.
  const std::string long_text = [] {
    std::string text;
    while (text.size() < 200'000) {
      text += "일억원 주민번호 ９００１０１－１２３４５６８ 전화 010 1234 5678 팔팔공일공일 ";
    }
    return text;
  }();
  const PolicySet mixed =
      PolicySet(Policy::tokenize()).with(EntityKind::Phone, Policy::partial(3, 4, U'*'));
  for (const std::string& text :
       {std::string(), std::string("문서 작성"), std::string("주민등록번호 900101-1234568 입니다"),
        long_text}) {
    for (const PolicySet& policies : {PolicySet(), PolicySet(Policy::tokenize()), mixed}) {
      SCOPED_TRACE(text.substr(0, 60));
      // mask, run with the same config and policies, provides the reference output for the
      // in-place path.
      const Result<MaskOutput> expected = mask(text, Config{}, policies, MaskDigest::Defer);
      ASSERT_TRUE(expected.ok());
      std::string owned = text;
      DetectScratch scratch;
      // Planning normalizes the caller's string in place, so the next check requires that owned is
      // handed back identical to the input.
      Result<MaskPlan> plan = plan_mask_in_place(owned, Config{}, policies, scratch);
      ASSERT_TRUE(plan.ok());
      ASSERT_TRUE(owned == text);
      std::string written;
      // write_masked builds text from the applied findings and their replacements, while
      // write_plan consumes the plan. Both results must equal mask's text.
      write_masked(owned, plan.value().output.applied, plan.value().replacements, written);
      const MaskOutput output = write_plan(owned, std::move(plan).value());
      EXPECT_TRUE(output.text == expected.value().text);
      EXPECT_TRUE(written == expected.value().text);
      // Beyond the text, the replaced count, the applied starts and the restore map must all match
      // the reference.
      EXPECT_EQ(output.replaced, expected.value().replaced);
      EXPECT_EQ(starts(output.applied), starts(expected.value().applied));
      EXPECT_EQ(output.restore, expected.value().restore);
    }
  }
}

}  // namespace
}  // namespace veltrane
