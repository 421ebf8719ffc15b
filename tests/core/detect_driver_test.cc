// The detection driver: scoring, decisions, containment and ordering.
#include "detect/detect.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// Shortest text that reads back to the same float ("nan" for NaN).
std::string float_text(float value) {
  // Thirty-two bytes hold any float's shortest round-trip text. to_chars writes no terminator, so
  // the string is built from buffer up to result.ptr; 0.6f - 0.02f comes out as "0.58000004", not
  // "0.58".
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Only the byte offsets are printed, as in "13-24"; the character offsets are left out of the case
// strings and checked by the tests that compare whole Spans.
std::string range_text(const Span& span) {
  return std::to_string(span.byte_start) + "-" + std::to_string(span.byte_end);
}

// "entity rule certainty score bytes"
std::vector<std::string> findings_of(const Report& report) {
  // Each finding becomes one line, kept in report order, so comparing the vectors checks the order
  // as well as the content.
  std::vector<std::string> out;
  for (const Finding& f : report.findings) {
    out.push_back(std::string(entity_name(f.entity)) + " " + std::string(f.evidence.rule) + " " +
                  std::string(certainty_name(f.certainty)) + " " + float_text(f.score) + " " +
                  range_text(f.source));
  }
  return out;
}

// "entity reason score bytes"
std::vector<std::string> rejections_of(const Report& report) {
  std::vector<std::string> out;
  // Each rejection becomes one line in report order, so the order in which the driver made the
  // rejections is part of every expected list.
  for (const Rejection& r : report.rejections) {
    out.push_back(std::string(entity_name(r.entity)) + " " +
                  std::string(reject_reason_name(r.reason)) + " " + float_text(r.score) + " " +
                  range_text(r.source));
  }
  return out;
}

// On failure the EXPECT reports the error's display text and an empty Report is returned, so the
// test goes on and fails on its comparisons rather than calling value() on an error.
Report run(std::string_view text, const Config& config = Config()) {
  Result<Report> report = detect(text, config);
  EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.error().display());
  // Moving the Result out takes the report without copying its vectors.
  return report.ok() ? std::move(report).value() : Report{};
}

// The expected lines use the formats of findings_of and rejections_of, listed in the order the
// report holds them.
struct DriverCase {
  const char* name;
  const char* text;
  std::vector<std::string> findings;
  std::vector<std::string> rejections;
};

// gtest prints each parameter through this, so a failing case shows its name instead of its
// vectors.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

// Every case below runs through all three TEST_P bodies: decisions, findings alone, and
// handed-over text.
class DetectDriverDecisions : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DetectDriverDecisions, ScoresDecidesAndOrders) {
  const DriverCase& c = GetParam();
  const Report report = run(c.text);
  // The text is streamed on failure because several cases share the same digits and differ only in
  // the words around them.
  EXPECT_EQ(findings_of(report), c.findings) << c.text;
  EXPECT_EQ(rejections_of(report), c.rejections) << c.text;
}

// Masking asks for the findings alone: they are the report's, evidence and
// all, whether normalization changed the text or left it as it was.
TEST_P(DetectDriverDecisions, FindingsAloneAreTheReportsFindings) {
  const DriverCase& c = GetParam();
  const Report report = run(c.text);
  // A fresh default Config matches the one run() uses, so the two paths must agree finding for
  // finding.
  Result<std::vector<Finding>> alone = detect_findings(c.text, Config());
  ASSERT_TRUE(alone.ok());
  // The sizes are asserted first so the indexing below stays in range.
  ASSERT_EQ(alone.value().size(), report.findings.size()) << c.text;
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    // Comparing JSON covers every field, evidence included, without a Finding equality operator.
    EXPECT_EQ(to_json(alone.value()[i]).value(), to_json(report.findings[i]).value()) << c.text;
  }
  // Detected over the text itself, which is then given back as it was.
  std::string owned(c.text);
  DetectScratch scratch;
  Result<std::vector<Finding>> in_place = detect_findings_in_place(owned, Config(), scratch);
  ASSERT_TRUE(in_place.ok());
  // After the in-place run the buffer must be byte for byte the text it started as.
  EXPECT_EQ(owned, c.text);
  ASSERT_EQ(in_place.value().size(), report.findings.size()) << c.text;
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    EXPECT_EQ(to_json(in_place.value()[i]).value(), to_json(report.findings[i]).value());
  }
}

