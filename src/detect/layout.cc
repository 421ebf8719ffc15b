/*
 * Classifies a digit run by how its separated groups are written: it switches on the group count,
 * then on group sizes, and for phones on the first group's digits. layout_matches then tells
 * whether a candidate kind agrees with that layout. Nothing is kept between calls, and the group
 * texts are slices of the normalized text.
 */
#include "detect/layout.h"

#include <array>
#include <cstddef>

namespace veltrane {
namespace {

// Area and service codes a phone number's first group can hold.
constexpr std::array<std::string_view, 27> kPhoneFirstGroups = {
    "02",  "010", "011", "016", "017", "018", "019", "031", "032", "033",
    "041", "042", "043", "044", "051", "052", "053", "054", "055", "061",
    "062", "063", "064", "070", "080", "050", "060"};

// An exact match against the list covers the two- and three-digit codes. Any four-digit group
// opening with 050 also counts, e.g. 0505.
bool is_phone_first_group(std::string_view group) {
  for (std::string_view code : kPhoneFirstGroups) {
    if (group == code) return true;
  }
  // 0502 .. 0508: personal numbers written 4-4-4.
  return group.size() == 4 && group.starts_with("050");
}

// A four-digit group opening with 15, 16 or 18, such as 1588. It is the only first group accepted
// for a two-group phone.
bool is_representative(std::string_view group) {
  return group.size() == 4 && (group.starts_with("15") || group.starts_with("16") ||
                               group.starts_with("18"));
}

}  // namespace

std::optional<Layout> layout_of(std::string_view text, std::span<const WrittenGroup> groups) {
  const auto size = [&](std::size_t k) { return groups[k].size(); };
  const auto group_text = [&](std::size_t k) {
    return text.substr(groups[k].start, groups[k].size());
  };
  switch (groups.size()) {
    case 2:
      if (size(0) == 6 && size(1) == 7) return Layout::Resident;
      if (size(0) == 4 && size(1) == 4 && is_representative(group_text(0))) return Layout::Phone;
      return std::nullopt;
    case 3:
      if (size(0) == 3 && size(1) == 2 && size(2) == 5) return Layout::Business;
      // The first group's size is bounded by the code check. For 010-1234-5678 the sizes are 3, 4,
      // 4 and the prefix is 010, so the run is a Phone. A 4-4-4 run such as 0505-1234-5678 passes
      // through its 050 prefix.
      if (size(2) == 4 && (size(1) == 3 || size(1) == 4) &&
          is_phone_first_group(group_text(0))) {
        return Layout::Phone;
      }
      // Personal numbers are also written 050-XXXXX-XXXX.
      if (size(1) == 5 && size(2) == 4 && group_text(0) == "050") return Layout::Phone;
      return std::nullopt;
    case 4:
      if (size(0) == 4 && size(1) == 4 && size(2) == 4 && size(3) == 4) return Layout::Card;
      if (size(0) == 2 && size(1) == 2 && size(2) == 6 && size(3) == 2) return Layout::License;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool layout_matches(Layout layout, EntityKind entity) {
  switch (layout) {
    case Layout::Resident:
      return entity == EntityKind::Resident || entity == EntityKind::ForeignerRegistration;
    case Layout::Business: return entity == EntityKind::BusinessRegistration;
    case Layout::Card: return entity == EntityKind::CreditCard;
    case Layout::License: return entity == EntityKind::DriverLicense;
    case Layout::Phone: return entity == EntityKind::Phone;
  }
  return false;
}

}  // namespace veltrane
