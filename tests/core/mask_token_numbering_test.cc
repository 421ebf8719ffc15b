// Token numbering that continues a restore map across calls.
#include <gtest/gtest.h>

#include <string>

#include "mask/mask.h"
#include "mask/token_numbering.h"

namespace veltrane {
namespace {

TEST(TokenNumbering, FreshNumbersEveryOccurrence) {
  // The text holds no opening, so the prefix is PII; fresh gives each call a new token even for
  // the same kind and value.
  TokenNumbering tokens = TokenNumbering::fresh(RestoreMap::for_text("no tokens here"));
  EXPECT_EQ(tokens.token_for(EntityKind::Phone, "010"), "[[PII:0]]");
  EXPECT_EQ(tokens.token_for(EntityKind::Phone, "010"), "[[PII:1]]");
  EXPECT_EQ(std::move(tokens).take().size(), 2u);
}

TEST(TokenNumbering, ContinuingReusesEqualValuesAndNumbersNewOnesAfter) {
  RestoreMap start("P", {{"[[P:0]]", "a@example.com", EntityKind::Email},
                         {"[[P:1]]", "010", EntityKind::Phone},
                         {"[[P:2]]", "010", EntityKind::Phone}});
  // continuing starts from a copy of the map's entries and reuses a token when both kind and value
  // match.
  TokenNumbering tokens = TokenNumbering::continuing(start);
  EXPECT_EQ(tokens.token_for(EntityKind::Phone, "010"), "[[P:1]]");  // the first entry wins
  // The same value under another kind is a new entry, numbered after the three existing ones as 3.
  EXPECT_EQ(tokens.token_for(EntityKind::Email, "010"), "[[P:3]]");  // another entity
  EXPECT_EQ(tokens.token_for(EntityKind::Email, "010"), "[[P:3]]");
  EXPECT_EQ(tokens.token_for(EntityKind::Email, "a@example.com"), "[[P:0]]");
  // A moved numbering keeps its index over its own map.
  TokenNumbering moved(std::move(tokens));
  for (int i = 0; i < 100; ++i) moved.token_for(EntityKind::Phone, "n" + std::to_string(i));
  // The 100 new values take 4 to 103, so n7 gets 11; the map holds 4 + 100 = 104 entries.
  EXPECT_EQ(moved.token_for(EntityKind::Phone, "n7"), "[[P:11]]");
  EXPECT_EQ(moved.map().size(), 104u);
}

TEST(TokenNumbering, OpeningIsFoundOnlyWithItsColon) {
  EXPECT_TRUE(holds_token_opening("x [[PII:3]]", "PII"));
  // Neither [[PII0: nor a trailing [[PII without its colon is the opening of PII.
  EXPECT_FALSE(holds_token_opening("x [[PII0:3]] [[PII", "PII"));
}

TEST(TokenNumbering, MaskContinuingExtendsTheGivenMap) {
  PolicySet tokenize(Policy::tokenize());
  Result<MaskOutput> first = mask("연락처 010-1234-5678", Config(), tokenize);
  ASSERT_TRUE(first.ok());
  // A map from mask carries a hash of its masked text.
  ASSERT_TRUE(first.value().restore->masked_sha256().has_value());
  Result<std::optional<MaskOutput>> second =
      mask_continuing("다시 010-1234-5678, 전화 010-2345-6789", Config(), tokenize,
                      *first.value().restore);
  ASSERT_TRUE(second.ok() && second.value().has_value());
  const MaskOutput& out = *second.value();
  EXPECT_EQ(out.text, "다시 [[PII:0]], 전화 [[PII:1]]");
  EXPECT_FALSE(out.restore->masked_sha256().has_value());  // the run's map, not one text's
  // The continued map holds the first run's entries too, so it restores both outputs joined
  // together.
  Result<std::string> back = unmask(first.value().text + out.text, *out.restore);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), "연락처 010-1234-5678다시 010-1234-5678, 전화 010-2345-6789");
}

TEST(TokenNumbering, MaskContinuingRefusesAnOpeningInTheTextOrInAReplacement) {
  const RestoreMap start("PII", {});
  PolicySet tokenize(Policy::tokenize());
  Result<std::optional<MaskOutput>> in_text =
      mask_continuing("보기 [[PII:0]] 010-1234-5678", Config(), tokenize, start);
  ASSERT_TRUE(in_text.ok());
  // When the text already holds the opening [[PII:, mask_continuing succeeds but returns no
  // output, since a later unmask could not tell that text from the map's own tokens.
  EXPECT_FALSE(in_text.value().has_value());
  // Emails are replaced with the fixed text [[PII:, which is itself the opening of the map's
  // prefix.
  PolicySet fixed = PolicySet(Policy::tokenize()).with(EntityKind::Email, Policy::redact_fixed("[[PII:"));
  Result<std::optional<MaskOutput>> in_replacement =
      mask_continuing("메일 user@example.com 전화 010-1234-5678", Config(), fixed, start);
  ASSERT_TRUE(in_replacement.ok());
  EXPECT_FALSE(in_replacement.value().has_value());
}

}  // namespace
}  // namespace veltrane
