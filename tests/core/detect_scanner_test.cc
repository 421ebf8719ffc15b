// The three scanners over normalized text.
#include "detect/scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Scanner = std::function<std::vector<Span>(std::string_view)>;

// expected lists the spans in the order the scanner returns them.
struct ScanCase {
  const char* name;
  const char* text;
  std::vector<Span> expected;  // bytes then characters
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// describe prints each span as [byte start, end)/[char start, end) so a failing case shows both
// offset kinds.
std::string describe(const std::vector<Span>& spans) {
  std::string out;
  for (const Span& s : spans) {
    out += "[" + std::to_string(s.byte_start) + "," + std::to_string(s.byte_end) + ")/[" +
           std::to_string(s.char_start) + "," + std::to_string(s.char_end) + ") ";
  }
  return out;
}

void expect_scan(const Scanner& scan, const ScanCase& c) {
  const std::vector<Span> found = scan(c.text);
  EXPECT_EQ(found, c.expected) << c.name << ": \"" << c.text << "\" gave " << describe(found);
}

class DetectScannerDigitRuns : public ::testing::TestWithParam<ScanCase> {};
// A run is made of digits and the mask characters '*', 'x' and 'X', and it counts only if at least
// two of them are digits. That is why "1******" gives nothing and "XX12" keeps its masks.
TEST_P(DetectScannerDigitRuns, FindsRunsWithAtLeastTwoDigits) {
  expect_scan(scanner::digit_runs, GetParam());
}

// The offsets here are Hangul-aware: "전화 " takes 7 bytes but 3 characters, so after_hangul's run
// is bytes 7-18 and characters 3-14.
INSTANTIATE_TEST_SUITE_P(
    Detect, DetectScannerDigitRuns,
    ::testing::Values(
        ScanCase{"empty", "", {}},
        ScanCase{"hyphenated", "880101-1234567", {{0, 6, 0, 6}, {7, 14, 7, 14}}},
        ScanCase{"absorbed", "8801011234567", {{0, 13, 0, 13}}},
        ScanCase{"masked_tail", "8801011******", {{0, 13, 0, 13}}},
        ScanCase{"one_digit_with_masks", "1******", {}},
        ScanCase{"x_one", "x1", {}},
        ScanCase{"star_one", "*1", {}},
        ScanCase{"masks_at_start", "XX12", {{0, 4, 0, 4}}},
        ScanCase{"word_with_x", "box 12", {{4, 6, 4, 6}}},
        ScanCase{"after_hangul", "전화 01012345678", {{7, 18, 3, 14}}},
        ScanCase{"letters_split_runs", "a12b345", {{1, 3, 1, 3}, {4, 7, 4, 7}}},
        ScanCase{"run_at_end_after_hangul", "가나12", {{6, 8, 2, 4}}}));

class DetectScannerEmails : public ::testing::TestWithParam<ScanCase> {};
TEST_P(DetectScannerEmails, FollowsTheStructuralGrammar) {
  expect_scan(scanner::emails, GetParam());
}

// A trailing dot or hyphen is left out of the domain. Leading dots are dropped from the local
// part, but a dot just before '@' fails the match, and so does a top label that is one letter or
// holds a digit.
INSTANTIATE_TEST_SUITE_P(
    Detect, DetectScannerEmails,
    ::testing::Values(
        ScanCase{"empty", "", {}},
        ScanCase{"no_at_sign", "plain text", {}},
        ScanCase{"simple", "user@example.com", {{0, 16, 0, 16}}},
        ScanCase{"all_local_characters", "a+b_c%d-e.f@sub.ex.co.kr", {{0, 24, 0, 24}}},
        ScanCase{"upper_case_top_label", "ab@cd.EF", {{0, 8, 0, 8}}},
        ScanCase{"full_stop_after", "메일 user@example.com.", {{7, 23, 3, 19}}},
        ScanCase{"trailing_hyphen_and_dots", "ab@cd.ef.-.", {{0, 8, 0, 8}}},
        ScanCase{"leading_dots_of_local_part", "..user@ex.com", {{2, 13, 2, 13}}},
        ScanCase{"local_part_only_dots", "...@ex.com", {}},
        ScanCase{"dot_before_at", "user.@ex.com", {}},
        ScanCase{"one_letter_top_label", "ab@cd.e", {}},
        ScanCase{"digit_in_top_label", "ab@cd.e0", {}},
        ScanCase{"one_label", "ab@cd", {}},
        ScanCase{"empty_label", "ab@cd..ef", {}},
        ScanCase{"empty_first_label", "ab@.cd.ef", {}},
        ScanCase{"empty_domain", "ab@", {}},
        ScanCase{"empty_local_part", "@ex.com", {}},
        ScanCase{"hangul_local_part", "사용자@ex.com", {}},
        ScanCase{"hangul_before_local_part", "가a@ex.com", {{3, 11, 1, 9}}},
        // The first "@" fails (its domain "b" has one label); the second
        // takes "b" as its local part.
        ScanCase{"second_at_succeeds", "a@b@cd.ef", {{2, 9, 2, 9}}},
        // The second match reuses the first one's domain as its local part.
        ScanCase{"overlapping", "a@b.co@cd.ef", {{0, 6, 0, 6}, {2, 12, 2, 12}}},
        ScanCase{"overlap_whose_domain_fails", "x@ab.cd@ef", {{0, 7, 0, 7}}},
        ScanCase{"two_addresses", "a@b.co, 가 c@d.kr", {{0, 6, 0, 6}, {12, 18, 10, 16}}}));

class DetectScannerPassports : public ::testing::TestWithParam<ScanCase> {};
// A match is one or two capitals followed by digits, nine characters at most, with no ASCII letter
// or digit just before or after it. Hangul and punctuation may sit beside it.
TEST_P(DetectScannerPassports, FindsStandaloneLetterDigitShapes) {
  expect_scan(scanner::passports, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Detect, DetectScannerPassports,
    ::testing::Values(
        ScanCase{"empty", "", {}},
        ScanCase{"one_letter_eight_digits", "M12345678", {{0, 9, 0, 9}}},
        ScanCase{"two_letters_seven_digits", "MA1234567", {{0, 9, 0, 9}}},
        ScanCase{"one_letter_seven_digits", "여권 M1234567", {{7, 15, 3, 11}}},
        ScanCase{"two_letters_eight_digits", "MA12345678", {}},
        ScanCase{"six_digits", "M123456", {}},
        ScanCase{"nine_digits", "M123456789", {}},
        ScanCase{"inside_a_word", "aM1234567", {}},
        ScanCase{"letter_after", "M12345678a", {}},
        ScanCase{"lower_case", "m12345678", {}},
        ScanCase{"three_letters", "MAB1234567", {}},
        ScanCase{"hangul_after", "M12345678가", {{0, 9, 0, 9}}},
        ScanCase{"two_in_a_row", "M1234567,MA7654321", {{0, 8, 0, 8}, {9, 18, 9, 18}}},
        ScanCase{"punctuation_around", "-M12345678-", {{1, 10, 1, 10}}}));

// The scanners against the scans they stand for, one byte at a time, on
// random texts dense in every class they test (digits, mask characters,
// capitals with and without a digit after them, Hangul, punctuation), long
// enough to cross many search blocks.
std::vector<Span> digit_runs_bytewise(std::string_view text) {
  // Digits and the three mask characters are the only bytes a run may hold.
  const auto run_char = [](char c) {
    return (c >= '0' && c <= '9') || c == '*' || c == 'x' || c == 'X';
  };
  std::vector<Span> runs;
  std::uint32_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!run_char(text[i])) {
      // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) start a character, so a
      // three-byte syllable counts once.
      chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    // Masks lengthen the run, but only digits count toward the two it needs.
    for (; i < text.size() && run_char(text[i]); ++i) digits += text[i] >= '0' && text[i] <= '9';
    const auto length = static_cast<std::uint32_t>(i - start);
    if (digits >= 2) {
      runs.push_back(Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i), chars,
                          chars + length});
    }
    // Every byte of a run is ASCII, so the run adds as many characters as bytes.
    chars += length;
  }
  return runs;
}

