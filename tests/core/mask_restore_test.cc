/*
 * Tests choosing a RestoreMap prefix and restoring masked text. for_text tries PII, then PII0,
 * PII1 and so on, and keeps the first whose opening [[prefix: does not occur in the text. push
 * appends an entry and returns [[prefix:n]], where n is the entry's position. unmask replaces each
 * [[prefix:n]] with the original of entry n and leaves all other text alone. It fails with a
 * RestoreToken error at the first token that is unclosed, not a number, or beyond the map.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mask/restore.h"

namespace veltrane {
namespace {

TEST(MaskRestorePrefix, PicksFirstCandidateAbsentFromText) {
  struct Case {
    std::string text;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"", "PII"},
      {"연락처 [[PII]] 와 [PII:0] 와 [[PII 0:", "PII"},
      {"이미 [[PII:0]] 토큰이 있다", "PII0"},
      {"[[PII:1]] [[PII0:2]]", "PII1"},
      {"[[PII0:", "PII"},  // PII itself is free
      {"[[PII:[[PII0:[[PII1:[[PII2:", "PII3"},
      {"[[PII2:[[PII:[[PII0:", "PII1"},
      // Only the exact spelling blocks: PII00 and PII01 are not candidates.
      {"[[PII:[[PII00:[[PII01:", "PII0"},
      {"[[[PII:x", "PII0"},
      // A digit run too long for any candidate blocks nothing.
      {"[[PII:[[PII99999999999999999999:", "PII0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RestoreMap::for_text(c.text).prefix(), c.prefix) << c.text;
    // for_text only chooses the prefix; the map it returns has no entries.
    EXPECT_TRUE(RestoreMap::for_text(c.text).empty());
  }
}

TEST(MaskRestorePrefix, CrowdedTextStaysFree) {
  std::string text = "[[PII:";
  // The openings of PII and PII0 through PII4999 block 5001 candidates, so the first free one is
  // PII5000.
  for (int k = 0; k < 5000; ++k) text += "[[PII" + std::to_string(k) + ":";
  EXPECT_EQ(RestoreMap::for_text(text).prefix(), "PII5000");
}

TEST(MaskRestore, PushNumbersTokensInOrder) {
  RestoreMap map = RestoreMap::for_text("[[PII:");
  EXPECT_EQ(map.push(EntityKind::Phone, "010-1234-5678"), "[[PII0:0]]");
  EXPECT_EQ(map.push(EntityKind::Email, "a@b.kr"), "[[PII0:1]]");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.entries()[1], (RestoreEntry{"[[PII0:1]]", "a@b.kr", EntityKind::Email}));
}

// A default map with prefix PII holding phone, resident and email as entries 0, 1 and 2, shared by
// the unmask tests.
RestoreMap three_entries() {
  RestoreMap map;
  map.push(EntityKind::Phone, "010-1234-5678");
  map.push(EntityKind::Resident, "900101-1234567");
  map.push(EntityKind::Email, "홍길동@example.kr");
  return map;
}

TEST(MaskUnmask, RestoresEveryTokenOfThePrefix) {
  const RestoreMap map = three_entries();
  struct Case {
    std::string masked;
    std::string restored;
  };
  // +1 and 01 both restore entry 1, so a leading plus and leading zeros are accepted; a repeated
  // token is restored at each occurrence.
  const std::vector<Case> cases = {
      {"전화 [[PII:0]], 주민 [[PII:1]]; 메일 [[PII:2]]",
       "전화 010-1234-5678, 주민 900101-1234567; 메일 홍길동@example.kr"},
      {"[[PII:+1]]", "900101-1234567"},
      {"[[PII:01]]", "900101-1234567"},
      {"[[PII:2]][[PII:2]]", "홍길동@example.kr홍길동@example.kr"},
      // Other prefixes, near misses and stray brackets are text.
      {"[[PII3:0]] [[pii:0]] [PII:0] ]] [[", "[[PII3:0]] [[pii:0]] [PII:0] ]] [["},
      {"토큰 없음", "토큰 없음"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const Result<std::string> restored = unmask(c.masked, map);
    ASSERT_TRUE(restored.ok()) << c.masked << ": " << restored.error().display();
    EXPECT_EQ(restored.value(), c.restored);
  }
  // An empty map still has the prefix PII, so [[X:0]] is not a token and the text comes back
  // unchanged.
  const Result<std::string> with_empty_map = unmask("그대로 [[X:0]]", RestoreMap());
  ASSERT_TRUE(with_empty_map.ok());
  EXPECT_EQ(with_empty_map.value(), "그대로 [[X:0]]");
}

TEST(MaskUnmask, FailsOnTheFirstBadToken) {
  const RestoreMap map = three_entries();
  struct Case {
    std::string masked;
    std::string message;
  };
  // The number runs to the first ]] and must be digits with an optional leading plus: 1]x, -1 and
  // a leading space are rejected whole. 18446744073709551615 parses and is reported as out of
  // range, while one more overflows and is reported as not a number.
  const std::vector<Case> cases = {
      {"앞 [[PII:0]] 뒤 [[PII:1", "[[PII:...  에 닫는 괄호가 없다"},
      {"[[PII:99]]", "표에 없는 토큰 번호 99"},
      {"[[PII:3]]", "표에 없는 토큰 번호 3"},
      {"[[PII:007]]", "표에 없는 토큰 번호 7"},
      {"[[PII:18446744073709551615]]", "표에 없는 토큰 번호 18446744073709551615"},
      {"[[PII:x]]", "토큰 번호가 숫자가 아니다: 'x'"},
      {"[[PII:]]", "토큰 번호가 숫자가 아니다: ''"},
      {"[[PII:+]]", "토큰 번호가 숫자가 아니다: '+'"},
      {"[[PII:-1]]", "토큰 번호가 숫자가 아니다: '-1'"},
      {"[[PII: 1]]", "토큰 번호가 숫자가 아니다: ' 1'"},
      {"[[PII:1]x]]", "토큰 번호가 숫자가 아니다: '1]x'"},
      {"[[PII:18446744073709551616]]", "토큰 번호가 숫자가 아니다: '18446744073709551616'"},
      // The first bad token wins even when a later one is bad too.
      {"[[PII:y]] [[PII:9]]", "토큰 번호가 숫자가 아니다: 'y'"},
  };
  for (const Case& c : cases) {
    const Result<std::string> restored = unmask(c.masked, map);
    ASSERT_FALSE(restored.ok()) << c.masked;
    EXPECT_EQ(restored.error().kind(), Error::Kind::RestoreToken);
    EXPECT_EQ(restored.error().message(), c.message);
  }
  // display() puts restore token error: before the message.
  EXPECT_EQ(unmask("[[PII:4]]", map).error().display(),
            "restore token error: 표에 없는 토큰 번호 4");
}

TEST(MaskUnmask, UsesTheMapPrefixAndPositionsOnly) {
  // A map read from elsewhere: stored tokens and kinds are not consulted.
  const RestoreMap map("KEY", {{"[[other:5]]", "첫째", EntityKind::Phone},
                               {"anything", "둘째", EntityKind::Passport}});
  // [[KEY:1]] picks the second entry by position, and [[PII:0]] stays as text because this map's
  // prefix is KEY.
  const Result<std::string> restored = unmask("[[KEY:1]]-[[KEY:0]]-[[PII:0]]", map);
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "둘째-첫째-[[PII:0]]");
  // An unclosed token is an error whose message names the map's prefix.
  EXPECT_EQ(unmask("[[KEY:0", map).error().message(), "[[KEY:...  에 닫는 괄호가 없다");
}

}  // namespace
}  // namespace veltrane
