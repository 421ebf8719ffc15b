// SpanMap::compose: chains inner (A -> B) and outer (B -> C) into A -> C.
//
// Both maps are walked once, forward, over the B text they share.  Each
// step closes one group: the shortest run of inner and outer segments whose
// B ends line up, where a run may also end inside an identity segment (an
// identity can be cut anywhere, a rewrite never).  A group made only of
// identities stays an identity segment; any other group becomes a single
// rewrite carrying every rule and the summed cost of its rewrites.
// Consecutive identity groups merge into one identity segment.
#include <algorithm>
#include <functional>
#include <span>
#include <string>

#include "span/span_map.h"

namespace veltrane {
namespace {

// Which side of a segment a B position is measured against.
enum class Side { Output, Source };

const Span& near_side(const Segment& segment, Side side) {
  return side == Side::Output ? segment.dst : segment.src;
}
const Span& far_side(const Segment& segment, Side side) {
  return side == Side::Output ? segment.src : segment.dst;
}

// Maps the B position `b` through `segment`, whose `side` lies in B, to the
// other side.  False when `b` lies strictly inside a rewrite segment (or
// outside the segment altogether, which only a malformed map can cause);
// point_error() then says so.  Called four times per group, so the common
// case builds no error value.
bool map_point(const Segment& segment, Side side, TextPoint b, TextPoint& mapped) {
  const Span& near = near_side(segment, side);
  const Span& far = far_side(segment, side);
  if (b.byte == near.byte_start) {
    mapped = far.start();
    return true;
  }
  if (b.byte == near.byte_end) {
    mapped = far.end();
    return true;
  }
  if (segment.kind == SegmentKind::Identity && near.byte_start < b.byte &&
      b.byte < near.byte_end) {
    // The character offset is clamped into the segment so that a malformed
    // map cannot push the result out of it.
    std::uint32_t char_delta = b.character > near.char_start ? b.character - near.char_start : 0;
    char_delta = std::min(char_delta, far.char_len());
    mapped = TextPoint{far.byte_start + (b.byte - near.byte_start), far.char_start + char_delta};
    return true;
  }
  return false;
}

Error point_error(std::size_t index, Side side, TextPoint b) {
  const char* prefix = side == Side::Output ? "dst byte " : "src byte ";
  return Error::coordinate_mismatch(prefix + std::to_string(b.byte) +
                                    " falls inside non-identity segment " + std::to_string(index));
}

std::string point_text(TextPoint point) {
  return "(" + std::to_string(point.byte) + ", " + std::to_string(point.character) + ")";
}

// The kind a group's rewrite segment takes from its ranges.
SegmentKind kind_of(const Segment& segment) {
  if (segment.dst.is_empty()) return SegmentKind::Delete;
  if (segment.dst.char_len() > segment.src.char_len()) return SegmentKind::Expand;
  return SegmentKind::Replace;
}

// The segment of a group that holds a rewrite: every rule of its rewrites
// once, sorted, and their summed cost; its kind follows from its ranges.
Segment rewrite_of_group(TextPoint a_start, TextPoint a_end, TextPoint c_start, TextPoint c_end,
                         std::span<const Segment> inner, std::span<const Segment> outer) {
  Segment segment;
  segment.src = Span::between(a_start, a_end);
  segment.dst = Span::between(c_start, c_end);
  // Most groups hold one rewrite beside identities, whose rules (sorted
  // and distinct, as every composed or built map keeps them) and cost the
  // group takes over as they are.
  const Segment* only = nullptr;
  std::size_t rewrites = 0;
  for (const auto side : {inner, outer}) {
    for (const Segment& part : side) {
      if (part.kind != SegmentKind::Identity) {
        only = &part;
        ++rewrites;
      }
    }
  }
  if (rewrites == 1 && std::adjacent_find(only->rules.begin(), only->rules.end(),
                                          std::greater_equal<RuleName>()) == only->rules.end()) {
    segment.rules = only->rules;
    segment.cost = only->cost;
    segment.kind = kind_of(segment);
    return segment;
  }
  auto gather = [&](const Segment& part) {
    if (part.kind == SegmentKind::Identity) return;
    for (const RuleName rule : part.rules) {
      if (std::find(segment.rules.begin(), segment.rules.end(), rule) == segment.rules.end()) {
        segment.rules.push_back(rule);
      }
    }
    segment.cost += part.cost;
  };
  for (const Segment& part : inner) gather(part);
  for (const Segment& part : outer) gather(part);
  sort_unique_rules(segment.rules);
  segment.kind = kind_of(segment);
  return segment;
}

// Where a composition's segments go: appended to a list, moved on by the
// offsets of the texts' start in longer texts (zero for a map of its own).
// An identity joins one the list already ends with, as everywhere in a map.
class ShiftedOutput {
 public:
  ShiftedOutput(std::vector<Segment>& segments, TextPoint src_offset, TextPoint dst_offset)
      : segments_(segments), src_offset_(src_offset), dst_offset_(dst_offset) {}