// A text handed over to detect() is normalized over itself; the report is
// the one the same text, viewed, gets.
TEST_P(DetectDriverDecisions, HandedOverTextGivesTheSameReport) {
  const DriverCase& c = GetParam();
  DetectScratch scratch;
  // The temporary string is handed over to detect together with a scratch, so that overload
  // normalizes this buffer itself.
  const Result<Report> handed = detect(std::string(c.text), Config(), scratch);
  ASSERT_TRUE(handed.ok());
  // The whole report's JSON is compared, so rejections and normalized_text must match too, not
  // only the findings.
  EXPECT_EQ(to_json(handed.value()).value(), to_json(run(c.text)).value()) << c.text;
}

// One digit run gives several readings over the same range. For example, 8801011234568 gives a
// resident finding plus credit_card and bank_account rejections, all at 0-13. Hangul syllables
// take three bytes each: in "전화번호 01012345678" the four syllables and the space fill 13 bytes, so
// the digits lie at 13-24. Without the space, as in "주문번호01012345678", they lie at 12-23. Scores
// print in shortest float form, hence 0.35000002.
INSTANTIATE_TEST_SUITE_P(
    Detect, DetectDriverDecisions,
    ::testing::Values(
        DriverCase{"no_identifier", "안녕하세요, 2024년에 만나요", {}, {}},
        DriverCase{"resident_without_context",
                   "8801011234568",
                   {"resident resident.korean_13 certain 1.2 0-13"},
                   {"credit_card checksum_failed 0.15 0-13", "bank_account no_context 0.1 0-13"}},
        // Both check digits pass: the card reading (1.0) loses to 1.2.
        DriverCase{"card_outranked",
                   "8801011000331",
                   {"resident resident.korean_13 certain 1.2 0-13"},
                   {"credit_card outranked 1 0-13", "bank_account no_context 0.1 0-13"}},
        DriverCase{"foreigner",
                   "8801015234561",
                   {"foreigner_registration resident.foreigner_13 certain 1.2 0-13"},
                   {"credit_card checksum_failed 0.15 0-13", "bank_account no_context 0.1 0-13"}},
        DriverCase{"failing_check_digits",
                   "8801011234560",
                   {},
                   {"resident checksum_failed 0.35000002 0-13", "credit_card checksum_failed 0.15 0-13",
                    "bank_account no_context 0.1 0-13"}},
        DriverCase{"masked_resident",
                   "8801011******",
                   {"resident resident.korean_13 possible 0.6 0-13"},
                   {"credit_card below_threshold 0.4 0-13", "bank_account no_context 0.1 0-13"}},
        DriverCase{"masked_date_without_context",
                   "******1234567",
                   {},
                   {"resident no_context 0.2 0-13", "credit_card below_threshold 0.4 0-13",
                    "bank_account no_context 0.1 0-13"}},
        DriverCase{"mobile_without_context",
                   "01012345678",
                   {"phone phone.mobile_11 possible 0.6 0-11"},
                   {"bank_account no_context 0.1 0-11"}},
        DriverCase{"mobile_with_phone_word",
                   "전화번호 01012345678",
                   {"phone phone.mobile_11 probable 1.0923078 13-24"},
                   {"bank_account no_context 0.1 13-24"}},
        DriverCase{"order_number_vetoes",
                   "주문번호01012345678",
                   {},
                   {"phone business_context 0.6 12-23", "bank_account business_context 0.1 12-23"}},
        // Verified check digits are never vetoed.
        DriverCase{"order_number_cannot_veto_passed_digits",
                   "주문번호 8801011234568",
                   {"resident resident.korean_13 certain 1.2 13-26"},
                   {"credit_card business_context 0.15 13-26",
                    "bank_account business_context 0.1 13-26"}},
        DriverCase{"account_with_context",
                   "계좌번호 01012345678",
                   {"bank_account account.length probable 0.6538462 13-24"},
                   {"phone outranked 0.6 13-24"}},
        DriverCase{"passport_without_context", "M12345678", {}, {"passport no_context 0.1 0-9"}},
        DriverCase{"passport_with_context",
                   "여권번호 M12345678",
                   {"passport passport.shape probable 0.6538462 13-22"},
                   {}},
        DriverCase{"passport_vetoed",
                   "주문번호 M12345678",
                   {},
                   {"passport business_context 0.1 13-22"}},
        // Same start, shorter end: the passport lies inside the e-mail.
        DriverCase{"passport_inside_email",
                   "여권번호 M12345678@ex.com",
                   {"email email.structural probable 0.9 13-29"},
                   {"passport outranked 0.6538462 13-22"}},
        // Equal source ranges keep the order of making: the run's own
        // rejection first, then the one made by containment.
        DriverCase{"phone_inside_email",
                   "user01012345678@ex.com",
                   {"email email.structural probable 0.9 0-22"},
                   {"bank_account no_context 0.1 4-15", "phone outranked 0.6 4-15"}},
        DriverCase{"birth_date_below_threshold",
                   "생년월일19900101",
                   {},
                   {"birth_date below_threshold 0.43333334 12-20"}},
        // The birth date gathers enough context but lies inside the e-mail.
        DriverCase{"birth_date_inside_email",
                   "생년월일 user19900101@ex.com 출생일",
                   {"email email.structural probable 0.9 13-32"},
                   {"birth_date outranked 0.85 17-25"}},
        // Overlapping findings do not contain one another.
        DriverCase{"overlapping_emails",
                   "a@b.co@cd.ef",
                   {"email email.structural probable 0.9 0-6",
                    "email email.structural probable 0.9 2-12"},
                   {}},
        // Findings come out by source position, not by scanner.
        DriverCase{"sorted_by_position",
                   "01012345678 a@b.co M12345678",
                   {"phone phone.mobile_11 possible 0.6 0-11",
                    "email email.structural probable 0.9 12-18"},
                   {"bank_account no_context 0.1 0-11", "passport no_context 0.1 19-28"}}));

