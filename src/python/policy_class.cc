// Policy and PolicySet.
//
// A Policy is built only through its seven static constructors; its repr
// shows the kind and never a parameter (a hash key must not leak into logs).
// A PolicySet is immutable from Python: with_entity returns a changed copy.
#include <string>

#include "mask/policy.h"
#include "python/classes.h"
#include "python/mask_classes.h"

namespace veltrane::py {
namespace {

// Every constructor and policy_for hand their Policy value to this helper, which boxes it in a new
// Python Policy object; because Py_tp_new is not_constructible, this is the only way a Policy
// reaches Python.
PyObject* new_policy(Policy policy) { return wrap<Policy>(std::move(policy)); }

// ---------------------------------------------------------------- Policy

PyObject* policy_redact_label(PyObject*, PyObject*) {
  // Like every entry point here, the work runs inside guard and returns nullptr to Python on
  // failure; the argument-free constructors simply box the kind's factory result.
  return guard([]() -> PyObject* { return new_policy(Policy::redact_label()); });
}

PyObject* policy_redact_code(PyObject*, PyObject*) {
  return guard([]() -> PyObject* { return new_policy(Policy::redact_code()); });
}

PyObject* policy_tokenize(PyObject*, PyObject*) {
  return guard([]() -> PyObject* { return new_policy(Policy::tokenize()); });
}

PyObject* policy_redact_fill(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"fill", nullptr};
    PyObject* slots[1];
    // One name and one required slot, so fill must be given; on any parse failure the Python error
    // is already set and nullptr goes back unchanged.
    if (!parse_args(args, kwargs, "redact_fill", names, 1, slots)) return nullptr;
    char32_t fill = 0;
    // arg::one_char turns the argument into a single char32_t; the 0 initial value never reaches
    // Policy::redact_fill, because a failed conversion returns first.
    if (!arg::one_char(slots[0], "fill", fill)) return nullptr;
    return new_policy(Policy::redact_fill(fill));
  });
}

PyObject* policy_redact_fixed(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "redact_fixed", names, 1, slots)) return nullptr;
    std::string_view text;
    // The text arrives as a view into the argument, so it is copied into a std::string before the
    // Policy keeps it; the docstring says an empty string deletes the value.
    if (!arg::text(slots[0], "text", text)) return nullptr;
    return new_policy(Policy::redact_fixed(std::string(text)));
  });
}

PyObject* policy_partial(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"keep_prefix", "keep_suffix", "fill", nullptr};
    PyObject* slots[3];
    // Two of three slots are required, so keep_prefix and keep_suffix must be passed while fill
    // may be left out; an omitted fill leaves slots[2] null and the U'*' default stands.
    if (!parse_args(args, kwargs, "partial", names, 2, slots)) return nullptr;
    std::uint64_t keep_prefix = 0, keep_suffix = 0;
    char32_t fill = U'*';
    if (!arg::u64(slots[0], "keep_prefix", keep_prefix)) return nullptr;
    if (!arg::u64(slots[1], "keep_suffix", keep_suffix)) return nullptr;
    if (slots[2] != nullptr && !arg::one_char(slots[2], "fill", fill)) return nullptr;
    // With partial(3, 4), the class docstring shows "01012345678" becoming "010******5678": three
    // characters kept in front, four at the end, the rest filled.
    return new_policy(Policy::partial(keep_prefix, keep_suffix, fill));
  });
}

PyObject* policy_hash(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"key", "length", nullptr};
    PyObject* slots[2];
    // Only key is required; length falls back to 12 when slots[1] is null.
    if (!parse_args(args, kwargs, "hash", names, 1, slots)) return nullptr;
    std::string key;
    std::uint64_t length = 12;
    // The key is read with byte_string into an owned std::string and then moved into the policy,
    // so the policy keeps its own key bytes.
    if (!arg::byte_string(slots[0], "key", key)) return nullptr;
    if (slots[1] != nullptr && !arg::u64(slots[1], "length", length)) return nullptr;
    return new_policy(Policy::hash(std::move(key), length));
  });
}

PyObject* policy_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    std::string text = "Policy.";
    // The repr is built from the kind name alone, e.g. "Policy." + kind_name() + "()", so
    // parameters such as fill, text or a hash key never appear in it.
    text += unbox<Policy>(self).kind_name();
    text += "()";
    return new_str(text);
  });
}

