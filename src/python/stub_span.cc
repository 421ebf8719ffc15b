// Placeholder until the span classes land; delete this file then.
#include "python/classes.h"

namespace veltrane::py {

[[maybe_unused]] static PyObject* pending(PyObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "not available yet");
  return nullptr;
}

bool add_span_classes(PyObject*) { return true; }

}  // namespace veltrane::py
