// The value classes of the span layer: Span, NormalizationCost, Segment and
// SourceSpan.  Span is the only one constructible from Python; the others
// are handed out by SpanMap and by the detection results.  Every property
// returns a fresh object built from the stored core value.
#include "python/span_classes.h"

#include <string>

#include "span/span_json.h"
#include "span/utf8.h"

namespace veltrane::py {
namespace {

// unsigned long has at least 32 bits, so every uint32_t value converts exactly.
PyObject* new_u32(std::uint32_t value) { return PyLong_FromUnsignedLong(value); }

// ---------------------------------------------------------------- Span

std::optional<Span> make_span(PyObject* args, PyObject* kwargs) {
  // Span takes four required offsets, by position or keyword; make_span serves as tp_new through
  // box_new<Span, make_span>.
  static const char* const names[] = {"byte_start", "byte_end", "char_start", "char_end", nullptr};
  PyObject* slots[4];
  if (!parse_args(args, kwargs, "Span", names, 4, slots)) return std::nullopt;
  Span span;
  // Any four offsets are stored as given: nothing ties them together.
  if (!arg::u32(slots[0], "byte_start", span.byte_start) ||
      !arg::u32(slots[1], "byte_end", span.byte_end) ||
      !arg::u32(slots[2], "char_start", span.char_start) ||
      !arg::u32(slots[3], "char_end", span.char_end)) {
    // The || stops at the first argument that fails to convert, so later arguments are not
    // examined.
    return std::nullopt;
  }
  return span;
}

PyObject* span_from_char_range_method(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", "char_start", "char_end", nullptr};
    PyObject* slots[3];
    if (!parse_args(args, kwargs, "from_char_range", names, 3, slots)) return nullptr;
    // span_from_char_range checks the range and sets the Python exception itself, so a null result
    // is just passed on.
    std::optional<Span> span = span_from_char_range(slots[0], slots[1], slots[2]);
    if (!span) return nullptr;
    return wrap<Span>(*span);
  });
}

PyObject* span_slice(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "slice", names, 1, slots)) return nullptr;
    std::string_view text;
    if (!arg::text(slots[0], "text", text)) return nullptr;
    // checked_slice validates the span against this text before the core slicing runs, per the
    // slice docstring.
    return checked_slice(unbox<Span>(self), text);
  });
}

PyObject* span_is_empty(PyObject* self, PyObject*) {
  // No guard: this call builds no string and only reads the boxed Span.
  return new_bool(unbox<Span>(self).is_empty());
}

PyObject* span_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const Span& span = unbox<Span>(self);
    // Both ranges are shown half-open with "..", for example Span(byte=0..3, char=0..1) for one
    // three-byte character.
    return new_str("Span(byte=" + std::to_string(span.byte_start) + ".." +
                   std::to_string(span.byte_end) + ", char=" + std::to_string(span.char_start) +
                   ".." + std::to_string(span.char_end) + ")");
  });
}

