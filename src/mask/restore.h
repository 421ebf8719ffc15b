// RestoreMap: numbered tokens and the source text each replaced.
//
// The map holds every tokenized value in clear text: it is personal data
// and must be stored apart from the masked text.
#pragma once

#include <cstddef>
#include <optional>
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

// Invariant of a map made by for_text() and push(): entry i has the token
// token_for(prefix, i).  A map read from JSON may break it (an edited or
// damaged file); unmask() still reads such a map by position, and
// check() names the first entry that breaks it.
//
// masked_sha256, when present, is the lower-case hex SHA-256 of the UTF-8
// bytes of the whole masked text the map was made with (MaskOutput::text,
// tokens included, nothing else), so that a masked text can be recognised
// as the one the map belongs to.  Maps stored before it was recorded have
// none.
class RestoreMap {
 public:
  RestoreMap() = default;
  RestoreMap(std::string prefix, std::vector<RestoreEntry> entries,
             std::optional<std::string> masked_sha256 = std::nullopt)
      : prefix_(std::move(prefix)),
        entries_(std::move(entries)),
        masked_sha256_(std::move(masked_sha256)) {}

  // An empty map whose opening sequence "[[" + prefix + ":" does not occur
  // in `text`: PII, then PII0, PII1, ...
  static RestoreMap for_text(std::string_view text);

  // The token of entry `index` under `prefix`: "[[" + prefix + ":" + index + "]]".
  static std::string token_for(std::string_view prefix, std::size_t index);

  // Appends an entry and returns its token "[[" + prefix + ":" + n + "]]".
  const std::string& push(EntityKind entity, std::string_view original);

  const std::string& prefix() const { return prefix_; }
  const std::vector<RestoreEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const std::optional<std::string>& masked_sha256() const { return masked_sha256_; }
  // Records the digest of the finished masked text.
  void record_masked_text(std::string_view masked);
  // True or false when the map carries a digest (whether `masked` is the
  // text it was made with), nothing when it carries none.
  std::optional<bool> matches(std::string_view masked) const;

  // The first entry whose token is not token_for(prefix, its position),
  // described in a sentence ("entry 1 has token ..."), or nothing when
  // every entry is in place.
  std::optional<std::string> check() const;

  bool operator==(const RestoreMap&) const = default;

 private:
  std::string prefix_ = "PII";
  std::vector<RestoreEntry> entries_;
  std::optional<std::string> masked_sha256_;
};

// Replaces every token of `map`'s prefix in `masked` by its original; the
// first bad token fails the whole call (Error::RestoreToken).
Result<std::string> unmask(std::string_view masked, const RestoreMap& map);

// Compact JSON: {"prefix":...,"entries":[{"token":...,"original":...,"entity":...}]},
// followed by ,"masked_sha256":... only when the map carries a digest (so a
// map without one is written exactly as before the digest existed).
Result<std::string, JsonError> to_json(const RestoreMap& map);

// Reads a map written by to_json (also the array forms).  The error is the
// reader's description with its position (" at line L column C"), without
// the caller-facing prefix.
Result<RestoreMap, std::string> restore_map_from_json(std::string_view text);

}  // namespace veltrane
