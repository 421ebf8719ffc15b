#include "span/utf8_structure.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "span/unsigned_bytes.h"

namespace veltrane::utf8 {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whether the byte at `at` must be a continuation byte: a sequence started
// one, two or three bytes before reaches it.
bool covered(const unsigned char* bytes, std::size_t at) {
  return (at >= 1 && bytes[at - 1] >= 0xC0) || (at >= 2 && bytes[at - 2] >= 0xE0) ||
         (at >= 3 && bytes[at - 3] >= 0xF0);
}

bool bytes_fit(const unsigned char* bytes, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; ++at) {
    if (is_continuation(bytes[at]) != covered(bytes, at)) return false;
  }
  return true;
}

// No sequence among the last three bytes runs past the end.
bool ends_whole(const unsigned char* bytes, std::size_t size) {
  for (std::size_t at = size >= 3 ? size - 3 : 0; at < size; ++at) {
    const unsigned char byte = bytes[at];
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > size - at) return false;
  }
  return true;
}

#if defined(__x86_64__)
// Blocks start at byte 3, so that the three bytes before each block are
// inside the text; each path returns where its blocks stopped.  The test is
// one of each byte on its own, so the last block may overlap the one
// before: it ends with the text, and no bytes are left for the byte loop
// unless the text is shorter than a block.

std::size_t sse2_blocks(const unsigned char* bytes, std::size_t size, bool& ok) {
  const auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
  };
  using bytes::at_least;
  std::size_t p = 3;
  if (size < p + 16) return p;
  for (;;) {
    // Continuation bytes are exactly those below -64 as signed bytes.
    const __m128i continuation = _mm_cmplt_epi8(load(p), _mm_set1_epi8(-64));
    const __m128i needed =
        _mm_or_si128(at_least(load(p - 1), 0xC0),
                     _mm_or_si128(at_least(load(p - 2), 0xE0), at_least(load(p - 3), 0xF0)));
    if (_mm_movemask_epi8(_mm_xor_si128(continuation, needed)) != 0) {
      ok = false;
      return p;
    }
    if (p + 16 >= size) return size;
    p = std::min(p + 16, size - 16);  // the last block ends with the text
  }
}

__attribute__((target("avx2"))) __m256i avx2_load(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) std::size_t avx2_blocks(const unsigned char* bytes,
                                                        std::size_t size, bool& ok) {
  std::size_t p = 3;
  if (size < p + 32) return p;
  for (;;) {
    const __m256i continuation =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), avx2_load(bytes + p));
    const __m256i needed =
        _mm256_or_si256(bytes::at_least(avx2_load(bytes + p - 1), 0xC0),
                        _mm256_or_si256(bytes::at_least(avx2_load(bytes + p - 2), 0xE0),
                                        bytes::at_least(avx2_load(bytes + p - 3), 0xF0)));
    if (!_mm256_testz_si256(_mm256_xor_si256(continuation, needed),
                            _mm256_xor_si256(continuation, needed))) {
      ok = false;
      return p;
    }
    if (p + 32 >= size) return size;
    p = std::min(p + 32, size - 32);  // the last block ends with the text
  }
}

__attribute__((target("avx512f,avx512bw"))) __mmask64 avx512_at_least(const unsigned char* at,
                                                                      unsigned char threshold) {
  return _mm512_cmpge_epu8_mask(_mm512_loadu_si512(at),
                                _mm512_set1_epi8(static_cast<char>(threshold)));
}

__attribute__((target("avx512f,avx512bw"))) std::size_t avx512_blocks(const unsigned char* bytes,
                                                                      std::size_t size, bool& ok) {
  std::size_t p = 3;
  if (size < p + 64) return p;
  for (;;) {
    const __mmask64 continuation =
        _mm512_cmplt_epi8_mask(_mm512_loadu_si512(bytes + p), _mm512_set1_epi8(-64));
    const __mmask64 needed = avx512_at_least(bytes + p - 1, 0xC0) |
                             avx512_at_least(bytes + p - 2, 0xE0) |
                             avx512_at_least(bytes + p - 3, 0xF0);
    if (continuation != needed) {
      ok = false;
      return p;
    }
    if (p + 64 >= size) return size;
    p = std::min(p + 64, size - 64);  // the last block ends with the text
  }
}
#endif

}  // namespace

bool walks_on_leads(std::string_view text, simd::Level level) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (!bytes_fit(bytes, 0, std::min<std::size_t>(size, 3)) || !ends_whole(bytes, size)) {
    return false;
  }
  std::size_t done = std::min<std::size_t>(size, 3);
  bool ok = true;
#if defined(__x86_64__)
  if (size > 3) {
    switch (std::min(level, simd::supported_level())) {
      case simd::Level::Avx512: done = avx512_blocks(bytes, size, ok); break;
      case simd::Level::Avx2: done = avx2_blocks(bytes, size, ok); break;
      case simd::Level::Sse2: done = sse2_blocks(bytes, size, ok); break;
      case simd::Level::Scalar: break;
    }
  }
#endif
  return ok && bytes_fit(bytes, done, size);
}

}  // namespace veltrane::utf8
