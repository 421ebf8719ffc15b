// JSON form of the restore map.
//
// Writing goes through the shared Json value.  Reading is event driven: the
// JSON library's SAX parser reports values and the reader below checks them
// against the two accepted shapes of a map and of an entry, building the
// map as it goes.  The parser does not say where an event happened, so the
// text is fed through an iterator that records how far the parser has read;
// every failure is reported with the line and column reached.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "detect/entity_json.h"
#include "mask/restore.h"
#include "mask/sha256.h"
#include "span/utf8.h"

namespace veltrane {

Result<std::string, JsonError> to_json(const RestoreMap& map) {
  Json entries = Json::array();
  for (const RestoreEntry& entry : map.entries()) {
    Json item = Json::object();
    item["token"] = entry.token;
    item["original"] = entry.original;
    item["entity"] = to_json_value(entry.entity);
    entries.push_back(std::move(item));
  }
  Json value = Json::object();
  value["prefix"] = map.prefix();
  value["entries"] = std::move(entries);
  if (map.masked_sha256()) value["masked_sha256"] = *map.masked_sha256();
  return dump_compact(value);
}

namespace {

using SaxJson = nlohmann::json;

// How far the parser has read into the text.
struct ReadProgress {
  const char* begin = nullptr;
  const char* reached = nullptr;  // one past the last byte handed out
  bool past_end = false;          // the parser asked for a byte after the last
};

// A byte iterator that records its progress.  The library's iterator input
// reads by "compare with end, dereference, advance"; a comparison that
// finds the end means the parser wanted one byte more than the text has.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* position, ReadProgress* progress)
      : position_(position), progress_(progress) {}

