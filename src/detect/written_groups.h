// The written groups of a digit run: the pieces between the separators that
// normalization absorbed inside it (010-1234-5678 -> 010, 1234, 5678).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "span/span.h"
#include "span/span_map.h"

namespace veltrane {

// One written group, as byte offsets of the normalized text.
struct WrittenGroup {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t size() const { return end - start; }
};

// Reads the groups of runs taken in increasing order from the map that made
// the normalized text.  An absorbed separator is a delete segment whose
// (empty) output lies strictly inside the run; the reader walks the
// segments once for all runs, so the whole scan costs one pass over the
// map.
//
// Precondition: the runs passed to groups() do not overlap and come in
// increasing order of start.  Invariant: segments before next_ end at or
// before the start of the run asked for last.
class WrittenGroupReader {
 public:
  explicit WrittenGroupReader(const SpanMap& map) : segments_(map.segments()) {}

  // The groups of `run` (normalized byte offsets used) into `groups`, in
  // order; one group when nothing was absorbed inside it.
  void groups(const Span& run, std::vector<WrittenGroup>& groups);

 private:
  const std::vector<Segment>& segments_;
  std::size_t next_ = 0;
};

}  // namespace veltrane
