// Finding the few bytes a pass acts on, sixteen bytes at a time.
//
// Every pass spends nearly all its time looking for rare bytes: the lead
// byte of a foldable character, a look-alike letter next to a digit, a
// digit before a separator, the lead byte of a Hangul syllable.  The
// searches below test a whole block of the text against small sets of byte
// ranges at once and hand each hit, in order, to a predicate that looks at
// the characters there; everything else is skipped without being looked at
// one by one.  A block is 64 bytes with AVX-512 where a long stretch is
// left, 32 where the CPU has AVX2, sixteen with SSE2 (every x86-64
// processor) and for the rest of a text shorter than a 32-byte block;
// elsewhere the same searches run one byte at a time, which
// defines their results (each path is tested against it at every level:
// tests/core/normalize_byte_search_test.cc).
//
// The sets used by the passes hold ASCII bytes and lead bytes only (and,
// as the byte before a character, last bytes), so every offset handed to a
// predicate is the start of a character of valid UTF-8.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "span/simd_level.h"

namespace veltrane::bytes {

// The bytes first..last (inclusive).
struct ByteRange {
  unsigned char first;
  unsigned char last;
};

// A set of bytes given as a few ranges, tested one byte or one block at a
// time.
template <ByteRange... kRanges>
struct ByteSet {
  static constexpr std::size_t kRangeCount = sizeof...(kRanges);

  static bool contains(unsigned char byte) {
    return ((static_cast<unsigned char>(byte - kRanges.first) <=
             static_cast<unsigned char>(kRanges.last - kRanges.first)) ||
            ...);
  }

#if defined(__x86_64__)
  // 0xFF in every lane of `block` whose byte is in the set, 0 elsewhere.
  static __m128i lanes(__m128i block) { return any_lane<kRanges...>(block); }
  __attribute__((target("avx2"))) static __m256i lanes(__m256i block) {
    return any_lane256<kRanges...>(block);
  }
  // Bit k set where byte k of `block` is in the set.
  __attribute__((target("avx512f,avx512bw"))) static std::uint64_t lanes(__m512i block) {
    return any_lane512<kRanges...>(block);
  }

 private:
  template <ByteRange kRange>
  static __m128i lanes_in(__m128i block) {
    if constexpr (kRange.first == kRange.last) {
      return _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(kRange.first)));
    } else {
      // byte - first, wrapping, is at most last - first exactly for the
      // bytes of the range; unsigned "at most" is min(x, bound) == x.
      const __m128i offset = _mm_sub_epi8(block, _mm_set1_epi8(static_cast<char>(kRange.first)));
      const __m128i bound = _mm_set1_epi8(static_cast<char>(kRange.last - kRange.first));
      return _mm_cmpeq_epi8(_mm_min_epu8(offset, bound), offset);
    }
  }

  template <ByteRange kFirst, ByteRange... kRest>
  static __m128i any_lane(__m128i block) {
    const __m128i hits = lanes_in<kFirst>(block);
    if constexpr (sizeof...(kRest) == 0) {
      return hits;
    } else {
      return _mm_or_si128(hits, any_lane<kRest...>(block));
    }
  }

  // The same on 32 lanes.
  template <ByteRange kRange>
  __attribute__((target("avx2"))) static __m256i lanes_in256(__m256i block) {
    if constexpr (kRange.first == kRange.last) {
      return _mm256_cmpeq_epi8(block, _mm256_set1_epi8(static_cast<char>(kRange.first)));
    } else {
      const __m256i offset =
          _mm256_sub_epi8(block, _mm256_set1_epi8(static_cast<char>(kRange.first)));
      const __m256i bound = _mm256_set1_epi8(static_cast<char>(kRange.last - kRange.first));
      return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, bound), offset);
    }
  }

  template <ByteRange kFirst, ByteRange... kRest>
  __attribute__((target("avx2"))) static __m256i any_lane256(__m256i block) {
    const __m256i hits = lanes_in256<kFirst>(block);
    if constexpr (sizeof...(kRest) == 0) {
      return hits;
    } else {
      return _mm256_or_si256(hits, any_lane256<kRest...>(block));
    }
  }

  // The same on 64 lanes, as a bit mask.
  template <ByteRange kRange>
  __attribute__((target("avx512f,avx512bw"))) static std::uint64_t lanes_in512(__m512i block) {
    if constexpr (kRange.first == kRange.last) {
      return _mm512_cmpeq_epi8_mask(block, _mm512_set1_epi8(static_cast<char>(kRange.first)));
    } else {
      const __m512i offset =
          _mm512_sub_epi8(block, _mm512_set1_epi8(static_cast<char>(kRange.first)));
      return _mm512_cmple_epu8_mask(
          offset, _mm512_set1_epi8(static_cast<char>(kRange.last - kRange.first)));
    }
  }

  template <ByteRange kFirst, ByteRange... kRest>
  __attribute__((target("avx512f,avx512bw"))) static std::uint64_t any_lane512(__m512i block) {
    const std::uint64_t hits = lanes_in512<kFirst>(block);
    if constexpr (sizeof...(kRest) == 0) {
      return hits;
    } else {
      return hits | any_lane512<kRest...>(block);
    }
  }
