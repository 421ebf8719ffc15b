// Placeholder until the mask classes land; delete this file then.
#include "python/classes.h"

namespace veltrane::py {

[[maybe_unused]] static PyObject* pending(PyObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "not available yet");
  return nullptr;
}

bool add_mask_classes(PyObject*) { return true; }
PyMethodDef kMaskFunction = {"mask", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(pending)), METH_VARARGS | METH_KEYWORDS, nullptr};
PyMethodDef kUnmaskFunction = {"unmask", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(pending)), METH_VARARGS | METH_KEYWORDS, nullptr};

}  // namespace veltrane::py
