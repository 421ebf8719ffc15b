// Precondition breaches inside the core.
//
// Some core operations (slicing a text by byte offsets, above all) have
// preconditions that callers are expected to check first.  A breach is a
// bug, not an input error, so it is not reported as an Error value: the
// operation stops by throwing PreconditionBreach.  The Python layer catches
// it at the boundary of the call and raises veltrane.CorePanic, so the
// interpreter keeps running.
#pragma once

#include <stdexcept>
#include <string>

namespace veltrane {

class PreconditionBreach : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Stops the current call with `what` when `condition` does not hold.
inline void require(bool condition, const char* what) {
  if (!condition) throw PreconditionBreach(what);
}

}  // namespace veltrane
