// The tokens of one masking run.
//
// A single call numbers every tokenized value anew ([[PII:0]], [[PII:1]],
// ...), as it always did.  A run that spans several calls continues the
// restore map of the calls before it instead: a value already in the map
// (same entity, same source text) gets the token it was given then, a new
// value gets the next number, so one person keeps one token across a whole
// corpus and unmask with the final map restores every text of the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <memory_resource>
#include <unordered_set>

#include "detect/entity.h"
#include "mask/restore.h"

namespace veltrane {

// Whether the opening sequence "[[" + prefix + ":" of a map's tokens occurs
// in `text`.  A text that holds it cannot be masked with that map: its own
// characters would read back as a token.
bool holds_token_opening(std::string_view text, std::string_view prefix);

class TokenNumbering {
 public:
  // One call's numbering into `empty` (a map from RestoreMap::for_text):
  // every value a new token.
  static TokenNumbering fresh(RestoreMap empty);
  // Continues `map`, without its digest (the extended map belongs to more
  // than one text).  The caller keeps the opening of map.prefix() out of
  // the texts it masks (see holds_token_opening).
  static TokenNumbering continuing(const RestoreMap& map);

  TokenNumbering(TokenNumbering&& other) noexcept;
  TokenNumbering& operator=(TokenNumbering&&) = delete;
  TokenNumbering(const TokenNumbering&) = delete;

  // The token written for `original` of kind `entity`.
  const std::string& token_for(EntityKind entity, std::string_view original);

  const RestoreMap& map() const { return map_; }
  RestoreMap take() && { return std::move(map_); }

 private:
  // Looks an entry up by its (entity, original) without building a key:
  // the set holds entry indices and hashes them through the map.
  struct Probe {
    EntityKind entity;
    std::string_view original;
  };
  struct EntryHash {
    using is_transparent = void;
    const RestoreMap* map;
    std::size_t operator()(std::size_t index) const;
    std::size_t operator()(const Probe& probe) const;
  };
  struct EntryEqual {
    using is_transparent = void;
    const RestoreMap* map;
    Probe probe_of(std::size_t index) const;
    bool operator()(std::size_t a, std::size_t b) const { return (*this)(probe_of(a), b); }
    bool operator()(const Probe& a, std::size_t b) const;
    bool operator()(std::size_t a, const Probe& b) const { return (*this)(b, a); }
  };
  // Its nodes come from an arena that lives as long as the numbering: one
  // node per value of a run, never freed on their own, allocated one after
  // another rather than each on its own from the heap.
  using EntryIndex = std::pmr::unordered_set<std::size_t, EntryHash, EntryEqual>;

  TokenNumbering(RestoreMap map, bool reuse);
  void index_entries();

  RestoreMap map_;
  bool reuse_;         // continuing run: equal values share a token
  std::pmr::monotonic_buffer_resource arena_;  // of known_
  EntryIndex known_;   // every entry of map_ (continuing runs only)
};

}  // namespace veltrane
