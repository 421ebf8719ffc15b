// The batch functions detect_many and mask_many, and MaskedTexts, the
// Arrow column mask_many returns for an Arrow input.
//
// A batch is read first (under the interpreter lock), then worked on by
// native threads with the lock released, then turned into results under
// the lock again.  Every row is computed exactly as the single-text
// function would compute it; when a run continues one restore map, tokens
// are numbered by one thread, row after row in order, as the rows' detection
// finishes on the others, so results never depend on the number of threads
// or on their timing.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "detect/detect.h"
#include "mask/mask.h"
#include "python/arrow_strings.h"
#include "python/batch_run.h"
#include "python/classes.h"
#include "python/mask_classes.h"
#include "python/parallel.h"
#include "python/token_run.h"
#include "span/utf8_validate.h"
#include "span/utf8_encode.h"

namespace veltrane::py {
namespace {

// ---------------------------------------------------------------- input

// The rows of a batch: views into str objects this holds, or into an Arrow
// column this holds.  nullopt for a None or null row.
struct BatchTexts {
  std::vector<std::optional<std::string_view>> rows;
  Ref items;                              // a list of the given str objects
  std::vector<std::string> long_rows;     // the UTF-8 of long rows, made for this call
  std::unique_ptr<char[]> short_rows;     // the UTF-8 of the other rows, one after another
  std::optional<ArrowTextColumn> column;  // the Arrow input

  bool is_arrow() const { return column.has_value(); }
};

std::string row_param(std::size_t row) { return "texts[" + std::to_string(row) + "]"; }

bool read_texts(PyObject* texts, BatchTexts& out) {
  if (has_arrow_interface(texts)) {
    out.column = import_text_column(texts, "texts");
    if (!out.column) return false;
    out.rows = out.column->rows();
    return true;
  }
  if (PyUnicode_Check(texts) || PyBytes_Check(texts)) {
    PyErr_SetString(PyExc_TypeError,
                    "texts must be a sequence of str or an Arrow string array, not a single text");
    add_note("texts");
    return false;
  }
  out.items = Ref::steal(PySequence_List(texts));
  if (!out.items) {
    add_note("texts");
    return false;
  }
  const Py_ssize_t count = PyList_Size(out.items.get());
  out.rows.reserve(static_cast<std::size_t>(count));
  // Short rows are encoded one after another into one buffer, made once at
  // the size the longest encodings would need (pages never written are
  // never mapped in).
  const auto is_short = [](PyObject* item) {
    return PyUnicode_Check(item) && PyUnicode_GetLength(item) < arg::CallText::kShortChars;
  };
  std::size_t capacity = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GetItem(out.items.get(), i);
    if (is_short(item)) {
      capacity += utf8::encode_capacity(static_cast<std::size_t>(PyUnicode_GetLength(item)));
    }
  }
  out.short_rows.reset(new char[capacity]);
  std::size_t used = 0;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyList_GetItem(out.items.get(), i);  // borrowed; the list keeps it
    if (item == Py_None) {
      out.rows.emplace_back(std::nullopt);
      continue;
    }
    const auto row = static_cast<std::size_t>(i);
    // Read as a single call reads its text: no UTF-8 is left attached to
    // the caller's str.
    std::string_view text;
    if (is_short(item)) {
      if (!arg::short_text(item, row_param(row).c_str(), out.short_rows.get() + used, text)) {
        return false;
      }
      used += text.size();
    } else {
      arg::CallText storage;
      if (!arg::text(item, row_param(row).c_str(), text, storage)) return false;
      // A string's heap buffer moves with it: the view stays valid.
      if (storage.owns_text()) out.long_rows.push_back(storage.take_text());
    }
    out.rows.emplace_back(text);
  }
  return true;
}

PyObject* raise_invalid_utf8(std::size_t row) {
  raise(PyExc_ValueError, "row " + std::to_string(row) + " of the Arrow array is not valid UTF-8");
  add_note("texts");
  return nullptr;
}

PyObject* raise_row_error(const Error& error, std::size_t row) {
  raise_error(error);
  add_note(row_param(row).c_str());
  return nullptr;
}

// ---------------------------------------------------------------- detect_many

