// The helpers every Python class of the module is written with.
//
// - Ref: an owned reference.
// - Box<T>: the instance layout of a class that holds one core value of
//   type T; wrap() makes one, unbox() reads it, and the class's type object
//   is found through ClassOf<T>.
// - arg::*: argument conversions.  Each returns false with a Python
//   exception set that carries the note "while processing '<param>'".
// - guard(): the call boundary.  No C++ exception crosses into Python:
//   std::bad_alloc becomes MemoryError, any other exception (a broken
//   precondition inside the core) becomes veltrane.CorePanic.
// - raise_error(): turns a core Error into SpanMapError.
// - without_lock(): runs core work with the interpreter lock released;
//   without_lock_for() only for a text long enough to be worth it.
// - pickling: reduce_method<T> and the reconstructor (see value_state.h).
//
// Only the limited API (3.11) is used.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.h"
#include "span/span.h"

namespace veltrane::py {

// ---------------------------------------------------------------- references

// Owns one strong reference (or none).
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* object) { return Ref(object); }
  static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return Ref(object);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.release()) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = other.release();
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller.
  PyObject* release() {
    PyObject* object = object_;
    object_ = nullptr;
    return object;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

// ---------------------------------------------------------------- exceptions

// veltrane.SpanMapError, created once per process on first use.
PyObject* span_map_error_type();
// veltrane.CorePanic (derived from BaseException), created once per process.
PyObject* core_panic_type();

// Sets SpanMapError with the error's display text; returns nullptr.
PyObject* raise_error(const Error& error);

// Adds the note "while processing '<param>'" to the exception being raised.
void add_note(const char* param);

// Raises `type` with `message`, then returns nullptr (for one-line returns).
PyObject* raise(PyObject* type, const std::string& message);

// The TypeError of a class that cannot be instantiated from Python:
// "cannot create 'veltrane.X' instances".  Use as the class's Py_tp_new.
PyObject* not_constructible(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// Runs `body` (returning PyObject* or int) so that no C++ exception leaves
// it.  A failure returns nullptr (or -1) with a Python exception set.
void set_exception_from_current();
template <class Body>
auto guard(Body&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    set_exception_from_current();
    if constexpr (std::is_pointer_v<decltype(body())>) {
      return nullptr;
    } else {
      return -1;
    }
  }
}

// ---------------------------------------------------------------- the lock

// Runs `work` (pure core code: no Python object may be touched) with the
// interpreter lock released, so other threads run meanwhile, and takes the
// lock back before returning or before an exception leaves.  Whatever the
// work reads must not change meanwhile: pass it copies, or views of
// immutable objects (a str's UTF-8 form) that the call keeps alive.
template <class Work>
auto without_lock(Work&& work) -> decltype(work()) {
  struct Relock {
    PyThreadState* state;
    ~Relock() { PyEval_RestoreThread(state); }
  } relock{PyEval_SaveThread()};
  return work();
}

// Texts shorter than this are worked on with the lock held: the core reads
// one in about as long as letting go of the lock and taking it back costs,
// so a release would only slow a loop of short calls (hashlib draws the
// same line at 2 KiB).
inline constexpr std::size_t kReleaseLockBytes = 2048;

// without_lock() for the core work on one text, when it is long enough to
// be worth it.
template <class Work>
auto without_lock_for(std::string_view text, Work&& work) -> decltype(work()) {
  if (text.size() < kReleaseLockBytes) return work();
  return without_lock(std::forward<Work>(work));
}

// ---------------------------------------------------------------- values out

PyObject* new_str(std::string_view utf8);
PyObject* new_bool(bool value);
// A 32-bit float widened to a Python float.
PyObject* new_float(float value);

// The text of a JSON export as str, or RuntimeError with the writer's
// message when the export failed.
PyObject* json_text(const Result<std::string, JsonError>& json);
// The to_json(value) export of a core value, written with the lock released.
template <class T>
PyObject* json_of(const T& value) {
  return json_text(without_lock([&] { return to_json(value); }));
}

// `span` cut out of `text` by bytes.  The core slice stops the call on a
// range outside the text or inside a UTF-8 sequence, so both are checked
// here first and reported as ValueError:
// "span S..E is out of range for text of N bytes",
// "span S..E does not fall on UTF-8 character boundaries".
PyObject* checked_slice(const Span& span, std::string_view text);

// A METH_VARARGS | METH_KEYWORDS (or METH_FASTCALL | METH_KEYWORDS)
// function as the PyCFunction of a method table or a PyMethodDef.
template <class Function>
PyCFunction as_method(Function* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}
// A list of `count` items, item i made by `item_at(i)`, which returns a new
// reference or nullptr on failure.
template <class ItemAt>
PyObject* new_list_of(std::size_t count, ItemAt&& item_at) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* item = item_at(i);
    if (item == nullptr) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals
  }
  return list.release();
}

