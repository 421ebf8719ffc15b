// _token_run and _token_run_map: the token numbering the command carries
// through a tokenizing run (see token_run.h).
#include "python/token_run.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mask/restore.h"
#include "python/classes.h"

namespace veltrane::py {
namespace {

// len() raises RuntimeError while another call holds the run busy; -1 is the error return that
// sq_length expects.
Py_ssize_t run_length(PyObject* self) {
  const TokenRun& run = unbox<TokenRun>(self);
  if (run.busy) {
    PyErr_SetString(PyExc_RuntimeError, "the token run is in use by another call");
    return -1;
  }
  return static_cast<Py_ssize_t>(run.tokens.map().size());
}

PyType_Slot run_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(box_dealloc<TokenRun>)},
    {Py_tp_new, reinterpret_cast<void*>(not_constructible)},
    {Py_tp_doc, const_cast<char*>("The token numbering of a run of the command (private).")},
    {Py_sq_length, reinterpret_cast<void*>(run_length)},
    {0, nullptr},
};

PyType_Spec run_spec = {"veltrane._TokenRun", 0, 0, Py_TPFLAGS_DEFAULT, run_slots};

PyObject* token_run_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"restore", nullptr};
    PyObject* slots[1];
    if (!parse_args(args, kwargs, "_token_run", names, 1, slots)) return nullptr;
    RestoreMap* restore = nullptr;
    if (!arg::instance<RestoreMap>(slots[0], "restore", restore)) return nullptr;
    // The new run continues the numbering of `restore` and starts not busy.
    return wrap<TokenRun>(TokenRun{TokenNumbering::continuing(*restore)});
  });
}

PyObject* token_run_map_function(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"run", "count", nullptr};
    PyObject* slots[2];
    // `count` is optional: a missing or None value leaves it at the number of entries.
    if (!parse_args(args, kwargs, "_token_run_map", names, 1, slots)) return nullptr;
    // Busy clears the flag when it goes out of scope, so every return below releases the run,
    // errors included.
    const Busy<TokenRun> busy(take_run(slots[0], "run"));
    if (busy.get() == nullptr) return nullptr;
    const RestoreMap& map = busy.get()->tokens.map();
    std::uint64_t count = map.size();
    if (slots[1] != nullptr && slots[1] != Py_None && !arg::u64(slots[1], "count", count)) {
      return nullptr;
    }
    // Asking for more entries than the run holds is a ValueError, with a note naming `count`.
    if (count > map.size()) {
      raise(PyExc_ValueError, "the run holds fewer entries than asked for");
      add_note("count");
      return nullptr;
    }
    const auto& entries = map.entries();
    // Copies the first `count` entries and keeps the prefix; e.g. count 2 of 5 yields entries 0
    // and 1.
    return wrap<RestoreMap>(RestoreMap(
        map.prefix(), std::vector<RestoreEntry>(entries.begin(),
                                                entries.begin() + static_cast<std::ptrdiff_t>(count))));
  });
}

}  // namespace

// Sets `busy` on success; the caller must clear it, normally by holding the result in a Busy
// guard.
TokenRun* take_run(PyObject* object, const char* param) {
  TokenRun* run = nullptr;
  if (!arg::instance<TokenRun>(object, param, run)) return nullptr;
  if (run->busy) {
    raise(PyExc_RuntimeError, "the token run is in use by another call");
    add_note(param);
    return nullptr;
  }
  run->busy = true;
  return run;
}

// The type is made but not added to the module.
bool add_token_run_class() { return make_class<TokenRun>(run_spec); }

PyMethodDef kTokenRunFunction = {
    "_token_run", as_method(token_run_function), METH_VARARGS | METH_KEYWORDS,
    "_token_run(restore)\n--\n\n"
    "A token numbering continuing `restore`, for the command's tokenizing runs (private)."};

PyMethodDef kTokenRunMapFunction = {
    "_token_run_map", as_method(token_run_map_function), METH_VARARGS | METH_KEYWORDS,
    "_token_run_map(run, count=None)\n--\n\n"
    "The restore map of the first `count` entries of a token run (all by default; private)."};

}  // namespace veltrane::py