// Every constructor entry carries METH_STATIC, so it is called on the class (Policy.hash(...))
// with no instance; reduce_method adds the pickle and copy support the docstring describes, and
// the null entry ends the table as CPython requires.
PyMethodDef policy_methods[] = {
    {"redact_label", policy_redact_label, METH_NOARGS | METH_STATIC,
     "redact_label()\n--\n\n"
     "값 전체를 엔티티의 한국어 이름 자리표시로 바꾼다. 예: [주민등록번호]"},
    {"redact_code", policy_redact_code, METH_NOARGS | METH_STATIC,
     "redact_code()\n--\n\n"
     "값 전체를 엔티티의 영문 대문자 이름 자리표시로 바꾼다. 예: [CREDIT_CARD]\n\n"
     "한글이 들어가면 안 되는 출력에 쓴다."},
    {"redact_fill", as_method(policy_redact_fill), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "redact_fill(fill)\n--\n\n"
     "값의 글자 하나마다 `fill` 한 글자를 쓴다. 길이는 드러나고 내용은 가려진다."},
    {"redact_fixed", as_method(policy_redact_fixed), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "redact_fixed(text)\n--\n\n"
     "값을 늘 같은 `text` 로 바꾼다. 길이도 종류도 드러나지 않는다. 빈 문자열이면 "
     "값을 지운다."},
    {"partial", as_method(policy_partial), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "partial(keep_prefix, keep_suffix, fill='*')\n--\n\n"
     "앞 `keep_prefix` 글자와 뒤 `keep_suffix` 글자만 남기고 나머지를 `fill` 로 "
     "가린다. 값이 그보다 짧으면 전부 가린다."},
    {"hash", as_method(policy_hash), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "hash(key, length=12)\n--\n\n"
     "값을 HMAC-SHA-256 열쇠 해시의 앞 `length` 자리 16진수로 바꾼다. "
     "예: [PHONE:3f9a0c12d4e5]\n\n"
     "같은 열쇠와 같은 값은 언제나 같은 결과를 내므로 가명 처리된 기록을 서로 "
     "이을 수 있다. `key` 는 bytes 로 준다(str 은 받지 않는다)."},
    {"tokenize", policy_tokenize, METH_NOARGS | METH_STATIC,
     "tokenize()\n--\n\n"
     "값을 번호 붙은 토큰으로 바꾸고 원래 값을 복원 표에 적는다. 예: [[PII:0]]\n\n"
     "`unmask` 와 복원 표로 원문을 되살릴 수 있다."},
    reduce_method<Policy>(),
    {nullptr, nullptr, 0, nullptr},
};

// box_dealloc destroys the boxed Policy when the object dies, and not_constructible as tp_new
// makes a direct Policy(...) call fail.
PyType_Slot policy_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Policy>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>(
         "Policy(*args, **kwargs)\n--\n\n"
         "마스킹 정책. 정적 생성자로만 만든다.\n\n"
         "    Policy.redact_label()         # [주민등록번호]\n"
         "    Policy.redact_code()          # [RESIDENT]\n"
         "    Policy.redact_fill(\"*\")       # **************\n"
         "    Policy.redact_fixed(\"(삭제)\")  # (삭제)\n"
         "    Policy.partial(3, 4)          # 010******5678\n"
         "    Policy.hash(b\"key\")           # [PHONE:3f9a0c12d4e5]\n"
         "    Policy.tokenize()             # [[PII:0]]\n\n"
         "pickle 과 copy 가 된다. 주의: hash 정책을 pickle 하면 열쇠가 그대로 담긴다. "
         "pickle 결과(Spark 나 Dask 로 보내는 작업 포함)는 열쇠처럼 다뤄야 한다.")},
    {Py_tp_methods, policy_methods},
    {Py_tp_repr, reinterpret_cast<void*>(policy_repr)},
    {0, nullptr},
};

// The dotted name sets the type's module to veltrane and its name to Policy.
PyType_Spec policy_spec = {"veltrane.Policy", 0, 0, Py_TPFLAGS_DEFAULT, policy_slots};

// ---------------------------------------------------------------- PolicySet