// Long enough to be normalized in pieces, and over itself when handed
// over, with number words that lengthen it early on.
TEST(DetectDriver, LongHandedOverTextGivesTheSameReport) {
  // The text is at least 300,000 bytes. Every pass adds a phone and a resident number, and only
  // the first 3000 passes add the number words.
  std::string text;
  for (int n = 0; text.size() < 300'000; ++n) {
    text += n < 3000 ? "일억원 삼억 오천만원 " : "";
    text += "전화 010-1234-5678, 주민번호 880101-1234568 팔팔공일공일 문서 작성 ";
  }
  DetectScratch scratch;
  // A copy is handed over so that text stays intact for the viewed run and the in-place run below.
  const Result<Report> handed = detect(std::string(text), Config(), scratch);
  ASSERT_TRUE(handed.ok());
  const Report viewed = run(text);
  // More than 1000 findings make sure the comparison is not between two near-empty reports.
  ASSERT_GT(viewed.findings.size(), 1000u);
  EXPECT_EQ(to_json(handed.value()).value(), to_json(viewed).value());

  std::string owned = text;
  // The scratch the handed-over detect already used is passed again here.
  Result<std::vector<Finding>> in_place = detect_findings_in_place(owned, Config(), scratch);
  ASSERT_TRUE(in_place.ok());
  EXPECT_TRUE(owned == text);  // not EXPECT_EQ: a failure would print 300 KB twice
  // Wrapping both finding lists in otherwise empty Reports lets one JSON comparison cover only the
  // findings, since in-place detection gives no rejections.
  Report found;
  found.findings = std::move(in_place).value();
  Report expected;
  expected.findings = viewed.findings;
  EXPECT_EQ(to_json(found).value(), to_json(expected).value());
}