#endif
};

// A set of bytes given as ranges, tested a block at a time through two
// 16-entry tables, one for each half of a byte: byte b is in the set when
// high[b >> 4] & low[b & 15] is not zero.  Each distinct row of the set
// (the low halves that go with one high half) has a bit of its own, so the
// tables are exact for any set of at most eight distinct rows.  Two byte
// shuffles then replace a test per range, where the CPU has them (AVX2 and
// AVX-512); SSE2, without one, tests the ranges.  Worth it for a set of
// many ranges that is tested on every block.
template <ByteRange... kRanges>
struct NibbleSet {
  using Ranges = ByteSet<kRanges...>;
  // What a block test costs, in the terms ByteSet counts it: the searches
  // test the cheaper set of a pair first.
  static constexpr std::size_t kRangeCount = 2;

  static bool contains(unsigned char byte) { return Ranges::contains(byte); }

  struct Tables {
    alignas(16) std::uint8_t high[16] = {};
    alignas(16) std::uint8_t low[16] = {};
  };

  static constexpr Tables kTables = [] {
    constexpr ByteRange ranges[] = {kRanges...};
    Tables tables;
    std::uint16_t patterns[8] = {};
    int count = 0;
    for (unsigned high = 0; high < 16; ++high) {
      std::uint16_t row = 0;
      for (unsigned low = 0; low < 16; ++low) {
        const unsigned byte = high << 4 | low;
        for (const ByteRange& range : ranges) {
          if (byte >= range.first && byte <= range.last) row |= static_cast<std::uint16_t>(1u << low);
        }
      }
      if (row == 0) continue;
      int bit = 0;
      while (bit < count && patterns[bit] != row) ++bit;
      if (bit == count) {
        // Stops the build: the set needs more than eight bits.
        if (count == 8) throw "a NibbleSet has more than eight distinct rows";
        patterns[count++] = row;
      }
      tables.high[high] |= static_cast<std::uint8_t>(1u << bit);
      for (unsigned low = 0; low < 16; ++low) {
        if (row >> low & 1) tables.low[low] |= static_cast<std::uint8_t>(1u << bit);
      }
    }
    return tables;
  }();

#if defined(__x86_64__)
  static __m128i lanes(__m128i block) { return Ranges::lanes(block); }

  // One of kTables' tables, in the 128 bits a byte shuffle looks up in.
  static __m128i table(const std::uint8_t (&entries)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(entries));
  }

  __attribute__((target("avx2"))) static __m256i lanes(__m256i block) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble);
    const __m256i low = _mm256_and_si256(block, nibble);
    const __m256i hits =
        _mm256_and_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(table(kTables.high)), high),
                         _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(table(kTables.low)), low));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
  }

  __attribute__((target("avx512f,avx512bw"))) static std::uint64_t lanes(__m512i block) {
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi16(block, 4), nibble);
    const __m512i low = _mm512_and_si512(block, nibble);
    const __m512i hits =
        _mm512_and_si512(_mm512_shuffle_epi8(_mm512_broadcast_i32x4(table(kTables.high)), high),
                         _mm512_shuffle_epi8(_mm512_broadcast_i32x4(table(kTables.low)), low));
    return _mm512_test_epi8_mask(hits, hits);
  }
#endif
};

// Always true: a search without a predicate stops at its first hit.
struct AnyOffset {
  bool operator()(std::size_t) const { return true; }
};

