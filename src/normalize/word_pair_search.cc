#include "normalize/word_pair_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "normalize/numeral_reading.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veltrane::numeral {
namespace {

// The character of the three-byte sequence led by text[at], decoded as the
// Hangul pass decodes it; U+0000 when the lead byte is not one of a
// syllable.  Precondition: at + 3 <= text.size().
char32_t syllable_at(const unsigned char* bytes) {
  if (bytes[0] < 0xEA || bytes[0] > 0xED) return 0;
  return ((static_cast<char32_t>(bytes[0]) & 0x0F) << 12) |
         ((static_cast<char32_t>(bytes[1]) & 0x3F) << 6) | (static_cast<char32_t>(bytes[2]) & 0x3F);
}

bool is_pair_at(const unsigned char* bytes) {
  return kTokenStarts.contains(syllable_at(bytes)) &&
         kTokenSyllables.contains(syllable_at(bytes + 3));
}

std::size_t find_scalar(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t p = from; p + 6 <= text.size(); ++p) {
    if (is_pair_at(bytes + p)) return p;
  }
  return text.size();
}

#if defined(__x86_64__)

// The SSE2 path tests lead bytes only: two syllable lead bytes three bytes
// apart, sixteen offsets at a time.  (A byte lookup needs SSSE3.)
std::size_t find_sse2(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const __m128i first_lead = _mm_set1_epi8(static_cast<char>(0xEA));
  const __m128i lead_span = _mm_set1_epi8(3);
  const auto leads = [&](const unsigned char* at) {
    const __m128i offset =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), first_lead);
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, lead_span), offset);
  };
  std::size_t p = from;
  for (; p + 16 + 5 <= size; p += 16) {
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(leads(bytes + p), leads(bytes + p + 3))));
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = p + static_cast<std::size_t>(std::countr_zero(mask));
      if (is_pair_at(bytes + at)) return at;
    }
  }
  return find_scalar(text, p);
}

// A set of six-bit values (the low bits of a continuation byte) as two
// 16-byte tables for a byte shuffle: value v is in the set when
// low[v & 15] & high[v >> 4] is not zero.  Each table is repeated four
// times, once per 128-bit lane of the widest register.
struct SixBitSet {
  alignas(64) std::array<std::uint8_t, 64> low{};
  alignas(64) std::array<std::uint8_t, 64> high{};
};

// The six-bit values of the second (`byte` 1) or third (`byte` 2) bytes of
// the syllables of `set`.
constexpr SixBitSet continuation_bits(const SyllableSet& set, int byte) {
  SixBitSet bits;
  for (std::size_t index = 0; index < SyllableSet::kCount; ++index) {
    const char32_t c = static_cast<char32_t>(SyllableSet::kFirst + index);
    if (!set.contains(c)) continue;
    const unsigned value = byte == 1 ? (c >> 6) & 0x3F : c & 0x3F;
    for (std::size_t lane = 0; lane < 64; lane += 16) {
      bits.low[lane + (value & 15)] |= static_cast<std::uint8_t>(1u << (value >> 4));
    }
  }
  for (std::size_t lane = 0; lane < 64; lane += 16) {
    for (unsigned high = 0; high < 4; ++high) {
      bits.high[lane + high] = static_cast<std::uint8_t>(1u << high);
    }
  }
  return bits;
}

// Made at load time from the sets (constant-initialised in their own file).
const SixBitSet kStartSecondBytes = continuation_bits(kTokenStarts, 1);
const SixBitSet kStartThirdBytes = continuation_bits(kTokenStarts, 2);
const SixBitSet kAnySecondBytes = continuation_bits(kTokenSyllables, 1);
const SixBitSet kAnyThirdBytes = continuation_bits(kTokenSyllables, 2);

// The AVX2 and AVX-512 paths: for each of 32 or 64 offsets, both lead
// bytes and all four continuation bytes are tested at once, and only the
// offsets where all six pass are checked exactly.

__attribute__((target("avx2"))) __m256i broadcast(const std::array<std::uint8_t, 64>& table) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.data()));
}

struct Avx2Set {
  __m256i low, high;
};

