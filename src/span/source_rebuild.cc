#include "span/source_rebuild.h"

#include <cstring>
#include <vector>

#include "error/precondition.h"

namespace veltrane {

void append_rewritten_source(std::string& rewritten_source, std::string_view source,
                             std::span<const Segment> segments) {
  for (const Segment& segment : segments) {
    if (segment.kind == SegmentKind::Identity) continue;
    rewritten_source.append(
        source.substr(segment.src.byte_start, segment.src.byte_end - segment.src.byte_start));
  }
}

// Each identity segment's bytes move from their place in the output to
// their place in the source, and the two texts are one buffer.  An identity
// whose source lies further on than its output (text was shortened before
// it) moves right; one whose source lies further back moves left.  Moving
// the right-movers last to first, then the left-movers first to last, never
// writes over bytes still to be moved:
//  - a right-mover is written into its source range, which ends before the
//    next segment's source range starts; every segment after it that moves
//    right has moved already, and one that moves left has its output
//    further on still (its output lies after its source);
//  - a left-mover is written into its source range, which lies before the
//    output of every later segment (its output lies after its source too),
//    and after the output of every earlier one.
// The rewritten segments' bytes are written last, into source ranges no
// identity occupies.
void rebuild_source(std::string& text, const SpanMap& map, std::string_view rewritten_source) {
  require(text.size() == map.dst_end().byte, "rebuild_source: the text does not end with the map");
  const std::vector<Segment>& segments = map.segments();
  std::size_t rewritten_bytes = 0;
  for (const Segment& segment : segments) {
    if (segment.kind != SegmentKind::Identity) {
      rewritten_bytes += segment.src.byte_end - segment.src.byte_start;
    }
  }
  require(rewritten_bytes == rewritten_source.size(),
          "rebuild_source: the rewritten source does not match the map");
  const std::size_t source_size = map.src_end().byte;
  if (source_size > text.size()) text.resize(source_size);
  char* const data = text.data();

  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->kind == SegmentKind::Identity && it->src.byte_start > it->dst.byte_start) {
      std::memmove(data + it->src.byte_start, data + it->dst.byte_start,
                   it->dst.byte_end - it->dst.byte_start);
    }
  }
  for (const Segment& segment : segments) {
    if (segment.kind == SegmentKind::Identity && segment.src.byte_start < segment.dst.byte_start) {
      std::memmove(data + segment.src.byte_start, data + segment.dst.byte_start,
                   segment.src.byte_end - segment.src.byte_start);
    }
  }
  std::size_t at = 0;
  for (const Segment& segment : segments) {
    if (segment.kind == SegmentKind::Identity) continue;
    const std::size_t length = segment.src.byte_end - segment.src.byte_start;
    std::memcpy(data + segment.src.byte_start, rewritten_source.data() + at, length);
    at += length;
  }
  text.resize(source_size);
}

}  // namespace veltrane
