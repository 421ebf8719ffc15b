// Where a built-in cue word may start: the first filter of the context
// sweep.
//
// The sweep used to visit every byte of every window and decode each
// character start in full before looking it up in the index of first
// characters.  Korean prose is mostly syllables that start no cue, so this
// kernel marks, for a block of bytes at once, the character starts and the
// few of them whose first two bytes agree with the first character of some
// cue, and, for a syllable, whose next character's first two bytes agree
// with the second syllable of some cue; the sweep decodes only those.
// Many first syllables of cues are common ones (이 of 이체, 사 of 사업자,
// 전 of 전화): the second test turns away most of them.
//
// The scalar path defines the result.  The vector path computes the same
// bits for a whole block with byte shuffles (AVX2 and above; below that the
// scalar path runs, as a shuffle needs SSSE3), on any bytes, valid UTF-8 or
// not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detect/context.h"
#include "span/simd_level.h"

namespace veltrane::context {

inline constexpr std::size_t kCueBlockBytes = 32;

// Bits for the bytes text[at, at + kCueBlockBytes); bit i stands for byte
// at + i, and bytes at or past text.size() have no bits set.
struct CueBlockBits {
  // Byte at + i is a character start (not a UTF-8 continuation byte).
  std::uint32_t leads = 0;
  // Byte at + i may start a cue word of `index`: an ASCII byte that starts
  // one, or a syllable lead byte (0xEA..0xED) followed by a continuation
  // byte such that some word's first syllable starts with these two bytes,
  // and then, three bytes on, by another syllable lead byte and
  // continuation byte such that some word's second syllable starts so.
  // Every position where a word of the index starts has its bit set; the
  // converse does not hold (the syllables' third bytes are not looked at,
  // nor whether the two syllables belong to one word).
  std::uint32_t starts = 0;
  bool operator==(const CueBlockBits&) const = default;
};

// Precondition: at < text.size().  `level` picks the path (never above
// supported_level()).
CueBlockBits cue_block_bits(const CueIndex& index, std::string_view text, std::size_t at,
                            simd::Level level = simd::active_level());

}  // namespace veltrane::context
