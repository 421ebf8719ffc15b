/*
 * Writes an EntityKind as its lower-case name and reads one back through a small state machine fed
 * SAX events. A bare string finishes at once, while an object must arrive as start, key, null, end
 * in that order. Every event checks state_, and each wrong event goes through fail(), which sets
 * Finished and keeps the message, so a reader serves one value only.
 */
#include "detect/entity_json.h"

#include <utility>

namespace veltrane {

Json to_json_value(EntityKind kind) { return Json(std::string(entity_name(kind))); }

std::string quoted_entity_name_list() {
  std::string list;
  for (const EntityKind kind : kAllEntities) {
    if (!list.empty()) list += ", ";
    list += '`';
    list += entity_name(kind);
    list += '`';
  }
  return list;
}

EntityKindReader::Step EntityKindReader::fail(std::string message) {
  state_ = State::Finished;
  error_ = std::move(message);
  return Step::Failed;
}

// Shared by the bare-string and object-key forms. The next state decides whether the kind is
// complete (Done) or an object still has to close (NeedMore). An unknown name such as "fax" fails
// with every accepted name listed.
EntityKindReader::Step EntityKindReader::accept_name(std::string_view name, State next) {
  const std::optional<EntityKind> kind = entity_from_code(name);
  if (!kind) {
    std::string message = "unknown variant `";
    message += name;
    message += "`, expected one of ";
    message += quoted_entity_name_list();
    return fail(std::move(message));
  }
  kind_ = *kind;
  state_ = next;
  return next == State::Finished ? Step::Done : Step::NeedMore;
}

EntityKindReader::Step EntityKindReader::on_string(std::string_view value) {
  switch (state_) {
    case State::Value:
      return accept_name(value, State::Finished);
    case State::ObjectValue: {
      // Parsed strings are valid UTF-8; "replace" only keeps dump from
      // throwing should one not be.
      const std::string quoted =
          Json(std::string(value)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
      // Quoting lets the message show what was found, e.g. invalid type: string "x", expected
      // null.
      return on_other("string " + quoted);
    }
    default:
      return on_other("string");
  }
}

EntityKindReader::Step EntityKindReader::on_start_object() {
  switch (state_) {
    case State::Value:
      state_ = State::ObjectKey;
      return Step::NeedMore;
    default:
      return on_other("map");
  }
}

EntityKindReader::Step EntityKindReader::on_key(std::string_view key) {
  switch (state_) {
    case State::ObjectKey:
      return accept_name(key, State::ObjectValue);
    case State::ObjectEnd:
      // A second member: the object must close right after the first one.
      return fail("invalid length, expected map with a single key");
    default:
      return on_other("map key");
  }
}

EntityKindReader::Step EntityKindReader::on_null() {
  switch (state_) {
    case State::ObjectValue:
      state_ = State::ObjectEnd;
      return Step::NeedMore;
    default:
      return on_other("null");
  }
}

EntityKindReader::Step EntityKindReader::on_end_object() {
  switch (state_) {
    case State::ObjectEnd:
      state_ = State::Finished;
      return Step::Done;
    // The object closed before any key: {} carries no name to read.
    case State::ObjectKey:
      return fail("invalid length 0, expected map with a single key");
    default:
      return on_other("end of map");
  }
}

EntityKindReader::Step EntityKindReader::on_other(std::string_view unexpected) {
  std::string message = "invalid type: ";
  message += unexpected;
  // The expectation named depends on where the reader stands, so the same event yields different
  // messages in different states.
  switch (state_) {
    case State::Value:
      message += ", expected variant identifier";
      break;
    case State::ObjectValue:
      message += ", expected null";
      break;
    default:
      // Events the parser cannot produce here (it checks JSON syntax
      // first); kept total so that a misuse is reported, not ignored.
      message += ", expected the end of a variant";
      break;
  }
  return fail(std::move(message));
}

}  // namespace veltrane
