// The five normalization passes, in pipeline order.  Each starts with a
// cheap check and returns its input with the identity map when it has
// nothing to do.
#pragma once

#include <string_view>

#include "config/config.h"
#include "normalize/pass.h"

namespace veltrane {

// Conjoining Hangul jamo -> precomposed syllables ("nfc.hangul_jamo").
namespace nfc { PassOutput apply(std::string_view text); }

// Dashes, odd spaces and full-width ASCII -> ASCII ("fold.dash",
// "fold.space", "fold.fullwidth").
namespace fold { PassOutput apply(std::string_view text); }

// Hangul number words -> digits ("hangul.digit_reading",
// "hangul.unit_reading").
namespace hangul { PassOutput apply(std::string_view text, const Config& config); }

// O, o, I, l between digit-like characters -> 0 or 1 ("lookalike.digit").
namespace lookalike { PassOutput apply(std::string_view text); }

// Separator runs between digit-like characters are deleted
// ("separator.whitespace", "separator.hyphen", ...).
namespace separator { PassOutput apply(std::string_view text); }

}  // namespace veltrane
