#include "span/char_count.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "span/span.h"

namespace veltrane {
namespace {

// Continuation bytes are exactly those below -64 as signed bytes, which one
// signed comparison per lane finds.
constexpr char kFirstLead = -64;

// Eight bytes at a time, then the last few one by one: most calls count a
// piece of one to three characters, for which a loop of a few steps beats
// any setup.
std::size_t scalar_continuations(const unsigned char* bytes, std::size_t size) {
  std::size_t count = 0;
  std::size_t pos = 0;
  for (; size - pos >= 8; pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + pos, 8);
    count += continuations_in_word(word);
  }
  for (; pos < size; ++pos) count += (bytes[pos] & 0xC0) == 0x80;
  return count;
}

#if defined(__x86_64__)
// Each vector path counts the continuation bytes of a whole text of at
// least one block: whole blocks from the start, then the rest as the top
// lanes of one more block that ends with the text (overlapping the last
// whole block, whose lanes are dropped from the count).

std::size_t sse2_continuations(const unsigned char* bytes, std::size_t size) {
  const __m128i first_lead = _mm_set1_epi8(kFirstLead);
  const auto continuation_lanes = [&](std::size_t at) {
    return _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)),
                          first_lead);
  };
  // A lane of `counts` adds one per continuation byte (a lane of all ones
  // subtracted); after at most 255 blocks the lanes are summed, before they
  // can overflow.
  constexpr std::size_t kBlocksPerRound = 255;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (size - pos >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (std::size_t blocks = 0; blocks < kBlocksPerRound && size - pos >= 16;
         ++blocks, pos += 16) {
      counts = _mm_sub_epi8(counts, continuation_lanes(pos));
    }
    // Two sums of eight lanes each, in the low bits of the two halves.
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
  if (pos < size) {
    const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(continuation_lanes(size - 16)));
    count += static_cast<std::size_t>(__builtin_popcount(lanes >> (16 - (size - pos))));
  }
  return count;
}

// Bit i set when byte `at + i` is a continuation byte.
__attribute__((target("avx2"))) std::uint32_t avx2_continuation_bits(const unsigned char* at) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(kFirstLead), block)));
}

__attribute__((target("avx2,popcnt"))) std::size_t avx2_continuations(const unsigned char* bytes,
                                                                      std::size_t size) {
  std::size_t count = 0;
  std::size_t pos = 0;
  for (; size - pos >= 32; pos += 32) {
    count += static_cast<std::size_t>(_mm_popcnt_u32(avx2_continuation_bits(bytes + pos)));
  }
  if (pos < size) {
    count += static_cast<std::size_t>(
        _mm_popcnt_u32(avx2_continuation_bits(bytes + size - 32) >> (32 - (size - pos))));
  }
  return count;
}

__attribute__((target("avx512f,avx512bw"))) std::uint64_t avx512_continuation_bits(
    const unsigned char* at) {
  return static_cast<std::uint64_t>(
      _mm512_cmplt_epi8_mask(_mm512_loadu_si512(at), _mm512_set1_epi8(kFirstLead)));
}

__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t avx512_continuations(
    const unsigned char* bytes, std::size_t size) {
  std::size_t count = 0;
  std::size_t pos = 0;
  for (; size - pos >= 64; pos += 64) {
    count += static_cast<std::size_t>(_mm_popcnt_u64(avx512_continuation_bits(bytes + pos)));
  }
  if (pos < size) {
    count += static_cast<std::size_t>(
        _mm_popcnt_u64(avx512_continuation_bits(bytes + size - 64) >> (64 - (size - pos))));
  }
  return count;
}
#endif

// The count on the path of `level`, which the CPU must support.
std::uint32_t count_on(std::string_view text, simd::Level level) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t continuations = 0;
  // A text shorter than a path's block takes the narrower path; below one
  // SSE2 block, the words of the scalar path.
  switch (level) {
#if defined(__x86_64__)
    case simd::Level::Avx512:
      if (size >= 64) {
        continuations = avx512_continuations(bytes, size);
        break;
      }
      [[fallthrough]];
    case simd::Level::Avx2:
      if (size >= 32) {
        continuations = avx2_continuations(bytes, size);
        break;
      }
      [[fallthrough]];
    case simd::Level::Sse2:
      if (size >= 16) {
        continuations = sse2_continuations(bytes, size);
        break;
      }
      [[fallthrough]];
#endif
    default: continuations = scalar_continuations(bytes, size); break;
  }
  return static_cast<std::uint32_t>(size - continuations);
}

}  // namespace

std::uint32_t count_chars(std::string_view text, simd::Level level) {
  return count_on(text, std::min(level, simd::supported_level()));
}

std::uint32_t count_chars_of_longer(std::string_view text) {
  // Read once: the level is constant.
  static const simd::Level level = simd::active_level();
  return count_on(text, level);
}

}  // namespace veltrane
