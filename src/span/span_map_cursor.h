// SpanMapCursor: back-mapping of many ranges of one map's output, each
// searched for from where the previous one was found.
//
// SpanMap::to_source() finds the segments a range touches by two binary
// searches over the whole map; a text's findings come nearly in order, so
// the next range's segments are usually a few steps on.  The cursor gallops
// from its last position (1, 2, 4, ... segments, then a binary search in
// the bracket found), so ranges taken in order cost amortized steps in
// proportion to the segments between them, and a range behind the cursor
// costs a search in proportion to the logarithm of how far back it lies.
//
// Invariant: to_source(span) == map.to_source(span) for every span, in any
// order; hint_ only decides where a search starts.  The map must outlive the
// cursor and stay unchanged while it is used.
#pragma once

#include <cstddef>

#include "span/span.h"
#include "span/span_map.h"

namespace veltrane {

class SpanMapCursor {
 public:
  explicit SpanMapCursor(const SpanMap& map) : map_(map) {}

  SourceSpan to_source(const Span& dst);

 private:
  const SpanMap& map_;
  std::size_t hint_ = 0;  // the first touched segment of the previous range
};

}  // namespace veltrane
