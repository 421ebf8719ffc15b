// The normalization pipeline: up to five passes in a fixed order, their maps
// composed into one map from the caller's text to the normalized text.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"
#include "error/error.h"
#include "span/span_map.h"

namespace veltrane {

struct Normalized {
  std::string text;  // the normalized text
  SpanMap map;       // caller's text -> text
};

// Runs nfc, fold, hangul, lookalike and separator (each when its switch is
// on).  Fails with a composition error, returned unchanged, or when the
// Hangul number reading would lengthen the text past 2^32 - 1 bytes
// (Error::Kind::TextTooLong).
Result<Normalized> normalize(std::string_view text, const Config& config);

}  // namespace veltrane
