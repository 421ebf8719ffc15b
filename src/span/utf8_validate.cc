#include "span/utf8_validate.h"

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "span/unsigned_bytes.h"
#include "span/utf8_structure.h"

namespace veltrane::utf8 {
namespace {

// A lead byte whose sequence is never well formed, or whose second byte
// `next` is out of its range.  In a text of sound structure every lead byte
// of a sequence of two bytes or more is followed by a continuation byte.
bool bad_lead(unsigned char lead, unsigned char next) {
  switch (lead) {
    case 0xC0: case 0xC1: return true;
    case 0xE0: return next < 0xA0;
    case 0xED: return next > 0x9F;
    case 0xF0: return next < 0x90;
    case 0xF4: return next > 0x8F;
    default: return lead >= 0xF5;
  }
}

bool bad_leads_scalar(const unsigned char* bytes, std::size_t from, std::size_t size) {
  for (std::size_t at = from; at < size; ++at) {
    if (bad_lead(bytes[at], at + 1 < size ? bytes[at + 1] : 0)) return true;
  }
  return false;
}

#if defined(__x86_64__)
// Each path tests the lead bytes of whole blocks, reading the byte after
// each block too, and returns where its blocks stopped (the rest is left to
// the scalar test), or sets `bad`.  The test is one of each byte and its
// successor, so the AVX2 path's last block may overlap the one before.

std::size_t sse2_bad_leads(const unsigned char* bytes, std::size_t size, bool& bad) {
  using bytes::at_least;
  const auto is = [](__m128i block, unsigned char value) {
    return _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(value)));
  };
  std::size_t p = 0;
  for (; p + 17 <= size; p += 16) {
    const __m128i lead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p + 1));
    __m128i found = _mm_or_si128(is(_mm_and_si128(lead, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0),
                                 at_least(lead, 0xF5));
    found = _mm_or_si128(found, _mm_andnot_si128(at_least(next, 0xA0), is(lead, 0xE0)));
    found = _mm_or_si128(found, _mm_and_si128(at_least(next, 0xA0), is(lead, 0xED)));
    found = _mm_or_si128(found, _mm_andnot_si128(at_least(next, 0x90), is(lead, 0xF0)));
    found = _mm_or_si128(found, _mm_and_si128(at_least(next, 0x90), is(lead, 0xF4)));
    if (_mm_movemask_epi8(found) != 0) {
      bad = true;
      return p;
    }
  }
  return p;
}

__attribute__((target("avx2"))) __m256i avx2_is(__m256i block, unsigned char value) {
  return _mm256_cmpeq_epi8(block, _mm256_set1_epi8(static_cast<char>(value)));
}

__attribute__((target("avx2"))) std::size_t avx2_bad_leads(const unsigned char* bytes,
                                                           std::size_t size, bool& bad) {
  using bytes::at_least;
  const auto is = avx2_is;
  std::size_t p = 0;
  if (size < 33) return p;
  for (;; p = std::min(p + 32, size - 33)) {
    const __m256i lead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + p + 1));
    __m256i found = _mm256_or_si256(
        is(_mm256_and_si256(lead, _mm256_set1_epi8(static_cast<char>(0xFE))), 0xC0),
        at_least(lead, 0xF5));
    found = _mm256_or_si256(found, _mm256_andnot_si256(at_least(next, 0xA0), is(lead, 0xE0)));
    found = _mm256_or_si256(found, _mm256_and_si256(at_least(next, 0xA0), is(lead, 0xED)));
    found = _mm256_or_si256(found, _mm256_andnot_si256(at_least(next, 0x90), is(lead, 0xF0)));
    found = _mm256_or_si256(found, _mm256_and_si256(at_least(next, 0x90), is(lead, 0xF4)));
    if (!_mm256_testz_si256(found, found)) {
      bad = true;
      return p;
    }
    // The last block ends a byte before the text (it reads the byte after
    // each of its own); the last byte is left to the byte loop.
    if (p + 33 >= size) return size - 1;
  }
}
#endif

bool has_bad_leads(std::string_view text, simd::Level level) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t done = 0;
  bool bad = false;
#if defined(__x86_64__)
  switch (std::min(level, simd::supported_level())) {
    case simd::Level::Avx512:
    case simd::Level::Avx2: done = avx2_bad_leads(bytes, size, bad); break;
    case simd::Level::Sse2: done = sse2_bad_leads(bytes, size, bad); break;
    case simd::Level::Scalar: break;
  }
#endif
  return bad || bad_leads_scalar(bytes, done, size);
}

}  // namespace

bool is_well_formed(std::string_view text, simd::Level level) {
  return walks_on_leads(text, level) && !has_bad_leads(text, level);
}

}  // namespace veltrane::utf8
