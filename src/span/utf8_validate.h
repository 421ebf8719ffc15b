// Whether bytes are well-formed UTF-8, a block at a time.
//
// Texts that arrive as bytes from outside a Python str (Arrow columns,
// stored restore maps) are checked before the core reads them.  The check
// is the structural one of walks_on_leads() (every continuation byte
// covered by a lead byte, nothing cut short) plus the few lead bytes whose
// second byte is restricted: no overlong form (C0, C1; E0 before A0; F0
// before 90), no surrogate (ED from A0), nothing past U+10FFFF (F4 from 90,
// F5 and above).  utf8::is_valid() defines the result, and every path
// returns what it returns.
#pragma once

#include <string_view>

#include "span/simd_level.h"

namespace veltrane::utf8 {

bool is_well_formed(std::string_view text, simd::Level level = simd::active_level());

}  // namespace veltrane::utf8
