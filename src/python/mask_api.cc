// MaskOutput and the module functions mask and unmask.
#include <string>

#include "config/config.h"
#include "mask/mask.h"
#include "python/classes.h"
#include "python/mask_classes.h"

namespace veltrane::py {
namespace {

PyObject* new_finding_list(const std::vector<Finding>& findings) {
  return new_list(findings, [](const Finding& finding) { return wrap<Finding>(finding); });
}

// ---------------------------------------------------------------- MaskOutput

PyObject* output_text(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_str(unbox<MaskOutput>(self).text); });
}

PyObject* output_applied(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_finding_list(unbox<MaskOutput>(self).applied); });
}

PyObject* output_skipped(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_finding_list(unbox<MaskOutput>(self).skipped); });
}

PyObject* output_restore(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    const std::optional<RestoreMap>& restore = unbox<MaskOutput>(self).restore;
    if (!restore) Py_RETURN_NONE;
    return wrap<RestoreMap>(*restore);
  });
}

PyObject* output_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const MaskOutput& output = unbox<MaskOutput>(self);
    return new_str("MaskOutput(applied=" + std::to_string(output.applied.size()) +
                   ", skipped=" + std::to_string(output.skipped.size()) +
                   ", restore=" + (output.restore ? "true" : "false") + ")");
  });
}

PyGetSetDef output_getset[] = {
    {"text", output_text, nullptr, "가려진 텍스트.", nullptr},
    {"applied", output_applied, nullptr, "실제로 가린 탐지 결과들. 적용한 순서(원문 순서)다.",
     nullptr},
    {"skipped", output_skipped, nullptr,
     "앞서 가린 구간과 겹쳐서 가리지 않은 탐지 결과들.", nullptr},
    {"restore", output_restore, nullptr,
     "복원 표. 정책 묶음이 tokenize 를 쓸 때만 있고, 아니면 None 이다.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot output_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<MaskOutput>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("MaskOutput(*args, **kwargs)\n--\n\n"
         "마스킹 결과.")},
    {Py_tp_getset, output_getset},
    {Py_tp_repr, reinterpret_cast<void*>(output_repr)},
    {0, nullptr},
};

PyType_Spec output_spec = {"veltrane.MaskOutput", 0, 0, Py_TPFLAGS_DEFAULT, output_slots};

// ---------------------------------------------------------------- functions

PyObject* mask_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", "policies", "config", nullptr};
    PyObject* slots[3];
    if (!parse_args(args, kwargs, "mask", names, 1, slots)) return nullptr;
    std::string_view text;
    PolicySet* policies = nullptr;
    Config* config = nullptr;
    if (!arg::text(slots[0], "text", text)) return nullptr;
    if (!arg::optional_instance<PolicySet>(slots[1], "policies", policies)) return nullptr;
    if (!arg::optional_instance<Config>(slots[2], "config", config)) return nullptr;
    // Copies: the core call owns its settings for its whole duration.
    const PolicySet policy_copy = policies ? *policies : PolicySet();
    const Config config_copy = config ? *config : Config();
    Result<MaskOutput> output = veltrane::mask(text, config_copy, policy_copy);
    if (!output) return raise_error(output.error());
    return wrap<MaskOutput>(std::move(output).value());
  });
}

PyObject* unmask_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"masked", "restore", nullptr};
    PyObject* slots[2];
    if (!parse_args(args, kwargs, "unmask", names, 2, slots)) return nullptr;
    std::string_view masked;
    RestoreMap* restore = nullptr;
    if (!arg::text(slots[0], "masked", masked)) return nullptr;
    if (!arg::instance<RestoreMap>(slots[1], "restore", restore)) return nullptr;
    Result<std::string> text = veltrane::unmask(masked, *restore);
    if (!text) return raise_error(text.error());
    return new_str(text.value());
  });
}

}  // namespace

PyMethodDef kMaskFunction = {
    "mask", as_method(mask_function), METH_VARARGS | METH_KEYWORDS,
    "mask(text, policies=None, config=None)\n--\n\n"
    "탐지와 마스킹을 한 번에 한다.\n\n"
    "`policies` 를 주지 않으면 모든 엔티티를 이름 자리표시(예: [주민등록번호])로 "
    "통째로 바꾼다. `config` 를 주지 않으면 기본 설정으로 탐지한다."};

PyMethodDef kUnmaskFunction = {
    "unmask", as_method(unmask_function), METH_VARARGS | METH_KEYWORDS,
    "unmask(masked, restore)\n--\n\n"
    "가려진 텍스트의 토큰을 복원 표의 원문으로 되돌린다.\n\n"
    "풀 수 없는 토큰이 하나라도 있으면 아무것도 돌려주지 않고 SpanMapError 를 낸다. "
    "토큰이 남은 채로 원문이 돌아왔다고 믿게 두지 않기 위해서다."};

bool add_mask_classes(PyObject* module) {
  return add_policy_classes(module) && add_restore_classes(module) &&
         add_class<MaskOutput>(module, output_spec);
}

}  // namespace veltrane::py
