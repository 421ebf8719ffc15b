// The record classes of a detection report: ContextHit, Evidence, Finding
// and Rejection.  Each wraps a copy of one core record; none can be built or
// changed from Python, and every getter returns a new object.
#pragma once

#include "python/binding.h"

namespace veltrane::py {

// Adds ContextHit, Evidence, Finding and Rejection to `module`, in that
// order.
bool add_finding_classes(PyObject* module);

}  // namespace veltrane::py
