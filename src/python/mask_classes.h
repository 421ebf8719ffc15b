// The classes of the masking API, registered by add_mask_classes in the
// module's attribute order: Policy, PolicySet, RestoreEntry, RestoreMap,
// MaskOutput.
#pragma once

#include "python/binding.h"

#include <string_view>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mask/mask.h"
#include "mask/restore.h"

namespace veltrane::py {

// What a MaskOutput instance holds.  A row of a batch that continued one
// restore map shares that run's final map instead of owning a copy of the
// map as it stood after the row (copies would cost quadratic memory over a
// batch); since a run only appends, that map is the first `run_entries`
// entries of the final one.  Invariant: run_map is set only when
// output.restore is empty.
//
// A single mask() call defers the digest of its map to the first read of
// the map (most callers read only the text), and keeps the caller's str so
// that the text can be rebuilt from slices of it rather than decoded again
// from UTF-8.  Invariant: `source`, when set, is an exact str whose UTF-8
// form is the text output was masked from.
//
// A long text masked from its str need not be written at all: the text
// is built from slices of the str and the replacements, which are then kept
// instead (`replacements` set, output.text and output.replaced empty), and
// the call never holds a masked copy beside the caller's text.
// Invariant: `replacements`, when set, has one made entry per finding of
// output.applied, and `source` is set.
struct MaskResult {
  MaskOutput output;
  std::shared_ptr<const RestoreMap> run_map;
  std::size_t run_entries = 0;
  bool digest_deferred = false;
  Ref source;
  std::optional<std::vector<std::optional<std::string>>> replacements;

  // The restore map of this output (nothing when it has none).
  std::optional<RestoreMap> restore() const;
  // The masked text as UTF-8: output.text, or written anew from `source`
  // (which needs the GIL, and fails only on memory).
  std::string masked_text() const;
  // The replacement of output.applied[k].
  std::string_view replacement(std::size_t k) const;
};

bool add_policy_classes(PyObject* module);   // Policy, PolicySet
bool add_restore_classes(PyObject* module);  // RestoreEntry, RestoreMap

// Raises the ValueError of a text that cannot be masked continuing
// `restore` (the output would hold the opening of the map's tokens apart
// from them); returns nullptr.
PyObject* raise_token_prefix_clash(const RestoreMap& restore);

}  // namespace veltrane::py