std::optional<PolicySet> make_policy_set(PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"default", nullptr};
  PyObject* slots[1];
  // The required count is 0, so PolicySet() with no arguments is accepted; a parse failure yields
  // nullopt with the Python error set.
  if (!parse_args(args, kwargs, "PolicySet", names, 0, slots)) return std::nullopt;
  Policy* default_policy = nullptr;
  // optional_instance leaves default_policy null when default is omitted, and refuses an argument
  // that is not a Policy.
  if (!arg::optional_instance<Policy>(slots[0], "default", default_policy)) return std::nullopt;
  // With no default, the docstring says every entity is masked with Policy.redact_label();
  // otherwise the given policy is copied in as the base under any per-entity overrides.
  if (default_policy == nullptr) return PolicySet();
  return PolicySet(*default_policy);
}

PyObject* policy_set_with_entity(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"entity", "policy", nullptr};
    PyObject* slots[2];
    // Both entity and policy are required; parse_entity returns an empty optional with the error
    // already set when the entity cannot be read.
    if (!parse_args(args, kwargs, "with_entity", names, 2, slots)) return nullptr;
    std::optional<EntityKind> entity = parse_entity(slots[0], "entity");
    if (!entity) return nullptr;
    Policy* policy = nullptr;
    if (!arg::instance<Policy>(slots[1], "policy", policy)) return nullptr;
    // with_entity works on a copy of the boxed set and moves that copy into with(), so the set
    // behind self never changes and the result is a separate object.
    PolicySet copy = unbox<PolicySet>(self);
    return wrap<PolicySet>(std::move(copy).with(*entity, *policy));
  });
}

PyObject* policy_set_policy_for(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"entity", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "policy_for", names, 1, slots)) return nullptr;
    std::optional<EntityKind> entity = parse_entity(slots[0], "entity");
    if (!entity) return nullptr;
    // The policy the set applies to this entity is boxed as a fresh Policy object, so changing
    // what it wraps cannot affect the set.
    return new_policy(unbox<PolicySet>(self).policy_for(*entity));
  });
}

PyObject* policy_set_repr(PyObject*) {
  // The repr is a fixed string and lists no policies, so a hash key held inside the set is not
  // printed either.
  return guard([]() -> PyObject* { return new_str("PolicySet(...)"); });
}

PyMethodDef policy_set_methods[] = {
    {"with_entity", as_method(policy_set_with_entity), METH_VARARGS | METH_KEYWORDS,
     "with_entity($self, entity, policy)\n--\n\n"
     "`entity` 에만 `policy` 를 쓰는 새 묶음을 돌려준다. 이 묶음은 바뀌지 않는다."},
    {"policy_for", as_method(policy_set_policy_for), METH_VARARGS | METH_KEYWORDS,
     "policy_for($self, entity)\n--\n\n"
     "이 묶음이 `entity` 에 적용하는 정책(의 사본)."},
    reduce_method<PolicySet>(),
    {nullptr, nullptr, 0, nullptr},
};

// Unlike Policy, PolicySet can be constructed from Python: box_new runs make_policy_set on the
// call's arguments.
PyType_Slot policy_set_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<PolicySet>)},
    {Py_tp_new, reinterpret_cast<void*>(box_new<PolicySet, make_policy_set>)},
    {Py_tp_doc, const_cast<char*>(
         "PolicySet(default=None)\n--\n\n"
         "엔티티별 정책 묶음. 기본 정책 하나 위에 엔티티별 예외를 얹는다.\n\n"
         "`default` 를 주지 않으면 모든 엔티티를 `Policy.redact_label()` 로 가린다.\n\n"
         "pickle 과 copy 가 된다. 주의: hash 정책이 들어 있으면 pickle 결과에 그 열쇠가 "
         "그대로 담긴다. 작업자에게 보내는 묶음은 열쇠처럼 다뤄야 한다.")},
    {Py_tp_methods, policy_set_methods},
    {Py_tp_repr, reinterpret_cast<void*>(policy_set_repr)},
    {0, nullptr},
};

PyType_Spec policy_set_spec = {"veltrane.PolicySet", 0, 0, Py_TPFLAGS_DEFAULT, policy_set_slots};

}  // namespace

bool add_policy_classes(PyObject* module) {
  // The && stops at the first failure, so if Policy cannot be added, PolicySet is never registered
  // and false is returned.
  return add_class<Policy>(module, policy_spec) && add_class<PolicySet>(module, policy_set_spec);
}

}  // namespace veltrane::py
