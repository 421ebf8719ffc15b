#include <algorithm>
#include <cstddef>

#include "detect/context.h"
#include "span/utf8.h"

namespace veltrane::context {
namespace {

// Byte offset of the start of the `count`-th character before `pos`
// (stopping at the start of the text).
std::size_t step_back(std::string_view text, std::size_t pos, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count && pos > 0; ++k) {
    --pos;
    while (pos > 0 && !utf8::is_lead_byte(static_cast<unsigned char>(text[pos]))) --pos;
  }
  return pos;
}

// Byte offset just past the `count`-th character from `pos` (stopping at the
// end of the text).
std::size_t step_forward(std::string_view text, std::size_t pos, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count && pos < text.size(); ++k) {
    pos += utf8::sequence_length(static_cast<unsigned char>(text[pos]));
  }
  return std::min(pos, text.size());
}

// Heavier first; equal weights (and NaN, which compares with nothing) by
// word, byte-wise ascending.
bool ranks_before(const ContextHit& a, const ContextHit& b) {
  if (a.weight > b.weight) return true;
  if (b.weight > a.weight) return false;
  return a.cue < b.cue;
}

// Stable insertion sort: a hit list holds at most one hit per cue (a few
// entries), and unlike std::stable_sort this allocates nothing and stays
// well defined even when NaN weights make the order non-transitive.
void sort_hits(std::vector<ContextHit>& hits) {
  for (std::size_t i = 1; i < hits.size(); ++i) {
    ContextHit hit = hits[i];
    std::size_t j = i;
    while (j > 0 && ranks_before(hit, hits[j - 1])) {
      hits[j] = hits[j - 1];
      --j;
    }
    hits[j] = hit;
  }
}

float decayed_weight(float table_weight, std::uint32_t distance) {
  const float spread = static_cast<float>(distance) * 0.125f;
  const float denominator = spread + 1.0f;
  const float decay = 1.0f / denominator;
  const float weight = table_weight * decay;
  return weight;
}

}  // namespace

std::vector<ContextHit> find(std::string_view text, const Span& span, std::uint32_t window,
                             CueTable cues) {
  std::vector<ContextHit> hits;
  if (cues.empty()) return hits;

  // Spans come from scanning `text`; clamping only keeps a stray span from
  // reading outside it.
  const std::size_t span_start = std::min<std::size_t>(span.byte_start, text.size());
  const std::size_t span_end =
      std::clamp<std::size_t>(span.byte_end, span_start, text.size());

  // The left window always holds at least one character, even for window 0.
  const std::size_t left_start = step_back(text, span_start, std::max<std::uint32_t>(window, 1));
  const std::string_view left = text.substr(left_start, span_start - left_start);
  const std::size_t right_end = step_forward(text, span_end, window);
  const std::string_view right = text.substr(span_end, right_end - span_end);

  for (const Cue& cue : cues) {
    if (cue.word.empty()) continue;
    bool found = false;
    std::uint32_t distance = 0;
    if (const std::size_t at = left.rfind(cue.word); at != std::string_view::npos) {
      found = true;
      distance = count_chars(left.substr(at));
    }
    if (const std::size_t at = right.find(cue.word); at != std::string_view::npos) {
      const std::uint32_t right_distance = count_chars(right.substr(0, at));
      distance = found ? std::min(distance, right_distance) : right_distance;
      found = true;
    }
    if (!found) continue;
    if (hits.empty()) hits.reserve(cues.size());
    hits.push_back(ContextHit{cue.word, distance, decayed_weight(cue.weight, distance)});
  }
  sort_hits(hits);
  return hits;
}

float weight_sum(const std::vector<ContextHit>& hits) {
  float sum = 0.0f;
  for (const ContextHit& hit : hits) sum = sum + hit.weight;
  // Written so that a NaN sum passes through uncapped.
  return sum > 1.5f ? 1.5f : sum;
}

}  // namespace veltrane::context
