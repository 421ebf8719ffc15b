#include <gtest/gtest.h>

#include "normalize/passes.h"
#include "normalize_test_support.h"

namespace veltrane {
namespace {

using testing::ExpectPassCases;
using testing::PassCase;

TEST(NormalizeSeparator, AbsorbsRunsBetweenDigitLikeCharacters) {
  ExpectPassCases(
      {
          {"880101-1234567",
           "8801011234567",
           {"identity 0-6 -> 0-6", "delete 6-7 -> 6-6 separator.hyphen s1",
            "identity 7-14 -> 6-13"}},
          // One absorb per group of the same rule, in order.
          {"880101 - 1234567",
           "8801011234567",
           {"identity 0-6 -> 0-6", "delete 6-7 -> 6-6 separator.whitespace w1",
            "delete 7-8 -> 6-6 separator.hyphen s1", "delete 8-9 -> 6-6 separator.whitespace w1",
            "identity 9-16 -> 6-13"}},
          {"010--1234",
           "0101234",
           {"identity 0-3 -> 0-3", "delete 3-5 -> 3-3 separator.hyphen s2",
            "identity 5-9 -> 3-7"}},
          {"1 \t 2", "12",
           {"identity 0-1 -> 0-1", "delete 1-4 -> 1-1 separator.whitespace w3",
            "identity 4-5 -> 1-2"}},
          // Invisible format characters and the Hangul letter EU typed as a dash.
          {"010\u200B1234\u200C\u200D5678\u2060\uFEFF9\u00AD0", "01012345678" "90",
           {"identity 0-3 -> 0-3", "delete 3-4 -> 3-3 separator.invisible s1",
            "identity 4-8 -> 3-7", "delete 8-10 -> 7-7 separator.invisible s2",
            "identity 10-14 -> 7-11", "delete 14-16 -> 11-11 separator.invisible s2",
            "identity 16-17 -> 11-12", "delete 17-18 -> 12-12 separator.invisible s1",
            "identity 18-19 -> 12-13"}},
          {"010ㅡ1234", "0101234",
           {"identity 0-3 -> 0-3", "delete 3-4 -> 3-3 separator.hyphen s1",
            "identity 4-8 -> 3-7"}},
          // Scanning resumes at the digit after an absorbed run.
          {"010-1234-5678",
           "01012345678",
           {"identity 0-3 -> 0-3", "delete 3-4 -> 3-3 separator.hyphen s1",
            "identity 4-8 -> 3-7", "delete 8-9 -> 7-7 separator.hyphen s1",
            "identity 9-13 -> 7-11"}},
          {"1-2-3", "123",
           {"identity 0-1 -> 0-1", "delete 1-2 -> 1-1 separator.hyphen s1",
            "identity 2-3 -> 1-2", "delete 3-4 -> 2-2 separator.hyphen s1",
            "identity 4-5 -> 2-3"}},
          // The leading "(" has nothing before it.
          {"(02)123.4567",
           "(021234567",
           {"identity 0-3 -> 0-3", "delete 3-4 -> 3-3 separator.paren s1",
            "identity 4-7 -> 3-6", "delete 7-8 -> 6-6 separator.dot s1",
            "identity 8-12 -> 6-10"}},
          {"1,234,567", "1234567",
           {"identity 0-1 -> 0-1", "delete 1-2 -> 1-1 separator.comma s1",
            "identity 2-5 -> 1-4", "delete 5-6 -> 4-4 separator.comma s1",
            "identity 6-9 -> 4-7"}},
          {"1234·5678", "12345678",
           {"identity 0-4 -> 0-4", "delete 4-5 -> 4-4 separator.middot s1",
            "identity 5-9 -> 4-8"}},
          {"1234・5678", "12345678",
           {"identity 0-4 -> 0-4", "delete 4-5 -> 4-4 separator.middot s1",
            "identity 5-9 -> 4-8"}},
          // Both middle dots share one rule and so one group.
          {"1·・2", "12",
           {"identity 0-1 -> 0-1", "delete 1-3 -> 1-1 separator.middot s2",
            "identity 3-4 -> 1-2"}},
          {"1\t2", "12",
           {"identity 0-1 -> 0-1", "delete 1-2 -> 1-1 separator.whitespace w1",
            "identity 2-3 -> 1-2"}},
          // A run must follow a digit directly: " (" goes, the final ")" stays.
          {"12 (34)", "1234)",
           {"identity 0-2 -> 0-2", "delete 2-3 -> 2-2 separator.whitespace w1",
            "delete 3-4 -> 2-2 separator.paren s1", "identity 4-7 -> 2-5"}},
          // Masked digits count as digits.
          {"880101-1******", "8801011******",
           {"identity 0-6 -> 0-6", "delete 6-7 -> 6-6 separator.hyphen s1",
            "identity 7-14 -> 6-13"}},
          {"X-x", "Xx",
           {"identity 0-1 -> 0-1", "delete 1-2 -> 1-1 separator.hyphen s1",
            "identity 2-3 -> 1-2"}},
          // A run ending in a letter is kept; the next run is judged afresh.
          {"1- 2-A", "12-A",
           {"identity 0-1 -> 0-1", "delete 1-2 -> 1-1 separator.hyphen s1",
            "delete 2-3 -> 1-1 separator.whitespace w1", "identity 3-6 -> 1-4"}},
          // Multi-byte text before the run keeps the offsets right.
          {"번호 1-2", "번호 12",
           {"identity 0-4 -> 0-4", "delete 4-5 -> 4-4 separator.hyphen s1",
            "identity 5-6 -> 4-5"}},
      },
      separator::apply);
}

TEST(NormalizeSeparator, KeepsSeparatorsNotBetweenDigits) {
  ExpectPassCases(
      {
          {"", "", {}},
          {"A-1", "A-1", {}},
          {"1-A", "1-A", {}},
          {"1 - A", "1 - A", {}},
          {"1234\n5678", "1234\n5678", {}},  // line breaks are not separators
          {"1/2:3_4", "1/2:3_4", {}},
          {"1\u00A02", "1\u00A02", {}},      // unfolded no-break space
          {"123-", "123-", {}},              // a trailing run
          {"-1-", "-1-", {}},
          {"1-a-2", "1-a-2", {}},
          {"가-나", "가-나", {}},
      },
      separator::apply);
}

}  // namespace
}  // namespace veltrane
