/*
 * Maps each EntityKind to three static spellings (lower-case code, Korean label, upper-case name)
 * through one table indexed by ordinal, and reads a kind back from its code by a linear search
 * over kAllEntities in ordinal order; certainty names come from a switch.
 */
#include "detect/entity.h"

namespace veltrane {
namespace {

// One row per kind, and the rows must follow the enum ordinals, since spelling() indexes the table
// directly by ordinal.
struct EntitySpelling {
  std::string_view name;
  std::string_view label;
  std::string_view upper_name;
};

// Indexed by the ordinal of EntityKind.
constexpr std::array<EntitySpelling, kEntityCount> kSpellings = {{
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
}};

// The modulo keeps an ordinal outside the enum inside the table: a value cast to 12 reads row 2.
const EntitySpelling& spelling(EntityKind kind) {
  return kSpellings[static_cast<std::size_t>(kind) % kEntityCount];
}

}  // namespace

std::string_view entity_name(EntityKind kind) { return spelling(kind).name; }
std::string_view entity_label(EntityKind kind) { return spelling(kind).label; }
std::string_view entity_upper_name(EntityKind kind) { return spelling(kind).upper_name; }

std::optional<EntityKind> entity_from_code(std::string_view code) {
  for (const EntityKind kind : kAllEntities) {
    if (entity_name(kind) == code) return kind;
  }
  return std::nullopt;
}

std::string entity_name_list() {
  std::string list;
  for (const EntityKind kind : kAllEntities) {
    if (!list.empty()) list += ", ";
    list += entity_name(kind);
  }
  return list;
}

std::string_view certainty_name(Certainty certainty) {
  switch (certainty) {
    case Certainty::Possible: return "possible";
    case Certainty::Probable: return "probable";
    case Certainty::Certain: return "certain";
  }
  // Reached only for a value outside the three enumerators, which then reads as "possible".
  return "possible";
}

}  // namespace veltrane
