// Counting the characters of a UTF-8 text: the bytes that are not
// continuation bytes (10xxxxxx).  Every span carries character offsets
// beside its byte offsets, so the span-map builder counts every stretch of
// text each pass keeps; this is one of the hottest loops of the library.
//
// The scalar path defines the count; each vector path returns exactly the
// same for any bytes at all (tests/core/span_char_count_test.cc).
#pragma once

#include <cstdint>
#include <string_view>

#include "span/simd_level.h"

namespace veltrane {

// The continuation bytes among the eight bytes of `word` (any byte order):
// their top bit set and the next one clear, summed by a multiplication that
// adds the eight flag bytes into the top one (at most 8, so no carry
// crosses it).
inline std::uint32_t continuations_in_word(std::uint64_t word) {
  constexpr std::uint64_t kTopBits = 0x8080808080808080u;
  const std::uint64_t flags = (word & ~(word << 1) & kTopBits) >> 7;
  return static_cast<std::uint32_t>((flags * 0x0101010101010101u) >> 56);
}

// count_chars(text) of span.h, on the path of `level` (capped by what the
// CPU supports).
std::uint32_t count_chars(std::string_view text, simd::Level level);

}  // namespace veltrane
