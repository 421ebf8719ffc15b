// The classes of the masking API, registered by add_mask_classes in the
// module's attribute order: Policy, PolicySet, RestoreEntry, RestoreMap,
// MaskOutput.
#pragma once

#include "python/binding.h"

namespace veltrane::py {

bool add_policy_classes(PyObject* module);   // Policy, PolicySet
bool add_restore_classes(PyObject* module);  // RestoreEntry, RestoreMap

}  // namespace veltrane::py
