/*
 * Cuts a run of output bytes into groups at each Delete segment starting inside it; next_ only
 * moves forward across calls, so runs are asked for in increasing order of start.
 */
#include "detect/written_groups.h"

namespace veltrane {

void WrittenGroupReader::groups(const Span& run, std::vector<WrittenGroup>& groups) {
  groups.clear();
  while (next_ < segments_.size() && segments_[next_].dst.byte_end <= run.byte_start) ++next_;
  std::uint32_t group_start = run.byte_start;
  std::size_t k = next_;
  for (; k < segments_.size() && segments_[k].dst.byte_start < run.byte_end; ++k) {
    const Segment& segment = segments_[k];
    const std::uint32_t at = segment.dst.byte_start;
    if (segment.kind != SegmentKind::Delete || at <= run.byte_start) continue;
    // Run [10, 20) with Deletes at 14 and 17 gives [10,14), [14,17), [17,20); a second Delete at
    // the same offset adds no empty group.
    if (at > group_start) groups.push_back(WrittenGroup{group_start, at});
    group_start = at;
  }
  groups.push_back(WrittenGroup{group_start, run.byte_end});
  // The segment reaching past the run may hold the next run's start too.
  next_ = k > next_ ? k - 1 : next_;
}

}  // namespace veltrane
