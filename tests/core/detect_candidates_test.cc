// Readings proposed for one digit run.
#include "detect/candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// "rule:verdict" per candidate, in list order.
std::vector<std::string> rules_of(std::string_view run) {
  // Each run may hold only digits and the mask characters that to_digits accepts. On a rejected
  // run, value() throws std::bad_optional_access, so the test errors out instead of comparing.
  std::vector<std::string> out;
  for (const Candidate& c : candidates(to_digits(run).value())) {
    // This gives strings such as "card.luhn:failed". The part after the colon is one of the three
    // names that checksum_status_name produces.
    out.push_back(std::string(c.rule) + ":" + std::string(checksum_status_name(c.checksum.status)));
  }
  return out;
}

// One parameter row holds a run and its expected readings in rule order; an empty list means no
// rule proposes anything for that run.
struct RunCase {
  const char* run;
  std::vector<std::string> expected;
};

// Argument-dependent lookup finds this overload, so gtest names each parameter by its run in test
// output instead of dumping the struct's bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.run; }

class DetectCandidatesRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(DetectCandidatesRuns, ProposesReadingsInRuleOrder) {
  // The check is vector equality, so any missing, extra or reordered reading fails, and the run is
  // streamed again to show which row broke.
  EXPECT_EQ(rules_of(GetParam().run), GetParam().expected) << GetParam().run;
}

// Read together, the rows show length and pattern choosing the rules. Thirteen positions give a
// resident reading unless the date is impossible and nothing is masked. Ten positions put
// business.10 first. Eight may be a representative number, a full date or both. In these rows
// account.length appears only for runs of 10 to 14 positions. A masked or invalid date, such as
// 1990010* or 20230229, drops the birth reading.
INSTANTIATE_TEST_SUITE_P(
    Detect, DetectCandidatesRuns,
    ::testing::Values(
        RunCase{"8801011234568",
                {"resident.korean_13:passed", "card.luhn:failed", "account.length:not_applicable"}},
        RunCase{"8801015234561",
                {"resident.foreigner_13:passed", "card.luhn:failed",
                 "account.length:not_applicable"}},
        RunCase{"8801011******",
                {"resident.korean_13:not_applicable", "card.luhn:not_applicable",
                 "account.length:not_applicable"}},
        RunCase{"******1234567",
                {"resident.korean_masked:not_applicable", "card.luhn:not_applicable",
                 "account.length:not_applicable"}},
        RunCase{"******5234567",
                {"resident.foreigner_masked:not_applicable", "card.luhn:not_applicable",
                 "account.length:not_applicable"}},
        // Impossible date, nothing masked: no resident reading.
        RunCase{"8813011234567", {"card.luhn:failed", "account.length:not_applicable"}},
        RunCase{"01012345678", {"phone.mobile_11:not_applicable", "account.length:not_applicable"}},
        RunCase{"010*2345678", {"phone.mobile_11:not_applicable", "account.length:not_applicable"}},
        // A mask inside the prefix matches no prefix.
        RunCase{"01*12345678", {"account.length:not_applicable"}},
        RunCase{"03112345678", {"phone.landline:not_applicable", "account.length:not_applicable"}},
        // Ten digits starting 010 are no mobile number and no landline.
        RunCase{"0101234567", {"business.10:passed", "account.length:not_applicable"}},
        RunCase{"0111234567",
                {"business.10:failed", "phone.mobile_10:not_applicable",
                 "account.length:not_applicable"}},
        RunCase{"0212345678",
                {"business.10:failed", "phone.seoul:not_applicable",
                 "account.length:not_applicable"}},
        RunCase{"0311234567",
                {"business.10:failed", "phone.landline:not_applicable",
                 "account.length:not_applicable"}},
        RunCase{"02123*5678",
                {"business.10:not_applicable", "phone.seoul:not_applicable",
                 "account.length:not_applicable"}},
        RunCase{"021234567", {"phone.seoul:not_applicable"}},
        RunCase{"031234567", {}},
        RunCase{"15881234", {"phone.representative:not_applicable"}},
        RunCase{"1588123*", {"phone.representative:not_applicable"}},
        RunCase{"19900101", {"birth.yyyymmdd:not_applicable"}},
        RunCase{"18991231",
                {"phone.representative:not_applicable", "birth.yyyymmdd:not_applicable"}},
        RunCase{"22001231", {"birth.yyyymmdd:not_applicable"}},
        RunCase{"17991231", {}},
        RunCase{"22011231", {}},
        RunCase{"20230229", {}},
        RunCase{"1990010*", {}},
        RunCase{"111234567890", {"license.12:not_applicable", "account.length:not_applicable"}},
        RunCase{"281234567890", {"license.12:not_applicable", "account.length:not_applicable"}},
        RunCase{"271234567890", {"account.length:not_applicable"}},
        RunCase{"12345678901234", {"card.luhn:failed", "account.length:not_applicable"}},
        RunCase{"4111111111111111", {"card.luhn:passed"}},
        RunCase{"1234567890123456789", {"card.luhn:failed"}},
        RunCase{"12345678901234567890", {}},
        RunCase{"000229", {"birth.yymmdd:not_applicable"}},
        RunCase{"991231", {"birth.yymmdd:not_applicable"}},
        RunCase{"010229", {}},
        RunCase{"001301", {}},
        RunCase{"1234567", {}},
        RunCase{"12", {}}));