// Equality only: other operand types and ordering are left to the
// interpreter (False for ==, TypeError for <).
PyObject* span_richcompare(PyObject* self, PyObject* other, int op) {
  if ((op != Py_EQ && op != Py_NE) || !is_instance<Span>(other)) {
    // NotImplemented is a shared singleton, so its reference count must be raised before it is
    // returned as a new reference.
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  // Equality is decided by the core Span's operator==.
  const bool equal = unbox<Span>(self) == unbox<Span>(other);
  return new_bool(op == Py_EQ ? equal : !equal);
}

PyObject* span_byte_start(PyObject* self, void*) { return new_u32(unbox<Span>(self).byte_start); }
PyObject* span_byte_end(PyObject* self, void*) { return new_u32(unbox<Span>(self).byte_end); }
PyObject* span_char_start(PyObject* self, void*) { return new_u32(unbox<Span>(self).char_start); }
PyObject* span_char_end(PyObject* self, void*) { return new_u32(unbox<Span>(self).char_end); }
// byte_len and char_len are computed by the core Span; they are not stored fields.
PyObject* span_byte_len(PyObject* self, void*) { return new_u32(unbox<Span>(self).byte_len()); }
PyObject* span_char_len(PyObject* self, void*) { return new_u32(unbox<Span>(self).char_len()); }

// from_char_range is static, so it is called as Span.from_char_range(text, char_start, char_end).
PyMethodDef span_methods[] = {
    {"from_char_range", as_method(span_from_char_range_method),
     METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_char_range(text, char_start, char_end)\n--\n\n"
     "문자 구간만 알 때 텍스트를 훑어 바이트 구간까지 채운 스팬을 만든다.\n\n"
     "Python 소비자가 문자 인덱스만 들고 있는 흔한 상황을 위한 편의 생성자다."},
    {"slice", as_method(span_slice),
     METH_VARARGS | METH_KEYWORDS,
     "slice($self, text)\n--\n\n"
     "이 스팬이 가리키는 조각을 잘라 낸다. 범위를 벗어나면 예외를 낸다.\n\n"
     "코어의 자르기 연산은 텍스트 밖이나 UTF-8 문자 한가운데를 가리키는 오프셋을 "
     "만나면 호출을 멈춰 버리므로, 그 전에 여기서 먼저 검사한다."},
    {"is_empty", span_is_empty, METH_NOARGS, "is_empty($self)\n--\n\n"},
    reduce_method<Span>(),
    {nullptr, nullptr, 0, nullptr},
};

// All six attributes are read-only, and each call returns a new int.
PyGetSetDef span_getset[] = {
    {"byte_start", span_byte_start, nullptr, nullptr, nullptr},
    {"byte_end", span_byte_end, nullptr, nullptr, nullptr},
    {"char_start", span_char_start, nullptr, nullptr, nullptr},
    {"char_end", span_char_end, nullptr, nullptr, nullptr},
    {"byte_len", span_byte_len, nullptr, nullptr, nullptr},
    {"char_len", span_char_len, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Span is the one class here with a real tp_new; setting tp_hash to PyObject_HashNotImplemented
// makes hash() raise TypeError, so a Span cannot be a dict key or a set member.
PyType_Slot span_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Span>)},
    {Py_tp_new, reinterpret_cast<void*>(box_new<Span, make_span>)},
    {Py_tp_doc, const_cast<char*>(
         "Span(byte_start, byte_end, char_start, char_end)\n--\n\n"
         "텍스트 한 구간. 바이트 오프셋과 문자 오프셋을 둘 다 담는다.\n\n"
         "Python 문자열은 문자 단위로 색인하므로 문자 좌표를 그대로 내보내야 한다. "
         "바이트만 내주면 모든 소비자가 좌표를 직접 변환해야 하고, 그 변환이 "
         "오프셋 오류를 낳는다.")},
    {Py_tp_methods, span_methods},
    {Py_tp_getset, span_getset},
    {Py_tp_repr, reinterpret_cast<void*>(span_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(span_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {0, nullptr},
};

PyType_Spec span_spec = {"veltrane.Span", 0, 0, Py_TPFLAGS_DEFAULT, span_slots};

// ---------------------------------------------------------------- NormalizationCost

PyObject* cost_is_zero(PyObject* self, PyObject*) {
  // is_zero is decided by the core NormalizationCost.
  return new_bool(unbox<NormalizationCost>(self).is_zero());
}

PyObject* cost_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const NormalizationCost& cost = unbox<NormalizationCost>(self);
    // All four counters are printed in the same order as the getset table below.
    return new_str("NormalizationCost(absorbed_whitespace=" +
                   std::to_string(cost.absorbed_whitespace) +
                   ", absorbed_separators=" + std::to_string(cost.absorbed_separators) +
                   ", expanded_syllables=" + std::to_string(cost.expanded_syllables) +
                   ", replaced_chars=" + std::to_string(cost.replaced_chars) + ")");
  });
}

