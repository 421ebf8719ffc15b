// The SpanMap class: an immutable core SpanMap.  Made only by identity(),
// compose(), SpanMapBuilder.finish() and the normalization results.
#include "python/span_classes.h"

#include <string>

#include "span/span_json.h"
#include "span/span_map.h"

namespace veltrane::py {
namespace {

// Returns a (byte, character) tuple of two unsigned longs, or nullptr with the error set if the
// build fails.
PyObject* new_point(TextPoint point) {
  return Py_BuildValue("(kk)", static_cast<unsigned long>(point.byte),
                       static_cast<unsigned long>(point.character));
}

// A static method: it maps the given text onto itself, with no transformations recorded.
PyObject* map_identity(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "identity", names, 1, slots)) return nullptr;
    std::string_view text;
    if (!arg::text(slots[0], "text", text)) return nullptr;
    // `text` is a view of the argument; SpanMap::identity receives it before the call returns.
    return wrap<SpanMap>(SpanMap::identity(text));
  });
}

PyObject* map_compose(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"inner", "outer", nullptr};
    PyObject* slots[2];
    if (!parse_args(args, kwargs, "compose", names, 2, slots)) return nullptr;
    SpanMap* inner = nullptr;
    SpanMap* outer = nullptr;
    // Both arguments must already be SpanMap instances; nothing is converted.
    if (!arg::instance<SpanMap>(slots[0], "inner", inner) ||
        !arg::instance<SpanMap>(slots[1], "outer", outer)) {
      return nullptr;
    }
    Result<SpanMap> composed = SpanMap::compose(*inner, *outer);
    // Errors from SpanMap::compose, such as mismatched coordinate systems, are raised through
    // raise_error.
    if (!composed.ok()) return raise_error(composed.error());
    return wrap<SpanMap>(std::move(composed).value());
  });
}

// Maps a span of normalized text back to the source, returning a SourceSpan.
PyObject* map_to_source(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"dst", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "to_source", names, 1, slots)) return nullptr;
    Span* dst = nullptr;
    if (!arg::instance<Span>(slots[0], "dst", dst)) return nullptr;
    return wrap<SourceSpan>(unbox<SpanMap>(self).to_source(*dst));
  });
}

PyObject* map_to_source_from_chars(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"normalized", "char_start", "char_end", nullptr};
    PyObject* slots[3];
    if (!parse_args(args, kwargs, "to_source_from_chars", names, 3, slots)) return nullptr;
    // The span is built from the normalized text and the character range; an empty optional means
    // the error is already set.
    std::optional<Span> dst = span_from_char_range(slots[0], slots[1], slots[2]);
    if (!dst) return nullptr;
    return wrap<SourceSpan>(unbox<SpanMap>(self).to_source(*dst));
  });
}

// No guard around this call, unlike the other methods.
PyObject* map_is_identity(PyObject* self, PyObject*) {
  return new_bool(unbox<SpanMap>(self).is_identity());
}

// Returns None when the map's invariants hold; otherwise it raises the validation error.
PyObject* map_validate(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Status status = unbox<SpanMap>(self).validate();
    if (!status.ok()) return raise_error(status.error());
    Py_RETURN_NONE;
  });
}

// Serializes the whole map to compact JSON text.
PyObject* map_to_json(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    return json_text(dump_compact(to_json_value(unbox<SpanMap>(self))));
  });
}

// Each access builds a new list, wrapping every Segment as its own Python object.
PyObject* map_segments(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_list(unbox<SpanMap>(self).segments(),
                    [](const Segment& segment) { return wrap<Segment>(segment); });
  });
}

PyObject* map_src_end(PyObject* self, void*) { return new_point(unbox<SpanMap>(self).src_end()); }
PyObject* map_dst_end(PyObject* self, void*) { return new_point(unbox<SpanMap>(self).dst_end()); }

// len() counts segments, the same size() that repr reports.
Py_ssize_t map_length(PyObject* self) {
  return static_cast<Py_ssize_t>(unbox<SpanMap>(self).size());
}

PyObject* map_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const SpanMap& map = unbox<SpanMap>(self);
    // Example: "SpanMap(segments=3, src_bytes=12, dst_bytes=9)".
    return new_str("SpanMap(segments=" + std::to_string(map.size()) +
                   ", src_bytes=" + std::to_string(map.src_end().byte) +
                   ", dst_bytes=" + std::to_string(map.dst_end().byte) + ")");
  });
}

// identity and compose are static methods; the other methods need an instance.
PyMethodDef map_methods[] = {
    {"identity", as_method(map_identity), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "identity(text)\n--\n\n변환이 전혀 없는 항등 매핑."},
    {"compose", as_method(map_compose), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "compose(inner, outer)\n--\n\n"
     "두 매핑을 하나로 합친다. `inner` 가 A→B, `outer` 가 B→C 면 결과는 A→C 다.\n\n"
     "`inner` 의 출력 좌표계와 `outer` 의 입력 좌표계가 다르면 `SpanMapError` 를 낸다."},
    {"to_source", as_method(map_to_source), METH_VARARGS | METH_KEYWORDS,
     "to_source($self, dst)\n--\n\n정규화문 구간을 원문 구간으로 되돌린다."},
    {"to_source_from_chars", as_method(map_to_source_from_chars), METH_VARARGS | METH_KEYWORDS,
     "to_source_from_chars($self, normalized, char_start, char_end)\n--\n\n"
     "문자 좌표만으로 되돌린다. 정규화문을 함께 넘겨 바이트 좌표를 채운다.\n\n"
     "`to_source(Span.from_char_range(normalized, start, end))` 의 축약이다."},
    {"is_identity", map_is_identity, METH_NOARGS,
     "is_identity($self)\n--\n\n변환이 하나도 없는가."},
    {"validate", map_validate, METH_NOARGS,
     "validate($self)\n--\n\n불변식 검사. 깨졌으면 `SpanMapError` 를 낸다."},
    {"to_json", map_to_json, METH_NOARGS,
     "to_json($self)\n--\n\n테이블 전체를 JSON 문자열로 낸다."},
    reduce_method<SpanMap>(),
    {nullptr, nullptr, 0, nullptr},
};

// Each entry has a null setter, so these attributes are read-only.
PyGetSetDef map_getset[] = {
    {"segments", map_segments, nullptr, "세그먼트 목록.", nullptr},
    {"src_end", map_src_end, nullptr, "원문 끝 좌표 `(byte, char)`.", nullptr},
    {"dst_end", map_dst_end, nullptr, "정규화문 끝 좌표 `(byte, char)`.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot map_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<SpanMap>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("SpanMap(*args, **kwargs)\n--\n\n"
         "원문과 정규화문을 잇는 단조 구간 정렬 테이블.")},
    {Py_tp_methods, map_methods},
    {Py_tp_getset, map_getset},
    {Py_tp_repr, reinterpret_cast<void*>(map_repr)},
    {Py_sq_length, reinterpret_cast<void*>(map_length)},
    {0, nullptr},
};

PyType_Spec map_spec = {"veltrane.SpanMap", 0, 0, Py_TPFLAGS_DEFAULT, map_slots};

}  // namespace

// Registers the type under map_spec in the given module, returning false on failure.
bool add_span_map_class(PyObject* module) { return add_class<SpanMap>(module, map_spec); }

}  // namespace veltrane::py