__attribute__((target("avx2"))) __m256i avx2_lead(__m256i block) {
  const __m256i offset = _mm256_sub_epi8(block, _mm256_set1_epi8(static_cast<char>(0xEA)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(3)), offset);
}

// Non-zero lanes where the byte's six low bits are in the set.
__attribute__((target("avx2"))) __m256i avx2_in(__m256i block, const Avx2Set& set) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_shuffle_epi8(set.low, _mm256_and_si256(block, nibble));
  const __m256i high = _mm256_shuffle_epi8(
      set.high, _mm256_and_si256(_mm256_srli_epi16(block, 4), _mm256_set1_epi8(0x03)));
  return _mm256_and_si256(low, high);
}

__attribute__((target("avx2"))) __m256i load32(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The sets of the four continuation bytes of a pair, as byte shuffles.
struct Avx2PairSets {
  Avx2Set start2, start3, any2, any3;
};

// Bit k set when offset `at` + k passes all six tests.
// Always inlined, so that the sets stay in registers across blocks.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t avx2_candidates(
    const unsigned char* at, const Avx2PairSets& sets) {
  const __m256i leads = _mm256_and_si256(avx2_lead(load32(at)), avx2_lead(load32(at + 3)));
  if (_mm256_testz_si256(leads, leads)) return 0;
  // Lanes are non-zero where a test passes; the least of them is non-zero
  // where all pass.
  const __m256i first = _mm256_min_epu8(avx2_in(load32(at + 1), sets.start2),
                                        avx2_in(load32(at + 2), sets.start3));
  const __m256i second = _mm256_min_epu8(avx2_in(load32(at + 4), sets.any2),
                                         avx2_in(load32(at + 5), sets.any3));
  const __m256i hits = _mm256_and_si256(leads, _mm256_min_epu8(first, second));
  return ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) std::size_t find_avx2(std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const Avx2PairSets sets{
      {broadcast(kStartSecondBytes.low), broadcast(kStartSecondBytes.high)},
      {broadcast(kStartThirdBytes.low), broadcast(kStartThirdBytes.high)},
      {broadcast(kAnySecondBytes.low), broadcast(kAnySecondBytes.high)},
      {broadcast(kAnyThirdBytes.low), broadcast(kAnyThirdBytes.high)}};
  constexpr std::size_t kBlockReach = 32 + 5;  // bytes a block of offsets reads
  std::size_t p = from;
  for (; p + kBlockReach <= size; p += 32) {
    for (std::uint32_t mask = avx2_candidates(bytes + p, sets); mask != 0; mask &= mask - 1) {
      const std::size_t at = p + static_cast<std::size_t>(std::countr_zero(mask));
      if (is_pair_at(bytes + at)) return at;
    }
  }
  if (size < kBlockReach) return find_sse2(text, p);
  // The offsets left are those of the last whole block that ends with the
  // text, from p on (the earlier ones were tested already); a pair starts
  // no later than six bytes before the end, which that block reaches.
  if (p + 6 > size) return size;
  const std::size_t last = size - kBlockReach;
  for (std::uint32_t mask = avx2_candidates(bytes + last, sets) & (~std::uint32_t{0} << (p - last));
       mask != 0; mask &= mask - 1) {
    const std::size_t at = last + static_cast<std::size_t>(std::countr_zero(mask));
    if (is_pair_at(bytes + at)) return at;
  }
  return size;
}

// The AVX-512 path tests each syllable's two continuation bytes together
// (which the AVX2 path cannot afford): for the six low bits b1 of the
// second byte, one 64-entry byte table says which values of the third
// byte's high three bits occur with b1 in the set, and another which
// values of its low three bits.  Both must hold, so far fewer offsets reach
// the exact check (in Korean prose about one in six of those the AVX2 test
// lets through).  A byte table lookup over 64 entries needs AVX-512 VBMI.
struct JointBits {
  alignas(64) std::array<std::uint8_t, 64> high{};  // bit h: some b2 with b2 >> 3 == h
  alignas(64) std::array<std::uint8_t, 64> low{};   // bit l: some b2 with b2 & 7 == l
};

