// MaskOutput and the module functions mask and unmask.
#include <new>
#include <string>
#include <vector>

#include "config/config.h"
#include "mask/mask.h"
#include "python/classes.h"
#include "python/mask_classes.h"

namespace veltrane::py {

std::string MaskResult::masked_text() const {
  if (!replacements) return output.text;
  std::string_view text;
  arg::CallText text_utf8;
  if (!arg::text(source.get(), "text", text, text_utf8)) {
    // The str was encoded once already, so only memory can fail here.
    PyErr_Clear();
    throw std::bad_alloc();
  }
  std::string masked;
  write_masked(text, output.applied, *replacements, masked);
  return masked;
}

std::string_view MaskResult::replacement(std::size_t k) const {
  if (replacements) return *(*replacements)[k];
  return output.replaced[k].slice(output.text);
}

std::optional<RestoreMap> MaskResult::restore() const {
  if (digest_deferred && output.restore && !output.restore->empty()) {
    std::optional<RestoreMap> map = output.restore;
    map->record_masked_text(masked_text());
    return map;
  }
  if (!run_map) return output.restore;
  const auto& entries = run_map->entries();
  return RestoreMap(run_map->prefix(), std::vector<RestoreEntry>(
                                           entries.begin(), entries.begin() + run_entries));
}

PyObject* raise_token_prefix_clash(const RestoreMap& restore) {
  raise(PyExc_ValueError,
        "the text (or what another policy writes into it) contains " +
            quote("[[" + restore.prefix() + ":") +
            ", the opening of the restore map's tokens; masking it with this map would make "
            "its tokens ambiguous");
  add_note("restore");
  return nullptr;
}

namespace {

PyObject* new_finding_list(const std::vector<Finding>& findings) {
  return new_list(findings, [](const Finding& finding) { return wrap<Finding>(finding); });
}

// ---------------------------------------------------------------- MaskOutput

// Slices pay off while they are long: below about this many bytes of text
// per replacement, decoding the whole output is cheaper than making and
// joining the pieces.  (Counted: a replacement's two pieces cost about 1000
// instructions, decoding about 10 per byte of Korean text; one identifier
// per 100 characters, about 240 bytes, is read twice as fast from slices.)
constexpr std::size_t kBytesPerReplacementForSlices = 128;

// The masked text as a str built from the caller's str: its unchanged
// stretches are slices of it (copies of its code points, no UTF-8 decoding)
// and only the replacements are decoded.  A text with nothing replaced is
// the caller's str itself.
PyObject* text_from_source(const MaskResult& result) {
  const MaskOutput& output = result.output;
  PyObject* source = result.source.get();
  if (output.applied.empty()) return Py_NewRef(source);
  // A slice before each replacement, the replacement, and the slice after
  // the last: the list is made at its size and filled in order.
  Ref pieces = Ref::steal(PyList_New(static_cast<Py_ssize_t>(2 * output.applied.size() + 1)));
  if (!pieces) return nullptr;
  Py_ssize_t filled = 0;
  auto add = [&](PyObject* piece) {
    if (piece == nullptr) return false;
    PyList_SetItem(pieces.get(), filled++, piece);  // takes the reference
    return true;
  };
  Py_ssize_t at = 0;  // code point of the source after the last replacement
  for (std::size_t k = 0; k < output.applied.size(); ++k) {
    const Span& found = output.applied[k].source;
    if (!add(PyUnicode_Substring(source, at, found.char_start))) return nullptr;
    if (!add(new_str(result.replacement(k)))) return nullptr;
    at = found.char_end;
  }
  if (!add(PyUnicode_Substring(source, at, PyUnicode_GetLength(source)))) return nullptr;
  Ref empty = Ref::steal(PyUnicode_FromStringAndSize("", 0));
  if (!empty) return nullptr;
  return PyUnicode_Join(empty.get(), pieces.get());
}

PyObject* output_text(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    const MaskResult& result = unbox<MaskResult>(self);
    const MaskOutput& output = result.output;
    if (result.replacements ||
        (result.source &&
         output.applied.size() * kBytesPerReplacementForSlices <= output.text.size())) {
      return text_from_source(result);
    }
    return new_str(output.text);
  });
}

