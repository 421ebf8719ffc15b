#include "span/utf8_encode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veltrane::utf8 {
namespace {

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Encodes one code point; nothing for one that has no UTF-8 form.
std::size_t encode_one(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    if (is_surrogate(c)) return 0;
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c > 0x10FFFF) return 0;
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

std::size_t encode_scalar(const char32_t* chars, std::size_t size, char* out) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t length = encode_one(chars[i], out + written);
    if (length == 0) return kNotEncodable;
    written += length;
  }
  return written;
}

#if defined(__x86_64__)
// Packing four encoded code points.  Each 32-bit lane holds one code
// point's bytes from its low byte up (one, two or three of them); the
// lanes' lengths are given by two four-bit masks, `long2` (at least two
// bytes: the code point is 0x80 or more) and `long3` (three bytes: 0x800 or
// more), and entry long2 | long3 << 4 holds the byte shuffle that packs the
// lanes' bytes together, and their total length.  Entries where long3 is
// not within long2 never occur.
struct PackEntry {
  std::array<std::uint8_t, 16> shuffle;
  std::uint8_t length;
};

constexpr std::array<PackEntry, 256> make_pack_table() {
  std::array<PackEntry, 256> table{};
  for (unsigned key = 0; key < 256; ++key) {
    PackEntry entry{};
    for (auto& lane : entry.shuffle) lane = 0x80;  // a zero byte
    std::uint8_t at = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned length = 1 + (key >> lane & 1) + (key >> (lane + 4) & 1);
      for (unsigned byte = 0; byte < length; ++byte) {
        entry.shuffle[at++] = static_cast<std::uint8_t>(lane * 4 + byte);
      }
    }
    entry.length = at;
    table[key] = entry;
  }
  return table;
}

constexpr std::array<PackEntry, 256> kPackTable = make_pack_table();

// Four code points at a time while they are all below U+10000 and none is
// a surrogate; any other group of four goes through the scalar encoder.
__attribute__((target("avx2"))) std::size_t encode_avx2(const char32_t* chars, std::size_t size,
                                                        char* out) {
  const __m128i low6 = _mm_set1_epi32(0x3F);
  const __m128i continuation = _mm_set1_epi32(0x80);
  std::size_t written = 0;
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
    // Signed comparisons are right: code points from a str are below 2^31.
    const __m128i long2 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F));
    const __m128i long3 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
    const __m128i long4 = _mm_cmpgt_epi32(c, _mm_set1_epi32(0xFFFF));
    const __m128i surrogate = _mm_cmpeq_epi32(_mm_and_si128(c, _mm_set1_epi32(~0x7FF)),
                                              _mm_set1_epi32(0xD800));
    if (!_mm_testz_si128(_mm_or_si128(long4, surrogate), _mm_set1_epi32(-1))) {
      const std::size_t length = encode_scalar(chars + i, 4, out + written);
      if (length == kNotEncodable) return kNotEncodable;
      written += length;
      continue;
    }
    // The last byte of a multi-byte sequence, and the bytes before it.
    const __m128i last = _mm_or_si128(_mm_and_si128(c, low6), continuation);
    const __m128i middle =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 6), low6), continuation);
    // Two bytes: 110xxxxx 10xxxxxx.
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0xC0)),
                                     _mm_slli_epi32(last, 8));
    // Three bytes: 1110xxxx 10xxxxxx 10xxxxxx.
    const __m128i three = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi32(c, 12), _mm_set1_epi32(0xE0)),
        _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
    const __m128i lanes = _mm_blendv_epi8(_mm_blendv_epi8(c, two, long2), three, long3);
    const unsigned key = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(long2))) |
                         static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(long3))) << 4;
    const PackEntry& pack = kPackTable[key];
    const __m128i packed = _mm_shuffle_epi8(
        lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pack.shuffle.data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), packed);
    written += pack.length;
  }
  const std::size_t rest = encode_scalar(chars + i, size - i, out + written);
  return rest == kNotEncodable ? kNotEncodable : written + rest;
}

