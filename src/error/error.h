// The one error type of the core, and the Result value that carries it.
//
// The core never throws for a failure it can describe: every fallible
// operation returns Result<T> (or Status) and the Python layer alone turns
// an Error into an exception.  A C++ exception escaping the core means a
// broken precondition (see precondition.h), never an input error.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace veltrane {

class Error {
 public:
  enum class Kind : unsigned char { Invariant, CoordinateMismatch, RestoreToken, TextTooLong };

  // A span map failed validation at segment `segment`.
  static Error invariant(std::size_t segment, std::string message) {
    return Error(Kind::Invariant, segment, std::move(message));
  }
  // Two span maps (or a map and a text) do not share a coordinate system.
  static Error coordinate_mismatch(std::string message) {
    return Error(Kind::CoordinateMismatch, 0, std::move(message));
  }
  // A masked text holds a token that the restore map cannot resolve.
  static Error restore_token(std::string message) {
    return Error(Kind::RestoreToken, 0, std::move(message));
  }

  // A text would grow past what 32-bit offsets can address; `message`
  // names the size and the limit.
  static Error text_too_long(std::string message) {
    return Error(Kind::TextTooLong, 0, std::move(message));
  }

  Kind kind() const { return kind_; }
  std::size_t segment() const { return segment_; }
  const std::string& message() const { return message_; }

  // The text shown to people, e.g.
  // "span map invariant violated at segment 2: reversed byte range".
  std::string display() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, std::size_t segment, std::string message)
      : kind_(kind), segment_(segment), message_(std::move(message)) {}

  Kind kind_;
  std::size_t segment_;  // meaningful for Invariant only
  std::string message_;
};

// The message of a JSON writer failure (the Python layer raises it as
// RuntimeError).  A type of its own so that Result<std::string, JsonError>
// cannot mix up a text and a failure.
struct JsonError {
  std::string message;
};

// Either a value or a failure description.  E is Error for core failures
// and JsonError for JSON writer failures.  T and E must differ.
template <class T, class E = Error>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// Success carries nothing.
struct Ok {};
using Status = Result<Ok>;

}  // namespace veltrane