PyObject* output_applied(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_finding_list(unbox<MaskResult>(self).output.applied); });
}

PyObject* output_skipped(PyObject* self, void*) {
  return guard([&]() -> PyObject* { return new_finding_list(unbox<MaskResult>(self).output.skipped); });
}

PyObject* output_restore(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    std::optional<RestoreMap> restore = unbox<MaskResult>(self).restore();
    if (!restore) Py_RETURN_NONE;
    return wrap<RestoreMap>(std::move(*restore));
  });
}

PyObject* output_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const MaskResult& result = unbox<MaskResult>(self);
    const MaskOutput& output = result.output;
    const bool has_restore = output.restore || result.run_map;
    return new_str("MaskOutput(applied=" + std::to_string(output.applied.size()) +
                   ", skipped=" + std::to_string(output.skipped.size()) +
                   ", restore=" + (has_restore ? "true" : "false") + ")");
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

PyMethodDef output_methods[] = {
    reduce_method<MaskResult>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot output_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<MaskResult>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("MaskOutput(*args, **kwargs)\n--\n\n"
         "마스킹 결과.")},
    {Py_tp_getset, output_getset},
    {Py_tp_methods, output_methods},
    {Py_tp_repr, reinterpret_cast<void*>(output_repr)},
    {0, nullptr},
};

PyType_Spec output_spec = {"veltrane.MaskOutput", 0, 0, Py_TPFLAGS_DEFAULT, output_slots};

// ---------------------------------------------------------------- functions

// mask() of a long str: `text` is its UTF-8, encoded for the call into
// `owned`, or, for an ASCII str (`owned` empty), the str's own bytes.
// Detection gives an encoded text back where it normalized
// (plan_mask_in_place), and the masked text is built from slices of the
// str when read: the call holds no masked copy beside the text.  A text
// with a replacement every few bytes is written before its copy goes, as
// slices of it would cost more than decoding.
PyObject* mask_long_str(PyObject* source, std::string_view text, std::string owned,
                        const Config& config, const PolicySet& policies) {
  Result<MaskResult> masked = without_lock_for(text, [&]() -> Result<MaskResult> {
    DetectScratch scratch;
    scratch.well_formed_texts = true;  // read from a str
    const bool encoded = !owned.empty();
    Result<MaskPlan> plan = encoded ? plan_mask_in_place(owned, config, policies, scratch)
                                    : plan_mask(text, config, policies, scratch);
    if (!plan) return plan.error();
    const std::string_view masked_from = encoded ? std::string_view(owned) : text;
    MaskResult result{};
    if (plan.value().output.applied.size() * kBytesPerReplacementForSlices > masked_from.size()) {
      result.output = write_plan(masked_from, std::move(plan).value());
    } else {
      result.output = std::move(plan.value().output);
      result.replacements = std::move(plan.value().replacements);
    }
    std::string().swap(owned);
    return result;
  });
  if (!masked) return raise_error(masked.error());
  MaskResult& result = masked.value();
  result.digest_deferred = true;
  result.source = Ref::borrow(source);
  return wrap<MaskResult>(std::move(result));
}

