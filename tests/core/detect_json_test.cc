// Compact JSON of reports, findings, evidence and rejections.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "detect/detect.h"
#include "span/span_json.h"

namespace veltrane {
namespace {

// On a writer error the EXPECT shows the message and an empty string is returned, so the caller's
// comparison fails as well.
template <class Record>
std::string json_of(const Record& record) {
  Result<std::string, JsonError> text = to_json(record);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().message);
  return text.ok() ? text.value() : std::string();
}

// The cost object always writes its four counters in this order, even when all are zero.
constexpr std::string_view kZeroCost =
    R"({"absorbed_whitespace":0,"absorbed_separators":0,"expanded_syllables":0,"replaced_chars":0})";

// A span is written as a byte object and then a char object, each with start and end.
std::string span_json(std::uint32_t b0, std::uint32_t b1, std::uint32_t c0, std::uint32_t c1) {
  return R"({"byte":{"start":)" + std::to_string(b0) + R"(,"end":)" + std::to_string(b1) +
         R"(},"char":{"start":)" + std::to_string(c0) + R"(,"end":)" + std::to_string(c1) + "}}";
}

TEST(DetectJson, EmptyReport) {
  // An empty report still writes both arrays and the empty normalized text, keys in this order.
  EXPECT_EQ(json_of(Report{}), R"({"findings":[],"rejections":[],"normalized_text":""})");
}

TEST(DetectJson, ReportOfAMobileNumber) {
  Result<Report> report = detect("01012345678", Config());
  ASSERT_TRUE(report.ok());
  const std::string span = span_json(0, 11, 0, 11);
  // For a checksum that does not apply, the JSON holds the reason text itself under
  // "not_applicable", where a passed or failed checksum is a bare string.
  const std::string expected =
      R"({"findings":[{"entity":"phone","source":)" + span + R"(,"normalized":)" + span +
      R"(,"certainty":"possible","score":0.6,"evidence":{"rule":"phone.mobile_11",)"
      R"("checksum":{"not_applicable":"전화번호에는 검증식이 없다"},"context_hits":[],)"
      R"("normalizations":[],"cost":)" + std::string(kZeroCost) +
      R"(,"snapped":false}}],"rejections":[{"entity":"bank_account","source":)" + span +
      R"(,"reason":"no_context","score":0.1}],"normalized_text":"01012345678"})";
  EXPECT_EQ(json_of(report.value()), expected);
}

TEST(DetectJson, EvidenceWithPassedChecksumHitsAndRules) {
  Evidence evidence;
  evidence.rule = "resident.korean_13";
  evidence.checksum = ChecksumResult::passed();
  evidence.context_hits = {{"주민번호", 5, 0.61538464f}, {"주민등록", 8, 0.4f}};
  evidence.normalizations = {"fold.fullwidth", "separator.hyphen"};
  evidence.cost.absorbed_separators = 1;
  evidence.cost.replaced_chars = 14;
  evidence.snapped = true;
  // Each context hit is an object of cue, distance and weight, and the weight is printed in
  // shortest float form.
  EXPECT_EQ(json_of(evidence),
            R"({"rule":"resident.korean_13","checksum":"passed","context_hits":)"
            R"([{"cue":"주민번호","distance":5,"weight":0.61538464},)"
            R"({"cue":"주민등록","distance":8,"weight":0.4}],)"
            R"("normalizations":["fold.fullwidth","separator.hyphen"],)"
            R"("cost":{"absorbed_whitespace":0,"absorbed_separators":1,"expanded_syllables":0,)"
            R"("replaced_chars":14},"snapped":true})");

  evidence.checksum = ChecksumResult::failed();
  // Only the checksum field changes, so just its failed form is looked for in the output.
  EXPECT_NE(json_of(evidence).find(R"("checksum":"failed",)"), std::string::npos);
}

TEST(DetectJson, FindingKeysAndCertainty) {
  // The aggregate's member order (entity, certainty, score, source, normalized, evidence) differs
  // from the JSON key order checked below.
  Finding finding{EntityKind::Resident, Certainty::Certain, 1.2f, Span{3, 16, 1, 14},
                  Span{3, 16, 1, 14}, Evidence{}};
  finding.evidence.rule = "resident.korean_13";
  finding.evidence.checksum = ChecksumResult::passed();
  EXPECT_EQ(json_of(finding),
            R"({"entity":"resident","source":)" + span_json(3, 16, 1, 14) + R"(,"normalized":)" +
                span_json(3, 16, 1, 14) +
                R"(,"certainty":"certain","score":1.2,"evidence":{"rule":"resident.korean_13",)"
                R"("checksum":"passed","context_hits":[],"normalizations":[],"cost":)" +
                std::string(kZeroCost) + R"(,"snapped":false}})");
}

TEST(DetectJson, RejectionKeysInOrder) {
  // Rejection keys come out as entity, source, reason, score, the same order the aggregate is
  // built in.
  const Rejection rejection{EntityKind::Passport, Span{0, 9, 0, 9}, RejectReason::NoContext,
                            0.1f};
  EXPECT_EQ(json_of(rejection), R"({"entity":"passport","source":)" + span_json(0, 9, 0, 9) +
                                    R"(,"reason":"no_context","score":0.1})");
}

TEST(DetectJson, ScoresAreShortestWholeNumbersKeepADecimalNonFiniteIsNull) {
  struct Case {
    float score;
    const char* text;
  };
  // Whole numbers keep ".0", other finite values use the shortest round-trip text, and NaN or
  // infinity become null.
  const Case cases[] = {
      {0.9f, "0.9"},
      {2.0f, "2.0"},
      {0.0f, "0.0"},
      {0.58000004f, "0.58000004"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    const Rejection rejection{EntityKind::Phone, Span{}, RejectReason::BelowThreshold, c.score};
    const std::string json = json_of(rejection);
    // score is the last key of a rejection, so checking how the JSON ends is enough to find its
    // text.
    EXPECT_TRUE(json.ends_with(std::string(R"("score":)") + c.text + "}")) << json;
  }
}

TEST(DetectJson, TextIsEscapedOnlyWhereJsonRequires) {
  Report report;
  report.normalized_text = "a\"b\\c\n\t\x01가";
  EXPECT_EQ(json_of(report),
            R"({"findings":[],"rejections":[],"normalized_text":"a\"b\\c\n\t\u0001가"})");
}

TEST(DetectJson, InvalidUtf8ComesBackAsAWriterError) {
  Report report;
  // A lone 0xFF byte is not valid UTF-8, so the writer returns an error with a message instead of
  // writing it.
  report.normalized_text = "\xff";
  const Result<std::string, JsonError> text = to_json(report);
  ASSERT_FALSE(text.ok());
  EXPECT_FALSE(text.error().message.empty());
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// The report is written directly, not through the shared Json type; read
// back and written by that type it must come out byte for byte the same.
TEST(DetectJson, DirectWriterMatchesTheJsonTypeOnAVariedDocument) {
  std::string text;
  // Forty copies of a line with full-width digits, quotes, a backslash, a tab, a control byte and
  // a newline test escaping and numbers many times over.
  for (int i = 0; i < 40; ++i) {
    text += "주민등록번호 880101-1234568 연락처 ０１０－１２３４－５６７８ 메일 user@example.com\t"
            "카드 4111 1111 1111 1111 \"따옴표\" \\ 전화 공일공일이삼사오육칠팔\x01\n";
  }
  Result<Report> report = detect(text, Config());
  ASSERT_TRUE(report.ok());
  ASSERT_FALSE(report.value().findings.empty());
  const std::string written = json_of(report.value());
  // Parsing and dumping through Json gives that writer's form, so equal bytes mean the same
  // escapes, number text and key order.
  Result<std::string, JsonError> canonical = dump_compact(Json::parse(written));
  ASSERT_TRUE(canonical.ok());
  EXPECT_EQ(written, canonical.value());
}

}  // namespace
}  // namespace veltrane