// A list made from `items` by `convert`, which returns a new reference or
// nullptr on failure.
template <class Items, class Convert>
PyObject* new_list(const Items& items, Convert&& convert) {
  return new_list_of(items.size(), [&](std::size_t i) { return convert(items[i]); });
}

// ---------------------------------------------------------------- repr text

// `text` in double quotes, with backslash escapes for the quote, the
// backslash, tab, carriage return, line feed and NUL, and \u{hex} for any
// other character that str.isprintable() would call non-printable.
// Hangul and other printable characters stay as they are.
std::string quote(std::string_view utf8);

// Shortest decimal text that reads back to the same 32-bit float, never in
// exponent notation, without a fractional part for whole numbers
// (0.3, 1, 0.000000025).
std::string shortest_float(float value);

// `value` rounded to `decimals` places, always showing them (0.60).
std::string fixed_float(float value, int decimals);

// ---------------------------------------------------------------- boxes

// The instance layout of a class holding one core value.
template <class T>
struct Box {
  PyObject_HEAD
  T value;
};

// The class object of the class that wraps T; set when the module body
// creates the class.  Class objects live for the whole process.
template <class T>
struct ClassOf {
  static inline PyTypeObject* type = nullptr;
};

template <class T>
T& unbox(PyObject* self) {
  return reinterpret_cast<Box<T>*>(self)->value;
}

// A new instance of T's class holding `value`.
template <class T>
PyObject* wrap(T value) {
  PyTypeObject* type = ClassOf<T>::type;
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&reinterpret_cast<Box<T>*>(self)->value) T(std::move(value));
  return self;
}

// Py_tp_dealloc of a Box<T> class.
template <class T>
void box_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<Box<T>*>(self)->value.~T();
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  Py_DECREF(type);
}

// Py_tp_new of a constructible Box<T> class whose __init__-less
// constructor is `make(args, kwargs)` returning std::optional<T> (nothing
// with an exception set on failure).
template <class T, auto Make>
PyObject* box_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    std::optional<T> value = Make(args, kwargs);
    if (!value) return nullptr;
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (self == nullptr) return nullptr;
    new (&reinterpret_cast<Box<T>*>(self)->value) T(std::move(*value));
    return self;
  });
}

// Creates a class from `spec` (basicsize set to Box<T>) and records it as
// T's class (make_class, for a class no caller names), and adds it to
// `module` under its short name (add_class).  The class is
// made once per process: a second import of the module (after its removal
// from sys.modules, or importlib.reload) binds the same class object, so
// instances made before stay usable with the functions of the new module.
template <class T>
bool make_class(PyType_Spec& spec) {
  if (ClassOf<T>::type == nullptr) {
    spec.basicsize = static_cast<int>(sizeof(Box<T>));
    PyObject* created = PyType_FromSpec(&spec);
    if (created == nullptr) return false;
    ClassOf<T>::type = reinterpret_cast<PyTypeObject*>(created);  // kept for the process
  }
  return true;
}

template <class T>
bool add_class(PyObject* module, PyType_Spec& spec) {
  if (!make_class<T>(spec)) return false;
  PyObject* type = reinterpret_cast<PyObject*>(ClassOf<T>::type);
  const char* dot = std::strrchr(spec.name, '.');
  Py_INCREF(type);
  if (PyModule_AddObject(module, dot ? dot + 1 : spec.name, type) < 0) {
    Py_DECREF(type);
    return false;
  }
  return true;
}

// True when `object` is an instance of T's class (or a subclass).
template <class T>
bool is_instance(PyObject* object) {
  return ClassOf<T>::type != nullptr &&
         PyObject_TypeCheck(object, ClassOf<T>::type);
}

// ---------------------------------------------------------------- pickling

// Every value class pickles, copies and deep-copies through one __reduce__:
// (veltrane._from_state, (state_name<T>(), encode_state(value))).  Both
// templates are defined, for each value class, in value_state.cc.
template <class T>
std::string encode_state(const T& value);
template <class T>
const char* state_name();

// The (reconstructor, (name, state bytes)) pair of a __reduce__.
PyObject* reduce_to_state(const char* name, const std::string& state);

template <class T>
PyObject* reduce_value(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    return reduce_to_state(state_name<T>(), encode_state(unbox<T>(self)));
  });
}

inline constexpr const char* kReduceDoc =
    "__reduce__($self)\n--\n\n"
    "pickle 과 copy 가 쓰는 상태. 값 전체를 담은 bytes 이고 프로세스 주소에 "
    "기대지 않으므로 다른 프로세스(multiprocessing, Spark, Dask 작업자)에서도 "
    "같은 값으로 되살아난다.";

// The __reduce__ entry of T's method table.
template <class T>
constexpr PyMethodDef reduce_method() {
  return {"__reduce__", reduce_value<T>, METH_NOARGS, kReduceDoc};
}

// ---------------------------------------------------------------- arguments

