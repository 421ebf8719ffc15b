// veltrane.Config: the Python face of the settings value.
//
// Every property converts its new value completely before storing it, and
// set_weights converts all seven arguments before assigning any, so a
// failed assignment never leaves a half-updated Config behind.
#include "python/config_class.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace veltrane::py {
namespace {

// ---------------------------------------------------------------- creation

std::optional<Config> make_config(PyObject* args, PyObject* kwargs) {
  // Config() takes no arguments: a null or empty `args` tuple and a null or empty `kwargs` dict
  // each count as none given. Anything else, e.g. Config(min_score=0.7), sets TypeError and
  // returns nullopt. Fields are changed afterwards through the properties or set_weights.
  bool has_positional = args != nullptr && PyTuple_Size(args) > 0;
  bool has_keywords = kwargs != nullptr && PyDict_Size(kwargs) > 0;
  if (has_positional || has_keywords) {
    PyErr_SetString(PyExc_TypeError, "Config() takes no arguments");
    return std::nullopt;
  }
  return Config{};
}

// ---------------------------------------------------------------- properties
//
// One getter/setter pair per field type, instantiated for each field by a
// member pointer.  The closure of each property is its name, used when a
// deletion is refused.

int refuse_delete(void* closure) {
  // Python calls a setter with a null value for `del config.nfc`. This raises TypeError naming the
  // property, which it reads back from the closure, and returns -1, the setter failure code.
  PyErr_Format(PyExc_TypeError, "cannot delete attribute '%s'",
               static_cast<const char*>(closure));
  return -1;
}

// The member pointer picks the field, so each row of kGetSet instantiates its own getter and
// setter; get_bool<&Config::nfc> and get_bool<&Config::fold> are separate functions.
template <bool Config::*Field>
PyObject* get_bool(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_bool(unbox<Config>(self).*Field); });
}

// Deletion is refused first. The value is then converted into a local and stored only if
// arg::boolean succeeds, so a rejected value leaves the field as it was. The u32, u64 and f32
// setters follow the same order.
template <bool Config::*Field>
int set_bool(PyObject* self, PyObject* value, void* closure) {
  return guard([&]() -> int {
    if (value == nullptr) return refuse_delete(closure);
    bool converted = false;
    if (!arg::boolean(value, "value", converted)) return -1;
    unbox<Config>(self).*Field = converted;
    return 0;
  });
}

template <std::uint32_t Config::*Field>
PyObject* get_u32(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    // unsigned long is at least 32 bits wide, so the cast never truncates the field.
    return PyLong_FromUnsignedLong(static_cast<unsigned long>(unbox<Config>(self).*Field));
  });
}

template <std::uint32_t Config::*Field>
int set_u32(PyObject* self, PyObject* value, void* closure) {
  return guard([&]() -> int {
    if (value == nullptr) return refuse_delete(closure);
    std::uint32_t converted = 0;
    if (!arg::u32(value, "value", converted)) return -1;
    unbox<Config>(self).*Field = converted;
    return 0;
  });
}

template <std::uint64_t Config::*Field>
PyObject* get_u64(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return PyLong_FromUnsignedLongLong(
        static_cast<unsigned long long>(unbox<Config>(self).*Field));
  });
}

template <std::uint64_t Config::*Field>
int set_u64(PyObject* self, PyObject* value, void* closure) {
  return guard([&]() -> int {
    if (value == nullptr) return refuse_delete(closure);
    std::uint64_t converted = 0;
    if (!arg::u64(value, "value", converted)) return -1;
    unbox<Config>(self).*Field = converted;
    return 0;
  });
}

template <float Config::*Field>
PyObject* get_f32(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    // Widening float to double is exact, so the stored 32-bit value is read back unrounded: a
    // field holding 0.3f reads as 0.30000001192092896, not 0.3.
    return PyFloat_FromDouble(static_cast<double>(unbox<Config>(self).*Field));
  });
}

template <float Config::*Field>
int set_f32(PyObject* self, PyObject* value, void* closure) {
  return guard([&]() -> int {
    if (value == nullptr) return refuse_delete(closure);
    float converted = 0.0f;
    if (!arg::f32(value, "value", converted)) return -1;
    unbox<Config>(self).*Field = converted;
    return 0;
  });
}

