// The pickle state of the value classes.
//
// A value pickles as (veltrane._from_state, (class name, state)), where the
// state is the bytes of encode_state(value): a format byte, then the
// value's fields in a fixed order, little-endian; floats by their 32-bit
// pattern (NaN and -0.0 come back unchanged), texts by length and bytes,
// rule, cue and reason names by their text (interned again when read).
// Nothing in it depends on the process that wrote it, so a state made in
// one process (or machine) is read by any other of the same format.
#pragma once

#include "python/binding.h"

namespace veltrane::py {

// veltrane._from_state(name, state): the reconstructor every pickled value
// names.  A state that is not a well-formed state of that class raises
// ValueError; nothing it holds reaches the core unchecked (enumerations in
// range, texts valid UTF-8, a span map that passes its validation).
extern PyMethodDef kFromStateFunction;

}  // namespace veltrane::py
