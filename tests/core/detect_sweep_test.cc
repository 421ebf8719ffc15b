// The incremental context search (context::Sweep) against the search of one
// span at a time (context::Surroundings), over random texts whose cue words
// stand close together, far apart, cut in half or among broken UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "detect/context.h"
#include "detect/scanner.h"

namespace veltrane {
namespace {

std::string random_text(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "주민번호", "주민등록번호", "전화번호", "전화", "계좌", "주문번호", "ARS", "AR",
      "여권번호", "생년월일", "사업자", "12", "0101234567", "8801011234568", "M12345678",
      " ", "  ", "가", "나다", "a", "\xea", "\xeb\xb0", "\x80", "\xff", "\xed\x9e\xa3",
      "주", "민번호"};
  std::string text;
  const int count = static_cast<int>(rng() % 40);
  for (int k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
  return text;
}

std::vector<CueTable> all_tables() {
  std::vector<CueTable> tables = {business_cues()};
  for (EntityKind kind : kAllEntities) tables.push_back(cue_table(kind));
  return tables;
}

TEST(DetectSweep, AgreesWithTheSearchOfEachSpan) {
  std::mt19937 rng(5);
  const std::uint32_t windows[] = {0, 1, 2, 3, 7, 24, 100, 4000000000u};
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng);
    // The scanners' spans carry the character offsets Sweep relies on.
    const std::vector<Span> spans = scanner::digit_runs(text);
    for (const std::uint32_t window : windows) {
      context::Sweep sweep(text, window);
      for (const Span& span : spans) {
        const context::Surroundings swept = sweep.around(span);
        const context::Surroundings alone(text, span, window);
        for (const CueTable cues : all_tables()) {
          ASSERT_EQ(swept.hits(cues), alone.hits(cues)) << text << " window " << window;
          ASSERT_EQ(swept.weight(cues), alone.weight(cues));
          ASSERT_EQ(alone.hits(cues), context::find(text, span, window, cues));
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane
