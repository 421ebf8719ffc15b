// JSON writing for the span layer, and the JSON value type shared by every
// writer of the core.
//
// Json keeps object members in insertion order and stores floats as 32-bit
// values, so that a score of 0.9f is written "0.9" (the shortest text that
// reads back to the same float), a whole number keeps one decimal ("2.0")
// and a non-finite value is written null.  Non-ASCII text is written as
// UTF-8, not escaped.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "span/span.h"
#include "span/span_map.h"

namespace veltrane {

using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

// Compact text of `value`; a writer failure (invalid UTF-8 in a string)
// comes back as the writer's message.
Result<std::string, JsonError> dump_compact(const Json& value);

Json to_json_value(const Span& span);
Json to_json_value(const NormalizationCost& cost);
Json to_json_value(const RuleList& rules);
Json to_json_value(const Segment& segment);
Json to_json_value(const SourceSpan& source);
Json to_json_value(const SpanMap& map);

}  // namespace veltrane