  void identity(const Span& src, const Span& dst) {
    append_identity(segments_, shifted(src, src_offset_), shifted(dst, dst_offset_));
  }
  void rewrite(Segment segment) {
    segment.src = shifted(segment.src, src_offset_);
    segment.dst = shifted(segment.dst, dst_offset_);
    segments_.push_back(std::move(segment));
  }

 private:
  std::vector<Segment>& segments_;
  TextPoint src_offset_;
  TextPoint dst_offset_;
};

Status compose_maps(const SpanMap& inner, const SpanMap& outer, bool pass_through,
                    ShiftedOutput result) {
  if (inner.dst_end() != outer.src_end()) {
    return Error::coordinate_mismatch("inner output " + point_text(inner.dst_end()) +
                                      " != outer input " + point_text(outer.src_end()));
  }
  const std::vector<Segment>& in = inner.segments();
  const std::vector<Segment>& out = outer.segments();
  const std::size_t n_in = in.size();
  const std::size_t n_out = out.size();

  std::size_t i = 0;
  std::size_t j = 0;
  TextPoint cursor;  // B position where the next group starts

  while (i < n_in || j < n_out) {
    // Inner deletions at the group start become deletions at the C point of
    // the cursor.
    while (i < n_in && in[i].dst.is_empty()) {
      TextPoint c_point;
      if (j < n_out) {
        if (!map_point(out[j], Side::Source, cursor, c_point)) {
          return point_error(j, Side::Source, cursor);
        }
      } else {
        c_point = outer.dst_end();
      }
      result.rewrite(Segment{in[i].src, Span::at(c_point), in[i].rules, SegmentKind::Delete,
                             in[i].cost});
      ++i;
    }
    if (i == n_in && j == n_out) break;

    if (j < n_out && out[j].src.is_empty()) {
      return Error::coordinate_mismatch("outer segment " + std::to_string(j) +
                                        " has an empty source range; insertion is not supported");
    }
    if (i == n_in || j == n_out) {
      return Error::coordinate_mismatch("segment exhausted at B byte " +
                                        std::to_string(cursor.byte) + " (inner " +
                                        std::to_string(i) + "/" + std::to_string(n_in) +
                                        ", outer " + std::to_string(j) + "/" +
                                        std::to_string(n_out) + ")");
    }

    // Inner segments that start here and end inside an identity of outer
    // are groups of their own, each passed through that identity as it is
    // (the common case where a later pass rewrites far fewer places than
    // the earlier ones did).  The groups are the ones the general step
    // below would form, one by one.
    if (pass_through && out[j].kind == SegmentKind::Identity &&
        cursor.byte == in[i].dst.byte_start) {
      const Segment& through = out[j];
      bool passed_any = false;
      while (i < n_in && in[i].dst.byte_start == cursor.byte &&
             in[i].dst.byte_end < through.src.byte_end) {
        const Segment& part = in[i];
        TextPoint c_start, c_end;
        if (!map_point(through, Side::Source, cursor, c_start)) break;
        if (part.dst.is_empty()) {
          // A deletion, as the start of the loop places it.
          result.rewrite(Segment{part.src, Span::at(c_start), part.rules, SegmentKind::Delete,
                                 part.cost});
          ++i;
          passed_any = true;
          continue;
        }
        if (!map_point(through, Side::Source, part.dst.end(), c_end)) {
          break;  // left to the general step, which reports the fault
        }
        if (part.kind == SegmentKind::Identity) {
          result.identity(part.src, Span::between(c_start, c_end));
        } else {
          result.rewrite(rewrite_of_group(part.src.start(), part.src.end(), c_start, c_end,
                                          std::span<const Segment>(&part, 1), {}));
        }
        cursor = part.dst.end();
        ++i;
        passed_any = true;
      }
      if (passed_any) continue;
    }

    // The same the other way round: outer segments that start here and end
    // inside an identity of inner are groups of their own, each mapped back
    // through that identity (a later pass that rewrites many places inside
    // text the earlier passes left alone, as separators in a list of
    // numbers).
    if (pass_through && in[i].kind == SegmentKind::Identity &&
        cursor.byte == out[j].src.byte_start) {
      const Segment& through = in[i];
      bool passed_any = false;
      while (j < n_out && out[j].src.byte_start == cursor.byte && !out[j].src.is_empty() &&
             out[j].src.byte_end < through.dst.byte_end) {
        const Segment& part = out[j];
        TextPoint a_start, a_end;
        if (!map_point(through, Side::Output, cursor, a_start) ||
            !map_point(through, Side::Output, part.src.end(), a_end)) {
          break;  // left to the general step, which reports the fault
        }
        if (part.kind == SegmentKind::Identity) {
          result.identity(Span::between(a_start, a_end), part.dst);
        } else {
          result.rewrite(rewrite_of_group(a_start, a_end, part.dst.start(), part.dst.end(), {},
                                          std::span<const Segment>(&part, 1)));
        }
        cursor = part.src.end();
        ++j;
        passed_any = true;
      }
      if (passed_any) continue;
    }

    // Grow the group until both sides end at one B position, cutting an
    // identity segment of the side that reaches further when there is one.
    std::size_t i2 = i;
    std::size_t j2 = j;
    TextPoint inner_end = in[i2].dst.end();
    TextPoint outer_end = out[j2].src.end();
    TextPoint group_end;
    for (;;) {
      if (inner_end.byte == outer_end.byte) {
        group_end = inner_end;
        break;
      }
      if (inner_end.byte > outer_end.byte) {
        if (in[i2].kind == SegmentKind::Identity) {
          group_end = outer_end;
          break;
        }
        if (++j2 == n_out) {
          return Error::coordinate_mismatch("outer exhausted while grouping at B byte " +
                                            std::to_string(cursor.byte));
        }
        outer_end = out[j2].src.end();
      } else {
        if (out[j2].kind == SegmentKind::Identity) {
          group_end = inner_end;
          break;
        }
        if (++i2 == n_in) {
          return Error::coordinate_mismatch("inner exhausted while grouping at B byte " +
                                            std::to_string(cursor.byte));
        }
        inner_end = in[i2].dst.end();
      }
    }

    TextPoint a_start, a_end, c_start, c_end;
    if (!map_point(in[i], Side::Output, cursor, a_start)) {
      return point_error(i, Side::Output, cursor);
    }
    if (!map_point(in[i2], Side::Output, group_end, a_end)) {
      return point_error(i2, Side::Output, group_end);
    }
    if (!map_point(out[j], Side::Source, cursor, c_start)) {
      return point_error(j, Side::Source, cursor);
    }
    if (!map_point(out[j2], Side::Source, group_end, c_end)) {
      return point_error(j2, Side::Source, group_end);
    }

    if (i2 == i && j2 == j && in[i].kind == SegmentKind::Identity &&
        out[j].kind == SegmentKind::Identity) {
      // Both sides unchanged (the common case between the sites that passes
      // rewrite): the group extends an identity just before it, with no
      // rules to gather.  Every other group holds a rewrite of one side.
      result.identity(Span::between(a_start, a_end), Span::between(c_start, c_end));
    } else {
      result.rewrite(rewrite_of_group(a_start, a_end, c_start, c_end,
                                      std::span<const Segment>(in).subspan(i, i2 - i + 1),
                                      std::span<const Segment>(out).subspan(j, j2 - j + 1)));
    }

    // A cut identity segment continues in the next group.
    i = in[i2].dst.byte_end <= group_end.byte ? i2 + 1 : i2;
    j = out[j2].src.byte_end <= group_end.byte ? j2 + 1 : j2;
    cursor = group_end;
  }

  return Ok{};
}

// Every result segment ends at a segment boundary of inner or outer, so
// there are at most n_in + n_out of them (usually about that many when the
// two maps rewrite different places); reserving that much saves regrowing a
// list that can run to megabytes.
Result<SpanMap> compose_alone(const SpanMap& inner, const SpanMap& outer, bool pass_through) {
  std::vector<Segment> segments;
  segments.reserve(inner.size() + outer.size());
  const Status composed =
      compose_maps(inner, outer, pass_through, ShiftedOutput(segments, {}, {}));
  if (!composed.ok()) return composed.error();
  return SpanMap(std::move(segments));
}

}  // namespace

Result<SpanMap> SpanMap::compose(const SpanMap& inner, const SpanMap& outer) {
  return compose_alone(inner, outer, true);
}

Result<SpanMap> SpanMap::compose_group_by_group(const SpanMap& inner, const SpanMap& outer) {
  return compose_alone(inner, outer, false);
}

Status SpanMap::compose_onto(const SpanMap& inner, const SpanMap& outer,
                             std::vector<Segment>& segments, TextPoint src_offset,
                             TextPoint dst_offset) {
  return compose_maps(inner, outer, true, ShiftedOutput(segments, src_offset, dst_offset));
}

}  // namespace veltrane