// Sixteen code points at a time, where the CPU can pack bytes under a mask
// (AVX-512 VBMI2).  The lanes are built as in encode_avx2; the bytes kept
// are lane bytes 0 always, 1 for two bytes or more and 2 for three, and a
// single byte compress packs them.  A group of sixteen holding a surrogate
// or a code point past U+FFFF goes to the AVX2 path, the tail too.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2"))) std::size_t encode_avx512(
    const char32_t* chars, std::size_t size, char* out) {
  const __m512i low6 = _mm512_set1_epi32(0x3F);
  const __m512i continuation = _mm512_set1_epi32(0x80);
  constexpr std::uint64_t kFirstBytes = 0x1111111111111111;
  std::size_t written = 0;
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m512i c = _mm512_loadu_si512(chars + i);
    const __mmask16 long2 = _mm512_cmpgt_epu32_mask(c, _mm512_set1_epi32(0x7F));
    const __mmask16 long3 = _mm512_cmpgt_epu32_mask(c, _mm512_set1_epi32(0x7FF));
    const __mmask16 long4 = _mm512_cmpgt_epu32_mask(c, _mm512_set1_epi32(0xFFFF));
    const __mmask16 surrogate = _mm512_cmpeq_epi32_mask(
        _mm512_and_si512(c, _mm512_set1_epi32(~0x7FF)), _mm512_set1_epi32(0xD800));
    if ((long4 | surrogate) != 0) {
      const std::size_t length = encode_avx2(chars + i, 16, out + written);
      if (length == kNotEncodable) return kNotEncodable;
      written += length;
      continue;
    }
    const __m512i last = _mm512_or_si512(_mm512_and_si512(c, low6), continuation);
    const __m512i middle =
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(c, 6), low6), continuation);
    const __m512i two = _mm512_or_si512(
        _mm512_or_si512(_mm512_srli_epi32(c, 6), _mm512_set1_epi32(0xC0)), _mm512_slli_epi32(last, 8));
    const __m512i three = _mm512_or_si512(
        _mm512_or_si512(_mm512_srli_epi32(c, 12), _mm512_set1_epi32(0xE0)),
        _mm512_or_si512(_mm512_slli_epi32(middle, 8), _mm512_slli_epi32(last, 16)));
    const __m512i lanes =
        _mm512_mask_blend_epi32(long3, _mm512_mask_blend_epi32(long2, c, two), three);
    const std::uint64_t keep = kFirstBytes | _pdep_u64(long2, kFirstBytes << 1) |
                               _pdep_u64(long3, kFirstBytes << 2);
    const auto count = static_cast<std::size_t>(std::popcount(keep));
    _mm512_mask_storeu_epi8(out + written, (std::uint64_t{1} << count) - 1,
                            _mm512_maskz_compress_epi8(keep, lanes));
    written += count;
  }
  const std::size_t rest = encode_avx2(chars + i, size - i, out + written);
  return rest == kNotEncodable ? kNotEncodable : written + rest;
}

// Whether the CPU has the byte compress of encode_avx512.
bool has_byte_compress() {
  static const bool supported =
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  return supported;
}
#endif

}  // namespace

std::size_t encode(std::span<const char32_t> chars, char* out, simd::Level level) {
#if defined(__x86_64__)
  // A short text is left to AVX2: the first 512-bit instructions after a
  // pause run slowly while the wide units wake, which costs a message more
  // than the wider steps save.
  constexpr std::size_t kAvx512MinChars = 4096;
  if (level >= simd::Level::Avx512 && chars.size() >= kAvx512MinChars && has_byte_compress()) {
    return encode_avx512(chars.data(), chars.size(), out);
  }
  if (level >= simd::Level::Avx2) return encode_avx2(chars.data(), chars.size(), out);
#endif
  (void)level;
  return encode_scalar(chars.data(), chars.size(), out);
}

}  // namespace veltrane::utf8