namespace arg {

// The longest text the core handles (offsets are 32-bit).
inline constexpr Py_ssize_t kMaxTextBytes = 0xFFFFFFFF;

// A str (or subclass) as UTF-8.  The view stays valid while `object` lives.
// Rejects lone surrogates (UnicodeEncodeError) and texts longer than
// 2^32 - 1 bytes (ValueError).
bool text(PyObject* object, const char* param, std::string_view& out);
// The UTF-8 of the text a call works on, made for that call only (see
// text() below); the view text() gives is valid while this lives.
class CallText {
 public:
  // Texts of fewer characters are encoded into the buffer below (small
  // enough for any thread's stack); longer ones into a buffer of the heap,
  // or read in place when ASCII.
  static constexpr Py_ssize_t kShortChars = 1024;

  CallText() {}  // leaves the buffer uninitialised: it is written before it is read
  CallText(const CallText&) = delete;
  CallText& operator=(const CallText&) = delete;

  // Whether the text is in a buffer of the call's own (a long text that is
  // not ASCII), which the call may then take over.
  bool owns_text() const { return !long_.empty(); }
  // That buffer, taken over: the view text() gave stays valid while the
  // string lives (a long row of a batch hands it on to live as long as the
  // batch; detect() normalizes over it).
  std::string take_text() { return std::move(long_); }
  // Frees the buffer of a long text once nothing reads the view any more:
  // a call frees it before it takes the lock back, so that returning
  // megabytes to the system does not hold up other threads.
  void free_long() { std::string().swap(long_); }

 private:
  friend bool text(PyObject*, const char*, std::string_view&, CallText&);
  std::string long_;
  char short_[4 * kShortChars + 16];
};

// The same for the text a call works on, without attaching its UTF-8 to the
// caller's str (CPython keeps the UTF-8 of a str for as long as the str
// lives once it is asked for it, doubling what a caller's texts hold): a
// text is encoded into `storage`, except that an ASCII str of
// CallText::kShortChars characters or more is read in place.
bool text(PyObject* object, const char* param, std::string_view& out, CallText& storage);
// The UTF-8 of a str of fewer than CallText::kShortChars characters,
// written to `buffer` (room for utf8::encode_capacity() of its length) and
// viewed by `out`; false with the error set (a lone surrogate raises the
// UnicodeEncodeError CPython's encoder raises).
bool short_text(PyObject* object, const char* param, char* buffer, std::string_view& out);
// bytes, bytearray, or any iterable of integers 0..255 (not str).
bool byte_string(PyObject* object, const char* param, std::string& out);
// A str of exactly one character.
bool one_char(PyObject* object, const char* param, char32_t& out);
// A Python bool (or NumPy bool scalar); nothing else, not even 0 or 1.
bool boolean(PyObject* object, const char* param, bool& out);
// Integers (objects with __index__) that fit the width; negative or too
// large -> OverflowError.
bool u32(PyObject* object, const char* param, std::uint32_t& out);
bool u64(PyObject* object, const char* param, std::uint64_t& out);
// Anything float() of a number accepts (not str), rounded to 32 bits.
bool f32(PyObject* object, const char* param, float& out);

// An instance of T's class; TypeError "'int' object is not an instance of
// 'Config'" otherwise.
bool instance_check(PyObject* object, PyTypeObject* type, const char* param);
template <class T>
bool instance(PyObject* object, const char* param, T*& out) {
  if (!instance_check(object, ClassOf<T>::type, param)) return false;
  out = &unbox<T>(object);
  return true;
}
// As instance(), but None (or a missing argument) gives nullptr.
template <class T>
bool optional_instance(PyObject* object, const char* param, T*& out) {
  if (object == nullptr || object == Py_None) {
    out = nullptr;
    return true;
  }
  return instance<T>(object, param, out);
}

}  // namespace arg

// Reads positional and keyword arguments by name into `slots` (borrowed
// references; nullptr for an omitted optional one).  `names` is a
// nullptr-terminated list; `required` how many leading ones must be given;
// `function` names the callable in messages.
bool parse_args(PyObject* args, PyObject* kwargs, const char* function,
                const char* const* names, int required, PyObject** slots);
// As above, with only the first `positional` names accepted by position:
// the rest are keyword-only.
bool parse_args(PyObject* args, PyObject* kwargs, const char* function,
                const char* const* names, int required, int positional, PyObject** slots);

// The arguments of a METH_FASTCALL | METH_KEYWORDS function: no tuple or
// dict is made for a call, which matters for functions called once per
// short text.
struct FastArgs {
  PyObject* const* args;  // the positional values, then the keyword values
  Py_ssize_t nargs;       // positional values
  PyObject* kwnames;      // a tuple of the keywords' names, or nullptr
};
// parse_args() for them, with the same messages.
bool parse_args(const FastArgs& args, const char* function, const char* const* names,
                int required, int positional, PyObject** slots);

}  // namespace veltrane::py