PyObject* cost_absorbed_whitespace(PyObject* self, void*) {
  return new_u32(unbox<NormalizationCost>(self).absorbed_whitespace);
}
PyObject* cost_absorbed_separators(PyObject* self, void*) {
  return new_u32(unbox<NormalizationCost>(self).absorbed_separators);
}
PyObject* cost_expanded_syllables(PyObject* self, void*) {
  return new_u32(unbox<NormalizationCost>(self).expanded_syllables);
}
PyObject* cost_replaced_chars(PyObject* self, void*) {
  return new_u32(unbox<NormalizationCost>(self).replaced_chars);
}

// The all-null row ends the table; the same goes for every table in this file.
PyMethodDef cost_methods[] = {
    {"is_zero", cost_is_zero, METH_NOARGS, "is_zero($self)\n--\n\n"},
    reduce_method<NormalizationCost>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef cost_getset[] = {
    {"absorbed_whitespace", cost_absorbed_whitespace, nullptr, nullptr, nullptr},
    {"absorbed_separators", cost_absorbed_separators, nullptr, nullptr, nullptr},
    {"expanded_syllables", cost_expanded_syllables, nullptr, nullptr, nullptr},
    {"replaced_chars", cost_replaced_chars, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Not constructible from Python; costs only come from segment_cost and source_cost through
// wrap<NormalizationCost>.
PyType_Slot cost_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<NormalizationCost>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>(
         "NormalizationCost(*args, **kwargs)\n--\n\n"
         "이 스팬이 원문에서 얼마나 멀어졌는지의 정량 지표. 탐지 층이 신뢰도를 깎는 데 쓴다.")},
    {Py_tp_methods, cost_methods},
    {Py_tp_getset, cost_getset},
    {Py_tp_repr, reinterpret_cast<void*>(cost_repr)},
    {0, nullptr},
};

PyType_Spec cost_spec = {"veltrane.NormalizationCost", 0, 0, Py_TPFLAGS_DEFAULT, cost_slots};

// ---------------------------------------------------------------- Segment

PyObject* new_rule_list(const RuleList& rules) {
  // Produces one str per rule, in the order the RuleList stores them.
  return new_list(rules, [](RuleName rule) { return new_str(rule); });
}

PyObject* segment_src(PyObject* self, void*) {
  // Every access wraps the stored span into a new Span object, so two reads give equal but
  // distinct objects.
  return guard([&]() -> PyObject* { return wrap<Span>(unbox<Segment>(self).src); });
}
PyObject* segment_dst(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return wrap<Span>(unbox<Segment>(self).dst); });
}
PyObject* segment_kind(PyObject* self, void*) {
  // segment_kind_name turns the stored kind into its name; the kind docstring lists the possible
  // names.
  return new_str(segment_kind_name(unbox<Segment>(self).kind));
}
PyObject* segment_rules(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_rule_list(unbox<Segment>(self).rules); });
}
PyObject* segment_cost(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return wrap<NormalizationCost>(unbox<Segment>(self).cost); });
}

PyObject* segment_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const Segment& segment = unbox<Segment>(self);
    // Only byte offsets are shown, for example Segment(kind='identity', src=0..5, dst=0..5); the
    // char offsets are left out.
    return new_str("Segment(kind=" + quote(segment_kind_name(segment.kind)) +
                   ", src=" + std::to_string(segment.src.byte_start) + ".." +
                   std::to_string(segment.src.byte_end) +
                   ", dst=" + std::to_string(segment.dst.byte_start) + ".." +
                   std::to_string(segment.dst.byte_end) + ")");
  });
}

