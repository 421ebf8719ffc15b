// The module function detect() and the class Report it returns.
//
// detect() copies its Config at the start of the call, runs the core
// detection on the text's UTF-8 form with the interpreter lock released,
// and hands back a Report that owns its own copy of every result.
#include <string>
#include <string_view>

#include "config/config.h"
#include "detect/detect.h"
#include "python/classes.h"
#include "python/finding_class.h"

namespace veltrane::py {
namespace {

// ---------------------------------------------------------------- Report

PyObject* report_findings(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_list(unbox<Report>(self).findings,
                    [](const Finding& finding) { return wrap<Finding>(finding); });
  });
}

PyObject* report_rejections(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    return new_list(unbox<Report>(self).rejections,
                    [](const Rejection& rejection) { return wrap<Rejection>(rejection); });
  });
}

PyObject* report_normalized_text(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_str(unbox<Report>(self).normalized_text); });
}

// len(report) counts findings only; rejections are explanations, not results.
Py_ssize_t report_length(PyObject* self) {
  return static_cast<Py_ssize_t>(unbox<Report>(self).findings.size());
}

PyObject* report_to_json(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    return json_of(unbox<Report>(self));
  });
}

PyObject* report_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const Report& report = unbox<Report>(self);
    return new_str("Report(findings=" + std::to_string(report.findings.size()) +
                   ", rejections=" + std::to_string(report.rejections.size()) + ")");
  });
}

PyGetSetDef kReportGetSet[] = {
    {"findings", report_findings, nullptr, "통과한 결과. 원문 위치 오름차순이다.", nullptr},
    {"rejections", report_rejections, nullptr, "떨어진 후보.", nullptr},
    {"normalized_text", report_normalized_text, nullptr,
     "정규화된 텍스트. 판정 근거를 눈으로 확인할 때 쓴다.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kReportMethods[] = {
    {"to_json", report_to_json, METH_NOARGS, "to_json($self)\n--\n\n"},
    reduce_method<Report>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kReportSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<Report>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("Report(*args, **kwargs)\n--\n\n"
         "탐지 결과 전체.")},
    {Py_tp_methods, kReportMethods},
    {Py_tp_getset, kReportGetSet},
    {Py_tp_repr, reinterpret_cast<void*>(report_repr)},
    {Py_sq_length, reinterpret_cast<void*>(report_length)},
    {0, nullptr},
};

PyType_Spec kReportSpec = {"veltrane.Report", 0, 0, Py_TPFLAGS_DEFAULT, kReportSlots};

// ---------------------------------------------------------------- detect()

PyObject* detect_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const char* const kNames[] = {"text", "config", nullptr};
    PyObject* slots[2];
    if (!parse_args(FastArgs{args, nargs, kwnames}, "detect", kNames, 1, 2, slots)) {
      return nullptr;
    }
    std::string_view text;
    arg::CallText text_utf8;
    if (!arg::text(slots[0], "text", text, text_utf8)) return nullptr;
    Config* given = nullptr;
    if (!arg::optional_instance<Config>(slots[1], "config", given)) return nullptr;
    // The settings are copied before any work, so the call sees one
    // consistent Config whatever happens to the Python object.
    const Config config = given != nullptr ? *given : Config{};
    Result<Report> report = without_lock_for(text, [&] {
      DetectScratch scratch;
      scratch.well_formed_texts = true;  // read from a str
      // A text encoded for this call is normalized over itself.
      if (text_utf8.owns_text()) return detect(text_utf8.take_text(), config, scratch);
      return detect(text, config, scratch);
    });
    if (!report) return raise_error(report.error());
    return wrap<Report>(std::move(report).value());
  });
}

}  // namespace

bool add_detect_classes(PyObject* module) {
  return add_finding_classes(module) && add_class<Report>(module, kReportSpec);
}

PyMethodDef kDetectFunction = {
    "detect", as_method(detect_function),
    METH_FASTCALL | METH_KEYWORDS,
    "detect(text, config=None)\n--\n\n텍스트에서 개인정보를 탐지한다."};

}  // namespace veltrane::py
