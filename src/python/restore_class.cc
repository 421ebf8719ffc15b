// RestoreEntry and RestoreMap.
//
// The reprs never show an `original`: the map holds personal data in clear
// text, and a repr ends up in logs and tracebacks.
#include <optional>
#include <string>

#include "mask/restore.h"
#include "python/classes.h"
#include "python/mask_classes.h"

namespace veltrane::py {
namespace {

// Prefix of the ValueError message that from_json raises; the core parser's error text is appended
// directly after it.
constexpr const char* kFromJsonFailure = "restore map JSON 을 읽지 못했다: ";

// ---------------------------------------------------------------- RestoreEntry

PyObject* entry_token(PyObject* self, void*) {
  // Each getter builds a new Python str from the field stored in the boxed RestoreEntry, inside
  // guard like the other object-building functions in this file.
  return guard([&]() -> PyObject* { return new_str(unbox<RestoreEntry>(self).token); });
}

PyObject* entry_original(PyObject* self, void*) {
  // This getter is the only place the clear-text original leaves the entry; entry_repr leaves it
  // out.
  return guard([&]() -> PyObject* { return new_str(unbox<RestoreEntry>(self).original); });
}

PyObject* entry_entity(PyObject* self, void*) {
  // entity and entity_label read the same stored entity value: one passes it through entity_name,
  // the other through entity_label.
  return guard([&]() -> PyObject* { return new_str(entity_name(unbox<RestoreEntry>(self).entity)); });
}

PyObject* entry_entity_label(PyObject* self, void*) {
  return guard(
      [&]() -> PyObject* { return new_str(entity_label(unbox<RestoreEntry>(self).entity)); });
}

PyObject* entry_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const RestoreEntry& entry = unbox<RestoreEntry>(self);
    // Only the token and the entity name are shown, for example RestoreEntry(token='[[PII:0]]',
    // entity='phone'), so printing an entry never reveals the original.
    return new_str("RestoreEntry(token=" + quote(entry.token) +
                   ", entity=" + quote(entity_name(entry.entity)) + ")");
  });
}

// Every setter is nullptr, so all four attributes are read-only; the all-null row ends the table.
PyGetSetDef entry_getset[] = {
    {"token", entry_token, nullptr, "가려진 텍스트에 들어간 토큰. 예: [[PII:0]]", nullptr},
    {"original", entry_original, nullptr, "토큰이 대신한 원문 조각. 개인정보 그 자체다.",
     nullptr},
    {"entity", entry_entity, nullptr, "엔티티 이름(소문자 스네이크). 예: phone", nullptr},
    {"entity_label", entry_entity_label, nullptr, "사람이 읽는 한국어 이름. 예: 전화번호",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The only method is the shared reduce entry from reduce_method; the all-null row ends the table.
PyMethodDef entry_methods[] = {
    reduce_method<RestoreEntry>(),
    {nullptr, nullptr, 0, nullptr},
};

// With not_constructible as tp_new, Python code cannot create a RestoreEntry; instances only come
// from wrap<RestoreEntry>, as in map_entries.
PyType_Slot entry_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<RestoreEntry>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("RestoreEntry(*args, **kwargs)\n--\n\n"
         "토큰 하나와 그 토큰이 대신한 원문 조각.")},
    {Py_tp_getset, entry_getset},
    {Py_tp_methods, entry_methods},
    {Py_tp_repr, reinterpret_cast<void*>(entry_repr)},
    {0, nullptr},
};

// The spec is registered by add_restore_classes through add_class<RestoreEntry>.
PyType_Spec entry_spec = {"veltrane.RestoreEntry", 0, 0, Py_TPFLAGS_DEFAULT, entry_slots};

// ---------------------------------------------------------------- RestoreMap

PyObject* map_prefix(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_str(unbox<RestoreMap>(self).prefix()); });
}

PyObject* map_entries(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    // Each access builds a new list and wraps every entry into a new RestoreEntry object, so
    // editing the returned list does not change the map.
    return new_list(unbox<RestoreMap>(self).entries(),
                    [](const RestoreEntry& entry) { return wrap<RestoreEntry>(entry); });
  });
}

Py_ssize_t map_length(PyObject* self) {
  // No guard here because the slot returns Py_ssize_t, not an object; the core size is cast to
  // serve len().
  return static_cast<Py_ssize_t>(unbox<RestoreMap>(self).size());
}

PyObject* map_is_empty(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* { return new_bool(unbox<RestoreMap>(self).empty()); });
}

PyObject* map_to_json(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    // Serialization is left to json_of; the result carries the originals, so the docstring asks
    // that it be stored apart from the masked text.
    return json_of(unbox<RestoreMap>(self));
  });
}

// The first parameter is unused because the method is registered with METH_STATIC, so it is called
// on the class.
PyObject* map_from_json(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", nullptr};
    PyObject* slots[1];
    // One required argument, by position or as text=.
    if (!parse_args(args, kwargs, "from_json", names, 1, slots)) return nullptr;
    std::string_view text;
    if (!arg::text(slots[0], "text", text)) return nullptr;
    Result<RestoreMap, std::string> map =
        without_lock([&] { return restore_map_from_json(text); });
    // A parse failure becomes a ValueError whose message is kFromJsonFailure followed by the core
    // error.
    if (!map) return raise(PyExc_ValueError, kFromJsonFailure + map.error());
    return wrap<RestoreMap>(std::move(map).value());
  });
}

