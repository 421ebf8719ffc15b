// Digit sequences and check-digit verdicts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

// One position of a written number: a digit 0-9, or kMasked for a digit the
// writer hid with "*", "X" or "x".
using DigitPosition = std::int8_t;
inline constexpr DigitPosition kMasked = -1;
using DigitSequence = std::vector<DigitPosition>;

// The verdict of a check formula.  A not_applicable verdict carries one of
// the constant Korean reasons below (never built per call).
struct ChecksumResult {
  enum class Status : std::uint8_t { Passed, Failed, NotApplicable };
  Status status = Status::NotApplicable;
  std::string_view reason;  // set for NotApplicable only

  static ChecksumResult passed() { return {Status::Passed, {}}; }
  static ChecksumResult failed() { return {Status::Failed, {}}; }
  static ChecksumResult not_applicable(std::string_view reason) {
    return {Status::NotApplicable, reason};
  }
  bool operator==(const ChecksumResult&) const = default;
};

// "passed", "failed" or "not_applicable".
std::string_view checksum_status_name(ChecksumResult::Status status);

namespace reasons {
inline constexpr std::string_view kMasked = "가려진 자리가 있어 검증식을 적용할 수 없다";
inline constexpr std::string_view kPhone = "전화번호에는 검증식이 없다";
inline constexpr std::string_view kLicense = "검증 자릿수는 존재하나 계산식이 공개돼 있지 않다";
inline constexpr std::string_view kAccount = "은행별 체계가 달라 공통 검증식이 없다";
inline constexpr std::string_view kBirthDate = "생년월일에는 검증식이 없다";
inline constexpr std::string_view kPassport = "여권번호에는 공개된 검증식이 없다";
inline constexpr std::string_view kEmail = "이메일에는 검증식이 없다";
}  // namespace reasons

struct BirthDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const BirthDate&) const = default;
};

struct ResidentAnalysis {
  ChecksumResult checksum;
  std::uint16_t century = 1900;
  bool foreigner = false;
  std::optional<BirthDate> birth_date;
};

// True when some position of `digits` is masked.
inline bool any_masked(const DigitSequence& digits) {
  for (DigitPosition d : digits) {
    if (d == kMasked) return true;
  }
  return false;
}

// "0"-"9" -> digits, "*", "X", "x" -> masked; any other byte -> nothing.
std::optional<DigitSequence> to_digits(std::string_view text);

// As to_digits, into `digits` (whose storage is reused from run to run);
// false, with `digits` unspecified, when a byte is neither a digit nor a
// mask character.
bool read_digits(std::string_view text, DigitSequence& digits);

// Resident / foreigner registration analysis; nothing unless 13 positions.
std::optional<ResidentAnalysis> analyze_resident(const DigitSequence& digits);

// Business registration check (10 positions).
ChecksumResult check_business(const DigitSequence& digits);

// Luhn check (13 to 19 positions).
ChecksumResult check_luhn(const DigitSequence& digits);

// Days in `month` of `year` (Gregorian), 0 for a month outside 1-12.
int days_in_month(int year, int month);

}  // namespace veltrane
