// EntityKind and Certainty.
//
// EntityKind is the closed set of the ten identifier kinds; its ordinal
// order is the canonical order of every per-kind table and of every list of
// names shown to people.  All spellings are static strings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

enum class EntityKind : std::uint8_t {
  Resident = 0,
  ForeignerRegistration = 1,
  BusinessRegistration = 2,
  CreditCard = 3,
  BankAccount = 4,
  Phone = 5,
  Email = 6,
  DriverLicense = 7,
  BirthDate = 8,
  Passport = 9,
};

inline constexpr std::size_t kEntityCount = 10;

inline constexpr std::array<EntityKind, kEntityCount> kAllEntities = {
    EntityKind::Resident,    EntityKind::ForeignerRegistration, EntityKind::BusinessRegistration,
    EntityKind::CreditCard,  EntityKind::BankAccount,           EntityKind::Phone,
    EntityKind::Email,       EntityKind::DriverLicense,         EntityKind::BirthDate,
    EntityKind::Passport};

// "resident", "credit_card", ...
std::string_view entity_name(EntityKind kind);
// "주민등록번호", "카드번호", ...
std::string_view entity_label(EntityKind kind);
// "RESIDENT", "CREDIT_CARD", ...
std::string_view entity_upper_name(EntityKind kind);

// The kind whose lower-case name is exactly `code` (byte for byte, case
// sensitive, no trimming), or nothing.
std::optional<EntityKind> entity_from_code(std::string_view code);

// The ten names joined by ", " in ordinal order.
std::string entity_name_list();

enum class Certainty : std::uint8_t { Possible = 0, Probable = 1, Certain = 2 };

// "possible", "probable" or "certain".
std::string_view certainty_name(Certainty certainty);

}  // namespace veltrane
