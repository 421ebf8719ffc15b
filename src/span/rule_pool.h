// The process-wide pool of rule names that arrive at run time (from Python).
//
// Segments hold rule names as views, so a name made at run time must live
// as long as the process.  The pool stores one copy of each distinct name,
// never frees it, and is safe to use from several threads.  It is the only
// global state of the core.
#pragma once

#include <cstddef>
#include <string_view>

#include "span/span.h"

namespace veltrane {

// The pool's copy of `name` (the same view for equal names).
RuleName intern_rule(std::string_view name);

// Number of distinct names interned so far.
std::size_t interned_rule_count();

}  // namespace veltrane
