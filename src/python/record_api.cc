// _mask_jsonl, _unmask_jsonl and the steps of a tokenizing run (_plan_jsonl,
// _number_jsonl, _write_jsonl): the command's JSON Lines path.
//
// The command hands over a chunk of a JSON Lines file (whole lines) and
// gets the chunk written again: each record's chosen strings go through
// the batch machinery of mask_many on native threads, and are spliced back
// into the record's own bytes; a record with nothing changed, and a blank
// line, come back byte for byte.  Reading stops before the first line the
// parser refuses, so that the command can report that line (or read it
// its own way) and go on after it.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "mask/mask.h"
#include "mask/restore.h"
#include "mask/token_numbering.h"
#include "python/batch_run.h"
#include "python/classes.h"
#include "python/mask_classes.h"
#include "python/parallel.h"
#include "python/token_run.h"
#include "records/json_record.h"

namespace veltrane::py {
namespace {

using records::FieldName;
using records::JsonRecord;
using records::Replacement;

// One line of a chunk: chunk[begin, end) with its line end.  A blank line
// has no record.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::optional<JsonRecord> record;
};

// The lines of a chunk read from `start` up to the end, or up to the first
// line that is not JSON (`stop`, its offset).
struct ChunkLines {
  std::vector<Line> lines;
  std::size_t stop = 0;
  std::vector<std::size_t> missing;  // records lacking each field

  // Every chosen string in order, and the line it belongs to.
  std::vector<std::optional<std::string_view>> rows;
  std::vector<std::size_t> row_line;
};

// Whitespace as bytes.isspace() sees it: such a line is passed through.
bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

// Parses lines[first, last) of the chunk with a reader of its own; returns
// the index of the first line the parser refuses (or `last`).
std::size_t parse_lines(std::string_view chunk, std::vector<Line>& lines, std::size_t first,
                        std::size_t last, const std::vector<FieldName>& fields) {
  records::JsonRecordReader reader;
  for (std::size_t i = first; i < last; ++i) {
    Line& line = lines[i];
    if (is_blank(chunk.substr(line.begin, line.end - line.begin))) continue;
    const std::size_t body_end = chunk[line.end - 1] == '\n' ? line.end - 1 : line.end;
    auto record = reader.read(chunk.substr(line.begin, body_end - line.begin), chunk.size() - line.begin,
                              fields);
    if (!record) return i;
    line.record = std::move(record).value();
  }
  return last;
}

ChunkLines read_lines(std::string_view chunk, std::size_t start, const std::vector<FieldName>& fields,
                      unsigned threads) {
  ChunkLines out;
  for (std::size_t pos = start; pos < chunk.size();) {
    const std::size_t newline = chunk.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? chunk.size() : newline + 1;
    out.lines.push_back(Line{pos, end, std::nullopt});
    pos = end;
  }
  // Parsing is a share of the work worth spreading: the lines go out in
  // contiguous parts, a few per thread, each read up to its first refusal.
  const std::size_t count = out.lines.size();
  const std::size_t parts = std::min<std::size_t>(count, std::size_t{threads} * 4);
  std::vector<std::size_t> refused(parts, count);
  for_each_row(parts, threads, [&](std::size_t part) {
    const std::size_t first = count * part / parts;
    const std::size_t last = count * (part + 1) / parts;
    refused[part] = parse_lines(chunk, out.lines, first, last, fields);
    if (refused[part] == last) refused[part] = count;
  });
  const std::size_t kept = parts == 0 ? 0 : *std::min_element(refused.begin(), refused.end());
  out.lines.resize(kept);  // from the first refused line on, the caller reads
  out.stop = kept == 0 ? start : out.lines.back().end;
  out.missing.assign(fields.size(), 0);
  // Views into the records: made once no record moves any more.
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    const Line& line = out.lines[i];
    if (!line.record) continue;
    for (std::size_t f = 0; f < fields.size(); ++f) out.missing[f] += line.record->missing[f];
    const std::string_view bytes = chunk.substr(line.begin, line.end - line.begin);
    for (const records::StringSlot& slot : line.record->slots) {
      out.rows.emplace_back(slot.text(bytes));
      out.row_line.push_back(i);
    }
  }
  return out;
}

// The chunk written again with row i's text replaced by new_text(i) where
// that is set and differs.
template <class NewText>
std::string rewrite(std::string_view chunk, const ChunkLines& read, NewText&& new_text) {
  std::string out;
  out.reserve(read.stop);
  std::vector<Replacement> replacements;
  std::size_t row = 0;
  for (const Line& line : read.lines) {
    const std::string_view bytes = chunk.substr(line.begin, line.end - line.begin);
    replacements.clear();
    if (line.record) {
      for (const records::StringSlot& slot : line.record->slots) {
        const auto& text = new_text(row++);  // an optional string or view
        if (text && *text != slot.text(bytes)) replacements.push_back({slot.begin, slot.end, *text});
      }
    }
    if (replacements.empty()) {
      out.append(bytes);
      continue;
    }
    // Fields are taken in the order given, the splice goes left to right.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    records::splice(bytes, replacements, out);
  }
  return out;
}

