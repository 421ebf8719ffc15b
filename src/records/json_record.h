// One record of a JSON Lines file: the string values a run works on,
// located in the line's own bytes, so that new values can be spliced back
// while every other byte of the line (numbers, key order, spacing,
// duplicate keys) stays as it was.
//
// Parsing is simdjson's (its On-Demand API walks the whole value, so a
// malformed line is refused, not half read); this file adds what a record
// needs on top: which strings the requested fields name, and the splice.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace veltrane::records {

// A field as a user names it: a key of the top-level object, or, when the
// object has no such key, a path of keys through nested objects
// ("user.email").  Naming an object or array means every string inside it.
struct FieldName {
  explicit FieldName(std::string name);

  std::string name;
  std::vector<std::string> path;  // `name` cut at its dots
};

// One string value of a line.  Invariant: line[begin, end) is its JSON
// token, both quotes included; the unescaped text is that token between
// the quotes when it holds no escape, else `unescaped`.  The text is
// valid UTF-8.
struct StringSlot {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool escaped = false;
  std::string unescaped;  // set only when `escaped`

  std::string_view text(std::string_view line) const {
    return escaped ? std::string_view(unescaped) : line.substr(begin + 1, end - begin - 2);
  }
};

// What a line yields: the strings to process, in processing order (the
// fields in the order given, each field's strings in document order; a
// string named by two fields comes once, at its first place; without
// fields every string of the value), and which fields the record lacks.
// Object keys are names, never text.
struct JsonRecord {
  std::vector<StringSlot> slots;
  std::vector<bool> missing;  // one per requested field
};

// Why a line is not a JSON value (the parser's own words).
struct MalformedRecord {
  std::string message;
};

// Reads lines one after another with one reusable parser.  Not shared
// between threads.
class JsonRecordReader {
 public:
  JsonRecordReader();
  ~JsonRecordReader();
  JsonRecordReader(const JsonRecordReader&) = delete;
  JsonRecordReader& operator=(const JsonRecordReader&) = delete;

  // Reads `line` (one JSON value, surrounded by any JSON whitespace) and
  // lists the strings of `fields` (every string when `fields` is empty).
  // `readable` is how many bytes from line.data() may be read (at least
  // line.size()): the parser reads a little past the value's end, and
  // copies the line first when fewer bytes follow it.
  Result<JsonRecord, MalformedRecord> read(std::string_view line, std::size_t readable,
                                           std::span<const FieldName> fields);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// Appends `text` (valid UTF-8) as a JSON string token: quotes around it,
// `"` and `\` escaped, control characters as \n, \t, ... or \u00XX,
// everything else (non-ASCII included) as it is.
void append_json_string(std::string_view text, std::string& out);

// A new text for the string token at line[begin, end).
struct Replacement {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text;
};

// Appends `line` to `out` with each replacement's token replaced by its
// text as a JSON string.  `replacements` are sorted by `begin` and do not
// overlap.
void splice(std::string_view line, std::span<const Replacement> replacements, std::string& out);

}  // namespace veltrane::records
