/*
 * Builds the text shown to people for an Error by prefixing its message according to its kind.
 */
#include "error/error.h"

namespace veltrane {

std::string Error::display() const {
  switch (kind_) {
    case Kind::Invariant:
      return "span map invariant violated at segment " + std::to_string(segment_) + ": " +
             message_;
    case Kind::CoordinateMismatch:
      return "span map coordinate mismatch: " + message_;
    case Kind::RestoreToken:
      return "restore token error: " + message_;
    case Kind::TextTooLong:
      return message_;
  }
  // Reached only for a kind outside the four enumerators.
  return message_;
}

}  // namespace veltrane
