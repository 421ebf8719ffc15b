#include <gtest/gtest.h>

#include "normalize/passes.h"
#include "normalize_test_support.h"

namespace veltrane {
namespace {

using testing::ExpectPassCases;
using testing::PassCase;

TEST(NormalizeFold, FoldsEachVariantIntoItsOwnSegment) {
  ExpectPassCases(
      {
          {"０１０",
           "010",
           {"replace 0-1 -> 0-1 fold.fullwidth r1", "replace 1-2 -> 1-2 fold.fullwidth r1",
            "replace 2-3 -> 2-3 fold.fullwidth r1"}},
          {"1\u22122",
           "1-2",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 fold.dash r1", "identity 2-3 -> 2-3"}},
          {"가\u3000나",
           "가 나",
           {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 fold.space r1", "identity 2-3 -> 2-3"}},
          // Decimal digits of other scripts, two to four bytes each: Arabic-Indic,
          // Devanagari, Javanese (lead byte 0xEA, like the first syllables),
          // mathematical bold and monospace.
          {"\u0663\u096F\uA9D5\U0001D7CE\U0001D7FF", "39509",
           {"replace 0-1 -> 0-1 fold.digit r1", "replace 1-2 -> 1-2 fold.digit r1",
            "replace 2-3 -> 2-3 fold.digit r1", "replace 3-4 -> 3-4 fold.digit r1",
            "replace 4-5 -> 4-5 fold.digit r1"}},
          // Neighbours of digits that are none: Arabic letters, the syllable 가.
          {"\u065F\u066A\uAC00", "\u065F\u066A\uAC00", {"identity 0-3 -> 0-3"}},
          // Two-byte sources.
          {"\u00A0\u00AD", " -", {"replace 0-1 -> 0-1 fold.space r1",
                                  "replace 1-2 -> 1-2 fold.dash r1"}},
          // Ends of the ranges.
          {"\u2000\u200A\uFF01\uFF5E",
           "  !~",
           {"replace 0-1 -> 0-1 fold.space r1", "replace 1-2 -> 1-2 fold.space r1",
            "replace 2-3 -> 2-3 fold.fullwidth r1", "replace 3-4 -> 3-4 fold.fullwidth r1"}},
          {"\u2010\u2011\u2012\u2013\u2014\u2015\u2043\uFE58\uFE63",
           "---------",
           {"replace 0-1 -> 0-1 fold.dash r1", "replace 1-2 -> 1-2 fold.dash r1",
            "replace 2-3 -> 2-3 fold.dash r1", "replace 3-4 -> 3-4 fold.dash r1",
            "replace 4-5 -> 4-5 fold.dash r1", "replace 5-6 -> 5-6 fold.dash r1",
            "replace 6-7 -> 6-7 fold.dash r1", "replace 7-8 -> 7-8 fold.dash r1",
            "replace 8-9 -> 8-9 fold.dash r1"}},
          {"\u202F\u205F", "  ", {"replace 0-1 -> 0-1 fold.space r1",
                                  "replace 1-2 -> 1-2 fold.space r1"}},
          // A 4-byte character before a fold keeps the offsets right.
          {"😀Ｏ", "😀O", {"identity 0-1 -> 0-1", "replace 1-2 -> 1-2 fold.fullwidth r1"}},
      },
      fold::apply);
}

TEST(NormalizeFold, LeavesOtherCharactersAlone) {
  ExpectPassCases(
      {
          {"", "", {}},
          {"전화 010-1234-5678", "전화 010-1234-5678", {}},
          {"\u200B", "\u200B", {}},                   // zero width space
          {"\uFF00\uFF5F\uFF76", "\uFF00\uFF5F\uFF76", {}},  // around the block, half-width kana
          {"\t\n\r", "\t\n\r", {}},
          {"\u00A1\u2016\u2044\u3001", "\u00A1\u2016\u2044\u3001", {}},  // neighbours of the table
      },
      fold::apply);
}

}  // namespace
}  // namespace veltrane
