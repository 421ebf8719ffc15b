// Cue words around a span, their distances and decayed weights.
#include "detect/context.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// The span of the first occurrence of `needle` in `text`.
Span span_of(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string_view::npos) << needle;
  const std::uint32_t char_start = count_chars(text.substr(0, at));
  return Span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + needle.size()),
              char_start, char_start + count_chars(needle)};
}

std::vector<ContextHit> hits_near(std::string_view text, std::string_view needle,
                                  std::uint32_t window, CueTable cues) {
  return context::find(text, span_of(text, needle), window, cues);
}

const CueTable kResident = cue_table(EntityKind::Resident);

TEST(DetectContext, CueBeforeTheSpanCountsItsOwnLength) {
  EXPECT_EQ(hits_near("주민번호 8801011234568", "8801011234568", 24, kResident),
            (std::vector<ContextHit>{{"주민번호", 5, 0.61538464f}}));
}

TEST(DetectContext, CueAfterTheSpanCountsTheGapOnly) {
  EXPECT_EQ(hits_near("8801011234568 주민번호", "8801011234568", 24, kResident),
            (std::vector<ContextHit>{{"주민번호", 1, 0.8888889f}}));
  EXPECT_EQ(hits_near("8801011234568주민번호", "8801011234568", 24, kResident),
            (std::vector<ContextHit>{{"주민번호", 0, 1.0f}}));
}

TEST(DetectContext, NestedCuesEachGiveAHitOrderedByWeight) {
  EXPECT_EQ(hits_near("주민등록번호: 8801011234568", "8801011234568", 24, kResident),
            (std::vector<ContextHit>{{"주민등록번호", 8, 0.5f}, {"주민등록", 8, 0.4f}}));
}

TEST(DetectContext, CueOnBothSidesTakesTheNearerOne) {
  EXPECT_EQ(hits_near("주민번호 ab 8801011234568 주민번호", "8801011234568", 24, kResident),
            (std::vector<ContextHit>{{"주민번호", 1, 0.8888889f}}));
  EXPECT_EQ(hits_near("주민번호 8801011234568 ab 주민번호", "8801011234568", 24, kResident),
            (std::vector<ContextHit>{{"주민번호", 4, 1.0f / 1.5f}}));
}

TEST(DetectContext, CueMustLieWhollyInsideTheWindow) {
  // "주민번호 ab " is eight characters before the span.
  const std::string_view left = "주민번호 ab 8801011234568";
  EXPECT_EQ(hits_near(left, "8801011234568", 8, kResident).size(), 1u);
  EXPECT_TRUE(hits_near(left, "8801011234568", 7, kResident).empty());
  // " 주민번호" is five characters after the span.
  const std::string_view right = "8801011234568 주민번호";
  EXPECT_EQ(hits_near(right, "8801011234568", 5, kResident).size(), 1u);
  EXPECT_TRUE(hits_near(right, "8801011234568", 4, kResident).empty());
}

TEST(DetectContext, WindowZeroStillLooksOneCharacterLeft) {
  const std::array<Cue, 1> one_char = {{{"가", 1.0f}}};
  EXPECT_EQ(hits_near("가1234", "1234", 0, one_char),
            (std::vector<ContextHit>{{"가", 1, 0.8888889f}}));
  EXPECT_TRUE(hits_near("1234가", "1234", 0, one_char).empty());
  EXPECT_TRUE(hits_near("주민번호8801011234568", "8801011234568", 0, kResident).empty());
}

TEST(DetectContext, LastOccurrenceOnTheLeftFirstOnTheRight) {
  const std::array<Cue, 1> cue = {{{"ab", 1.0f}}};
  // Left occurrences at distances 11, 8 and 3: the last (nearest) wins.
  EXPECT_EQ(hits_near("ab ab 가 ab 12", "12", 24, cue).front().distance, 3u);
  // Right occurrences at distances 2 and 5: the first wins.
  EXPECT_EQ(hits_near("12 가ab ab", "12", 24, cue).front().distance, 2u);
}

TEST(DetectContext, EqualWeightsAreOrderedByWord) {
  // 나 at distance 0 with weight 1/1.125 equals 가 at distance 1 with
  // weight 1: the table order is overridden by the byte order of the words.
  const float decayed = 1.0f / 1.125f;
  const std::array<Cue, 2> table = {{{"나", decayed}, {"가", 1.0f}}};
  EXPECT_EQ(hits_near("가12나", "12", 24, table),
            (std::vector<ContextHit>{{"가", 1, decayed}, {"나", 0, decayed}}));
}