PyGetSetDef segment_getset[] = {
    {"src", segment_src, nullptr, "입력(원문) 쪽 구간.", nullptr},
    {"dst", segment_dst, nullptr, "출력(정규화문) 쪽 구간.", nullptr},
    {"kind", segment_kind, nullptr,
     "세그먼트 종류. `identity`, `replace`, `delete`, `expand` 중 하나다.", nullptr},
    {"rules", segment_rules, nullptr,
     "이 구간을 만든 규칙들. 이름 오름차순이고 항등 구간은 비어 있다.", nullptr},
    {"cost", segment_cost, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef segment_methods[] = {
    reduce_method<Segment>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot segment_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Segment>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("Segment(*args, **kwargs)\n--\n\n"
         "정규화 한 조각. 연속한 항등 구간은 하나로 접혀 있다.")},
    {Py_tp_getset, segment_getset},
    {Py_tp_methods, segment_methods},
    {Py_tp_repr, reinterpret_cast<void*>(segment_repr)},
    {0, nullptr},
};

PyType_Spec segment_spec = {"veltrane.Segment", 0, 0, Py_TPFLAGS_DEFAULT, segment_slots};

// ---------------------------------------------------------------- SourceSpan

PyObject* source_span(PyObject* self, void*) {
  // span returns the whole stored Span as a new object; the four offset getters below read the
  // same fields without building one.
  return guard([&]() -> PyObject* { return wrap<Span>(unbox<SourceSpan>(self).span); });
}
PyObject* source_byte_start(PyObject* self, void*) {
  return new_u32(unbox<SourceSpan>(self).span.byte_start);
}
PyObject* source_byte_end(PyObject* self, void*) {
  return new_u32(unbox<SourceSpan>(self).span.byte_end);
}
PyObject* source_char_start(PyObject* self, void*) {
  return new_u32(unbox<SourceSpan>(self).span.char_start);
}
PyObject* source_char_end(PyObject* self, void*) {
  return new_u32(unbox<SourceSpan>(self).span.char_end);
}
PyObject* source_snapped(PyObject* self, void*) {
  // snapped is returned as a Python bool.
  return new_bool(unbox<SourceSpan>(self).snapped);
}
PyObject* source_rules(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_rule_list(unbox<SourceSpan>(self).rules); });
}
PyObject* source_cost(PyObject* self, void*) {
  return guard(
      [&]() -> PyObject* { return wrap<NormalizationCost>(unbox<SourceSpan>(self).cost); });
}

PyObject* source_to_json(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    // The SourceSpan becomes a JSON value in the core, is dumped compactly, and is then handed to
    // json_text.
    return json_text(dump_compact(to_json_value(unbox<SourceSpan>(self))));
  });
}

PyObject* source_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const SourceSpan& source = unbox<SourceSpan>(self);
    std::string rules;
    // Each rule is quoted and joined with ", "; a SourceSpan without rules prints rules=[].
    for (RuleName rule : source.rules) {
      if (!rules.empty()) rules += ", ";
      rules += quote(rule);
    }
    // snapped is printed as lowercase true or false, not as Python's True or False.
    return new_str("SourceSpan(byte=" + std::to_string(source.span.byte_start) + ".." +
                   std::to_string(source.span.byte_end) +
                   ", char=" + std::to_string(source.span.char_start) + ".." +
                   std::to_string(source.span.char_end) +
                   ", snapped=" + (source.snapped ? "true" : "false") + ", rules=[" + rules + "])");
  });
}

// to_json sits beside the shared reduce entry.
PyMethodDef source_methods[] = {
    {"to_json", source_to_json, METH_NOARGS,
     "to_json($self)\n--\n\n판정 근거를 JSON 문자열로 낸다."},
    reduce_method<SourceSpan>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef source_getset[] = {
    {"span", source_span, nullptr, "원문 기준 스팬.", nullptr},
    {"byte_start", source_byte_start, nullptr, nullptr, nullptr},
    {"byte_end", source_byte_end, nullptr, nullptr, nullptr},
    {"char_start", source_char_start, nullptr, nullptr, nullptr},
    {"char_end", source_char_end, nullptr, nullptr, nullptr},
    {"snapped", source_snapped, nullptr, "세그먼트 경계 바깥으로 넓혀졌는가.", nullptr},
    {"rules", source_rules, nullptr,
     "이 구간에 적용된 정규화 규칙 목록. 중복이 제거되고 이름 오름차순으로 정렬돼 있다.",
     nullptr},
    {"cost", source_cost, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// SourceSpan cannot be constructed from Python; its docstring names SpanMap.to_source as the
// producer.
PyType_Slot source_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<SourceSpan>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("SourceSpan(*args, **kwargs)\n--\n\n"
         "`SpanMap.to_source` 의 결과. 원문 스팬과 그 판정 근거.")},
    {Py_tp_methods, source_methods},
    {Py_tp_getset, source_getset},
    {Py_tp_repr, reinterpret_cast<void*>(source_repr)},
    {0, nullptr},
};

PyType_Spec source_spec = {"veltrane.SourceSpan", 0, 0, Py_TPFLAGS_DEFAULT, source_slots};

}  // namespace

