/*
 * Reads written numbers into digit positions and applies the check formulas to them. read_digits
 * fills a sequence whose storage is reused from run to run. analyze_resident joins three readings
 * of a 13-position run: the century and foreigner flag from the gender digit, the birth date from
 * positions 1-6, and the check digit. check_business and check_luhn give verdicts of their own.
 * Any masked position turns a formula's verdict into not_applicable. days_in_month is also used to
 * test birth dates in the candidate rules.
 */
#include "detect/checksum.h"

#include <cstddef>

namespace veltrane {
namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool is_valid_date(int year, int month, int day) {
  return day >= 1 && day <= days_in_month(year, month);
}

// Century and foreigner flag encoded in the seventh position (the gender
// digit).  A masked position reads as a 20th-century citizen.
struct GenderDigit {
  std::uint16_t century;
  bool foreigner;
};

// kMasked (-1) falls to the default, so a hidden gender digit reads as a citizen of the 1900s.
GenderDigit read_gender_digit(DigitPosition d7) {
  switch (d7) {
    case 9:
    case 0: return {1800, false};
    case 1:
    case 2: return {1900, false};
    case 3:
    case 4: return {2000, false};
    case 5:
    case 6: return {1900, true};
    case 7:
    case 8: return {2000, true};
    default: return {1900, false};
  }
}

// The birth date of positions 1-6, when all six are digits and form a real
// date.  With the gender digit masked the century is unknown, so the date is
// tried in 1900 and then in 2000 (this matters only for 29 February).
std::optional<BirthDate> read_birth_date(const DigitSequence& digits, std::uint16_t century) {
  for (std::size_t i = 0; i < 6; ++i) {
    if (digits[i] == kMasked) return std::nullopt;
  }
  const int yy = digits[0] * 10 + digits[1];
  const int month = digits[2] * 10 + digits[3];
  const int day = digits[4] * 10 + digits[5];
  auto date_in = [&](int year) -> std::optional<BirthDate> {
    if (!is_valid_date(year, month, day)) return std::nullopt;
    return BirthDate{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                     static_cast<std::uint8_t>(day)};
  };
  // The century comes from the gender digit: yy 85 with digit 1 gives 1985.
  if (digits[6] != kMasked) return date_in(century + yy);
  // Only 29 February differs between the centuries: 000229 fails in 1900, which is not a leap
  // year, and passes in 2000.
  if (auto date = date_in(1900 + yy)) return date;
  return date_in(2000 + yy);
}

ChecksumResult resident_check_digit(const DigitSequence& digits, bool foreigner) {
  static constexpr int kFactors[12] = {2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5};
  int sum = 0;
  // No position is masked here, because analyze_resident checks any_masked first.
  for (std::size_t i = 0; i < 12; ++i) sum += kFactors[i] * digits[i];
  // Sum 134 leaves remainder 2, so the check is 9. Remainder 0 gives 11 % 10 = 1, and remainder 1
  // gives 0.
  int check = (11 - sum % 11) % 10;
  if (foreigner) check = (check + 2) % 10;
  return check == digits[12] ? ChecksumResult::passed() : ChecksumResult::failed();
}

}  // namespace

std::string_view checksum_status_name(ChecksumResult::Status status) {
  switch (status) {
    case ChecksumResult::Status::Passed: return "passed";
    case ChecksumResult::Status::Failed: return "failed";
    case ChecksumResult::Status::NotApplicable: break;
  }
  return "not_applicable";
}

bool read_digits(std::string_view text, DigitSequence& digits) {
  // On a bad byte the positions after it keep their old values, which is why `digits` is
  // unspecified on false.
  digits.resize(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c >= '0' && c <= '9') {
      digits[k] = static_cast<DigitPosition>(c - '0');
    } else if (c == '*' || c == 'X' || c == 'x') {
      digits[k] = kMasked;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<DigitSequence> to_digits(std::string_view text) {
  DigitSequence digits;
  if (!read_digits(text, digits)) return std::nullopt;
  return digits;
}

std::optional<ResidentAnalysis> analyze_resident(const DigitSequence& digits) {
  if (digits.size() != 13) return std::nullopt;
  const GenderDigit gender = read_gender_digit(digits[6]);
  ResidentAnalysis analysis;
  analysis.century = gender.century;
  analysis.foreigner = gender.foreigner;
  analysis.birth_date = read_birth_date(digits, gender.century);
  analysis.checksum = any_masked(digits) ? ChecksumResult::not_applicable(reasons::kMasked)
                                         : resident_check_digit(digits, gender.foreigner);
  return analysis;
}

ChecksumResult check_business(const DigitSequence& digits) {
  // A run of the wrong length fails, rather than being not applicable.
  if (digits.size() != 10) return ChecksumResult::failed();
  if (any_masked(digits)) return ChecksumResult::not_applicable(reasons::kMasked);
  static constexpr int kFactors[9] = {1, 3, 7, 1, 3, 7, 1, 3, 5};
  int sum = 0;
  for (std::size_t i = 0; i < 9; ++i) sum += kFactors[i] * digits[i];
  // The loop already added 5 * d9 whole; this adds its tens digit as well. For d9 = 7, the loop
  // adds 35 and this line adds 3.
  sum += digits[8] * 5 / 10;  // the carry of 5 * d9
  const int check = (10 - sum % 10) % 10;
  return check == digits[9] ? ChecksumResult::passed() : ChecksumResult::failed();
}

ChecksumResult check_luhn(const DigitSequence& digits) {
  if (any_masked(digits)) return ChecksumResult::not_applicable(reasons::kMasked);
  int sum = 0;
  // Every second digit from the right is doubled. A doubled 8 gives 16 and counts as 7.
  bool doubled = false;  // positions counted from the right, the rightmost is 0
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it;
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0 ? ChecksumResult::passed() : ChecksumResult::failed();
}

int days_in_month(int year, int month) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    // Returning 0 makes every day fail the day >= 1 test, so month 0 or 13 is never a date.
    default: return 0;
  }
}

}  // namespace veltrane