PyObject* mask_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"text", "policies", "config", "restore", nullptr};
    PyObject* slots[4];
    if (!parse_args(FastArgs{args, nargs, kwnames}, "mask", names, 1, 3, slots)) return nullptr;
    std::string_view text;
    PolicySet* policies = nullptr;
    Config* config = nullptr;
    RestoreMap* restore = nullptr;
    arg::CallText text_utf8;
    if (!arg::text(slots[0], "text", text, text_utf8)) return nullptr;
    if (!arg::optional_instance<PolicySet>(slots[1], "policies", policies)) return nullptr;
    if (!arg::optional_instance<Config>(slots[2], "config", config)) return nullptr;
    if (!arg::optional_instance<RestoreMap>(slots[3], "restore", restore)) return nullptr;
    // A Config can change from another thread, so the call works on a copy;
    // a PolicySet cannot change once made, and the argument keeps it alive.
    static const PolicySet kDefaultPolicies;
    const PolicySet& policy_copy = policies ? *policies : kDefaultPolicies;
    const Config config_copy = config ? *config : Config();
    if (restore == nullptr && PyUnicode_CheckExact(slots[0]) &&
        (text_utf8.owns_text() || PyUnicode_GetLength(slots[0]) >= arg::CallText::kShortChars)) {
      return mask_long_str(slots[0], text, text_utf8.take_text(), config_copy, policy_copy);
    }
    if (restore == nullptr) {
      Result<MaskOutput> output = without_lock_for(text, [&] {
        Result<MaskOutput> masked = veltrane::mask(text, config_copy, policy_copy, MaskDigest::Defer);
        text_utf8.free_long();
        return masked;
      });
      if (!output) return raise_error(output.error());
      MaskResult result{std::move(output).value(), nullptr, 0};
      result.digest_deferred = true;
      if (PyUnicode_CheckExact(slots[0])) result.source = Ref::borrow(slots[0]);
      return wrap<MaskResult>(std::move(result));
    }
    // A RestoreMap cannot change once made, and the arguments keep it alive.
    Result<std::optional<MaskOutput>> output = without_lock(
        [&] { return mask_continuing(text, config_copy, policy_copy, *restore); });
    if (!output) return raise_error(output.error());
    if (!output.value()) return raise_token_prefix_clash(*restore);
    return wrap<MaskResult>(MaskResult{std::move(*output.value()), nullptr, 0});
  });
}

PyObject* unmask_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"masked", "restore", nullptr};
    PyObject* slots[2];
    if (!parse_args(FastArgs{args, nargs, kwnames}, "unmask", names, 2, 2, slots)) {
      return nullptr;
    }
    std::string_view masked;
    RestoreMap* restore = nullptr;
    arg::CallText masked_utf8;
    if (!arg::text(slots[0], "masked", masked, masked_utf8)) return nullptr;
    if (!arg::instance<RestoreMap>(slots[1], "restore", restore)) return nullptr;
    // A RestoreMap cannot change once made, and the arguments keep it alive.
    Result<std::string> text = without_lock_for(masked, [&] { return veltrane::unmask(masked, *restore); });
    if (!text) return raise_error(text.error());
    return new_str(text.value());
  });
}

}  // namespace

PyMethodDef kMaskFunction = {
    "mask", as_method(mask_function), METH_FASTCALL | METH_KEYWORDS,
    "mask(text, policies=None, config=None, *, restore=None)\n--\n\n"
    "탐지와 마스킹을 한 번에 한다.\n\n"
    "`policies` 를 주지 않으면 모든 엔티티를 이름 자리표시(예: [주민등록번호])로 "
    "통째로 바꾼다. `config` 를 주지 않으면 기본 설정으로 탐지한다.\n\n"
    "`restore` 에 앞선 호출의 복원 표를 주면 토큰 번호를 이어 간다. 표에 이미 있는 "
    "값(같은 엔티티, 같은 원문)은 그 토큰을 그대로 받고, 새 값은 표의 항목 뒤로 "
    "번호를 받는다. 결과의 `restore` 는 늘어난 표이고, 마지막 표 하나로 모든 "
    "텍스트를 되돌릴 수 있다. 텍스트에 표의 토큰 여는 열(\"[[\" + 접두어 + \":\")이 "
    "들어 있으면 토큰이 모호해지므로 ValueError 를 낸다."};

PyMethodDef kUnmaskFunction = {
    "unmask", as_method(unmask_function), METH_FASTCALL | METH_KEYWORDS,
    "unmask(masked, restore)\n--\n\n"
    "가려진 텍스트의 토큰을 복원 표의 원문으로 되돌린다.\n\n"
    "풀 수 없는 토큰이 하나라도 있으면 아무것도 돌려주지 않고 SpanMapError 를 낸다. "
    "토큰이 남은 채로 원문이 돌아왔다고 믿게 두지 않기 위해서다."};

bool add_mask_classes(PyObject* module) {
  return add_policy_classes(module) && add_restore_classes(module) &&
         add_class<MaskResult>(module, output_spec);
}

}  // namespace veltrane::py
