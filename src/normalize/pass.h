// The shape shared by every normalization pass: an output text and the span
// map from the pass's input to it.
#pragma once

#include <string>
#include <string_view>

#include "span/span_map.h"

namespace veltrane {

struct PassOutput {
  std::string text;
  SpanMap map;  // input of the pass -> `text`
};

// What a pass returns when its quick check finds nothing to do.
inline PassOutput unchanged(std::string_view text) {
  return PassOutput{std::string(text), SpanMap::identity(text)};
}

}  // namespace veltrane
