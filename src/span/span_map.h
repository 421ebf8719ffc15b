// SpanMap: the monotone alignment table from a source text to a text
// rewritten from it.
//
// Invariants of a well-formed map (checked by validate(), never enforced on
// construction): source and output ranges are contiguous from (0, 0); no
// range is reversed; each segment satisfies its kind (identity: equal
// lengths, no rules, zero cost; replace: both sides non-empty; delete:
// non-empty source, empty output; expand: more output than source
// characters); no segment has an empty source (no insertions).  Maps made by
// SpanMapBuilder from a whole source, and maps made by compose(), are well
// formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "span/span.h"

namespace veltrane {

class SpanMap {
 public:
  SpanMap() = default;
  explicit SpanMap(std::vector<Segment> segments) : segments_(std::move(segments)) {}

  // The map of `text` onto itself: one identity segment, none for "".
  static SpanMap identity(std::string_view text);

  // Chains inner (A -> B) and outer (B -> C) into one map A -> C.
  static Result<SpanMap> compose(const SpanMap& inner, const SpanMap& outer);
  // compose(), with the result's segments appended to `segments` instead,
  // each moved on by `src_offset` and `dst_offset`: the map of one piece of
  // longer texts, added to the map of the whole without a copy of its own.
  // An identity at the start joins one that `segments` ends with.  On
  // failure `segments` may hold part of the result.
  static Status compose_onto(const SpanMap& inner, const SpanMap& outer,
                             std::vector<Segment>& segments, TextPoint src_offset,
                             TextPoint dst_offset);
  // The same, one group at a time: without passing runs of inner segments
  // through an outer identity at once.  The reference compose() is tested
  // against.
  static Result<SpanMap> compose_group_by_group(const SpanMap& inner, const SpanMap& outer);

  // Checks the invariants above, first violation wins (Error::Invariant).
  Status validate() const;

  // Maps a range of the output text back to the source.  Never fails.
  // SpanMapCursor gives the same answers for many ranges at less cost.
  SourceSpan to_source(const Span& dst) const;

  const std::vector<Segment>& segments() const { return segments_; }
  std::vector<Segment>& mutable_segments() { return segments_; }
  std::size_t size() const { return segments_.size(); }
  bool empty() const { return segments_.empty(); }

  // Ends of the two texts, read from the last segment ((0, 0) when empty).
  TextPoint src_end() const;
  TextPoint dst_end() const;
  // True when every segment is an identity segment (also when empty).
  bool is_identity() const;

  bool operator==(const SpanMap&) const = default;

 private:
  friend class SpanMapCursor;

  // The segments a range of the output touches are [first, stop): those
  // ending after its start (not EndsBy) and starting before its end
  // (StartsBefore).  A deletion (empty output at p) is touched only when
  // start < p < end.  Both predicates hold on a prefix of the segments.
  struct EndsBy {
    std::uint32_t byte;
    bool operator()(const Segment& s) const { return s.dst.byte_end <= byte; }
  };
  struct StartsBefore {
    std::uint32_t byte;
    bool operator()(const Segment& s) const { return s.dst.byte_start < byte; }
  };
  // to_source() once the touched segments are known (segments_ not empty).
  SourceSpan source_of_touched(const Span& dst, std::size_t first, std::size_t stop) const;

  std::vector<Segment> segments_;
};

}  // namespace veltrane
