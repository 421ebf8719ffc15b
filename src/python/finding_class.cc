// The Python classes ContextHit, Evidence, Finding and Rejection.
//
// Each instance holds its own copy of one core record (a Finding taken from
// a Report shares nothing with it).  The classes cannot be instantiated from
// Python, have no setters, and every getter builds a new object, so a
// caller can never change a result it was given.
#include "python/finding_class.h"

#include <string>
#include <string_view>

#include "detect/detect.h"
#include "span/span.h"

namespace veltrane::py {
namespace {

// ---------------------------------------------------------------- shared

constexpr const char* kToJsonDoc = "to_json($self)\n--\n\n";

// ---------------------------------------------------------------- ContextHit

PyObject* hit_cue(PyObject* self, void*) {
  // Each getter here builds a new Python object from the instance's own copy on every access. Two
  // reads of hit.cue give equal but distinct strings, and nothing returned can change the stored
  // record.
  return guard([&]() -> PyObject* { return new_str(unbox<ContextHit>(self).cue); });
}

// distance goes through PyLong_FromUnsignedLong, so it always reads as a non-negative int.
PyObject* hit_distance(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return PyLong_FromUnsignedLong(unbox<ContextHit>(self).distance);
  });
}

// The property passes the weight through new_float whole; only the repr rounds it.
PyObject* hit_weight(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_float(unbox<ContextHit>(self).weight); });
}

// The repr rounds weight with fixed_float to 3 places while the weight property keeps the full
// value, so the two can differ in the last digits.
PyObject* hit_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const ContextHit& hit = unbox<ContextHit>(self);
    return new_str("ContextHit(cue=" + quote(hit.cue) + ", distance=" +
                   std::to_string(hit.distance) + ", weight=" + fixed_float(hit.weight, 3) + ")");
  });
}

// No row has a setter, so Python refuses assignment to any of these attributes as read-only. The
// other three tables follow the same rule.
PyGetSetDef kHitGetSet[] = {
    {"cue", hit_cue, nullptr, "걸린 단서 낱말.", nullptr},
    {"distance", hit_distance, nullptr, "스팬으로부터의 거리(문자).", nullptr},
    {"weight", hit_weight, nullptr, "거리 감쇠가 반영된 무게.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ContextHit is the only class here without a to_json method.
PyMethodDef kHitMethods[] = {
    reduce_method<ContextHit>(),
    {nullptr, nullptr, 0, nullptr},
};

// With not_constructible as tp_new, ContextHit(...) from Python fails. Instances arise from
// wrap<ContextHit>, as in evidence_context_hits.
PyType_Slot kHitSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<ContextHit>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("ContextHit(*args, **kwargs)\n--\n\n"
         "문맥 단서 하나가 걸린 기록.")},
    {Py_tp_getset, kHitGetSet},
    {Py_tp_methods, kHitMethods},
    {Py_tp_repr, reinterpret_cast<void*>(hit_repr)},
    {0, nullptr},
};

// The flags lack Py_TPFLAGS_BASETYPE here and in the other three specs, so none of these classes
// can be subclassed from Python.
PyType_Spec kHitSpec = {"veltrane.ContextHit", 0, 0, Py_TPFLAGS_DEFAULT, kHitSlots};

// ---------------------------------------------------------------- Evidence

PyObject* evidence_rule(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_str(unbox<Evidence>(self).rule); });
}

// The status enum is returned as the string checksum_status_name gives for it, not as a number.
PyObject* evidence_checksum(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_str(checksum_status_name(unbox<Evidence>(self).checksum.status));
  });
}

// The reason is exposed only while the status is NotApplicable. For a passed or failed checksum
// this returns None whatever checksum.reason holds, so None and an empty string mean different
// things here.
PyObject* evidence_checksum_reason(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    const ChecksumResult& checksum = unbox<Evidence>(self).checksum;
    if (checksum.status != ChecksumResult::Status::NotApplicable) Py_RETURN_NONE;
    return new_str(checksum.reason);
  });
}

// Each read wraps every ContextHit into a new object, so ev.context_hits is ev.context_hits is
// False, and changing the returned list leaves the Evidence as it was.
PyObject* evidence_context_hits(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_list(unbox<Evidence>(self).context_hits,
                    [](const ContextHit& hit) { return wrap<ContextHit>(hit); });
  });
}

// Each RuleName becomes a plain str, in the order the record stores them.
PyObject* evidence_normalizations(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_list(unbox<Evidence>(self).normalizations,
                    [](RuleName rule) { return new_str(rule); });
  });
}

// cost comes back as a NormalizationCost wrapper rather than as a number.
PyObject* evidence_cost(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return wrap<NormalizationCost>(unbox<Evidence>(self).cost); });
}

PyObject* evidence_snapped(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_bool(unbox<Evidence>(self).snapped); });
}

PyObject* evidence_to_json(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* { return json_of(unbox<Evidence>(self)); });
}

