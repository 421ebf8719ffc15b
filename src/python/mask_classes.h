// The classes of the masking API, registered by add_mask_classes in the
// module's attribute order: Policy, PolicySet, RestoreEntry, RestoreMap,
// MaskOutput.
#pragma once

#include "python/binding.h"

#include <string_view>

#include "mask/restore.h"

namespace veltrane::py {

bool add_policy_classes(PyObject* module);   // Policy, PolicySet
bool add_restore_classes(PyObject* module);  // RestoreEntry, RestoreMap

// True when `text` can be masked continuing `restore`; otherwise false with
// ValueError set (the text holds the opening of the map's tokens).
bool check_token_prefix(std::string_view text, const RestoreMap& restore);

}  // namespace veltrane::py