#if defined(__x86_64__)
// The block loops of the searches below.  Each returns the first accepted
// hit in its blocks, or, with `found` false, the offset where its blocks
// stopped (the rest of the text is shorter than one block).

// Offers the offsets of the hits of one block (bit k of `mask` for
// `pos` + k), in order, to `accept`; true, with `pos` moved to it, at the
// first one accepted.
template <class Mask, class Accept>
bool first_accepted(Mask mask, std::size_t& pos, Accept& accept) {
  for (; mask != 0; mask &= mask - 1) {
    const std::size_t offset = pos + static_cast<std::size_t>(std::countr_zero(mask));
    if (accept(offset)) {
      pos = offset;
      return true;
    }
  }
  return false;
}

// The hits of one AVX2 block of offsets from `at`: bit k for offset at + k.
// Always inlined, so that a search keeps its sets' constants in registers.
template <class Set>
__attribute__((target("avx2"), always_inline)) inline unsigned byte_hits_avx2(
    const char* at) {
  return static_cast<unsigned>(_mm256_movemask_epi8(
      Set::lanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)))));
}

// The set with fewer ranges is tested first; the other only for blocks
// where the first one hits.
template <class First, class Second>
__attribute__((target("avx2"), always_inline)) inline unsigned pair_hits_avx2(
    const char* at) {
  constexpr bool kFirstIsCheaper = First::kRangeCount <= Second::kRangeCount;
  const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i seconds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const auto mask = static_cast<unsigned>(
      _mm256_movemask_epi8(kFirstIsCheaper ? First::lanes(firsts) : Second::lanes(seconds)));
  if (mask == 0) return 0;
  return mask & static_cast<unsigned>(_mm256_movemask_epi8(
                    kFirstIsCheaper ? Second::lanes(seconds) : First::lanes(firsts)));
}

template <class Set, class First, class Second>
__attribute__((target("avx2"), always_inline)) inline unsigned byte_or_pair_hits_avx2(
    const char* at) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
      Set::lanes(block), _mm256_and_si256(First::lanes(block), Second::lanes(next)))));
}

// Offsets `at` + k whose next byte is in `Middle` with a byte in `Before`
// just before it (at `at` + k) or one in `After` just after it.  `Middle`
// is tested first, and the neighbours only in blocks where it hits: it is
// the rarest of the three where this is used (look-alike letters).
template <class Before, class Middle, class After>
__attribute__((target("avx2"), always_inline)) inline unsigned beside_hits_avx2(
    const char* at) {
  const __m256i middles = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(Middle::lanes(middles)));
  if (mask == 0) return 0;
  const __m256i befores = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i afters = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
  return mask & static_cast<unsigned>(_mm256_movemask_epi8(
                    _mm256_or_si256(Before::lanes(befores), After::lanes(afters))));
}

// An AVX2 search over the blocks of 32 offsets from `pos` whose `reach`
// bytes lie in the text; the offsets after the last whole block are the
// top lanes of one more block that ends with the text.  A text shorter
// than one block is left to the narrower paths (`pos` returned as it is,
// `found` false); otherwise the search ends here, at the first accepted
// hit or at the text's size.
template <std::size_t kReach, unsigned (*kHits)(const char*), class Accept>
__attribute__((target("avx2"))) std::size_t search_avx2(const char* data, std::size_t size,
                                                        std::size_t pos, Accept& accept,
                                                        bool& found) {
  for (; pos + kReach <= size; pos += 32) {
    const unsigned mask = kHits(data + pos);
    if (mask != 0 && first_accepted(mask, pos, accept)) {
      found = true;
      return pos;
    }
  }
  if (size < kReach) return pos;
  if (pos + (kReach - 32) >= size) return size;  // no offset left with room for a hit
  std::size_t last = size - kReach;
  if (first_accepted(kHits(data + last) & (~0u << (pos - last)), last, accept)) {
    found = true;
    return last;
  }
  return size;
}

// The AVX-512 blocks: 64 offsets, with the hits as a bit mask.  Used only
// where at least kWideSearchBytes are left: the first 512-bit instructions
// after a pause run slowly while the wide units wake, which a message would
// not earn back.
inline constexpr std::size_t kWideSearchBytes = 4096;

template <class Set>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline std::uint64_t
byte_hits_avx512(const char* at) {
  return Set::lanes(_mm512_loadu_si512(at));
}

