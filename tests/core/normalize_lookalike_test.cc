#include <gtest/gtest.h>

#include "normalize/passes.h"
#include "normalize_test_support.h"

namespace veltrane {
namespace {

using testing::ExpectPassCases;
using testing::PassCase;

TEST(NormalizeLookalike, ReplacesLettersBetweenDigitLikeCharacters) {
  ExpectPassCases(
      {
          {"1O2",
           "102",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 lookalike.digit r1",
            "identity 2-3 -> 2-3"}},
          {"1o1I1l1",
           "1011111",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 lookalike.digit r1",
            "identity 2-3 -> 2-3", "replace 3-4 -> 3-4 lookalike.digit r1",
            "identity 4-5 -> 4-5", "replace 5-6 -> 5-6 lookalike.digit r1",
            "identity 6-7 -> 6-7"}},
          // Separators are skipped when looking for the neighbours.
          {"12-O-34",
           "12-0-34",
           {"identity 0-3 -> 0-3", "replace 3-4 -> 3-4 lookalike.digit r1",
            "identity 4-7 -> 4-7"}},
          {"12 O 34", "12 0 34",
           {"identity 0-3 -> 0-3", "replace 3-4 -> 3-4 lookalike.digit r1",
            "identity 4-7 -> 4-7"}},
          {"(02)O12", "(02)012",
           {"identity 0-4 -> 0-4", "replace 4-5 -> 4-5 lookalike.digit r1",
            "identity 5-7 -> 5-7"}},
          {"1·O・2", "1·0・2",
           {"identity 0-2 -> 0-2", "replace 2-3 -> 2-3 lookalike.digit r1",
            "identity 3-5 -> 3-5"}},
          {"1 O 1", "1 0 1",
           {"identity 0-2 -> 0-2", "replace 2-3 -> 2-3 lookalike.digit r1",
            "identity 3-5 -> 3-5"}},
          // Neighbours are the input's: the 0 to the right of O is a digit.
          {"1O0", "100",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 lookalike.digit r1",
            "identity 2-3 -> 2-3"}},
          // Mask characters count as digits.
          {"*O*", "*0*",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 lookalike.digit r1",
            "identity 2-3 -> 2-3"}},
          {"XlX", "X1X",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 lookalike.digit r1",
            "identity 2-3 -> 2-3"}},
          // A letter that does not qualify comes before one that does.
          {"Oslo 1O1", "Oslo 101",
           {"identity 0-6 -> 0-6", "replace 6-7 -> 6-7 lookalike.digit r1",
            "identity 7-8 -> 7-8"}},
      },
      lookalike::apply);
}

// A letter at an edge of a digit group, next to one of its digits, is read
// whatever stands beyond the group.
TEST(NormalizeLookalike, ReadsLettersAtGroupEdges) {
  ExpectPassCases(
      {
          {"O12", "012", {"replace 0-1 -> 0-1 lookalike.digit r1", "identity 1-3 -> 1-3"}},
          {"12O", "120", {"identity 0-2 -> 0-2", "replace 2-3 -> 2-3 lookalike.digit r1"}},
          {"가O1", "가01",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 lookalike.digit r1",
            "identity 2-3 -> 2-3"}},
          {"O1O-l234", "010-1234",
           {"replace 0-1 -> 0-1 lookalike.digit r1", "identity 1-2 -> 1-2",
            "replace 2-3 -> 2-3 lookalike.digit r1", "identity 3-4 -> 3-4",
            "replace 4-5 -> 4-5 lookalike.digit r1", "identity 5-8 -> 5-8"}},
      },
      lookalike::apply);
}

TEST(NormalizeLookalike, LeavesLettersOutsideNumbersAlone) {
  ExpectPassCases(
      {
          {"", "", {}},
          {"12 O", "12 O", {}},  // only separators up to the end
          {"ABOUT", "ABOUT", {}},
          {"Oslo", "Oslo", {}},
          {"1OO1", "1OO1", {}},  // two letters side by side
          {"1Ol", "1Ol", {}},
          {"1\nO\n1", "1\nO\n1", {}},  // a line break is not a separator
          {"CO2", "CO2", {}},     // a letter in the group that is no digit
          {"lO1 1lO", "lO1 1lO", {}},  // letters side by side at an edge
          {"O", "O", {}},
          {"1/O/1", "1/O/1", {}},
          {"1Ｏ2", "1Ｏ2", {}},  // full-width letters are the fold pass's business
      },
      lookalike::apply);
}

}  // namespace
}  // namespace veltrane
