/*
 * Bridges the native core and the CPython interpreter: it creates the module's two exception
 * classes on first use, turns core Errors and C++ exceptions into pending Python exceptions, and
 * formats values for messages as quoted strings and shortest float digits. The arg functions
 * convert Python arguments into native values (UTF-8 text views, byte strings, single characters,
 * bools, unsigned integers, floats); on failure each returns false with an exception set and a
 * note naming the parameter. parse_args maps positional and keyword arguments, from either a
 * tuple-and-dict call or the vectorcall layout, onto slots by name, so both conventions share the
 * checks in fill_slots. The functions that create or read Python objects need the interpreter
 * lock.
 */
#include "python/binding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "error/precondition.h"
#include "span/huge_pages.h"
#include "span/utf8.h"
#include "span/utf8_encode.h"

namespace veltrane::py {
namespace {

// Docstring of SpanMapError, handed to PyErr_NewExceptionWithDoc when span_map_error_type first
// creates the class.
constexpr const char* kSpanMapErrorDoc =
    "구간 정렬 테이블의 불변식이 깨졌거나 좌표계가 맞지 않는다.";

// Docstring of CorePanic, whose class core_panic_type derives directly from BaseException, so a
// plain `except Exception` does not catch it.
constexpr const char* kCorePanicDoc =
    "네이티브 코어가 스스로의 전제 조건을 어겼다.\n\n"
    "입력 오류가 아니라 이 모듈의 결함이다. 인터프리터는 계속 돌고 모듈도 "
    "계속 쓸 수 있다. 일반 `except Exception` 에 삼켜지지 않도록 "
    "`BaseException` 에서 바로 파생된다.";

// Class objects made once per process.  They are created under the
// interpreter lock, which serialises the first uses.
PyObject* g_span_map_error = nullptr;
// Each stays null until first requested; if creation fails it stays null, and the next request
// tries again.
PyObject* g_core_panic = nullptr;

PyObject* make_exception(const char* name, const char* doc, PyObject* base) {
  PyObject* type = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
  // PyErr_NewExceptionWithDoc normally sets an error when it fails; this fallback makes a null
  // return always carry a pending exception, so callers can simply return null.
  if (type == nullptr && !PyErr_Occurred()) {
    PyErr_SetString(PyExc_RuntimeError, "Failed to initialize new exception type.");
  }
  return type;
}

// Reads the type's __name__ for error messages, e.g. "int" for 3; any failure is cleared and gives
// "?", so building a message never leaves a second exception pending.
std::string type_name(PyObject* object) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)),
                                               "__name__"));
  if (!name) {
    PyErr_Clear();
    return "?";
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

// Adds the "while processing" note to the pending exception and reports failure: the common tail
// of every argument reader.
bool fail_with_note(const char* param) {
  add_note(param);
  return false;
}

bool type_error(const char* param, const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return fail_with_note(param);
}

// isprintable() of one code point, asked of the interpreter itself so the
// answer follows its Unicode tables exactly.
bool is_printable(char32_t cp) {
  // Printable ASCII answers at once, and the remaining points below 0xA0 (C0 controls, DEL, C1
  // controls) count as unprintable without asking the interpreter; only points from 0xA0 up cost a
  // str and a method call.
  if (cp >= 0x20 && cp < 0x7F) return true;
  if (cp < 0xA0) return false;
  Ref s = Ref::steal(PyUnicode_FromOrdinal(static_cast<int>(cp)));
  // A failure to build or query the str is cleared and the point treated as unprintable, so
  // quote() escapes it instead of failing.
  if (!s) {
    PyErr_Clear();
    return false;
  }
  Ref result = Ref::steal(PyObject_CallMethod(s.get(), "isprintable", nullptr));
  if (!result) {
    PyErr_Clear();
    return false;
  }
  return result.get() == Py_True;
}

}  // namespace

// The class is made on first use; a null return means creation failed with the error set, which
// callers check before raising.
PyObject* span_map_error_type() {
  if (g_span_map_error == nullptr) {
    g_span_map_error = make_exception("veltrane.SpanMapError", kSpanMapErrorDoc, PyExc_Exception);
  }
  return g_span_map_error;
}

PyObject* core_panic_type() {
  if (g_core_panic == nullptr) {
    g_core_panic = make_exception("veltrane.CorePanic", kCorePanicDoc, PyExc_BaseException);
  }
  return g_core_panic;
}