// The fixed attributes of every rule.
TEST(DetectCandidates, RulesCarryTheirEntityBaseContextNeedAndCeiling) {
  // Each row uses index to pick one candidate from the list for run; the other fields are the
  // fixed attributes that reading must carry. Trailing masks lower the ceiling from Certain to
  // Probable but keep base 0.6. Six leading masks lower base to 0.2 and require context.
  struct Expected {
    const char* run;
    std::size_t index;
    EntityKind entity;
    float base;
    bool needs_context;
    Certainty max_certainty;
    std::string_view first_cue;
  };
  const Expected table[] = {
      {"8801011234568", 0, EntityKind::Resident, 0.6f, false, Certainty::Certain, "주민등록번호"},
      {"8801011******", 0, EntityKind::Resident, 0.6f, false, Certainty::Probable, "주민등록번호"},
      {"8801015234561", 0, EntityKind::ForeignerRegistration, 0.6f, false, Certainty::Certain,
       "외국인등록번호"},
      {"******1234567", 0, EntityKind::Resident, 0.2f, true, Certainty::Probable, "주민등록번호"},
      {"******5234567", 0, EntityKind::ForeignerRegistration, 0.2f, true, Certainty::Probable,
       "외국인등록번호"},
      {"8801011234568", 1, EntityKind::CreditCard, 0.4f, false, Certainty::Certain, "카드번호"},
      {"8801011234568", 2, EntityKind::BankAccount, 0.1f, true, Certainty::Probable, "계좌번호"},
      {"1234567891", 0, EntityKind::BusinessRegistration, 0.4f, false, Certainty::Certain,
       "사업자등록번호"},
      {"01012345678", 0, EntityKind::Phone, 0.6f, false, Certainty::Probable, "전화번호"},
      {"111234567890", 0, EntityKind::DriverLicense, 0.2f, true, Certainty::Probable,
       "운전면허번호"},
      {"19900101", 0, EntityKind::BirthDate, 0.1f, true, Certainty::Probable, "생년월일"},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(std::string(e.run) + " #" + std::to_string(e.index));
    const std::vector<Candidate> list = candidates(to_digits(e.run).value());
    // This guards list[e.index]. A failed ASSERT returns from the whole test body, so the rows
    // after a too-short list go unchecked.
    ASSERT_GT(list.size(), e.index);
    const Candidate& c = list[e.index];
    EXPECT_EQ(c.entity, e.entity);
    // This is exact float equality, so base must come out as the same float as the literal, not a
    // computed value that rounds differently.
    EXPECT_EQ(c.base, e.base);
    EXPECT_EQ(c.needs_context, e.needs_context);
    EXPECT_EQ(c.max_certainty, e.max_certainty);
    // Calling front() on an empty vector is undefined, so the fatal check comes first.
    ASSERT_FALSE(c.cues.empty());
    EXPECT_EQ(c.cues.front().word, e.first_cue);
  }
}

TEST(DetectCandidates, FixedVerdictsCarryTheirReasons) {
  // at() throws std::out_of_range on a short list, which gtest reports as a failure rather than
  // reading past the end.
  const auto reason_of = [](std::string_view run, std::size_t index) {
    return candidates(to_digits(run).value()).at(index).checksum.reason;
  };
  // Masks block the resident check and give kMasked. The phone, account, license and birth
  // readings, which are always not_applicable in the run table, each report a reason constant of
  // their own kind.
  EXPECT_EQ(reason_of("8801011******", 0), reasons::kMasked);
  EXPECT_EQ(reason_of("01012345678", 0), reasons::kPhone);
  EXPECT_EQ(reason_of("01012345678", 1), reasons::kAccount);
  EXPECT_EQ(reason_of("111234567890", 0), reasons::kLicense);
  EXPECT_EQ(reason_of("19900101", 0), reasons::kBirthDate);
}

TEST(DetectCandidates, AsTextWritesMasksAsStars) {
  // to_digits reads 'x', 'X' and '*' alike as kMasked, so every masked position comes back as '*'.
  // An empty sequence gives an empty string.
  EXPECT_EQ(as_text(to_digits("01x2X3*").value()), "01*2*3*");
  EXPECT_EQ(as_text(DigitSequence{}), "");
}

}  // namespace
}  // namespace veltrane