// A list of the seven (key, value) pairs in their fixed order.
PyObject* get_weights(PyObject* self, void*) {
  // A fresh list is built on each read, e.g. [("checksum_passed", w0), ("checksum_failed", w1),
  // ...], in kWeightKeys order, so changing the list never changes the Config. Any early nullptr
  // return lets `list` release the partly filled list.
  return guard([&]() -> PyObject* {
    const Weights& weights = unbox<Config>(self).weights;
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(kWeightCount)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < kWeightCount; ++i) {
      Ref key = Ref::steal(new_str(kWeightKeys[i]));
      if (!key) return nullptr;
      Ref value = Ref::steal(PyFloat_FromDouble(static_cast<double>(weight_slot(weights, i))));
      if (!value) return nullptr;
      PyObject* pair = PyTuple_Pack(2, key.get(), value.get());
      if (pair == nullptr) return nullptr;
      // PyList_SetItem takes over the tuple's reference, so `pair` is not released here.
      // PyTuple_Pack took its own references to key and value, so their Refs still drop theirs.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair);  // steals
    }
    return list.release();
  });
}

// Each property's closure is its name, for the deletion message.
void* closure_of(const char* name) { return const_cast<char*>(name); }

// Each row pairs a field with the getter and setter for its type, and with its own name as
// closure. weights has no setter, so Python refuses assignment to it and it changes only through
// set_weights. The all-null row ends the table.
PyGetSetDef kGetSet[] = {
    {"nfc", get_bool<&Config::nfc>, set_bool<&Config::nfc>, "유니코드 조합 패스를 켠다.",
     closure_of("nfc")},
    {"fold", get_bool<&Config::fold>, set_bool<&Config::fold>, "전각 폴딩 패스를 켠다.",
     closure_of("fold")},
    {"hangul", get_bool<&Config::hangul>, set_bool<&Config::hangul>,
     "한글 수사 역변환 패스를 켠다.", closure_of("hangul")},
    {"lookalike", get_bool<&Config::lookalike>, set_bool<&Config::lookalike>,
     "유사문자 교정 패스를 켠다.", closure_of("lookalike")},
    {"separator", get_bool<&Config::separator>, set_bool<&Config::separator>,
     "구분자 흡수 패스를 켠다.", closure_of("separator")},
    {"context_window", get_u32<&Config::context_window>, set_u32<&Config::context_window>,
     "문맥 단서를 찾을 창 크기(문자). 기본 24.", closure_of("context_window")},
    {"numeral_min_digits_without_context", get_u64<&Config::numeral_min_digits_without_context>,
     set_u64<&Config::numeral_min_digits_without_context>,
     "문맥 단서 없이 한글 수사를 변환할 최소 결과 자릿수. 기본 6.",
     closure_of("numeral_min_digits_without_context")},
    {"numeral_min_digits_with_context", get_u64<&Config::numeral_min_digits_with_context>,
     set_u64<&Config::numeral_min_digits_with_context>,
     "문맥 단서가 있을 때의 최소 결과 자릿수. 기본 2.",
     closure_of("numeral_min_digits_with_context")},
    {"min_score", get_f32<&Config::min_score>, set_f32<&Config::min_score>,
     "이 점수 미만이면 결과로 내지 않는다. 기본 0.5.", closure_of("min_score")},
    {"min_context", get_f32<&Config::min_context>, set_f32<&Config::min_context>,
     "문맥이 필수인 엔티티가 요구하는 최소 문맥 총점. 기본 0.3.", closure_of("min_context")},
    {"min_veto", get_f32<&Config::min_veto>, set_f32<&Config::min_veto>,
     "부정 문맥이 후보를 버릴 수 있게 되는 최소 총점. 기본 0.5.", closure_of("min_veto")},
    {"weights", get_weights, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------- methods

// The parameter names of set_weights: the weight keys, in their order.
constexpr std::array<const char*, kWeightCount + 1> kWeightParams = {
    "checksum_passed",    "checksum_failed",   "context",       "absorbed_whitespace",
    "absorbed_separator", "expanded_syllable", "replaced_char", nullptr};

// This is evaluated at compile time. Each set_weights parameter name must equal the weight key at
// the same index, and the array must end in the null that closes the name list. Reordering either
// array therefore breaks the build instead of storing a value into the wrong weight.
constexpr bool params_match_keys() {
  for (std::size_t i = 0; i < kWeightCount; ++i) {
    if (std::string_view(kWeightParams[i]) != kWeightKeys[i]) return false;
  }
  return kWeightParams[kWeightCount] == nullptr;
}
static_assert(params_match_keys(), "set_weights parameters must follow the weight order");

PyObject* set_weights(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    PyObject* given[kWeightCount];
    // The 0 makes every argument optional; a slot left null by parse_args means that argument was
    // not given.
    if (!parse_args(args, kwargs, "set_weights", kWeightParams.data(), 0, given)) return nullptr;
    // Convert everything first: a bad value must leave every weight as it was.
    std::array<std::optional<float>, kWeightCount> converted;
    for (std::size_t i = 0; i < kWeightCount; ++i) {
      // None counts as not given, so that weight keeps its current value.
      if (given[i] == nullptr || given[i] == Py_None) continue;
      float value = 0.0f;
      if (!arg::f32(given[i], kWeightParams[i], value)) return nullptr;
      converted[i] = value;
    }
    Weights& weights = unbox<Config>(self).weights;
    // This is reached only after every given argument converted. set_weights(0.9, "x") fails on
    // checksum_failed and stores nothing, not even the 0.9, while set_weights(context=0.2) changes
    // weight 2 alone.
    for (std::size_t i = 0; i < kWeightCount; ++i) {
      if (converted[i]) weight_slot(weights, i) = *converted[i];
    }
    Py_RETURN_NONE;
  });
}

