// The SpanMapBuilder class: a core builder while active, nothing once
// finish() has consumed it.
//
// Every method converts and checks all of its arguments (and interns the
// rule name) before it looks at the builder state, so a bad argument is
// reported the same way on an active and on a consumed builder.  The
// builder is touched only after the conversions, which run no Python code
// that could reach the same builder.
#include "python/span_classes.h"

#include "span/rule_pool.h"

namespace veltrane::py {
namespace {

constexpr const char* kConsumed = "this builder was already consumed by finish()";

std::optional<BuilderSlot> make_builder(PyObject* args, PyObject* kwargs) {
  static const char* const names[] = {"text", nullptr};
  PyObject* slots[1];
  if (!parse_args(args, kwargs, "SpanMapBuilder", names, 0, slots)) return std::nullopt;
  std::size_t capacity = 0;
  if (slots[0] != nullptr && slots[0] != Py_None) {
    // Only a size hint for the output buffer; nothing is recorded.
    std::string_view text;
    if (!arg::text(slots[0], "text", text)) return std::nullopt;
    capacity = text.size();
  }
  return std::optional<BuilderSlot>(std::in_place, std::in_place, capacity);
}

// The active builder, or nullptr with RuntimeError set.
SpanMapBuilder* active_builder(PyObject* self) {
  BuilderSlot& slot = unbox<BuilderSlot>(self);
  if (!slot) {
    raise(PyExc_RuntimeError, kConsumed);
    return nullptr;
  }
  return &*slot;
}

// Offsets are 32-bit: a piece that would carry the source or the output
// past 2^32 - 1 bytes in total is refused (ValueError) at the call, before
// the builder would record its failure.  Returns false with the exception
// set.
bool fits_offsets(const SpanMapBuilder& builder, std::string_view src_piece,
                  std::string_view dst_piece) {
  const std::optional<Error> failure = builder.check(src_piece, dst_piece);
  if (!failure) return true;
  raise_error(*failure);
  return false;
}

std::optional<AbsorbClass> parse_absorb_class(PyObject* object) {
  std::string_view name = "separator";
  if (object != nullptr && !arg::text(object, "class_", name)) return std::nullopt;
  if (name == "whitespace") return AbsorbClass::Whitespace;
  if (name == "separator") return AbsorbClass::Separator;
  if (name == "other") return AbsorbClass::Other;
  raise(PyExc_ValueError, "unknown absorbed class " + quote(name) +
                              "; expected 'whitespace', 'separator', or 'other'");
  return std::nullopt;
}

PyObject* builder_keep(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "keep", names, 1, slots)) return nullptr;
    std::string_view text;
    if (!arg::text(slots[0], "text", text)) return nullptr;
    SpanMapBuilder* builder = active_builder(self);
    if (builder == nullptr || !fits_offsets(*builder, text, text)) return nullptr;
    builder->keep(text);
    Py_RETURN_NONE;
  });
}

PyObject* builder_absorb(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"src_text", "rule", "class_", nullptr};
    PyObject* slots[3];
    if (!parse_args(args, kwargs, "absorb", names, 2, slots)) return nullptr;
    std::string_view src_text;
    std::string_view rule_text;
    if (!arg::text(slots[0], "src_text", src_text) || !arg::text(slots[1], "rule", rule_text)) {
      return nullptr;
    }
    std::optional<AbsorbClass> cls = parse_absorb_class(slots[2]);
    if (!cls) return nullptr;
    // Segments keep rule names as views: the pool's copy outlives them.
    RuleName rule = intern_rule(rule_text);
    SpanMapBuilder* builder = active_builder(self);
    if (builder == nullptr || !fits_offsets(*builder, src_text, {})) return nullptr;
    builder->absorb(src_text, rule, *cls);
    Py_RETURN_NONE;
  });
}

// numeral() and replace() take the same arguments and differ only in the
// cost they charge.
template <void (SpanMapBuilder::*Record)(std::string_view, std::string_view, RuleName)>
PyObject* builder_rewrite(PyObject* self, PyObject* args, PyObject* kwargs, const char* function) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"src_text", "dst_text", "rule", nullptr};
    PyObject* slots[3];
    if (!parse_args(args, kwargs, function, names, 3, slots)) return nullptr;
    std::string_view src_text;
    std::string_view dst_text;
    std::string_view rule_text;
    if (!arg::text(slots[0], "src_text", src_text) ||
        !arg::text(slots[1], "dst_text", dst_text) || !arg::text(slots[2], "rule", rule_text)) {
      return nullptr;
    }
    RuleName rule = intern_rule(rule_text);
    SpanMapBuilder* builder = active_builder(self);
    // A rewrite of an empty piece appends nothing, not even its output.
    std::string_view appended = src_text.empty() ? std::string_view() : dst_text;
    if (builder == nullptr || !fits_offsets(*builder, src_text, appended)) return nullptr;
    (builder->*Record)(src_text, dst_text, rule);
    Py_RETURN_NONE;
  });
}