template <class First, class Second>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline std::uint64_t
pair_hits_avx512(const char* at) {
  constexpr bool kFirstIsCheaper = First::kRangeCount <= Second::kRangeCount;
  const __m512i firsts = _mm512_loadu_si512(at);
  const __m512i seconds = _mm512_loadu_si512(at + 1);
  const std::uint64_t mask = kFirstIsCheaper ? First::lanes(firsts) : Second::lanes(seconds);
  if (mask == 0) return 0;
  return mask & (kFirstIsCheaper ? Second::lanes(seconds) : First::lanes(firsts));
}

template <class Set, class First, class Second>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline std::uint64_t
byte_or_pair_hits_avx512(const char* at) {
  const __m512i block = _mm512_loadu_si512(at);
  const __m512i next = _mm512_loadu_si512(at + 1);
  return Set::lanes(block) | (First::lanes(block) & Second::lanes(next));
}

template <class Before, class Middle, class After>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline std::uint64_t
beside_hits_avx512(const char* at) {
  const std::uint64_t mask = Middle::lanes(_mm512_loadu_si512(at + 1));
  if (mask == 0) return 0;
  return mask & (Before::lanes(_mm512_loadu_si512(at)) | After::lanes(_mm512_loadu_si512(at + 2)));
}

// search_avx2() over blocks of 64 offsets; the caller sees to it that the
// text holds at least kReach bytes from `pos`.
template <std::size_t kReach, std::uint64_t (*kHits)(const char*), class Accept>
__attribute__((target("avx512f,avx512bw"))) std::size_t search_avx512(
    const char* data, std::size_t size, std::size_t pos, Accept& accept, bool& found) {
  for (; pos + kReach <= size; pos += 64) {
    const std::uint64_t mask = kHits(data + pos);
    if (mask != 0 && first_accepted(mask, pos, accept)) {
      found = true;
      return pos;
    }
  }
  if (pos + (kReach - 64) >= size) return size;  // no offset left with room for a hit
  std::size_t last = size - kReach;
  if (first_accepted(kHits(data + last) & (~std::uint64_t{0} << (pos - last)), last, accept)) {
    found = true;
    return last;
  }
  return size;
}

template <class Set, class Accept>
std::size_t find_byte_sse2(const char* data, std::size_t size, std::size_t pos, Accept& accept,
                           bool& found) {
  for (; pos + 16 <= size; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(Set::lanes(block)));
    if (mask != 0 && first_accepted(mask, pos, accept)) {
      found = true;
      return pos;
    }
  }
  return pos;
}

template <class Set, class Accept>
__attribute__((target("avx2"))) std::size_t find_byte_avx2(const char* data, std::size_t size,
                                                           std::size_t pos, Accept& accept,
                                                           bool& found) {
  return search_avx2<32, byte_hits_avx2<Set>>(data, size, pos, accept, found);
}

template <class First, class Second, class Accept>
std::size_t find_pair_sse2(const char* data, std::size_t size, std::size_t pos, Accept& accept,
                           bool& found) {
  constexpr bool kFirstIsCheaper = First::kRangeCount <= Second::kRangeCount;
  for (; pos + 17 <= size; pos += 16) {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        kFirstIsCheaper ? First::lanes(firsts) : Second::lanes(seconds)));
    if (mask == 0) continue;
    mask &= static_cast<unsigned>(_mm_movemask_epi8(
        kFirstIsCheaper ? Second::lanes(seconds) : First::lanes(firsts)));
    if (mask != 0 && first_accepted(mask, pos, accept)) {
      found = true;
      return pos;
    }
  }
  return pos;
}

template <class First, class Second, class Accept>
__attribute__((target("avx2"))) std::size_t find_pair_avx2(const char* data, std::size_t size,
                                                           std::size_t pos, Accept& accept,
                                                           bool& found) {
  return search_avx2<33, pair_hits_avx2<First, Second>>(data, size, pos, accept, found);
}

// Hits of a byte in `Set`, or of a byte in `First` followed by one in
// `Second`, in one walk.
template <class Set, class First, class Second, class Accept>
std::size_t find_byte_or_pair_sse2(const char* data, std::size_t size, std::size_t pos,
                                   Accept& accept, bool& found) {
  for (; pos + 17 <= size; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        Set::lanes(block), _mm_and_si128(First::lanes(block), Second::lanes(next)))));
    if (mask != 0 && first_accepted(mask, pos, accept)) {
      found = true;
      return pos;
    }
  }
  return pos;
}

