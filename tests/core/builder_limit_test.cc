// The byte limit of 32-bit offsets: a text that would grow past it is
// refused with an error naming the limit, never mapped with offsets that
// wrapped around.  Tested at small limits, so that no test needs 4 GiB.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "normalize/passes.h"
#include "span/span_map_builder.h"

namespace veltrane {
namespace {

TEST(SpanBuilderLimit, PiecesUpToTheLimitFitAndTheFirstBeyondFails) {
  SpanMapBuilder builder(0, 10);
  builder.keep("abcd");
  builder.numeral("일", "100000", "hangul.unit_reading");  // output 10 bytes: exactly the limit
  EXPECT_FALSE(builder.failure());
  EXPECT_FALSE(builder.check("", ""));
  ASSERT_TRUE(builder.check("x", "x"));
  builder.keep("x");
  ASSERT_TRUE(builder.failure());
  EXPECT_EQ(builder.failure()->kind(), Error::Kind::TextTooLong);
  EXPECT_EQ(builder.failure()->display(),
            "output text would grow to 11 bytes; at most 10 bytes are supported");
  builder.keep("y");  // nothing more is recorded
  EXPECT_EQ(builder.output(), "abcd100000");
  auto finished = std::move(builder).finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), Error::text_too_long(
                                  "output text would grow to 11 bytes; at most 10 bytes are supported"));
}

TEST(SpanBuilderLimit, SourceSideAndTheDefaultLimit) {
  SpanMapBuilder builder(0, 3);
  builder.absorb("abcd", "separator.space", AbsorbClass::Separator);
  ASSERT_TRUE(builder.failure());
  EXPECT_EQ(builder.failure()->display(),
            "source text would grow to 4 bytes; at most 3 bytes are supported");
  // The default limit is 2^32 - 1, and no limit can be set above it.
  EXPECT_EQ(SpanMapBuilder::kMaxBytes, 4294967295u);
  SpanMapBuilder capped(0, std::uint64_t{1} << 40);
  EXPECT_FALSE(capped.check("ab", "ab"));
}

// 일억 (6 bytes) reads as 100000000 (9 bytes): the one pass that lengthens
// text fails at the limit instead of returning a map.
TEST(SpanBuilderLimit, HangulUnitReadingFailsPastTheLimit) {
  const std::string text = "전화 일억 번";  // 17 bytes, 20 once read
  const Config config;
  auto fits = hangul::rewrite(text, config, 20);
  ASSERT_TRUE(fits.ok());
  ASSERT_TRUE(fits.value().has_value());
  EXPECT_EQ(fits.value()->text, "전화 100000000 번");
  auto refused = hangul::rewrite(text, config, 19);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(),
            "output text would grow to 20 bytes; at most 19 bytes are supported");
}

}  // namespace
}  // namespace veltrane
