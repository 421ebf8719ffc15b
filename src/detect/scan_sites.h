// Where the scanners may find something, for all three in one walk.
//
// Each scanner starts only where a byte, or a pair of bytes, of its own
// occurs: an "@" (e-mail), a capital letter with a digit after it
// (passport) and a digit, not after another, with a digit or mask
// character after it (digit runs).  In prose these are rare, and three
// searches of the whole text would each read all of it.  find_scan_sites()
// reads it once, a block at a time, and lists the offsets of each kind;
// the scanners then walk their lists.
//
// The scalar path defines the lists; the vector paths return exactly the
// same, on any bytes.  The walk counts characters on the way, which the
// scanners need for every span they report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "span/simd_level.h"

namespace veltrane::scanner {

// Invariant: each list holds, in increasing order, every byte offset p of
// the text it was found in (of at most 2^32 - 1 bytes) such that:
//   at_signs         text[p] is "@";
//   capital_digits   text[p] is "A".."Z" and text[p + 1] is "0".."9";
//   digit_pairs      text[p] is "0".."9", text[p + 1] is "0".."9", "*",
//                    "X" or "x", and text[p - 1] is not "0".."9" (or p is
//                    0): the first pair of digits of a run, where a digit
//                    run may start (a pair after a digit is never the
//                    first of its run, and a run of n digits would list
//                    n - 1 pairs).
// chars_before_block[k] is the number of character starts (bytes that are
// not UTF-8 continuation bytes) in text[0, 64k), for every k with
// 64k <= text.size(): the scanners read character offsets off it instead
// of each counting the text again (see char_offset()).  A text shorter
// than kCountedBytes has no counts (the list is empty): counting it from
// its start costs less than a list made and freed for every message.
struct ScanSites {
  static constexpr std::size_t kCharBlock = 64;
  static constexpr std::size_t kCountedBytes = 4096;

  std::vector<std::uint32_t> at_signs;
  std::vector<std::uint32_t> capital_digits;
  std::vector<std::uint32_t> digit_pairs;
  std::vector<std::uint32_t> chars_before_block;
};

// The number of character starts in text[0, byte), for the text `sites`
// were found in and byte <= text.size().
std::uint32_t char_offset(std::string_view text, const ScanSites& sites, std::size_t byte);

// Fills `sites` (its lists emptied first, their room kept) for `text`.
// `level` picks the path (never above supported_level()).
void find_scan_sites(std::string_view text, ScanSites& sites,
                     simd::Level level = simd::active_level());

// The offsets of one list, taken in order as the offsets asked for grow.
// Invariant: every listed offset before sites_[next_] is less than the
// last `from` asked for.
class SiteCursor {
 public:
  SiteCursor(std::span<const std::uint32_t> sites, std::size_t end) : sites_(sites), end_(end) {}

  // The first listed offset at or after `from`, or the text's end.  A
  // walk forward from the answer before, which is where scanners ask next;
  // a search of the whole list when `from` lies before that answer.
  std::size_t first_from(std::size_t from) {
    if (next_ > 0 && sites_[next_ - 1] >= from) {
      next_ = static_cast<std::size_t>(
          std::lower_bound(sites_.begin(), sites_.end(), from) - sites_.begin());
    }
    while (next_ < sites_.size() && sites_[next_] < from) ++next_;
    return next_ < sites_.size() ? sites_[next_] : end_;
  }

 private:
  std::span<const std::uint32_t> sites_;
  std::size_t end_;
  std::size_t next_ = 0;
};

}  // namespace veltrane::scanner
