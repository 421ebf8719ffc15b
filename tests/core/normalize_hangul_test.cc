#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/config.h"
#include "normalize/numeral_reading.h"
#include "normalize/passes.h"
#include "normalize/rules.h"
#include "normalize_test_support.h"

namespace veltrane {
namespace {

using testing::ExpectPassCases;
using testing::PassCase;

PassOutput with_defaults(std::string_view text) { return hangul::apply(text, Config{}); }

TEST(NormalizeHangul, DigitReadings) {
  ExpectPassCases(
      {
          // Six digits need no context; as many digits as syllables: replace.
          {"팔팔공일공일", "880101", {"replace 0-6 -> 0-6 hangul.digit_reading e6"}},
          {"하나둘셋넷다섯여섯", "123456", {"replace 0-9 -> 0-6 hangul.digit_reading e9"}},
          {"일곱여덟아홉영빵륙 ", "789006 ",
           {"replace 0-9 -> 0-6 hangul.digit_reading e9", "identity 9-10 -> 6-7"}},
          // Each run has a hyphen beside it.
          {"공일공-일이삼사-오육칠팔",
           "010-1234-5678",
           {"replace 0-3 -> 0-3 hangul.digit_reading e3", "identity 3-4 -> 3-4",
            "replace 4-8 -> 4-8 hangul.digit_reading e4", "identity 8-9 -> 8-9",
            "replace 9-13 -> 9-13 hangul.digit_reading e4"}},
          // Number words written in groups are read group by group, each
          // group mapped to its own words; the spaces between groups read
          // together go with the reading, at no cost of their own.
          {"공일공 일이삼사 오육칠팔",
           "01012345678",
           {"replace 0-3 -> 0-3 hangul.digit_reading e3", "delete 3-4 -> 3-3 hangul.group_space",
            "replace 4-8 -> 3-7 hangul.digit_reading e4", "delete 8-9 -> 7-7 hangul.group_space",
            "replace 9-13 -> 7-11 hangul.digit_reading e4"}},
          // A dot is no context of its own: only the groups read together
          // make these digits; the dots stay for the separator pass.
          {"공일공.일이삼사.오육칠팔",
           "010.1234.5678",
           {"replace 0-3 -> 0-3 hangul.digit_reading e3", "identity 3-4 -> 3-4",
            "replace 4-8 -> 4-8 hangul.digit_reading e4", "identity 8-9 -> 8-9",
            "replace 9-13 -> 9-13 hangul.digit_reading e4"}},
          {"팔팔공일공팔 이삼",
           "88010823",
           {"replace 0-6 -> 0-6 hangul.digit_reading e6", "delete 6-7 -> 6-6 hangul.group_space",
            "replace 7-9 -> 6-8 hangul.digit_reading e2"}},
          // Too few digits for an identifier, and groups apart by two spaces.
          {"공공 사사", "공공 사사", {"identity 0-5 -> 0-5"}},
          {"영영영  사사", "영영영  사사", {"identity 0-7 -> 0-7"}},
          {"전화 공일공-1234",
           "전화 010-1234",
           {"identity 0-3 -> 0-3", "replace 3-6 -> 3-6 hangul.digit_reading e3",
            "identity 6-11 -> 6-11"}},
      },
      with_defaults);
}

TEST(NormalizeHangul, UnitReadings) {
  ExpectPassCases(
      {
          {"이천이십사년",
           "2024년",
           {"replace 0-5 -> 0-4 hangul.unit_reading e5", "identity 5-6 -> 4-5"}},
          {"삼천오백만", "35000000", {"expand 0-5 -> 0-8 hangul.unit_reading e5"}},
          {"만오천원", "15000원", {"expand 0-3 -> 0-5 hangul.unit_reading e3",
                                   "identity 3-4 -> 5-6"}},
          {"일억", "100000000", {"expand 0-2 -> 0-9 hangul.unit_reading e2"}},
          {"십오번", "15번", {"replace 0-2 -> 0-2 hangul.unit_reading e2",
                               "identity 2-3 -> 2-3"}},
          {"영백원", "100원", {"expand 0-2 -> 0-3 hangul.unit_reading e2",
                               "identity 2-3 -> 3-4"}},
          {"삼억오천만 원", "350000000 원",
           {"expand 0-5 -> 0-9 hangul.unit_reading e5", "identity 5-7 -> 9-11"}},
      },
      with_defaults);
}

TEST(NormalizeHangul, RejectedRunsStayHangul) {
  ExpectPassCases(
      {
          {"", "", {}},
          {"안녕하세요", "안녕하세요", {}},
          {"오월", "오월", {}},          // one digit, below the minimum of two
          {"십", "십", {}},              // units only
          {"백만원", "백만원", {}},
          {"이삼십년", "이삼십년", {}},  // two digits in a row in a unit reading
          {"이사", "이사", {}},          // two digits without context
          {"1   삼사", "1   삼사", {}},  // the context character is three spaces away
          {"삼사   번", "삼사   번", {}},
          {"하\u1100", "하\u1100", {}},  // a first syllable alone is no word
      },
      with_defaults);
}

TEST(NormalizeHangul, ContextWithinTheGap) {
  ExpectPassCases(
      {
          {"1  삼사", "1  34",
           {"identity 0-3 -> 0-3", "replace 3-5 -> 3-5 hangul.digit_reading e2"}},
          {"삼사\u3000\t번", "34\u3000\t번",
           {"replace 0-2 -> 0-2 hangul.digit_reading e2", "identity 2-5 -> 2-5"}},
          {"삼사\n번", "34\n번",  // any White_Space character counts toward the gap
           {"replace 0-2 -> 0-2 hangul.digit_reading e2", "identity 2-4 -> 2-4"}},
          {"-삼사", "-34",
           {"identity 0-1 -> 0-1", "replace 1-3 -> 1-3 hangul.digit_reading e2"}},
      },
      with_defaults);
}

// A copula or 이구요 ending is not part of the number, and the syllables
// trimmed off stay ordinary text: they are never read as a number of
// their own, which would tear the date apart (880101이구요 must not become
// 88010129요).
TEST(NormalizeHangul, SentenceEndingsAreTrimmedAndStayText) {
  ExpectPassCases(
      {
          {"팔팔공일공일이에요", "880101이에요",
           {"replace 0-6 -> 0-6 hangul.digit_reading e6", "identity 6-9 -> 6-9"}},
          {"팔팔공일공일이구요", "880101이구요",
           {"replace 0-6 -> 0-6 hangul.digit_reading e6", "identity 6-9 -> 6-9"}},
          {"팔팔공일공일이래요", "880101이래요",
           {"replace 0-6 -> 0-6 hangul.digit_reading e6", "identity 6-9 -> 6-9"}},
          {"팔팔공일공일이예요", "880101이예요",
           {"replace 0-6 -> 0-6 hangul.digit_reading e6", "identity 6-9 -> 6-9"}},
          {"팔팔공일공일이요", "880101이요",
           {"replace 0-6 -> 0-6 hangul.digit_reading e6", "identity 6-8 -> 6-8"}},
          {"팔팔공일공일이고", "880101이고",
           {"replace 0-6 -> 0-6 hangul.digit_reading e6", "identity 6-8 -> 6-8"}},
          {"1-공일공이에요", "1-010이에요",
           {"identity 0-2 -> 0-2", "replace 2-5 -> 2-5 hangul.digit_reading e3",
            "identity 5-8 -> 5-8"}},
          // Without one of the endings the final 이 is a digit.
          {"팔팔공일공일이", "8801012", {"replace 0-7 -> 0-7 hangul.digit_reading e7"}},
          {"팔팔공일공일이다", "8801012다",
           {"replace 0-7 -> 0-7 hangul.digit_reading e7", "identity 7-8 -> 7-8"}},
          // 이구요 is trimmed only from runs longer than two syllables: 1이구요
          // reads 29 (context 1), 1삼이구요 leaves 삼, one digit.
          {"1이구요", "129요",
           {"identity 0-1 -> 0-1", "replace 1-3 -> 1-3 hangul.digit_reading e2",
            "identity 3-4 -> 3-4"}},
          {"1삼이구요", "1삼이구요", {}},
      },
      with_defaults);
}

// With single digits accepted next to context, a trimmed syllable read
// again would find the syllable before it as context.
TEST(NormalizeHangul, TrimmedSyllablesAreNotReadEvenWhenOneDigitWouldDo) {
  ExpectPassCases(
      {
          // The run 일이 loses its 이; 일 alone has no context (이 follows).
          {"일이에요", "일이에요", {}},
          {"일이고", "일이고", {}},
          // A run of one syllable keeps its 이.
          {"1이요", "12요",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 hangul.digit_reading e1",
            "identity 2-3 -> 2-3"}},
      },
      [](std::string_view text) {
        Config config;
        config.numeral_min_digits_with_context = 1;
        return hangul::apply(text, config);
      });
}

TEST(NormalizeHangul, ThresholdsComeFromTheConfig) {
  Config four_without_context;
  four_without_context.numeral_min_digits_without_context = 4;
  EXPECT_EQ(hangul::apply("이천이십사", four_without_context).text, "2024");
  EXPECT_EQ(hangul::apply("이천이십사", Config{}).text, "이천이십사");

  Config three_with_context;
  three_with_context.numeral_min_digits_with_context = 3;
  EXPECT_EQ(hangul::apply("삼사번", three_with_context).text, "삼사번");
  EXPECT_EQ(hangul::apply("삼사오번", three_with_context).text, "345번");

  Config wide_gap;
  wide_gap.numeral_context_gap = 3;
  EXPECT_EQ(hangul::apply("1   삼사", wide_gap).text, "1   34");
  Config no_gap;
  no_gap.numeral_context_gap = 0;
  EXPECT_EQ(hangul::apply("1 삼사", no_gap).text, "1 삼사");
  EXPECT_EQ(hangul::apply("1삼사", no_gap).text, "134");
}

TEST(NormalizeHangul, NextTokenPrefersTwoSyllableWords) {
  struct Row {
    std::string_view text;
    bool found;
    numeral::Token::Kind kind;
    std::uint64_t value;
    std::size_t length;
  };
  using Kind = numeral::Token::Kind;
  const Row rows[] = {
      {"일곱", true, Kind::Digit, 7, 6},   {"일곰", true, Kind::Digit, 1, 3},
      {"하나", true, Kind::Digit, 1, 6},   {"하", false, Kind::Digit, 0, 0},
      {"억", true, Kind::Unit, 100000000, 3}, {"륙십", true, Kind::Digit, 6, 3},
      {"a공", false, Kind::Digit, 0, 0},  {"", false, Kind::Digit, 0, 0},
      {"ㅇ", false, Kind::Digit, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    const auto match = numeral::next_token(row.text);
    ASSERT_EQ(match.has_value(), row.found);
    if (!match) continue;
    EXPECT_EQ(match->token.kind, row.kind);
    EXPECT_EQ(match->token.value, row.value);
    EXPECT_EQ(match->length, row.length);
  }
}

TEST(NormalizeHangul, NextTokenReadsEverySyllableAsTheVocabularyHasIt) {
  // Each syllable alone, and before each second syllable of a native word.
  using Kind = numeral::Token::Kind;
  struct Word {
    std::string_view text;
    Kind kind;
    std::uint64_t value;
  };
  const Word words[] = {
      {"공", Kind::Digit, 0}, {"영", Kind::Digit, 0},  {"빵", Kind::Digit, 0},
      {"일", Kind::Digit, 1}, {"이", Kind::Digit, 2},  {"둘", Kind::Digit, 2},
      {"삼", Kind::Digit, 3}, {"셋", Kind::Digit, 3},  {"사", Kind::Digit, 4},
      {"넷", Kind::Digit, 4}, {"오", Kind::Digit, 5},  {"육", Kind::Digit, 6},
      {"륙", Kind::Digit, 6}, {"칠", Kind::Digit, 7},  {"팔", Kind::Digit, 8},
      {"구", Kind::Digit, 9}, {"십", Kind::Unit, 10},  {"백", Kind::Unit, 100},
      {"천", Kind::Unit, 1000}, {"만", Kind::Unit, 10000}, {"억", Kind::Unit, 100000000},
      {"하나", Kind::Digit, 1}, {"다섯", Kind::Digit, 5}, {"여섯", Kind::Digit, 6},
      {"일곱", Kind::Digit, 7}, {"여덟", Kind::Digit, 8}, {"아홉", Kind::Digit, 9},
  };
  const auto word_of = [&](std::string_view text) -> const Word* {
    for (const Word& word : words) {
      if (word.text == text) return &word;
    }
    return nullptr;
  };
  for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
    const std::string syllable = {static_cast<char>(0xE0 | (c >> 12)),
                                  static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                  static_cast<char>(0x80 | (c & 0x3F))};
    for (const std::string_view second : {"", "나", "섯", "곱", "덟", "홉", "다"}) {
      const std::string text = syllable + std::string(second);
      SCOPED_TRACE(text);
      const Word* word = word_of(text);
      if (word == nullptr) word = word_of(syllable);
      const auto match = numeral::next_token(text);
      ASSERT_EQ(match.has_value(), word != nullptr);
      if (!match) continue;
      EXPECT_EQ(match->token.kind, word->kind);
      EXPECT_EQ(match->token.value, word->value);
      EXPECT_EQ(match->length, word->text.size());
    }
  }
}

TEST(NormalizeHangul, UnitValueRejectsSixtyFourBitOverflow) {
  using numeral::Token;
  const Token nine{Token::Kind::Digit, 9};
  const Token thousand{Token::Kind::Unit, 1000};
  const Token hundred_million{Token::Kind::Unit, 100000000};

  // 구천 repeated until the section times 억 no longer fits in 64 bits.
  constexpr std::uint64_t kLastFitting = UINT64_MAX / 100000000 / 9000 * 9000;
  numeral::UnitValue fits;
  bool all_added = true;
  for (std::uint64_t section = 0; section < kLastFitting; section += 9000) {
    all_added = fits.add(nine) && fits.add(thousand) && all_added;
  }
  ASSERT_TRUE(all_added);
  numeral::UnitValue overflows = fits;
  ASSERT_TRUE(fits.add(hundred_million));
  EXPECT_EQ(fits.value(), kLastFitting * 100000000);

  ASSERT_TRUE(overflows.add(nine));
  ASSERT_TRUE(overflows.add(thousand));
  EXPECT_FALSE(overflows.add(hundred_million));
}

TEST(NormalizeHangul, ReadRunRulesAndDigits) {
  std::string digits;
  const auto unit = numeral::read_run("이천이십사", digits);
  ASSERT_TRUE(unit.has_value());
  EXPECT_EQ(unit->rule, rules::kHangulUnitReading);
  EXPECT_EQ(digits, "2024");
  EXPECT_EQ(unit->length, std::string_view("이천이십사").size());

  const auto digit = numeral::read_run("공공칠", digits);
  ASSERT_TRUE(digit.has_value());
  EXPECT_EQ(digit->rule, rules::kHangulDigitReading);
  EXPECT_EQ(digits, "007");

  EXPECT_FALSE(numeral::read_run("천만", digits).has_value());
  EXPECT_FALSE(numeral::read_run("이삼십", digits).has_value());
  EXPECT_FALSE(numeral::read_run("가나", digits).has_value());
}

}  // namespace
}  // namespace veltrane