// Error::Kind::TextTooLong maps to ValueError and every other kind to SpanMapError; null is
// returned in all cases so a binding can return this call's result directly.
PyObject* raise_error(const Error& error) {
  // A text too long for 32-bit offsets is a bad argument, not a map fault.
  PyObject* type =
      error.kind() == Error::Kind::TextTooLong ? PyExc_ValueError : span_map_error_type();
  if (type == nullptr) return nullptr;
  std::string text = error.display();
  Ref message = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  // If the message str cannot be built, the error from building it stays pending instead.
  if (message) PyErr_SetObject(type, message.get());
  return nullptr;
}

// Sets `type` with `message` as a str and returns null; if the str cannot be made, that failure is
// what stays pending.
PyObject* raise(PyObject* type, const std::string& message) {
  Ref text = Ref::steal(
      PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

// Fetches the pending exception, normalizes it so `value` is an instance, calls its add_note
// method and restores it; with no exception pending it does nothing.
void add_note(const char* param) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    std::string note = std::string("while processing '") + param + "'";
    Ref result = Ref::steal(PyObject_CallMethod(value, "add_note", "s", note.c_str()));
    if (!result) PyErr_Clear();  // keep the original exception
  }
  // Restore takes over the references fetched above, so none is leaked or released twice.
  PyErr_Restore(type, value, traceback);
}

// A tp_new for types that Python code may not instantiate; the message names the type as
// module.qualname.
PyObject* not_constructible(PyTypeObject* type, PyObject*, PyObject*) {
  Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
  if (!module || !name) return nullptr;
  PyErr_Format(PyExc_TypeError, "cannot create '%U.%U' instances", module.get(), name.get());
  return nullptr;
}

// Must be called while a C++ exception is being handled: the bare throw rethrows it so it can be
// classified. bad_alloc becomes MemoryError, any std::exception becomes CorePanic with its what()
// text, and anything else CorePanic with a fixed message.
void set_exception_from_current() {
  // A second failure while converting the first one aborts the process
  // (noexcept on guard()).
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    PyObject* type = core_panic_type();
    if (type != nullptr) raise(type, failure.what());
  } catch (...) {
    PyObject* type = core_panic_type();
    if (type != nullptr) raise(type, "unknown failure inside the native core");
  }
}

PyObject* new_str(std::string_view utf8) {
  return PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
}

PyObject* new_bool(bool value) { return PyBool_FromLong(value ? 1 : 0); }

// Widening float to double is exact, so the Python float holds the same value.
PyObject* new_float(float value) { return PyFloat_FromDouble(static_cast<double>(value)); }

// A failed JSON encoding becomes RuntimeError carrying the encoder's message.
PyObject* json_text(const Result<std::string, JsonError>& json) {
  if (!json) return raise(PyExc_RuntimeError, json.error().message);
  return new_str(json.value());
}

// Slices `text` by a span's byte offsets after checking that the span lies within it and both ends
// are character starts; in "aé" (bytes 0..3) the span 1..2 fails, since byte 2 is a continuation
// byte.
PyObject* checked_slice(const Span& span, std::string_view text) {
  const std::uint32_t start = span.byte_start;
  const std::uint32_t end = span.byte_end;
  if (start > end || end > text.size()) {
    return raise(PyExc_ValueError, "span " + std::to_string(start) + ".." + std::to_string(end) +
                                       " is out of range for text of " +
                                       std::to_string(text.size()) + " bytes");
  }
  // An empty span at the start gives an empty str without the boundary checks.
  if (start == 0 && end == 0) return new_str({});
  auto on_boundary = [&](std::uint32_t offset) {
    // An offset equal to the text's length counts as a boundary, so a span may end at the end of
    // the text.
    return offset == text.size() || utf8::is_lead_byte(static_cast<unsigned char>(text[offset]));
  };
  if (!on_boundary(start) || !on_boundary(end)) {
    return raise(PyExc_ValueError, "span " + std::to_string(start) + ".." + std::to_string(end) +
                                       " does not fall on UTF-8 character boundaries");
  }
  return new_str(span.slice(text));
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 1;
    // decode reports in `length` how many bytes the point took; pos advances by that at the end of
    // the loop.
    char32_t cp = utf8::decode(text, pos, length);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (is_printable(cp)) {
          out.append(text.substr(pos, length));
        } else {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
          out += buffer;
        }
    }
    pos += length;
  }
  out.push_back('"');
  return out;
}

