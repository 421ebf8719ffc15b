#include "detect/scan_sites.h"

#include <algorithm>
#include <bit>

#include "normalize/byte_search.h"
#include "normalize/char_classes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veltrane::scanner {
namespace {

using AtSign = bytes::ByteSet<bytes::ByteRange{'@', '@'}>;
using Capitals = bytes::ByteSet<bytes::ByteRange{'A', 'Z'}>;
using Digits = chars::AsciiDigitBytes;
using DigitLike = chars::DigitLikeBytes;

template <class Set>
bool in(const char* data, std::size_t at) {
  return Set::contains(static_cast<unsigned char>(data[at]));
}

// The sites at offsets [from, size) of data, one byte at a time.
void find_scalar(const char* data, std::size_t size, std::size_t from, ScanSites& sites) {
  for (std::size_t p = from; p < size; ++p) {
    const auto offset = static_cast<std::uint32_t>(p);
    if (in<AtSign>(data, p)) sites.at_signs.push_back(offset);
    if (p + 1 == size) break;
    if (in<Capitals>(data, p) && in<Digits>(data, p + 1)) sites.capital_digits.push_back(offset);
    if (in<Digits>(data, p) && in<DigitLike>(data, p + 1) && (p == 0 || !in<Digits>(data, p - 1))) {
      sites.digit_pairs.push_back(offset);
    }
  }
}

// Appends `block` + k for every bit k of `mask`.
void append_offsets(std::uint64_t mask, std::size_t block, std::vector<std::uint32_t>& out) {
  for (; mask != 0; mask &= mask - 1) {
    out.push_back(static_cast<std::uint32_t>(block + static_cast<std::size_t>(std::countr_zero(mask))));
  }
}

#if defined(__x86_64__)

// The vector paths test every class on every block, with one branch on
// whether the block holds any site.  A branch on each class, or on a byte
// of any class first, costs more: a third or more of the blocks of Korean
// prose hold a digit or a capital letter, which a predictor cannot guess.

// Blocks of 32 offsets while 33 bytes are left; returns where they stopped.
__attribute__((target("avx2"))) std::size_t find_avx2(const char* data, std::size_t size,
                                                      std::size_t p, ScanSites& sites) {
  unsigned digit_before = p > 0 && in<Digits>(data, p - 1);  // the bit of offset p - 1
  for (; p + 33 <= size; p += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 1));
    const __m256i next_digits = Digits::lanes(next);
    const auto at_signs = static_cast<unsigned>(_mm256_movemask_epi8(AtSign::lanes(block)));
    const auto capital_digits = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(Capitals::lanes(block), next_digits)));
    const auto digits = static_cast<unsigned>(_mm256_movemask_epi8(Digits::lanes(block)));
    const auto digit_pairs =
        digits & static_cast<unsigned>(_mm256_movemask_epi8(DigitLike::lanes(next))) &
        ~(digits << 1 | digit_before);
    digit_before = digits >> 31;
    if ((at_signs | capital_digits | digit_pairs) == 0) continue;
    append_offsets(at_signs, p, sites.at_signs);
    append_offsets(capital_digits, p, sites.capital_digits);
    append_offsets(digit_pairs, p, sites.digit_pairs);
  }
  return p;
}

// Blocks of 64 offsets while 65 bytes are left; returns where they stopped.
__attribute__((target("avx512f,avx512bw"))) std::size_t find_avx512(const char* data,
                                                                    std::size_t size,
                                                                    std::size_t p,
                                                                    ScanSites& sites) {
  std::uint64_t digit_before = p > 0 && in<Digits>(data, p - 1);  // the bit of offset p - 1
  for (; p + 65 <= size; p += 64) {
    const __m512i block = _mm512_loadu_si512(data + p);
    const std::uint64_t digits = Digits::lanes(block);
    const std::uint64_t at_signs = AtSign::lanes(block);
    const std::uint64_t capitals = Capitals::lanes(block);
    const std::uint64_t after_digits = digits << 1 | digit_before;
    digit_before = digits >> 63;
    const __m512i next = _mm512_loadu_si512(data + p + 1);
    const std::uint64_t next_digits = Digits::lanes(next);
    const std::uint64_t capital_digits = capitals & next_digits;
    const std::uint64_t digit_pairs =
        digits & ~after_digits & (next_digits | DigitLike::lanes(next));
    if ((at_signs | capital_digits | digit_pairs) == 0) continue;
    append_offsets(at_signs, p, sites.at_signs);
    append_offsets(capital_digits, p, sites.capital_digits);
    append_offsets(digit_pairs, p, sites.digit_pairs);
  }
  return p;
}

#endif

}  // namespace

void find_scan_sites(std::string_view text, ScanSites& sites, simd::Level level) {
  sites.at_signs.clear();
  sites.capital_digits.clear();
  sites.digit_pairs.clear();
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t p = 0;
  level = std::min(level, simd::supported_level());
#if defined(__x86_64__)
  if (level >= simd::Level::Avx512 && size >= bytes::kWideSearchBytes) {
    p = find_avx512(data, size, p, sites);
  }
  if (level >= simd::Level::Avx2) p = find_avx2(data, size, p, sites);
#endif
  find_scalar(data, size, p, sites);
}

}  // namespace veltrane::scanner
