// Written groups recovered from the span map, and layouts read from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/layout.h"
#include "detect/scanner.h"
#include "detect/written_groups.h"
#include "normalize/normalize.h"

namespace veltrane {
namespace {

// The groups of every digit run of the normalized `text`, as "a|b|c".
std::vector<std::string> groups_of(std::string_view text) {
  // Each test text must normalize. The EXPECT reports a failure, and value() is still read below.
  auto normalized = normalize(text, Config{});
  EXPECT_TRUE(normalized);
  const Normalized& result = normalized.value();
  // The reader recovers groups from the span map, which links normalized text back to the source,
  // so it sees separators the normalized text has dropped.
  WrittenGroupReader reader(result.map);
  std::vector<WrittenGroup> groups;
  std::vector<std::string> out;
  for (const Span& run : scanner::digit_runs(result.text)) {
    // The same groups vector is passed for every run.
    reader.groups(run, groups);
    std::string joined;
    for (const WrittenGroup& group : groups) {
      if (!joined.empty()) joined += "|";
      // group.start and size() are byte positions in the normalized text, so each piece is cut
      // from it directly.
      joined += result.text.substr(group.start, group.size());
    }
    out.push_back(joined);
  }
  return out;
}

TEST(WrittenGroups, AreThePiecesBetweenAbsorbedSeparators) {
  // The whole line normalizes into one digit run. The hyphen, the comma and the spaced hyphen are
  // absorbed, and each one ends a group.
  EXPECT_EQ(groups_of("900101-1234568,010 - 1234 5678"),
            (std::vector<std::string>{"900101|1234568|010|1234|5678"}));
  // " / " keeps the numbers as two runs, and the dot splits the second run into two groups.
  EXPECT_EQ(groups_of("12345678 / 010.1234"), (std::vector<std::string>{"12345678", "010|1234"}));
  // Folded, converted and look-alike characters stay inside their group.
  EXPECT_EQ(groups_of("０１０－공일이삼 O1O\u200B5678"),
            (std::vector<std::string>{"010|0123|010|5678"}));
  // No digit run means no line at all, not an empty one.
  EXPECT_EQ(groups_of("가나다"), (std::vector<std::string>{}));
}

// The layout of `written`, normalized as one run.
std::optional<Layout> layout_written(std::string_view written) {
  // The text given must normalize and hold at least one digit run, since value() and front() are
  // read without a check.
  auto normalized = normalize(written, Config{});
  const Normalized& result = normalized.value();
  WrittenGroupReader reader(result.map);
  std::vector<WrittenGroup> groups;
  reader.groups(scanner::digit_runs(result.text).front(), groups);
  // The layout is decided from the normalized text and the sizes of the groups of its first run.
  return layout_of(result.text, groups);
}

TEST(Layout, IsReadFromGroupSizesAndPrefixes) {
  // Group sizes 6-7 read as Resident, 3-2-5 as Business, 4-4-4-4 as Card and 2-2-6-2 as License.
  // The phone layouts also depend on the leading group's digits.
  EXPECT_EQ(layout_written("760413-5212134"), Layout::Resident);
  EXPECT_EQ(layout_written("123-45-67890"), Layout::Business);
  EXPECT_EQ(layout_written("5555 5555 5555 4444"), Layout::Card);
  EXPECT_EQ(layout_written("11-22-333333-44"), Layout::License);
  EXPECT_EQ(layout_written("02-9991-2345"), Layout::Phone);
  EXPECT_EQ(layout_written("031-999-2345"), Layout::Phone);
  EXPECT_EQ(layout_written("0504-1234-5678"), Layout::Phone);
  EXPECT_EQ(layout_written("050-41783-9291"), Layout::Phone);
  EXPECT_EQ(layout_written("1588-1234"), Layout::Phone);
  // No layout: an unknown prefix, other sizes, no separators.
  EXPECT_EQ(layout_written("09-9991-2345"), std::nullopt);
  EXPECT_EQ(layout_written("7604135-212134"), std::nullopt);
  EXPECT_EQ(layout_written("7604135212134"), std::nullopt);
  // The 4-2-2 shape of a written date matches no layout.
  EXPECT_EQ(layout_written("2024-12-01"), std::nullopt);
  // A Resident layout also fits a foreigner registration, while a Phone layout does not fit a
  // business number.
  EXPECT_TRUE(layout_matches(Layout::Resident, EntityKind::ForeignerRegistration));
  EXPECT_FALSE(layout_matches(Layout::Phone, EntityKind::BusinessRegistration));
}

}  // namespace
}  // namespace veltrane
