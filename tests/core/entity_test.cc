// EntityKind and Certainty spellings.
#include "detect/entity.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// kAllEntities must list the kinds in enum order, and each kind's name, Korean label, upper-case
// code and parse from name must match the row at its ordinal. rows is sized kEntityCount, so this
// table has to grow with the enum.
TEST(SpanEntity, SpellingsInOrdinalOrder) {
  struct Row {
    const char* name;
    const char* label;
    const char* upper;
  };
  const Row rows[kEntityCount] = {
      {"resident", "주민등록번호", "RESIDENT"},
      {"foreigner_registration", "외국인등록번호", "FOREIGNER_REGISTRATION"},
      {"business_registration", "사업자등록번호", "BUSINESS_REGISTRATION"},
      {"credit_card", "카드번호", "CREDIT_CARD"},
      {"bank_account", "계좌번호", "BANK_ACCOUNT"},
      {"phone", "전화번호", "PHONE"},
      {"email", "이메일", "EMAIL"},
      {"driver_license", "운전면허번호", "DRIVER_LICENSE"},
      {"birth_date", "생년월일", "BIRTH_DATE"},
      {"passport", "여권번호", "PASSPORT"},
  };
  for (std::size_t ordinal = 0; ordinal < kEntityCount; ++ordinal) {
    const EntityKind kind = kAllEntities[ordinal];
    EXPECT_EQ(static_cast<std::size_t>(kind), ordinal);
    EXPECT_EQ(entity_name(kind), rows[ordinal].name);
    EXPECT_EQ(entity_label(kind), rows[ordinal].label);
    EXPECT_EQ(entity_upper_name(kind), rows[ordinal].upper);
    EXPECT_EQ(entity_from_code(rows[ordinal].name), kind);
  }
  // The names are joined with ", " in ordinal order, with no trailing separator.
  EXPECT_EQ(entity_name_list(),
            "resident, foreigner_registration, business_registration, credit_card, "
            "bank_account, phone, email, driver_license, birth_date, passport");
}

// Only the exact lower-case name parses: case changes, the Korean label, an empty string,
// surrounding whitespace, a bare prefix and a trailing newline all give nullopt.
TEST(SpanEntity, FromCodeAcceptsOnlyExactLowerCaseNames) {
  EXPECT_EQ(entity_from_code("bank_account"), EntityKind::BankAccount);
  for (const char* code : {"BANK_ACCOUNT", "Bank_account", "계좌번호", "", " bank_account",
                           "bank_account ", "bank", "bank_account\n"}) {
    EXPECT_EQ(entity_from_code(code), std::nullopt) << code;
  }
  // This six-byte view holds a NUL after "phone", so the match has to use the whole view and not
  // stop at the NUL.
  EXPECT_EQ(entity_from_code(std::string_view("phone\0", 6)), std::nullopt);
}

// Certainty values compare by strength, from Possible up to Certain.
TEST(SpanEntity, CertaintyNamesAndOrder) {
  EXPECT_EQ(certainty_name(Certainty::Possible), "possible");
  EXPECT_EQ(certainty_name(Certainty::Probable), "probable");
  EXPECT_EQ(certainty_name(Certainty::Certain), "certain");
  EXPECT_LT(Certainty::Possible, Certainty::Probable);
  EXPECT_LT(Certainty::Probable, Certainty::Certain);
}

}  // namespace
}  // namespace veltrane