// The docstring text before "\n--\n\n" is the signature CPython exposes as __text_signature__ to
// inspect and help().
PyMethodDef kMethods[] = {
    {"set_weights", as_method(set_weights),
     METH_VARARGS | METH_KEYWORDS,
     "set_weights($self, checksum_passed=None, checksum_failed=None, context=None, "
     "absorbed_whitespace=None, absorbed_separator=None, expanded_syllable=None, "
     "replaced_char=None)\n--\n\n"
     "점수 가중치를 바꾼다. 주지 않은 것은 그대로 둔다.\n\n"
     "인자는 위치로도 이름으로도 줄 수 있고, `None` 은 주지 않은 것과 같다. "
     "모든 인자를 먼저 32비트 실수로 변환한 뒤에 저장하므로, 하나라도 변환에 "
     "실패하면 어떤 가중치도 바뀌지 않는다."},
    reduce_method<Config>(),
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------- repr

PyObject* config_repr(PyObject* self) {
  // The repr shows only min_score, min_context and context_window; every other field is seen only
  // through its property.
  return guard([&]() -> PyObject* {
    const Config& config = unbox<Config>(self);
    std::string text = "Config(min_score=" + shortest_float(config.min_score) +
                       ", min_context=" + shortest_float(config.min_context) +
                       ", context_window=" + std::to_string(config.context_window) + ")";
    return new_str(text);
  });
}

// tp_new is box_new instantiated with make_config, so make_config's argument check runs for each
// Config(...) call.
PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Config>)},
    {Py_tp_new, reinterpret_cast<void*>(box_new<Config, make_config>)},
    {Py_tp_doc, const_cast<char*>("Config()\n--\n\n"
                                  "정규화와 탐지 전체를 아우르는 설정.\n\n"
                                  "기본값이 곧 권장값이다. 아무것도 바꾸지 않아도 된다.")},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSet},
    {Py_tp_repr, reinterpret_cast<void*>(config_repr)},
    {0, nullptr},
};

// Py_TPFLAGS_BASETYPE is absent, so veltrane.Config cannot be subclassed from Python.
PyType_Spec kSpec = {"veltrane.Config", 0, 0, Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

bool add_config_class(PyObject* module) { return add_class<Config>(module, kSpec); }

}  // namespace veltrane::py
