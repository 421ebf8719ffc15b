// Finding where a run of two or more Hangul number words can start.
//
// Korean prose is mostly Hangul syllables, and many of them are number
// words on their own (the particle 이, 일 in 일요일, 사 in 회사).  Under the
// usual settings a lone number word is never read, so the Hangul pass only
// needs the places where a number word is followed by another syllable of
// one: two syllables in a row, the first in numeral::kTokenStarts and the
// second in numeral::kTokenSyllables.  This kernel finds them.
//
// The scalar path defines the result.  The vector paths test a whole block
// at once against a necessary condition on each byte (a lead byte of a
// syllable, and the low six bits of each continuation byte in the set of
// those of the wanted syllables; with AVX-512 VBMI, the two continuation
// bytes of each syllable together), then check each surviving offset
// exactly as the scalar path does; they return exactly what it returns, on
// any bytes, valid UTF-8 or not.
#pragma once

#include <cstddef>
#include <string_view>

#include "span/simd_level.h"

namespace veltrane::numeral {

// The first offset p >= `from` at which text[p, p + 6) reads as two
// three-byte characters (lead bytes 0xEA..0xED, decoded without checking
// the continuation bytes' top bits, as the Hangul pass reads them), the
// first in kTokenStarts and the second in kTokenSyllables; text.size() when
// there is none.  `level` picks the path (never above supported_level()).
std::size_t find_word_pair(std::string_view text, std::size_t from,
                           simd::Level level = simd::active_level());

}  // namespace veltrane::numeral
