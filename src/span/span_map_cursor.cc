#include "span/span_map_cursor.h"

#include <algorithm>
#include <vector>

namespace veltrane {
namespace {

// The partition point of `holds` over `segments` (the first segment where
// it fails; it holds on a prefix), searched for outward from `hint`.
template <class Predicate>
std::size_t partition_point_near(const std::vector<Segment>& segments, std::size_t hint,
                                 Predicate holds) {
  const std::size_t size = segments.size();
  hint = std::min(hint, size);
  std::size_t low;   // holds before low
  std::size_t high;  // fails at high (or high == size)
  if (hint < size && holds(segments[hint])) {
    low = hint + 1;
    std::size_t step = 1;
    high = low;
    while (high < size && holds(segments[high])) {
      low = high + 1;
      high = low + step;
      step *= 2;
    }
    high = std::min(high, size);
  } else {
    high = hint;
    std::size_t step = 1;
    low = high;
    while (low > 0 && !holds(segments[low - 1])) {
      high = low - 1;
      low = high > step ? high - step : 0;
      step *= 2;
    }
  }
  const auto begin = segments.begin();
  return static_cast<std::size_t>(
      std::partition_point(begin + static_cast<std::ptrdiff_t>(low),
                           begin + static_cast<std::ptrdiff_t>(high), holds) -
      begin);
}

}  // namespace

SourceSpan SpanMapCursor::to_source(const Span& dst) {
  const std::vector<Segment>& segments = map_.segments_;
  if (segments.empty()) return SourceSpan{};
  const std::size_t first =
      partition_point_near(segments, hint_, SpanMap::EndsBy{dst.byte_start});
  // The last touched segment is near the first for the short ranges that
  // findings are.
  const std::size_t stop =
      partition_point_near(segments, first, SpanMap::StartsBefore{dst.byte_end});
  hint_ = first;
  return map_.source_of_touched(dst, first, stop);
}

}  // namespace veltrane
