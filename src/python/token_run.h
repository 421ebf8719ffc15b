// A token numbering that lives from call to call: the command masks a
// corpus chunk by chunk and batch by batch, and a map copied into each
// call would make the run quadratic in the number of values it holds.
//
// Internal to the extension.  Each call that numbers into a run, or reads
// it, holds it busy (with the interpreter lock) so that two calls never
// touch one run at once; a call that finds it busy raises RuntimeError.
#pragma once

#include "python/binding.h"

#include "mask/token_numbering.h"

namespace veltrane::py {

struct TokenRun {
  TokenNumbering tokens;
  bool busy = false;
};

// Holds a value busy (its `busy` flag set) for as long as the guard lives;
// it holds nothing when given nullptr.
template <class T>
class Busy {
 public:
  explicit Busy(T* value) : value_(value) {}
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  ~Busy() {
    if (value_ != nullptr) value_->busy = false;
  }
  T* get() const { return value_; }

 private:
  T* value_;
};

// The run argument `object`, marked busy (nullptr with the error set when
// it is not a run or is busy).
TokenRun* take_run(PyObject* object, const char* param);

bool add_token_run_class();  // the class is not exported

}  // namespace veltrane::py
