#include "detect/scan_sites.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "normalize/byte_search.h"
#include "normalize/char_classes.h"
#include "span/char_count.h"
#include "span/span.h"
#include "span/utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace veltrane::scanner {
namespace {

using AtSign = bytes::ByteSet<bytes::ByteRange{'@', '@'}>;
using Capitals = bytes::ByteSet<bytes::ByteRange{'A', 'Z'}>;
using Digits = chars::AsciiDigitBytes;
using DigitLike = chars::DigitLikeBytes;
using DigitsAndAtSign = bytes::ByteSet<bytes::ByteRange{'0', '9'}, bytes::ByteRange{'@', '@'}>;

constexpr std::size_t kCharBlock = ScanSites::kCharBlock;

template <class Set>
bool in(const char* data, std::size_t at) {
  return Set::contains(static_cast<unsigned char>(data[at]));
}

// Where a walk has got to: every site before offset `next` is listed, and
// `chars` character starts lie before it.  Each path takes it on from the
// one before.
//
// Invariant: when `counting`, sites.chars_before_block holds the entries
// of the blocks that start before `next`; otherwise it is empty.
struct Walk {
  std::size_t next = 0;
  std::uint32_t chars = 0;
  bool counting = false;
};

// The rest of the walk, one byte at a time.
void find_scalar(const char* data, std::size_t size, Walk& walk, ScanSites& sites) {
  for (std::size_t p = walk.next; p <= size; ++p) {
    if (walk.counting && p % kCharBlock == 0) sites.chars_before_block.push_back(walk.chars);
    if (p == size) break;
    walk.chars += utf8::is_lead_byte(static_cast<unsigned char>(data[p]));
    const auto offset = static_cast<std::uint32_t>(p);
    if (in<AtSign>(data, p)) sites.at_signs.push_back(offset);
    if (p + 1 == size) continue;
    if (in<Capitals>(data, p) && in<Digits>(data, p + 1)) sites.capital_digits.push_back(offset);
    if (in<Digits>(data, p) && in<DigitLike>(data, p + 1) && (p == 0 || !in<Digits>(data, p - 1))) {
      sites.digit_pairs.push_back(offset);
    }
  }
  walk.next = size;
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
// Character starts are the bytes above -65 as signed bytes: all but the
// continuation bytes 0x80..0xBF (-128..-65).

// Blocks of 32 offsets while 33 bytes are left.
__attribute__((target("avx2,popcnt"))) void find_avx2(const char* data, std::size_t size,
                                                      Walk& walk, ScanSites& sites) {
  std::size_t p = walk.next;
  unsigned digit_before = p > 0 && in<Digits>(data, p - 1);  // the bit of offset p - 1
  for (; p + 33 <= size; p += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
    if (walk.counting && p % kCharBlock == 0) sites.chars_before_block.push_back(walk.chars);
    walk.chars += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(block, _mm256_set1_epi8(-65))))));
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
  walk.next = p;
}

// Blocks of 64 offsets while 65 bytes are left; `walk.next` is a multiple
// of 64.  Only texts whose characters are counted come this way.
static_assert(ScanSites::kCountedBytes <= bytes::kWideSearchBytes);
__attribute__((target("avx512f,avx512bw,popcnt"))) void find_avx512(const char* data,
                                                                    std::size_t size, Walk& walk,
                                                                    ScanSites& sites) {
  std::size_t p = walk.next;
  std::uint64_t digit_before = p > 0 && in<Digits>(data, p - 1);  // the bit of offset p - 1
  for (; p + 65 <= size; p += 64) {
    const __m512i block = _mm512_loadu_si512(data + p);
    sites.chars_before_block.push_back(walk.chars);
    walk.chars += static_cast<std::uint32_t>(
        std::popcount(_mm512_cmpgt_epi8_mask(block, _mm512_set1_epi8(-65))));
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
  walk.next = p;
}

#endif

}  // namespace

void find_scan_sites(std::string_view text, ScanSites& sites, simd::Level level) {
  sites.at_signs.clear();
  sites.capital_digits.clear();
  sites.digit_pairs.clear();
  sites.chars_before_block.clear();
  const char* data = text.data();
  const std::size_t size = text.size();
  level = std::min(level, simd::supported_level());
  Walk walk;
  walk.counting = size >= ScanSites::kCountedBytes;
  // Every site holds a digit or an "@", which most chat messages lack: a
  // short text is first searched for one, with a single test per block.
  if (!walk.counting && bytes::find_byte<DigitsAndAtSign>(text, 0, {}, level) == size) return;
  if (walk.counting) sites.chars_before_block.reserve(size / kCharBlock + 1);
#if defined(__x86_64__)
  if (level >= simd::Level::Avx512 && size >= bytes::kWideSearchBytes) {
    find_avx512(data, size, walk, sites);
  }
  if (level >= simd::Level::Avx2) find_avx2(data, size, walk, sites);
#endif
  find_scalar(data, size, walk, sites);
}

namespace {

#if defined(__x86_64__)
// The character starts among the first `count` (< 64) bytes at `at`, in one
// masked load: the bytes past them are not read.
__attribute__((target("avx512f,avx512bw,popcnt"))) std::uint32_t char_starts_avx512(
    const char* at, std::size_t count) {
  const __mmask64 wanted = (std::uint64_t{1} << count) - 1;
  return static_cast<std::uint32_t>(std::popcount(
      _mm512_mask_cmpgt_epi8_mask(wanted, _mm512_maskz_loadu_epi8(wanted, at),
                                  _mm512_set1_epi8(-65))));
}
#endif

}  // namespace

std::uint32_t char_offset(std::string_view text, const ScanSites& sites, std::size_t byte) {
  if (sites.chars_before_block.empty()) return count_chars(text.substr(0, byte));
  const std::size_t block = byte / kCharBlock;
  std::size_t at = block * kCharBlock;
#if defined(__x86_64__)
  if (simd::active_level() >= simd::Level::Avx512) {
    return sites.chars_before_block[block] + char_starts_avx512(text.data() + at, byte - at);
  }
#endif
  // At most 63 bytes to count: eight at a time, then one at a time, with
  // no choice of a vector path for so few.
  std::uint32_t continuations = 0;
  for (; at + 8 <= byte; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    continuations += continuations_in_word(word);
  }
  const std::uint32_t rest = count_chars(text.substr(at, byte - at));
  return sites.chars_before_block[block] +
         static_cast<std::uint32_t>(byte % kCharBlock - (byte - at)) - continuations + rest;
}

}  // namespace veltrane::scanner