TEST(DetectDriver, EmptyTextGivesAnEmptyReport) {
  const Report report = run("");
  EXPECT_TRUE(report.findings.empty());
  EXPECT_TRUE(report.rejections.empty());
  // With no input, normalization yields an empty string and nothing is scanned.
  EXPECT_EQ(report.normalized_text, "");
}

TEST(DetectDriver, FindingCarriesItsEvidence) {
  const Report report = run("전화번호 01012345678");
  ASSERT_EQ(report.findings.size(), 1u);
  const Finding& finding = report.findings[0];
  // Bytes 13-24 and characters 5-16: four three-byte syllables plus a space come before the
  // digits. Nothing was normalized, so the source span equals the normalized one.
  EXPECT_EQ(finding.normalized, (Span{13, 24, 5, 16}));
  EXPECT_EQ(finding.source, (Span{13, 24, 5, 16}));
  EXPECT_EQ(finding.evidence.checksum, ChecksumResult::not_applicable(reasons::kPhone));
  // Only the candidate's own cues; business words never appear here.
  EXPECT_EQ(finding.evidence.context_hits,
            (std::vector<ContextHit>{{"전화번호", 5, 0.61538464f}, {"전화", 5, 0.3692308f}}));
  // The text needed no normalization, so no rules are listed, the cost is zero and snapped stays
  // false.
  EXPECT_TRUE(finding.evidence.normalizations.empty());
  EXPECT_TRUE(finding.evidence.cost.is_zero());
  EXPECT_FALSE(finding.evidence.snapped);
}

TEST(DetectDriver, NormalizationCostIsDeductedAndSpansMapBack) {
  // "연락 " takes 7 bytes and 3 characters, and the hyphenated number takes 13 bytes, so the source
  // span is 7-20.
  const Report report = run("연락 010-1234-5678");
  ASSERT_EQ(report.findings.size(), 1u) << ::testing::PrintToString(findings_of(report));
  const Finding& finding = report.findings[0];
  // The two hyphens are absorbed, which shortens the number to 11 bytes.
  EXPECT_EQ(report.normalized_text, "연락 01012345678");
  EXPECT_EQ(finding.source, (Span{7, 20, 3, 16}));
  // In the normalized text the digits fill bytes 7-18 and characters 3-14, two fewer than in the
  // source, one for each hyphen.
  EXPECT_EQ(finding.normalized, (Span{7, 18, 3, 14}));
  EXPECT_EQ(finding.evidence.normalizations, (RuleList{"separator.hyphen"}));
  EXPECT_EQ(finding.evidence.cost.absorbed_separators, 2);
  // The score is the base 0.6 minus 0.01 per absorbed separator. Worked in float that gives
  // 0.58000004, so the test checks both the float and its printed form.
  EXPECT_EQ(finding.score, 0.6f - 0.01f * 2);
  EXPECT_EQ(float_text(finding.score), "0.58000004");
}

TEST(DetectDriver, EmailIgnoresMinScore) {
  Config config;
  // A min_score of 1.0 sends the phone's 0.6 to below_threshold, while the e-mail at 0.9 is still
  // a finding.
  config.min_score = 1.0f;
  const Report report = run("메일 user@example.com 01012345678", config);
  EXPECT_EQ(findings_of(report),
            (std::vector<std::string>{"email email.structural probable 0.9 7-23"}));
  EXPECT_EQ(rejections_of(report),
            (std::vector<std::string>{"phone below_threshold 0.6 24-35",
                                      "bank_account no_context 0.1 24-35"}));
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].evidence.checksum,
            ChecksumResult::not_applicable(reasons::kEmail));
}

