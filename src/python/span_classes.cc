// Registers the span classes in the module's attribute order.
#include "python/span_classes.h"

#include "python/classes.h"

namespace veltrane::py {

bool add_span_classes(PyObject* module) {
  return add_span_value_classes(module) && add_span_map_class(module) &&
         add_span_map_builder_class(module);
}

}  // namespace veltrane::py