TEST(DetectContext, NanWeightsCompareAsEqual) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<Cue, 2> table = {{{"나", nan}, {"가", 0.5f}}};
  const std::vector<ContextHit> hits = hits_near("가12나", "12", 24, table);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].cue, "가");
  EXPECT_EQ(hits[1].cue, "나");
  EXPECT_TRUE(std::isnan(hits[1].weight));
  EXPECT_TRUE(std::isnan(context::weight_sum(hits)));
}

TEST(DetectContext, BusinessWordsAndEmptyTables) {
  const std::vector<ContextHit> veto =
      hits_near("주문번호 8801011234568", "8801011234568", 24, business_cues());
  EXPECT_EQ(veto, (std::vector<ContextHit>{{"주문번호", 5, 0.61538464f}}));
  EXPECT_TRUE(hits_near("이메일 a@b.co", "a@b.co", 24, cue_table(EntityKind::Email)).empty());
}

TEST(DetectContext, WeightSumIsCappedAtOneAndAHalf) {
  EXPECT_EQ(context::weight_sum({}), 0.0f);
  EXPECT_EQ(context::weight_sum({{"a", 0, 0.5f}, {"b", 0, 0.25f}}), 0.75f);
  EXPECT_EQ(context::weight_sum({{"a", 0, 1.0f}, {"b", 0, 1.0f}}), 1.5f);
}

TEST(DetectContext, TablesHaveTheirSizesAndLeadingWords) {
  struct Expected {
    EntityKind kind;
    std::size_t size;
    std::string_view first;
  };
  const Expected table[] = {
      {EntityKind::Resident, 5, "주민등록번호"},
      {EntityKind::ForeignerRegistration, 4, "외국인등록번호"},
      {EntityKind::BusinessRegistration, 6, "사업자등록번호"},
      {EntityKind::CreditCard, 7, "카드번호"},
      {EntityKind::BankAccount, 8, "계좌번호"},
      {EntityKind::Phone, 8, "전화번호"},
      {EntityKind::DriverLicense, 4, "운전면허번호"},
      {EntityKind::BirthDate, 5, "생년월일"},
      {EntityKind::Passport, 2, "여권번호"},
  };
  for (const Expected& e : table) {
    const CueTable cues = cue_table(e.kind);
    ASSERT_EQ(cues.size(), e.size) << e.first;
    EXPECT_EQ(cues.front().word, e.first);
  }
  EXPECT_TRUE(cue_table(EntityKind::Email).empty());
  ASSERT_EQ(business_cues().size(), 25u);
  EXPECT_EQ(business_cues()[21].word, "ARS");
  EXPECT_EQ(business_cues()[21].weight, 0.8f);
  EXPECT_EQ(business_cues().back().word, "고시");
}

// The sweep over long well-formed texts, where each window's right end is
// found by walking on from the previous one and old occurrences are dropped:
// it gives what the search of each span alone gives, for windows far
// smaller and far larger than the text, and for spans whose ends go back.
TEST(DetectContextSweep, LongTextsAgreeWithTheSearchOfEachSpan) {
  const std::vector<std::string> pieces = {"전화", "연락처 ", "주민번호", "계좌", "주문번호",
                                           "가나다 ", "a", "  ", "é", "𝟘"};
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    std::vector<Span> spans;
    const int count = 50 + static_cast<int>(rng() % 1500);
    for (int k = 0; k < count; ++k) {
      text += pieces[rng() % pieces.size()];
      if (rng() % 3 == 0) {
        const std::uint32_t start = static_cast<std::uint32_t>(text.size());
        const std::uint32_t chars = count_chars(text);
        text += "01012345678";
        spans.push_back(Span{start, start + 11, chars, chars + 11});
      }
    }
    // Spans with equal starts and an end that goes back.
    if (spans.size() > 2) {
      Span shorter = spans[1];
      shorter.byte_end -= 5;
      shorter.char_end -= 5;
      spans.insert(spans.begin() + 2, shorter);
    }
    for (const std::uint32_t window : {0u, 1u, 5u, 24u, 300u, 100000u}) {
      context::Sweep sweep(text, window);
      for (const Span& span : spans) {
        const context::Surroundings swept = sweep.around(span);
        const context::Surroundings alone(text, span, window);
        for (const CueTable cues : {kResident, cue_table(EntityKind::Phone),
                                    cue_table(EntityKind::BankAccount), business_cues()}) {
          ASSERT_EQ(swept.hits(cues), alone.hits(cues)) << "window " << window;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