// Arguments common to both functions.
struct ChunkArgs {
  std::string_view chunk;
  std::size_t start = 0;
  std::vector<FieldName> fields;
};

bool read_chunk_args(PyObject* chunk, PyObject* start, PyObject* fields, ChunkArgs& out) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (!PyBytes_Check(chunk)) {
    PyErr_SetString(PyExc_TypeError, "chunk must be bytes");
    add_note("chunk");
    return false;
  }
  if (PyBytes_AsStringAndSize(chunk, &data, &size) < 0) return false;
  out.chunk = std::string_view(data, static_cast<std::size_t>(size));
  std::uint64_t offset = 0;
  if (!arg::u64(start, "start", offset)) return false;
  if (offset > out.chunk.size()) {
    raise(PyExc_ValueError, "start lies past the end of the chunk");
    add_note("start");
    return false;
  }
  out.start = static_cast<std::size_t>(offset);
  Ref names = Ref::steal(PySequence_List(fields));
  if (!names) {
    add_note("fields");
    return false;
  }
  for (Py_ssize_t i = 0; i < PyList_Size(names.get()); ++i) {
    std::string_view name;
    if (!arg::text(PyList_GetItem(names.get(), i), "fields", name)) return false;
    out.fields.emplace_back(std::string(name));
  }
  return true;
}

// The note that names the failing line, counted from 1 at `start`.
void note_line(const ChunkLines& read, std::size_t row) {
  const std::string where = "line " + std::to_string(read.row_line[row] + 1);
  add_note(where.c_str());
}

// (output bytes, where reading stopped, lines read, extra, missing counts),
// or without `extra` when it is nullptr.
PyObject* chunk_result(const std::string& out, const ChunkLines& read, PyObject* extra) {
  Ref missing = Ref::steal(new_list(read.missing, [](std::size_t n) {
    return PyLong_FromSize_t(n);
  }));
  if (!missing) {
    Py_XDECREF(extra);
    return nullptr;
  }
  if (extra == nullptr) {
    return Py_BuildValue("(y#nnN)", out.data(), static_cast<Py_ssize_t>(out.size()),
                         static_cast<Py_ssize_t>(read.stop),
                         static_cast<Py_ssize_t>(read.lines.size()), missing.release());
  }
  return Py_BuildValue("(y#nnNN)", out.data(), static_cast<Py_ssize_t>(out.size()),
                       static_cast<Py_ssize_t>(read.stop), static_cast<Py_ssize_t>(read.lines.size()),
                       extra, missing.release());
}

// Raises the first failure of a masking run over the rows of `read`, naming
// its line; false when there is none.
bool raise_run_failure(const ChunkLines& read, const MaskRun& run) {
  for (std::size_t i = 0; i < read.rows.size(); ++i) {
    if (run.errors[i]) {
      raise_error(*run.errors[i]);
      note_line(read, i);
      return true;
    }
    if (run.clash == i) {
      raise_token_prefix_clash(*run.clash_map);
      note_line(read, i);
      return true;
    }
  }
  return false;
}

PyObject* mask_jsonl_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"chunk", "start", "fields", "policies", "config",
                                        "threads", nullptr};
    PyObject* slots[6];
    if (!parse_args(args, kwargs, "_mask_jsonl", names, 3, slots)) return nullptr;
    ChunkArgs chunk;
    if (!read_chunk_args(slots[0], slots[1], slots[2], chunk)) return nullptr;
    MaskSettings settings;
    if (!read_mask_settings(slots[3], slots[4], nullptr, slots[5], settings)) return nullptr;
    if (settings.policies.uses_tokenize()) {
      // Tokens are numbered across chunks: that is the planned steps' work.
      raise(PyExc_ValueError, "a set that tokenizes goes through _plan_jsonl and its steps");
      add_note("policies");
      return nullptr;
    }

    ChunkLines read;
    MaskRun run;
    run.texts_only = true;
    std::string out;
    without_lock([&] {
      read = read_lines(chunk.chunk, chunk.start, chunk.fields, settings.threads);
      // The parser has checked the UTF-8 of every line.
      run_mask(read.rows, false, settings.config, settings.policies, nullptr, settings.threads, run);
      if (run.has_error()) return;
      out = rewrite(chunk.chunk, read, [&](std::size_t row) -> std::optional<std::string_view> {
        return run.masked[row];
      });
    });
    if (raise_run_failure(read, run)) return nullptr;
    return chunk_result(out, read, nullptr);
  });
}