std::optional<Span> span_from_char_range(PyObject* text_object, PyObject* start_object,
                                         PyObject* end_object) {
  std::string_view text;
  std::uint32_t char_start = 0;
  std::uint32_t char_end = 0;
  // Arguments are converted in order, and the first failure returns with its exception set.
  if (!arg::text(text_object, "text", text) || !arg::u32(start_object, "char_start", char_start) ||
      !arg::u32(end_object, "char_end", char_end)) {
    return std::nullopt;
  }
  // Equal offsets are allowed and give an empty span; only a reversed range is rejected here.
  if (char_start > char_end) {
    raise(PyExc_ValueError, "char_start " + std::to_string(char_start) +
                                " must not exceed char_end " + std::to_string(char_end));
    return std::nullopt;
  }
  // One walk over the lead bytes finds both byte offsets; the character
  // count of a text of at most 2^32 - 1 bytes fits 32 bits.
  std::uint32_t byte_start = 0;
  std::uint32_t byte_end = 0;
  std::uint32_t chars = 0;
  bool found_start = false;
  bool found_end = false;
  // Only bytes for which utf8::is_lead_byte holds count as characters. For example, in "aé" (bytes
  // 61 C3 A9) with char_start 1 and char_end 2: position 0 counts 'a', position 1 sets byte_start
  // 1, position 2 is skipped, and the loop ends with chars 2.
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (!utf8::is_lead_byte(static_cast<unsigned char>(text[pos]))) continue;
    // The start is tested before the end, so when char_start equals char_end both offsets are set
    // at the same position before the break.
    if (chars == char_start) {
      byte_start = static_cast<std::uint32_t>(pos);
      found_start = true;
    }
    if (chars == char_end) {
      byte_end = static_cast<std::uint32_t>(pos);
      found_end = true;
      // Once the end is found, the rest of the text is never scanned.
      break;
    }
    ++chars;
  }
  if (!found_end) {
    // char_end lies at or beyond the end of the text.
    if (char_end > chars) {
      // The end may equal the character count but not exceed it: "ab" with char_end 3 gives chars
      // 2 and this ValueError.
      raise(PyExc_ValueError, "char_end " + std::to_string(char_end) +
                                  " is out of range; text has " + std::to_string(chars) +
                                  " characters");
      return std::nullopt;
    }
    // char_end equals the character count, so the span runs to the end of the text; in the "aé"
    // example byte_end becomes 3, giving Span{1, 3, 1, 2}.
    byte_end = static_cast<std::uint32_t>(text.size());
    if (!found_start) byte_start = byte_end;  // char_start == char_end == chars
  }
  // The aggregate order is byte_start, byte_end, char_start, char_end, the same order the Span
  // constructor takes.
  return Span{byte_start, byte_end, char_start, char_end};
}

bool add_span_value_classes(PyObject* module) {
  // Classes register in the order Span, NormalizationCost, Segment, SourceSpan; the && stops at
  // the first failure and returns false.
  return add_class<Span>(module, span_spec) && add_class<NormalizationCost>(module, cost_spec) &&
         add_class<Segment>(module, segment_spec) && add_class<SourceSpan>(module, source_spec);
}

}  // namespace veltrane::py