PyObject* map_masked_sha256(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    // A map stored before the digest was recorded has no digest, and the property then returns
    // None.
    const std::optional<std::string>& digest = unbox<RestoreMap>(self).masked_sha256();
    if (!digest) Py_RETURN_NONE;
    return new_str(*digest);
  });
}

PyObject* map_check(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    if (const std::optional<std::string> problem = unbox<RestoreMap>(self).check()) {
      // check() yields the first problem found, or nothing; only a problem raises, otherwise the
      // method returns None.
      return raise(PyExc_ValueError, "restore map does not hold together: " + *problem);
    }
    Py_RETURN_NONE;
  });
}

PyObject* map_matches(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"masked", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "matches", names, 1, slots)) return nullptr;
    std::string_view masked;
    if (!arg::text(slots[0], "masked", masked)) return nullptr;
    // The answer has three states: None when the map has no digest to compare against, otherwise
    // True or False.
    const std::optional<bool> matches = unbox<RestoreMap>(self).matches(masked);
    if (!matches) Py_RETURN_NONE;
    return new_bool(*matches);
  });
}

PyObject* map_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const RestoreMap& map = unbox<RestoreMap>(self);
    // Only the prefix and the entry count are shown, for example RestoreMap(prefix='PII',
    // entries=3).
    return new_str("RestoreMap(prefix=" + quote(map.prefix()) +
                   ", entries=" + std::to_string(map.size()) + ")");
  });
}

PyGetSetDef map_getset[] = {
    {"prefix", map_prefix, nullptr,
     "토큰 접두어. 원문에 \"[[\" + 접두어 + \":\" 가 없도록 고른 것이다.", nullptr},
    {"entries", map_entries, nullptr, "항목들(새 리스트). 토큰 번호 순이다.", nullptr},
    {"masked_sha256", map_masked_sha256, nullptr,
     "이 표를 만든 가려진 텍스트 전체(토큰 포함, MaskOutput.text)의 UTF-8 바이트에 대한 "
     "SHA-256 (소문자 16진수 64자리). 이 값이 기록되기 전에 저장된 표에는 없어서 None 이다.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// as_method adapts the functions that take keyword arguments; from_json also carries METH_STATIC.
PyMethodDef map_methods[] = {
    {"is_empty", map_is_empty, METH_NOARGS, "is_empty($self)\n--\n\n항목이 하나도 없는가."},
    {"check", map_check, METH_NOARGS,
     "check($self)\n--\n\n"
     "항목마다 토큰이 제 자리 번호와 접두어에 맞는지(항목 i 의 토큰이 "
     "\"[[\" + 접두어 + \":\" + i + \"]]\" 인지) 확인한다. 맞지 않는 첫 항목을 밝혀 "
     "ValueError 를 낸다. unmask 는 토큰을 자리 번호로 찾으므로, 이런 표는 다른 값을 "
     "되돌린다."},
    {"matches", as_method(map_matches), METH_VARARGS | METH_KEYWORDS,
     "matches($self, masked)\n--\n\n"
     "`masked` 가 이 표를 만든 가려진 텍스트인가. 표에 masked_sha256 이 없으면 "
     "알 수 없으므로 None 을 돌려준다."},
    {"to_json", map_to_json, METH_NOARGS,
     "to_json($self)\n--\n\n"
     "복원 표를 파일에 저장할 수 있도록 JSON 으로 내보낸다. 가려진 텍스트와 다른 곳에 "
     "보관해야 한다."},
    {"from_json", as_method(map_from_json), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_json(text)\n--\n\n"
     "저장해 둔 복원 표를 읽어 들인다. 이것이 있어야 프로세스가 끝난 뒤에도 마스킹을 "
     "되돌릴 수 있다."},
    reduce_method<RestoreMap>(),
    {nullptr, nullptr, 0, nullptr},
};

// Py_sq_length lets len() call map_length; not_constructible keeps Python from creating a map
// directly.
PyType_Slot map_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<RestoreMap>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>(
         "RestoreMap(*args, **kwargs)\n--\n\n"
         "토큰과 원문을 잇는 복원 표.\n\n"
         "주의: 이 표 자체가 개인정보다. 가려진 텍스트와 같은 곳에 두면 마스킹이 "
         "무의미해진다.")},
    {Py_tp_getset, map_getset},
    {Py_tp_methods, map_methods},
    {Py_sq_length, reinterpret_cast<void*>(map_length)},
    {Py_tp_repr, reinterpret_cast<void*>(map_repr)},
    {0, nullptr},
};

PyType_Spec map_spec = {"veltrane.RestoreMap", 0, 0, Py_TPFLAGS_DEFAULT, map_slots};

}  // namespace

bool add_restore_classes(PyObject* module) {
  // The && stops early: if RestoreEntry fails to register, RestoreMap is not attempted and false
  // is returned.
  return add_class<RestoreEntry>(module, entry_spec) && add_class<RestoreMap>(module, map_spec);
}

}  // namespace veltrane::py