  reference operator*() const { return *position_; }
  TrackingIterator& operator++() {
    ++position_;
    progress_->reached = position_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const {
    const bool same = position_ == other.position_;
    if (same) progress_->past_end = true;
    return same;
  }

 private:
  const char* position_;
  ReadProgress* progress_;
};

// " at line L column C" for byte offset `offset` of `text`: L counts lines
// from 1, C counts the characters between the last newline and the offset.
std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 0;
  for (std::size_t i = line_start; i < offset; ++i) {
    column += utf8::is_lead_byte(static_cast<unsigned char>(text[i]));
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A parser token name ("string literal", "'}'", ...) as this reader words
// it; `article` asks for "a string" rather than "string".
std::string token_wording(std::string_view name, bool article) {
  if (name == "string literal") return article ? "a string" : "string";
  if (name == "number literal") return article ? "a number" : "number";
  if (name == "true literal") return "`true`";
  if (name == "false literal") return "`false`";
  if (name == "null literal") return "`null`";
  if (name == "end of input") return "end of input";
  if (name == "'[', '{', or a literal") return "a value";
  if (name.size() == 3 && name.front() == '\'' && name.back() == '\'') {
    return "`" + std::string(name.substr(1, 1)) + "`";
  }
  return std::string(name);
}

// The syntax problem behind a parser error, in this reader's words.  The
// parser words its errors as "syntax error [while parsing CONTEXT] -
// DETAIL[; last read: 'TOKEN'][; expected TOKEN]"; DETAIL is either
// "unexpected TOKEN" or the lexer's description of a malformed token.  The
// quoted last-read text is never repeated: it may hold a partial character.
std::string describe_syntax_error(std::string_view library_message, std::string_view last_read) {
  const std::size_t dash = library_message.find(" - ");
  if (dash == std::string_view::npos) return "invalid JSON";
  std::string_view detail = library_message.substr(dash + 3);
  // A lexer description may itself say "; expected ...", so the quoted
  // last-read text is cut out first and the parser's expectation looked for
  // only after it.
  std::string_view tail = detail;
  const std::string last_read_part = "; last read: '" + std::string(last_read) + "'";
  if (const std::size_t at = detail.find(last_read_part); at != std::string_view::npos) {
    tail = detail.substr(at + last_read_part.size());
    detail = detail.substr(0, at);
  }
  constexpr std::string_view kExpected = "; expected ";
  std::string_view expected;
  if (const std::size_t at = tail.find(kExpected); at != std::string_view::npos) {
    expected = tail.substr(at + kExpected.size());
    if (tail.data() == detail.data()) detail = detail.substr(0, at);
  }

  if (starts_with(detail, "unexpected ")) {
    std::string wording = "unexpected " + token_wording(detail.substr(11), false);
    if (!expected.empty()) wording += ", expected " + token_wording(expected, true);
    return wording;
  }
  if (starts_with(detail, "invalid string: control character ")) {
    // "... U+000A (LF) must be escaped ..." -> "control character U+000A in string"
    const std::string_view code = detail.substr(34, 6);
    return "control character " + std::string(code) + " in string must be escaped";
  }
  if (starts_with(detail, "invalid string: ill-formed UTF-8")) return "invalid UTF-8 in string";
  if (starts_with(detail, "invalid string: missing closing quote")) return "unterminated string";
  if (starts_with(detail, "invalid string: forbidden character after backslash")) {
    return "invalid escape in string";
  }
  if (starts_with(detail, "invalid string: '\\u'")) {
    return "invalid unicode escape in string: \\u needs four hex digits";
  }
  if (starts_with(detail, "invalid string: surrogate")) {
    return "unpaired surrogate escape in string";
  }
  if (starts_with(detail, "invalid number; expected ")) {
    return "invalid number: expected " + std::string(detail.substr(25));
  }
  if (starts_with(detail, "invalid literal")) return "invalid literal";
  if (starts_with(detail, "invalid BOM")) return "invalid byte order mark";
  return "invalid JSON";
}

// "string \"...\"": a string value as error messages show it.
std::string describe_string(std::string_view value) {
  return "string " + SaxJson(utf8::excerpt(value))
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Where the next value goes.
enum class Slot { Map, Prefix, Entries, Digest, Entry, Token, Original, Entity, Ignored };

// An open container of the accepted shapes.  Ignored values are skipped
// by depth and get no frame.
enum class FrameKind { MapObject, MapArray, EntriesArray, EntryObject, EntryArray };

struct Frame {
  FrameKind kind;
  std::size_t elements = 0;        // array forms: values begun so far
  unsigned fields_seen = 0;        // object forms: bit i for field i
  Slot pending = Slot::Ignored;    // object forms: slot of the value after a key
};

// The digest is optional, object form only, and comes last (readers that
// predate it ignore it): the fields required of a map are the first
// kRequiredMapFields.
constexpr std::array<std::string_view, 3> kMapFields = {"prefix", "entries", "masked_sha256"};
constexpr std::size_t kRequiredMapFields = 2;
constexpr std::array<std::string_view, 3> kEntryFields = {"token", "original", "entity"};
constexpr std::array<Slot, 3> kMapFieldSlots = {Slot::Prefix, Slot::Entries, Slot::Digest};
constexpr std::array<Slot, 3> kEntryFieldSlots = {Slot::Token, Slot::Original, Slot::Entity};

std::string_view expectation(Slot slot) {
  switch (slot) {
    case Slot::Map: return "struct RestoreMap";
    case Slot::Entries: return "a sequence";
    case Slot::Entry: return "struct RestoreEntry";
    case Slot::Entity: return "variant identifier";
    default: return "a string";
  }
}

// The SAX handler.  Invariant: frames_ holds the open containers of the
// accepted shapes, outermost first; while ignore_depth_ > 0 every event
// belongs to an ignored value; while entity_ is engaged every event belongs
// to the entity value being read.
class RestoreMapReader {
 public:
  using number_integer_t = SaxJson::number_integer_t;
  using number_unsigned_t = SaxJson::number_unsigned_t;
  using number_float_t = SaxJson::number_float_t;
  using string_t = SaxJson::string_t;
  using binary_t = SaxJson::binary_t;

  RestoreMapReader(std::string_view text, const ReadProgress& progress)
      : text_(text), progress_(progress) {}

  bool null() { return scalar("null", std::nullopt); }
  bool boolean(bool value) {
    return scalar(value ? "boolean `true`" : "boolean `false`", std::nullopt);
  }
  bool number_integer(number_integer_t value) {
    return number("integer `" + std::to_string(value) + "`");
  }
  bool number_unsigned(number_unsigned_t value) {
    return number("integer `" + std::to_string(value) + "`");
  }
  bool number_float(number_float_t, const string_t& text) {
    return number("floating point `" + text + "`");
  }
  bool string(string_t& value) { return scalar({}, std::string_view(value)); }
  bool binary(binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return start_container(true); }
  bool start_array(std::size_t) { return start_container(false); }
  bool key(string_t& name);
  bool end_object() { return end_container(); }
  bool end_array() { return end_container(); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error);

  // After the parser returned: the map, or the description of the failure.
  Result<RestoreMap, std::string> finish(bool parsed);

 private:
  std::size_t offset() const {
    std::size_t at = static_cast<std::size_t>(progress_.reached - progress_.begin);
    // A number ends only when the parser sees the byte after it, which it
    // then reads again as the next token; it has not gone past the number.
    if (number_event_ && !progress_.past_end && at > 0) --at;
    return at;
  }
  bool fail(std::string description) {
    if (!error_) error_ = description + position_suffix(text_, offset());
    return false;
  }
  bool type_error(std::string_view found, Slot slot) {
    return fail("invalid type: " + std::string(found) + ", expected " +
                std::string(expectation(slot)));
  }

  bool number(const std::string& found) {
    number_event_ = true;
    const bool ok = scalar(found, std::nullopt);
    number_event_ = false;
    return ok;
  }
  // `found` names a non-string value for error messages; a string value
  // comes as `text` and is described only when it is wrong.
  bool scalar(std::string_view found, std::optional<std::string_view> text);
  bool start_container(bool object);
  bool end_container();
  Slot next_slot();
  bool entity_step(EntityKindReader::Step step);
  bool finish_entry(const Frame& frame);

  std::string_view text_;
  const ReadProgress& progress_;
  std::vector<Frame> frames_;
  std::size_t ignore_depth_ = 0;
  std::optional<EntityKindReader> entity_;
  bool number_event_ = false;
  bool root_started_ = false;
  bool root_complete_ = false;

  std::string prefix_;
  std::vector<RestoreEntry> entries_;
  std::optional<std::string> masked_sha256_;
  RestoreEntry entry_{{}, {}, EntityKind::Resident};
  std::optional<std::string> error_;
};

Slot RestoreMapReader::next_slot() {
  if (frames_.empty()) {
    if (root_started_) return Slot::Ignored;  // the parser rejects a second root
    root_started_ = true;
    return Slot::Map;
  }
  Frame& frame = frames_.back();
  switch (frame.kind) {
    case FrameKind::MapArray: {
      // The array form has no digest.
      const std::size_t index = frame.elements++;
      return index < kRequiredMapFields ? kMapFieldSlots[index] : Slot::Ignored;
    }
    case FrameKind::EntryArray: {
      const std::size_t index = frame.elements++;
      return index < kEntryFieldSlots.size() ? kEntryFieldSlots[index] : Slot::Ignored;
    }
    case FrameKind::EntriesArray:
      ++frame.elements;
      return Slot::Entry;
    case FrameKind::MapObject:
    case FrameKind::EntryObject: {
      const Slot slot = frame.pending;
      frame.pending = Slot::Ignored;
      return slot;
    }
  }
  return Slot::Ignored;
}

bool RestoreMapReader::entity_step(EntityKindReader::Step step) {
  switch (step) {
    case EntityKindReader::Step::NeedMore:
      return true;
    case EntityKindReader::Step::Done:
      entry_.entity = entity_->kind();
      entity_.reset();
      return true;
    case EntityKindReader::Step::Failed:
      return fail(entity_->error());
  }
  return true;
}

bool RestoreMapReader::scalar(std::string_view found, std::optional<std::string_view> text) {
  if (ignore_depth_ > 0) return true;
  const bool is_null = !text && found == "null";
  if (entity_) {
    if (text) return entity_step(entity_->on_string(*text));
    return entity_step(is_null ? entity_->on_null() : entity_->on_other(found));
  }
  const Slot slot = next_slot();
  switch (slot) {
    case Slot::Ignored:
      return true;
    case Slot::Digest:
      if (!text) return type_error(found, slot);
      if (!is_sha256_hex(*text)) {
        return fail("invalid masked_sha256 " + describe_string(*text) +
                    ", expected 64 lower-case hex digits");
      }
      masked_sha256_.emplace(*text);
      return true;
    case Slot::Prefix:
    case Slot::Token:
    case Slot::Original: {
      if (!text) return type_error(found, slot);
      std::string& target = slot == Slot::Prefix  ? prefix_
                            : slot == Slot::Token ? entry_.token
                                                  : entry_.original;
      target.assign(*text);
      return true;
    }
    case Slot::Entity:
      entity_.emplace();
      if (text) return entity_step(entity_->on_string(*text));
      return entity_step(is_null ? entity_->on_null() : entity_->on_other(found));
    default:
      return type_error(text ? describe_string(*text) : std::string(found), slot);
  }
}

bool RestoreMapReader::start_container(bool object) {
  if (ignore_depth_ > 0) {
    ++ignore_depth_;
    return true;
  }
  const std::string_view found = object ? "map" : "sequence";
  if (entity_) return entity_step(object ? entity_->on_start_object() : entity_->on_other(found));
  const Slot slot = next_slot();
  switch (slot) {
    case Slot::Ignored:
      ignore_depth_ = 1;
      return true;
    case Slot::Map:
      frames_.push_back(Frame{object ? FrameKind::MapObject : FrameKind::MapArray});
      return true;
    case Slot::Entries:
      if (object) return type_error(found, slot);
      frames_.push_back(Frame{FrameKind::EntriesArray});
      return true;
    case Slot::Entry:
      entry_ = RestoreEntry{{}, {}, EntityKind::Resident};
      frames_.push_back(Frame{object ? FrameKind::EntryObject : FrameKind::EntryArray});
      return true;
    case Slot::Entity:
      entity_.emplace();
      return entity_step(object ? entity_->on_start_object() : entity_->on_other(found));
    default:
      return type_error(found, slot);
  }
}

bool RestoreMapReader::key(string_t& name) {
  if (ignore_depth_ > 0) return true;
  if (entity_) return entity_step(entity_->on_key(name));
  Frame& frame = frames_.back();
  const bool map = frame.kind == FrameKind::MapObject;
  const std::size_t field_count = map ? kMapFields.size() : kEntryFields.size();
  for (std::size_t i = 0; i < field_count; ++i) {
    const std::string_view field = map ? kMapFields[i] : kEntryFields[i];
    if (name != field) continue;
    if (frame.fields_seen & (1u << i)) {
      return fail("duplicate field `" + std::string(field) + "`");
    }
    frame.fields_seen |= 1u << i;
    frame.pending = map ? kMapFieldSlots[i] : kEntryFieldSlots[i];
    return true;
  }
  frame.pending = Slot::Ignored;
  return true;
}

bool RestoreMapReader::finish_entry(const Frame& frame) {
  if (frame.kind == FrameKind::EntryArray) {
    if (frame.elements != kEntryFields.size()) {
      return fail("invalid length " + std::to_string(frame.elements) +
                  ", expected struct RestoreEntry with 3 elements");
    }
  } else {
    for (std::size_t i = 0; i < kEntryFields.size(); ++i) {
      if (!(frame.fields_seen & (1u << i))) {
        return fail("missing field `" + std::string(kEntryFields[i]) + "`");
      }
    }
  }
  entries_.push_back(std::move(entry_));
  return true;
}

bool RestoreMapReader::end_container() {
  if (ignore_depth_ > 0) {
    --ignore_depth_;
    return true;
  }
  if (entity_) return entity_step(entity_->on_end_object());
  const Frame frame = frames_.back();
  frames_.pop_back();
  switch (frame.kind) {
    case FrameKind::EntriesArray:
      return true;
    case FrameKind::EntryObject:
    case FrameKind::EntryArray:
      return finish_entry(frame);
    case FrameKind::MapArray:
      if (frame.elements != kRequiredMapFields) {
        return fail("invalid length " + std::to_string(frame.elements) +
                    ", expected struct RestoreMap with 2 elements");
      }
      break;
    case FrameKind::MapObject:
      for (std::size_t i = 0; i < kRequiredMapFields; ++i) {
        if (!(frame.fields_seen & (1u << i))) {
          return fail("missing field `" + std::string(kMapFields[i]) + "`");
        }
      }
      break;
  }
  root_complete_ = true;
  return true;
}

bool RestoreMapReader::parse_error(std::size_t position, const std::string& last_token,
                                   const nlohmann::detail::exception& error) {
  if (error_) return false;
  std::string description;
  if (root_complete_) {
    description = "trailing characters";
  } else if (position > 0 && position <= text_.size() && text_[position - 1] == '\0') {
    // The parser takes a NUL byte for the end of the input.
    description = "unexpected NUL character";
  } else {
    description = describe_syntax_error(error.what(), last_token);
  }
  error_ = description + position_suffix(text_, position);
  return false;
}

Result<RestoreMap, std::string> RestoreMapReader::finish(bool parsed) {
  if (error_) return *error_;
  if (parsed && !progress_.past_end) {
    // The parser stopped at a NUL byte and took it for the end of the
    // input; whatever follows the value is not whitespace.
    return "trailing characters" + position_suffix(text_, offset());
  }
  if (!parsed || !root_complete_) {
    return "invalid JSON" + position_suffix(text_, offset());
  }
  return RestoreMap(std::move(prefix_), std::move(entries_), std::move(masked_sha256_));
}

}  // namespace

Result<RestoreMap, std::string> restore_map_from_json(std::string_view text) {
  ReadProgress progress{text.data(), text.data(), false};
  RestoreMapReader reader(text, progress);
  const bool parsed = SaxJson::sax_parse(TrackingIterator(text.data(), &progress),
                                         TrackingIterator(text.data() + text.size(), &progress),
                                         &reader);
  return reader.finish(parsed);
}

}  // namespace veltrane
