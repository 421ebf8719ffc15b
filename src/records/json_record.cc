#include "records/json_record.h"

#include <simdjson.h>

#include <algorithm>
#include <utility>

namespace veltrane::records {

namespace od = simdjson::ondemand;
using simdjson::error_code;

FieldName::FieldName(std::string name_in) : name(std::move(name_in)) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    path.emplace_back(name.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

struct JsonRecordReader::Parser {
  od::parser parser;
  std::string padded;  // a copy of a line too close to the end of its buffer
};

namespace {

enum class NodeKind : unsigned char { Object, Array, String, Other };

// One value of the record, kept only when fields are to be looked up.
// Its strings are slots [slots_begin, slots_end) of the walk: a value's
// strings are contiguous in document order.
struct Node {
  int parent = -1;          // -1 for the top-level value
  NodeKind kind = NodeKind::Other;
  std::string_view key;     // its key in the parent object (unescaped), if any
  bool keyed = false;       // a member of an object (not an array element)
  std::size_t slots_begin = 0;
  std::size_t slots_end = 0;
};

// Walks a whole value, so that every part of the line is checked, and
// collects its strings (and, for field lookup, its values).
struct Walk {
  const char* base = nullptr;  // where the parsed bytes start
  bool keep_nodes = false;
  std::vector<Node> nodes;
  std::vector<StringSlot> slots;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view raw_token(od::value& value) { return value.raw_json_token(); }
std::string_view raw_token(od::document& document) {
  std::string_view token;
  if (document.raw_json_token().get(token)) return {};
  return token;
}

NodeKind kind_of(od::json_type type) {
  switch (type) {
    case od::json_type::object:
      return NodeKind::Object;
    case od::json_type::array:
      return NodeKind::Array;
    case od::json_type::string:
      return NodeKind::String;
    default:
      return NodeKind::Other;
  }
}

template <class Value>
error_code walk_value(Value& value, Walk& walk, int parent, std::string_view key, bool keyed) {
  od::json_type type;
  if (error_code error = value.type().get(type)) return error;
  int self = -1;
  if (walk.keep_nodes) {
    self = static_cast<int>(walk.nodes.size());
    walk.nodes.push_back(Node{parent, kind_of(type), key, keyed, walk.slots.size(), 0});
  }
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (error_code error = value.get_object().get(object)) return error;
      for (auto member : object) {
        od::field field;
        if (error_code error = std::move(member).get(field)) return error;
        std::string_view name;  // unescaped always, so that a bad escape in a key is caught
        if (error_code error = field.unescaped_key().get(name)) return error;
        od::value item = field.value();
        if (error_code error = walk_value(item, walk, self, name, true)) return error;
      }
      break;
    }
    case od::json_type::array: {
      od::array array;
      if (error_code error = value.get_array().get(array)) return error;
      for (auto element : array) {
        od::value item;
        if (error_code error = std::move(element).get(item)) return error;
        if (error_code error = walk_value(item, walk, self, {}, false)) return error;
      }
      break;
    }
    case od::json_type::string: {
      std::string_view token = raw_token(value);  // the token and the spaces after it
      std::string_view text;
      if (error_code error = value.get_string().get(text)) return error;
      while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
      StringSlot slot;
      slot.begin = static_cast<std::size_t>(token.data() - walk.base);
      slot.end = slot.begin + token.size();
      // An escape always takes more bytes than the character it stands for.
      slot.escaped = text.size() != token.size() - 2;
      if (slot.escaped) slot.unescaped.assign(text);
      walk.slots.push_back(std::move(slot));
      break;
    }
    case od::json_type::number: {
      od::number number;
      if (error_code error = value.get_number().get(number)) return error;
      break;
    }
    case od::json_type::boolean: {
      bool flag;
      if (error_code error = value.get_bool().get(flag)) return error;
      break;
    }
    case od::json_type::null: {
      bool null = false;
      if (error_code error = value.is_null().get(null)) return error;
      if (!null) return simdjson::N_ATOM_ERROR;
      break;
    }
  }
  if (walk.keep_nodes) walk.nodes[static_cast<std::size_t>(self)].slots_end = walk.slots.size();
  return simdjson::SUCCESS;
}

// The values a field names: a top-level key first, else its dotted path.
std::vector<int> values_of(const std::vector<Node>& nodes, const FieldName& field) {
  auto children_named = [&](const std::vector<int>& parents, std::string_view key) {
    std::vector<int> found;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      const Node& node = nodes[i];
      if (!node.keyed || node.key != key) continue;
      if (std::find(parents.begin(), parents.end(), node.parent) != parents.end()) {
        found.push_back(static_cast<int>(i));
      }
    }
    return found;
  };
  if (nodes.empty() || nodes[0].kind != NodeKind::Object) return {};
  std::vector<int> found = children_named({0}, field.name);
  if (!found.empty() || field.path.size() == 1) return found;
  found = {0};
  for (const std::string& part : field.path) {
    found = children_named(found, part);  // only object members carry keys
    if (found.empty()) break;
  }
  return found;
}

JsonRecord select(Walk& walk, std::span<const FieldName> fields) {
  JsonRecord record;
  if (fields.empty()) {
    record.slots = std::move(walk.slots);
    return record;
  }
  record.missing.assign(fields.size(), false);
  std::vector<char> taken(walk.slots.size(), 0);
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::vector<int> values = values_of(walk.nodes, fields[f]);
    if (values.empty()) {
      record.missing[f] = true;
      continue;
    }
    for (const int index : values) {
      const Node& node = walk.nodes[static_cast<std::size_t>(index)];
      for (std::size_t s = node.slots_begin; s < node.slots_end; ++s) {
        if (taken[s]) continue;
        taken[s] = 1;
        record.slots.push_back(std::move(walk.slots[s]));
      }
    }
  }
  return record;
}

}  // namespace

JsonRecordReader::JsonRecordReader() : parser_(std::make_unique<Parser>()) {}
JsonRecordReader::~JsonRecordReader() = default;

Result<JsonRecord, MalformedRecord> JsonRecordReader::read(std::string_view line,
                                                           std::size_t readable,
                                                           std::span<const FieldName> fields) {
  const char* bytes = line.data();
  std::size_t capacity = readable;
  if (readable < line.size() + simdjson::SIMDJSON_PADDING) {
    parser_->padded.assign(line);
    parser_->padded.resize(line.size() + simdjson::SIMDJSON_PADDING, ' ');
    bytes = parser_->padded.data();
    capacity = parser_->padded.size();
  }
  auto fail = [](error_code error) {
    return MalformedRecord{simdjson::error_message(error)};
  };
  od::document document;
  if (error_code error = parser_->parser.iterate(bytes, line.size(), capacity).get(document)) {
    return fail(error);
  }
  Walk walk;
  walk.base = bytes;
  walk.keep_nodes = !fields.empty();
  if (error_code error = walk_value(document, walk, -1, {}, false)) return fail(error);
  // A location left inside the line means more follows the value.
  if (!document.current_location().error()) return fail(simdjson::TRAILING_CONTENT);
  return select(walk, fields);
}

void append_json_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

void splice(std::string_view line, std::span<const Replacement> replacements, std::string& out) {
  std::size_t copied = 0;
  for (const Replacement& replacement : replacements) {
    out.append(line, copied, replacement.begin - copied);
    append_json_string(replacement.text, out);
    copied = replacement.end;
  }
  out.append(line, copied, line.size() - copied);
}

}  // namespace veltrane::records