std::string shortest_float(float value) {
  // Non-finite values are answered first, since the rewriting below expects a mantissa and an
  // exponent.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  // The shortest digits come from the scientific form ("2.5e-08",
  // "1e+20"); they are then written out in positional notation.  Asking
  // for the fixed form directly would give the exact value of large floats
  // (100000002004087734272 for 1e20) instead of the shortest digits.
  char buffer[64];
  // Scientific to_chars with no precision yields the shortest digits that read back as the same
  // float.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  // The mantissa's digits without the point: "2.5e-08" gives digits "25" and exponent -8.
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  // The decimal point stands after `point` digits of `digits`.
  const int point = exponent + 1;
  // 2.5e-08: point is -7, so seven zeros follow "0." and then "25", giving 0.000000025.
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    const auto whole = static_cast<std::size_t>(point);
    out.append(digits, 0, whole);
    out.push_back('.');
    out.append(digits, whole, std::string::npos);
  }
  return out;
}

// Fixed notation with `decimals` digits after the point, rounded by snprintf from the value
// widened to double.
std::string fixed_float(float value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, static_cast<double>(value));
  return buffer;
}

// ---------------------------------------------------------------- arguments

namespace arg {

namespace {

// The UTF-8 of a str, checked against the longest text the core handles.
bool within_limit(const char* data, Py_ssize_t size, const char* param, std::string_view& out) {
  // A null pointer means the UTF-8 conversion already failed with its error set; only the note is
  // added.
  if (data == nullptr) return fail_with_note(param);
  // Core offsets are 32-bit, so longer texts are refused here as ValueError before the core sees
  // them.
  if (size > kMaxTextBytes) {
    PyErr_Format(PyExc_ValueError,
                 "text of %zd bytes is too long; at most 4294967295 bytes are supported", size);
    return fail_with_note(param);
  }
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

bool expect_str(PyObject* object, const char* param) {
  // True for any str; otherwise raises TypeError naming the actual type and yields false.
  return PyUnicode_Check(object) || type_error(param, "expected str, got " + type_name(object));
}

}  // namespace

// Uses the UTF-8 form CPython caches inside the str, so the view stays valid only while the str
// lives; a str holding a lone surrogate fails here with UnicodeEncodeError.
bool text(PyObject* object, const char* param, std::string_view& out) {
  if (!expect_str(object, param)) return false;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
  return within_limit(utf8, size, param, out);
}

namespace {

// Encodes code points [start, start + count) of the str `object`, of
// `length` code points, into `out`, which has room for
// utf8::encode_capacity(count) bytes, by way of `chars` (room for `count`):
// the code points are copied out first (a widening copy, far cheaper than
// CPython's encoder) and encoded by the library's own encoder.  Returns the
// byte count, or -1 with the error set; a lone surrogate raises CPython's
// own UnicodeEncodeError, with its position in the whole text.
Py_ssize_t encode_piece(PyObject* object, Py_ssize_t length, Py_ssize_t start, Py_ssize_t count,
                        char32_t* chars, char* out) {
  // The whole text is borrowed to avoid a copy; otherwise a substring of `count` code points is
  // made.
  Ref piece = start == 0 && count == length
                  ? Ref::borrow(object)
                  : Ref::steal(PyUnicode_Substring(object, start, start + count));
  // With copy_null 0, PyUnicode_AsUCS4 writes exactly `count` points, which is the room `chars`
  // has.
  if (!piece ||
      PyUnicode_AsUCS4(piece.get(), reinterpret_cast<Py_UCS4*>(chars), count, 0) == nullptr) {
    return -1;
  }
  const std::size_t size =
      utf8::encode(std::span<const char32_t>(chars, static_cast<std::size_t>(count)), out);
  // kNotEncodable comes back for points with no UTF-8 form, such as lone surrogates.
  if (size != utf8::kNotEncodable) return static_cast<Py_ssize_t>(size);
  // Encoding the whole str through CPython raises its own UnicodeEncodeError with the position in
  // the whole text; should that unexpectedly succeed, a SystemError is set so that -1 always
  // carries an error.
  Ref bytes = Ref::steal(PyUnicode_AsUTF8String(object));
  if (bytes) PyErr_SetString(PyExc_SystemError, "a str that has no UTF-8 form was encoded");
  return -1;
}

// short_text() once the str and its length are known.
bool encode_short(PyObject* object, Py_ssize_t length, const char* param, char* buffer,
                  std::string_view& out) {
  // A stack array is enough: callers pass only strs shorter than kShortChars.
  char32_t chars[CallText::kShortChars];
  const Py_ssize_t size = encode_piece(object, length, 0, length, chars, buffer);
  if (size < 0) return fail_with_note(param);
  out = std::string_view(buffer, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

// Chooses a path by length: short strs are encoded into storage's fixed buffer, ASCII strs are
// read in place, others are encoded piecewise into storage.long_; the view points into storage or
// the str, so both must outlive it.
bool text(PyObject* object, const char* param, std::string_view& out, CallText& storage) {
  if (!expect_str(object, param)) return false;
  const Py_ssize_t length = PyUnicode_GetLength(object);
  if (length < 0) return fail_with_note(param);
  if (length < CallText::kShortChars) {
    return encode_short(object, length, param, storage.short_, out);
  }
  // An ASCII str is its own UTF-8, which CPython hands out in place, with
  // nothing attached (str.isascii() reads a flag).
  Ref ascii = Ref::steal(PyObject_CallMethod(object, "isascii", nullptr));
  if (!ascii) return fail_with_note(param);
  // The single-buffer overload also applies the byte limit.
  if (ascii.get() == Py_True) return text(object, param, out);
  // Any other is encoded a piece at a time, through a buffer that stays in
  // the cache, into a string the call owns, made with room for three bytes
  // a character (every character of the Basic Multilingual Plane fits; a
  // text with many beyond it grows the string).  Room not written is never
  // touched, so it costs no memory.
  constexpr Py_ssize_t kPieceChars = 16384;
  std::string& owned = storage.long_;
  owned.clear();
  // Three bytes a character: 100000 characters reserve 300000 bytes.
  owned.reserve(3 * static_cast<std::size_t>(length));
  advise_huge_pages(owned.data(), owned.capacity());
  const std::unique_ptr<char32_t[]> chars(new char32_t[kPieceChars]);
  const std::unique_ptr<char[]> piece(new char[utf8::encode_capacity(kPieceChars)]);
  // Pieces of 16384 points, the last shorter: 40000 points go as 16384, 16384 and 7232.
  for (Py_ssize_t start = 0; start < length; start += kPieceChars) {
    const Py_ssize_t count = std::min(kPieceChars, length - start);
    const Py_ssize_t encoded = encode_piece(object, length, start, count, chars.get(), piece.get());
    if (encoded < 0) return fail_with_note(param);
    owned.append(piece.get(), static_cast<std::size_t>(encoded));
  }
  // The limit is checked only here, since the byte count is known only after encoding.
  return within_limit(owned.data(), static_cast<Py_ssize_t>(owned.size()), param, out);
}

// For callers that know the str is short: a longer one trips the require precondition instead of
// raising a Python error.
bool short_text(PyObject* object, const char* param, char* buffer, std::string_view& out) {
  if (!expect_str(object, param)) return false;
  const Py_ssize_t length = PyUnicode_GetLength(object);
  if (length < 0) return fail_with_note(param);
  require(length < CallText::kShortChars, "short_text on a long text");
  return encode_short(object, length, param, buffer, out);
}

// Accepts bytes, bytearray or any iterable of integers 0..255; str is refused first, since it is
// iterable too and would otherwise fail on its items with a less clear message.
bool byte_string(PyObject* object, const char* param, std::string& out) {
  if (PyUnicode_Check(object)) {
    return type_error(param, "expected bytes, bytearray or a sequence of integers 0..255, got str");
  }
  if (PyBytes_Check(object)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return fail_with_note(param);
    out.assign(data, static_cast<std::size_t>(size));
    return true;
  }
  if (PyByteArray_Check(object)) {
    out.assign(PyByteArray_AsString(object), static_cast<std::size_t>(PyByteArray_Size(object)));
    return true;
  }
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  // A non-iterable's own error is replaced by a TypeError naming the accepted types.
  if (!iterator) {
    PyErr_Clear();
    return type_error(param, "expected bytes, bytearray or a sequence of integers 0..255, got " +
                                 type_name(object));
  }
  out.clear();
  // PyIter_Next returns null both at the end and on an error; the check after the loop tells them
  // apart.
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    // PyNumber_Index accepts ints and objects with __index__ but refuses floats.
    Ref index = Ref::steal(PyNumber_Index(item.get()));
    if (!index) return fail_with_note(param);
    long value = PyLong_AsLong(index.get());
    if (value == -1 && PyErr_Occurred()) return fail_with_note(param);
    if (value < 0 || value > 255) {
      PyErr_SetString(PyExc_ValueError, "byte must be in range(0, 256)");
      return fail_with_note(param);
    }
    out.push_back(static_cast<char>(value));
  }
  if (PyErr_Occurred()) return fail_with_note(param);
  return true;
}

// Exactly one code point, not a surrogate; lengths other than 1 raise ValueError.
bool one_char(PyObject* object, const char* param, char32_t& out) {
  if (!PyUnicode_Check(object)) {
    return type_error(param, "expected str, got " + type_name(object));
  }
  Py_ssize_t length = PyUnicode_GetLength(object);
  if (length < 0) return fail_with_note(param);
  if (length != 1) {
    PyErr_SetString(PyExc_ValueError, "expected a string of length 1");
    return fail_with_note(param);
  }
  Py_UCS4 cp = PyUnicode_ReadChar(object, 0);
  // -1 is also PyUnicode_ReadChar's error value, so only a pending exception marks a failure.
  if (cp == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return fail_with_note(param);
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    PyErr_SetString(PyExc_ValueError, "expected a character that is not a lone surrogate");
    return fail_with_note(param);
  }
  out = static_cast<char32_t>(cp);
  return true;
}

// Ints and None are refused; besides real bools, only numpy's bool_ or bool is accepted,
// recognized by its type's module and name without importing numpy.
bool boolean(PyObject* object, const char* param, bool& out) {
  if (PyBool_Check(object)) {
    out = object == Py_True;
    return true;
  }
  // NumPy's boolean scalar is accepted through its truth value.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
  // A missing attribute is cleared; a null Ref then simply fails the check below.
  PyErr_Clear();
  if (module && name && PyUnicode_Check(module.get()) && PyUnicode_Check(name.get()) &&
      PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
      (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
       PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0)) {
    int truth = PyObject_IsTrue(object);
    if (truth < 0) return fail_with_note(param);
    out = truth == 1;
    return true;
  }
  return type_error(param, "expected bool, got " + type_name(object));
}

// Goes through __index__, so ints, bools and int-like objects pass; negatives and values beyond 64
// bits raise OverflowError from the conversion.
bool u64(PyObject* object, const char* param, std::uint64_t& out) {
  Ref index = Ref::steal(PyNumber_Index(object));
  if (!index) return fail_with_note(param);
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // The all-ones value is also the error value, so only a pending exception marks a failure.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    return fail_with_note(param);
  }
  out = value;
  return true;
}

bool u32(PyObject* object, const char* param, std::uint32_t& out) {
  std::uint64_t wide = 0;
  if (!u64(object, param, wide)) return false;
  // 2**32 passes u64 but fails here with OverflowError.
  if (wide > 0xFFFFFFFFull) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return fail_with_note(param);
  }
  out = static_cast<std::uint32_t>(wide);
  return true;
}

bool f32(PyObject* object, const char* param, float& out) {
  // str, bytes and bytearray are refused up front with a TypeError; anything PyFloat_AsDouble
  // takes, through __float__ or __index__, is accepted.
  if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object)) {
    return type_error(param, "must be real number, not " + type_name(object));
  }
  double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return fail_with_note(param);
  // Rounds to the nearest 32-bit float; values beyond its range become
  // infinities, as a float32 store would make them.
  if (std::isfinite(value) && std::fabs(value) > 3.4028235677973366e38) {
    out = value > 0 ? INFINITY : -INFINITY;
  } else {
    out = static_cast<float>(value);
  }
  return true;
}

