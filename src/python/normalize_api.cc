// The module function normalize() and its result class veltrane.Normalized.
#include <string>

#include "config/config.h"
#include "normalize/normalize.h"
#include "python/binding.h"
#include "python/classes.h"
#include "python/config_class.h"
#include "span/span_map.h"

namespace veltrane::py {
namespace {

// ---------------------------------------------------------------- Normalized

PyObject* get_text(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_str(unbox<Normalized>(self).text); });
}

// A fresh copy on every access: the caller may keep or drop it freely and
// nothing done to it reaches this result.
PyObject* get_map(PyObject* self, void*) {
  // The SpanMap class object is set when add_span_classes runs, which exec_module calls before
  // add_normalize_classes; the check raises RuntimeError instead of wrapping with a null type if
  // that order ever changes.
  return guard([&]() -> PyObject* {
    if (ClassOf<SpanMap>::type == nullptr) {
      return raise(PyExc_RuntimeError, "the SpanMap class is not registered");
    }
    return wrap<SpanMap>(unbox<Normalized>(self).map);
  });
}

PyGetSetDef kGetSet[] = {
    {"text", get_text, nullptr, "정규화된 텍스트.", nullptr},
    {"map", get_map, nullptr, "원문과 정규화문을 잇는 구간 정렬 테이블.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* normalized_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const Normalized& result = unbox<Normalized>(self);
    // The repr shows the normalized text quoted and the number of segments in the span map, not
    // the map itself.
    std::string text = "Normalized(text=" + quote(result.text) +
                       ", segments=" + std::to_string(result.map.size()) + ")";
    return new_str(text);
  });
}

PyMethodDef kMethods[] = {
    reduce_method<Normalized>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Normalized>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("Normalized(*args, **kwargs)\n--\n\n"
         "정규화 결과. 정규화문과 원문을 잇는 매핑을 함께 낸다.")},
    {Py_tp_getset, kGetSet},
    {Py_tp_methods, kMethods},
    {Py_tp_repr, reinterpret_cast<void*>(normalized_repr)},
    {0, nullptr},
};

// The class is named in module veltrane, where the package re-exports it, although it is defined
// in veltrane._native.
PyType_Spec kSpec = {"veltrane.Normalized", 0, 0, Py_TPFLAGS_DEFAULT, kSlots};

// ---------------------------------------------------------------- normalize()

PyObject* normalize_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const char* const kNames[] = {"text", "config", nullptr};
    PyObject* given[2];
    // One to two arguments: text is required and config may be left out.
    if (!parse_args(FastArgs{args, nargs, kwnames}, "normalize", kNames, 1, 2, given)) {
      return nullptr;
    }
    std::string_view text;
    arg::CallText text_utf8;
    if (!arg::text(given[0], "text", text, text_utf8)) return nullptr;
    Config* config = nullptr;
    if (!arg::optional_instance<Config>(given[1], "config", config)) return nullptr;
    // The settings are copied here; the caller's object is only read.
    const Config settings = config != nullptr ? *config : Config{};
    Result<Normalized> result = without_lock_for(text, [&] {
      // A text encoded for this call is normalized over itself.
      if (text_utf8.owns_text()) return normalize(text_utf8.take_text(), settings);
      return normalize(text, settings);
    });
    // A core error becomes a Python exception here, after the lock is taken back.
    if (!result) return raise_error(result.error());
    return wrap<Normalized>(std::move(result).value());
  });
}

}  // namespace

bool add_normalize_classes(PyObject* module) {
  // && stops at the first failed registration and returns false with the exception set, which
  // makes exec_module return -1.
  return add_config_class(module) && add_class<Normalized>(module, kSpec);
}

// METH_FASTCALL | METH_KEYWORDS matches the (args, nargs, kwnames) signature of
// normalize_function.
PyMethodDef kNormalizeFunction = {
    "normalize",
    as_method(normalize_function),
    METH_FASTCALL | METH_KEYWORDS,
    "normalize(text, config=None)\n--\n\n텍스트를 정규화하고 원문을 잇는 매핑을 함께 낸다."};

}  // namespace veltrane::py
