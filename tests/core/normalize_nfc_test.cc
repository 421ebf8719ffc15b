#include <gtest/gtest.h>

#include "normalize/passes.h"
#include "normalize_test_support.h"

namespace veltrane {
namespace {

using testing::ExpectPassCases;
using testing::PassCase;

// Conjoining jamo used below: L = U+1100.., V = U+1161.., T = U+11A8..
TEST(NormalizeNfc, ComposesConjoiningJamo) {
  ExpectPassCases(
      {
          // L + V -> LV: 2 characters (6 bytes) become one syllable.
          {"\u1100\u1161", "가", {"replace 0-2 -> 0-1 nfc.hangul_jamo r2"}},
          // L + V + T -> LVT.
          {"\u1112\u1161\u11AB", "한", {"replace 0-3 -> 0-1 nfc.hangul_jamo r3"}},
          // A precomposed LV syllable takes a following T.
          {"가\u11A8", "각", {"replace 0-2 -> 0-1 nfc.hangul_jamo r2"}},
          // Each composition is its own segment; unchanged text around them.
          {"a\u1100\u1161\u1100\u1161\u11A8b",
           "a가각b",
           {"identity 0-1 -> 0-1", "replace 1-3 -> 1-2 nfc.hangul_jamo r2",
            "replace 3-6 -> 2-3 nfc.hangul_jamo r3", "identity 6-7 -> 3-4"}},
          // Greedy and not repeated: the second T is left over.
          {"\u1100\u1161\u11A8\u11A8",
           "각\u11A8",
           {"replace 0-3 -> 0-1 nfc.hangul_jamo r3", "identity 3-4 -> 1-2"}},
          // An L followed by an L: only the second one composes.
          {"\u1100\u1100\u1161",
           "\u1100가",
           {"identity 0-1 -> 0-1", "replace 1-3 -> 1-2 nfc.hangul_jamo r2"}},
          // The last and first members of each range still compose.
          {"\u1112\u1175\u11C2", "\uD7A3", {"replace 0-3 -> 0-1 nfc.hangul_jamo r3"}},
      },
      nfc::apply);
}

TEST(NormalizeNfc, LeavesEverythingElseAlone) {
  ExpectPassCases(
      {
          {"", "", {}},
          {"주민번호 880101", "주민번호 880101", {}},
          {"각\u11A8", "각\u11A8", {}},             // a syllable with a final is not extended
          {"\u1161", "\u1161", {}},                 // lone V
          {"\u11A8", "\u11A8", {}},                 // lone T
          {"\u1100a\u1161", "\u1100a\u1161", {}},   // L not followed by V
          {"\u1100", "\u1100", {}},                 // L at the end of the text
          {"ㄱㅏ", "ㄱㅏ", {}},                     // compatibility jamo
          {"\u1113\u1161", "\u1113\u1161", {}},     // old leading consonant
          {"\u1100\u1176", "\u1100\u1176", {}},     // old vowel
          {"가\u11C3", "가\u11C3", {}},             // old trailing consonant
          {"\u1161\u1100", "\u1161\u1100", {}},     // V then L
      },
      nfc::apply);
}

}  // namespace
}  // namespace veltrane