// The repr gives only the count of context hits; the context_hits property lists them.
PyObject* evidence_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const Evidence& evidence = unbox<Evidence>(self);
    return new_str("Evidence(rule=" + quote(evidence.rule) + ", checksum=" +
                   quote(checksum_status_name(evidence.checksum.status)) + ", context_hits=" +
                   std::to_string(evidence.context_hits.size()) + ")");
  });
}

// checksum_reason is the one property in this table that can return None.
PyGetSetDef kEvidenceGetSet[] = {
    {"rule", evidence_rule, nullptr, "걸린 패턴 규칙 이름.", nullptr},
    {"checksum", evidence_checksum, nullptr,
     "검증식 판정. \"passed\", \"failed\", \"not_applicable\" 중 하나다.", nullptr},
    {"checksum_reason", evidence_checksum_reason, nullptr,
     "검증식을 적용할 수 없는 이유. 판정이 \"not_applicable\" 일 때만 있고, 아니면 None 이다.",
     nullptr},
    {"context_hits", evidence_context_hits, nullptr, "잡힌 문맥 단서들.", nullptr},
    {"normalizations", evidence_normalizations, nullptr,
     "이 스팬에 적용된 정규화 규칙들. 이름 오름차순이다.", nullptr},
    {"cost", evidence_cost, nullptr, "정규화 비용. 감점 근거다.", nullptr},
    {"snapped", evidence_snapped, nullptr, "세그먼트 경계 바깥으로 넓혀졌는가.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kEvidenceMethods[] = {
    {"to_json", evidence_to_json, METH_NOARGS, kToJsonDoc},
    reduce_method<Evidence>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kEvidenceSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Evidence>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("Evidence(*args, **kwargs)\n--\n\n"
         "왜 이 후보가 걸렸는가.")},
    {Py_tp_methods, kEvidenceMethods},
    {Py_tp_getset, kEvidenceGetSet},
    {Py_tp_repr, reinterpret_cast<void*>(evidence_repr)},
    {0, nullptr},
};

PyType_Spec kEvidenceSpec = {"veltrane.Evidence", 0, 0, Py_TPFLAGS_DEFAULT, kEvidenceSlots};

// ---------------------------------------------------------------- Finding

PyObject* finding_entity(PyObject* self, void*) {
  // entity gives the name from entity_name and entity_label the display name from entity_label.
  // Both come from the same stored kind, so they always describe the same entity.
  return guard([&]() -> PyObject* { return new_str(entity_name(unbox<Finding>(self).entity)); });
}

PyObject* finding_entity_label(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_str(entity_label(unbox<Finding>(self).entity)); });
}

// source indexes the original text and normalized indexes the normalized text. Each read wraps a
// copy of the span as a new Span object.
PyObject* finding_source(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return wrap<Span>(unbox<Finding>(self).source); });
}

PyObject* finding_normalized(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return wrap<Span>(unbox<Finding>(self).normalized); });
}

// certainty is exposed as a name string, not as an enum value.
PyObject* finding_certainty(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_str(certainty_name(unbox<Finding>(self).certainty));
  });
}

PyObject* finding_score(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_float(unbox<Finding>(self).score); });
}

// evidence returns a new Evidence holding its own copy, so reading finding.evidence twice gives
// two separate objects.
PyObject* finding_evidence(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return wrap<Evidence>(unbox<Finding>(self).evidence); });
}

// text(source_text) takes exactly one argument, given positionally or by keyword, and cuts the
// finding's source span out of it with checked_slice. The span was computed against the text given
// to detect, so only that same text yields the matched piece.
PyObject* finding_text(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const kNames[] = {"source_text", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "text", kNames, 1, slots)) return nullptr;
    std::string_view source_text;
    if (!arg::text(slots[0], "source_text", source_text)) return nullptr;
    return checked_slice(unbox<Finding>(self).source, source_text);
  });
}

PyObject* finding_to_json(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* { return json_of(unbox<Finding>(self)); });
}

// The repr shows the source span by its byte offsets as start..end and rounds the score with
// fixed_float to 2 places, while the score property keeps the full value.
PyObject* finding_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const Finding& finding = unbox<Finding>(self);
    return new_str("Finding(entity=" + quote(entity_name(finding.entity)) + ", certainty=" +
                   quote(certainty_name(finding.certainty)) + ", score=" +
                   fixed_float(finding.score, 2) + ", byte=" +
                   std::to_string(finding.source.byte_start) + ".." +
                   std::to_string(finding.source.byte_end) + ")");
  });
}

