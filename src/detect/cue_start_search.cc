#include "detect/cue_start_search.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veltrane::context {
namespace {

constexpr unsigned char kFirstSyllableLead = 0xEA;  // U+AC00 is EA B0 80
constexpr unsigned char kLastSyllableLead = 0xED;   // U+D7A3 is ED 9E A3

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool bit_of(const std::uint8_t* table, unsigned index) {
  return (table[index >> 3] >> (index & 7) & 1) != 0;
}

// Whether bytes[0, 2) are a syllable lead byte and a continuation byte
// whose pair has its bit set in the 32-byte `table`.
bool syllable_pair_in(const std::uint8_t* table, const unsigned char* bytes) {
  const bool syllable_lead = bytes[0] >= kFirstSyllableLead && bytes[0] <= kLastSyllableLead;
  if (!syllable_lead || !is_continuation(bytes[1])) return false;
  return bit_of(table, ((bytes[0] - kFirstSyllableLead) << 6) | (bytes[1] & 0x3Fu));
}

CueBlockBits scalar_bits(const CueIndex& index, std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t end = std::min(text.size(), at + kCueBlockBytes);
  CueBlockBits bits;
  for (std::size_t pos = at; pos < end; ++pos) {
    const unsigned char b0 = bytes[pos];
    const std::uint32_t bit = std::uint32_t{1} << (pos - at);
    if (!is_continuation(b0)) bits.leads |= bit;
    bool start = false;
    if (b0 < 0x80) {
      start = bit_of(index.ascii_start_bits.data(), b0);
    } else if (pos + 4 < text.size()) {
      start = syllable_pair_in(index.syllable_start_bits.data(), bytes + pos) &&
              syllable_pair_in(index.second_syllable_bits.data(), bytes + pos + 3);
    }
    if (start) bits.starts |= bit;
  }
  return bits;
}

#if defined(__x86_64__)
// Bit i of the result: bit `index[i] & 7` of byte `index[i] >> 3` of a
// 32-byte table, for index bytes 0..255; `low` and `high` hold table bytes
// 0..15 and 16..31 in each lane.
__attribute__((target("avx2"))) __m256i table_bits(__m256i index, __m256i low, __m256i high) {
  const __m256i byte_of = _mm256_and_si256(_mm256_srli_epi16(index, 3), _mm256_set1_epi8(0x1F));
  const __m256i from_low = _mm256_shuffle_epi8(low, byte_of);
  const __m256i from_high = _mm256_shuffle_epi8(high, byte_of);
  // Bit 4 of the table byte's number, moved to the top bit, picks the half
  // (the shift cannot carry across bytes: byte_of is below 32).
  const __m256i table_byte = _mm256_blendv_epi8(from_low, from_high, _mm256_slli_epi16(byte_of, 3));
  const __m256i powers = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64,
                                          -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                          32, 64, -128);
  const __m256i bit = _mm256_shuffle_epi8(powers, _mm256_and_si256(index, _mm256_set1_epi8(7)));
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_and_si256(table_byte, bit), zero),
                          _mm256_set1_epi8(-1));
}

__attribute__((target("avx2"))) __m256i broadcast16(const std::uint8_t* bytes) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

__attribute__((target("avx2"))) __m256i load32(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// 0xFF in lane i when bytes i and i + 1 of `at` are a syllable lead byte
// and a continuation byte whose pair has its bit set in the 32-byte
// `table`; the scalar syllable_pair_in() for 32 offsets.
__attribute__((target("avx2"))) __m256i avx2_syllable_pairs_in(const std::uint8_t* table,
                                                               const unsigned char* at) {
  const __m256i lead = load32(at);
  const __m256i next = load32(at + 1);
  const __m256i next_continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), next);
  // Syllable lead bytes: lead - 0xEA in 0..3 as an unsigned byte.
  const __m256i offset =
      _mm256_sub_epi8(lead, _mm256_set1_epi8(static_cast<char>(kFirstSyllableLead)));
  const __m256i syllable_lead =
      _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(3)), offset);
  // The pair's number, (lead - 0xEA) * 64 + (next & 0x3F): the 16-bit
  // shift carries nothing across bytes, as each byte holds at most 3.
  const __m256i pair_index = _mm256_or_si256(
      _mm256_slli_epi16(_mm256_and_si256(offset, _mm256_set1_epi8(3)), 6),
      _mm256_and_si256(next, _mm256_set1_epi8(0x3F)));
  return _mm256_and_si256(_mm256_and_si256(syllable_lead, next_continuation),
                          table_bits(pair_index, broadcast16(table), broadcast16(table + 16)));
}

// Precondition: at + kCueBlockBytes + 4 <= text.size() (the four bytes
// after the block are read for its last lanes: a syllable's second byte,
// and the first two of the syllable after it).
__attribute__((target("avx2"))) CueBlockBits avx2_bits(const CueIndex& index,
                                                        const unsigned char* at) {
  const __m256i first = load32(at);
  const __m256i first_continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), first);
  __m256i syllable_start = avx2_syllable_pairs_in(index.syllable_start_bits.data(), at);
  // Only blocks holding a first syllable pay for the test of the second.
  if (!_mm256_testz_si256(syllable_start, syllable_start)) {
    syllable_start = _mm256_and_si256(
        syllable_start, avx2_syllable_pairs_in(index.second_syllable_bits.data(), at + 3));
  }

  // ASCII bytes (top bit clear) index a 16-byte table; the high half of
  // table_bits() is never reached, as byte >> 3 is below 16.
  const __m256i ascii_table = broadcast16(index.ascii_start_bits.data());
  const __m256i ascii_start = _mm256_andnot_si256(
      _mm256_cmpgt_epi8(_mm256_setzero_si256(), first),  // top bit set
      table_bits(_mm256_and_si256(first, _mm256_set1_epi8(0x7F)), ascii_table, ascii_table));

  CueBlockBits bits;
  bits.leads = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(first_continuation));
  bits.starts = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(syllable_start, ascii_start)));
  return bits;
}
#endif

}  // namespace

CueBlockBits cue_block_bits(const CueIndex& index, std::string_view text, std::size_t at,
                            simd::Level level) {
#if defined(__x86_64__)
  if (level >= simd::Level::Avx2 && text.size() - at >= kCueBlockBytes + 4) {
    return avx2_bits(index, reinterpret_cast<const unsigned char*>(text.data()) + at);
  }
#endif
  (void)level;
  return scalar_bits(index, text, at);
}

}  // namespace veltrane::context