PyObject* detect_many_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"texts", "config", "threads", nullptr};
    PyObject* slots[3];
    if (!parse_args(args, kwargs, "detect_many", names, 1, 2, slots)) return nullptr;
    BatchTexts texts;
    if (!read_texts(slots[0], texts)) return nullptr;
    Config* given = nullptr;
    if (!arg::optional_instance<Config>(slots[1], "config", given)) return nullptr;
    unsigned threads = 1;
    if (!read_threads(slots[2], threads)) return nullptr;
    const Config config = given != nullptr ? *given : Config{};
    const std::size_t count = texts.rows.size();
    std::vector<std::optional<Result<Report>>> reports(count);
    std::vector<char> invalid(count, 0);
    without_lock([&] {
      const bool check_utf8 = texts.is_arrow() && !texts.column->rows_well_formed(threads);
      for_each_row_with<DetectScratch>(count, threads, [&](DetectScratch& scratch, std::size_t i) {
        const auto& row = texts.rows[i];
        if (!row) return;
        if (check_utf8 && !utf8::is_well_formed(*row)) {
          invalid[i] = 1;
          return;
        }
        scratch.well_formed_texts = true;  // read from a str, or checked
        reports[i].emplace(detect(*row, config, scratch));
      });
    });
    if (auto bad = first_invalid_row(invalid)) return raise_invalid_utf8(*bad);

    for (std::size_t i = 0; i < count; ++i) {
      if (reports[i] && !*reports[i]) return raise_row_error(reports[i]->error(), i);
    }
    return new_list_of(count, [&](std::size_t i) -> PyObject* {
      if (!reports[i]) return Py_NewRef(Py_None);  // a null row
      return wrap<Report>(std::move(*reports[i]).value());
    });
  });
}

// ---------------------------------------------------------------- MaskedTexts

struct MaskedTexts {
  std::shared_ptr<const ArrowTextBuffers> texts;
  std::optional<RestoreMap> restore;
};

PyObject* masked_arrow_c_array(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    // A requested schema may be ignored by the producer: the column is
    // offered in its own type and the consumer casts if it wants another.
    static const char* const names[] = {"requested_schema", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "__arrow_c_array__", names, 0, slots)) return nullptr;
    return ArrowTextBuffers::export_capsules(unbox<MaskedTexts>(self).texts);
  });
}

PyObject* masked_restore(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    const std::optional<RestoreMap>& restore = unbox<MaskedTexts>(self).restore;
    if (!restore) Py_RETURN_NONE;
    return wrap<RestoreMap>(*restore);
  });
}

Py_ssize_t masked_length(PyObject* self) {
  return static_cast<Py_ssize_t>(unbox<MaskedTexts>(self).texts->length());
}

PyObject* masked_repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    const MaskedTexts& masked = unbox<MaskedTexts>(self);
    return new_str("MaskedTexts(length=" + std::to_string(masked.texts->length()) +
                   ", restore=" + (masked.restore ? "true" : "false") + ")");
  });
}

