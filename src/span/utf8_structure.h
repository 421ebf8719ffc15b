// Whether a text can be walked character by character from its lead bytes
// alone: every byte that is not a continuation byte (10xxxxxx) starts a
// sequence whose length its top bits give (two for 110xxxxx, three for
// 1110xxxx, four for 1111xxxx), followed by exactly that many minus one
// continuation bytes, the last one within the text.  Nothing else (overlong
// forms, surrogates, code points past U+10FFFF) is checked; that is all the
// walkers that count characters by lead bytes need.
//
// The rule holds exactly when each byte is a continuation byte if and only
// if one of the three bytes before it starts a sequence long enough to
// cover it, and no sequence runs past the end.  That is a test on each byte
// and its three predecessors, which the vector paths make on a whole block
// at once; the scalar path defines the result and the vector paths return
// the same on every input.
#pragma once

#include <string_view>

#include "span/simd_level.h"

namespace veltrane::utf8 {

bool walks_on_leads(std::string_view text, simd::Level level = simd::active_level());

}  // namespace veltrane::utf8