bool instance_check(PyObject* object, PyTypeObject* type, const char* param) {
  // PyObject_TypeCheck accepts subclasses; a null type always fails, naming "?" as the expected
  // type.
  if (type != nullptr && PyObject_TypeCheck(object, type)) return true;
  std::string expected = "?";
  if (type != nullptr) {
    Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
    if (name) {
      const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
      if (utf8 != nullptr) expected = utf8;
    }
    PyErr_Clear();
  }
  std::string message = "'";
  message += type_name(object);
  message += "' object is not an instance of '";
  message += expected;
  message += "'";
  return type_error(param, message);
}

}  // namespace arg

// `names` is null-terminated, and this form lets every parameter be given by position.
bool parse_args(PyObject* args, PyObject* kwargs, const char* function,
                const char* const* names, int required, PyObject** slots) {
  int count = 0;
  while (names[count] != nullptr) ++count;
  return parse_args(args, kwargs, function, names, required, count, slots);
}

namespace {

// The argument reading shared by both calling conventions: `given`
// positional values, then keyword values offered one by one through
// `next_keyword(key, value)` (false when there are no more).
template <class NextKeyword>
bool fill_slots(PyObject* const* positional_values, Py_ssize_t given, NextKeyword next_keyword,
                const char* function, const char* const* names, int required, int positional,
                PyObject** slots) {
  // Every slot is reset, so an optional parameter not given reads as null; `slots` needs room for
  // all names.
  int count = 0;
  while (names[count] != nullptr) ++count;
  for (int i = 0; i < count; ++i) slots[i] = nullptr;

  // With two positional of three parameters, three positional values report "f() takes at most 2
  // positional arguments (3 given)".
  if (given > positional) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %d %sargument%s (%zd given)", function,
                 positional, positional < count ? "positional " : "",
                 positional == 1 ? "" : "s", given);
    return false;
  }
  for (Py_ssize_t i = 0; i < given; ++i) slots[i] = positional_values[i];

  PyObject *key = nullptr, *value = nullptr;
  while (next_keyword(key, value)) {
    int found = -1;
    for (int i = 0; i < count; ++i) {
      // A non-str key never matches and is reported as an unexpected keyword argument.
      if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, names[i]) == 0) {
        found = i;
        break;
      }
    }
    if (found < 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function, key);
      return false;
    }
    // Catches a parameter given both by position and by keyword, as well as a repeated keyword.
    if (slots[found] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                   names[found]);
      return false;
    }
    slots[found] = value;
  }
  // Only the first `required` names are checked, so required parameters must come before the
  // optional ones.
  for (int i = 0; i < required; ++i) {
    if (slots[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %d)", function,
                   names[i], i + 1);
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_args(PyObject* args, PyObject* kwargs, const char* function,
                const char* const* names, int required, int positional, PyObject** slots) {
  // The tuple's items, read through the limited API; fill_slots() reads
  // them only when there are no more than `positional`.
  constexpr int kMostPositional = 16;
  // At most 16 items are copied; when more are given, fill_slots reports too many before reading
  // any, so uncopied entries are never read.
  require(positional <= kMostPositional, "parse_args: too many positional parameters");
  PyObject* items[kMostPositional];
  // A null args tuple counts as no positional values.
  const Py_ssize_t given = args ? PyTuple_Size(args) : 0;
  for (Py_ssize_t i = 0; i < std::min<Py_ssize_t>(given, kMostPositional); ++i) {
    items[i] = PyTuple_GetItem(args, i);
  }
  Py_ssize_t pos = 0;
  return fill_slots(
      items, given,
      [&](PyObject*& key, PyObject*& value) {
        return kwargs != nullptr && PyDict_Next(kwargs, &pos, &key, &value) != 0;
      },
      function, names, required, positional, slots);
}

bool parse_args(const FastArgs& args, const char* function, const char* const* names,
                int required, int positional, PyObject** slots) {
  // Vectorcall layout: the keyword values follow the positional ones in args, and kwnames lists
  // their names in the same order.
  const Py_ssize_t keywords = args.kwnames != nullptr ? PyTuple_Size(args.kwnames) : 0;
  Py_ssize_t next = 0;
  return fill_slots(
      args.args, args.nargs,
      [&](PyObject*& key, PyObject*& value) {
        if (next == keywords) return false;
        key = PyTuple_GetItem(args.kwnames, next);
        value = args.args[args.nargs + next];
        ++next;
        return true;
      },
      function, names, required, positional, slots);
}

}  // namespace veltrane::py
