// The span classes of the module, shared between their files: Span,
// NormalizationCost, Segment and SourceSpan (span_class.cc), SpanMap
// (span_map_class.cc) and SpanMapBuilder (span_map_builder_class.cc).
#pragma once

#include "python/binding.h"

#include <optional>

#include "span/span.h"
#include "span/span_map_builder.h"

namespace veltrane::py {

// The value held by a SpanMapBuilder instance: the core builder while it is
// active, nothing once finish() has consumed it.
using BuilderSlot = std::optional<SpanMapBuilder>;

// Adds Span, NormalizationCost, Segment and SourceSpan, in that order.
bool add_span_value_classes(PyObject* module);
bool add_span_map_class(PyObject* module);
bool add_span_map_builder_class(PyObject* module);

// The span of `text` between two character offsets, with its byte offsets
// filled in.  Checks the offsets first (ValueError) so that no offset outside
// the text reaches the core; nothing with a Python exception set on failure.
std::optional<Span> span_from_char_range(PyObject* text, PyObject* char_start,
                                         PyObject* char_end);

}  // namespace veltrane::py
