#include "span/span.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "error/precondition.h"
#include "span/utf8.h"

namespace veltrane {
namespace {

// An offset is on a character boundary when it is the end of the text or
// the first byte of a character.
bool on_char_boundary(std::string_view text, std::uint32_t offset) {
  return offset == text.size() || utf8::is_lead_byte(static_cast<unsigned char>(text[offset]));
}

std::uint16_t saturating_add(std::uint16_t a, std::uint16_t b) {
  const std::uint32_t sum = std::uint32_t{a} + b;
  return saturate_count(sum);
}

}  // namespace

std::string_view Span::slice(std::string_view text) const {
  require(byte_start <= byte_end && byte_end <= text.size(),
          "Span::slice: byte range lies outside the text");
  require(on_char_boundary(text, byte_start) && on_char_boundary(text, byte_end),
          "Span::slice: byte range does not fall on UTF-8 character boundaries");
  return text.substr(byte_start, byte_end - byte_start);
}

NormalizationCost& NormalizationCost::operator+=(const NormalizationCost& other) {
  absorbed_whitespace = saturating_add(absorbed_whitespace, other.absorbed_whitespace);
  absorbed_separators = saturating_add(absorbed_separators, other.absorbed_separators);
  expanded_syllables = saturating_add(expanded_syllables, other.expanded_syllables);
  replaced_chars = saturating_add(replaced_chars, other.replaced_chars);
  return *this;
}

std::uint16_t saturate_count(std::uint32_t count) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint16_t>::max();
  return static_cast<std::uint16_t>(count > kMax ? kMax : count);
}

std::string_view segment_kind_name(SegmentKind kind) {
  switch (kind) {
    case SegmentKind::Identity: return "identity";
    case SegmentKind::Replace: return "replace";
    case SegmentKind::Delete: return "delete";
    case SegmentKind::Expand: return "expand";
  }
  return "unknown";  // only reachable through a cast of an out-of-range byte
}

void sort_unique_rules(RuleList& rules) {
  if (rules.size() < 2) return;
  // std::string_view compares by char_traits<char>, which orders bytes as
  // unsigned char: a byte-wise order.
  std::sort(rules.begin(), rules.end());
  rules.resize(static_cast<std::size_t>(std::unique(rules.begin(), rules.end()) - rules.begin()));
}

std::uint32_t count_chars(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t chars = 0;
  std::size_t pos = 0;
#if defined(__SSE2__)
  // A byte starts a character unless it is 10xxxxxx, that is unless it is
  // below -64 as a signed byte.  Each lane of `counts` adds 1 per lead byte
  // (a lane of all ones subtracted); after at most 255 blocks the lanes are
  // summed before they can overflow.
  constexpr std::size_t kBlocksPerRound = 255;
  const __m128i below_lead = _mm_set1_epi8(-65);  // 0xBF, the last continuation byte
  while (size - pos >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (std::size_t blocks = 0; blocks < kBlocksPerRound && size - pos >= 16;
         ++blocks, pos += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
      counts = _mm_sub_epi8(counts, _mm_cmpgt_epi8(block, below_lead));
    }
    // Two sums of eight lanes each, at most 2040, in the low bits of the
    // two 64-bit halves.
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    chars += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; pos < size; ++pos) chars += utf8::is_lead_byte(static_cast<unsigned char>(data[pos]));
  return static_cast<std::uint32_t>(chars);
}

}  // namespace veltrane