std::vector<Span> passports_bytewise(std::string_view text) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto alnum = [&](char c) { return upper(c) || digit(c) || (c >= 'a' && c <= 'z'); };
  // Counting from byte zero on every call is slow but plainly right, which is what a reference
  // scan needs.
  const auto chars_before = [&](std::size_t byte) {
    std::uint32_t chars = 0;
    for (std::size_t k = 0; k < byte; ++k) {
      chars += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    }
    return chars;
  };
  const auto span = [&](std::size_t start, std::size_t end) {
    return Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end),
                chars_before(start), chars_before(end)};
  };
  std::vector<Span> found;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // A match can only start at a capital with no ASCII letter or digit just before it.
    if (!upper(text[i]) || (i > 0 && alnum(text[i - 1]))) {
      ++i;
      continue;
    }
    // New style: a letter, three digits, a letter, four digits.
    bool new_style = n - i >= 9 && (i + 9 == n || !alnum(text[i + 9]));
    for (std::size_t k = 1; new_style && k < 9; ++k) {
      new_style = k == 4 ? upper(text[i + k]) : digit(text[i + k]);
    }
    if (new_style) {
      found.push_back(span(i, i + 9));
      i += 9;
      continue;
    }
    // A second capital makes two letters; digits are read after the letters.
    const std::size_t letters = i + 1 < n && upper(text[i + 1]) ? 2 : 1;
    std::size_t k = i + letters;
    while (k < n && digit(text[k])) ++k;
    const std::size_t digits = k - (i + letters);
    // With two letters only seven digits fit within nine characters, so "MA12345678" fails on
    // length. The digits must also end at the end of text or before a non-alphanumeric byte.
    if ((digits == 7 || digits == 8) && letters + digits <= 9 && (k == n || !alnum(text[k]))) {
      found.push_back(span(i, k));
    }
    // The scan skips past the digits just read, or moves one byte when none were read, so no start
    // inside a failed shape is tried again.
    i = k > i + 1 ? k : i + 1;
  }
  return found;
}

TEST(DetectScanners, AgreeWithTheirBytewiseScans) {
  // The pieces include whole passport shapes, a word with capitals ("Debian"), masks and a
  // three-byte UTF-8 character, so random joins make matches, near misses and multi-byte offsets.
  constexpr const char* kPieces[] = {"0", "1", "7", "x", "X", "*", "M", "AB", "a", "가", "-", " ",
                                     "M1234567", "M123A4567", "Debian", "12", "xx", "\xef\xbc\x91"};
  // A fixed seed makes every failing round repeat the same text.
  std::mt19937 engine(4242);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t pieces = engine() % 120;
    for (std::size_t k = 0; k < pieces; ++k) text += kPieces[engine() % std::size(kPieces)];
    // The first disagreeing text is printed with the scanner's spans, while the expected ones come
    // from the assertion itself.
    ASSERT_EQ(scanner::digit_runs(text), digit_runs_bytewise(text))
        << "\"" << text << "\" gave " << describe(scanner::digit_runs(text));
    ASSERT_EQ(scanner::passports(text), passports_bytewise(text))
        << "\"" << text << "\" gave " << describe(scanner::passports(text));
  }
}

}  // namespace
}  // namespace veltrane
