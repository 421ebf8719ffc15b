// The written layout of a digit run as evidence of its kind: a number
// written 6-7 is a resident or foreigner number, 3-2-5 a business number,
// 4-4-4-4 a card, 2-2-6-2 a driver's licence, and 2/3-3/4-4 (4-4-4, 4-4)
// with a known prefix (and 050-5-4) a phone.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "detect/entity.h"
#include "detect/written_groups.h"

namespace veltrane {

enum class Layout : std::uint8_t { Resident, Business, Card, License, Phone };

// The layout `groups` of the normalized `text` are written in exactly, or
// nothing (also for a single group: an unseparated run has no layout).
std::optional<Layout> layout_of(std::string_view text, std::span<const WrittenGroup> groups);

// Whether a reading of kind `entity` is the kind `layout` stands for.
bool layout_matches(Layout layout, EntityKind entity);

}  // namespace veltrane