// ---------------------------------------------------------------- planned chunks

// A chunk of a tokenizing run taken apart, so that the command can plan
// the next chunks while this one waits for its turn at the numbering,
// which must follow the order of the chunks: _plan_jsonl reads and plans
// it, _number_jsonl numbers its tokens into the run's numbering (a
// TokenRun), and _write_jsonl writes it.  Each step holds the object busy (a second call
// meanwhile is refused), and the steps must come in that order.
struct PlannedChunk {
  enum class Step { Planned, Numbered, Written };
  Ref bytes;  // the chunk, which the rows view
  std::string_view chunk;
  std::string prefix;
  ChunkLines read;
  MaskRun run;
  unsigned threads = 1;
  Step step = Step::Planned;
  bool busy = false;
};

PyType_Slot planned_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<PlannedChunk>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("A chunk of the command's JSON Lines path (private).")},
    {0, nullptr},
};

PyType_Spec planned_spec = {"veltrane._PlannedChunk", 0, 0, Py_TPFLAGS_DEFAULT, planned_slots};

// The planned chunk argument, ready for `step` (nullptr with the error set).
PlannedChunk* take_planned(PyObject* object, PlannedChunk::Step step) {
  PlannedChunk* planned = nullptr;
  if (!arg::instance<PlannedChunk>(object, "planned", planned)) return nullptr;
  if (planned->busy || planned->step != step) {
    raise(PyExc_RuntimeError, planned->busy ? "the chunk is in use by another call"
                                            : "the steps of a planned chunk run once, in order");
    add_note("planned");
    return nullptr;
  }
  planned->busy = true;
  return planned;
}

PyObject* plan_jsonl_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"chunk", "start", "fields", "prefix", "policies",
                                        "config", "threads", nullptr};
    PyObject* slots[7];
    if (!parse_args(args, kwargs, "_plan_jsonl", names, 4, slots)) return nullptr;
    ChunkArgs chunk;
    if (!read_chunk_args(slots[0], slots[1], slots[2], chunk)) return nullptr;
    std::string_view prefix;
    if (!arg::text(slots[3], "prefix", prefix)) return nullptr;
    MaskSettings settings;
    if (!read_mask_settings(slots[4], slots[5], nullptr, slots[6], settings)) return nullptr;
    PlannedChunk planned;
    planned.bytes = Ref::borrow(slots[0]);
    planned.chunk = chunk.chunk;
    planned.prefix = std::string(prefix);
    planned.threads = settings.threads;
    planned.run.texts_only = true;
    without_lock([&] {
      planned.read = read_lines(chunk.chunk, chunk.start, chunk.fields, settings.threads);
      // The parser has checked the UTF-8 of every line.
      plan_rows(planned.read.rows, false, settings.config, settings.policies, planned.prefix,
                settings.threads, planned.run);
    });
    const Py_ssize_t stop = static_cast<Py_ssize_t>(planned.read.stop);
    PyObject* object = wrap<PlannedChunk>(std::move(planned));
    if (object == nullptr) return nullptr;
    return Py_BuildValue("(Nn)", object, stop);
  });
}

PyObject* number_jsonl_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"planned", "run", nullptr};
    PyObject* slots[2];
    if (!parse_args(args, kwargs, "_number_jsonl", names, 2, slots)) return nullptr;
    const Busy<TokenRun> busy_run(take_run(slots[1], "run"));
    TokenRun* run = busy_run.get();
    if (run == nullptr) return nullptr;
    const Busy<PlannedChunk> busy(take_planned(slots[0], PlannedChunk::Step::Planned));
    PlannedChunk* planned = busy.get();
    if (planned == nullptr) return nullptr;
    if (run->tokens.map().prefix() != planned->prefix) {
      raise(PyExc_ValueError, "the run's token prefix is not the one the chunk was planned for");
      add_note("run");
      return nullptr;
    }
    const bool numbered = without_lock(
        [&] { return number_rows(planned->read.rows, run->tokens, planned->run); });
    if (!numbered) {
      if (!raise_run_failure(planned->read, planned->run)) {
        raise(PyExc_RuntimeError, "the chunk could not be numbered");
      }
      return nullptr;
    }
    planned->step = PlannedChunk::Step::Numbered;
    Py_RETURN_NONE;
  });
}

