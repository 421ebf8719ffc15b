/*
 * Checks each Policy rule through a parameterized table of entity, value and expected replacement,
 * then the hash rule that cuts an HMAC-SHA-256 hex digest to a requested length. The HMAC itself
 * is checked against fixed known answers and the long-key rule, and one hash policy is shared by
 * several threads, each working on its own copy. The last tests cover the kind names and how a
 * PolicySet answers policy_for from its default policy plus an ordered list of per-kind overrides.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mask/policy.h"

namespace veltrane {
namespace {

// Passed as prefix, suffix or hash length to show that the largest counts neither wrap around nor
// fail.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// One table row per rule: the policy, the entity and value it replaces, and the text expected
// back.
struct ReplacementCase {
  const char* name;
  Policy policy;
  EntityKind entity;
  std::string value;
  std::string expected;
};

// gtest finds this printer through argument lookup, so a failing row is reported by its name.
void PrintTo(const ReplacementCase& c, std::ostream* os) { *os << c.name; }

class MaskReplacement : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(MaskReplacement, GivesExpectedText) {
  const ReplacementCase& c = GetParam();
  // Label and code rules depend only on the entity; fill and partial rules depend on the value's
  // length counted in characters, not bytes.
  EXPECT_EQ(c.policy.replacement(c.entity, c.value), c.expected);
}

// partial(p, s, c) keeps the first p and last s characters and fills the rest with c. Once p + s
// reaches the length, the whole value is filled, so (2, 2) turns "abcd" into "****" and (kMax, 2)
// turns "abcdef" into "******". The last argument names each instance after its row, so the row
// names must stay unique.
INSTANTIATE_TEST_SUITE_P(
    MaskRules, MaskReplacement,
    ::testing::Values(
        ReplacementCase{"label", Policy::redact_label(), EntityKind::Resident, "900101-1234567",
                        "[주민등록번호]"},
        ReplacementCase{"label_email", Policy::redact_label(), EntityKind::Email, "a@b.kr",
                        "[이메일]"},
        ReplacementCase{"code", Policy::redact_code(), EntityKind::CreditCard, "4111",
                        "[CREDIT_CARD]"},
        ReplacementCase{"label_ignores_empty_value", Policy::redact_label(), EntityKind::Phone, "",
                        "[전화번호]"},
        // 14 characters including the hyphen.
        ReplacementCase{"fill_ascii", Policy::redact_fill(U'*'), EntityKind::Resident,
                        "900101-1234567", "**************"},
        // Three syllables are nine bytes but three characters.
        ReplacementCase{"fill_counts_characters", Policy::redact_fill(U'*'), EntityKind::Phone,
                        "공일공", "***"},
        ReplacementCase{"fill_multibyte", Policy::redact_fill(U'●'), EntityKind::Phone, "010",
                        "●●●"},
        ReplacementCase{"fill_empty", Policy::redact_fill(U'*'), EntityKind::Phone, "", ""},
        ReplacementCase{"fixed", Policy::redact_fixed("<비공개>"), EntityKind::Phone,
                        "010-1234-5678", "<비공개>"},
        ReplacementCase{"fixed_empty_deletes", Policy::redact_fixed(""), EntityKind::Phone,
                        "010-1234-5678", ""},
        ReplacementCase{"fixed_empty_on_empty", Policy::redact_fixed(""), EntityKind::Phone, "",
                        ""},
        ReplacementCase{"partial", Policy::partial(3, 4, U'*'), EntityKind::Phone,
                        "010-1234-5678", "010******5678"},
        ReplacementCase{"partial_hangul", Policy::partial(1, 1, U'○'), EntityKind::Phone,
                        "공일공일", "공○○일"},
        ReplacementCase{"partial_one_hidden", Policy::partial(2, 1, U'*'), EntityKind::Phone,
                        "abcd", "ab*d"},
        ReplacementCase{"partial_sum_equals_length", Policy::partial(2, 2, U'*'),
                        EntityKind::Phone, "abcd", "****"},
        ReplacementCase{"partial_sum_exceeds_length", Policy::partial(3, 3, U'#'),
                        EntityKind::Phone, "공일공", "###"},
        ReplacementCase{"partial_nothing_kept", Policy::partial(0, 0, U'*'), EntityKind::Phone,
                        "abcd", "****"},
        ReplacementCase{"partial_prefix_only", Policy::partial(2, 0, U'*'), EntityKind::Phone,
                        "abcd", "ab**"},
        ReplacementCase{"partial_suffix_only", Policy::partial(0, 3, U'*'), EntityKind::Phone,
                        "abcd", "*bcd"},
        ReplacementCase{"partial_empty", Policy::partial(1, 1, U'*'), EntityKind::Phone, "", ""},
        // p + s would wrap to a small number in 64 bits.
        ReplacementCase{"partial_max_prefix", Policy::partial(kMax, 2, U'*'), EntityKind::Phone,
                        "abcdef", "******"},
        ReplacementCase{"partial_max_suffix", Policy::partial(2, kMax, U'*'), EntityKind::Phone,
                        "abcdef", "******"},
        ReplacementCase{"partial_max_both", Policy::partial(kMax, kMax, U'*'), EntityKind::Phone,
                        "abcdef", "******"},
        // A fill outside the Unicode scalar values has no UTF-8 form.
        ReplacementCase{"fill_surrogate_replaced", Policy::redact_fill(char32_t{0xD800}),
                        EntityKind::Phone, "ab", "\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

// HMAC-SHA-256 of "010-1234-5678" under the key "k".
constexpr std::string_view kPhoneDigest =
    "41c42e11a8e60df480af73a9cf54d474aecef303c15dd27138cb2b66b855a675";

// A hash token is "[", the upper-case kind, ":", then the first length hex characters and "]".
// Length 0 gives no hex, and any length over 64 keeps the whole digest. Length 12 gives 7 + 12 + 1
// = 20 characters.
TEST(MaskHash, CutsHexToRequestedLength) {
  struct Case {
    std::uint64_t length;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "[PHONE:]"},
      {5, "[PHONE:" + std::string(kPhoneDigest.substr(0, 5)) + "]"},
      {12, "[PHONE:" + std::string(kPhoneDigest.substr(0, 12)) + "]"},
      {64, "[PHONE:" + std::string(kPhoneDigest) + "]"},
      {100, "[PHONE:" + std::string(kPhoneDigest) + "]"},
      {kMax, "[PHONE:" + std::string(kPhoneDigest) + "]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Policy::hash("k", c.length).replacement(EntityKind::Phone, "010-1234-5678"),
              c.expected)
        << "length " << c.length;
  }
  // The default length gives a 20-character token for a phone number.
  EXPECT_EQ(Policy::hash("k", 12).replacement(EntityKind::Phone, "010-1234-5678").size(), 20u);
}

// The hex depends only on the key and the value's bytes, while the name in front comes from the
// kind.
TEST(MaskHash, MacCoversOnlyTheValueBytes) {
  // Hangul values are hashed as their UTF-8 bytes.
  EXPECT_EQ(Policy::hash("k", 64).replacement(EntityKind::Passport, "홍길동"),
            "[PASSPORT:de1c3a34a57bb76264e47074f10be967991d51be668d180857a46e0935567764]");
  // The kind is not part of the MAC: same digits, same hex, other name.
  const std::string as_phone = Policy::hash("k", 16).replacement(EntityKind::Phone, "0101234");
  const std::string as_account =
      Policy::hash("k", 16).replacement(EntityKind::BankAccount, "0101234");
  // Comparing from the colon onward covers the hex and the closing bracket and drops the differing
  // names.
  EXPECT_EQ(as_phone.substr(as_phone.find(':')), as_account.substr(as_account.find(':')));
  // Changing the key changes the token for the same value.
  EXPECT_NE(Policy::hash("k1", 64).replacement(EntityKind::Phone, "0101234"),
            Policy::hash("k2", 64).replacement(EntityKind::Phone, "0101234"));
}

TEST(MaskHash, OnePolicyServesManyThreadsAtOnce) {
  // The key is prepared once, when the policy is made; every copy and every
  // thread shares it and only copies its keyed state.
  const Policy policy = Policy::hash("shared key", 64);
  std::vector<std::string> values;
  for (int i = 0; i < 400; ++i) values.push_back("user" + std::to_string(i) + "@example.com");
  std::vector<std::string> expected;
  for (const std::string& value : values) {
    expected.push_back(hmac_sha256_hex("shared key", value, 64));
  }
  // Four threads each copy the shared policy and hash all 400 values. t is captured by value, so
  // each thread writes only its own got[t].
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      const Policy copy = policy;
      for (const std::string& value : values) {
        got[t].push_back(copy.replacement(EntityKind::Email, value));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read only after every thread has joined, and each result must equal the digest computed
  // directly.
  for (const auto& replacements : got) {
    ASSERT_EQ(replacements.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(replacements[i], "[EMAIL:" + expected[i] + "]");
    }
  }
}

// Known-answer checks at full length: an empty key and message, a 20-byte key, a short text key,
// and a key longer than the 64-byte block.
TEST(MaskHmac, MatchesPublishedVectors) {
  struct Vector {
    std::string key;
    std::string message;
    const char* digest;
  };
  const std::vector<Vector> vectors = {
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the 64-byte block.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(hmac_sha256_hex(v.key, v.message, 64), v.digest) << v.message;
  }
}

// A key longer than the 64-byte block is first replaced by its SHA-256 digest, so the digest used
// as a key must give the same MAC.
TEST(MaskHmac, LongKeyEqualsItsDigestAsKey) {
  const std::string long_key(65, 'K');
  // SHA-256 of 65 bytes of 'K', used as the key.
  const std::string digest_hex = "504556528a029b08c9e5532be89c119d2f93340bd982c464d5a871610c7565b2";
  std::string digest_key;
  // Turns each pair of hex characters into one raw key byte.
  for (std::size_t i = 0; i < digest_hex.size(); i += 2) {
    digest_key += static_cast<char>(std::stoi(digest_hex.substr(i, 2), nullptr, 16));
  }
  EXPECT_EQ(hmac_sha256_hex(long_key, "900101-1234567", 64),
            hmac_sha256_hex(digest_key, "900101-1234567", 64));
  // A key of exactly one block is used as it stands.
  EXPECT_NE(hmac_sha256_hex(std::string(64, 'K'), "900101-1234567", 64),
            hmac_sha256_hex(long_key, "900101-1234567", 64));
}

// kind_name returns the same spelling as the factory that built the policy.
TEST(MaskPolicy, KindNames) {
  EXPECT_EQ(Policy::redact_label().kind_name(), "redact_label");
  EXPECT_EQ(Policy::redact_code().kind_name(), "redact_code");
  EXPECT_EQ(Policy::redact_fill(U'*').kind_name(), "redact_fill");
  EXPECT_EQ(Policy::redact_fixed("x").kind_name(), "redact_fixed");
  EXPECT_EQ(Policy::partial(1, 2, U'*').kind_name(), "partial");
  EXPECT_EQ(Policy::hash("k", 12).kind_name(), "hash");
  EXPECT_EQ(Policy::tokenize().kind_name(), "tokenize");
}

// A default-constructed set applies redact_label to every kind and never tokenizes.
TEST(MaskPolicySet, DefaultSetRedactsEveryKindWithLabel) {
  const PolicySet set;
  for (const EntityKind kind : kAllEntities) {
    EXPECT_EQ(set.policy_for(kind).kind_name(), "redact_label");
  }
  EXPECT_FALSE(set.uses_tokenize());
}

TEST(MaskPolicySet, WithReplacesInPlaceAndAppendsNewKinds) {
  // Overriding Phone a second time replaces its entry where it stands, while Email is appended
  // after it, so two overrides remain.
  PolicySet set = PolicySet(Policy::redact_code())
                      .with(EntityKind::Phone, Policy::redact_fill(U'*'))
                      .with(EntityKind::Email, Policy::partial(1, 1, U'*'))
                      .with(EntityKind::Phone, Policy::hash("k", 8));
  ASSERT_EQ(set.overrides().size(), 2u);
  EXPECT_EQ(set.overrides()[0].first, EntityKind::Phone);
  EXPECT_EQ(set.overrides()[0].second.kind_name(), "hash");
  EXPECT_EQ(set.overrides()[1].first, EntityKind::Email);

  EXPECT_EQ(set.policy_for(EntityKind::Phone).kind_name(), "hash");
  EXPECT_EQ(set.policy_for(EntityKind::Email).kind_name(), "partial");
  // A kind without an override falls back to the default policy given to the constructor.
  EXPECT_EQ(set.policy_for(EntityKind::Resident).kind_name(), "redact_code");
}

// uses_tokenize looks at the default and at the current overrides. A hash with an empty key does
// not count as tokenize.
TEST(MaskPolicySet, UsesTokenizeThroughDefaultOrOverride) {
  EXPECT_TRUE(PolicySet(Policy::tokenize()).uses_tokenize());
  EXPECT_TRUE(PolicySet().with(EntityKind::Passport, Policy::tokenize()).uses_tokenize());
  EXPECT_FALSE(PolicySet(Policy::redact_code())
                   .with(EntityKind::Passport, Policy::hash("", 4))
                   .uses_tokenize());
  // Overriding the tokenize override away leaves no tokenize.
  EXPECT_FALSE(PolicySet()
                   .with(EntityKind::Phone, Policy::tokenize())
                   .with(EntityKind::Phone, Policy::redact_code())
                   .uses_tokenize());
}

}  // namespace
}  // namespace veltrane
