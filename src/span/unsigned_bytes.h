// Unsigned byte comparisons of whole blocks, which x86 offers only as
// equality and signed comparison: "at least t" is max(x, t) == x.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

namespace veltrane::bytes {

// 0xFF in each lane of `block` holding `threshold` or more, 0 elsewhere.
inline __m128i at_least(__m128i block, unsigned char threshold) {
  return _mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(static_cast<char>(threshold))), block);
}

__attribute__((target("avx2"))) inline __m256i at_least(__m256i block, unsigned char threshold) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(block, _mm256_set1_epi8(static_cast<char>(threshold))),
                           block);
}

}  // namespace veltrane::bytes
#endif
