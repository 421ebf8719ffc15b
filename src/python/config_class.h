// The class veltrane.Config, registered by add_normalize_classes().
#pragma once

#include "python/binding.h"

namespace veltrane::py {

// Adds Config to `module` and records it as the class of veltrane::Config.
bool add_config_class(PyObject* module);

}  // namespace veltrane::py