PyMethodDef masked_methods[] = {
    {"__arrow_c_array__", as_method(masked_arrow_c_array), METH_VARARGS | METH_KEYWORDS,
     "__arrow_c_array__($self, requested_schema=None)\n--\n\n"
     "Arrow PyCapsule 인터페이스. pyarrow.array(x), polars.Series(x) 처럼 Arrow 를 "
     "아는 라이브러리가 복사 없이 읽어 간다."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef masked_getset[] = {
    {"restore", masked_restore, nullptr,
     "이 묶음 전체의 복원 표. tokenize 를 쓰거나 restore 를 주었을 때만 있고, 아니면 "
     "None 이다.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot masked_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<MaskedTexts>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>(
         "MaskedTexts(*args, **kwargs)\n--\n\n"
         "mask_many 이 Arrow 입력에 돌려주는 가려진 텍스트 열.\n\n"
         "입력과 같은 Arrow 문자열 형식(string 또는 large_string)이고 null 은 null 로 "
         "남는다. `pyarrow.array(x)` 나 `polars.Series(x)` 로 감싸 쓴다.")},
    {Py_tp_methods, masked_methods},
    {Py_tp_getset, masked_getset},
    {Py_sq_length, reinterpret_cast<void*>(masked_length)},
    {Py_tp_repr, reinterpret_cast<void*>(masked_repr)},
    {0, nullptr},
};

PyType_Spec masked_spec = {"veltrane.MaskedTexts", 0, 0, Py_TPFLAGS_DEFAULT, masked_slots};

// ---------------------------------------------------------------- mask_many

// The map a run over an Arrow column starts from when none is given: its
// prefix is absent from every row (each row lies inside one chunk's data).
// Unlike a single call, the choice cannot see what other policies will
// write: a row whose replacements hold the opening stops the batch with
// the same ValueError as a given map would.
RestoreMap fresh_run_map(const ArrowTextColumn& column) {
  const auto& chunks = column.chunk_data();
  if (chunks.size() == 1) return RestoreMap::for_text(chunks.front());
  std::string joined;
  for (const std::string_view chunk : chunks) {
    joined += chunk;
    joined += '\n';  // no token opening spans a line break
  }
  return RestoreMap::for_text(joined);
}

PyObject* mask_many_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"texts", "policies", "config", "restore", "threads",
                                        nullptr};
    PyObject* slots[5];
    if (!parse_args(args, kwargs, "mask_many", names, 1, 3, slots)) return nullptr;
    BatchTexts texts;
    if (!read_texts(slots[0], texts)) return nullptr;
    MaskSettings settings;
    if (!read_mask_settings(slots[1], slots[2], slots[3], slots[4], settings)) return nullptr;
    const RestoreMap* restore = settings.restore;
    // An Arrow column cannot carry a map per row: a tokenizing run over one
    // keeps one map for the whole column.
    const bool continuing =
        restore != nullptr || (texts.is_arrow() && settings.policies.uses_tokenize());

    MaskRun run;
    run.texts_only = texts.is_arrow();
    std::shared_ptr<const ArrowTextBuffers> buffers;  // the Arrow output
    without_lock([&] {
      std::optional<RestoreMap> fresh;
      if (continuing && restore == nullptr) fresh = fresh_run_map(*texts.column);
      const RestoreMap* start = !continuing ? nullptr : restore != nullptr ? restore : &*fresh;
      const bool check_utf8 =
          texts.is_arrow() && !texts.column->rows_well_formed(settings.threads);
      run_mask(texts.rows, check_utf8, settings.config, settings.policies, start,
               settings.threads, run);
      if (!texts.is_arrow() || run.clash || first_invalid_row(run.invalid) || run.has_error()) {
        return;
      }
      // Each row's view turns into its masked text's, in place: the rows are
      // not read again, and a batch of many rows needs no second list.
      std::vector<std::optional<std::string_view>>& masked = texts.rows;
      for (std::size_t i = 0; i < masked.size(); ++i) masked[i] = run.masked_text(masked, i);
      buffers = std::make_shared<const ArrowTextBuffers>(masked, texts.column->large(),
                                                        settings.threads);
    });
    if (auto bad = first_invalid_row(run.invalid)) return raise_invalid_utf8(*bad);

    const std::size_t count = texts.rows.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (run.errors[i]) return raise_row_error(*run.errors[i], i);
      if (run.clash == i) {
        raise_token_prefix_clash(*run.clash_map);
        add_note(row_param(i).c_str());
        return nullptr;
      }
    }

    if (texts.is_arrow()) {
      std::optional<RestoreMap> map;
      if (run.run_map) map = std::move(*run.run_map);  // no row result shares it
      return wrap<MaskedTexts>(MaskedTexts{std::move(buffers), std::move(map)});
    }

    return new_list_of(count, [&](std::size_t i) -> PyObject* {
      if (!run.outputs[i]) return Py_NewRef(Py_None);  // a null row
      MaskResult result{std::move(*run.outputs[i]), run.run_map,
                        continuing ? run.entries_after[i] : 0};
      result.digest_deferred = true;  // see run_mask
      return wrap<MaskResult>(std::move(result));
    });
  });
}

// ---------------------------------------------------------------- _mask_many_run