PyGetSetDef kFindingGetSet[] = {
    {"entity", finding_entity, nullptr,
     "엔티티 이름. 소문자 스네이크 표기다(예: resident, phone).", nullptr},
    {"entity_label", finding_entity_label, nullptr,
     "사람이 읽는 한국어 이름(예: 주민등록번호).", nullptr},
    {"source", finding_source, nullptr, "**원문** 기준 스팬. 마스킹은 이 구간에 적용된다.",
     nullptr},
    {"normalized", finding_normalized, nullptr, "정규화문 기준 스팬.", nullptr},
    {"certainty", finding_certainty, nullptr,
     "확신 정도. \"possible\", \"probable\", \"certain\" 중 하나다.", nullptr},
    {"score", finding_score, nullptr, "연속 점수.", nullptr},
    {"evidence", finding_evidence, nullptr, "판정 근거.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// text is wrapped by as_method because its C signature takes both args and kwargs. The METH_NOARGS
// entries take their unused second argument directly.
PyMethodDef kFindingMethods[] = {
    {"text", as_method(finding_text),
     METH_VARARGS | METH_KEYWORDS,
     "text($self, source_text)\n--\n\n원문에서 이 결과가 가리키는 조각을 잘라 낸다."},
    {"to_json", finding_to_json, METH_NOARGS, kToJsonDoc},
    reduce_method<Finding>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kFindingSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Finding>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("Finding(*args, **kwargs)\n--\n\n"
         "탐지 결과 한 건.")},
    {Py_tp_methods, kFindingMethods},
    {Py_tp_getset, kFindingGetSet},
    {Py_tp_repr, reinterpret_cast<void*>(finding_repr)},
    {0, nullptr},
};

PyType_Spec kFindingSpec = {"veltrane.Finding", 0, 0, Py_TPFLAGS_DEFAULT, kFindingSlots};

// ---------------------------------------------------------------- Rejection

PyObject* rejection_entity(PyObject* self, void*) {
  // A Rejection carries entity, source span, reason and score. Unlike Finding, it has no
  // normalized span, certainty or evidence.
  return guard([&]() -> PyObject* {
    return new_str(entity_name(unbox<Rejection>(self).entity));
  });
}

PyObject* rejection_entity_label(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_str(entity_label(unbox<Rejection>(self).entity));
  });
}

PyObject* rejection_source(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return wrap<Span>(unbox<Rejection>(self).source); });
}

// reason is returned as the name reject_reason_name gives for it.
PyObject* rejection_reason(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_str(reject_reason_name(unbox<Rejection>(self).reason));
  });
}

PyObject* rejection_score(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_float(unbox<Rejection>(self).score); });
}

PyObject* rejection_to_json(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* { return json_of(unbox<Rejection>(self)); });
}

// As in Finding's repr, the score is rounded to 2 places here, while the score property gives the
// full value.
PyObject* rejection_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const Rejection& rejection = unbox<Rejection>(self);
    return new_str("Rejection(entity=" + quote(entity_name(rejection.entity)) + ", reason=" +
                   quote(reject_reason_name(rejection.reason)) + ", score=" +
                   fixed_float(rejection.score, 2) + ")");
  });
}

PyGetSetDef kRejectionGetSet[] = {
    {"entity", rejection_entity, nullptr,
     "엔티티 이름. 소문자 스네이크 표기다(예: resident, phone).", nullptr},
    {"entity_label", rejection_entity_label, nullptr,
     "사람이 읽는 한국어 이름(예: 주민등록번호).", nullptr},
    {"source", rejection_source, nullptr, "원문 기준 스팬.", nullptr},
    {"reason", rejection_reason, nullptr,
     "떨어진 이유. \"checksum_failed\", \"no_context\", \"below_threshold\", \"outranked\" 등.",
     nullptr},
    {"score", rejection_score, nullptr, "후보가 받은 점수.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kRejectionMethods[] = {
    {"to_json", rejection_to_json, METH_NOARGS, kToJsonDoc},
    reduce_method<Rejection>(),
    {nullptr, nullptr, 0, nullptr},
};

// Construction from Python is refused. Instances are produced by wrap<Rejection>, as
// Report.rejections does.
PyType_Slot kRejectionSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Rejection>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc,
     const_cast<char*>("Rejection(*args, **kwargs)\n--\n\n"
         "모양은 맞았지만 판정에서 떨어진 후보. 왜 잡히지 않았는지 설명한다.")},
    {Py_tp_methods, kRejectionMethods},
    {Py_tp_getset, kRejectionGetSet},
    {Py_tp_repr, reinterpret_cast<void*>(rejection_repr)},
    {0, nullptr},
};

PyType_Spec kRejectionSpec = {"veltrane.Rejection", 0, 0, Py_TPFLAGS_DEFAULT, kRejectionSlots};

}  // namespace

// This registers the four classes in order and stops at the first add_class that fails, since &&
// skips the rest. add_detect_classes runs it before adding Report, so these classes come ahead of
// Report in the module.
bool add_finding_classes(PyObject* module) {
  return add_class<ContextHit>(module, kHitSpec) && add_class<Evidence>(module, kEvidenceSpec) &&
         add_class<Finding>(module, kFindingSpec) && add_class<Rejection>(module, kRejectionSpec);
}

}  // namespace veltrane::py
