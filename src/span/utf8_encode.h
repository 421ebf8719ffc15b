// Encoding code points (a str read as UCS-4) to UTF-8.
//
// A caller's str reaches the library as code points copied out of it; the
// UTF-8 the core reads is made here, into a buffer of the caller's, so
// that no encoded copy has to be attached to the str.  Korean text mixes
// three-byte syllables with one-byte spaces and punctuation every few
// characters, which makes a character-at-a-time encoder mispredict its
// branches constantly; the vector paths encode four code points per step
// (AVX2), or sixteen on long texts where AVX-512 can pack bytes under a
// mask (VBMI2), without branching on their lengths.
//
// The scalar path defines the result, and the vector paths return exactly
// the same bytes and count.
#pragma once

#include <cstddef>
#include <span>

#include "span/simd_level.h"

namespace veltrane::utf8 {

// Bytes a buffer needs for encode() of `size` code points.
constexpr std::size_t encode_capacity(std::size_t size) { return 4 * size + 16; }

// Returned by encode() for input that has no UTF-8 form.
inline constexpr std::size_t kNotEncodable = static_cast<std::size_t>(-1);

// Writes the UTF-8 of `chars` to `out`, which has room for
// encode_capacity(chars.size()) bytes (bytes past the returned count may be
// written over), and returns its length; kNotEncodable when some code point
// is a surrogate (U+D800..U+DFFF) or above U+10FFFF.
std::size_t encode(std::span<const char32_t> chars, char* out,
                   simd::Level level = simd::active_level());

}  // namespace veltrane::utf8
