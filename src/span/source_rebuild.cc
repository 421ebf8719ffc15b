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
//    output of every later segment that is still to move (its output lies
//    after its source too), and after the output of every earlier one.
// The rewritten segments' bytes are written in the second walk too: their
// source ranges lie before the outputs of the left-movers still to come,
// and no identity's source range overlaps them.

namespace {

// memmove for the few bytes most segments hold, without the call.
void move_bytes(char* to, const char* from, std::size_t length) {
  if (length > 16) {
    std::memmove(to, from, length);
  } else if (to < from) {
    for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
  } else {
    for (std::size_t k = length; k > 0; --k) to[k - 1] = from[k - 1];
  }
}

}  // namespace

void rebuild_source(std::string& text, const SpanMap& map, std::string_view rewritten_source) {
  require(text.size() == map.dst_end().byte, "rebuild_source: the text does not end with the map");
  const std::vector<Segment>& segments = map.segments();
  const std::size_t source_size = map.src_end().byte;
  if (source_size > text.size()) text.resize(source_size);
  char* const data = text.data();

  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->kind == SegmentKind::Identity && it->src.byte_start > it->dst.byte_start) {
      move_bytes(data + it->src.byte_start, data + it->dst.byte_start,
                 it->dst.byte_end - it->dst.byte_start);
    }
  }
  std::size_t at = 0;  // bytes of rewritten_source written so far
  for (const Segment& segment : segments) {
    const std::size_t length = segment.src.byte_end - segment.src.byte_start;
    if (segment.kind != SegmentKind::Identity) {
      require(length <= rewritten_source.size() - at,
              "rebuild_source: the rewritten source does not match the map");
      move_bytes(data + segment.src.byte_start, rewritten_source.data() + at, length);
      at += length;
    } else if (segment.src.byte_start < segment.dst.byte_start) {
      move_bytes(data + segment.src.byte_start, data + segment.dst.byte_start, length);
    }
  }
  require(at == rewritten_source.size(),
          "rebuild_source: the rewritten source does not match the map");
  text.resize(source_size);
}

}  // namespace veltrane
