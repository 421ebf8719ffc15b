// JSON form of EntityKind.
//
// A kind is written as a JSON string holding its lower-case name.  It is
// read (only by the restore map reader) either from such a string or from
// the one-member object {"<name>":null}, the general JSON form of an
// enumeration value.  Reading is event driven: the caller parses with a
// SAX parser and hands the events of one value to EntityKindReader.
#pragma once

#include <string>
#include <string_view>

#include "detect/entity.h"
#include "span/span_json.h"

namespace veltrane {

// The JSON string "<name>", e.g. "credit_card".
Json to_json_value(EntityKind kind);

// "`resident`, `foreigner_registration`, ..., `passport`": the ten names in
// ordinal order, each in backticks, as listed by the unknown-name error.
std::string quoted_entity_name_list();

// Reads one EntityKind from the SAX events of one JSON value.
//
// Feed the events of the value in order; each call returns NeedMore while
// the value is incomplete, Done once the kind is known and complete, or
// Failed with error() describing the problem.  After Done or Failed no
// further events may be fed.  Accepted forms:
//   "phone"          a string holding one of the ten lower-case names
//   {"phone":null}   a one-member object whose value is null
class EntityKindReader {
 public:
  enum class Step { NeedMore, Done, Failed };

  Step on_string(std::string_view value);
  Step on_start_object();
  Step on_key(std::string_view key);
  Step on_null();
  Step on_end_object();
  // Any other event (number, boolean, array start, array end).
  // `unexpected` names what was found, e.g. "integer `5`" or "sequence".
  Step on_other(std::string_view unexpected);

  // Valid after Done.
  EntityKind kind() const { return kind_; }
  // Valid after Failed: the description without a position, e.g.
  // "invalid type: integer `5`, expected variant identifier".
  const std::string& error() const { return error_; }

 private:
  // Where in the accepted forms the reader stands.
  enum class State { Value, ObjectKey, ObjectValue, ObjectEnd, Finished };

  Step fail(std::string message);
  Step accept_name(std::string_view name, State next);

  State state_ = State::Value;
  EntityKind kind_ = EntityKind::Resident;
  std::string error_;
};

}  // namespace veltrane
