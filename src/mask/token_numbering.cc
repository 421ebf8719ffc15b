#include "mask/token_numbering.h"

#include <functional>
#include <utility>

namespace veltrane {

bool holds_token_opening(std::string_view text, std::string_view prefix) {
  std::string opening = "[[";
  opening += prefix;
  opening += ':';
  return text.find(opening) != std::string_view::npos;
}

TokenNumbering TokenNumbering::fresh(RestoreMap empty) {
  return TokenNumbering(std::move(empty), false);
}

TokenNumbering TokenNumbering::continuing(const RestoreMap& map) {
  return TokenNumbering(RestoreMap(map.prefix(), map.entries()), true);
}

TokenNumbering::TokenNumbering(RestoreMap map, bool reuse)
    : map_(std::move(map)),
      reuse_(reuse),
      known_(0, EntryHash{&map_}, EntryEqual{&map_}, &arena_) {
  if (reuse_) index_entries();
}

// The index hashes through a pointer to map_, so a moved numbering builds
// its own index over its own map.
TokenNumbering::TokenNumbering(TokenNumbering&& other) noexcept
    : map_(std::move(other.map_)),
      reuse_(other.reuse_),
      known_(0, EntryHash{&map_}, EntryEqual{&map_}, &arena_) {
  if (reuse_) index_entries();
}

void TokenNumbering::index_entries() {
  known_.reserve(map_.size());
  // The first entry of a value wins: a map written by single calls may
  // hold one value under several tokens, and the lowest is the stable pick.
  for (std::size_t i = 0; i < map_.size(); ++i) known_.insert(i);
}

const std::string& TokenNumbering::token_for(EntityKind entity, std::string_view original) {
  if (!reuse_) return map_.push(entity, original);
  if (auto found = known_.find(Probe{entity, original}); found != known_.end()) {
    return map_.entries()[*found].token;
  }
  const std::string& token = map_.push(entity, original);
  known_.insert(map_.size() - 1);
  return token;
}

std::size_t TokenNumbering::EntryHash::operator()(const Probe& probe) const {
  const std::size_t text_hash = std::hash<std::string_view>{}(probe.original);
  return text_hash ^ (static_cast<std::size_t>(probe.entity) * 0x9E3779B97F4A7C15ull);
}

std::size_t TokenNumbering::EntryHash::operator()(std::size_t index) const {
  const RestoreEntry& entry = map->entries()[index];
  return (*this)(Probe{entry.entity, entry.original});
}

TokenNumbering::Probe TokenNumbering::EntryEqual::probe_of(std::size_t index) const {
  const RestoreEntry& entry = map->entries()[index];
  return Probe{entry.entity, entry.original};
}

bool TokenNumbering::EntryEqual::operator()(const Probe& a, std::size_t b) const {
  const Probe other = probe_of(b);
  return a.entity == other.entity && a.original == other.original;
}

}  // namespace veltrane