PyObject* builder_replace(PyObject* self, PyObject* args, PyObject* kwargs) {
  return builder_rewrite<&SpanMapBuilder::replace>(self, args, kwargs, "replace");
}

PyObject* builder_numeral(PyObject* self, PyObject* args, PyObject* kwargs) {
  return builder_rewrite<&SpanMapBuilder::numeral>(self, args, kwargs, "numeral");
}

PyObject* builder_finish(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    SpanMapBuilder* builder = active_builder(self);
    if (builder == nullptr) return nullptr;
    // Every Python object is made before the builder is consumed, so that
    // a failure (out of memory) leaves the builder active and usable.
    Ref text = Ref::steal(new_str(builder->output()));
    if (!text) return nullptr;
    Ref map = Ref::steal(wrap<SpanMap>(SpanMap()));
    if (!map) return nullptr;
    Ref pair = Ref::steal(PyTuple_New(2));
    if (!pair) return nullptr;
    // Every piece was checked when recorded, so the builder holds no failure.
    auto built = std::move(*builder).finish();
    if (!built) return raise_error(built.error());
    unbox<SpanMap>(map.get()) = std::move(built).value().second;
    unbox<BuilderSlot>(self).reset();
    PyTuple_SetItem(pair.get(), 0, text.release());  // steals
    PyTuple_SetItem(pair.get(), 1, map.release());
    return pair.release();
  });
}

PyObject* builder_repr(PyObject* self) {
  return new_str(unbox<BuilderSlot>(self) ? "SpanMapBuilder(active)"
                                          : "SpanMapBuilder(consumed)");
}

// A builder is work in progress: half a normalization pass, whose output
// is only meaningful with the rest of the pass's source still to come.  A
// copy would let two passes continue one map; a pickle would ship an
// unfinished map to a process that has none of the pass.  Both are
// refused plainly; the finished SpanMap is the value to hand around.
PyObject* builder_reduce(PyObject*, PyObject*) {
  return raise(PyExc_TypeError,
               "a SpanMapBuilder cannot be pickled or copied: it is a map under construction; "
               "call finish() and pickle or copy the SpanMap");
}

PyMethodDef builder_methods[] = {
    {"keep", as_method(builder_keep), METH_VARARGS | METH_KEYWORDS,
     "keep($self, text)\n--\n\n"
     "원문 조각을 그대로 통과시킨다. 연속 호출은 하나의 항등 세그먼트로 접힌다."},
    {"replace", as_method(builder_replace), METH_VARARGS | METH_KEYWORDS,
     "replace($self, src_text, dst_text, rule)\n--\n\n"
     "문자 폴딩. 전각을 반각으로 바꾸거나 유사문자를 교정할 때 쓴다."},
    {"numeral", as_method(builder_numeral), METH_VARARGS | METH_KEYWORDS,
     "numeral($self, src_text, dst_text, rule)\n--\n\n"
     "한글 수사 역변환. `팔팔공일공일` 을 `880101` 로 옮길 때 쓴다."},
    {"absorb", as_method(builder_absorb), METH_VARARGS | METH_KEYWORDS,
     "absorb($self, src_text, rule, class_=\"separator\")\n--\n\n"
     "원문 조각을 흡수(삭제)한다.\n\n"
     "`class_` 는 `\"whitespace\"`, `\"separator\"`, `\"other\"` 중 하나다. 종류마다 "
     "신뢰도를 깎는 가중치가 따로 있으므로 정확히 골라야 한다."},
    {"finish", builder_finish, METH_NOARGS,
     "finish($self)\n--\n\n"
     "정규화 결과 문자열과 매핑을 `(str, SpanMap)` 으로 낸다. 빌더는 여기서 소비된다."},
    {"__reduce__", builder_reduce, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "만드는 중인 빌더는 pickle 도 복사도 하지 않는다(TypeError). finish() 가 낸 "
     "SpanMap 을 넘긴다."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot builder_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<BuilderSlot>)},
    {Py_tp_new, reinterpret_cast<void*>(box_new<BuilderSlot, make_builder>)},
    {Py_tp_doc, const_cast<char*>(
         "SpanMapBuilder(text=None)\n--\n\n"
         "정규화 패스가 출력 문자열과 구간 매핑을 한꺼번에 만드는 빌더.\n\n"
         "원문 조각을 앞에서부터 빠짐없이 한 번씩 넘겨야 피복 불변식이 성립한다.\n\n"
         "삽입 연산은 두지 않았다. 파이프라인이 쓰지 않고, 삽입이 있으면 합성의 "
         "불변식과 결합 법칙이 깨졌기 때문이다.")},
    {Py_tp_methods, builder_methods},
    {Py_tp_repr, reinterpret_cast<void*>(builder_repr)},
    {0, nullptr},
};

PyType_Spec builder_spec = {"veltrane.SpanMapBuilder", 0, 0, Py_TPFLAGS_DEFAULT, builder_slots};

}  // namespace

bool add_span_map_builder_class(PyObject* module) {
  return add_class<BuilderSlot>(module, builder_spec);
}

}  // namespace veltrane::py
