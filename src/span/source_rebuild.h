// Giving a rewritten text its source back, in the same buffer.
//
// A caller that rewrote a long text over itself (normalize_in_place) and
// still needs the text as it was keeps only what the rewrite changed: the
// source bytes of each segment of the map that is not an identity, in map
// order ("the rewritten source").  Everything else of the source is in the
// rewritten text, where the map's identity segments say.  On a text with
// few rewrites that is a small fraction of the text, where a second copy
// would double what the call holds.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "span/span.h"
#include "span/span_map.h"

namespace veltrane {

// Appends to `rewritten_source` the bytes of `source` under every segment
// of `segments` that is not an identity, in order.  `source` is the whole
// text the segments' source ranges are offsets into.
void append_rewritten_source(std::string& rewritten_source, std::string_view source,
                             std::span<const Segment> segments);

// Turns `text`, the output of `map`, back into its source, in place, given
// the bytes append_rewritten_source() kept for the whole map.  The buffer
// grows only when the source is longer than its capacity.  `map` must be
// well formed and end where `text` does, and `rewritten_source` must be
// exactly what was kept (both are preconditions; after a breach `text` is
// left in an unspecified state).
void rebuild_source(std::string& text, const SpanMap& map, std::string_view rewritten_source);

}  // namespace veltrane