TEST(DetectDriver, ScoresAreClampedToZeroAndTwo) {
  Config config;
  // Weights of 5.0 push the passing resident reading above 2 and the failing card reading below 0.
  // They come out clamped to 2 and 0, while the bank account's 0.1 does not change.
  config.weights.checksum_passed = 5.0f;
  config.weights.checksum_failed = 5.0f;
  const Report report = run("8801011234568", config);
  EXPECT_EQ(findings_of(report),
            (std::vector<std::string>{"resident resident.korean_13 certain 2 0-13"}));
  EXPECT_EQ(rejections_of(report), (std::vector<std::string>{"credit_card checksum_failed 0 0-13",
                                                             "bank_account no_context 0.1 0-13"}));
}

TEST(DetectDriver, NanWeightPassesScoreTestsButNotContextTests) {
  Config config;
  // With a NaN context weight every score comes out NaN. The phone is still a finding and the bank
  // account is still rejected for no_context, and float_text prints both scores as "nan".
  config.weights.context = std::numeric_limits<float>::quiet_NaN();
  const Report report = run("01012345678", config);
  EXPECT_EQ(findings_of(report),
            (std::vector<std::string>{"phone phone.mobile_11 possible nan 0-11"}));
  EXPECT_EQ(rejections_of(report),
            (std::vector<std::string>{"bank_account no_context nan 0-11"}));
}

TEST(DetectDriver, EqualScoresKeepTheEarlierCandidate) {
  // A passing business number scores 0.4 + 0.2, exactly the phone's 0.6;
  // the business reading comes first in the list and stays.
  Config config;
  config.weights.checksum_passed = 0.2f;
  // Ten digits, so both readings cover 0-10 and only their order in the candidate list breaks the
  // 0.6 tie.
  const Report report = run("0212340008", config);
  EXPECT_EQ(findings_of(report), (std::vector<std::string>{
                                     "business_registration business.10 certain 0.6 0-10"}));
  EXPECT_EQ(rejections_of(report), (std::vector<std::string>{"phone outranked 0.6 0-10",
                                                             "bank_account no_context 0.1 0-10"}));
}

TEST(DetectDriver, WindowZeroFindsNoCue) {
  Config config;
  // With a zero window the cue four characters before the number is not reached, so the phone
  // stays at its base 0.6 and "possible", as in mobile_without_context.
  config.context_window = 0;
  const Report report = run("전화번호 01012345678", config);
  EXPECT_EQ(findings_of(report),
            (std::vector<std::string>{"phone phone.mobile_11 possible 0.6 13-24"}));
}

TEST(DetectDriver, ConfigIsOnlyRead) {
  Config config;
  config.min_score = 0.7f;
  const Config before = config;
  // run takes the Config by const reference; the checks confirm that the fields the driver reads
  // come back unchanged.
  run("01012345678", config);
  EXPECT_EQ(config.min_score, before.min_score);
  EXPECT_EQ(config.weights.context, before.weights.context);
}

TEST(DetectDriver, RejectReasonNames) {
  // These names are the reason strings in the rejection lines above and in the rejection JSON.
  EXPECT_EQ(reject_reason_name(RejectReason::ChecksumFailed), "checksum_failed");
  EXPECT_EQ(reject_reason_name(RejectReason::NoContext), "no_context");
  EXPECT_EQ(reject_reason_name(RejectReason::BelowThreshold), "below_threshold");
  EXPECT_EQ(reject_reason_name(RejectReason::Outranked), "outranked");
  EXPECT_EQ(reject_reason_name(RejectReason::BusinessContext), "business_context");
}

}  // namespace
}  // namespace veltrane