// The command's batches of a tokenizing run (private): mask_many over a
// list of str, numbering into a token run rather than continuing a map
// copied into the call; the masked texts (None for None).
PyObject* mask_many_run_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"texts", "policies", "run", "config", "threads", nullptr};
    PyObject* slots[5];
    if (!parse_args(args, kwargs, "_mask_many_run", names, 3, slots)) return nullptr;
    BatchTexts texts;
    if (!read_texts(slots[0], texts)) return nullptr;
    if (texts.is_arrow()) {
      PyErr_SetString(PyExc_TypeError, "texts must be a sequence of str");
      return nullptr;
    }
    MaskSettings settings;
    if (!read_mask_settings(slots[1], slots[3], nullptr, slots[4], settings)) return nullptr;
    const Busy<TokenRun> busy(take_run(slots[2], "run"));
    TokenRun* token_run = busy.get();
    if (token_run == nullptr) return nullptr;
    MaskRun run;
    run.texts_only = true;
    without_lock([&] {
      run_mask_into(texts.rows, false, settings.config, settings.policies, token_run->tokens,
                    settings.threads, run);
    });
    for (std::size_t i = 0; i < texts.rows.size(); ++i) {
      if (run.errors[i]) return raise_row_error(*run.errors[i], i);
      if (run.clash == i) {
        raise_token_prefix_clash(*run.clash_map);
        add_note(row_param(i).c_str());
        return nullptr;
      }
    }
    return new_list_of(texts.rows.size(), [&](std::size_t i) -> PyObject* {
      if (!texts.rows[i]) return Py_NewRef(Py_None);
      if (!run.masked[i]) return Py_NewRef(PyList_GetItem(texts.items.get(), static_cast<Py_ssize_t>(i)));
      return new_str(*run.masked[i]);
    });
  });
}

}  // namespace

bool add_batch_classes(PyObject* module) { return add_class<MaskedTexts>(module, masked_spec); }

PyMethodDef kDetectManyFunction = {
    "detect_many", as_method(detect_many_function), METH_VARARGS | METH_KEYWORDS,
    "detect_many(texts, config=None, *, threads=None)\n--\n\n"
    "여러 텍스트를 한 번에 탐지한다. 결과는 텍스트마다 Report 하나인 리스트다.\n\n"
    "`texts` 는 str 의 시퀀스, 또는 Arrow PyCapsule 인터페이스"
    "(`__arrow_c_array__` / `__arrow_c_stream__`)를 내는 string·large_string 배열이나 "
    "청크 배열(pyarrow, polars, Arrow 문자열을 쓰는 pandas)이다. Arrow 입력은 행마다 "
    "str 을 만들지 않고 버퍼를 그 자리에서 읽는다. Arrow 입력이어도 결과는 Report "
    "리스트다. 탐지 결과는 행마다 여러 개라 한 열에 담기지 않기 때문이다. None 또는 "
    "null 행의 결과는 None 이다.\n\n"
    "`threads` 만큼의 네이티브 스레드가 인터프리터 잠금을 풀고 일한다(None 이면 모든 "
    "코어). 결과는 스레드 수와 상관없이 detect 를 차례로 부른 것과 같다."};

PyMethodDef kMaskManyRunFunction = {
    "_mask_many_run", as_method(mask_many_run_function), METH_VARARGS | METH_KEYWORDS,
    "_mask_many_run(texts, policies, run, config=None, threads=None)\n--\n\n"
    "mask_many over a list of str for the command's tokenizing runs, numbering into the token "
    "run `run`; returns the masked texts (private)."};

PyMethodDef kMaskManyFunction = {
    "mask_many", as_method(mask_many_function), METH_VARARGS | METH_KEYWORDS,
    "mask_many(texts, policies=None, config=None, *, restore=None, threads=None)\n--\n\n"
    "여러 텍스트를 한 번에 가린다.\n\n"
    "`texts` 는 detect_many 와 같다. str 시퀀스를 주면 텍스트마다 MaskOutput 하나인 "
    "리스트를 돌려주고, 결과는 mask 를 차례로 부른 것과 같다. `restore` 를 주면 "
    "`out = mask(t, policies, config, restore=restore); restore = out.restore` 를 "
    "차례로 되풀이한 것과 같고, 마지막 결과의 `restore` 가 모든 텍스트를 되돌린다.\n\n"
    "Arrow 입력에는 가려진 텍스트의 Arrow 열(MaskedTexts)을 돌려준다. 행마다 복원 "
    "표를 담을 수 없으므로 tokenize 를 쓰면 열 전체가 복원 표 하나를 이어 쓰고 "
    "(`restore` 를 주지 않으면 모든 행에 없는 접두어로 새로 시작한다), 그 표는 "
    "`MaskedTexts.restore` 에 있다. null 은 null 로 남는다.\n\n"
    "토큰 번호는 한 스레드가 행 순서대로 매기므로(다른 스레드는 그동안 다음 행을 "
    "탐지한다) 스레드 수와 상관없이 같다."};

}  // namespace veltrane::py
