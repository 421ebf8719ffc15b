/*
 * Turns span-layer values into ordered Json trees and writes them as compact text. Each
 * to_json_value builds its object from the smaller values' objects. A SpanMap becomes {"segments":
 * [...]}. Each segment holds its "src" and "dst" spans, each as {"byte": {start, end}, "char":
 * {start, end}}, then its kind name, its rules array and its cost object. dump_compact renders any
 * of these trees and reports invalid UTF-8 as an error.
 */
#include "span/span_json.h"

namespace veltrane {
namespace {

// Byte and character ranges share this {"start", "end"} shape; ordered_map keeps the keys in this
// order in the output.
Json range_value(std::uint32_t start, std::uint32_t end) {
  Json range = Json::object();
  range["start"] = start;
  range["end"] = end;
  return range;
}

}  // namespace

Result<std::string, JsonError> dump_compact(const Json& value) {
  try {
    // Indent -1 gives compact text, and ensure_ascii false writes non-ASCII as raw UTF-8. The
    // strict handler throws on a bad string instead of replacing or skipping its bytes.
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const Json::type_error& error) {
    // The only failure of the writer: a string that is not valid UTF-8.
    return JsonError{error.what()};
  }
}

Json to_json_value(const Span& span) {
  Json value = Json::object();
  value["byte"] = range_value(span.byte_start, span.byte_end);
  value["char"] = range_value(span.char_start, span.char_end);
  return value;
}

Json to_json_value(const NormalizationCost& cost) {
  Json value = Json::object();
  value["absorbed_whitespace"] = cost.absorbed_whitespace;
  value["absorbed_separators"] = cost.absorbed_separators;
  value["expanded_syllables"] = cost.expanded_syllables;
  value["replaced_chars"] = cost.replaced_chars;
  return value;
}

Json to_json_value(const RuleList& rules) {
  Json value = Json::array();
  // The Json is an array here, so get_ref is valid, and reserving once saves regrowth across the
  // push_backs.
  value.get_ref<Json::array_t&>().reserve(rules.size());
  for (const RuleName rule : rules) value.push_back(std::string(rule));
  return value;
}

Json to_json_value(const Segment& segment) {
  Json value = Json::object();
  value["src"] = to_json_value(segment.src);
  value["dst"] = to_json_value(segment.dst);
  value["kind"] = std::string(segment_kind_name(segment.kind));
  value["rules"] = to_json_value(segment.rules);
  value["cost"] = to_json_value(segment.cost);
  return value;
}

Json to_json_value(const SourceSpan& source) {
  Json value = Json::object();
  value["span"] = to_json_value(source.span);
  value["snapped"] = source.snapped;
  value["rules"] = to_json_value(source.rules);
  value["cost"] = to_json_value(source.cost);
  return value;
}

Json to_json_value(const SpanMap& map) {
  Json segments = Json::array();
  // Reserving map.size() entries means the segments array never regrows.
  segments.get_ref<Json::array_t&>().reserve(map.size());
  for (const Segment& segment : map.segments()) segments.push_back(to_json_value(segment));
  Json value = Json::object();
  value["segments"] = std::move(segments);
  return value;
}

}  // namespace veltrane