template <class Set, class First, class Second, class Accept>
__attribute__((target("avx2"))) std::size_t find_byte_or_pair_avx2(const char* data,
                                                                   std::size_t size,
                                                                   std::size_t pos,
                                                                   Accept& accept, bool& found) {
  const std::size_t from = pos;
  pos = search_avx2<33, byte_or_pair_hits_avx2<Set, First, Second>>(data, size, pos, accept,
                                                                    found);
  if (found || size < 33 || from >= size) return pos;
  // The blocks reach the last byte only as the successor of a pair: it can
  // still be a hit of the byte set alone.
  const std::size_t last = size - 1;
  if (Set::contains(static_cast<unsigned char>(data[last])) && accept(last)) {
    found = true;
    return last;
  }
  return size;
}

template <class Set, class First, class Second, class Accept>
__attribute__((target("avx512f,avx512bw"))) std::size_t find_byte_or_pair_avx512(
    const char* data, std::size_t size, std::size_t pos, Accept& accept, bool& found) {
  pos = search_avx512<65, byte_or_pair_hits_avx512<Set, First, Second>>(data, size, pos, accept,
                                                                        found);
  if (found) return pos;
  // As in find_byte_or_pair_avx2: the last byte on its own.
  const std::size_t last = size - 1;
  if (Set::contains(static_cast<unsigned char>(data[last])) && accept(last)) {
    found = true;
    return last;
  }
  return size;
}

// beside_hits over blocks of sixteen offsets, while `pos` + 18 bytes lie in
// the text; the offset where the blocks stopped otherwise.
template <class Before, class Middle, class After, class Accept>
std::size_t find_beside_sse2(const char* data, std::size_t size, std::size_t pos, Accept& accept,
                             bool& found) {
  for (; pos + 18 <= size; pos += 16) {
    const __m128i middles = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(Middle::lanes(middles)));
    if (mask == 0) continue;
    const __m128i befores = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i afters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 2));
    mask &= static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(Before::lanes(befores), After::lanes(afters))));
    if (mask != 0 && first_accepted(mask, pos, accept)) {
      found = true;
      return pos;
    }
  }
  return pos;
}

// Whether the wide blocks serve a search from `pos`.
inline bool wide_search(simd::Level level, std::size_t size, std::size_t pos) {
  return level >= simd::Level::Avx512 && pos < size && size - pos >= kWideSearchBytes;
}
#endif

// The first offset at or after `pos` whose byte is in `Set` and for which
// `accept(offset)` is true; text.size() when there is none.
template <class Set, class Accept = AnyOffset>
inline std::size_t find_byte(std::string_view text, std::size_t pos, Accept accept = {},
                             simd::Level level = simd::active_level()) {
  const char* data = text.data();
  const std::size_t size = text.size();
#if defined(__x86_64__)
  bool found = false;
  if (wide_search(level, size, pos)) {
    pos = search_avx512<64, byte_hits_avx512<Set>>(data, size, pos, accept, found);
  }
  if (!found && level >= simd::Level::Avx2) {
    pos = find_byte_avx2<Set>(data, size, pos, accept, found);
  }
  if (!found && level >= simd::Level::Sse2) {
    pos = find_byte_sse2<Set>(data, size, pos, accept, found);
  }
  if (found) return pos;
#else
  (void)level;
#endif
  for (; pos < size; ++pos) {
    if (Set::contains(static_cast<unsigned char>(data[pos])) && accept(pos)) return pos;
  }
  return size;
}

// The first offset p at or after `pos` whose byte is in `First`, followed
// by a byte in `Second`, for which `accept(p)` is true; text.size() when
// there is none.  Testing the pair at once skips the many hits of `First`
// whose neighbour already rules them out.
template <class First, class Second, class Accept = AnyOffset>
inline std::size_t find_pair(std::string_view text, std::size_t pos, Accept accept = {},
                             simd::Level level = simd::active_level()) {
  const char* data = text.data();
  const std::size_t size = text.size();
#if defined(__x86_64__)
  bool found = false;
  if (wide_search(level, size, pos)) {
    pos = search_avx512<65, pair_hits_avx512<First, Second>>(data, size, pos, accept, found);
  }
  if (!found && level >= simd::Level::Avx2) {
    pos = find_pair_avx2<First, Second>(data, size, pos, accept, found);
  }
  if (!found && level >= simd::Level::Sse2) {
    pos = find_pair_sse2<First, Second>(data, size, pos, accept, found);
  }
  if (found) return pos;
#else
  (void)level;
#endif
  for (; pos + 1 < size; ++pos) {
    if (First::contains(static_cast<unsigned char>(data[pos])) &&
        Second::contains(static_cast<unsigned char>(data[pos + 1])) && accept(pos)) {
      return pos;
    }
  }
  return size;
}

