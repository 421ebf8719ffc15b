// Digit sequences and check-digit verdicts.
#include "detect/checksum.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrane {
namespace {

// A rejected text records a nonfatal failure and yields an empty sequence, so the test goes on and
// sees what empty input gives, such as nullopt from analyze_resident.
DigitSequence digits_of(std::string_view text) {
  std::optional<DigitSequence> digits = to_digits(text);
  EXPECT_TRUE(digits.has_value()) << text;
  return digits.value_or(DigitSequence{});
}

const ChecksumResult kPassed = ChecksumResult::passed();
const ChecksumResult kFailed = ChecksumResult::failed();
// This is the not_applicable verdict with the masked reason, expected wherever a mask blocks a
// check digit.
const ChecksumResult kMaskedNa = ChecksumResult::not_applicable(reasons::kMasked);

TEST(DetectChecksum, ToDigitsReadsDigitsAndMasksAndRejectsAnythingElse) {
  // Empty text is a valid, empty sequence rather than nullopt. A single separator, space or
  // non-ASCII digit rejects the whole text.
  EXPECT_EQ(to_digits(""), DigitSequence{});
  EXPECT_EQ(to_digits("09*Xx"), (DigitSequence{0, 9, kMasked, kMasked, kMasked}));
  EXPECT_EQ(to_digits("12-34"), std::nullopt);
  EXPECT_EQ(to_digits("12 34"), std::nullopt);
  EXPECT_EQ(to_digits("1２"), std::nullopt);  // full-width digit
}

struct ResidentCase {
  const char* number;
  ChecksumResult checksum;
  std::uint16_t century;
  bool foreigner;
  std::optional<BirthDate> birth_date;
};

class DetectChecksumResident : public ::testing::TestWithParam<ResidentCase> {};

// Every row has 13 positions, so an analysis always exists. A masked or impossible date leaves
// birth_date empty while the other fields are still set.
TEST_P(DetectChecksumResident, AnalysesCenturyForeignerDateAndCheckDigit) {
  const ResidentCase& c = GetParam();
  const std::optional<ResidentAnalysis> analysis = analyze_resident(digits_of(c.number));
  ASSERT_TRUE(analysis.has_value());
  EXPECT_EQ(analysis->checksum, c.checksum);
  EXPECT_EQ(analysis->century, c.century);
  EXPECT_EQ(analysis->foreigner, c.foreigner);
  EXPECT_EQ(analysis->birth_date, c.birth_date);
}

// The seventh digit sets century and foreigner: 1 gives 1900 citizen, 5 gives 1900 foreigner, 4
// gives 2000 citizen, 7 gives 2000 foreigner and 9 gives 1800. Every row with a mask gets
// kMaskedNa, even when only the seventh digit is masked.
INSTANTIATE_TEST_SUITE_P(
    Detect, DetectChecksumResident,
    ::testing::Values(
        ResidentCase{"8801011234568", kPassed, 1900, false, BirthDate{1988, 1, 1}},
        ResidentCase{"8801011234567", kFailed, 1900, false, BirthDate{1988, 1, 1}},
        ResidentCase{"8801015234561", kPassed, 1900, true, BirthDate{1988, 1, 1}},
        ResidentCase{"0002294123457", kPassed, 2000, false, BirthDate{2000, 2, 29}},
        // 2001 is not a leap year: no date, but the check digit still counts.
        ResidentCase{"0102294123450", kFailed, 2000, false, std::nullopt},
        // An impossible month still gets a verdict.
        ResidentCase{"8813011234567", kFailed, 1900, false, std::nullopt},
        ResidentCase{"9001019234567", kFailed, 1800, false, BirthDate{1890, 1, 1}},
        ResidentCase{"0101017234567", kFailed, 2000, true, BirthDate{2001, 1, 1}},
        ResidentCase{"8801011******", kMaskedNa, 1900, false, BirthDate{1988, 1, 1}},
        // Masked gender digit: 1900 first, then 2000 for 29 February.
        ResidentCase{"000229*234567", kMaskedNa, 1900, false, BirthDate{2000, 2, 29}},
        ResidentCase{"880101X234567", kMaskedNa, 1900, false, BirthDate{1988, 1, 1}},
        ResidentCase{"******1234567", kMaskedNa, 1900, false, std::nullopt},
        ResidentCase{"88010x1234567", kMaskedNa, 1900, false, std::nullopt}));

TEST(DetectChecksum, ResidentAnalysisNeedsExactlyThirteenPositions) {
  EXPECT_EQ(analyze_resident(digits_of("880101123456")), std::nullopt);
  EXPECT_EQ(analyze_resident(digits_of("88010112345689")), std::nullopt);
  // Length alone decides here: 12, 14 and 0 positions all give nullopt.
  EXPECT_EQ(analyze_resident(DigitSequence{}), std::nullopt);
}

TEST(DetectChecksum, BusinessAndLuhnVerdicts) {
  EXPECT_EQ(check_business(digits_of("1234567891")), kPassed);
  EXPECT_EQ(check_business(digits_of("1234567890")), kFailed);
  EXPECT_EQ(check_business(digits_of("12345*7891")), kMaskedNa);

  // Doubling every second digit from the right turns the leading 4 into 8 and seven 1s into 2
  // each. That gives 8 + 14, plus eight undoubled 1s, for 30, a multiple of 10, so it passes. A
  // last digit of 2 gives 31 and fails.
  EXPECT_EQ(check_luhn(digits_of("4111111111111111")), kPassed);
  EXPECT_EQ(check_luhn(digits_of("4111111111111112")), kFailed);
  // Length is not fixed at 16, and a run can pass the resident check yet fail Luhn, as
  // 8801011234568 does.
  EXPECT_EQ(check_luhn(digits_of("8801011234567")), kPassed);  // 13 positions
  EXPECT_EQ(check_luhn(digits_of("8801011234568")), kFailed);
  EXPECT_EQ(check_luhn(digits_of("411111111111111*")), kMaskedNa);
}

TEST(DetectChecksum, DaysInMonthFollowsTheGregorianCalendar) {
  // By the Gregorian leap rule, 1900 is divisible by 100 but not by 400, so its February has 28
  // days; 2000 is divisible by 400 and has 29.
  EXPECT_EQ(days_in_month(2000, 2), 29);
  EXPECT_EQ(days_in_month(1900, 2), 28);
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2023, 2), 28);
  EXPECT_EQ(days_in_month(2023, 4), 30);
  EXPECT_EQ(days_in_month(2023, 12), 31);
  // A month outside 1 to 12 gives 0 rather than failing.
  EXPECT_EQ(days_in_month(2023, 0), 0);
  EXPECT_EQ(days_in_month(2023, 13), 0);
}

TEST(DetectChecksum, StatusNames) {
  EXPECT_EQ(checksum_status_name(ChecksumResult::Status::Passed), "passed");
  EXPECT_EQ(checksum_status_name(ChecksumResult::Status::Failed), "failed");
  EXPECT_EQ(checksum_status_name(ChecksumResult::Status::NotApplicable), "not_applicable");
}

}  // namespace
}  // namespace veltrane
