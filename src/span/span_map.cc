#include "span/span_map.h"

#include <algorithm>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// Maps the position (byte, character) of the output side of an identity
// segment to its source side.  Bytes are taken as given (callers only pass
// bytes inside the segment); the character offset is clamped into the
// segment, so a span whose character offsets disagree with its bytes still
// maps inside the source.
TextPoint map_inside_identity(const Segment& segment, std::uint32_t byte, std::uint32_t character) {
  std::uint32_t char_delta =
      character > segment.dst.char_start ? character - segment.dst.char_start : 0;
  char_delta = std::min(char_delta, segment.src.char_len());
  return {segment.src.byte_start + (byte - segment.dst.byte_start),
          segment.src.char_start + char_delta};
}

std::string contiguity_message(const char* side, TextPoint expected, TextPoint found) {
  return std::string(side) + " not contiguous: expected byte " + std::to_string(expected.byte) +
         " char " + std::to_string(expected.character) + ", found byte " +
         std::to_string(found.byte) + " char " + std::to_string(found.character);
}

// The first broken invariant of one segment, or nullptr.  Contiguity is
// checked by the caller.
const char* segment_fault(const Segment& segment) {
  const Span& src = segment.src;
  const Span& dst = segment.dst;
  if (src.byte_end < src.byte_start || dst.byte_end < dst.byte_start) return "reversed byte range";
  if (src.char_end < src.char_start || dst.char_end < dst.char_start) return "reversed char range";
  switch (segment.kind) {
    case SegmentKind::Identity:
      if (src.byte_len() != dst.byte_len() || src.char_len() != dst.char_len()) {
        return "identity segment has unequal lengths";
      }
      if (!segment.rules.empty() || !segment.cost.is_zero()) {
        return "identity segment carries rules or cost";
      }
      break;
    case SegmentKind::Replace:
      if (src.is_empty() || dst.is_empty()) return "replace segment must have both sides";
      break;
    case SegmentKind::Delete:
      if (src.is_empty() || !dst.is_empty()) {
        return "delete segment must consume src and produce nothing";
      }
      break;
    case SegmentKind::Expand:
      if (dst.char_len() <= src.char_len()) return "expand segment must grow in chars";
      break;
  }
  if (src.is_empty()) return "segment has an empty source range; insertion is not supported";
  return nullptr;
}

}  // namespace

SpanMap SpanMap::identity(std::string_view text) {
  // The map a builder makes from one keep(text), without copying the text.
  if (text.empty()) return SpanMap();
  const Span whole{0, static_cast<std::uint32_t>(text.size()), 0, count_chars(text)};
  return SpanMap({Segment{whole, whole, {}, SegmentKind::Identity, {}}});
}

Status SpanMap::validate() const {
  TextPoint src_cursor;
  TextPoint dst_cursor;
  for (std::size_t index = 0; index < segments_.size(); ++index) {
    const Segment& segment = segments_[index];
    if (segment.src.start() != src_cursor) {
      return Error::invariant(index, contiguity_message("src", src_cursor, segment.src.start()));
    }
    if (segment.dst.start() != dst_cursor) {
      return Error::invariant(index, contiguity_message("dst", dst_cursor, segment.dst.start()));
    }
    if (const char* fault = segment_fault(segment)) return Error::invariant(index, fault);
    src_cursor = segment.src.end();
    dst_cursor = segment.dst.end();
  }
  return Ok{};
}

SourceSpan SpanMap::to_source(const Span& dst) const {
  if (segments_.empty()) return SourceSpan{};
  const auto begin = segments_.begin();
  const std::size_t first =
      std::partition_point(begin, segments_.end(), EndsBy{dst.byte_start}) - begin;
  const std::size_t stop =
      std::partition_point(begin, segments_.end(), StartsBefore{dst.byte_end}) - begin;
  return source_of_touched(dst, first, stop);
}

SourceSpan SpanMap::source_of_touched(const Span& dst, std::size_t first,
                                      std::size_t stop) const {
  SourceSpan result;
  const std::uint32_t b0 = dst.byte_start;
  const std::uint32_t b1 = dst.byte_end;
  if (first >= stop) {
    // Point case: an empty span on a boundary, a span at or past the output
    // end, or a reversed span.
    const Segment& k = segments_[std::min(first, segments_.size() - 1)];
    TextPoint point;
    if (b0 == k.dst.byte_start) {
      point = k.src.start();
    } else if (b0 == k.dst.byte_end) {
      point = k.src.end();
    } else if (k.kind == SegmentKind::Identity && k.dst.byte_start < b0 && b0 < k.dst.byte_end) {
      point = map_inside_identity(k, b0, dst.char_start);
    } else {
      point = src_end();
    }
    result.span = Span::at(point);
    return result;
  }

  const Segment& f = segments_[first];
  const Segment& l = segments_[stop - 1];
  TextPoint start;
  if (f.kind == SegmentKind::Identity && b0 > f.dst.byte_start) {
    start = map_inside_identity(f, b0, dst.char_start);
  } else {
    start = f.src.start();
    result.snapped |= b0 != f.dst.byte_start;
  }
  TextPoint end;
  if (l.kind == SegmentKind::Identity && b1 < l.dst.byte_end) {
    end = map_inside_identity(l, b1, dst.char_end);
  } else {
    end = l.src.end();
    result.snapped |= b1 != l.dst.byte_end;
  }
  result.span = Span::between(start, end);

  for (std::size_t index = first; index < stop; ++index) {
    const Segment& segment = segments_[index];
    // Most touched segments repeat a rule already seen; skipping those keeps
    // the list (and the sort below) as small as the set of distinct rules.
    for (const RuleName rule : segment.rules) {
      if (std::find(result.rules.begin(), result.rules.end(), rule) == result.rules.end()) {
        result.rules.push_back(rule);
      }
    }
    result.cost += segment.cost;
  }
  sort_unique_rules(result.rules);
  return result;
}

TextPoint SpanMap::src_end() const {
  return segments_.empty() ? TextPoint{} : segments_.back().src.end();
}

TextPoint SpanMap::dst_end() const {
  return segments_.empty() ? TextPoint{} : segments_.back().dst.end();
}

bool SpanMap::is_identity() const {
  return std::all_of(segments_.begin(), segments_.end(),
                     [](const Segment& s) { return s.kind == SegmentKind::Identity; });
}

}  // namespace veltrane
