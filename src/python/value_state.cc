/*
 * Serializes the extension's value classes to a compact byte state for pickling, and rebuilds them
 * from it. encode_state runs a StateWriter through a per-type save. For plain records that save is
 * the shared fields() list; SpanMap, Policy, PolicySet, RestoreMap, MaskResult and Normalized have
 * hand-written save and load pairs. reduce_to_state pairs the bytes with the module's _from_state
 * function for pickle. On unpickling, from_state finds the class by its state_name, and
 * decode_and_wrap loads into a blank value through a StateReader whose first malformed field fails
 * the whole read. Writer and reader must visit fields in the same order, after the leading format
 * byte.
 */
#include "python/value_state.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "detect/detect.h"
#include "mask/mask.h"
#include "normalize/normalize.h"
#include "python/mask_classes.h"
#include "python/span_classes.h"
#include "span/rule_pool.h"
#include "span/span_map.h"
#include "span/utf8.h"

namespace veltrane::py {

// The name each class is pickled under: its name in the module.
template <>
const char* state_name<Span>() {
  return "Span";
}
template <>
const char* state_name<NormalizationCost>() {
  return "NormalizationCost";
}
template <>
const char* state_name<Segment>() {
  return "Segment";
}
template <>
const char* state_name<SourceSpan>() {
  return "SourceSpan";
}
template <>
const char* state_name<SpanMap>() {
  return "SpanMap";
}
template <>
const char* state_name<Config>() {
  return "Config";
}
template <>
const char* state_name<Normalized>() {
  return "Normalized";
}
template <>
const char* state_name<ContextHit>() {
  return "ContextHit";
}
template <>
const char* state_name<Evidence>() {
  return "Evidence";
}
template <>
const char* state_name<Finding>() {
  return "Finding";
}
template <>
const char* state_name<Rejection>() {
  return "Rejection";
}
template <>
const char* state_name<Report>() {
  return "Report";
}
template <>
const char* state_name<Policy>() {
  return "Policy";
}
template <>
const char* state_name<PolicySet>() {
  return "PolicySet";
}
template <>
const char* state_name<RestoreEntry>() {
  return "RestoreEntry";
}
template <>
const char* state_name<RestoreMap>() {
  return "RestoreMap";
}
template <>
const char* state_name<MaskResult>() {
  // from_state finds a class by exactly these strings, so renaming an entry leaves existing states
  // of that class unloadable.
  return "MaskOutput";
}

namespace {

// Bumped whenever a field is added, removed or reordered.
constexpr std::uint8_t kFormat = 1;

// ---------------------------------------------------------------- writer

class StateWriter {
 public:
  // Every state starts with the format byte, and StateReader rejects any other value there.
  StateWriter() { out_.push_back(static_cast<char>(kFormat)); }
  // Rvalue-qualified: the buffer is moved out, so the writer is spent afterwards.
  std::string take() && { return std::move(out_); }

