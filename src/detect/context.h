// Context cues: Korean words near a candidate that support (or, for the
// business list, veto) a reading.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "detect/entity.h"
#include "span/span.h"

namespace veltrane {

struct Cue {
  std::string_view word;
  float weight;
};

using CueTable = std::span<const Cue>;

// One cue word found near a span.
struct ContextHit {
  std::string_view cue;     // points into a constant table
  std::uint32_t distance;   // characters between the cue and the span
  float weight;             // table weight after distance decay
  bool operator==(const ContextHit&) const = default;
};

// The cue table of an entity kind (empty for e-mail).
CueTable cue_table(EntityKind kind);
// The 25 words naming numbers that are not personal identifiers.
CueTable business_cues();

namespace context {
// Hits of `cues` within `window` characters on either side of `span` (byte
// offsets of `text` used), sorted by weight descending, then cue.
std::vector<ContextHit> find(std::string_view text, const Span& span, std::uint32_t window,
                             CueTable cues);

// Sum of the hits' weights in list order, capped at 1.5.
float weight_sum(const std::vector<ContextHit>& hits);
}  // namespace context

}  // namespace veltrane