// The first offset p at or after `pos` whose byte is in `Set`, or whose
// byte is in `First` followed by a byte in `Second`, for which `accept(p)`
// is true; text.size() when there is none.  One walk over the text where
// find_byte and find_pair would take one each.
template <class Set, class First, class Second, class Accept = AnyOffset>
inline std::size_t find_byte_or_pair(std::string_view text, std::size_t pos, Accept accept = {},
                                     simd::Level level = simd::active_level()) {
  const char* data = text.data();
  const std::size_t size = text.size();
#if defined(__x86_64__)
  bool found = false;
  if (wide_search(level, size, pos)) {
    pos = find_byte_or_pair_avx512<Set, First, Second>(data, size, pos, accept, found);
  }
  if (!found && level >= simd::Level::Avx2) {
    pos = find_byte_or_pair_avx2<Set, First, Second>(data, size, pos, accept, found);
  }
  if (!found && level >= simd::Level::Sse2) {
    pos = find_byte_or_pair_sse2<Set, First, Second>(data, size, pos, accept, found);
  }
  if (found) return pos;
#else
  (void)level;
#endif
  for (; pos < size; ++pos) {
    const auto byte = static_cast<unsigned char>(data[pos]);
    const bool hit = Set::contains(byte) ||
                     (First::contains(byte) && pos + 1 < size &&
                      Second::contains(static_cast<unsigned char>(data[pos + 1])));
    if (hit && accept(pos)) return pos;
  }
  return size;
}

// The first offset p at or after `pos` whose byte is in `Middle`, with a
// byte in `Before` right before it or a byte in `After` right after it, for
// which `accept(p)` is true; text.size() when there is none.  One walk
// where a find_pair for each side would take two.
template <class Before, class Middle, class After, class Accept = AnyOffset>
inline std::size_t find_byte_beside(std::string_view text, std::size_t pos, Accept accept = {},
                                    simd::Level level = simd::active_level()) {
  const char* data = text.data();
  const std::size_t size = text.size();
  const auto is_hit = [&](std::size_t at) {
    return Middle::contains(static_cast<unsigned char>(data[at])) &&
           ((at > 0 && Before::contains(static_cast<unsigned char>(data[at - 1]))) ||
            (at + 1 < size && After::contains(static_cast<unsigned char>(data[at + 1]))));
  };
  if (pos >= size) return size;
  if (pos == 0) {
    if (is_hit(0) && accept(0)) return 0;
    pos = 1;
  }
  // From here each block is read from the byte before its offsets: `before`
  // is the offset of that byte, and hits are offered as before + 1.
  std::size_t before = pos - 1;
#if defined(__x86_64__)
  auto accept_next = [&](std::size_t at) { return accept(at + 1); };
  bool found = false;
  if (wide_search(level, size, before)) {
    before = search_avx512<66, beside_hits_avx512<Before, Middle, After>>(data, size, before,
                                                                           accept_next, found);
  }
  if (!found && level >= simd::Level::Avx2) {
    before = search_avx2<34, beside_hits_avx2<Before, Middle, After>>(data, size, before,
                                                                       accept_next, found);
  }
  if (!found && level >= simd::Level::Sse2) {
    before = find_beside_sse2<Before, Middle, After>(data, size, before, accept_next, found);
  }
  if (found) return before + 1;
  // The wide blocks end with the text at their last byte read, two past
  // their last offset: the last byte of the text, which has no byte after
  // it, is left to the loop below.
  if (before >= size) before = size - 2;
#else
  (void)level;
#endif
  for (std::size_t at = before + 1; at < size; ++at) {
    if (is_hit(at) && accept(at)) return at;
  }
  return size;
}

}  // namespace veltrane::bytes