  void field(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  // A bool is one byte, 0 or 1; the reader rejects any other byte.
  void field(bool value) { field(std::uint8_t{value}); }
  // Integers go out least significant byte first, e.g. uint16 0x0102 becomes bytes 0x02, 0x01.
  void field(std::uint16_t value) { little_endian(value, 2); }
  void field(std::uint32_t value) { little_endian(value, 4); }
  void field(std::uint64_t value) { little_endian(value, 8); }
  void field(char32_t value) { little_endian(value, 4); }
  // The float's bit pattern is copied into a uint32, so the value reads back bit for bit.
  void field(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    field(bits);
  }
  // An 8-byte length comes before the bytes, e.g. "ab" becomes 02 00 00 00 00 00 00 00 then 'a'
  // 'b'.
  void field(std::string_view bytes) {
    field(std::uint64_t{bytes.size()});
    out_.append(bytes);
  }
  void field(const std::string& text) { field(std::string_view(text)); }
  // The enum's value is written as one byte; the count is unused here and serves only the reader's
  // range check.
  template <class E>
    requires std::is_enum_v<E>
  void enumeration(E value, std::size_t) {
    field(static_cast<std::uint8_t>(value));
  }
  // Rule, cue and reason names: written as text.
  void name(std::string_view value) { field(value); }
  // Encoded the same way as text; only the reader differs, skipping the UTF-8 check.
  void bytes(const std::string& value) { field(std::string_view(value)); }

  // Writes the item count, then each item through `each`.
  template <class Items, class Each>
  void list(const Items& items, Each&& each) {
    field(std::uint64_t{items.size()});
    for (const auto& item : items) each(const_cast<typename Items::value_type&>(item));
  }

 private:
  void little_endian(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

// ---------------------------------------------------------------- reader

// Reads what StateWriter wrote.  The first malformed field makes the reader
// failed for good; every later read gives zeros, and the caller checks
// ok() once at the end.
class StateReader {
 public:
  // An empty state fails at once, because the format byte cannot be read.
  explicit StateReader(std::string_view state) : in_(state) {
    std::uint8_t format = 0;
    field(format);
    if (format != kFormat) ok_ = false;
  }
  bool ok() const { return ok_; }
  // Trailing bytes after the last field also count as failure, so a state must be consumed
  // exactly.
  bool finished() const { return ok_ && in_.empty(); }
  void fail() { ok_ = false; }

  void field(std::uint8_t& value) { value = static_cast<std::uint8_t>(little_endian(1)); }
  void field(bool& value) {
    const std::uint64_t raw = little_endian(1);
    // A byte of 2 or more fails the read instead of being read as true.
    if (raw > 1) ok_ = false;
    value = raw == 1;
  }
  void field(std::uint16_t& value) { value = static_cast<std::uint16_t>(little_endian(2)); }
  void field(std::uint32_t& value) { value = static_cast<std::uint32_t>(little_endian(4)); }
  void field(std::uint64_t& value) { value = little_endian(8); }
  void field(char32_t& value) {
    value = static_cast<char32_t>(little_endian(4));
    // Values above U+10FFFF and surrogates (U+D800 to U+DFFF) are not code points and fail the
    // read.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) ok_ = false;
  }
  void field(float& value) {
    const auto bits = static_cast<std::uint32_t>(little_endian(4));
    std::memcpy(&value, &bits, sizeof value);
  }
  // A text: valid UTF-8.
  void field(std::string& value) {
    // The value is still assigned when the UTF-8 check fails; the failed reader makes the caller
    // drop it.
    value = std::string(raw_bytes());
    if (!utf8::is_valid(value)) ok_ = false;
  }
  template <class E>
    requires std::is_enum_v<E>
  void enumeration(E& value, std::size_t count) {
    std::uint8_t raw = 0;
    field(raw);
    // Example: with count 4, a raw byte of 4 fails the read and the value becomes E{}.
    if (raw >= count) ok_ = false;
    value = ok_ ? static_cast<E>(raw) : E{};
  }
  // A name lives for the process: it is interned.
  void name(std::string_view& value) {
    const std::string_view text = raw_bytes();
    // raw_bytes returns a view into the state buffer, which is gone after the call; interning
    // gives a view that outlives it. Failed or invalid input yields an empty view instead.
    value = ok_ && utf8::is_valid(text) ? intern_rule(text) : std::string_view();
    if (!utf8::is_valid(text)) ok_ = false;
  }
  // Raw bytes (a hash key): any content.
  void bytes(std::string& value) { value = std::string(raw_bytes()); }

  template <class Items, class Each>
  void list(Items& items, Each&& each) {
    std::uint64_t count = 0;
    field(count);
    // Every item takes at least one byte: a count beyond the rest of the
    // state is malformed, and must not reserve memory for it.
    if (count > in_.size()) ok_ = false;
    if (!ok_) return;
    // Resizes only after the count check, so a count of 5 with 3 bytes left fails without
    // allocating.
    items.resize(static_cast<std::size_t>(count));
    for (auto& item : items) each(item);
  }

 private:
  // After a failure, or on short input, this returns 0 and consumes nothing, which keeps later
  // reads failing.
  std::uint64_t little_endian(int width) {
    if (!ok_ || in_.size() < static_cast<std::size_t>(width)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      value |= std::uint64_t{static_cast<unsigned char>(in_[i])} << (8 * i);
    }
    in_.remove_prefix(static_cast<std::size_t>(width));
    return value;
  }
  std::string_view raw_bytes() {
    std::uint64_t size = 0;
    field(size);
    // Example: a length of 10 with only 4 bytes left fails the read.
    if (!ok_ || size > in_.size()) {
      ok_ = false;
      return {};
    }
    // This is a view, not a copy; field() copies it and name() interns it.
    const std::string_view bytes = in_.substr(0, static_cast<std::size_t>(size));
    in_.remove_prefix(static_cast<std::size_t>(size));
    return bytes;
  }

  std::string_view in_;
  bool ok_ = true;
};

// ---------------------------------------------------------------- plain records
//
// One function per record lists its fields once; the writer reads them and
// the reader fills them.  (The writer's overloads take the fields by value
// or const reference; the records are passed to it through const_cast only
// to share this one list.)

template <class A>
void fields(A& a, Span& span) {
  a.field(span.byte_start);
  a.field(span.byte_end);
  a.field(span.char_start);
  a.field(span.char_end);
}

template <class A>
void fields(A& a, NormalizationCost& cost) {
  a.field(cost.absorbed_whitespace);
  a.field(cost.absorbed_separators);
  a.field(cost.expanded_syllables);
  a.field(cost.replaced_chars);
}

template <class A>
void rule_list(A& a, RuleList& rules) {
  a.list(rules, [&](RuleName& rule) { a.name(rule); });
}

template <class A>
void fields(A& a, Segment& segment) {
  fields(a, segment.src);
  fields(a, segment.dst);
  // Segment kinds are read as one of 4 values.
  a.enumeration(segment.kind, 4);
  rule_list(a, segment.rules);
  fields(a, segment.cost);
}

template <class A>
void fields(A& a, SourceSpan& source) {
  fields(a, source.span);
  a.field(source.snapped);
  rule_list(a, source.rules);
  fields(a, source.cost);
}

template <class A>
void fields(A& a, ContextHit& hit) {
  a.name(hit.cue);
  a.field(hit.distance);
  a.field(hit.weight);
}

template <class A>
void fields(A& a, Evidence& evidence) {
  a.name(evidence.rule);
  // The checksum status is read as one of 3 values.
  a.enumeration(evidence.checksum.status, 3);
  a.name(evidence.checksum.reason);
  a.list(evidence.context_hits, [&](ContextHit& hit) { fields(a, hit); });
  rule_list(a, evidence.normalizations);
  fields(a, evidence.cost);
  a.field(evidence.snapped);
}

template <class A>
void fields(A& a, Finding& finding) {
  // The entity is bounded by kEntityCount; Rejection and RestoreEntry use the same bound.
  a.enumeration(finding.entity, kEntityCount);
  fields(a, finding.source);
  fields(a, finding.normalized);
  a.enumeration(finding.certainty, 3);
  a.field(finding.score);
  fields(a, finding.evidence);
}

template <class A>
void fields(A& a, Rejection& rejection) {
  a.enumeration(rejection.entity, kEntityCount);
  fields(a, rejection.source);
  a.enumeration(rejection.reason, 5);
  a.field(rejection.score);
}

template <class A>
void fields(A& a, Report& report) {
  a.list(report.findings, [&](Finding& finding) { fields(a, finding); });
  a.list(report.rejections, [&](Rejection& rejection) { fields(a, rejection); });
  a.field(report.normalized_text);
}

template <class A>
void fields(A& a, Config& config) {
  a.field(config.nfc);
  a.field(config.fold);
  a.field(config.hangul);
  a.field(config.lookalike);
  a.field(config.separator);
  a.field(config.numeral_min_digits_without_context);
  a.field(config.numeral_min_digits_with_context);
  a.field(config.numeral_context_gap);
  a.field(config.context_window);
  a.field(config.min_score);
  a.field(config.min_context);
  a.field(config.min_veto);
  // The weights have no count prefix, so writer and reader both depend on the same kWeightCount.
  for (std::size_t i = 0; i < kWeightCount; ++i) a.field(weight_slot(config.weights, i));
}

template <class A>
void fields(A& a, RestoreEntry& entry) {
  a.field(entry.token);
  a.field(entry.original);
  a.enumeration(entry.entity, kEntityCount);
}

// ---------------------------------------------------------------- classes with invariants
//
// These are rebuilt through their own constructors, so a state can only
// make a value that the API could have made.

void save(StateWriter& w, const SpanMap& map) {
  // Only the segments are stored; the end points and everything else come back through load and
  // validate.
  w.list(map.segments(), [&](Segment& segment) { fields(w, segment); });
}

void load(StateReader& r, SpanMap& map) {
  r.list(map.mutable_segments(), [&](Segment& segment) { fields(r, segment); });
  // The segments are filled in directly, so a table that validate() rejects must fail the read
  // here.
  if (r.ok() && !map.validate()) r.fail();
}

// The tag comes first, and it decides which parameters follow.
enum class PolicyKind : std::uint8_t { Redact, Partial, Hash, Tokenize };

void save(StateWriter& w, const Policy& policy) {
  // Whichever parameters accessor is non-null picks the kind; when none is, the policy is written
  // as Tokenize with no parameters.
  if (const Policy::Redact* redact = policy.redact_parameters()) {
    w.enumeration(PolicyKind::Redact, 4);
    w.enumeration(redact->style, 4);
    w.field(redact->fill);
    w.field(redact->text);
  } else if (const Policy::Partial* partial = policy.partial_parameters()) {
    w.enumeration(PolicyKind::Partial, 4);
    w.field(partial->keep_prefix);
    w.field(partial->keep_suffix);
    w.field(partial->fill);
  } else if (const Policy::Hash* hash = policy.hash_parameters()) {
    w.enumeration(PolicyKind::Hash, 4);
    w.bytes(hash->key);
    w.field(hash->length);
  } else {
    w.enumeration(PolicyKind::Tokenize, 4);
  }
}

Policy load_policy(StateReader& r) {
  PolicyKind kind{};
  r.enumeration(kind, 4);
  switch (kind) {
    case PolicyKind::Redact: {
      // All three Redact fields are read for every style, so Label and Code states stay aligned
      // even though their factories ignore fill and text.
      Policy::Redact redact;
      r.enumeration(redact.style, 4);
      r.field(redact.fill);
      r.field(redact.text);
      switch (redact.style) {
        case Policy::RedactStyle::Label: return Policy::redact_label();
        case Policy::RedactStyle::Code: return Policy::redact_code();
        case Policy::RedactStyle::Fill: return Policy::redact_fill(redact.fill);
        case Policy::RedactStyle::Fixed: return Policy::redact_fixed(std::move(redact.text));
      }
      break;
    }
    case PolicyKind::Partial: {
      Policy::Partial partial;
      r.field(partial.keep_prefix);
      r.field(partial.keep_suffix);
      r.field(partial.fill);
      return Policy::partial(partial.keep_prefix, partial.keep_suffix, partial.fill);
    }
    case PolicyKind::Hash: {
      Policy::Hash hash;
      r.bytes(hash.key);
      r.field(hash.length);
      return Policy::hash(std::move(hash.key), hash.length);
    }
    case PolicyKind::Tokenize: return Policy::tokenize();
  }
  // The placeholder is only returned alongside a failed reader, so decode_and_wrap discards it.
  r.fail();
  return Policy::redact_label();
}

void load(StateReader& r, Policy& policy) { policy = load_policy(r); }

void save(StateWriter& w, const PolicySet& set) {
  save(w, set.default_policy());
  w.field(std::uint64_t{set.overrides().size()});
  for (const auto& [entity, policy] : set.overrides()) {
    w.enumeration(entity, kEntityCount);
    save(w, policy);
  }
}

void load(StateReader& r, PolicySet& set) {
  // The default policy comes first, then a count and that many (entity, policy) pairs, each
  // applied through with().
  set = PolicySet(load_policy(r));
  std::uint64_t count = 0;
  r.field(count);
  // A large count cannot run long, because the loop ends as soon as the input runs out and the
  // reader fails.
  for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
    EntityKind entity{};
    r.enumeration(entity, kEntityCount);
    Policy policy = load_policy(r);
    set = std::move(set).with(entity, std::move(policy));
  }
}

void save(StateWriter& w, const RestoreMap& map) {
  // The prefix and entries come first, then a presence flag and, only when it is set, the
  // masked-text digest.
  w.field(map.prefix());
  w.list(map.entries(), [&](RestoreEntry& entry) { fields(w, entry); });
  w.field(map.masked_sha256().has_value());
  if (map.masked_sha256()) w.field(*map.masked_sha256());
}

void load(StateReader& r, RestoreMap& map) {
  std::string prefix;
  std::vector<RestoreEntry> entries;
  r.field(prefix);
  r.list(entries, [&](RestoreEntry& entry) { fields(r, entry); });
  bool has_digest = false;
  std::optional<std::string> digest;
  r.field(has_digest);
  if (has_digest) r.field(digest.emplace());
  // The map is rebuilt through its constructor, not filled in field by field.
  map = RestoreMap(std::move(prefix), std::move(entries), std::move(digest));
}

// A row of a batch run is written with its own map, as any other output.
void save(StateWriter& w, const MaskResult& result) {
  const MaskOutput& output = result.output;
  // The stored text is what masked_text() returns; load puts it into output.text.
  const std::string text = result.masked_text();
  w.field(text);
  w.list(output.applied, [&](Finding& finding) { fields(w, finding); });
  w.list(output.skipped, [&](Finding& finding) { fields(w, finding); });
  // A result without a restore map writes only the false flag.
  const std::optional<RestoreMap> restore = result.restore();
  w.field(restore.has_value());
  if (restore) save(w, *restore);
}

void load(StateReader& r, MaskResult& result) {
  MaskOutput& output = result.output;
  r.field(output.text);
  r.list(output.applied, [&](Finding& finding) { fields(r, finding); });
  r.list(output.skipped, [&](Finding& finding) { fields(r, finding); });
  bool has_restore = false;
  r.field(has_restore);
  if (has_restore) load(r, output.restore.emplace());
}

void save(StateWriter& w, const Normalized& normalized) {
  // The map goes through the SpanMap load, so the validate() check applies to it as well.
  w.field(normalized.text);
  save(w, normalized.map);
}

void load(StateReader& r, Normalized& normalized) {
  r.field(normalized.text);
  load(r, normalized.map);
}

// The plain records go through their field lists.
template <class T>
void save(StateWriter& w, const T& value) {
  // The writer only reads the fields; the const_cast just lets it share the reader's field list.
  fields(w, const_cast<T&>(value));
}
template <class T>
void load(StateReader& r, T& value) {
  fields(r, value);
}

// ---------------------------------------------------------------- the table

// The value a state is read into (Policy has no default).
template <class T>
T blank() {
  return T{};
}
template <>
Policy blank<Policy>() {
  // This placeholder is always replaced, either by load or by a rejection.
  return Policy::redact_label();
}

template <class T>
PyObject* decode_and_wrap(std::string_view state) {
  StateReader reader(state);
  T value = blank<T>();
  load(reader, value);
  // Example message: "not a valid pickled state of veltrane.Span".
  if (!reader.finished()) {
    return raise(PyExc_ValueError,
                 std::string("not a valid pickled state of veltrane.") + state_name<T>());
  }
  return wrap<T>(std::move(value));
}

struct StateClass {
  const char* name;
  PyObject* (*decode)(std::string_view state);
};

template <class... T>
std::array<StateClass, sizeof...(T)> state_classes() {
  // One entry per listed type, each pairing its state name with its decoder.
  return {StateClass{state_name<T>(), decode_and_wrap<T>}...};
}

PyObject* from_state(PyObject*, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    static const char* const names[] = {"name", "state", nullptr};
    PyObject* slots[2];
    if (!parse_args(args, kwargs, "_from_state", names, 2, slots)) return nullptr;
    std::string_view name;
    if (!arg::text(slots[0], "name", name)) return nullptr;
    char* data = nullptr;
    Py_ssize_t size = 0;
    // Only bytes objects are accepted; a bytearray or other buffer gets a TypeError.
    if (!PyBytes_Check(slots[1]) || PyBytes_AsStringAndSize(slots[1], &data, &size) < 0) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "state must be bytes");
      return nullptr;
    }
    // Function-local static, so the table is built once, on the first call.
    static const auto kClasses =
        state_classes<Span, NormalizationCost, Segment, SourceSpan, SpanMap, Config, Normalized,
                      ContextHit, Evidence, Finding, Rejection, Report, Policy, PolicySet,
                      RestoreEntry, RestoreMap, MaskResult>();
    // A linear search over the 17 names; the first equal name decodes the state.
    for (const StateClass& known : kClasses) {
      if (name == known.name) {
        return known.decode(std::string_view(data, static_cast<std::size_t>(size)));
      }
    }
    // An unknown name is a ValueError, and no decoding is tried.
    return raise(PyExc_ValueError, "no veltrane class " + quote(name) + " can be unpickled");
  });
}

}  // namespace

