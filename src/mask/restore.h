// RestoreMap: numbered tokens and the source text each replaced.
//
// The map holds every tokenized value in clear text: it is personal data
// and must be stored apart from the masked text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "detect/entity.h"
#include "error/error.h"

namespace veltrane {

struct RestoreEntry {
  std::string token;     // exact text written into the masked text
  std::string original;  // the source text it replaced
  EntityKind entity;
  bool operator==(const RestoreEntry&) const = default;
};

class RestoreMap {
 public:
  RestoreMap() = default;
  RestoreMap(std::string prefix, std::vector<RestoreEntry> entries)
      : prefix_(std::move(prefix)), entries_(std::move(entries)) {}

  // An empty map whose opening sequence "[[" + prefix + ":" does not occur
  // in `text`: PII, then PII0, PII1, ...
  static RestoreMap for_text(std::string_view text);

  // Appends an entry and returns its token "[[" + prefix + ":" + n + "]]".
  const std::string& push(EntityKind entity, std::string_view original);

  const std::string& prefix() const { return prefix_; }
  const std::vector<RestoreEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  bool operator==(const RestoreMap&) const = default;

 private:
  std::string prefix_ = "PII";
  std::vector<RestoreEntry> entries_;
};

// Replaces every token of `map`'s prefix in `masked` by its original; the
// first bad token fails the whole call (Error::RestoreToken).
Result<std::string> unmask(std::string_view masked, const RestoreMap& map);

// Compact JSON: {"prefix":...,"entries":[{"token":...,"original":...,"entity":...}]}.
Result<std::string, JsonError> to_json(const RestoreMap& map);

// Reads a map written by to_json (also the array forms).  The error is the
// reader's description with its position (" at line L column C"), without
// the caller-facing prefix.
Result<RestoreMap, std::string> restore_map_from_json(std::string_view text);

}  // namespace veltrane