PyObject* write_jsonl_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"planned", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "_write_jsonl", names, 1, slots)) return nullptr;
    const Busy<PlannedChunk> busy(take_planned(slots[0], PlannedChunk::Step::Numbered));
    PlannedChunk* planned = busy.get();
    if (planned == nullptr) return nullptr;
    std::string out;
    without_lock([&] {
      write_rows(planned->read.rows, planned->threads, planned->run);
      out = rewrite(planned->chunk, planned->read,
                    [&](std::size_t row) -> std::optional<std::string_view> {
                      return planned->run.masked[row];
                    });
      planned->run = MaskRun{};  // what the chunk held is freed by this thread
    });
    planned->step = PlannedChunk::Step::Written;
    return chunk_result(out, planned->read, nullptr);
  });
}

PyObject* unmask_jsonl_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"chunk", "start", "fields", "restore", "threads", nullptr};
    PyObject* slots[5];
    if (!parse_args(args, kwargs, "_unmask_jsonl", names, 4, slots)) return nullptr;
    ChunkArgs chunk;
    if (!read_chunk_args(slots[0], slots[1], slots[2], chunk)) return nullptr;
    RestoreMap* restore = nullptr;
    unsigned threads = 1;
    if (!arg::instance<RestoreMap>(slots[3], "restore", restore)) return nullptr;
    if (!read_threads(slots[4], threads)) return nullptr;

    ChunkLines read;
    std::vector<std::optional<std::string>> restored;
    std::vector<std::optional<Error>> errors;
    std::string out;
    bool used = false;
    without_lock([&] {
      read = read_lines(chunk.chunk, chunk.start, chunk.fields, threads);
      const std::string opening = "[[" + restore->prefix() + ":";
      restored.resize(read.rows.size());
      errors.resize(read.rows.size());
      for_each_row(read.rows.size(), threads, [&](std::size_t i) {
        const std::string_view text = *read.rows[i];
        if (text.find(opening) == std::string_view::npos) return;
        Result<std::string> result = veltrane::unmask(text, *restore);
        if (!result) {
          errors[i] = result.error();
        } else {
          restored[i] = std::move(result).value();
        }
      });
      used = std::any_of(read.rows.begin(), read.rows.end(), [&](const auto& row) {
        return row->find(opening) != std::string_view::npos;
      });
      if (std::any_of(errors.begin(), errors.end(), [](const auto& e) { return e.has_value(); })) return;
      out = rewrite(chunk.chunk, read, [&](std::size_t row) -> const std::optional<std::string>& {
        return restored[row];
      });
    });
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (errors[i]) {
        raise_error(*errors[i]);
        note_line(read, i);
        return nullptr;
      }
    }
    return chunk_result(out, read, new_bool(used));
  });
}

}  // namespace

PyMethodDef kMaskJsonlFunction = {
    "_mask_jsonl", as_method(mask_jsonl_function), METH_VARARGS | METH_KEYWORDS,
    "_mask_jsonl(chunk, start, fields, policies=None, config=None, threads=None)\n--\n\n"
    "The command's JSON Lines path for policies that number no tokens (private): masks the "
    "chosen strings of the records of chunk[start:] as mask_many would and returns (output, "
    "stop, lines, missing). Reading stops before the first line that is not JSON (stop is its "
    "offset)."};

bool add_record_classes() { return make_class<PlannedChunk>(planned_spec); }

PyMethodDef kPlanJsonlFunction = {
    "_plan_jsonl", as_method(plan_jsonl_function), METH_VARARGS | METH_KEYWORDS,
    "_plan_jsonl(chunk, start, fields, prefix, policies=None, config=None, threads=None)\n--\n\n"
    "The command's JSON Lines path for a tokenizing run (private): reads and plans the records "
    "of chunk[start:] for tokens opening with '[[' + prefix + ':' and returns (planned, stop). "
    "Reading stops before the first line that is not JSON (stop is its offset)."};

PyMethodDef kNumberJsonlFunction = {
    "_number_jsonl", as_method(number_jsonl_function), METH_VARARGS | METH_KEYWORDS,
    "_number_jsonl(planned, run)\n--\n\n"
    "Numbers the tokens of a planned chunk into the token run `run` (private)."};

PyMethodDef kWriteJsonlFunction = {
    "_write_jsonl", as_method(write_jsonl_function), METH_VARARGS | METH_KEYWORDS,
    "_write_jsonl(planned)\n--\n\n"
    "Writes a numbered chunk: returns (output, stop, lines, missing) (private)."};

PyMethodDef kUnmaskJsonlFunction = {
    "_unmask_jsonl", as_method(unmask_jsonl_function), METH_VARARGS | METH_KEYWORDS,
    "_unmask_jsonl(chunk, start, fields, restore, threads=None)\n--\n\n"
    "The command's JSON Lines path for unmask (private): returns (output, stop, lines, used, "
    "missing), used telling whether any chosen string held a token of the map."};

}  // namespace veltrane::py
