// The extension module veltrane._native: its body fills the module with its
// attributes in a fixed order, and the package veltrane re-exports them all.
// Classes and functions name `veltrane` as their module, where users find
// them.  Multi-phase initialisation, one execution step, no per-module
// state: class objects and SpanMapError live for the process.
#include <array>

#include "python/binding.h"
#include "python/classes.h"
#include "python/token_run.h"
#include "python/value_state.h"

namespace veltrane::py {
namespace {

// Set by the build from pyproject.toml, the one place the version is written.
#ifndef VELTRANE_VERSION
#error "VELTRANE_VERSION must be defined by the build"
#endif
constexpr const char* kVersion = VELTRANE_VERSION;
constexpr const char* kStatus = "span, normalize, detect, and mask layers are available";

PyObject* entity_names(PyObject*, PyObject*) {
  return guard([]() -> PyObject* {
    std::vector<EntityKind> kinds(kAllEntities.begin(), kAllEntities.end());
    return new_list(kinds, [](EntityKind kind) { return new_str(entity_name(kind)); });
  });
}

PyMethodDef kEntityNamesFunction = {
    "entity_names", entity_names, METH_NOARGS,
    "entity_names()\n--\n\n이 빌드가 다루는 엔티티 이름 전부."};

bool add_function(PyObject* module, PyMethodDef& def) {
  Ref module_name = Ref::steal(PyUnicode_FromString("veltrane"));
  if (!module_name) return false;
  PyObject* function = PyCFunction_NewEx(&def, nullptr, module_name.get());
  if (function == nullptr) return false;
  if (PyModule_AddObject(module, def.ml_name, function) < 0) {
    Py_DECREF(function);
    return false;
  }
  return true;
}

bool add_object(PyObject* module, const char* name, PyObject* value) {
  if (value == nullptr) return false;
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    return false;
  }
  return true;
}

int exec_module(PyObject* module) {
  return guard([&]() -> int {
    if (!add_object(module, "__version__", PyUnicode_FromString(kVersion))) return -1;
    if (!add_object(module, "__status__", PyUnicode_FromString(kStatus))) return -1;
    Py_INCREF(Py_True);
    if (!add_object(module, "__has_hash_policy__", Py_True)) return -1;
    PyObject* error = span_map_error_type();
    if (error == nullptr) return -1;
    Py_INCREF(error);
    if (!add_object(module, "SpanMapError", error)) return -1;
    if (!add_span_classes(module)) return -1;
    if (!add_normalize_classes(module)) return -1;
    if (!add_detect_classes(module)) return -1;
    if (!add_mask_classes(module)) return -1;
    if (!add_batch_classes(module)) return -1;
    if (!add_record_classes()) return -1;
    if (!add_token_run_class()) return -1;
    for (PyMethodDef* def : {&kNormalizeFunction, &kDetectFunction, &kMaskFunction,
                             &kUnmaskFunction, &kDetectManyFunction, &kMaskManyFunction,
                             &kMaskJsonlFunction, &kUnmaskJsonlFunction, &kPlanJsonlFunction,
                             &kNumberJsonlFunction, &kWriteJsonlFunction, &kTokenRunFunction,
                             &kTokenRunMapFunction, &kMaskManyRunFunction, &kEntityNamesFunction,
                             &kFromStateFunction}) {
      if (!add_function(module, *def)) return -1;
    }
    // Raised instead of aborting when the core breaks its own precondition.
    PyObject* panic = core_panic_type();
    if (panic == nullptr) return -1;
    Py_INCREF(panic);
    if (!add_object(module, "CorePanic", panic)) return -1;
    return 0;
  });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "veltrane._native",
    "veltrane 확장 모듈의 정의.\n\n"
    "한국어 텍스트에서 개인정보를 찾아 가리고, 원하면 되돌린다. 모듈 이름은 "
    "공유 라이브러리 파일 이름과 같아야 하므로 `veltrane._native` 이고, 공개 "
    "이름은 모두 패키지 `veltrane` 이 다시 내보낸다.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

std::optional<EntityKind> parse_entity(PyObject* name, const char* param) {
  std::string_view text;
  if (!arg::text(name, param, text)) return std::nullopt;
  if (auto kind = entity_from_code(text)) return kind;
  raise(PyExc_ValueError,
        "unknown entity " + quote(text) + "; expected one of " + entity_name_list());
  return std::nullopt;
}

}  // namespace veltrane::py

PyMODINIT_FUNC PyInit__native(void) { return PyModuleDef_Init(&veltrane::py::kModule); }