template <class T>
std::string encode_state(const T& value) {
  StateWriter writer;
  save(writer, value);
  return std::move(writer).take();
}

// The template is defined only in this file, so other files can encode only the types instantiated
// here.
template std::string encode_state(const Span&);
template std::string encode_state(const NormalizationCost&);
template std::string encode_state(const Segment&);
template std::string encode_state(const SourceSpan&);
template std::string encode_state(const SpanMap&);
template std::string encode_state(const Config&);
template std::string encode_state(const Normalized&);
template std::string encode_state(const ContextHit&);
template std::string encode_state(const Evidence&);
template std::string encode_state(const Finding&);
template std::string encode_state(const Rejection&);
template std::string encode_state(const Report&);
template std::string encode_state(const Policy&);
template std::string encode_state(const PolicySet&);
template std::string encode_state(const RestoreEntry&);
template std::string encode_state(const RestoreMap&);
template std::string encode_state(const MaskResult&);

// The veltrane module is imported on every call to fetch _from_state; an import or lookup failure
// returns nullptr with the error set.
PyObject* reduce_to_state(const char* name, const std::string& state) {
  Ref module = Ref::steal(PyImport_ImportModule("veltrane"));
  if (!module) return nullptr;
  Ref reconstructor = Ref::steal(PyObject_GetAttrString(module.get(), "_from_state"));
  if (!reconstructor) return nullptr;
  // Returns (callable, (name, state)), the pair that pickle's __reduce__ expects; "y#" makes the
  // state a bytes object, and "O" takes its own reference, so releasing the Ref afterwards leaves
  // the tuple's reference intact.
  return Py_BuildValue("(O(sy#))", reconstructor.get(), name, state.data(),
                       static_cast<Py_ssize_t>(state.size()));
}

// The name here must match the attribute that reduce_to_state looks up.
PyMethodDef kFromStateFunction = {
    "_from_state", as_method(from_state), METH_VARARGS | METH_KEYWORDS,
    "_from_state(name, state)\n--\n\n"
    "pickle 이 값을 되살릴 때 부르는 함수. 직접 쓸 일은 없다."};

}  // namespace veltrane::py