constexpr JointBits joint_bits(const SyllableSet& set) {
  JointBits bits;
  for (std::size_t index = 0; index < SyllableSet::kCount; ++index) {
    const char32_t c = static_cast<char32_t>(SyllableSet::kFirst + index);
    if (!set.contains(c)) continue;
    const unsigned b1 = (c >> 6) & 0x3F;
    const unsigned b2 = c & 0x3F;
    bits.high[b1] |= static_cast<std::uint8_t>(1u << (b2 >> 3));
    bits.low[b1] |= static_cast<std::uint8_t>(1u << (b2 & 7));
  }
  return bits;
}

const JointBits kStartJoint = joint_bits(kTokenStarts);
const JointBits kAnyJoint = joint_bits(kTokenSyllables);

// 1 << (k & 7) for a byte k < 16, in every 128-bit lane, for a byte shuffle.
alignas(64) constexpr std::array<std::uint8_t, 64> kBitOf = {
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128,
    1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

struct Avx512Joint {
  __m512i high, low;
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i load64(const unsigned char* at) {
  return _mm512_loadu_si512(at);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) __mmask64 avx512_lead(__m512i block) {
  const __m512i offset = _mm512_sub_epi8(block, _mm512_set1_epi8(static_cast<char>(0xEA)));
  return _mm512_cmple_epu8_mask(offset, _mm512_set1_epi8(3));
}

// Lanes whose second byte `second` and third byte `third` (low six bits
// each) pass both of the set's joint tables.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __mmask64
avx512_joint(__m512i second, __m512i third, const Avx512Joint& set, __m512i bit_of) {
  const __m512i seven = _mm512_set1_epi8(7);
  const __m512i high_bit =
      _mm512_shuffle_epi8(bit_of, _mm512_and_si512(_mm512_srli_epi16(third, 3), seven));
  const __m512i low_bit = _mm512_shuffle_epi8(bit_of, _mm512_and_si512(third, seven));
  return _mm512_test_epi8_mask(_mm512_permutexvar_epi8(second, set.high), high_bit) &
         _mm512_test_epi8_mask(_mm512_permutexvar_epi8(second, set.low), low_bit);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t find_avx512(
    std::string_view text, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // Less than one block left (most messages, and the ends of texts): the
  // AVX2 path, whose sets are cheaper to load.
  if (from + 64 + 5 > size) return find_avx2(text, from);
  const Avx512Joint start{_mm512_load_si512(kStartJoint.high.data()),
                          _mm512_load_si512(kStartJoint.low.data())};
  const Avx512Joint any{_mm512_load_si512(kAnyJoint.high.data()),
                        _mm512_load_si512(kAnyJoint.low.data())};
  const __m512i bit_of = _mm512_load_si512(kBitOf.data());
  std::size_t p = from;
  for (; p + 64 + 5 <= size; p += 64) {
    std::uint64_t mask = avx512_lead(load64(bytes + p)) & avx512_lead(load64(bytes + p + 3));
    if (mask == 0) continue;
    mask &= avx512_joint(load64(bytes + p + 1), load64(bytes + p + 2), start, bit_of) &
            avx512_joint(load64(bytes + p + 4), load64(bytes + p + 5), any, bit_of);
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = p + static_cast<std::size_t>(std::countr_zero(mask));
      if (is_pair_at(bytes + at)) return at;
    }
  }
  return find_avx2(text, p);
}

// Whether the CPU has the 64-entry byte lookup of find_avx512.
bool has_byte_permute() {
  static const bool supported = __builtin_cpu_supports("avx512vbmi");
  return supported;
}

#endif

}  // namespace

std::size_t find_word_pair(std::string_view text, std::size_t from, simd::Level level) {
  if (from >= text.size()) return text.size();
  level = std::min(level, simd::supported_level());
#if defined(__x86_64__)
  switch (level) {
    case simd::Level::Avx512:
      return has_byte_permute() ? find_avx512(text, from) : find_avx2(text, from);
    case simd::Level::Avx2: return find_avx2(text, from);
    case simd::Level::Sse2: return find_sse2(text, from);
    case simd::Level::Scalar: break;
  }
#endif
  return find_scalar(text, from);
}

}  // namespace veltrane::numeral
